#pragma once

#include "modules/api/StoredValueModule.h"
#include "modules/dsp/BiquadDesign.h"
#include "modules/dsp/BiquadFilter.h"
#include "modules/dsp/SamplePair.h"
#include "modules/dsp/TruePeakLimiter.h"

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

namespace Quorvex::CppFx::Clipper
{

enum ParameterIndex
{
    mixIndex,
    ceilingIndex,
    shapeIndex,
    pushIndex,
    truePeakIndex,
    numParameters
};

extern const CppModuleParameterRow parameterRows[numParameters];

/** Output channels: the reduction in dB, then copies of the unprocessed left and right input. */
constexpr int gainReductionChannel = 2;
constexpr int dryLeftChannel = 3;
constexpr int dryRightChannel = 4;

/** How far under the ceiling the true-peak limiter holds the signal (dB), so that what its
    reading and its smooth gain leave over stays under the ceiling on a finer meter.
*/
constexpr double truePeakMarginDb = 0.2;

/** The top of the band the true-peak mode passes (Hz; under 44.1 kHz the same fraction of
    the rate as at 44.1 kHz), the same at every rate from there on, so that the delay its
    phase adds is the same time at every rate. What lies between there and half the rate (a hit's first edge,
    cymbals, what saturation leaves at the top) is what meters of different lengths read
    apart: a long sinc adds up its alternating tail where a short one does not, so a crest
    the limiter reads at its limit could read up to half a dB over it on a longer meter.
    Without it every interpolator reads the same crest.
*/
constexpr double truePeakBandHz = 20000.0;

/** The largest over-ceiling level the reduction meter follows (about 100 dB). */
constexpr double largestMeteredLevel = 99999.0;

/** Release of the reduction meter. */
constexpr double meterReleaseSeconds = 0.075;

/** The clipping curve for a knee point k in [0.001, 1], on a signal normalised so that
    the ceiling is 1: linear up to the knee, then bending into +-1 along
    k + (1 - k) tanh ((|z| - k) / (1 - k)), continuous in value and slope. At k = 1 it is a
    hard clip.
*/
struct Curve
{
    double knee, u, v;

    /** The curve for the shape control in %: knee point 0.01 at 0 %, 1 at 100 %. */
    static Curve forShape (double shapePercent) noexcept
    {
        const auto k = std::clamp (shapePercent * 0.99 / 100.0 + 0.01, 0.001, 1.0);
        return { k, 2.0 - 2.0 * k, k < 1.0 ? 2.0 / (1.0 - k) : 0.0 };
    }

    double operator() (double z) const noexcept
    {
        if (std::abs (z) <= knee)
            return z;

        const auto g = std::clamp (z, -knee, knee);

        if (knee >= 1.0)
            return g;

        return u / (1.0 + std::exp (-(z - g) * v)) + g + knee - 1.0;
    }

    /** The curve on two samples at once, lane by lane what the one-sample form gives (the
        exponential is the library's, called for the lanes past the knee).
    */
    Dsp::SamplePair operator() (Dsp::SamplePair z) const noexcept
    {
        using Dsp::SamplePair;
        const SamplePair k { knee, knee };
        const auto g = Dsp::select (z < -k, -k, Dsp::select (k < z, k, z));
        const Dsp::SamplePairMask past = Dsp::absolute (z) <= k;

        if ((past[0] != 0 && past[1] != 0) || knee >= 1.0)
            return Dsp::select (past, z, g);

        const auto t = -(z - g) * v;
        const SamplePair e { past[0] != 0 ? 1.0 : std::exp (t[0]), past[1] != 0 ? 1.0 : std::exp (t[1]) };
        return Dsp::select (past, z, u / (1.0 + e) + g + knee - 1.0);
    }
};

/** A clipper: the signal, driven by the push, is bent into the ceiling through a curve
    whose knee the shape control moves from soft to hard, and blended with the input by
    the mix. How far the driven signal goes over the ceiling is published as a
    gain-reduction signal on channel 2; channels 3 and 4 receive copies of the input. The
    output-ceiling stage limits hard at the ceiling, for use after oversampling.

    With "True Peak" at 1 ms (a setting the editor does not show; 0 is off), the input is
    band-limited to `truePeakBandHz` (a fourth-order Butterworth low pass) and a look-ahead
    limiter in front of the curve holds the driven signal's true peak (8x over-sampled
    reading) just under the ceiling, so a push or a gain in front plays as level rather than
    as clipping, and leaves no offset of its own; the clipper then works on what the limiter
    gives, its dry copies included. The setting is the limiter's look-ahead in milliseconds,
    which the node adds to its latency as it does a compressor's look-ahead (so the host
    hears of it as soon as the value is set, before the module has seen it; under 18 kHz,
    where the reading needs more than 1 ms, the module reports the difference as its own
    latency); its gain reduction is part of the published block minimum.
*/
class Processor final : public StoredValueModule<numParameters>
{
public:
    Processor(); // sizes the limiter's look-ahead for the default rate

