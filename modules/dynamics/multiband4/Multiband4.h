#pragma once

#include "modules/api/StoredValueModule.h"
#include "modules/dsp/GainComputer.h"
#include "modules/dsp/LevelDetector.h"
#include "modules/dsp/Ramps.h"
#include "modules/dynamics/crossover/ThirdOrderCrossover.h"

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace Quorvex::CppFx::Multiband4
{

constexpr int numBands = 4;
constexpr int numParameters = 50;

/** The global parameters; the band parameters follow from index 14 on, nine per band. */
enum GlobalParameterIndex : int
{
    powerDIndex,
    powerCIndex,
    powerBIndex,
    powerAIndex,
    soloDIndex,
    soloCIndex,
    soloBIndex,
    soloAIndex,
    sidechainIndex,
    crossover1Index,
    crossover2Index,
    showBandIndex,
    crossover3Index,
    lookaheadIndex,
    firstBandIndex,
    parametersPerBand = 9
};

enum class BandField : int
{
    knee,
    inputGain,
    mode,
    outputGain,
    mix,
    attack,
    release,
    ratio,
    threshold
};

extern const std::array<CppModuleParameterRow, numParameters> parameterRows;

/** The parameter index of one field of a band (0 = A to 3 = D). Band A lists its
    fields in another order than B, C and D.
*/
int parameterIndexOf (int band, BandField field) noexcept;

/** Output channels: the overall gain reduction, then one per band. */
constexpr int overallReductionChannel = 2;
constexpr int firstBandReductionChannel = 3;

//==============================================================================
/** The grid that band parameters are snapped to after the step snap: N points across
    the range (N = range / 0.01 + 100), rounding halves away from zero.
*/
double snapToBandGrid (BandField field, double value) noexcept;

/** A band's static curve in dB (0 or negative): the shared gain computer, hard above the
    threshold with a knee of 0, a ratio below 1 taken as 1.
*/
inline double bandCurveDecibels (double levelDb, double thresholdDb, double kneeDb, double ratio) noexcept
{
    return Dsp::gainReductionDecibels (levelDb, thresholdDb, kneeDb, std::max (ratio, 1.0));
}

//==============================================================================
/** A four-band compressor. Three crossovers split each channel (and, with the
    sidechain switched on, the external sidechain) into bands A to D; each band has its
    own detector, static curve, attack/release smoother, input and output gain and mix,
    and can be switched off or soloed. An optional lookahead delays the processed band
    signals. The bands are summed again.

    Gain reduction in dB goes out per sample on channel 2 (sum of the bands) and on
    channels 3 to 6 (bands A to D), as far as the block has channels; the block minimums
    are the five output values.
*/
class Processor final : public StoredValueModule<numParameters>
{
public:
    Processor();

    int getNumOutputParameters() const override { return 5; }
    int getOutputParameterChannel (int index) const override;
    bool getOutputParameterInfo (int index, CppModuleOutputParameterInfo* info) const override;
    bool getParameterInfo (int index, CppModuleParameterInfo* info) const override;

    void process (double** channels, int numChannels, int numSamples) override;

    /** Read-outs for tests and editors. */
    struct BandSettings
    {
        double kneeDb = 0.0;
        double inputGainDb = 0.0, inputGain = 1.0;
        double mode = 0.0;
        double outputGainDb = 0.0, outputGain = 1.0;
        double mixPercent = 100.0, mix = 1.0;
        double attackMs = 0.0, releaseMs = 30.0, ratio = 4.0, thresholdDb = 0.0;
        bool power = true, solo = false;
    };

    const BandSettings& getBandSettings (int band) const noexcept { return bands[(size_t) band].settings; }
    double getCrossoverDesignFrequency (int index) const noexcept
    {
        return mainLeft.getCrossover (index).getDesignedFrequency();
    }
    int getDelayLineLength() const noexcept { return lineLength; }

private:
    /** The band and crossover ramps, and the lookahead cross-fade: 10 ms linear ramps,
        read before they step (`take`).
    */
    using Ramp = Dsp::LinearSegment;

    struct Band
    {
        BandSettings settings;
        Ramp outputGainRamp, mixRamp, soloRamp, powerRamp;

        double peak[2] {};
        Dsp::RmsWindow<> rms[2]; // 1,000 squares at 44.1 kHz, as long in time at every rate
        double sumEnvelope = 0.0;
        double quietAmplitude = 0.0;  // below the knee: no reduction, no logarithm
        Dsp::LinearSegment presence;  // follows the signal's presence
        Dsp::LinearSegment reduction; // follows the gain reduction in dB
    };

    void initialise() override;
    void parameterChanged (int index, double value, double previous) override;
    int rampSteps() const noexcept;
    void updateSoloTargets() noexcept;
    void orderCrossovers() noexcept;
    void designCrossovers (bool includeSidechain) noexcept;
    double processDetector (Band& band, double dL, double dR) noexcept; // the band's gain reduction in dB
    double readLine (int line, double delay) const noexcept;

    // The steps of a parameter change.
    void powerChanged (Band& band, double value) noexcept;
    void lookaheadChanged (double value) noexcept;
    void bandValueChanged (int index, double value) noexcept; // a band's other settings

    // The steps of a block.
    bool crossoversMoving() const noexcept;

    /** One band of one sample: the band's gain, lookahead line, detector (on its sidechain
        band with the sidechain on) and mix, its share added to `outL` and `outR`. Returns
        its gain reduction in dB. */
    double runBand (Band& band, int b, double dryL, double dryR, bool useSidechain, double sideL, double sideR,
                    double delay, double* frame, double& outL, double& outR) noexcept;

    /** A sample's reductions, overall and per band, to the channels that take them (any may
        be null) and into the block's deepest (`blockMinimum`, overall first). */
    static void recordReductions (double* const* reductionOut, int i, double overall, const double* reductions,
                                  double* blockMinimum) noexcept;

    /** The crossover ramps one step on; once they stop, the last design and the sweep's end. */
    void stepCrossoverSweep (bool useSidechain, bool& sweeping) noexcept;

    std::array<Band, numBands> bands;
    double crossoverHz[3] { 200.0, 2000.0, 10000.0 };
    double showBand = 1.0;
    bool sidechainOn = false;
    double lookaheadMs = 0.0;

    Ramp crossoverRamps[3];
    double validCrossovers[3] {};
    Crossover::FourBandSplitter mainLeft, mainRight, sidechainLeft, sidechainRight;

    // Lookahead: a cross-fade from the delay that was heard to the new one.
    Ramp lookaheadFade;
    double oldDelay = 0.0, newDelay = 0.0;

    // Eight lines (band A left, band A right, band B left ...) in frames of 8.
    static constexpr int numLines = 2 * numBands;
    std::vector<double> lines;
    int lineLength = 0, lineMask = 0, writePosition = 0;
    double maximumUsableDelay = 0.0;

    double peakReleaseCoefficient = 1.0, presenceCoefficient = 1.0; // in samples
    double peakReleasePerSample = 1.0, presencePerSample = 1.0;     // their reciprocals
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::Multiband4
