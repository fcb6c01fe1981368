#include "macros/RowParameters.h"
#include "macros/MacroParameter.h"
#include "macros/ParameterManager.h"

#include "macros/RackContext.h"

#include "module-host/FxModuleProcessor.h"
#include "modules/dsp/Ramps.h"
#include "platform/MessageThread.h"
#include "presets/Presets.h"

#include <cmath>
#include <limits>

namespace Quorvex::FxRack
{

namespace
{
    juce::String cut (const juce::String& text, int maximumStringLength)
    {
        return maximumStringLength < 1 ? juce::String() : text.substring (0, maximumStringLength);
    }
}

//==============================================================================
namespace
{
    // A row that may rest is woken by every change of its parameters. Called while the row
    // is constructed, after its bases are.
    NodeRenderLock* asRestingNode (NodeRow& row) noexcept { return dynamic_cast<NodeRenderLock*> (&row); }
}

RowEnabledParameter::RowEnabledParameter (NodeRow& rowToUse)
    : MappableNonModuleParameter (juce::ParameterID ("rowEnabled", 1), "Row Enabled"),
      row (rowToUse),
      rowToWake (asRestingNode (rowToUse))
{
}

void RowEnabledParameter::setValue (float newValue)
{
    if (newValue != getValue())
    {
        enabled = newValue > 0.5f;

        if (rowToWake != nullptr)
            rowToWake->wakeFromRest();
    }
}

juce::String RowEnabledParameter::getName (int maximumStringLength) const
{
    return cut ("Enabled", maximumStringLength);
}

//==============================================================================
RowMixParameter::RowMixParameter (NodeRow& rowToUse)
    : MappableNonModuleParameter (juce::ParameterID ("rowMix", 1), "Row Mix"),
      processingAtZeroMixDisabled (true, asRestingNode (rowToUse)),
      row (rowToUse),
      rowToWake (asRestingNode (rowToUse))
{
}

void RowMixParameter::setValue (float newValue)
{
    // The audio thread takes the new value as the smoother's target at its next block.
    // A host that restates the value every block leaves a resting row at rest.
    if (value.exchange (newValue) != newValue && rowToWake != nullptr)
        rowToWake->wakeFromRest();
}

juce::String RowMixParameter::getName (int maximumStringLength) const { return cut ("Mix", maximumStringLength); }

juce::String RowMixParameter::getText (float normalisedValue, int maximumStringLength) const
{
    const auto shown = (double) range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalisedValue));
    char text[32] {};
    std::snprintf (text, sizeof (text), "%.6g", shown);
    return cut (text, maximumStringLength);
}

float RowMixParameter::getValueForText (const juce::String& text) const
{
    return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (juce::jlimit (range.start, range.end, text.getFloatValue())));
}

void RowMixParameter::prepare (double sampleRate, int blockSize, int numChannels, int latency, bool withDryLine)
{
    smoothedMix.reset ((int) std::floor (rampSeconds * sampleRate));
    smoothedMix.setCurrentAndTargetValue (value.load());

    preparedBlockSize = juce::jmax (1, blockSize);
    preparedChannels = juce::jmax (1, numChannels);
    dryLineLength = 0;
    dryWritePosition = 0;
    keptHistory = 0;

    if (withDryLine)
        makeDryLine (latency);
    else
        dryLine.setSize (0, 0);
}

void RowMixParameter::makeDryLine (int latency)
{
    if (dryLineLength > 0 || preparedChannels < 1)
        return;

    dryLineLength = dryLineLengthFor (latency, preparedBlockSize);
    dryLine.setSize (preparedChannels, dryLineLength);
    dryLine.clear();
    dryWritePosition = 0;
    keptHistory = dryLineLength;
}

int RowMixParameter::dryLineLengthFor (int latency, int blockSize) noexcept
{
    // One sample beyond latency + block keeps the line longer than the longest delay it
    // must give for a block of the prepared size.
    constexpr juce::int64 step = 1024;
    const auto needed = (juce::int64) juce::jmax (0, latency) + juce::jmax (1, blockSize) + 1;
    return (int) juce::jmin ((juce::int64) std::numeric_limits<int>::max() / 2, (needed + step - 1) / step * step);
}

juce::AudioBuffer<double> RowMixParameter::makeGrownDryLine (int latency) const
{
    if (dryLineLength == 0 || latency < dryLineLength - preparedBlockSize)
        return {};

    juce::AudioBuffer<double> line (dryLine.getNumChannels(), dryLineLengthFor (latency, preparedBlockSize));
    line.clear();
    return line;
}

