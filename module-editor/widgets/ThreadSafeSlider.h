#pragma once

#include "module-editor/widgets/ThreadSafeComponent.h"

namespace KT
{

/**
    A slider with the thread-safe widget mix-in.

    Its hover and press flags follow the mouse (a press of any button counts); its callbacks
    see every enter and exit, every left-button press and release, and every wheel turn
    (once before the slider moves, once after). Presses without the left button, or with
    both Control and Command held, set and clear the press flag but do not reach the
    slider or the press callbacks. The whole bounds take mouse events. Labels may keep weak
    references to it.
*/
class ThreadSafeSlider : public juce::Slider, public juce::Slider::Listener, public ThreadSafeComponent
{
public:
    explicit ThreadSafeSlider (const juce::String& name);
    ~ThreadSafeSlider() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool hitTest (int x, int y) override;
    void resized() override { juce::Slider::resized(); }
    void sliderValueChanged (juce::Slider*) override;

    bool isComponentEnabled() const override { return isEnabled(); }
    juce::String getComponentName() const override { return getName(); }
    juce::Rectangle<int> getComponentBounds() const override { return getBounds(); }

private:
    static bool reachesSlider (const juce::MouseEvent& e);

    JUCE_DECLARE_WEAK_REFERENCEABLE (ThreadSafeSlider)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThreadSafeSlider)
};

} // namespace KT
