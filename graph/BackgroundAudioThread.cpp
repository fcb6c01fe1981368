#include "graph/BackgroundAudioThread.h"

#include "graph/GraphWorkerPool.h"
#include "platform/StopThreadWithoutKilling.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace Quorvex
{

BackgroundAudioThread::BackgroundAudioThread (GraphWorkerPool& poolToUse)
    : juce::Thread ("audioworker-" + juce::Uuid().toString()),
      pool (poolToUse)
{
    addListener (this);
}

BackgroundAudioThread::~BackgroundAudioThread()
{
    Platform::stopThreadWithoutKilling (*this, 1000);
    removeListener (this);

    // A job handed over but never taken is not held by this thread any more.
    if (auto* operation = running.exchange (nullptr))
        operation->markReturned();

    if (auto* operation = job.exchange (nullptr))
        operation->markReturned();
}

bool BackgroundAudioThread::start (const juce::Thread::RealtimeOptions& options)
{
    const auto& startRealtime = GraphWorkerPool::hooks().startRealtimeThread;
    const auto gotRealtime = startRealtime != nullptr ? startRealtime (*this, options) : startRealtimeThread (options);

    // Without the privilege to run in real time the worker still runs, so that parallel
    // rows keep running in parallel.
    const auto started = gotRealtime || startThread (juce::Thread::Priority::normal);

    realtime = gotRealtime;
    ready = started;
    return started;
}

bool BackgroundAudioThread::isIdle() const noexcept
{
    return isThreadRunning() && ! threadShouldExit() && ready.load() && ! busy.load();
}

void BackgroundAudioThread::handOver (ProcessingOpBase& operation) noexcept
{
    busy = true;
    job = &operation;
    wakeUp.signal();
}

void BackgroundAudioThread::run()
{
    Platform::AudioWorkgroup::WorkgroupToken token;
    pool.joinWorkgroup (token);

    for (;;)
    {
        wakeUp.wait();

        if (threadShouldExit())
            break;

        {
            const juce::ScopedNoDenormals noDenormals;

            if (pool.hasWorkgroupChanged())
                pool.joinWorkgroup (token);

            if (auto* operation = job.exchange (nullptr))
            {
                running = operation;

                if (const auto& runJob = GraphWorkerPool::hooks().runJob)
                    runJob (*operation);
                else
                    operation->run();

                if (running.exchange (nullptr) != nullptr)
                    operation->markReturned();
            }
        }

        busy = false;
    }

    // A job handed over that this thread will never take goes back now: whoever deletes it
    // must not wait for this thread's destruction, which may come much later.
    if (auto* operation = job.exchange (nullptr))
        operation->markReturned();

    if (const auto& ending = GraphWorkerPool::hooks().workerEnding)
        ending();
}

} // namespace Quorvex
