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

namespace QeltaTest
{
    /** Plays the mouse on a window on screen as the window system does: every event goes
        through the window's peer, so JUCE itself finds the component under the mouse and
        sends it its enter, exit, down, drag and up (to its listeners too). Each event is
        stamped a little later than the one before, so no two presses make a double click. */
    class WindowMouse
    {
    public:
        explicit WindowMouse (juce::Component& windowToUse) : window (windowToUse) {}

        /** Moves the mouse (button up) to a point of a component inside the window. */
        void moveTo (juce::Component& target, juce::Point<int> pointInTarget)  { moveTo (pointIn (target, pointInTarget)); }
        void moveTo (juce::Point<float> pointInWindow)                         { send (pointInWindow, {}); }

        /** Presses the left button where the mouse is, drags to points, and releases. */
        void press()                                       { send (position, juce::ModifierKeys::leftButtonModifier); }
        void dragTo (juce::Point<float> pointInWindow)     { send (pointInWindow, juce::ModifierKeys::leftButtonModifier); }
        void release()                                     { send (position, {}); }

        /** The centre of a component, in the window's coordinates. */
        juce::Point<float> centreOf (juce::Component& target) const  { return pointIn (target, target.getLocalBounds().getCentre()); }

        juce::Point<float> pointIn (juce::Component& target, juce::Point<int> point) const
        {
            return window.getLocalPoint (&target, point.toFloat());
        }

    private:
        void send (juce::Point<float> newPosition, juce::ModifierKeys mods)
        {
            position = newPosition;
            time += 200;

            if (auto* peer = window.getPeer())
                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                        juce::MouseInputSource::defaultPressure,
                                        juce::MouseInputSource::defaultOrientation, time);
        }

        juce::Component& window;
        juce::Point<float> position;
        juce::int64 time = juce::Time::currentTimeMillis();
    };
}
