#pragma once

#include "graph/BackgroundAudioThread.h"
#include "platform/AudioWorkgroup.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace Quorvex
{

/** The worker threads of one graph.

    The pool holds at most one worker per physical core (at least one). It grows only
    when a realtime graph is prepared, to the longest run of parallel rows that the last
    rebuild found, and it is emptied when the graph releases its resources.

    The audio thread only ever tries the pool's lock; the message thread waits for it.
*/
class GraphWorkerPool
{
public:
    /** What the pool asks of the system; tests replace them. */
    struct Hooks
    {
        /** The number of physical processor cores. */
        std::function<int()> getNumPhysicalCores;

        /** Starts a thread with real-time scheduling; false when refused. */
        std::function<bool (juce::Thread&, const juce::Thread::RealtimeOptions&)> startRealtimeThread;

        /** Runs a job a worker has taken; empty: the worker runs it itself. Lets a test hold a
            worker between taking a job and starting it. Called on the worker. */
        std::function<void (ProcessingOpBase&)> runJob;
    };

    /** The hooks in use (initially the system's). Change them only while no pool grows. */
    static Hooks& hooks();

    /** The system's own hooks. */
    static Hooks systemHooks();

    explicit GraphWorkerPool (juce::AudioProcessor& graph);
    ~GraphWorkerPool();

    /** One per physical core, at least one; fixed when the pool is made. */
    int getMaxWorkers() const noexcept { return maxWorkers; }

    /** Adds workers until there are min (wanted, maximum). Message thread; does nothing
        while the graph is non-realtime. Each worker is a real-time thread (priority 9)
        with one block's duration as its processing budget. */
    void grow (int wantedWorkers, double sampleRate, int blockSize);

    /** Stops and deletes every worker, the last first (each stop waits up to 1,000 ms). */
    void empty();

    /** An idle worker, or null: when the graph is non-realtime, the pool's lock is
        busy, or every worker is busy or not ready. Audio thread. */
    BackgroundAudioThread* getIdleWorker() noexcept;

    int getNumWorkers() const;
    BackgroundAudioThread* getWorker (int index) const;

    //==============================================================================
    /** The audio workgroup the workers join; they re-join before their next job. */
    void setWorkgroup (const Platform::AudioWorkgroup& newWorkgroup);
    Platform::AudioWorkgroup getWorkgroup() const;

    /** For the workers: joins the current workgroup and clears the change mark. */
    void joinWorkgroup (Platform::AudioWorkgroup::WorkgroupToken& token);
    bool hasWorkgroupChanged() const noexcept { return workgroupChanged.load(); }

private:
    juce::CriticalSection workgroupLock;
    Platform::AudioWorkgroup workgroup;
    std::atomic<bool> workgroupChanged { false };

    const int maxWorkers;
    juce::CriticalSection poolLock;
    juce::OwnedArray<BackgroundAudioThread> workers;
    juce::AudioProcessor& poolOwner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphWorkerPool)
};

} // namespace Quorvex
