#pragma once

#include "graph/NodeRenderLock.h"
#include "graph/ProcessorGraph.h"
#include "module-host/MappableNonModuleParameter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>

namespace NubPresetMenu
{
class Presets;
}

namespace Quorvex::FxRack
{

class NodeRow;
class RackContext;
class FxModuleProcessor;
class ParameterManager;

//==============================================================================
/** A row's on/off switch ("rowEnabled"); above 0.5 means on. */
class RowEnabledParameter final : public MappableNonModuleParameter
{
public:
    explicit RowEnabledParameter (NodeRow& row);

    float getValue() const override { return enabled.load() ? 1.0f : 0.0f; }
    void setValue (float newValue) override;
    float getDefaultValue() const override { return 1.0f; }
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override { return {}; }
    int getNumSteps() const override { return 2; }
    bool isDiscrete() const override { return true; }
    juce::String getText (float normalisedValue, int) const override { return normalisedValue > 0.5f ? "On" : "Off"; }
    float getValueForText (const juce::String& text) const override { return text == "On" ? 1.0f : 0.0f; }
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    bool isEnabled() const noexcept { return enabled.load(); }
    NodeRow& getRow() const noexcept { return row; }

private:
    NodeRow& row;
    NodeRenderLock* const rowToWake; // the row as a node that may rest, or null
    std::atomic<bool> enabled { true };
    const juce::NormalisableRange<float> range { 0.0f, 1.0f, 1.0f, 1.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RowEnabledParameter)
};

//==============================================================================
/** A row's dry/wet mix ("rowMix"): the normalised value is the wet share (1 = fully wet),
    shown as 0 to 100.

    It also carries the row's dry path: a circular delay line that keeps the row's input
    so that the dry share lines up with the processed signal, and the smoothed mix the
    row's render callback ramps with. The value may be set from any thread; the smoother
    and the line belong to the audio thread, and to the row's preparation and latency
    updates, which never overlap it.
*/
class RowMixParameter final : public MappableNonModuleParameter
{
public:
    explicit RowMixParameter (NodeRow& row);

    float getValue() const override { return value.load(); }
    void setValue (float newValue) override;
    float getDefaultValue() const override { return 1.0f; }
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override { return "%"; }
    int getNumSteps() const override { return 101; }
    bool isDiscrete() const override { return false; }
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    NodeRow& getRow() const noexcept { return row; }

    /** The smoothing time of the mix. */
    static constexpr double rampSeconds = 0.01;

    /** A flag that wakes the row from its rest (NodeRenderLock) whenever it is set. Any thread. */
    class RowFlag
    {
    public:
        RowFlag (bool initialValue, NodeRenderLock* rowToWake) noexcept : value (initialValue), row (rowToWake) {}

        RowFlag& operator= (bool newValue) noexcept
        {
            value.store (newValue);

            if (row != nullptr)
                row->wakeFromRest();

            return *this;
        }

        bool load() const noexcept { return value.load(); }

    private:
        std::atomic<bool> value;
        NodeRenderLock* const row;
    };

    /** When set, a mix of 0 bypasses the row instead of rendering it for nothing. */
    RowFlag processingAtZeroMixDisabled;

    //==============================================================================
    /** Sizes the dry line for the latency plus a block (`dryLineLengthFor`) and snaps the
        smoothed mix to the value. Without `withDryLine` the line is left unmade (for a row
        that renders nothing until it is switched on): makeDryLine makes it later. */
    void prepare (double sampleRate, int blockSize, int numChannels, int latency, bool withDryLine = true);

    /** Makes the dry line a prepare left unmade, for the latency now, as prepare would
        have; nothing where there is one or before a prepare. Allocates: only while the row
        does not render. */
    void makeDryLine (int latency);

    /** The dry line's length for a latency and a block size: one sample beyond both, in
        whole steps of 1024 samples so that small latency changes do not grow it. */
    static int dryLineLengthFor (int latency, int blockSize) noexcept;


    /** A longer dry line for the latency, made off the audio thread without touching the
        current one; empty when the current line holds the latency already. */
    juce::AudioBuffer<double> makeGrownDryLine (int latency) const;

    /** Puts a line from makeGrownDryLine in place (its history silent) and leaves the one
        it replaces in `line`, to be freed where the audio thread cannot wait on it. Does
        nothing with an empty line. Real-time safe; only while the row does not render. */
    void installDryLine (juce::AudioBuffer<double>& line) noexcept;

