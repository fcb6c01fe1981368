#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Quorvex::Platform
{

/**
    Calls a function once per screen refresh while a component is on screen: JUCE 8's
    VBlankAttachment as far as the product uses it (JUCE 7 has none). It paces itself with
    a message-thread timer at the usual refresh rate and calls nothing while the component
    is not showing, so a component that never reaches a window is never called.

    Message thread only.
*/
class VBlankAttachment : private juce::Timer
{
public:
    VBlankAttachment (juce::Component* componentToWatch, std::function<void()> callbackToUse)
        : component (componentToWatch),
          callback (std::move (callbackToUse))
    {
        if (component != nullptr && callback)
            startTimerHz (refreshRateHz);
    }

    ~VBlankAttachment() override { stopTimer(); }

    static constexpr int refreshRateHz = 60;

private:
    void timerCallback() override
    {
        if (component != nullptr && component->isShowing())
            callback();
    }

    juce::Component::SafePointer<juce::Component> component;
    std::function<void()> callback;

    JUCE_DECLARE_NON_COPYABLE (VBlankAttachment)
};

} // namespace Quorvex::Platform
