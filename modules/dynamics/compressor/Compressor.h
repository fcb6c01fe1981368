#pragma once

#include "modules/api/StoredValueModule.h"

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace Quorvex::CppFx::Compressor
{

enum ParameterIndex : int
{
    modeIndex, mixIndex, outputGainIndex, inputGainIndex, lookaheadIndex, releaseIndex,
    attackIndex, thresholdIndex, kneeIndex, ratioIndex, sidechainIndex, stereoLinkIndex,
    numParameters
};

extern const CppModuleParameterRow parameterRows[numParameters];

/** The longest lookahead, in ms. */
constexpr double maximumLookaheadMs = 10.0;

/** The RMS window: 1,000 squares at every sample rate. */
constexpr int rmsWindowLength = 1000;

/** Output channel of the gain-reduction signal (also the left sidechain input). */
constexpr int gainReductionChannel = 2;

//==============================================================================
/** A detector level in dB: 20 log10 of the amplitude (at least 1e-10, so -200 dB at
    most below), or -999 for an amplitude of 0 or less.
*/
inline double levelDecibels (double amplitude) noexcept
{
    constexpr double decibelsPerNeper = 8.685889638065035;   // 20 / ln(10)
    return amplitude > 0.0 ? decibelsPerNeper * std::log (std::max (amplitude, 1.0e-10)) : -999.0;
}

/** The static curve: the gain reduction in dB (0 or negative) of a level, with a
    quadratic soft knee of width `kneeDb` centred on the threshold. A knee or ratio
    below 1e-6 is taken as 1e-6; a non-finite result is 0.
*/
inline double gainReductionDecibels (double levelDb, double thresholdDb, double kneeDb, double ratio) noexcept
{
    const auto width = std::max (kneeDb, 1.0e-6);
    const auto halfWidth = width * 0.5;
    const auto slope = 1.0 / std::max (ratio, 1.0e-6) - 1.0;
    const auto over = levelDb - thresholdDb;

    double reduction = 0.0;

    if (over > halfWidth)
        reduction = slope * over;
    else if (over > -halfWidth)
        reduction = slope * (over + halfWidth) * (over + halfWidth) / (2.0 * width);

    return std::isfinite (reduction) ? reduction : 0.0;
}

/** The linear gain of a reduction in dB: exactly 1 for 0 dB. */
inline double gainForReduction (double reductionDb) noexcept
{
    constexpr double nepersPerDecibel = 0.11512925464970228;   // ln(10) / 20
    return reductionDb == 0.0 ? 1.0 : std::exp (reductionDb * nepersPerDecibel);
}

/** The detector amplitude at or below which the static curve gives no reduction: the
    bottom of the knee.
*/
inline double kneeStartAmplitude (double thresholdDb, double kneeDb) noexcept
{
    return std::pow (10.0, (thresholdDb - 0.5 * std::max (kneeDb, 1.0e-6)) / 20.0);
}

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
*/
class Processor final : public StoredValueModule<numParameters>
{
public:
    Processor();

    bool hasGainReductionOutput() const override         { return true; }
    int getGainReductionChannel() const override         { return gainReductionChannel; }
    int getNumOutputParameters() const override          { return 3; }
    bool getOutputParameterInfo (int index, CppModuleOutputParameterInfo* info) const override;

    void process (double** channels, int numChannels, int numSamples) override;

    int getLookaheadSamples() const noexcept         { return lookaheadSamples; }
    int getMaximumLookaheadSamples() const noexcept  { return maxLookaheadSamples; }

private:
    /** A gain reduction in dB moving in linear segments: over the release time towards
        less reduction, over the attack time (scaled by the signal presence) towards more.
    */
    struct ReductionSmoother
    {
        LinearSegment segment;

        double next (double newTarget, double attackSamples, double releaseSamples, double presence) noexcept;
        void follow (const ReductionSmoother& other) noexcept;
    };

    /** A 1,000-sample running mean of squares. */
    struct RmsWindow
    {
        std::array<double, rmsWindowLength + 1> squares {};
        double sum = 0.0;
        int position = 0, count = 0;

        void clear() noexcept;
        double push (double x) noexcept;   // returns the RMS level
    };

    /** The buffers keep their memory: initialising again at the stored rate finds them the
        right size.
    */
    void initialise() override;
    void parameterChanged (int index, double value, double previous) override;
    void setRampTarget (int index) noexcept;
    void publishOutputValues() noexcept;

    bool sidechainOn = false;

    int lookaheadSamples = 0;
    int maxLookaheadSamples = 0;

    LinearRamp inputGainRamp, outputGainRamp, thresholdRamp, kneeRamp, ratioRamp,
               mixRamp, sidechainRamp, stereoLinkRamp, lookaheadRamp;

    // Lookahead line: frames of raw left, raw right, input-gained left, input-gained right.
    static constexpr int delayChannels = 4;
    std::vector<double> delayLine;
    int delayLength = 0;
    int delayWritePosition = 0;

    RmsWindow rmsLeft, rmsRight;
    double peakLeft = 0.0, peakRight = 0.0, sumEnvelope = 0.0;
    LinearSegment presence;
    ReductionSmoother linkedSmoother, leftSmoother, rightSmoother;
    double blockOverall = 0.0, blockLeft = 0.0, blockRight = 0.0;
};

/** The registry creator of "qx_cppfx_compressor". */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::Compressor
