#pragma once

#include "canvas/metering/PlotComponentBase.h"
#include "metering/oscilloscope/OscilloscopeDisplay.h"

#include <array>

namespace Quorvex::TheOrlith
{

/**
    The "Oscilloscope" item: the waveforms of up to two plot sources ("Input" and
    "Input2"), drawn by the oscilloscope engine and shown by its display.

    newBlock runs on the audio thread: it converts the block into a copy sized when the
    source is prepared (what does not fit is not shown), assembles the inputs of one audio
    block under one try of the engine's buffer lock, and pushes the assembled block once
    every connected input delivered. It never allocates, and a busy lock drops that part.
*/
class OscilloscopeComponent : public PlotComponentBase
{
public:
    OscilloscopeComponent (CanvasBuilder& builder, juce::ValueTree node);
    ~OscilloscopeComponent() override;

    juce::Component* getWrappedComponent() override { return &display; }
    std::vector<foleys::SettableProperty> getSettableProperties() const override;
    void update (const juce::Identifier& property) override;

    void newBlock (TheVelmoraPlotSource& source, const juce::AudioBuffer<double>& block) override;
    void prepare (TheVelmoraPlotSource& source, int blockSize, double sampleRate) override;
    void updateSourceChannels (const juce::Identifier& key) override;

    /** "gui:" and the "Uuid"s of the node and its ancestors, outermost first. */
    juce::String getStatePath() const;

    KT::Oscilloscope::Processor& getProcessor() noexcept { return processor; }
    KT::Oscilloscope::Display& getDisplay() noexcept { return display; }

    /** The most channels of one source the item shows. */
    static constexpr int maxSourceChannels = 2;

private:
    void updateTimeWindow();
    void setTraceProperty (int firstTrace, const std::function<void (KT::Oscilloscope::ChannelTrace&)>& fn);

    KT::Oscilloscope::Processor processor;
    KT::Oscilloscope::Display display { processor };
    AssetPtr background, mask, shine, fallback;

    juce::AudioBuffer<float> scratch;
    std::atomic<int> scratchCapacity { 0 };
    juce::SpinLock scratchLock;
    juce::uint64 lastBlockId = 0;
    int inputsReceived = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (OscilloscopeComponent)
};

} // namespace Quorvex::TheOrlith
