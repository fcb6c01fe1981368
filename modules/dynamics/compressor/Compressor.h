#pragma once

#include "modules/api/StoredValueModule.h"
#include "modules/dsp/GainComputer.h"
#include "modules/dsp/LevelDetector.h"
#include "modules/dsp/Ramps.h"

#include <array>
#include <cmath>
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
    const auto reduction = Dsp::gainReductionDecibels (levelDb, thresholdDb, kneeWidthDecibels (kneeDb), std::max (ratio, 1.0e-6));
    return std::isfinite (reduction) ? reduction : 0.0;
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

    bool sidechainOn = false;

    int lookaheadSamples = 0;
    int maxLookaheadSamples = 0;

    Dsp::ParameterRamp inputGainRamp, outputGainRamp, thresholdRamp, kneeRamp, ratioRamp,
        mixRamp, sidechainRamp, stereoLinkRamp, lookaheadRamp;

    // Lookahead line: frames of raw left, raw right, input-gained left, input-gained right.
    static constexpr int delayChannels = 4;
    std::vector<double> delayLine;
    int delayLength = 0;
    int delayWritePosition = 0;

    Dsp::RmsWindow<rmsWindowLength, Dsp::RunningSumOrder::addNewestThenDropOldest> rmsLeft, rmsRight;
    double peakLeft = 0.0, peakRight = 0.0, sumEnvelope = 0.0;
    Dsp::LinearSegment presence;

    // Gain reductions in dB moving in linear segments: over the release time towards
    // less reduction, over the attack time (scaled by the signal presence) towards more.
    Dsp::LinearSegment linkedSmoother, leftSmoother, rightSmoother;
    double blockOverall = 0.0, blockLeft = 0.0, blockRight = 0.0;
};

/** The registry creator of "qx_cppfx_compressor". */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::Compressor
