#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>

namespace KT
{

/**
    The mix-in of the module editor's widgets: callbacks on hover, press and wheel
    events, and two flags that publish whether the mouse is over the widget and whether
    a button is down on it.

    The flags may be read from any thread without a lock (look-and-feels read them while
    drawing). The callback arrays belong to the message thread: add to them there, never
    an empty function; nothing removes from them.
*/
class ThreadSafeComponent
{
public:
    virtual ~ThreadSafeComponent() = default;

    virtual bool isComponentEnabled() const = 0;
    virtual juce::String getComponentName() const = 0;
    virtual juce::Rectangle<int> getComponentBounds() const = 0;

    juce::Array<std::function<void (bool isOver)>> mouseOverCallbacks;
    juce::Array<std::function<void (bool isDown, juce::ModifierKeys mods)>> mouseDownCallbacks;
    juce::Array<std::function<void (juce::MouseWheelDetails wheel, bool beforeSlider)>> mouseWheelCallbacks;

    std::atomic<bool> mouseOverFlag { false };
    std::atomic<bool> mouseDownFlag { false };
};

} // namespace KT
