#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace foleys
{

/** A mouse listener and component listener that holds one function per mouse event.

    Attach it to any number of components (attachTo); it detaches itself from every one
    that still exists when it is destroyed, and forgets a component that is deleted
    before it. Message thread only.
*/
class MouseLambdas : public juce::MouseListener, private juce::ComponentListener
{
public:
    MouseLambdas() = default;
    ~MouseLambdas() override;

    std::function<void (const juce::MouseEvent&)> onMouseMove, onMouseEnter, onMouseExit, onMouseDown, onMouseDrag,
        onMouseUp, onMouseDoubleClick;
    std::function<void (const juce::MouseEvent&, const juce::MouseWheelDetails&)> onMouseWheelMove;
    std::function<void (const juce::MouseEvent&, float)> onMouseMagnify;

    /** Listens to the component's mouse events (and its children's when asked) and to its
        deletion. Attaching twice to one component changes nothing. */
    void attachTo (juce::Component& component, bool includeChildren);

    /** Stops listening to the component. */
    void detachFrom (juce::Component& component);

    void mouseMove (const juce::MouseEvent& e) override
    {
        if (onMouseMove)
            onMouseMove (e);
    }
    void mouseEnter (const juce::MouseEvent& e) override
    {
        if (onMouseEnter)
            onMouseEnter (e);
    }
    void mouseExit (const juce::MouseEvent& e) override
    {
        if (onMouseExit)
            onMouseExit (e);
    }
    void mouseDown (const juce::MouseEvent& e) override
    {
        if (onMouseDown)
            onMouseDown (e);
    }
    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (onMouseDrag)
            onMouseDrag (e);
    }
    void mouseUp (const juce::MouseEvent& e) override
    {
        if (onMouseUp)
            onMouseUp (e);
    }
    void mouseDoubleClick (const juce::MouseEvent& e) override
    {
        if (onMouseDoubleClick)
            onMouseDoubleClick (e);
    }
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& w) override
    {
        if (onMouseWheelMove)
            onMouseWheelMove (e, w);
    }
    void mouseMagnify (const juce::MouseEvent& e, float scale) override
    {
        if (onMouseMagnify)
            onMouseMagnify (e, scale);
    }

private:
    void componentBeingDeleted (juce::Component& component) override;

    std::vector<juce::Component::SafePointer<juce::Component>> attached;

    JUCE_DECLARE_NON_COPYABLE (MouseLambdas)
};

/** A value listener that runs one function with the changed value. */
class ValueLambda : public juce::Value::Listener
{
public:
    ValueLambda() = default;
    explicit ValueLambda (std::function<void (juce::Value&)> f) : onValueChange (std::move (f)) {}

    std::function<void (juce::Value&)> onValueChange;

    void valueChanged (juce::Value& value) override
    {
        if (onValueChange)
            onValueChange (value);
    }
};

} // namespace foleys
