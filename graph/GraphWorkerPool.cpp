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

GraphWorkerPool::~GraphWorkerPool()
{
    empty();
}

void GraphWorkerPool::grow (int wantedWorkers, double sampleRate, int blockSize)
{
    if (poolOwner.isNonRealtime())
        return;

    const auto target = juce::jmin (wantedWorkers, maxWorkers);

    juce::Thread::RealtimeOptions options;
    options.priority = 9;
    options.workDurationMs = sampleRate > 0.0 ? (juce::uint32) juce::jmax (0.0, (double) blockSize / sampleRate * 1000.0) : 0;

    const juce::ScopedLock sl (poolLock);

    while (workers.size() < target)
    {
        auto worker = std::make_unique<BackgroundAudioThread> (*this);
        worker->start (options);
        workers.add (worker.release());
    }
}

void GraphWorkerPool::empty()
{
    const juce::ScopedLock sl (poolLock);

    for (auto i = workers.size(); --i >= 0;)
        workers.remove (i);
}

BackgroundAudioThread* GraphWorkerPool::getIdleWorker() noexcept
{
    if (poolOwner.isNonRealtime())
        return nullptr;

    const juce::ScopedTryLock sl (poolLock);

    if (! sl.isLocked())
        return nullptr;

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

Platform::AudioWorkgroup GraphWorkerPool::getWorkgroup() const
{
    const juce::ScopedLock sl (workgroupLock);
    return workgroup;
}

void GraphWorkerPool::joinWorkgroup (Platform::AudioWorkgroup::WorkgroupToken& token)
{
    const juce::ScopedLock sl (workgroupLock);
    token.reset();

    if (workgroup)
        workgroup.join (token);

    workgroupChanged = false;
}

} // namespace Quorvex
