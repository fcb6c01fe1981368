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

    Emptying does not wait for idle workers to end: they are told to stop and set aside,
    and the pool deletes each one once it has ended (when the pool next grows or empties)
    or, at the latest, waits for them when it is destroyed. So a host's release does not
    wait for threads to end. Only a worker still inside a row that came late is waited
    for, as it must end before the graph's nodes are released.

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

        /** Called on a worker as the last thing it does before its thread ends; empty:
            nothing. Lets a test hold a worker that was told to stop. */
        std::function<void()> workerEnding;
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

    /** Takes every worker out of the pool and tells it to stop: an idle one is set aside
        without waiting for it, one still running a job is waited for and deleted. Deletes
        those set aside before that have ended. Message thread, while the graph does not
        render. */
    void empty();

    /** Stops and deletes every worker, those set aside included, waiting for each to end
        (a warning after 1,000 ms). The graph's destruction calls it. */
    void stopAll();

    /** Workers told to stop that had not ended when last looked at. */
    int getNumStoppingWorkers() const;

    /** An idle worker, or null: when the graph is non-realtime, the pool's lock is
        busy, or every worker is busy or not ready. Audio thread. */
    BackgroundAudioThread* getIdleWorker() noexcept;

    int getNumWorkers() const;
    BackgroundAudioThread* getWorker (int index) const;

    //==============================================================================
    /** The audio workgroup the workers join; they re-join before their next job. */
    void setWorkgroup (const Platform::AudioWorkgroup& newWorkgroup);

    /** For the workers: joins the current workgroup and clears the change mark. */
    void joinWorkgroup (Platform::AudioWorkgroup::WorkgroupToken& token);
    bool hasWorkgroupChanged() const noexcept { return workgroupChanged.load(); }

private:
    juce::CriticalSection workgroupLock;
    Platform::AudioWorkgroup workgroup;
    std::atomic<bool> workgroupChanged { false };

    const int maxWorkers;
    juce::CriticalSection poolLock;
    juce::OwnedArray<BackgroundAudioThread> workers, stopping;
    juce::AudioProcessor& poolOwner;

    void deleteEndedWorkers();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphWorkerPool)
};

} // namespace Quorvex
