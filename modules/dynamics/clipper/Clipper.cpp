/*
 * Drives a signal into a ceiling through a curve and meters how far it went over. parameterChanged
 * marks the settings stale, and the next processPlain works them out once and keeps them for later
 * blocks. In true-peak mode a band limit and a look-ahead limiter first rewrite the channels in
 * place, and the curve loop then reads the result. Both stages feed blockMinimum, which
 * publishOutputValue passes on. The band limit's sections depend on the rate, so initialise has to
 * design them before that mode runs.
 */
#include "modules/dynamics/clipper/Clipper.h"

#include "modules/api/ParameterRows.h"
#include "modules/dsp/CpuFeatures.h"

#include <algorithm>
#include <limits>

namespace Quorvex::CppFx::Clipper
{

// The rows stand in the order of ParameterIndex, because values[] is read with those enumerators;
// a row added or moved here needs the same change there.
const CppModuleParameterRow parameterRows[numParameters] {
    { "clipper/mix", "Mix", "%", 100.0, 0.0, 100.0, 0.01, 3, "slider", "", 0.0, false, CppModuleLatencyRole::none, {} },
    { "clipper/Ceiling/ceiling",
      "Ceiling",
      "dB",
      0.0,
      -48.0,
      0.0,
      0.01,
      0,
      "slider",
      "",
      -6.0,
      true,
      CppModuleLatencyRole::none,
      {} },
    { "clipper/Ceiling/shape",
      "Shape",
      "%",
      50.0,
      0.0,
      100.0,
      1.0,
      2,
      "slider",
      "",
      0.0,
      false,
      CppModuleLatencyRole::none,
      {} },
    { "clipper/Push/push",
      "Push",
      "dB",
      0.0,
      0.0,
      48.0,
      0.01,
      1,
      "slider",
      "",
      12.0,
      true,
      CppModuleLatencyRole::none,
      {} },
    // 0 or 1 ms: the look-ahead of the true-peak limiter, which the node adds to its latency.
    slider ("clipper/Ceiling/truePeak", "True Peak", "ms")
        .range (0.0, 1.0, 1.0)
        .order (-1)
        .latencyRole (CppModuleLatencyRole::lookaheadMs)
        .hidden(),
};

namespace
{
    inline double decibelsToGain (double db) noexcept { return std::pow (10.0, db / 20.0); }
}

double Processor::CachedGain::forDecibels (double db) noexcept
{
    // The cached level starts as NaN, which is unequal to everything, so the first call works the
    // gain out.
    if (db != decibels)
    {
        gain = decibelsToGain (db);
        decibels = db;
    }

    return gain;
}

Processor::Processor()
    : StoredValueModule (ModuleType::clipper, parameterRows, ChannelLayout { 2, 5 }, standardOversampling)
{
}

void Processor::initialise()
{
    pushRamp.prepare (sampleRate, values[pushIndex]);
    limiter.prepare (sampleRate); // allocates only for a new rate
    limiterRunning = false;

    // A fourth-order Butterworth low pass: two sections, Q 0.54 and 1.31.
    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    // At 48 kHz this is 20000 Hz; at 22.05 kHz it is 10000 Hz, which stays under half the rate.
    const auto top = std::min (truePeakBandHz, rate * truePeakBandHz / 44100.0);
    const auto w = 2.0 * 3.14159265358979323846 * top / rate;
    bandLimitSections[0] = Dsp::Biquad::CoefficientsPair::both (Dsp::Biquad::lowPass (w, 0.54119610014619701));
    bandLimitSections[1] = Dsp::Biquad::CoefficientsPair::both (Dsp::Biquad::lowPass (w, 1.3065629648763766));
    bandLimit = {};

    // What the band limit delays the voice by (its group delay at low frequencies, where a
    // voice's weight lies), in whole samples: part of the latency the true-peak mode reports.
    const auto delayAtDc = [] (const Dsp::Biquad::Coefficients& c) {
        // The delay at 0 Hz is the coefficient-weighted mean tap position of the numerator minus
        // that of the denominator, whose leading coefficient is 1.
        return (c.b1 + 2.0 * c.b2) / (c.b0 + c.b1 + c.b2) - (c.a1 + 2.0 * c.a2) / (1.0 + c.a1 + c.a2);
    };
    bandLimitLatency = (int) std::lround (delayAtDc (Dsp::Biquad::lowPass (w, 0.54119610014619701))
                                          + delayAtDc (Dsp::Biquad::lowPass (w, 1.3065629648763766)));
    updateLookaheadShortfall();
    reductionEnvelope = 0.0;
    blockMinimum = 0.0;
}

void Processor::updateLookaheadShortfall() noexcept
{
    // A limiter that looks no further than the nominal amount adds nothing, because a negative
    // difference counts as 0. With the mode off the band limit is bypassed, so its delay is left
    // out too.
    const auto shortfall = limiter.getLatencySamples() - Dsp::TruePeakLimiter::nominalLookaheadSamples (sampleRate);
    lookaheadShortfall.store (values[truePeakIndex] >= 0.5 ? std::max (shortfall, 0) + bandLimitLatency : 0,
                              std::memory_order_relaxed);
}

void Processor::publishOutputValue() noexcept
{
    outputParameterValues[0] = std::isfinite (blockMinimum) ? std::min (blockMinimum, 0.0) : 0.0;
}

//==============================================================================
void Processor::process (double** channels, int numChannels, int numSamples)
{
    Dsp::runInChosenBuild ([&] { processPlain (channels, numChannels, numSamples); });
}

void Processor::processPlain (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0 || channels[0] == nullptr)
        return publishOutputValue();

