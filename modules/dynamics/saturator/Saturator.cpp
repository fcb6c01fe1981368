#include "modules/dynamics/saturator/Saturator.h"

#include "modules/api/ParameterRows.h"
#include "modules/dsp/CpuFeatures.h"
#include "modules/dsp/Decibels.h"

#include <algorithm>

// The AVX2 build's steady loop takes the curves four lanes wide, all inlined into it: no
// call passes those lanes between builds, which this ABI warning is about.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace Quorvex::CppFx::Saturator
{

const CppModuleParameterRow parameterRows[numParameters] {
    toggle ("saturator/autoGain", "Auto Gain", { "off", "on" }).defaultValue (1.0).order (3),
    slider ("saturator/drive", "Drive", "dB").range (0.0, 30.0, 0.01).order (2).skewCentre (6.0),
    list ("saturator/circuit", "Circuit", { "Console", "Diode", "Drive", "Tube", "Valve", "Tape" })
        .order (0)
        .styleKey ("buttonListVertical"),
    slider ("saturator/mix", "Mix", "%").range (0.0, 100.0, 0.01).defaultValue (100.0).order (5),
    slider ("saturator/output", "Output", "dB")
        .range (-24.0, 12.0, 0.01)
        .order (4)
        .styleKey ("knobCenterFill")
        .skewCentre (0.0),
};

Processor::Processor() noexcept : StoredValueModule (ModuleType::saturator, parameterRows, {}, standardOversampling) {}

Processor::Targets Processor::getTargets() const noexcept
{
    const auto drive = Dsp::decibelsToGain (values[driveIndex]);
    return { drive, compensationForDrive (drive, values[autoGainIndex] >= 0.5), values[mixIndex] * 0.01,
             Dsp::decibelsToGain (values[outputIndex]) };
}

bool Processor::refreshTargets() noexcept
{
    if (! targetsStale)
        return false;

    targets = getTargets();
    targetCircuit = circuitForValue (values[circuitIndex]);
    targetsStale = false;
    return true;
}

void Processor::initialise()
{
    refreshTargets();
    driveGain.prepare (sampleRate, targets.drive);
    compensationGain.prepare (sampleRate, targets.compensation);
    mixAmount.prepare (sampleRate, targets.mix);
    outputGain.prepare (sampleRate, targets.output);
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    // The AVX2 build's steady blocks take two samples of both channels at a time.
    Dsp::runInChosenBuild ([&] { processBlock<false> (channels, numChannels, numSamples); },
                           [&] { processBlock<true> (channels, numChannels, numSamples); });
}

template <bool twoSamplesAtOnce> void Processor::processBlock (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    initialiseIfNeeded();

    // The ramps' targets and the circuit change only with the stored values: while none has
    // been stored since the last block (or the ramps' preparation), they stand. A value stored
    // again unchanged gives the same targets, which leave the ramps as they are.
    if (refreshTargets())
    {
        driveGain.setTarget (targets.drive);
        compensationGain.setTarget (targets.compensation);
        mixAmount.setTarget (targets.mix);
        outputGain.setTarget (targets.output);
    }

    switch (targetCircuit)
    {
        case Circuit::diode: processWith<Circuit::diode, twoSamplesAtOnce> (channels, numChannels, numSamples); break;
        case Circuit::drive: processWith<Circuit::drive, twoSamplesAtOnce> (channels, numChannels, numSamples); break;
        case Circuit::tube: processWith<Circuit::tube, twoSamplesAtOnce> (channels, numChannels, numSamples); break;
        case Circuit::valve: processWith<Circuit::valve, twoSamplesAtOnce> (channels, numChannels, numSamples); break;
        case Circuit::tape: processWith<Circuit::tape, twoSamplesAtOnce> (channels, numChannels, numSamples); break;
        case Circuit::console:
        default: processWith<Circuit::console, twoSamplesAtOnce> (channels, numChannels, numSamples); break;
    }
}

namespace
{
    /** Channels taken two at a time, skipping null ones: each call to `next` gives the
        next pair, the second null when one channel is left over.
    */
    struct ChannelPairs
    {
        double** channels;
        int numChannels, position = 0;

        bool next (double*& first, double*& second) noexcept
        {
            first = second = nullptr;

            for (; position < numChannels && second == nullptr; ++position)
                if (auto* channel = channels[position])
                    (first == nullptr ? first : second) = channel;

            return first != nullptr;
        }
    };

    using Curves::PerLane::splat;
    using Dsp::SamplePair;

    /** Loads a pair's samples as two lanes (a missing second channel repeats the first). */
    inline SamplePair loadPair (const double* first, const double* second, int i) noexcept
    {
        return SamplePair { first[i], second != nullptr ? second[i] : first[i] };
    }

    inline void storePair (double* first, double* second, int i, SamplePair y) noexcept
    {
        first[i] = y[0];

        if (second != nullptr)
            second[i] = y[1];
    }
}

// Clang will not hand four-lane vectors to the curve helpers, which are built for the
// plain target as well: its builds keep the pair path (the same output to the bit).
#if defined(__x86_64__) && ! defined(__clang__)
template <Circuit circuit> __attribute__ ((target ("avx2"))) void
Processor::processSteadyPairTwoAtOnce (double* first, double* second, int numSamples, const double (&gains)[4]) noexcept
{
    using Dsp::SampleQuad;
    const auto drive = splat<SampleQuad> (gains[0]);
    const auto compensation = splat<SampleQuad> (gains[1]);
    const auto mix = splat<SampleQuad> (gains[2]);
    const auto output = splat<SampleQuad> (gains[3]);
    const auto* other = second != nullptr ? second : first;
    int i = 0;

    // Lanes: first[i], second[i], first[i + 1], second[i + 1]; the same arithmetic per
    // lane as a pair at a time.
    for (; i + 2 <= numSamples; i += 2)
    {
        const SampleQuad x { first[i], other[i], first[i + 1], other[i + 1] };
        const auto y = x + mix * (Curves::softClipShape<circuit> (x, drive) * compensation * output - x);
        first[i] = y[0];
        first[i + 1] = y[2];

        if (second != nullptr)
        {
            second[i] = y[1];
            second[i + 1] = y[3];
        }
    }

    if (i < numSamples)
    {
        const SamplePair x { first[i], other[i] };
        const auto y = x
                     + splat<SamplePair> (gains[2])
                           * (Curves::softClipShape<circuit> (x, splat<SamplePair> (gains[0]))
                                  * splat<SamplePair> (gains[1]) * splat<SamplePair> (gains[3])
                              - x);
        storePair (first, second, i, y);
    }
}
#endif

template <Circuit circuit, bool twoSamplesAtOnce>
void Processor::processWith (double** channels, int numChannels, int numSamples) noexcept
{
    // The output gain and the compensation act on the shaped signal only: a mix of 0
    // returns the input untouched. Two channels run as the two lanes of one vector.
    const auto mixSample = [] (SamplePair x, SamplePair drive, SamplePair compensation, SamplePair mix,
                               SamplePair output) noexcept {
        const auto y = Curves::softClipShape<circuit> (x, drive);
        return x + mix * (y * compensation * output - x);
    };

    if (driveGain.isRamping() || compensationGain.isRamping() || mixAmount.isRamping() || outputGain.isRamping())
    {
        // The ramps step once per sample for every channel: a chunk's values first, then
        // each pair of channels over the chunk.
        constexpr int chunk = 64;
        double drives[chunk], compensations[chunk], mixes[chunk], outputs[chunk];

        for (int start = 0; start < numSamples; start += chunk)
        {
            const auto length = std::min (chunk, numSamples - start);

            for (int i = 0; i < length; ++i)
            {
                drives[i] = driveGain.getNextValue();
                compensations[i] = compensationGain.getNextValue();
                mixes[i] = mixAmount.getNextValue();
                outputs[i] = outputGain.getNextValue();
            }

            ChannelPairs pairs { channels, numChannels };
            double* first;
            double* second;

            while (pairs.next (first, second))
                for (int i = 0; i < length; ++i)
                    storePair (first, second, start + i,
                               mixSample (loadPair (first, second, start + i), splat<SamplePair> (drives[i]),
                                          splat<SamplePair> (compensations[i]), splat<SamplePair> (mixes[i]),
                                          splat<SamplePair> (outputs[i])));
        }

        return;
    }

    ChannelPairs pairs { channels, numChannels };
    double* first;
    double* second;

#if defined(__x86_64__) && ! defined(__clang__)
    if constexpr (twoSamplesAtOnce)
    {
        const double gains[4] { driveGain.getTargetValue(), compensationGain.getTargetValue(),
                                mixAmount.getTargetValue(), outputGain.getTargetValue() };

        while (pairs.next (first, second))
            processSteadyPairTwoAtOnce<circuit> (first, second, numSamples, gains);

        return;
    }
#endif

    const auto drive = splat<SamplePair> (driveGain.getTargetValue());
    const auto compensation = splat<SamplePair> (compensationGain.getTargetValue());
    const auto mix = splat<SamplePair> (mixAmount.getTargetValue());
    const auto output = splat<SamplePair> (outputGain.getTargetValue());

    while (pairs.next (first, second))
        for (int i = 0; i < numSamples; ++i)
            storePair (first, second, i, mixSample (loadPair (first, second, i), drive, compensation, mix, output));
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::Saturator