    /** Starts a block: takes the value as the smoothed mix's target and keeps the block's
        input in the dry line. Returns whether the block mixes in a dry share at all: false
        when the mix stays settled on 1 across it, and mixDry need not be called.

        A row whose dry share is not heard and whose latency is 0 reads no more of the line
        than the block it writes: while both hold the line keeps no history (its write
        position still moves on). Should the latency grow before the history is kept again,
        the samples it then reaches back for and were never kept are silence, as the line
        is when it is made. The graph's reference renders
        (ProcessorGraph::isSkippingUnchangedBlocks off) always keep it. Audio thread. */
    bool writeDry (const juce::AudioBuffer<double>& input, int latency) noexcept
    {
        const auto numSamples = input.getNumSamples();

        if (const auto target = value.load(); smoothedMix.getTargetValue() != target)
            smoothedMix.setTargetValue (target);

        // Settled on the whole processed signal (a row's usual state): the dry adds nothing.
        const auto mixes = numSamples > 0 && (smoothedMix.isSmoothing() || smoothedMix.getCurrentValue() != 1.0f);

        if (dryLineLength == 0 || numSamples < 1)
            return mixes;

        // Neither this block nor, at latency 0, any later one reads what this block would keep.
        if (! mixes && latency <= 0 && ProcessorGraph::isSkippingUnchangedBlocks())
        {
            const auto next = (juce::int64) dryWritePosition + numSamples;
            dryWritePosition = (int) (next < dryLineLength ? next : next % dryLineLength);
            keptHistory = 0;
            return false;
        }

        keepDry (input, latency);
        return mixes;
    }

    /** Mixes the processed block with the input delayed by `latency` samples, ramping
        the mix across the block. Audio thread; call after writeDry for the same block,
        with the same latency. */
    void mixDry (juce::AudioBuffer<double>& processed, int latency) noexcept;

    /** Puts the smoothed mix on the value at once, no ramp. Audio thread, or while the row
        does not render. */
    void settleOnValue() noexcept { smoothedMix.setCurrentAndTargetValue (value.load()); }

    int getDryLineLength() const noexcept { return dryLineLength; }
    float getSmoothedMix() const noexcept { return (float) smoothedMix.getCurrentValue(); }

private:
    NodeRow& row;
    NodeRenderLock* const rowToWake; // the row as a node that may rest, or null
    std::atomic<float> value { 1.0f };
    const juce::NormalisableRange<float> range { 0.0f, 100.0f, 1.0f, 1.0f };

    /** Writes the block's input into the dry line; the history a latency reaches back
        for that the line did not keep becomes silence. */
    void keepDry (const juce::AudioBuffer<double>& input, int latency) noexcept;

    /** mixDry for a mix that holds across the block: the dry line read from `readStart`
        (negative: no dry line, the dry is silence). */
    void mixDrySettled (juce::AudioBuffer<double>& processed, int readStart, double mix) noexcept;

    // Stepped in double precision, a sample at a time: the same values whatever the blocks.
    juce::LinearSmoothedValue<double> smoothedMix { 0.0 };
    juce::AudioBuffer<double> dryLine;
    int dryLineLength = 0, dryWritePosition = 0, preparedBlockSize = 0, preparedChannels = 0;

    /** How many of the samples before the write position the line holds as they came (a
        line made or installed holds silence that counts as kept), up to its length. */
    int keptHistory = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RowMixParameter)
};

//==============================================================================
/** Marks the current preset modified when the user changes a row's own parameter, as
    the rack's rule allows (RackContext::Settled::prepared). */
class RowParameterListener final : public juce::AudioProcessorParameter::Listener
{
public:
    /** Listens to the row's parameters for as long as it lives; the row owns it. */
    RowParameterListener (NodeRow& row, RackContext* rack);
    ~RowParameterListener() override;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

private:
    NodeRow& row;
    RackContext* const rack;

    JUCE_DECLARE_NON_COPYABLE (RowParameterListener)
};

/** Marks the current preset modified when a parameter of a module node changes, unless
    it is a meter or the node is preparing or restoring its state. */
class ModuleParameterListener final : public juce::AudioProcessorParameter::Listener
{
public:
    ModuleParameterListener (FxModuleProcessor& module, NubPresetMenu::Presets* presets);
    ~ModuleParameterListener() override;

    FxModuleProcessor* getModule() const noexcept { return module.get(); }

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

private:
    juce::WeakReference<FxModuleProcessor> module;
    juce::WeakReference<NubPresetMenu::Presets> presets;

    JUCE_DECLARE_NON_COPYABLE (ModuleParameterListener)
};

} // namespace Quorvex::FxRack
