#pragma once

#include "modules/api/StoredValueModule.h"
#include "modules/dsp/GainComputer.h"
#include "modules/dsp/LevelDetector.h"
#include "modules/dsp/Ramps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace Quorvex::CppFx::Compressor
{

enum ParameterIndex : int
{
    modeIndex,
    mixIndex,
    outputGainIndex,
    inputGainIndex,
    lookaheadIndex,
    releaseIndex,
    attackIndex,
    thresholdIndex,
    kneeIndex,
    ratioIndex,
    sidechainIndex,
    stereoLinkIndex,
    autoMakeupIndex,
    numParameters
};

extern const CppModuleParameterRow parameterRows[numParameters];

/** The longest lookahead, in ms. */
constexpr double maximumLookaheadMs = 10.0;

/** The RMS window: 1,000 squares at 44.1 kHz (22.7 ms), as long in time at every rate. */
constexpr int rmsWindowLength = 1000;

/** The RMS window's squares at a rate (at least 1). */
int rmsWindowLengthFor (double sampleRate) noexcept;

/** Output channel of the gain-reduction signal (also the left sidechain input). */
constexpr int gainReductionChannel = 2;


//==============================================================================
/** The compressor's knee width: never below 1e-6 dB, so a knee of 0 is a knee of 1e-6 dB
    (not quite a hard one).
*/
inline double kneeWidthDecibels (double kneeDb) noexcept { return std::max (kneeDb, 1.0e-6); }

/** The static curve: the gain reduction in dB (0 or negative) of a level, the shared soft
    knee of width `kneeWidthDecibels (kneeDb)` centred on the threshold, a ratio below
    1e-6 taken as 1e-6; a non-finite result is 0.
*/
inline double staticCurveDecibels (double levelDb, double thresholdDb, double kneeDb, double ratio) noexcept
{
    const auto reduction =
        Dsp::gainReductionDecibels (levelDb, thresholdDb, kneeWidthDecibels (kneeDb), std::max (ratio, 1.0e-6));
    return std::isfinite (reduction) ? reduction : 0.0;
}

//==============================================================================
/** The compressor's automatic make-up: what the compression takes off the program's
    average level, given back.

    It keeps a slow histogram of the program: the power of the signal the gain is applied
    to, by level on a grid of 1 dB (shared between the two nearest steps; each step's weight an exponential average with a time
    constant of `seconds`, added to once every `period` samples). The level is the one the
    static curve would turn into the reduction the smoother has reached (so a release still
    under way counts as the level it holds the gain at), or the detector's level where there
    is no reduction. Over the first `youngSeconds` of program it has heard (after a reset,
    or after a silence long enough to empty it), an onset the smoother is still on its way
    down to counts at the detector's level instead: the reduction the compressor is about
    to reach, not the little it has reached so far. Otherwise a take's first syllables,
    all onset, got next to nothing back, and a short, dense line came out up to a LU
    quieter at full compression. The make-up is the root of the ratio of the whole power to what the
    static curve at the present threshold, knee and ratio leaves of it, within 0 and
    `maximumDb` dB. So it gives back this program's average reduction at its own level,
    whatever that level, and follows a change of the settings within `curvePeriods`
    periods (the curve is read again at most that often while they move); a soft passage
    after a loud one weighs little against it, so the loud passages still come out nearer
    the soft ones. Silence adds nothing, so it holds through pauses. From the first period
    on it is the ratio of what has been heard so far (a take's first syllable gets about
    its own reduction back). It depends on the
    sample count alone, not on the block size: a new value every `period` samples (followed
    in dB over `smoothingSeconds`), reached by a linear glide over the next period.
*/
class AutoMakeup
{
public:
    static constexpr int period = 32;
    static constexpr int numBins = 100;
    static constexpr double lowestDb = -90.0;
    static constexpr double seconds = 10.0;
    static constexpr double maximumDb = 24.0;
    static constexpr double smoothingSeconds = 0.05;
    static constexpr double youngSeconds = 0.25;

    void prepare (double sampleRate) noexcept
    {
        forget = std::exp (-(double) period / (seconds * std::max (sampleRate, 1.0)));
        follow = 1.0 - std::exp (-(double) period / (smoothingSeconds * std::max (sampleRate, 1.0)));
        youngPeriods = (int) std::lround (youngSeconds * std::max (sampleRate, 1.0) / period);
        clear();
    }

    void clear() noexcept
    {
        weights.fill (0.0);
        scale = 1.0;
        whole = left = 0.0;
        pending = 0.0;
        phase = 0;
        gain = target = 1.0;
        makeupDb = 0.0;
        step = 0.0;
        curveThreshold = curveKnee = curveRatio = std::numeric_limits<double>::quiet_NaN();
        periodsSinceCurve = curvePeriods;
        periodsHeard = 0;
    }

    /** The make-up gain for one sample, given the power of the signal the gain is applied
        to, the detector's level (an amplitude) and the reduction (dB) at that sample. */
    double next (double power, double level, double reduction, double threshold, double knee, double ratio) noexcept
    {
        if (std::isfinite (power))
            pending += power;

        gain += step;

        if (++phase >= period)
            update (level, reduction, threshold, knee, ratio);

        return gain;
    }

    /** The level (dB) the static curve turns into this reduction, or the detector's level
        where there is no reduction. */
    static double levelFor (double level, double reduction, double threshold, double knee, double ratio) noexcept
    {
        const auto slope = 1.0 / std::max (ratio, 1.0e-6) - 1.0;

        if (reduction < -1.0e-9 && slope < -1.0e-9)
        {
            const auto width = kneeWidthDecibels (knee), over = reduction / slope;
            return threshold + (over >= 0.5 * width ? over : std::sqrt (2.0 * width * over) - 0.5 * width);
        }

        return level > 0.0 ? 20.0 * std::log10 (level) : -1000.0;
    }

    double getGain() const noexcept { return gain; }

private:
    // The weights are kept unaged, as multiples of `scale`, which ages them all at once; the
    // sums of the weights and of what the curve keeps of them follow each addition, and are
    // counted again only when the curve changes or the scale is renewed.
    static constexpr double renewScaleBelow = 1.0e-20;
    static constexpr int curvePeriods = 8;

    void update (double level, double reduction, double threshold, double knee, double ratio) noexcept;

    /** What the static curve keeps of each step's power. Under the knee that is all of it;
        over the knee the curve is a straight line in dB, so each step keeps a constant
        fraction of what the one below keeps. */
    void fillKept (double threshold, double knee, double ratio) noexcept;

    void recount() noexcept;

    std::array<double, numBins> weights {}, kept {};
    double scale = 1.0, whole = 0.0, left = 0.0;
    double forget = 1.0, follow = 1.0, makeupDb = 0.0, pending = 0.0, gain = 1.0, target = 1.0, step = 0.0;
    double curveThreshold = 0.0, curveKnee = 0.0, curveRatio = 0.0;
    int phase = 0, periodsSinceCurve = curvePeriods;
    int periodsHeard = 0, youngPeriods = 0; // periods heard since the histogram was empty, up to youngPeriods
};

/** The samples of a lookahead in ms: rate x ms / 1000 rounded, within 0..maximum. */
inline int lookaheadSamplesFor (double lookaheadMs, double sampleRate, int maximumSamples) noexcept
{
    const auto samples = (int) std::lround (std::max (sampleRate * lookaheadMs * 0.001, 0.0));
    return std::clamp (samples, 0, std::max (maximumSamples, 0));
}

inline int maximumLookaheadSamplesFor (double sampleRate) noexcept
{
    return (int) std::lround (std::max (sampleRate * maximumLookaheadMs * 0.001, 0.0));
}

//==============================================================================
/** A stereo downward compressor: peak or RMS detection of the (input-gained) main
    signal or of the external sidechain on channels 2 and 3, a soft-knee static curve,
    attack and release as linear segments in dB (the attack shortened while the signal
    is only just appearing after silence), a stereo link that blends the linked and the
    per-channel reduction, a lookahead of up to 10 ms on both the processed and the dry
    path, input and output gain and a dry/wet mix.

    The per-sample gain reduction in dB goes to channel 2 (after that sample's sidechain
    value has been read); the block's deepest reductions, overall, left and right, are
    its three output values.

    A hidden switch adds an `AutoMakeup` in front of the output gain (read from the linked
    level).
*/
class Processor final : public StoredValueModule<numParameters>
{
public:
    Processor();

    bool hasGainReductionOutput() const override { return true; }
    int getGainReductionChannel() const override { return gainReductionChannel; }
    int getNumOutputParameters() const override { return 3; }
    bool getOutputParameterInfo (int index, CppModuleOutputParameterInfo* info) const override;

    void process (double** channels, int numChannels, int numSamples) override;

    int getLookaheadSamples() const noexcept { return lookaheadSamples; }
    int getMaximumLookaheadSamples() const noexcept { return maxLookaheadSamples; }

private:
    /** The buffers keep their memory: initialising again at the stored rate finds them the
        right size.
    */
    void initialise() override;
    void parameterChanged (int index, double value, double previous) override;
    void setRampTarget (int index) noexcept;
    void publishOutputValues() noexcept;

    /** What the block reads and writes: the main channels, the sidechain, and the channel
        the per-sample reduction goes to (any may be null; not both main channels).
    */
    struct Channels
    {
        double* left = nullptr;
        double* right = nullptr;
        const double* sidechainLeft = nullptr;
        const double* sidechainRight = nullptr;
        double* reductionOut = nullptr;
    };

    /** What the block's settings give every sample of it. */
    struct BlockSettings
    {
        double attackSamples, releaseSamples, peakReleasePerSample, sumReleasePerSample, presenceSteps;
        bool rmsMode, makeupRunning;
        double quietAmplitude; // levels at or below it skip the static curve (-1 while it moves)

        /** The static curve's reduction in dB for a level. */
        double reductionFor (double amplitude, double threshold, double knee, double ratio) const noexcept;

        /** A smoother's next value on its way to a reduction target. */
        double smooth (Dsp::LinearSegment& smoother, double target, double presenceNow) const noexcept;
    };

    /** The deepest reductions of the block so far and the last ones, in dB. */
    struct BlockReductions
    {
        double minOverall = 0.0, minLeft = 0.0, minRight = 0.0;
        double lastLeft = 0.0, lastRight = 0.0;
    };

    /** A chunk's samples, controls and intermediate values, one pass over it at a time. */
    struct Chunk
    {
        static constexpr int size = 64;
        double inputL[size], inputR[size], inputGains[size], links[size], levelsL[size], levelsR[size];
        double thresholds[size], knees[size], ratios[size], presences[size], outputGains[size], mixes[size];
        double linkedTargets[size], ownTargetsL[size], ownTargetsR[size], detectorL[size], detectorR[size];
        int delays[size];
    };

    /** One frame of the lookahead line: the raw and the input-gained channels. */
    struct Frame
    {
        double dryL, dryR, wetL, wetR;
    };

    BlockSettings settingsForBlock() noexcept;

    /** The chunk's input, detector signal, control values and lookahead delays. */
    void readControls (Chunk& chunk, const Channels& io, int start, int length) noexcept;

    /** The detector's levels (peak or RMS) and the signal presence. */
    void measureLevels (Chunk& chunk, int length, const BlockSettings& settings) noexcept;

    /** The reduction targets of the linked and, where the link is partial, the own levels. */
    void findTargets (Chunk& chunk, int length, const BlockSettings& settings) noexcept;

    /** Writes a frame into the lookahead line and returns the one `delay` frames back (the
        frame itself without a delay).
    */
    Frame passThroughLookahead (const Frame& input, int delay) noexcept;

    /** The smoothing, the gains, the lookahead and the output, sample by sample. */
    void applyReduction (const Chunk& chunk, const Channels& io, int start, int length, const BlockSettings& settings,
                         BlockReductions& reductions) noexcept;

    /** A gain for a level in dB, worked out again only when the level changes: the
        ramps take their targets every block, and a block at rest needs no new power.
    */
    struct DecibelGain
    {
        double operator() (double decibels) noexcept;

        double lastDecibels = std::numeric_limits<double>::quiet_NaN();
        double gain = 1.0;
    };

    DecibelGain inputGainFor, outputGainFor;

    /** The amplitude where the knee starts, for the threshold and knee the ramps stand on. */
    double restingQuietAmplitude() noexcept;

    // That amplitude, and the threshold and knee width it was worked out for.
    double quietThreshold = std::numeric_limits<double>::quiet_NaN();
    double quietKneeWidth = std::numeric_limits<double>::quiet_NaN();
    double quietAmplitudeAtRest = -1.0;

    bool sidechainOn = false;

    int lookaheadSamples = 0;
    int maxLookaheadSamples = 0;

    Dsp::ParameterRamp inputGainRamp, outputGainRamp, thresholdRamp, kneeRamp, ratioRamp, mixRamp, sidechainRamp,
        stereoLinkRamp, lookaheadRamp, autoMakeupRamp;

    AutoMakeup autoMakeup;

    // Lookahead line: frames of raw left, raw right, input-gained left, input-gained right.
    static constexpr int delayChannels = 4;
    std::vector<double> delayLine;
    int delayLength = 0;
    int delayWritePosition = 0;

    Dsp::RmsWindow<Dsp::RunningSumOrder::addNewestThenDropOldest> rmsLeft, rmsRight;
    double peakLeft = 0.0, peakRight = 0.0, sumEnvelope = 0.0;
    Dsp::LinearSegment presence;

    // Gain reductions in dB moving in linear segments: over the release time towards
    // less reduction, over the attack time (scaled by the signal presence) towards more.
    Dsp::LinearSegment linkedSmoother, leftSmoother, rightSmoother;
    double blockOverall = 0.0, blockLeft = 0.0, blockRight = 0.0;
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::Compressor
