/*
 * Runs a stereo phaser whose swept all-pass chain handles left and right as the two lanes of one
 * vector. Parameter changes go through startRamp, which converts each stored value to its internal
 * unit and aims a ramp at it; nextControls then steps those ramps inside the sample loop. For each
 * block, processWithPositionPlain settles the LFO's phase and step from the host position, and
 * processLanes does the audio. Filter memories, feedback samples, sweep frequencies and the LFO
 * phase live in the object, so blocks join without a break. Initialisation has to come before any
 * of them is read.
 */
#include "modules/space/phaser/Phaser.h"

#include "modules/api/ParameterRows.h"
#include "modules/dsp/CpuFeatures.h"
#include "modules/dsp/ReferenceRate.h"

namespace Quorvex::CppFx::Phaser
{

// Rows stand in the order of ParameterIndex, since the same index picks a row here and a value in
// `values`; moving one without the other would swap controls.
const CppModuleParameterRow parameterRows[numParameters] {
    slider ("phaser/time/lfoHz", "LFO Hz", "Hz").range (0.0, 15.0, 0.01).defaultValue (2.0).order (0).skewCentre (2.0),
    list ("phaser/time/lfoBeats", "LFO Beats", { "n1/32", "n1/16", "n1/8", "n1/4", "n1/2", "n1/1" })
        .defaultValue (4.0)
        .order (0),
    list ("phaser/time/lfoSync", "LFO Sync", { "Hz", "Beats" }).order (1),
    slider ("phaser/depth", "Depth", "%").range (0.0, 100.0, 1.0).order (2).styleKey ("sliderVertical"),
    toggle ("phaser/modulation", "Modulation").defaultValue (1.0).order (4),
    slider ("phaser/spread", "Spread", "%")
        .range (0.0, 100.0, 1.0)
        .defaultValue (50.0)
        .order (5)
        .styleKey ("sliderHorizontal"),
    slider ("phaser/tone", "Tone", "%").range (0.0, 100.0, 1.0).defaultValue (50.0).order (6),
    slider ("phaser/color", "Color", "%").range (0.0, 100.0, 1.0).defaultValue (25.0).order (8),
    slider ("phaser/mix/mix", "Mix", "%").range (0.0, 100.0, 0.01).defaultValue (100.0).order (9),
};

Processor::Processor() noexcept : StoredValueModule (ModuleType::phaser, parameterRows) {}

bool Processor::getParameterInfo (int index, CppModuleParameterInfo* info) const
{
    if (! TableModule::getParameterInfo (index, info))
        return false;

    // The entries are appended to what the base call has filled in, so they must follow it.
    if (index == lfoSyncIndex)
    {
        appendVisibilityEntry (info, "lfoHz");
        appendVisibilityEntry (info, "lfoBeats");
    }

    return true;
}

//==============================================================================
namespace
{
    using Dsp::SamplePair;

    /** The all-pass sections of both lanes: b0 (which is also a2) and b1 (also a1); b2 is 1. */
    struct AllPassPair
    {
        SamplePair b0, b1;
    };

    /** allPassCoefficients for both lanes, from the frequencies already clamped. */
    AllPassPair allPassPair (SamplePair frequencyHz, double q, double rate) noexcept
    {
        // The clamp to 49 % of the rate keeps w at or below 0.98 pi, inside the range the sine and
        // cosine routine takes. As an example, w = pi / 2 with alpha = 1 gives b0 = 0 and b1 = 0,
        // and the section becomes a plain two-sample delay.
        const auto w = 2.0 * juce::MathConstants<double>::pi * frequencyHz / rate;
        const auto [sine, cosine] = Dsp::sineAndCosineUpToPi (w);
        const auto alpha = sine / (2.0 * std::max (std::max (q, 1.0e-6), Dsp::Biquad::smallestQ));
        const auto n = 1.0 / (1.0 + alpha);
        return { (1.0 - alpha) * n, -2.0 * cosine * n };
    }

    // Far above the subnormal range, so a decaying tail in the recursion ends at exact 0 instead
    // of lingering in slow, tiny numbers.
    constexpr double flushLevel = 1.0e-24;

