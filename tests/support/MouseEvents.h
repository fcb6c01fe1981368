#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace QeltaTest
{
    /** A mouse event at (2, 2) of a component with the given modifiers; dragged tells whether
        the mouse moved since it was pressed. */
    inline juce::MouseEvent mouseEventFor (juce::Component& component, juce::ModifierKeys mods, bool dragged = false)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::Point<float> position (2.0f, 2.0f);
        const auto now = juce::Time::getCurrentTime();
        return { source, position, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                 now, dragged ? juce::Point<float> (40.0f, 40.0f) : position, now, 1, dragged };
    }
}
