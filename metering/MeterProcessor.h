#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>

namespace KT::Meters
{

/**
    A meter hub: its audio-side owner feeds it blocks, and it fans them out to its
    listeners (level displays, read-outs, a step sequencer).

    Threads:
    - The owner feeds it on the audio thread with tryCallListeners: one compare-and-swap
      of the listener lock, and a block that finds it held is simply not metered.
    - addListener, removeListener and setNumChannels take the lock blocking; setNumChannels
      runs in preparation or on the message thread.
    - Displays hold a WeakReference to the hub and notice when it is gone.
*/
class Processor
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The channel count changed; called with the hub's lock held, from whichever
            thread set it. Post work elsewhere; take no lock. */
        virtual void numChannelsChanged (int numChannels) { juce::ignoreUnused (numChannels); }
        /** Audio thread, with the hub's lock held: store the measurement, nothing else. */
        virtual void newAudioBlock (const juce::AudioBuffer<double>& block) = 0;
        virtual void newAudioBlock (const juce::AudioBuffer<float>& block) { juce::ignoreUnused (block); }
    };

    Processor() = default;
    ~Processor();

    /** Stores the count, calls the channel-count callback, then tells every listener. */
    void setNumChannels (int numChannels);
    int getNumChannels() const noexcept { return numChannels.load(); }

    void addListener (Listener* listener);
    void removeListener (Listener* listener);
    int getNumListeners() const;

    /** Any thread: somebody listens (the count as last stored under the lock). */
    bool hasListeners() const noexcept { return numListeners.load (std::memory_order_relaxed) > 0; }

    /** Hands the block to every listener; takes no lock (the caller holds it). */
    void callListeners (const juce::AudioBuffer<double>& block);
    void callListeners (const juce::AudioBuffer<float>& block);

    /** One try of the listener lock: true when it was taken (release with unlock). */
    bool tryLock() noexcept
    {
        int expected = 0;
        return lock.compare_exchange_strong (expected, 1, std::memory_order_acquire);
    }

    void unlock() noexcept { lock.store (0, std::memory_order_release); }

    /** Audio thread: one try of the lock, the listeners, release. False when the block
        was not metered because the lock was held. */
    template <typename SampleType> bool tryCallListeners (const juce::AudioBuffer<SampleType>& block) noexcept
    {
        // Nobody listening (most hubs, most of the time): nothing to lock for.
        if (numListeners.load (std::memory_order_relaxed) == 0)
            return true;

        if (! tryLock())
            return false;

        callListeners (block);
        unlock();
        return true;
    }

    /** Called with the new count by setNumChannels, when set. */
    std::function<void (int)> onNumChannelsChanged;

    /** Called by addListener once the listener is in the list (and the lock released),
        when set: an owner that stopped feeding a hub nobody listened to starts again. */
    std::function<void()> onListenerAdded;

private:
    /** Blocking acquire: a few attempts, then attempts with a yield in between. */
    void lockBlocking() noexcept;

    juce::Array<Listener*> listeners;
    std::atomic<int> lock { 0 };
    std::atomic<int> numListeners { 0 }; // the list's size, written under the lock
    std::atomic<int> numChannels { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (Processor)
    JUCE_DECLARE_NON_COPYABLE (Processor)
};

} // namespace KT::Meters
