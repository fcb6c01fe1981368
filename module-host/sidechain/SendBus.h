#pragma once

#include "metering/DspSource.h"
#include "module-host/SidechainSource.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace Quorvex
{

/**
    The send bus of a "qx_cppfx_send" node: the sidechain source other modules listen to.

    After the send module has run, the node hands its block to the send, which keeps a
    copy of the block's send channels (2 and 3) as its source buffer and pushes the same
    copy to the send plot source attached to it, when there is one.

    A send has a user-visible name, a persistent id and a small saved state ("extdsp_Send":
    "name", "sendName", "uuid"). Its display name is the send name, or "Send " and the id
    while the send name is empty.

    Threads: processBlock on the audio thread, without locks; everything else on the
    message thread. The id and the send name are written under the source lock, so that
    getName and getUuid, which read under it, see either the old or the new value.
*/
class extdsp_Send : public KT::SidechainSource,
                    public juce::AudioProcessor,
                    public TheOrlith::DspSource::DeletionChecker
{
public:
    /** Hears a send's name and id change. Called on the thread that made the change. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The display name (getName of the source) after a rename. */
        virtual void sendNameChanged (const juce::String& /*displayName*/) {}

        /** The send's id, at registration and after every state load. */
        virtual void sendIdChanged (const juce::Uuid& /*id*/) {}

        /** The send name before a rename. */
        virtual void sendNameAboutToChange (const juce::String& /*sendName*/) {}

        /** The id that a state load is about to replace. */
        virtual void sendIdAboutToChange (const juce::Uuid& /*id*/) {}
    };

    extdsp_Send();
    ~extdsp_Send() override;

    //==============================================================================
    /** The send name, or "Send " and the id as 32 lowercase hex digits while it is empty.
        JUCE gives both bases this one getName, so the send is named so as a processor too. */
    const juce::String getName() const override;
    juce::Uuid getUuid() const override;

    /** The send name as set (possibly empty). */
    juce::String getSendName() const;

    /** Renames the send and tells the plot source and every listener, also when the
        name does not change. Message thread. */
    void setSendName (const juce::String& newName);

    /** Adds a listener (once) and at once tells it the id and the display name. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // The processor's own listeners stay reachable beside the send's.
    using juce::AudioProcessor::addListener;
    using juce::AudioProcessor::removeListener;

    /** Attaches the plot source the send feeds (null detaches). */
    void attachPlotSource (TheOrlith::DspSource* source);
    TheOrlith::DspSource* getAttachedPlotSource() const noexcept { return plotSource; }

    void dspSourceDeleted (TheOrlith::DspSource* source) override;

    /** Where the send bus starts in the node's block, and how many channels it has. */
    int getFirstSendChannel() const noexcept { return firstSendChannel; }
    int getNumSendChannels() const noexcept { return numSendChannels; }

    /** True while the send's node is fully bypassed or its row is bypassed or disabled.
        Read by the sidechain inputs (which fade a muted send out), never by the send. */
    std::atomic<bool> muted { false };

    bool isMutedSource() const noexcept override { return muted.load(); }

    //==============================================================================

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void processBlock (juce::AudioBuffer<double>& block, juce::MidiBuffer& midi) override;

    /** Takes the send's channels of a block into the bus, from `offset` on in the bus (the
        block being a part of the one the plug-in renders, at that offset in it); what does
        not fit is left out. processBlock takes a whole block, at offset 0. Audio thread. */
    void writeBlock (const juce::AudioBuffer<double>& block, int offset) noexcept;
    void processBlock (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) override;
    void releaseResources() override {}
    bool supportsDoublePrecisionProcessing() const override { return true; }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    /** Appends the "extdsp_Send" tree, as a binary ValueTree stream, to the block. */
    void getStateInformation (juce::MemoryBlock& destData) override;

    /** Reads the send name and the id from a saved state; a missing id reads as the null id. */
    void setStateInformation (const void* data, int sizeInBytes) override;

private:
    /** What the processor is: "Send" (its own getName is the display name). */
    static constexpr const char* processorName = "Send";

    /** The plot-source flag: the audio thread tries it once, everyone else spins. */
    class PlotSourceLock
    {
    public:
        bool tryEnter() noexcept
        {
            int expected = 0;
            return flag.compare_exchange_strong (expected, 1);
        }
        void enter() noexcept;
        void exit() noexcept { flag.store (0); }

    private:
        std::atomic<int> flag { 0 };
    };

    juce::String displayNameLocked() const;

    juce::AudioBuffer<double> scratch;
    const int numSendChannels = 2;
    const int firstSendChannel = 2;

    juce::Uuid id;
    juce::String sendName;

    juce::ListenerList<Listener> listeners;

    TheOrlith::DspSource* plotSource = nullptr;
    PlotSourceLock plotSourceLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (extdsp_Send)
};

} // namespace Quorvex