    // A value stored again unchanged gives the same settings and leaves the push ramp as it is.
    if (settingsStale)
    {
        pushRamp.setTarget (values[pushIndex]);

        const auto ceilingDb = values[ceilingIndex];
        settings.ceilingGain = ceilingGainCache.forDecibels (ceilingDb);
        // The ceiling's range ends at 0 dB, so the absolute value gives the inverse gain: at -6 dB
        // the ceiling gain is 0.501 and the normaliser 1.995, and the curve sees the ceiling as 1.
        settings.normaliser = normaliserCache.forDecibels (std::abs (ceilingDb));
        settings.curve = Curve::forShape (values[shapeIndex]);
        settings.wet = std::clamp (values[mixIndex] * 0.01, 0.0, 1.0);
        settings.dry = 1.0 - settings.wet;
        settingsStale = false;
    }

    const auto ceilingGain = settings.ceilingGain;
    const auto normaliser = settings.normaliser;
    const auto curve = settings.curve;
    const auto wet = settings.wet;
    const auto dry = settings.dry;
    // In samples, 3600 at 48 kHz; the floor of 1 keeps the release from overshooting its target.
    const auto meterRelease = std::max (sampleRate * meterReleaseSeconds, 1.0);

    auto* left = channels[0];
    auto* right = numChannels >= 2 ? channels[1] : nullptr;
    auto* reductionOut = numChannels > gainReductionChannel ? channels[gainReductionChannel] : nullptr;
    auto* dryLeftOut = numChannels > dryLeftChannel ? channels[dryLeftChannel] : nullptr;
    auto* dryRightOut = numChannels > dryRightChannel ? channels[dryRightChannel] : nullptr;

    const bool pushIsRamping = pushRamp.isRamping();
    auto drive = pushGainCache.forDecibels (pushRamp.getTargetValue());
    auto minimum = 0.0;

