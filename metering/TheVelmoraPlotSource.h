#pragma once

#include "metering/DspSource.h"
#include "core/SpinLockedString.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace Quorvex::TheOrlith
{

/** Listeners of pushed blocks: added and removed on any non-audio thread, called on the
    audio thread only after a single try of the lock (a block that finds it busy is
    dropped). */
template <typename ListenerType>
class TryLockedListeners
{
public:
    void add (ListenerType* listener)
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        listeners.addIfNotAlreadyThere (listener);
    }

    void remove (ListenerType* listener)
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        listeners.removeAllInstancesOf (listener);
    }

    /** Calls fn with every listener; false when the lock was busy. Never blocks. */
    template <typename Fn>
    bool callIfFree (Fn&& fn) noexcept
    {
        const juce::SpinLock::ScopedTryLockType tryLock (lock);

        if (! tryLock.isLocked())
            return false;

        for (auto* listener : listeners)
            fn (*listener);

        return true;
    }

private:
    juce::SpinLock lock;
    juce::Array<ListenerType*> listeners;
};

/** A plot source: hands every block pushed on the audio side to its listeners, after a
    single try of its lock (a block that finds it busy is dropped). */
class TheVelmoraPlotSource : public DspSource
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void plotBlockPushed (const juce::AudioBuffer<double>& block) = 0;
    };

    TheVelmoraPlotSource() = default;
    ~TheVelmoraPlotSource() override;

    void setName (const juce::String& newName) override;
    juce::String getName() const override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Audio thread: never blocks, never allocates. */
    void pushBlock (const juce::AudioBuffer<double>& block) override;

    void prepareToPlay (double sampleRate, int blockSize) override;

    /** A job for the canvas's visualiser thread, or null. */
    virtual juce::TimeSliceClient* getBackgroundJob() { return nullptr; }

    double getSampleRate() const noexcept { return sampleRate.load(); }

    /** How many blocks reached the listeners, and how many were dropped. */
    std::atomic<int> numBlocksDelivered { 0 }, numBlocksDropped { 0 };

    /** The first sample of the last delivered block (0 before any). */
    std::atomic<double> lastValue { 0.0 };

private:
    SpinLockedString name;

    TryLockedListeners<Listener> listeners;
    std::atomic<double> sampleRate { 0.0 };

    JUCE_DECLARE_NON_COPYABLE (TheVelmoraPlotSource)
};

} // namespace Quorvex::TheOrlith

//==============================================================================
namespace KT::Meters
{

/** A meter hub: passes pushed blocks to its listeners after a single try of its lock. */
class Processor
{
public:
    using Listener = Quorvex::TheOrlith::TheVelmoraPlotSource::Listener;

    void setNumChannels (int newNumChannels) noexcept { numChannels = juce::jmax (0, newNumChannels); }
    int getNumChannels() const noexcept { return numChannels.load(); }

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Audio thread: never blocks, never allocates. */
    void pushBlock (const juce::AudioBuffer<double>& block) noexcept;

    std::atomic<double> lastValue { 0.0 };
    std::atomic<int> numBlocksDelivered { 0 };

private:
    std::atomic<int> numChannels { 1 };
    Quorvex::TheOrlith::TryLockedListeners<Listener> listeners;
};

} // namespace KT::Meters
