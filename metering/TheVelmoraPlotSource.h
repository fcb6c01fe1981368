#pragma once

#include "core/SpinLockedString.h"
#include "metering/DspSource.h"
#include "platform/gui-kit/MagicPlotSource.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>

namespace Quorvex::TheOrlith
{

/**
    A plot source: the hand-over point between the audio side and the canvas. DSP code
    pushes double-precision blocks into it; the canvas items bound to it (meters, plots)
    receive them as listeners.

    Threads:
    - pushBlock is the only audio-thread call: with no listener it returns at once, else
      it tries the listener lock once and drops the whole block when the lock is busy. It
      never allocates or copies.
    - addListener, removeListener and prepareToPlay take the lock blocking; they run on
      the message thread or during audio set-up and hold it only for the list walk.
    - numChannels, the sample rate, the block size and the name are readable anywhere.

    It is the GUI kit's plot source first, so the canvas's registry prepares it as one, and a
    DspSource second: one prepareToPlay serves both.
    Destruction tells every listener (sourceDeleted), then every deletion checker, and only
    then clears the weak references, so a listener can still compare the source it is told
    about with the one its weak reference names.
*/
class TheVelmoraPlotSource : public foleys::MagicPlotSource, public DspSource
{
public:
    /** Everything that consumes a source's blocks. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** Audio thread, with the source's listener lock held: take no blocking lock,
            allocate nothing and do not attach or detach listeners of this source. */
        virtual void newBlock (TheVelmoraPlotSource& source, const juce::AudioBuffer<double>& block)
        {
            juce::ignoreUnused (source, block);
        }

        /** The source was prepared (or was already prepared when the listener attached). */
        virtual void prepare (TheVelmoraPlotSource& source, int blockSize, double sampleRate)
        {
            juce::ignoreUnused (source, blockSize, sampleRate);
        }

        /** The source is being destroyed, on whichever thread destroys it; the source's
            listener lock is held. */
        virtual void sourceDeleted (TheVelmoraPlotSource& source) { juce::ignoreUnused (source); }
    };

    TheVelmoraPlotSource() = default;
    ~TheVelmoraPlotSource() override;

    void setName (const juce::String& newName) override;
    juce::String getName() const override;

    /** Appends the listener unless it is there already (blocking acquire of the lock). */
    void addListener (Listener* listener);
    /** Removes the first entry of the listener (blocking acquire of the lock). */
    void removeListener (Listener* listener);
    bool hasListener (Listener* listener) const;
    int getNumListeners() const;

    /** Audio thread: one try of the listener lock; a busy lock drops the block. */
    void pushBlock (const juce::AudioBuffer<double>& block) override;

    /** Any thread: somebody listens (the count as last stored under the lock). */
    bool hasListeners() const noexcept override { return numListeners.load (std::memory_order_relaxed) > 0; }

    /** Stores the settings and tells every listener (blocking acquire of the lock). */
    void prepareToPlay (double sampleRate, int blockSize) override;

    /** Called by addListener once the listener is in the list (and the lock released),
        when set: a pusher that stopped feeding a source nobody listened to starts again.
        Set it on the thread that adds listeners (the message thread). */
    std::function<void()> onListenerAdded;

    /** The kit's single-precision push and path drawing are not used: blocks arrive through
        pushBlock and the canvas's items draw them themselves. */
    void pushSamples (const juce::AudioBuffer<float>&) override {}
    void createPlotPaths (juce::Path&, juce::Path&, juce::Rectangle<float>, juce::Component&) override {}

    /** A job for the canvas's visualiser thread, or null (these sources have none). */
    juce::TimeSliceClient* getBackgroundJob() override { return nullptr; }

    double getSampleRate() const noexcept { return sampleRate.load(); }
    int getBlockSize() const noexcept { return blockSize.load(); }

    /** The channel count the source carries (2 unless its owner says otherwise). Items
        read it to size their copies of a block. */
    std::atomic<int> numChannels { 2 };

private:
    mutable juce::SpinLock listenerLock;
    juce::Array<Listener*> listeners;
    std::atomic<int> numListeners { 0 }; // the list's size, written under the lock
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> blockSize { 0 };
    SpinLockedString name;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TheVelmoraPlotSource)
    JUCE_DECLARE_NON_COPYABLE (TheVelmoraPlotSource)
};

} // namespace Quorvex::TheOrlith

namespace Quorvex::FxRack
{

/** A two-channel plot source of the canvas registry: the rack's input, output and
    sidechain signals and the modules' sends publish into one each. Its owner keeps
    numChannels up to date. */
class SendPlotSource : public TheOrlith::TheVelmoraPlotSource
{
public:
    SendPlotSource() = default;
};

} // namespace Quorvex::FxRack