    /** One all-pass section per lane in direct form I, its input's term added last: the
        sections run in a feedback loop, and so each waits only for one product and one sum
        of its input. An input or output below the level is kept as 0, and the output is
        given as kept; `xKept` is the input so flushed (a section's output already is).
    */
    SamplePair processAllPass (Dsp::Biquad::DirectFormIPair& s, SamplePair x, SamplePair xKept,
                               const AllPassPair& c) noexcept
    {
        const SamplePair levels { flushLevel, flushLevel };
        const auto y = Dsp::flushBelow (c.b1 * s.x1 + s.x2 - c.b1 * s.y1 - c.b0 * s.y2 + c.b0 * x, levels);
        // The older sample is moved along before the newer one is overwritten; the other order
        // would lose it.
        s.x2 = s.x1;
        s.x1 = xKept;
        s.y2 = s.y1;
        s.y1 = y;
        return y;
    }
}

//==============================================================================
void Processor::startRamp (int index) noexcept
{
    // Conversion happens once per change, which keeps the root and the power out of the sample
    // loop: depth 25 % becomes 0.5, spread 50 % becomes 0.125 of a cycle, tone 50 % about 497 Hz
    // and colour 25 % a Q of 0.325. The three LFO parameters have no ramp and are read afresh for
    // each block.
    switch (index)
    {
        case depthIndex:
            depthRamp.start (depthForPercent (values[depthIndex]), Modulation::controlRampSteps (sampleRate));
            break;
        case modulationIndex:
            modulationRamp.start (std::clamp (values[modulationIndex], 0.0, 1.0),
                                  Modulation::controlRampSteps (sampleRate));
            break;
        case spreadIndex:
            spreadRamp.start (spreadForPercent (values[spreadIndex]), Modulation::controlRampSteps (sampleRate));
            break;
        case toneIndex:
            toneRamp.start (toneHzForPercent (values[toneIndex]), Modulation::controlRampSteps (sampleRate));
            break;
        case colorIndex:
            colourRamp.start (qForColour (values[colorIndex]), Modulation::controlRampSteps (sampleRate));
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
    left = {};
    right = {};

    // Clearing comes before the restarts below, so that each control rises from 0 and not from
    // where it last stood.
    Modulation::clearRamps ({ &modulationRamp, &depthRamp, &spreadRamp, &colourRamp, &toneRamp, &mixRamp });

    for (int i = 0; i < numParameters; ++i)
        startRamp (i);
}

// The arguments are ignored: startRamp reads `values`, which must already hold the new value.
void Processor::parameterChanged (int index, double, double) { startRamp (index); }

void Processor::process (double** channels, int numChannels, int numSamples)
{
    const CppModuleTimeInfo noPosition;
    processWithPosition (channels, numChannels, numSamples, &noPosition);
}

void Processor::processWithPosition (double** channels, int numChannels, int numSamples,
                                     const CppModuleTimeInfo* position)
{
    Dsp::runInChosenBuild ([&] { processWithPositionPlain (channels, numChannels, numSamples, position); });
}

void Processor::processWithPositionPlain (double** channels, int numChannels, int numSamples,
                                          const CppModuleTimeInfo* position)
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    // Must precede the reads below, as initialise sets the LFO phase to 0 and would undo a phase
    // taken from the host.
    initialiseIfNeeded();

    if (channels[0] == nullptr)
        return;

    const auto& host = Modulation::positionOrNone (position);

    const bool synced = values[lfoSyncIndex] >= 0.5;
    const bool playing = host.isPlaying != 0;
    const auto frequency =
        synced ? Modulation::syncedFrequency (Modulation::tempoOf (host), values[lfoBeatsIndex]) : values[lfoHzIndex];

    // The host's position corrects the phase once per block, and the increment carries it from
    // there. A playing host that gives no position still sets the speed through its tempo, but not
    // the phase.
    if (synced && playing && (host.flags & CppModuleTimeInfo::hasPpqPositionFlag) != 0)
        lfoPhase = Modulation::followHostPhase (
            lfoPhase,
            Modulation::syncedPhase (Modulation::ppqOf (host), Modulation::beatMultiplier (values[lfoBeatsIndex])));

    const bool advances = ! (synced && ! playing);
    // In cycles per sample: 2 Hz at 48 kHz is about 0.0000417. A negative frequency counts as 0,
    // so the LFO never runs backwards.
    const auto increment = std::max (frequency, 0.0) / sampleRate;

    processLanes (channels[0], numChannels >= 2 ? channels[1] : nullptr, numSamples, increment, advances);
}

// Call at most once per sample, as each call moves the ramps on. Feedback and wet level follow the
// ramped depth, so they glide with it: depth 1 gives feedback 0.7 and a wet scale of about 0.64,
// depth 0 gives 0 and about 0.91. Modulation scales the LFO's phase and not the sweep's width; at
// 0 the sweep target stands still.
Processor::Controls Processor::nextControls (Modulation::RampedMixGains& mixGains) noexcept
{
    const auto& gains = mixGains.next();
    const auto amount = modulationRamp.take();
    Controls k;
    k.spread = spreadRamp.take();
    k.depth = depthRamp.take();
    k.q = colourRamp.take();
    k.tone = toneRamp.take();
    k.feedback = feedbackForDepth (k.depth);
    k.dry = gains.dry;
    k.wet = wetScaleForFeedback (k.feedback) * gains.wet;
    k.x = lfoPhase * amount;
    return k;
}

void Processor::processLanes (double* leftData, double* rightData, int numSamples, double increment,
                              bool advances) noexcept
{
    Dsp::Biquad::DirectFormIPair sections[numSections];

    for (int s = 0; s < numSections; ++s)
        sections[s] = Dsp::Biquad::DirectFormIPair::of (left.sections[s], right.sections[s]);

    SamplePair feedbackSamples { left.feedbackSample, right.feedbackSample };
    SamplePair sweepHz { left.sweepHz, right.sweepHz };
    const SamplePair levels { flushLevel, flushLevel };

    // clampSweepFrequency's range.
    const auto highest = std::min (20000.0, 0.49 * sampleRate);
    // At a very low rate the upper limit can fall under 80 Hz; the minimum keeps the range in
    // order.
    const auto lowest = std::min (lowestSweepHz, highest);
    const SamplePair highestPair { highest, highest }, lowestPair { lowest, lowest };

    Modulation::RampedMixGains mixGains (mixRamp);
    const auto sweepGlideSamples = Dsp::ReferenceRate::samples (5000.0, sampleRate);

    // With every control at rest, one read holds for the whole block.
    const bool controlsAtRest =
        Modulation::rampsAtRest ({ &modulationRamp, &depthRamp, &spreadRamp, &colourRamp, &toneRamp, &mixRamp });
    const auto restingControls = controlsAtRest ? nextControls (mixGains) : Controls {};
    const auto restingAmount = modulationRamp.target;

    for (int n = 0; n < numSamples; ++n)
    {
        // At rest only the phase term changes from sample to sample, so it alone is worked out
        // again.
        auto k = restingControls;

        if (controlsAtRest)
            k.x = lfoPhase * restingAmount;
        else
            k = nextControls (mixGains);

        // The right phase can pass 1 and is wrapped first: 0.9 plus a spread of 0.125 becomes
        // 0.025.
        const SamplePair triangles { Modulation::triangle (Modulation::wrapPhase (k.x)),
                                     Modulation::triangle (Modulation::wrapPhase (k.x + k.spread)) };

        // The sweep glides toward the LFO's target with a time constant of 5000 samples at
        // 44.1 kHz (113 ms at every rate).
        const auto target = lowestSweepHz + k.tone + k.tone * k.depth * (2.0 * triangles - 1.0);
        // With tone at 497 Hz and depth 0.5, the target swings between about 328 and 826 Hz.
        sweepHz += (target - sweepHz) / sweepGlideSamples;
        // Only this copy is limited. The glide keeps its own value, so while it climbs from 0 the
        // filters stay at the lowest frequency.
        const auto frequency =
            Dsp::select (sweepHz < lowestPair, lowestPair, Dsp::select (highestPair < sweepHz, highestPair, sweepHz));
        const auto coefficients = allPassPair (frequency, k.q, sampleRate);

        const SamplePair in { leftData[n], rightData != nullptr ? rightData[n] : 0.0 };
        auto y = in + k.feedback * feedbackSamples;

        // The raw sum may be tiny, so a flushed copy goes into the section's memory. Later
        // sections receive an output that is already flushed and pass it for both.
        y = processAllPass (sections[0], y, Dsp::flushBelow (y, levels), coefficients);

        for (int s = 1; s < numSections; ++s)
            y = processAllPass (sections[s], y, y, coefficients);

        // Taken before the mix, so the dry and wet levels do not alter the loop; it returns one
        // sample later.
        feedbackSamples = y;
        // The wet part includes the input itself: the notches come from the sum, where the chain
        // has turned the phase by half a cycle, and so they remain at 100 % mix.
        const auto out = in * k.dry + (y + in) * k.wet;
        leftData[n] = out[0];

        if (rightData != nullptr)
            rightData[n] = out[1];

        // Advanced after use, so a block's first sample plays at exactly the phase set for it.
        if (advances)
            lfoPhase = Modulation::wrapPhase (lfoPhase + increment);
    }

    // Takes the right lane's filter state when there is no right channel, so the stored one is not
    // overwritten by the lane's run on silence.
    Dsp::Biquad::DirectFormI unusedRight[numSections];

    for (int s = 0; s < numSections; ++s)
        sections[s].storeInto (left.sections[s], rightData != nullptr ? right.sections[s] : unusedRight[s]);

    left.feedbackSample = feedbackSamples[0];
    left.sweepHz = sweepHz[0];

    if (rightData != nullptr)
    {
        right.feedbackSample = feedbackSamples[1];
        right.sweepHz = sweepHz[1];
    }
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::Phaser
