#pragma once

#include "modules/api/StoredValueModule.h"
#include "modules/dsp/Ramps.h"
#include "modules/dynamics/crossover/ThirdOrderCrossover.h"
#include "modules/dynamics/multisat4/SaturationCurves.h"

#include <array>
#include <cmath>
#include <memory>

namespace Quorvex::CppFx::Multisat4
{

constexpr int numBands = 4;

enum ParameterIndex : int
{
    powerDIndex,
    powerCIndex,
    powerBIndex,
    powerAIndex,
    soloDIndex,
    soloCIndex,
    soloBIndex,
    soloAIndex,
    crossover1Index,
    crossover2Index,
    showBandIndex,
    crossover3Index,
    evenAIndex,
    driveAIndex,
    gainCompensationAIndex,
    mixAIndex,
    circuitAIndex,
    outputAIndex,
    outputBIndex,
    driveBIndex,
    gainCompensationBIndex,
    mixBIndex,
    circuitBIndex,
    evenBIndex,
    evenCIndex,
    outputCIndex,
    driveCIndex,
    gainCompensationCIndex,
    mixCIndex,
    circuitCIndex,
    evenDIndex,
    outputDIndex,
    driveDIndex,
    gainCompensationDIndex,
    mixDIndex,
    circuitDIndex,
    numParameters
};

extern const CppModuleParameterRow parameterRows[numParameters];

/** The per-band parameters, band A first. */
struct BandParameterIndices
{
    int drive, output, gainCompensation, mix, circuit, even, power, solo;
};

extern const BandParameterIndices bandParameters[numBands];

/** Drive and output are snapped a second time, to 4,900 points over 0..48 dB and to
    3,700 points over -24..12 dB.
*/
double snapDriveDecibels (double driveDb) noexcept;
double snapOutputDecibels (double outputDb) noexcept;

/** The highest circuit stored: "Koren" and "Omega" process as "Valve". */
constexpr double highestStoredCircuit = (double) highestShapedCircuit;

//==============================================================================
/** The step count of the module's ramps: max(1, ceil(rate x ms x 0.001)), a whole
    number. The ramps are `Dsp::LinearSegment`s read with `take` (a read returns the value
    from before its step).
*/
inline double lineRampSteps (double sampleRate, double milliseconds) noexcept
{
    return (double) std::max (1, (int) std::ceil (sampleRate * milliseconds * 0.001));
}

//==============================================================================
/** A four-band saturator. Three crossovers split each channel into bands A (lowest) to
    D; each band is driven into one of seven waveshaping curves with automatic gain
    compensation, output level, dry/wet mix, a power switch that fades the band's
    processing in and out, and a solo switch. The bands are summed again.

    After every prepare the crossovers sweep up from 1 Hz over 10 ms and the powered
    bands' saturation fades in over 100 ms. Every parameter change is ramped.
*/
class Processor final : public StoredValueModule<numParameters>
{
public:
    Processor() noexcept;

    bool getParameterInfo (int index, CppModuleParameterInfo* info) const override;

    void process (double** channels, int numChannels, int numSamples) override;

    /** Read-outs for tests and editors. */
    struct BandSettings
    {
        double driveDb = 0.0, outputDb = 0.0, mixPercent = 100.0, evenPercent = 100.0, circuit = 0.0;
        bool gainCompensation = true, power = true, solo = false;
    };

    const BandSettings& getBandSettings (int band) const noexcept { return bands[(size_t) band].settings; }
    double getCrossoverHz (int index) const noexcept { return crossoverHz[index]; }
    double getSplitFrequency (int index) const noexcept { return sortedCrossovers[index]; }

private:
    struct Band
    {
        BandSettings settings;
        Dsp::LinearSegment drive, outputFactor, compensation, mix, power, soloGate;

        // Derived from the last drive, output and compensation values read.
        double lastDrive = -1.0, lastOutput = -1.0, lastCompensation = -1.0;
        double driveGain = 1.0, blend = 0.0, outputGain = 1.0;
    };

    void initialise() override;
    void parameterChanged (int index, double value, double previous) override;
    void startBandRamps (Band& band) noexcept;
    void updateSoloGates (bool ramped) noexcept;
    double soloTarget (const Band& band, bool anySolo) const noexcept;

    std::array<Band, numBands> bands;
    double crossoverHz[3] { 200.0, 2000.0, 10000.0 };
    double showBand = 1.0;

    Dsp::LinearSegment crossoverRamps[3];
    double sortedCrossovers[3] {};
    Crossover::FourBandSplitter splitLeft, splitRight;
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::Multisat4
