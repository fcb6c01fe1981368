/*
 * Delays a stereo signal by a sweeping time, feeds the delayed signal back and mixes it with the
 * input in place. A block goes from process through processPlain and processLanes to
 * processLanesWith, where sweepChunk prepares delay targets and low-cut coefficients for the audio
 * loop that follows. Left and right run as lanes 0 and 1 of a vector, loaded from the two
 * ChannelStates at the start of a block and stored back at its end. Control changes reach the
 * audio through linear ramps, except the modulation switch, which is read once per block.
 */
#include "modules/space/flanger/Flanger.h"

#include "modules/api/ParameterRows.h"
#include "modules/dsp/CpuFeatures.h"
#include "modules/dsp/ReferenceRate.h"
#include "modules/dsp/SamplePair.h"

#include <emmintrin.h>
#include <utility>

namespace Quorvex::CppFx::Flanger
{

// The rows stand in the order of ParameterIndex, because values and startRamp are addressed by the
// same index; a new row needs its enumerator at the same place.
const CppModuleParameterRow parameterRows[numParameters] {
    slider ("flanger/depth", "Depth", "%")
        .range (0.0, 100.0, 1.0)
        .defaultValue (50.0)
        .order (0)
        .styleKey ("sliderVertical"),
    toggle ("flanger/modulation", "Modulation").defaultValue (1.0).order (2),
    slider ("flanger/spread", "Spread", "%")
        .range (0.0, 100.0, 1.0)
        .defaultValue (50.0)
        .order (3)
        .styleKey ("sliderHorizontal"),
    slider ("flanger/rate", "Rate", "%").range (0.0, 100.0, 1.0).defaultValue (25.0).order (4),
    slider ("flanger/color", "Color", "%").range (-100.0, 100.0, 1.0).order (6),
    slider ("flanger/mix/mix", "Mix", "%").range (0.0, 100.0, 0.01).defaultValue (100.0).order (7),
};

// No line until the first prepare call: a module that waits unprepared (in a row that is
// switched off) holds none of its memory.
Processor::Processor() : StoredValueModule (ModuleType::flanger, parameterRows) {}

void Processor::prepare (double newSampleRate, int maximumBlockSize)
{
    // A later prepare finds a length and keeps the memory. The length does not depend on the rate,
    // so a change of rate needs no new line.
    if (line.getLength() == 0)
        line.setLength (lineLength);

    StoredValueModule::prepare (newSampleRate, maximumBlockSize);
}

bool Processor::getParameterInfo (int index, CppModuleParameterInfo* info) const
{
    if (! TableModule::getParameterInfo (index, info))
        return false;

    if (index == modulationIndex)
    {
        appendVisibilityEntry (info, "NONE");
        appendVisibilityEntry (info, "rate");
    }

    return true;
}

//==============================================================================
void Processor::ChannelState::clear() noexcept
{
    smoothedDelay = 0.0;
    lowPass = 0.0;
    filterDirty = true;
}

//==============================================================================
void Processor::startRamp (int index) noexcept
{
    // Starts a glide from the ramp's present value to the converted control. At 48 kHz it takes
    // 480 steps. The modulation switch has no ramp and falls to the default case.
    switch (index)
    {
        case depthIndex:
            // The default of 50 % aims at 0.5 + 19.5 x 0.5 = 10.25 ms.
            depthRamp.start (depthMsForPercent (values[depthIndex]), Modulation::controlRampSteps (sampleRate));
            break;
        case spreadIndex:
            spreadRamp.start (spreadCyclesForPercent (values[spreadIndex]), Modulation::controlRampSteps (sampleRate));
            break;
        case rateIndex:
            // The cubic law gives fine control of slow sweeps: 25 % is 4 x 0.25^3 = 0.0625 Hz, one
            // cycle in 16 s.
            rateRamp.start (rateHzForPercent (values[rateIndex]), Modulation::controlRampSteps (sampleRate));
            break;
        case colorIndex:
            colourRamp.start (feedbackForColour (values[colorIndex]), Modulation::controlRampSteps (sampleRate));
            break;
        case mixIndex:
            mixRamp.start (std::clamp (values[mixIndex] * 0.01, 0.0, 1.0), Modulation::controlRampSteps (sampleRate));
            break;
        default: break;
    }
}

void Processor::initialise()
{
    lfoPhase = 0.0;
    line.clear();
    left.clear();
    right.clear();

    // The ramps are zeroed before startRamp sets their targets. In the other order the targets
    // would be wiped and the controls would stay at 0.
    Modulation::clearRamps ({ &rateRamp, &colourRamp, &depthRamp, &spreadRamp, &mixRamp });

    for (int i = 0; i < numParameters; ++i)
        startRamp (i);
}

// startRamp reads the value from values and not from the arguments, so the new value must be
// stored before this call.
void Processor::parameterChanged (int index, double, double) { startRamp (index); }

double Processor::getTailLengthSeconds() const
{
    // The limit of 3840 samples matters above 192 kHz, where the longest sweep of 20 ms would need
    // more. Depth and colour at 50 % give 10.25 ms and a gain of 0.45: 12 further passes, about
    // 133 ms in all.
    const auto delaySeconds =
        std::min (depthMsForPercent (values[depthIndex]) * 0.001, maximumDelaySamples / sampleRate);
    return Modulation::feedbackRingSeconds (delaySeconds,
                                            std::clamp (feedbackForColour (values[colorIndex]), -0.99, 0.99));
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    Dsp::runInChosenBuild ([&] { processPlain (channels, numChannels, numSamples); });
}

void Processor::processPlain (double** channels, int numChannels, int numSamples)
{
    // Never prepared, the module has no line to read from: its input passes unchanged.
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0 || line.getLength() == 0)
        return;