void RowMixParameter::installDryLine (juce::AudioBuffer<double>& line) noexcept
{
    if (line.getNumSamples() <= dryLineLength || line.getNumChannels() != dryLine.getNumChannels())
        return;

    std::swap (line, dryLine);
    dryLineLength = dryLine.getNumSamples();
    dryWritePosition = 0;
    keptHistory = dryLineLength;
}

void RowMixParameter::keepDry (const juce::AudioBuffer<double>& input, int latency) noexcept
{
    const auto numSamples = input.getNumSamples();
    const auto channels = juce::jmin (input.getNumChannels(), dryLine.getNumChannels());
    const auto* const* sources = input.getArrayOfReadPointers();
    auto* const* lines = dryLine.getArrayOfWritePointers();

    if (numSamples <= dryLineLength - dryWritePosition)
    {
        // The usual block: in one piece up to the line's end.
        for (int c = 0; c < channels; ++c)
            std::copy (sources[c], sources[c] + numSamples, lines[c] + dryWritePosition);

        dryWritePosition += numSamples;

        if (dryWritePosition == dryLineLength)
            dryWritePosition = 0;
    }
    else if (numSamples <= dryLineLength)
    {
        // Two pieces: one up to the line's end and one from its start.
        const auto first = dryLineLength - dryWritePosition;

        for (int c = 0; c < channels; ++c)
        {
            std::copy (sources[c], sources[c] + first, lines[c] + dryWritePosition);
            std::copy (sources[c] + first, sources[c] + numSamples, lines[c]);
        }

        dryWritePosition = numSamples - first;
    }
    else
    {
        for (int c = 0; c < channels; ++c)
        {
            for (int done = 0; done < numSamples;)
            {
                const auto position = (dryWritePosition + done) % dryLineLength;
                const auto chunk = juce::jmin (numSamples - done, dryLineLength - position);
                std::copy (sources[c] + done, sources[c] + done + chunk, lines[c] + position);
                done += chunk;
            }
        }

        dryWritePosition = (int) (((juce::int64) dryWritePosition + numSamples) % dryLineLength);
    }

    if (keptHistory == dryLineLength)
        return;

    keptHistory = juce::jmin (dryLineLength, keptHistory + juce::jmin (numSamples, dryLineLength));

    // A latency reaches back past the block: what the line did not keep is silence from
    // now on (the samples from the write position on, the oldest, up to the kept ones).
    if (latency > 0 && keptHistory < dryLineLength)
    {
        const auto forgotten = dryLineLength - keptHistory;
        const auto first = juce::jmin (forgotten, dryLineLength - dryWritePosition);

        for (int c = 0; c < dryLine.getNumChannels(); ++c)
        {
            std::fill (lines[c] + dryWritePosition, lines[c] + dryWritePosition + first, 0.0);
            std::fill (lines[c], lines[c] + (forgotten - first), 0.0);
        }

        keptHistory = dryLineLength;
    }
}

// The mix ramp gives each sample the value it holds on it, stepped a sample at a time in
// double precision, not a line from the block's start to its end: a ramp that ends inside a
// block holds its target from there, so a bounce with a mix change in it is the same at every
// block size.
void RowMixParameter::mixDry (juce::AudioBuffer<double>& processed, int latency) noexcept
{
    const auto numSamples = processed.getNumSamples();
    const auto start = (double) smoothedMix.getCurrentValue();
    const auto moving = smoothedMix.isSmoothing();
    const auto end = moving ? (double) smoothedMix.getTargetValue() : start;

    // Settled on the whole processed signal (a row's usual state): the dry adds nothing.
    if (numSamples < 1 || (start == 1.0 && end == 1.0))
        return;

    // A latency the line cannot hold yet (it grows on the message thread) is cut to the
    // longest delay it gives.
    const auto usable = dryLineLength - numSamples;
    const auto delay = juce::jlimit (0, juce::jmax (0, usable), latency);
    const auto hasDry = usable >= 0 && dryLineLength > 0;
    const auto readStart =
        hasDry ? (int) (((juce::int64) dryWritePosition + dryLineLength - numSamples - delay) % dryLineLength) : 0;
    // Settled on a mix short of the whole processed signal: every sample takes the same
    // gains, and the dry line is read in its two runs, before and after it wraps, without
    // a test per sample.
    if (! moving && std::isfinite (start))
    {
        mixDrySettled (processed, hasDry ? readStart : -1, start + 0.0);
        return;
    }

    // Ramping: each sample takes the mix the smoother holds on it, step by step.
    Dsp::walkSmoothedBlock (smoothedMix, numSamples, processed.getNumChannels(), [&] (int c, int k, double m) {
        auto* wet = processed.getWritePointer (c);
        const auto* line = hasDry && c < dryLine.getNumChannels() ? dryLine.getReadPointer (c) : nullptr;
        const auto dry = line != nullptr ? line[(readStart + k) % dryLineLength] : 0.0;
        wet[k] = wet[k] * m + dry * (1.0 - m);
    });
}

