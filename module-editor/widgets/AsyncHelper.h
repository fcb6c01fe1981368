#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace KT
{

/**
    An asynchronous updater that runs one stored callback on the message thread.

    Any thread may trigger it (triggerAsyncUpdate); triggers before the delivery coalesce
    into one call. The delivery calls the callback when one is set and does nothing
    otherwise. Destroying the helper drops the callback and cancels a pending delivery:
    destroy it on the message thread, so that no delivery can meet a dying callback.
*/
class AsyncHelper : public juce::AsyncUpdater
{
public:
    AsyncHelper() = default;
    explicit AsyncHelper (std::function<void()> callbackToUse) : callback (std::move (callbackToUse)) {}

    ~AsyncHelper() override
    {
        callback = nullptr;
        cancelPendingUpdate();
    }

    /** Replaces the callback; message thread. */
    void setCallback (std::function<void()> newCallback) { callback = std::move (newCallback); }

    void handleAsyncUpdate() override
    {
        if (callback != nullptr)
            callback();
    }

private:
    std::function<void()> callback;

    JUCE_DECLARE_NON_COPYABLE (AsyncHelper)
};

} // namespace KT