    initialiseIfNeeded();

    if (channels[0] == nullptr)
        return;

    auto* leftData = channels[0];
    auto* rightData = numChannels >= 2 ? channels[1] : nullptr;
    const bool modulationOn = values[modulationIndex] >= 0.5;

    processLanes (leftData, rightData, numSamples, modulationOn);
}

void Processor::processLanes (double* leftData, double* rightData, int numSamples, bool modulationOn) noexcept
{
    // With every control at rest, one read holds for the whole block.
    const bool controlsAtRest = Modulation::rampsAtRest ({ &rateRamp, &colourRamp, &depthRamp, &spreadRamp, &mixRamp });

    // The choice holds for the whole block. If a ramp arrives midway, the moving version runs on
    // to the block's end and reads the target from there.
    if (controlsAtRest)
        processLanesWith<true> (leftData, rightData, numSamples, modulationOn);
    else
        processLanesWith<false> (leftData, rightData, numSamples, modulationOn);
}

// Steps the LFO and the rate, depth and spread ramps once per sample; the mix and colour ramps
// belong to the caller's loop. With controlsAtRest the ramps are not stepped, so it must be true
// only when rampsAtRest says so.
template <bool controlsAtRest> __attribute__ ((always_inline)) inline void
Processor::sweepChunk (int length, bool modulationOn, double restingIncrement, LowCut& lowCut, Dsp::SamplePair* targets,
                       Dsp::SamplePair* coefficients, Dsp::SamplePair* complements) noexcept
{
    using Dsp::SamplePair;
    using Dsp::select;
    const SamplePair zeros {}, ones { 1.0, 1.0 };

    for (int i = 0; i < length; ++i)
    {
        const auto phase = lfoPhase;
        // The phase runs on while modulation is off, so switching it on joins the sweep wherever
        // it has got to.
        lfoPhase =
            Modulation::wrapPhase (lfoPhase + (controlsAtRest ? restingIncrement : rateRamp.take() / sampleRate));

        const auto depthMs = controlsAtRest ? depthRamp.target : depthRamp.take();
        const auto spread = controlsAtRest ? spreadRamp.target : spreadRamp.take();

        // The phase is always wrapped already (wrapping it again gives it back).
        const auto leftPosition = modulationOn ? phase : 0.0;
        // With modulation off the left lane stays at the full depth, but the spread still sets the
        // lanes apart: at 0.125 cycles the right triangle is 0.25, its root 0.5, and a depth of
        // 10.25 ms becomes 5.25 ms.
        const SamplePair triangles { Modulation::triangle (leftPosition),
                                     Modulation::triangle (Modulation::wrapPhase (leftPosition + spread)) };

        // targetDelaySamples, lane by lane.
        const auto clamped = select (triangles < zeros, zeros, select (ones < triangles, ones, triangles));
        const SamplePair root = _mm_sqrt_pd (clamped);
        // At 48 kHz and a depth of 10.25 ms the target runs from 492 samples at triangle 0 to 12
        // at triangle 1.
        targets[i] = (root * (0.25 - depthMs) + depthMs) * sampleRate * 0.001;

        // The low cut moves with the sweep, 50 to 250 Hz.
        const auto frequency = 50.0 + 200.0 * triangles;

        // Coefficients are designed again only when a lane's frequency has moved, so a resting
        // sweep costs one comparison per sample. The dirty flag forces a new design after clear,
        // when an equal frequency may belong to another sample rate.
        if (lowCut.dirty || frequency[0] != lowCut.frequency[0] || frequency[1] != lowCut.frequency[1])
        {
            lowCut.coefficient = Dsp::onePoleCoefficients (frequency, sampleRate);
            lowCut.complement = 1.0 - lowCut.coefficient;
            lowCut.frequency = frequency;
            lowCut.dirty = false;
        }

        coefficients[i] = lowCut.coefficient;
        complements[i] = lowCut.complement;
    }
}

