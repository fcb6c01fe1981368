#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Quorvex::TheOrlith::Tools
{

/** A mouse listener made of function objects, one per mouse event; an empty one ignores
    its event. The owner sets the functions after construction and may replace them at any
    time. Message thread only. */
class MouseListenerBase : public juce::MouseListener
{
public:
    using EventFunction = std::function<void (const juce::MouseEvent&)>;

    EventFunction onMouseMove, onMouseEnter, onMouseExit, onMouseDown, onMouseDrag, onMouseUp, onMouseDoubleClick;
    std::function<void (const juce::MouseEvent&, const juce::MouseWheelDetails&)> onMouseWheelMove;
    std::function<void (const juce::MouseEvent&, float)> onMouseMagnify;

public:
    static void call (const EventFunction& f, const juce::MouseEvent& e) { if (f) f (e); }

    void mouseMove (const juce::MouseEvent& e) override        { call (onMouseMove, e); }
    void mouseEnter (const juce::MouseEvent& e) override       { call (onMouseEnter, e); }
    void mouseExit (const juce::MouseEvent& e) override        { call (onMouseExit, e); }
    void mouseDown (const juce::MouseEvent& e) override        { call (onMouseDown, e); }
    void mouseDrag (const juce::MouseEvent& e) override        { call (onMouseDrag, e); }
    void mouseUp (const juce::MouseEvent& e) override          { call (onMouseUp, e); }
    void mouseDoubleClick (const juce::MouseEvent& e) override { call (onMouseDoubleClick, e); }

    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override
    {
        if (onMouseWheelMove)
            onMouseWheelMove (e, wheel);
    }

    void mouseMagnify (const juce::MouseEvent& e, float scale) override
    {
        if (onMouseMagnify)
            onMouseMagnify (e, scale);
    }
};

/** A MouseListenerBase registered with the desktop for its whole life: it sees the mouse
    events of every component. */
class GlobalMouseListener : public MouseListenerBase
{
public:
    GlobalMouseListener()           { juce::Desktop::getInstance().addGlobalMouseListener (this); }
    ~GlobalMouseListener() override { juce::Desktop::getInstance().removeGlobalMouseListener (this); }

    JUCE_DECLARE_NON_COPYABLE (GlobalMouseListener)
};

} // namespace Quorvex::TheOrlith::Tools
