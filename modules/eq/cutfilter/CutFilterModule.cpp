/*
 * Filters up to two channels with a one-pole or a state-variable biquad and blends old and new
 * settings after a change. A changed value arrives in parameterChanged, where startCrossfade
 * copies current, states included, into previous before the value is stored. The next process call
 * refreshes the stale coefficients that the slope needs, mixes both filters while fadeRemaining
 * counts down, and runs the remainder of the block through current alone. initialise and reset end
 * a fade and clear both filters, so nothing heard before carries over.
 */
#include "modules/eq/cutfilter/CutFilterModule.h"

#include "platform/ScopedFlushDenormals.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace Quorvex::CppFx::CutFilter
{

// The settings start at the table's defaults, which parameterChanged compares against, so being
// handed a default first starts no fade. previousSlope is read only during a fade, and
// startCrossfade sets it beforehand.
template <Pass pass, bool flushDenormals>
Module<pass, flushDenormals>::Module (const ModuleIdentity& identity, const ParameterRows& parameterRows) noexcept
    : StoredValueModule (identity, parameterRows, {}, doubleRateOversampling),
      rows (parameterRows),
      frequency (parameterRows[frequencyIndex].defaultValue),
      q (parameterRows[qIndex].defaultValue),
      slope ((int) parameterRows[slopeIndex].defaultValue),
      previousSlope (slope)
{
}

template <Pass pass, bool flushDenormals>
bool Module<pass, flushDenormals>::getParameterInfo (int index, CppModuleParameterInfo* info) const
{
    if (! TableModule::getParameterInfo (index, info))
    {
        if (info != nullptr)
            clearModuleRecord (*info);

        return false;
    }

    // One entry for each slope choice, in the order of the choices: index 0 is the one-pole, index
    // 1 the biquad, which does use Q.
    if (index == slopeIndex)
    {
        appendVisibilityEntry (info, "NONE"); // db6: the one-pole has no Q
        appendVisibilityEntry (info, "q");
    }

    return true;
}

//==============================================================================
template <Pass pass, bool flushDenormals> void Module<pass, flushDenormals>::updateOnePole() noexcept
{
    current.g = onePoleCoefficientFor (frequency, sampleRate);
    current.oneMinusG = 1.0 - current.g;
    onePoleDirty = false;
}

template <Pass pass, bool flushDenormals> void Module<pass, flushDenormals>::updateBiquad() noexcept
{
    current.biquadCoefficients = sectionCoefficients (frequency, q, sampleRate);
    biquadDirty = false;
}

// Must run before the new value is stored: the updates below read frequency and q, and
// previousSlope takes the slope still in force.
template <Pass pass, bool flushDenormals> void Module<pass, flushDenormals>::startCrossfade() noexcept
{
    if (! initialised)
        return;

    // The filter being left keeps the settings it had: bring both of its coefficient sets
    // up to date before it is copied, as the slope may change while it fades out.
    if (onePoleDirty)
        updateOnePole();

    if (biquadDirty)
        updateBiquad();

    previous = current;
    previousSlope = slope;
    fadeLength = fadeRemaining = crossfadeLengthFor (sampleRate);
}

template <Pass pass, bool flushDenormals> void Module<pass, flushDenormals>::initialise()
{
    // Both coefficient sets depend on the rate, so both go stale when it differs from the one they
    // were made for. At an unchanged rate they stay and only the states are cleared.
    if (sampleRate != coefficientRate)
    {
        onePoleDirty = true;
        biquadDirty = true;
    }

    coefficientRate = sampleRate;
    fadeRemaining = fadeLength = 0;
    current.clearStates();
    previous.clearStates();
}

template <Pass pass, bool flushDenormals> void Module<pass, flushDenormals>::reset()
{
    fadeRemaining = fadeLength = 0;
    current.clearStates();
    previous.clearStates();
    StoredValueModule::reset();
}

template <Pass pass, bool flushDenormals>
void Module<pass, flushDenormals>::parameterChanged (int index, double snapped, double)
{
    switch (index)
    {
        case frequencyIndex:
            if (snapped != frequency)
            {
                startCrossfade();
                frequency = snapped;
                // Both kinds of filter depend on the cut-off. processBlock recomputes the one in
                // use; the other waits until its slope is chosen or a fade copies it.
                onePoleDirty = biquadDirty = true;
            }
            break;

        case qIndex:
            if (snapped != q)
            {
                startCrossfade();
                q = snapped;
                // The one-pole takes no Q, so its coefficients stay valid.
                biquadDirty = true;
            }
            break;

        case slopeIndex:
            if (const auto newSlope = (int) snapped; newSlope != slope)
            {
                startCrossfade();
                slope = newSlope;
                // Clearing follows the copy, so previous keeps its running states. The kind
                // switched to has been idle and would otherwise start from the states of its last
                // use.
                current.clearStates();
            }
            break;

        default: break;
    }
}

//==============================================================================
template <Pass pass, bool flushDenormals>
void Module<pass, flushDenormals>::processChannelSteady (double* samples, int channel, int numSamples,
                                                         bool useBiquad) noexcept
{
    if (useBiquad)
    {
        auto& state = current.biquad[channel];
        const auto coefficients = current.biquadCoefficients;

        for (int i = 0; i < numSamples; ++i)
        {
            if constexpr (pass == Pass::high)
                samples[i] = state.highPass (samples[i], coefficients);
            else
                samples[i] = state.lowPass (samples[i], coefficients);
        }

        return;
    }

    auto& onePole = current.onePole[channel];
    auto m = onePole.m;
    const auto g = current.g, oneMinusG = current.oneMinusG;

    for (int i = 0; i < numSamples; ++i)
    {
        if constexpr (pass == Pass::high)
        {
            const auto x = samples[i];
            // The low-pass memory is updated first, then taken from the input. With g = 0.25, m =
            // 0 and x = 1, m becomes 0.25 and the output 0.75; the low-pass branch gives 0.25.
            m = oneMinusG * m + g * x;
            samples[i] = x - m;
        }
        else
        {
            samples[i] = m = g * samples[i] + oneMinusG * m;
        }
    }

    // Without this store the next block would resume from the memory this one started with.
    onePole.m = m;
}

template <Pass pass, bool flushDenormals>
void Module<pass, flushDenormals>::process (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels < 1 || numSamples < 1)
        return;

    if constexpr (flushDenormals)
    {
        // The guard needs a name to live until the end of this scope; an unnamed temporary would
        // be gone before processBlock runs.
        const Platform::ScopedFlushDenormals noDenormals;
        processBlock (channels, numChannels, numSamples);
    }
    else
    {
        processBlock (channels, numChannels, numSamples);
    }
}

