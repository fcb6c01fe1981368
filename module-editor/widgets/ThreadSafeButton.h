#pragma once

#include "module-editor/widgets/ThreadSafeComponent.h"

namespace KT
{

/**
    A toggle button with the thread-safe widget mix-in.

    Its hover and press flags follow the mouse; its callbacks see every enter, exit,
    press and release. A release with both Control and Command held does not reach the
    button, so such a click neither toggles nor reports a click. The whole bounds take
    mouse events. Drawn by its look-and-feel's toggle-button drawing unless a subclass
    draws it.
*/
class ThreadSafeButton : public juce::ToggleButton, public juce::Button::Listener, public ThreadSafeComponent
{
public:
    explicit ThreadSafeButton (const juce::String& name);
    ~ThreadSafeButton() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    bool hitTest (int x, int y) override;
    void resized() override {}
    void buttonClicked (juce::Button*) override;

    bool isComponentEnabled() const override { return isEnabled(); }
    juce::String getComponentName() const override { return getName(); }
    juce::Rectangle<int> getComponentBounds() const override { return getBounds(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThreadSafeButton)
};

} // namespace KT
