/*
 * Mouse events update the flags first, then go to the JUCE slider, and the callbacks run after it;
 * a wheel turn also calls them before it. Presses and releases pass one shared filter after the
 * flag is stored, so the flag can be set while no drag starts.
 */
#include "module-editor/widgets/ThreadSafeSlider.h"

namespace KT
{

ThreadSafeSlider::ThreadSafeSlider (const juce::String& name) : juce::Slider (name)
{
    setName (name);
    setScrollWheelEnabled (true);
    addListener (this);
}

ThreadSafeSlider::~ThreadSafeSlider()
{
    // Cleared first, so that weak references read null before the rest of the slider is taken
    // down.
    masterReference.clear();
    removeListener (this);
}

bool ThreadSafeSlider::reachesSlider (const juce::MouseEvent& e)
{
    // JUCE keeps the released button in the modifiers of a mouse-up, so one test serves press and
    // release.
    return e.mods.isLeftButtonDown() && ! (e.mods.isCtrlDown() && e.mods.isCommandDown());
}

void ThreadSafeSlider::mouseEnter (const juce::MouseEvent& e)
{
    mouseOverFlag = true;
    repaint();
    juce::Slider::mouseEnter (e);

    for (auto& callback : mouseOverCallbacks)
        callback (true);
}

void ThreadSafeSlider::mouseExit (const juce::MouseEvent& e)
{
    mouseOverFlag = false;
    repaint();
    juce::Slider::mouseExit (e);

    for (auto& callback : mouseOverCallbacks)
        callback (false);
}

void ThreadSafeSlider::mouseDown (const juce::MouseEvent& e)
{
    mouseDownFlag = true;
    repaint();

    if (! reachesSlider (e))
        return;

    juce::Slider::mouseDown (e);

    for (auto& callback : mouseDownCallbacks)
        callback (true, e.mods);
}

void ThreadSafeSlider::mouseUp (const juce::MouseEvent& e)
{
    mouseDownFlag = false;
    repaint();

    if (! reachesSlider (e))
        return;

    juce::Slider::mouseUp (e);

    for (auto& callback : mouseDownCallbacks)
        callback (false, e.mods);
}

void ThreadSafeSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    for (auto& callback : mouseWheelCallbacks)
        callback (wheel, true);

    juce::Slider::mouseWheelMove (e, wheel);

    // Any move has been made by now, so a callback can compare the value with the one it read
    // before.
    for (auto& callback : mouseWheelCallbacks)
        callback (wheel, false);
}

bool ThreadSafeSlider::hitTest (int, int) { return true; }

void ThreadSafeSlider::sliderValueChanged (juce::Slider*) { repaint(); }

} // namespace KT
