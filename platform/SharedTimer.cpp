#include "platform/SharedTimer.h"

namespace Quorvex::Platform
{

SharedTimer::SharedTimer (int intervalMilliseconds) : intervalMs (intervalMilliseconds) {}

SharedTimer::SharedTimer (CommonTick& commonTickToRideOn)
    : carrier (&commonTickToRideOn),
      intervalMs (commonTickToRideOn.getIntervalMs())
{
}

SharedTimer::~SharedTimer()
{
    const juce::ScopedLock sl (lock);
    stopTicks();
}

void SharedTimer::startTicks()
{
    if (carrier == nullptr)
    {
        if (! isTimerRunning())
            startTimer (intervalMs);
    }
    else if (! ridingCarrier)
    {
        carrier->add (*this);
        ridingCarrier = true;
    }
}

void SharedTimer::stopTicks()
{
    if (carrier == nullptr)
    {
        stopTimer();
    }
    else if (ridingCarrier)
    {
        carrier->remove (*this);
        ridingCarrier = false;
    }
}

void SharedTimer::add (Client& client)
{
    const juce::ScopedLock sl (lock);

    clients.addIfNotAlreadyThere (&client);
    startTicks();
}

void SharedTimer::remove (Client& client)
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
        stopTicks();
}

bool SharedTimer::isRunning() const
{
    const juce::ScopedLock sl (lock);
    return carrier == nullptr ? isTimerRunning() : ridingCarrier;
}

int SharedTimer::getNumClients() const
{
    const juce::ScopedLock sl (lock);
    return clients.size();
}

void SharedTimer::tickNow()
{
    const juce::ScopedLock sl (lock);

    // A client that runs a nested message loop must not start a second pass.
    if (passRunning)
        return;

    passRunning = true;

    for (passPosition = 0; passPosition < clients.size(); ++passPosition)
    {
        auto* client = clients.getUnchecked (passPosition);

        // Tick unlocked, as a juce::Timer does, so that clients may take their own locks.
        const juce::ScopedUnlock ul (lock);
        client->sharedTimerTick();
    }

    passRunning = false;
}

} // namespace Quorvex::Platform
