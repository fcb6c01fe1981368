#pragma once

#include <juce_core/juce_core.h>

namespace Quorvex::Platform
{

/** Asks a thread to stop and waits until it has.

    juce::Thread::stopThread (timeout) kills a thread that has not stopped in time, and a
    killed thread unwinds from wherever it was waiting (through noexcept code: the process
    ends) or leaves its locks held. On a loaded machine a healthy thread can need longer
    than any timeout, so this waits for it: the grace period only decides when a warning
    is logged.

    Returns true when the thread stopped within the grace period.
*/
inline bool stopThreadWithoutKilling (juce::Thread& thread, int graceMilliseconds)
{
    if (! thread.isThreadRunning())
        return true;

    thread.signalThreadShouldExit();
    thread.notify();

    if (thread.waitForThreadToExit (juce::jmax (0, graceMilliseconds)))
        return true;

    DBG ("Thread \"" << thread.getThreadName() << "\" is slow to stop: waiting for it");
    thread.stopThread (-1);
    return false;
}

} // namespace Quorvex::Platform