    bool hasGainReductionOutput() const override { return true; }
    int getGainReductionChannel() const override { return gainReductionChannel; }
    int getNumOutputParameters() const override { return 1; }

    void process (double** channels, int numChannels, int numSamples) override;
    /** process's work, run in the build Dsp::runInChosenBuild chooses (plain or AVX2). */
    void processPlain (double** channels, int numChannels, int numSamples);

    /** The limiter's look-ahead and the band limit start empty again; nothing else needs
        clearing. */
    void reset() override
    {
        StoredValueModule::reset();
        limiter.reset();
        bandLimit = {};
    }

    /** The samples the limiter looks ahead beyond the node's 1 ms (none from 18 kHz up,
        where 1 ms holds what its reading needs; at lower rates the difference), and the band
        limit's delay. */
    int getProcessingLatencySamples() const override { return lookaheadShortfall.load (std::memory_order_relaxed); }

    bool hasOutputCeiling() const override { return true; }
    void applyOutputCeiling (double** channels, int numChannels, int numSamples, double sampleRate) override;


    double getCurrentPushDb() const noexcept { return pushRamp.getCurrentValue(); }
    double getReductionEnvelope() const noexcept { return reductionEnvelope; }

private:
    /** Processing never initialises again after a reset: `reset` clears what needs it.
    */
    void initialise() override;
    void parameterChanged (int index, double, double) override
    {
        settingsStale = true;

        if (index == truePeakIndex)
            updateLookaheadShortfall();
    }

    void updateLookaheadShortfall() noexcept;
    void publishOutputValue() noexcept;

    Dsp::ParameterRamp pushRamp; // dB; 0 steps until prepared, so changes jump

    /** A gain for a level in dB, kept for the level it was last worked out for. */
    struct CachedGain
    {
        double decibels = std::numeric_limits<double>::quiet_NaN(), gain = 1.0;
        double forDecibels (double db) noexcept;
    };

    CachedGain ceilingGainCache, normaliserCache, pushGainCache;

    /** What the stored values give a block, worked out again only after a value is stored. */
    struct Settings
    {
        double ceilingGain = 1.0, normaliser = 1.0;
        Curve curve {};
        double wet = 1.0, dry = 0.0;
    };

    Settings settings;
    bool settingsStale = true; // set by every stored value (audio thread), cleared by processPlain
    double reductionEnvelope = 0.0;
    double blockMinimum = 0.0;
    Dsp::TruePeakLimiter limiter;                                      // sized for the rate in `initialise`
    std::array<Dsp::Biquad::CoefficientsPair, 2> bandLimitSections {}; // designed in `initialise`
    std::array<Dsp::Biquad::DirectFormIPair, 2> bandLimit {};
    int bandLimitLatency = 0; // the band limit's delay in whole samples, set with its design
    bool limiterRunning = false;
    std::atomic<int> lookaheadShortfall { 0 };
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::Clipper
