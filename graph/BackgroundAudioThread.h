#pragma once

#include "graph/ProcessingOpBase.h"
#include "platform/WakeUpSemaphore.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace Quorvex
{

class GraphWorkerPool;

/** One worker of a graph's pool: sleeps until the audio thread hands it an operation,
    runs it with denormals flushed to zero, and is idle again.

    Named "audioworker-" followed by a fresh random id (32 lower-case hex digits).
*/
class BackgroundAudioThread : public juce::Thread, private juce::Thread::Listener
{
public:
    explicit BackgroundAudioThread (GraphWorkerPool& pool);

    /** Stops the thread, waiting up to 1,000 ms. */
    ~BackgroundAudioThread() override;

    /** Starts the thread as a real-time thread; where that is refused (Linux without the
        privilege, for instance), as a normal one, so that the pool keeps working.
        Returns whether the thread runs; it is then ready for work. */
    bool start (const juce::Thread::RealtimeOptions& options);

    /** Whether the thread runs and takes work. */
    bool isReady() const noexcept { return ready.load(); }

    /** Whether the thread got the real-time scheduling it asked for. */
    bool isRealtime() const noexcept { return realtime.load(); }

    /** From hand-over until the end of the job. */
    bool isBusy() const noexcept { return busy.load(); }

    /** Running, not asked to exit, ready and not busy. Audio thread. */
    bool isIdle() const noexcept;

    /** Hands over an operation and wakes the thread. Audio thread; neither locks nor
        allocates. The thread must be idle. */
    void handOver (ProcessingOpBase& operation) noexcept;

    /** The number of operations this thread has finished. */
    int getNumJobsRun() const noexcept { return jobsRun.load(); }

private:
    void run() override;
    void exitSignalSent() override { wakeUp.signal(); }

    GraphWorkerPool& pool;
    Platform::WakeUpSemaphore wakeUp;
    std::atomic<bool> busy { false }, ready { false }, realtime { false };
    std::atomic<ProcessingOpBase*> job { nullptr }, running { nullptr };
    std::atomic<int> jobsRun { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackgroundAudioThread)
};

} // namespace Quorvex
