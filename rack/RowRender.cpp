// A row's render callback (what its bypass mixer calls while the row plays): the graph,
// the dry/wet mix against the delayed input, and the output gain of a row in a parallel group.

#include "rack/ProcessorRow.h"

#include "rack/Processor.h"

#include "graph/ProcessorGraphPimpl.h"
#include "macros/BypassParameter.h"
#include "macros/RowParameters.h"
#include "modules/dsp/Ramps.h"

#include <cmath>
#include <limits>
#include <optional>

namespace Quorvex::FxRack
{

namespace
{
    bool approximatelyEqual (float a, float b) noexcept
    {
        if (! (std::isfinite (a) && std::isfinite (b)))
            return a == b;

        const auto difference = std::abs (a - b);
        return difference <= std::numeric_limits<float>::min()
            || difference <= std::numeric_limits<float>::epsilon() * juce::jmax (std::abs (a), std::abs (b));
    }

    /** Scales the block by the gain's values, sample by sample while it ramps (not by a line
        from its value at the block's start to its value at the end, which stretched a ramp
        ending inside a block over all of it, so that the block size changed the sound). */
    void applyGain (juce::AudioBuffer<double>& buffer, juce::LinearSmoothedValue<double>& gain) noexcept
    {
        const auto numSamples = buffer.getNumSamples();
        const auto passes = numSamples < 1 || buffer.hasBeenCleared() ? 0 : buffer.getNumChannels();

        if (! gain.isSmoothing())
        {
            if (const auto g = (double) gain.getCurrentValue(); g != 1.0)
                for (int c = 0; c < passes; ++c)
                    juce::FloatVectorOperations::multiply (buffer.getWritePointer (c), g, numSamples);

            return;
        }

        auto* const* channels = buffer.getArrayOfWritePointers();
        Dsp::walkSmoothedBlock (gain, numSamples, passes, [channels] (int c, int k, double g) { channels[c][k] *= g; });
    }
}

//==============================================================================
void ProcessorRow::render (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    // The mix keeps the block's input for its dry share, and says whether the block has one.
    const auto latency = rowLatency.load();
    const auto mixesDry = mixParameter != nullptr && mixParameter->writeDry (buffer, latency);

    // The render sequence hands each node the play head as it renders it: a part of the
    // block that starts inside it (the end of a fade out or a drain) plays from there. The
    // block's own look at the sequence found it ready: it is not looked for again.
    auto* playHead = getPlayHead();

    if (const auto offset = bypassMixer.getPartOffset(); offset > 0 && playHead != nullptr)
    {
        partPlayHead.setPosition (positionMovedOn (playHead->getPosition(), offset, getSampleRate()));
        playHead = &partPlayHead;
    }

    if (sequenceFoundReady)
        getPimpl().renderReadySequence (buffer, midi, playHead);
    else
        getPimpl().processBlock (buffer, midi, playHead);

    if (mixesDry)
        mixParameter->mixDry (buffer, latency);

    // The row's gain for the plug-in's bypass, brought up to date with the bypass as it
    // stands: a host's switch moves it on the audio thread, and tells its listeners (this
    // row among them) only later, on the message thread.
    applyBypassToParallelGain();
    const auto groupGain = parallelGain.load();

    // The plug-in's bypass lowers the rows of a parallel group only once the rack has faded
    // to its input (when the rows no longer play): lowered during the fade, they would
    // make it dip by the size of the group. A row outside a group, or with the plug-in on,
    // has a gain of 1 whatever the rack does.
    const auto gain = groupGain == 1.0f || (rack != nullptr && ! rack->isFullyBypassed()) ? 1.0f : groupGain;

    // Settled at 1 (a row's usual state): the ramp would leave the block as it is.
    if (gain == 1.0f && parallelGainSmoother.getTargetValue() == 1.0f && ! parallelGainSmoother.isSmoothing())
        return;

    if (const auto target = (float) parallelGainSmoother.getTargetValue();
        gain != target && ! approximatelyEqual (gain, target))
    {
        if (parallelGainRampSteps <= 0)
            parallelGainSmoother.setCurrentAndTargetValue (gain);
        else
            parallelGainSmoother.setTargetValue (gain);
    }

    applyGain (buffer, parallelGainSmoother);
}

//==============================================================================
void ProcessorRow::updateParallelGain()
{
    auto* parent = getRackRow();

    if (parent == nullptr || bypassParameter == nullptr)
    {
        groupGainWhileBypassed = 1.0f;
        parallelGain = 1.0f;
        return;
    }

    // Rows form groups: flow 0 starts one, flow 1 joins the current one.
    int groupSize = 1, currentSize = 0;
    bool inCurrentGroup = false;
    std::optional<int> found;

    for (int i = 0; i < parent->getNumNodes() && ! found; ++i)
    {
        auto* row = dynamic_cast<ProcessorRow*> (parent->getNodeProcessor (i));
        const auto flow = row != nullptr ? row->connectionFlow : -1;

        if (flow == 0 || (flow == 1 && currentSize == 0))
        {
            currentSize = 1;
            inCurrentGroup = row == this;
        }
        else if (flow == 1)
        {
            ++currentSize;
            inCurrentGroup = inCurrentGroup || row == this;
        }
        else
        {
            currentSize = 0;
            inCurrentGroup = false;
            continue;
        }

        // The group ends where the next row starts another one.
        auto* next =
            i + 1 < parent->getNumNodes() ? dynamic_cast<ProcessorRow*> (parent->getNodeProcessor (i + 1)) : nullptr;
        const auto groupEnds = next == nullptr || next->connectionFlow != 1;

        if (groupEnds && inCurrentGroup)
            found = currentSize;
    }

    if (found)
        groupSize = *found;

    const auto gain = juce::Decibels::decibelsToGain (-20.0f * std::log10 ((float) groupSize));
    groupGainWhileBypassed = groupSize >= 2 ? gain : 1.0f;
    applyBypassToParallelGain();
}

void ProcessorRow::applyBypassToParallelGain() noexcept
{
    parallelGain =
        bypassParameter != nullptr && bypassParameter->getValue() > 0.5f ? groupGainWhileBypassed.load() : 1.0f;
}

} // namespace Quorvex::FxRack