template <bool controlsAtRest>
void Processor::processLanesWith (double* leftData, double* rightData, int numSamples, bool modulationOn) noexcept
{
    using Dsp::SamplePair;
    using Dsp::select;

    const auto restingIncrement = rateRamp.target / sampleRate;

    SamplePair smoothedDelay { left.smoothedDelay, right.smoothedDelay };
    SamplePair lowPass { left.lowPass, right.lowPass };
    LowCut lowCut { { left.coefficient, right.coefficient },
                    { left.complement, right.complement },
                    { left.filterFrequency, right.filterFrequency },
                    left.filterDirty || right.filterDirty };
    ModulationDelayLine::Block lines (line);

    // Lengthening is slow, shortening fast: time constants in samples at the rate.
    const auto slowSamples = Dsp::ReferenceRate::samples (5000.0, sampleRate);
    const auto fastSamples = Dsp::ReferenceRate::samples (100.0, sampleRate);
    const SamplePair slow { slowSamples, slowSamples }, fast { fastSamples, fastSamples };
    const SamplePair longest { maximumDelaySamples, maximumDelaySamples };

    Modulation::RampedMixGains mixGains (mixRamp);
    const auto restingGains = Modulation::equalPowerGains (mixRamp.target);
    // feedbackForColour does not clamp its percentage, so the gain is held below 1 here to let the
    // loop decay. getTailLengthSeconds uses the same limits.
    const auto restingFeedback = std::clamp (colourRamp.target, -0.99, 0.99);

    // Each chunk runs the sweep first (the LFO, the delays it aims at, the low cut's
    // coefficients: none waits for the audio), then the glide and the lines sample by sample.
    constexpr int chunk = 32;
    SamplePair targets[chunk], coefficients[chunk], complements[chunk];

    for (int start = 0; start < numSamples; start += chunk)
    {
        // The last chunk may be short: 100 samples run as 32, 32, 32 and 4.
        const auto length = std::min (chunk, numSamples - start);
        sweepChunk<controlsAtRest> (length, modulationOn, restingIncrement, lowCut, targets, coefficients, complements);

        for (int i = 0; i < length; ++i)
        {
            const auto n = start + i;

            // At rest the ramps hold their targets, the gains those of the mix's target.
            const auto& gains = controlsAtRest ? restingGains : mixGains.next();
            const auto feedback = controlsAtRest ? restingFeedback : std::clamp (colourRamp.take(), -0.99, 0.99);

            // Both quotients, then the one each lane takes: the glide's loop waits for no choice before dividing.
            const auto target = targets[i];
            const auto step = target - smoothedDelay;
            // With 100 samples to go, the first step at 44.1 kHz is 1 sample when shortening and
            // 0.02 when lengthening.
            smoothedDelay += select (target > smoothedDelay, step / slow, step / fast);

            // The delay is at most the maximum, below the line's length.
            const auto delayed = lines.read (smoothedDelay, longest);

            // The input is copied before the outputs overwrite it in the same buffers.
            const SamplePair x { leftData[n], rightData != nullptr ? rightData[n] : 0.0 };
            // A one-pole low-pass whose two weights add up to 1. Subtracting it from the input
            // leaves the low-cut signal that enters the line; the dry path stays unfiltered.
            lowPass = coefficients[i] * x + complements[i] * lowPass;
            // The write needs the delayed sample for its feedback, so it has to follow the read.
            lines.writeAndAdvance ((x - lowPass) + feedback * delayed, rightData != nullptr);

            // The wet side contains the input as well as its delayed copy, so the comb effect
            // remains at a mix of 100 %.
            const auto out = x * gains.dry + (delayed + x) * 0.7 * gains.wet;
            leftData[n] = out[0];

            if (rightData != nullptr)
                rightData[n] = out[1];
        }
    }

    lines.finish (rightData != nullptr);

    for (auto [channel, lane] : { std::pair { &left, 0 }, std::pair { &right, 1 } })
    {
        // Without a right channel its stored state stays untouched, including a pending dirty
        // flag, which then causes one extra design at the start of each mono block.
        if (lane == 1 && rightData == nullptr)
            break;

        channel->smoothedDelay = smoothedDelay[lane];
        channel->lowPass = lowPass[lane];
        channel->coefficient = lowCut.coefficient[lane];
        channel->complement = lowCut.complement[lane];
        channel->filterFrequency = lowCut.frequency[lane];
        channel->filterDirty = lowCut.dirty;
    }
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::Flanger
