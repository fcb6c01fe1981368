#include "modules/dynamics/receive/Receive.h"

#include "modules/api/ParameterRows.h"

#include <cstdint>

namespace Quorvex::CppFx::Receive
{

namespace
{
    const CppModuleParameterRow parameterRows[numParameters] {
        slider ("gain/mix", "Mix", "%").range (0.0, 100.0, 0.01).defaultValue (100.0).order (1),
        slider ("gain/receiveGain", "Receive Gain", "dB")
            .range (-70.0, 24.0, 0.01)
            .order (0)
            .styleKey ("knobCenterFill")
            .skewCentre (0.0),
        list ("gain/outputMode", "Output Mode", { "Mix", "Sum", "Match" }).order (2).styleKey ("buttonListVertical"),
    };

    /** A missing bus channel is silence. */
    inline double busSample (const double* bus, int i) noexcept { return bus != nullptr ? bus[i] : 0.0; }

    /** Cross-fade from dry (mix 0) to wet (mix 1), as dry (1 - mix) + wet mix rather than
        dry + (wet - dry) mix: the same mix, but exact at both ends, so a full mix gives the
        received signal to the bit however loud the main input is. */
    inline double crossFade (double dry, double wet, double mix) noexcept { return dry * (1.0 - mix) + wet * mix; }

    /** Whether two channels of a block share no memory (a missing one shares none). */
    inline bool apart (const double* a, const double* b, int numSamples) noexcept
    {
        const auto x = reinterpret_cast<std::uintptr_t> (a), y = reinterpret_cast<std::uintptr_t> (b);
        const auto bytes = (std::uintptr_t) numSamples * sizeof (double);
        return a == nullptr || b == nullptr || x + bytes <= y || y + bytes <= x;
    }

    /** One channel at a steady gain and mix, on memory no other channel of the block
        shares: the same arithmetic per sample, over whole vectors. */
    void receiveSteady (double* __restrict out, const double* __restrict bus, int numSamples, double gain, double mix,
                        bool sum) noexcept
    {
        if (bus == nullptr)
        {
            const auto wet = gain * 0.0;

            for (int i = 0; i < numSamples; ++i)
                out[i] = sum ? out[i] + wet : crossFade (out[i], wet, mix);

            return;
        }

        if (sum)
            for (int i = 0; i < numSamples; ++i)
                out[i] += gain * bus[i];
        else
            for (int i = 0; i < numSamples; ++i)
                out[i] = crossFade (out[i], gain * bus[i], mix);
    }
}

Processor::Processor() noexcept : StoredValueModule (ModuleType::receive, parameterRows, { 4, 2, true, 2, 3 }) {}

Dsp::LoudnessMatch::Settings matchSettings() noexcept { return {}; }

void Processor::initialise()
{
    match.prepare (sampleRate, matchSettings());

    mixRamp.prepare (sampleRate, mixFractionForPercent (getMixPercent()));
    gainRamp.prepare (sampleRate, receiveGainFactorForDecibels (getReceiveGainDb()));
}

void Processor::parameterChanged (int index, double value, double)
{
    if (index == mixParameter)
        mixRamp.setTarget (mixFractionForPercent (value));
    else if (index == receiveGainParameter)
        gainRamp.setTarget (receiveGainFactorForDecibels (value));
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels < 2 || numSamples <= 0)
        return;

    auto* left = channels[0];
    auto* right = channels[1];

    if (left == nullptr || right == nullptr)
        return;

    const auto* busLeft = numChannels >= 3 ? channels[2] : nullptr;
    const auto* busRight = numChannels >= 4 ? channels[3] : nullptr;
    const auto mode = (int) std::lround (getOutputMode());

    if (mode == matchMode)
    {
        processMatch (left, right, busLeft, busRight, numSamples);
        return;
    }

    const bool sum = mode == sumMode;

    if (! gainRamp.isRamping() && ! mixRamp.isRamping())
    {
        const auto gain = gainRamp.getTargetValue();
        const auto mix = mixRamp.getTargetValue();

        // The usual block: each channel in memory of its own, one after the other.
        if (apart (left, right, numSamples) && apart (left, busLeft, numSamples) && apart (left, busRight, numSamples)
            && apart (right, busLeft, numSamples) && apart (right, busRight, numSamples))
        {
            receiveSteady (left, busLeft, numSamples, gain, mix, sum);
            receiveSteady (right, busRight, numSamples, gain, mix, sum);
            return;
        }

        if (sum)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                left[i] += gain * busSample (busLeft, i);
                right[i] += gain * busSample (busRight, i);
            }
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
            {
                left[i] = crossFade (left[i], gain * busSample (busLeft, i), mix);
                right[i] = crossFade (right[i], gain * busSample (busRight, i), mix);
            }
        }

        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto gain = gainRamp.getNextValue();
        const auto mix = mixRamp.getNextValue(); // advances in "Sum" too, unused there

        const auto wetLeft = gain * busSample (busLeft, i);
        const auto wetRight = gain * busSample (busRight, i);

        if (sum)
        {
            left[i] += wetLeft;
            right[i] += wetRight;
        }
        else
        {
            left[i] = crossFade (left[i], wetLeft, mix);
            right[i] = crossFade (right[i], wetRight, mix);
        }
    }
}

void Processor::processMatch (double* left, double* right, const double* busLeft, const double* busRight,
                              int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto gain = gainRamp.getNextValue()
                        * match.nextGain (busSample (busLeft, i), busSample (busRight, i), left[i], right[i]);
        mixRamp.getNextValue();
        left[i] *= gain;
        right[i] *= gain;
    }
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::Receive