void RowMixParameter::mixDrySettled (juce::AudioBuffer<double>& processed, int readStart, double mix) noexcept
{
    const auto numSamples = processed.getNumSamples();
    const auto dryGain = 1.0 - mix;

    for (int c = 0; c < processed.getNumChannels(); ++c)
    {
        auto* const wet = processed.getWritePointer (c);

        if (readStart < 0 || c >= dryLine.getNumChannels())
        {
            for (int k = 0; k < numSamples; ++k)
                wet[k] = wet[k] * mix + 0.0 * dryGain;

            continue;
        }

        const auto* const line = dryLine.getReadPointer (c);
        const auto beforeWrap = juce::jmin (numSamples, dryLineLength - readStart);
        const auto* const first = line + readStart;

        for (int k = 0; k < beforeWrap; ++k)
            wet[k] = wet[k] * mix + first[k] * dryGain;

        for (int k = beforeWrap; k < numSamples; ++k)
            wet[k] = wet[k] * mix + line[k - beforeWrap] * dryGain;
    }
}

//==============================================================================
RowParameterListener::RowParameterListener (NodeRow& rowToUse, RackContext* rackToUse)
    : row (rowToUse),
      rack (rackToUse)
{
    for (auto* parameter : row.getRowProcessor().getParameters())
        parameter->addListener (this);
}

RowParameterListener::~RowParameterListener()
{
    for (auto* parameter : row.getRowProcessor().getParameters())
        parameter->removeListener (this);
}

void RowParameterListener::parameterValueChanged (int parameterIndex, float)
{
    if (auto* mappable =
            dynamic_cast<MappableNonModuleParameterBase*> (row.getRowProcessor().getParameters()[parameterIndex]))
        if (mappable->macroIndex != -1)
            return; // the macro marks the preset itself

    if (rack != nullptr)
        rack->markPresetModified (RackContext::Settled::prepared, &row);
}

//==============================================================================
ModuleParameterListener::ModuleParameterListener (FxModuleProcessor& moduleToUse, NubPresetMenu::Presets* presetsToUse)
    : module (&moduleToUse),
      presets (presetsToUse)
{
    for (auto* parameter : moduleToUse.getAudioProcessor().getParameters())
        parameter->addListener (this);
}

ModuleParameterListener::~ModuleParameterListener()
{
    if (auto* m = module.get())
        for (auto* parameter : m->getAudioProcessor().getParameters())
            parameter->removeListener (this);
}

void ModuleParameterListener::parameterValueChanged (int parameterIndex, float)
{
    auto* m = module.get();

    if (m == nullptr || m->isPreparing() || m->isLoadingState())
        return;

    // A restore of the rack's mappings sets what the state says, not what a user changed.
    auto* rack = dynamic_cast<RackContext*> (m->getRack());

    if (rack != nullptr && rack->getParameterManager().restoringMappings.load())
        return;

    auto* parameter =
        dynamic_cast<juce::RangedAudioParameter*> (m->getAudioProcessor().getParameters()[parameterIndex]);

    if (parameter == nullptr)
        return;

    using P = juce::AudioProcessorParameter;

    switch (parameter->getCategory())
    {
        case P::inputMeter:
        case P::outputMeter:
        case P::compressorLimiterGainReductionMeter:
        case P::expanderGateGainReductionMeter:
        case P::analysisMeter:
        case P::otherMeter: return;
        default: break;
    }

    // A parameter a macro drives is marked by the macro's own listeners, not here.
    if (MacroParameter::isApplyingValueOnThisThread())
        return;

    // The macros' assignment lists (and the manager's list of macros) are edited on the
    // message thread without a lock, so they are looked through only there. Off it, the
    // check above has already caught every change a macro made; what is left there comes
    // from elsewhere and marks the preset even for a parameter a macro drives.
    if (rack != nullptr && Platform::isMessageThread() && rack->getParameterManager().isAssignedToAnyMacro (parameter))
        return;

    if (auto* p = presets.get())
        p->setCurrentPresetWasModified (true);
}

} // namespace Quorvex::FxRack
