/*
 * Mouse events store their flag and ask for a repaint first; where the event is passed on, the
 * JUCE button then acts and the callbacks run last, so a callback finds flag and button state up
 * to date.
 */
#include "module-editor/widgets/ThreadSafeButton.h"

namespace KT
{

ThreadSafeButton::ThreadSafeButton (const juce::String& name) : juce::ToggleButton (name)
{
    setName (name);
    addListener (this);
}

ThreadSafeButton::~ThreadSafeButton() { removeListener (this); }

void ThreadSafeButton::mouseEnter (const juce::MouseEvent& e)
{
    mouseOverFlag = true;
    repaint();
    juce::ToggleButton::mouseEnter (e);

    for (auto& callback : mouseOverCallbacks)
        callback (true);
}

void ThreadSafeButton::mouseExit (const juce::MouseEvent& e)
{
    mouseOverFlag = false;
    repaint();
    juce::ToggleButton::mouseExit (e);

    for (auto& callback : mouseOverCallbacks)
        callback (false);
}

void ThreadSafeButton::mouseDown (const juce::MouseEvent& e)
{
    mouseDownFlag = true;
    repaint();
    juce::ToggleButton::mouseDown (e);

    for (auto& callback : mouseDownCallbacks)
        callback (true, e.mods);
}

void ThreadSafeButton::mouseUp (const juce::MouseEvent& e)
{
    mouseDownFlag = false;
    repaint();

    // On Windows and Linux JUCE treats Control as the Command key, so Control alone meets this
    // test there.
    if (e.mods.isCtrlDown() && e.mods.isCommandDown())
        return;

    // A click that toggles the button does so in here, before the release callbacks run.
    juce::ToggleButton::mouseUp (e);

    for (auto& callback : mouseDownCallbacks)
        callback (false, e.mods);
}

bool ThreadSafeButton::hitTest (int, int) { return true; }

void ThreadSafeButton::buttonClicked (juce::Button*) { repaint(); }

} // namespace KT
