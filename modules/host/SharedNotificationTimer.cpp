#include "modules/host/SharedNotificationTimer.h"

namespace Quorvex::FxRack
{

SharedNotificationTimer::~SharedNotificationTimer()
{
    stopTimer();
}

void SharedNotificationTimer::add (Client& client)
{
    const juce::ScopedLock sl (lock);

    clients.addIfNotAlreadyThere (&client);

    if (! isTimerRunning())
        startTimer (intervalMs);
}

void SharedNotificationTimer::remove (Client& client)
{
    const juce::ScopedLock sl (lock);

    const auto index = clients.indexOf (&client);

    if (index < 0)
        return;

    clients.remove (index);

    // Keep a running pass on the client that followed the removed one.
    if (passRunning && index <= passPosition)
        --passPosition;

    if (clients.isEmpty())
        stopTimer();
}

bool SharedNotificationTimer::isRunning() const
{
    return isTimerRunning();
}

int SharedNotificationTimer::getNumClients() const
{
    const juce::ScopedLock sl (lock);
    return clients.size();
}

void SharedNotificationTimer::deliverNow()
{
    const juce::ScopedLock sl (lock);

    // A listener that runs a nested message loop must not start a second pass.
    if (passRunning)
        return;

    passRunning = true;

    for (passPosition = 0; passPosition < clients.size(); ++passPosition)
    {
        auto* client = clients.getUnchecked (passPosition);

        // Deliver unlocked, as a juce::Timer does, so that listeners may take their own locks.
        const juce::ScopedUnlock ul (lock);
        client->deliverPendingNotifications();
    }

    passRunning = false;
}

} // namespace Quorvex::FxRack
