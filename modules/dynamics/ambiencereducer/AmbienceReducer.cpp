/*
 * Splits a stereo signal into a low and a high band and turns each band down while its level lies
 * under that band's threshold, a downward expander per band. For each sample the input runs
 * through a one-pole and two biquad stages to give the low band, and the high band is what
 * remains. Each band then derives one gain from both channels, and the scaled bands are summed
 * back in place. Filter, envelope and gain states carry over from block to block, while the
 * settings are worked out once at the start of a block.
 */
#include "modules/dynamics/ambiencereducer/AmbienceReducer.h"

#include "modules/api/ParameterRows.h"
#include "modules/dsp/Decibels.h"
#include "modules/dsp/Flush.h"
#include "modules/dsp/LevelDetector.h"

#include <limits>

namespace Quorvex::CppFx::AmbienceReducer
{

// A row's place in this array and its order() number are separate: Amount is the third row but has
// order 0.
const CppModuleParameterRow parameterRows[numParameters] {
    slider ("ambienceReducer/crossover", "Crossover", "Hz")
        .range (40.0, 5000.0, 1.0)
        .defaultValue (2500.0)
        .order (1)
        .skewCentre (250.0),
    slider ("ambienceReducer/highThreshold", "High Threshold", "dB")
        .range (-60.0, 0.0, 0.01)
        .defaultValue (-23.0)
        .order (2)
        .skewCentre (-18.0),
    slider ("ambienceReducer/amount", "Amount", "%").range (0.0, 100.0, 1.0).defaultValue (100.0).order (0),
    slider ("ambienceReducer/lowThreshold", "Low Threshold", "dB")
        .range (-60.0, 0.0, 0.01)
        .defaultValue (-33.0)
        .order (3)
        .skewCentre (-18.0),
};

Processor::Processor() noexcept : StoredValueModule (ModuleType::ambienceReducer, parameterRows) {}

// Clears the signal state only: filter memories, envelopes and the running gain segments.
// Parameter values stay as they are.
void Processor::initialise()
{
    for (auto& crossover : crossovers)
        crossover = {};

    lowBand = {};
    highBand = {};
}

//==============================================================================
double Processor::Band::process (double left, double right, const BandSettings& settings) noexcept
{
    // Cuts a dying envelope to exactly 0 once it is under flushThreshold, so that silence doesn't
    // leave it shrinking through ever smaller numbers.
    const auto follow = [release = settings.release] (double& e, double v) {
        e = Dsp::followPeak (e, v, release);

        if (e < flushThreshold)
            e = 0.0;
    };

    // Each channel has its own envelope, but the louder one decides for both, so the two channels
    // get the same gain and the stereo image doesn't shift.
    follow (envelopes[0], std::abs (left));
    follow (envelopes[1], std::abs (right));

    // At or over the threshold nothing is reduced: no need for the level in dB.
    const auto peak = std::max (envelopes[0], envelopes[1]);
    auto target = 0.0;

    if (peak < settings.thresholdPeak)
        target = expanderTarget (Dsp::levelDecibels (peak), settings.thresholdDb, settings.slope);

    // A segment whose length is not a whole number of samples would overshoot on its
    // last step (by 29 dB on the high band's 7.2-sample opening at 48 kHz, a click);
    // the segment lands on the target on the step that uses up the count instead.
    auto current = reduction.track (target, [&settings] (double newTarget, double from) {
        // The reduction is in dB, with 0 as unreduced: a target above the present value means the
        // gain is rising, which takes the opening time.
        return newTarget > from ? settings.openingSteps : settings.closingSteps;
    });

    // Zero is written back into the segment as well, so the next sample starts from exactly 0
    // rather than from the tiny remainder.
    if (std::abs (current) < flushThreshold)
        reduction.current = current = 0.0;

    // The conversion from dB runs only when the value has moved; a resting or fully reduced band
    // reuses the stored gain.
    if (current != gainDb)
    {
        gainDb = current;
        gain = Dsp::gainForDecibels (current);
    }

    return gain;
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numSamples <= 0 || numChannels < 2)
        return;

    initialiseIfNeeded();

    double* io[2] { channels[0], channels[1] };

    // The node always passes both channels; a null one is left alone and reads as 0.
    if (io[0] == nullptr && io[1] == nullptr)
        return;

