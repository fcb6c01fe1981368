/*
 * Keeps a graph's worker threads in two lists, one for workers that can be handed jobs and one for
 * those told to stop whose threads may still be running. Growing fills the first list, emptying
 * moves idle workers to the second, and ended ones are deleted on the next grow or empty. One lock
 * guards both lists, and a separate one guards the workgroup, so joining a workgroup never
 * contends with list changes.
 */
#include "graph/GraphWorkerPool.h"

namespace Quorvex
{

GraphWorkerPool::Hooks GraphWorkerPool::systemHooks()
{
    Hooks h;
    h.getNumPhysicalCores = [] { return juce::SystemStats::getNumPhysicalCpus(); };
    h.startRealtimeThread = [] (juce::Thread& thread, const juce::Thread::RealtimeOptions& options) {
        return thread.startRealtimeThread (options);
    };
    // The other two hooks stay empty, which callers must allow for.
    return h;
}

GraphWorkerPool::Hooks& GraphWorkerPool::hooks()
{
    static Hooks current = systemHooks();
    return current;
}

GraphWorkerPool::GraphWorkerPool (juce::AudioProcessor& graph)
    : maxWorkers (juce::jmax (1, hooks().getNumPhysicalCores != nullptr ? hooks().getNumPhysicalCores() : 1)),
      poolOwner (graph)
{
}

GraphWorkerPool::~GraphWorkerPool() { stopAll(); }

void GraphWorkerPool::grow (int wantedWorkers, double sampleRate, int blockSize)
{
    if (poolOwner.isNonRealtime())
        return;

    // The pool never shrinks here: with 3 workers, 6 wanted and a maximum of 4, one is added.
    const auto target = juce::jmin (wantedWorkers, maxWorkers);

    juce::Thread::RealtimeOptions options;
    options.priority = 9;
    // The cast drops the fraction: 512 samples at 48,000 Hz last 10.67 ms and give 10. An unset
    // sample rate gives 0 instead of dividing by zero.
    options.workDurationMs =
        sampleRate > 0.0 ? (juce::uint32) juce::jmax (0.0, (double) blockSize / sampleRate * 1000.0) : 0;

    const juce::ScopedLock sl (poolLock);
    deleteEndedWorkers();

    while (workers.size() < target)
    {
        auto worker = std::make_unique<BackgroundAudioThread> (*this);
        worker->start (options);
        workers.add (worker.release());
    }
}

void GraphWorkerPool::empty()
{
    // Declared outside the locked block so that the waiting destructors run after the pool's lock
    // is released.
    juce::OwnedArray<BackgroundAudioThread> stillWorking;

    {
        const juce::ScopedLock sl (poolLock);
        deleteEndedWorkers();

        for (auto i = workers.size(); --i >= 0;)
        {
            // Hands over ownership without deleting, so the worker must go into one of the other
            // two lists.
            auto* worker = workers.removeAndReturn (i);

            if (worker->isBusy())
            {
                stillWorking.add (worker);
            }
            else
            {
                worker->signalThreadShouldExit();
                stopping.add (worker);
            }
        }
    }

    // A worker still inside a row that came late ends its row first: what the graph does
    // next (releasing or preparing its nodes) must not run beside it. Each destructor waits.
    for (auto i = stillWorking.size(); --i >= 0;)
        stillWorking.remove (i);
}

void GraphWorkerPool::stopAll()
{
    const juce::ScopedLock sl (poolLock);

    // Each worker's destructor waits for its thread to end.
    for (auto i = workers.size(); --i >= 0;)
        workers.remove (i);

    for (auto i = stopping.size(); --i >= 0;)
        stopping.remove (i);
}

void GraphWorkerPool::deleteEndedWorkers()
{
    // Counts down because each removal shifts the later items.
    for (auto i = stopping.size(); --i >= 0;)
        if (! stopping.getUnchecked (i)->isThreadRunning())
            stopping.remove (i);
}

int GraphWorkerPool::getNumStoppingWorkers() const
{
    const juce::ScopedLock sl (poolLock);
    return stopping.size();
}

BackgroundAudioThread* GraphWorkerPool::getIdleWorker() noexcept
{
    if (poolOwner.isNonRealtime())
        return nullptr;

    const juce::ScopedTryLock sl (poolLock);

    if (! sl.isLocked())
        return nullptr;

    // Nothing is reserved here: a second call can return the same worker until it stops being
    // idle.
    for (auto* worker : workers)
        if (worker->isIdle())
            return worker;

    return nullptr;
}

int GraphWorkerPool::getNumWorkers() const
{
    const juce::ScopedLock sl (poolLock);
    return workers.size();
}

BackgroundAudioThread* GraphWorkerPool::getWorker (int index) const
{
    const juce::ScopedLock sl (poolLock);
    // An index out of range gives null.
    return workers[index];
}

//==============================================================================
void GraphWorkerPool::setWorkgroup (const Platform::AudioWorkgroup& newWorkgroup)
{
    const juce::ScopedLock sl (workgroupLock);

    if (workgroup == newWorkgroup)
        return;

    workgroup = newWorkgroup;
    workgroupChanged = true;
}

void GraphWorkerPool::joinWorkgroup (Platform::AudioWorkgroup::WorkgroupToken& token)
{
    const juce::ScopedLock sl (workgroupLock);
    // Leaves the old workgroup first; if the new one is empty, the token stays reset.
    token.reset();

    if (workgroup)
        workgroup.join (token);

    workgroupChanged = false;
}

} // namespace Quorvex