template <Pass pass, bool flushDenormals>
void Module<pass, flushDenormals>::processBlock (double** channels, int numChannels, int numSamples) noexcept
{
    initialiseIfNeeded();

    const auto useBiquad = slope > 0;

    if (useBiquad && biquadDirty)
        updateBiquad();
    else if (! useBiquad && onePoleDirty)
        updateOnePole();

    // Filter holds states for two channels, so a third or later channel is left untouched.
    const auto channelCount = std::min (numChannels, 2);
    int start = 0;

    if (fadeRemaining > 0 && fadeLength > 0)
    {
        const auto previousUsesBiquad = previousSlope > 0;
        const auto length = (double) fadeLength;

        for (; start < numSamples && fadeRemaining > 0; ++start)
        {
            // With fadeLength 480, w runs 0, 1/480 and so on up to 479/480; the sample after that
            // comes from current alone, which amounts to a weight of 1.
            const auto w = 1.0 - (double) fadeRemaining / length;

            for (int ch = 0; ch < channelCount; ++ch)
            {
                if (auto* samples = channels[ch])
                {
                    const auto x = samples[start];
                    const auto fresh = current.process (ch, x, useBiquad);
                    const auto old = previous.process (ch, x, previousUsesBiquad);
                    samples[start] = old + (fresh - old) * w;
                }
            }

            // Counted once per sample position, outside the channel loop, so both channels share
            // one weight. A fade longer than the block carries on in the next call.
            if (--fadeRemaining == 0)
                fadeLength = 0;
        }
    }

    if (start >= numSamples)
        return;

    // The pair routine needs both channels. A single channel, or a null one beside it, takes the
    // per-channel path below on the same states.
    if (useBiquad && channelCount == 2 && channels[0] != nullptr && channels[1] != nullptr)
    {
        Dsp::Biquad::processStateVariablePair<pass == Pass::high> (current.biquad[0], current.biquad[1],
                                                                   channels[0] + start, channels[1] + start,
                                                                   numSamples - start, current.biquadCoefficients);
        return;
    }

    for (int ch = 0; ch < channelCount; ++ch)
        if (auto* samples = channels[ch])
            processChannelSteady (samples + start, ch, numSamples - start, useBiquad);
}

// The member definitions live in this .cpp, so other sources can link only to the combinations
// instantiated here; a new one needs its own line.
template class Module<Pass::low, false>;
template class Module<Pass::high, true>;

} // namespace Quorvex::CppFx::CutFilter