    const auto rate = sanitiseSampleRate (sampleRate);
    const auto crossoverHz = values[crossoverIndex];
    const auto crossoverCoefficient = Dsp::onePoleCoefficient (crossoverHz, rate);
    const auto lowPass = crossoverLowPass (crossoverHz, rate);
    // A 2 ms release: at 48 kHz 1 / 96 per sample. The floor of 1 keeps the coefficient from
    // exceeding 1 at very low rates.
    const auto release = 1.0 / std::max (rate * 2.0 * 0.001, 1.0);
    // The count stays fractional (0.15 ms at 48 kHz is 7.2 steps) and is never under one step.
    const auto steps = [rate] (double ms) { return std::max (ms * rate * 0.001, 1.0); };
    const auto bandSettings = [&] (double thresholdDb, double slope, double openingMs, double closingMs) {
        // Both forms of the threshold come from the snapped value, so the linear comparison in
        // Band::process and the dB target agree on where reduction starts.
        const auto snapped = snapThreshold (thresholdDb);
        return BandSettings { snapped, Dsp::decibelsToGain (snapped), slope, steps (openingMs), steps (closingMs),
                              release };
    };

    const auto lowSettings =
        bandSettings (values[lowThresholdIndex], lowBandSlope (values[amountIndex]), lowOpeningMs, lowClosingMs);
    const auto highSettings =
        bandSettings (values[highThresholdIndex], highBandSlope (values[amountIndex]), highOpeningMs, highClosingMs);

    // Worked on in locals: the channel pointers could alias the members.
    Crossover filters[2] { crossovers[0], crossovers[1] };
    Band lows = lowBand, highs = highBand;

    for (int i = 0; i < numSamples; ++i)
    {
        double high[2], low[2];

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto x = io[ch] != nullptr ? io[ch][i] : 0.0;
            auto& crossover = filters[ch];

            // The one-pole runs unflushed down to the smallest normal double, so its tail
            // still feeds the biquads until they drop it below 1e-20.
            auto& onePoleState = crossover.onePole.m;
            onePoleState =
                Dsp::flushSubnormal (crossover.onePole.lowPass (x, crossoverCoefficient, 1.0 - crossoverCoefficient));

            // Only the copy fed to the biquads is zeroed; the one-pole keeps its own state.
            const auto flushed = std::abs (onePoleState) < flushThreshold ? 0.0 : onePoleState;
            const auto lowBandSample = crossover.stages[1].processFlushingOutput (
                crossover.stages[0].processFlushingOutput (flushed, lowPass), lowPass);

            // Taking the high band as the remainder makes the two bands add up to the input, so
            // with both gains at 1 the output is the input times bandGain squared, without
            // crossover colouring.
            high[ch] = (x - lowBandSample) * bandGain;
            low[ch] = lowBandSample * bandGain;
        }

        const auto lowGain = lows.process (low[0], low[1], lowSettings);
        const auto highGain = highs.process (high[0], high[1], highSettings);

        for (int ch = 0; ch < 2; ++ch)
            if (io[ch] != nullptr)
                io[ch][i] = highGain * high[ch] * bandGain + lowGain * low[ch] * bandGain;
    }

    for (auto& crossover : filters)
        for (auto& stage : crossover.stages)
            stage.settleIfAtRest (restLevel);

    // The locals must go back, or the next block would resume from stale filter and envelope
    // states.
    crossovers[0] = filters[0];
    crossovers[1] = filters[1];
    lowBand = lows;
    highBand = highs;
}

// Covers filter memories and envelopes; the gain reduction is left out, being in dB and not a
// signal level.
double Processor::getLargestSignalState() const noexcept
{
    auto largest = 0.0;

    for (const auto& crossover : crossovers)
    {
        largest = std::max (largest, std::abs (crossover.onePole.m));

        for (const auto& stage : crossover.stages)
            for (const auto v : { stage.x1, stage.x2, stage.y1, stage.y2 })
                largest = std::max (largest, std::abs (v));
    }

    for (const auto* band : { &lowBand, &highBand })
        largest = std::max ({ largest, std::abs (band->envelopes[0]), std::abs (band->envelopes[1]) });

    return largest;
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::AmbienceReducer