    // The limiter reads the input, band-limited, for the driven signal's true peak; both
    // start afresh whenever it is switched on.
    if (values[truePeakIndex] >= 0.5)
    {
        if (! limiterRunning)
        {
            limiter.reset();
            bandLimit = {};
        }

        limiterRunning = true;

        // Below 1e-20 the band limit's values are kept as 0, so silence stays exact zeros.
        constexpr double restLevel = 1.0e-20;

        for (int i = 0; i < numSamples; ++i)
        {
            const Dsp::SamplePair x { left[i], right != nullptr ? right[i] : 0.0 };
            const auto y = bandLimit[1].processFlushingBelow (
                bandLimit[0].processFlushingBelow (x, bandLimitSections[0], restLevel), bandLimitSections[1],
                restLevel);
            left[i] = y[0];

            if (right != nullptr)
                right[i] = y[1];
        }

        // The limit is expressed at the level of the undriven input: with 12 dB of push and a -6
        // dB ceiling the signal is later multiplied by 7.94, so it is held at 0.977 / 7.94 = 0.123
        // here.
        const auto limit = decibelsToGain (-truePeakMarginDb) / std::max (drive * normaliser, 1.0e-10);
        const auto smallestGain = limiter.process (left, right, numSamples, limit);
        // A gain of 0.5 starts the block minimum at -6.02 dB; the floor keeps the logarithm
        // finite, at -200 dB.
        minimum = smallestGain < 1.0 ? 20.0 * std::log10 (std::max (smallestGain, 1.0e-10)) : 0.0;
    }
    else
    {
        limiterRunning = false;
    }

    // Both channels run as the lanes of one vector.
    const Dsp::SamplePair dryPair { dry, dry }, wetPair { wet, wet }, ceilingPair { ceilingGain, ceilingGain };

    for (int i = 0; i < numSamples; ++i)
    {
        const Dsp::SamplePair x { left[i], right != nullptr ? right[i] : 0.0 };

        if (pushIsRamping)
            drive = decibelsToGain (pushRamp.getNextValue());

        const auto z = drive * x * normaliser;
        // The dry share is x before the push, while the curve's output is scaled from its ceiling
        // of 1 back to the real one.
        const auto y = x * dryPair + curve (z) * ceilingPair * wetPair;

        left[i] = y[0];

        if (right != nullptr)
            right[i] = y[1];

        // How far the driven signal goes over the ceiling, with a 75 ms release.
        const auto magnitude = Dsp::absolute (z);
        // A level of 1 is the ceiling, so anything below it meters as 0 dB; a driven peak of 2
        // gives 6.02 dB.
        const auto over = std::clamp (std::max (magnitude[0], magnitude[1]), 1.0, largestMeteredLevel);
        const auto overDb = over > 1.0 ? 20.0 * std::log10 (over) : 0.0;

        if (overDb > reductionEnvelope)
            reductionEnvelope = overDb;
        else
            reductionEnvelope += (overDb - reductionEnvelope) / meterRelease;

        // The decay would otherwise run on through subnormal numbers, which are slow on many
        // processors, before reaching 0.
        if (reductionEnvelope < std::numeric_limits<double>::min())
            reductionEnvelope = 0.0;

        // Subtracting from 0.0 gives a positive zero when there is no reduction, where a negation
        // would give -0.0.
        const auto reductionDb = 0.0 - reductionEnvelope;

        if (reductionOut != nullptr)
            reductionOut[i] = reductionDb;
        if (dryLeftOut != nullptr)
            dryLeftOut[i] = x[0];
        if (dryRightOut != nullptr)
            dryRightOut[i] = x[1];

        // The block minimum is the deeper of the limiter's and the curve's reduction, not their
        // sum.
        minimum = std::min (minimum, reductionDb);
    }

    blockMinimum = minimum;
    publishOutputValue();
}

void Processor::applyOutputCeiling (double** channels, int numChannels, int numSamples, double)
{
    // Applies only at a full mix, since a dry share is not bound by the ceiling and may lie above
    // it.
    if (channels != nullptr && numChannels > 0 && numSamples > 0 && channels[0] != nullptr
        && values[mixIndex] >= 99.999999999)
    {
        const auto limit = std::max (ceilingGainCache.forDecibels (values[ceilingIndex]), 1.0e-10);

        for (int ch = 0; ch < std::min (numChannels, 2); ++ch)
            if (auto* samples = channels[ch])
                for (int i = 0; i < numSamples; ++i)
                    samples[i] = std::clamp (samples[i], -limit, limit);
    }

    publishOutputValue();
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::Clipper
