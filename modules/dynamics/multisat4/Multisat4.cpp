/*
 * Splits a stereo signal into four frequency bands, saturates each one and adds them back together
 * in place. Parameter changes are stored as band settings and become ramp targets, which process()
 * reads once per sample, so gains, mixes, gates and crossover frequencies glide instead of
 * jumping. Before initialisation a change is only stored; initialise() then loads the stored
 * settings into the ramps, so it has to run before the first sample is processed. A lookup table
 * ties each band's fields to their parameter indices, because the bands don't list them in the
 * same order.
 */
#include "modules/dynamics/multisat4/Multisat4.h"

#include "modules/api/ParameterRows.h"

#include <iterator>

namespace Quorvex::CppFx::Multisat4
{

// The bands order their rows differently: A begins with even and drive, B with output and drive, C
// and D with even and output. A band's field therefore can't be found by adding an offset to a
// first index; code goes through bandParameters instead.
const CppModuleParameterRow parameterRows[numParameters] {
    toggle ("multisat4/powerD", "Power D").defaultValue (1.0).order (13),
    toggle ("multisat4/powerC", "Power C").defaultValue (1.0).order (13),
    toggle ("multisat4/powerB", "Power B").defaultValue (1.0).order (13),
    toggle ("multisat4/powerA", "Power A").defaultValue (1.0).order (13),
    toggle ("multisat4/soloD", "Solo D").order (12),
    toggle ("multisat4/soloC", "Solo C").order (12),
    toggle ("multisat4/soloB", "Solo B").order (12),
    toggle ("multisat4/soloA", "Solo A").order (12),
    // The three crossovers take orders 0, 2 and 4 (one row of the module editor's grid, low
    // to high) rather than 0, 1 and 2, and the band choice is a plain list at order 5
    // rather than a vertical button list at 4: the editor then reads the splits from left to
    // right. Only the editor's layout sees these two fields.
    slider ("multisat4/crossover1", "Crossover1", "Hz")
        .range (20.0, 20000.0, 1.0)
        .defaultValue (200.0)
        .order (0)
        .skewCentre (700.0),
    slider ("multisat4/crossover2", "Crossover2", "Hz")
        .range (20.0, 20000.0, 1.0)
        .defaultValue (2000.0)
        .order (2)
        .skewCentre (700.0),
    list ("multisat4/showBand", "Show Band", { "BandA", "BandB", "BandC", "BandD" }).defaultValue (1.0).order (5),
    slider ("multisat4/crossover3", "Crossover3", "Hz")
        .range (20.0, 20000.0, 1.0)
        .defaultValue (10000.0)
        .order (4)
        .skewCentre (700.0),
    slider ("multisat4/bandA/evenA", "Even A", "%").range (0.0, 100.0, 1.0).defaultValue (100.0).order (9),
    slider ("multisat4/bandA/driveA", "Drive A", "dB").range (0.0, 48.0, 0.01).order (6),
    toggle ("multisat4/bandA/gainCompensationA", "Gain Compensation A").defaultValue (1.0).order (7),
    slider ("multisat4/bandA/mixA", "Mix A", "%").range (0.0, 100.0, 1.0).defaultValue (100.0).order (11),
    list ("multisat4/bandA/circuitA", "Circuit A", Dsp::Saturation::circuitNames).order (8),
    slider ("multisat4/bandA/outputA", "Output A", "dB")
        .range (-24.0, 12.0, 0.01)
        .order (10)
        .styleKey ("knobCenterFill")
        .skewCentre (0.0),
    slider ("multisat4/bandB/outputB", "Output B", "dB")
        .range (-24.0, 12.0, 0.01)
        .order (10)
        .styleKey ("knobCenterFill")
        .skewCentre (0.0),
    slider ("multisat4/bandB/driveB", "Drive B", "dB").range (0.0, 48.0, 0.01).order (6),
    toggle ("multisat4/bandB/gainCompensationB", "Gain Compensation B").defaultValue (1.0).order (7),
    slider ("multisat4/bandB/mixB", "Mix B", "%").range (0.0, 100.0, 1.0).defaultValue (100.0).order (11),
    list ("multisat4/bandB/circuitB", "Circuit B", Dsp::Saturation::circuitNames).order (8),
    slider ("multisat4/bandB/evenB", "Even B", "%").range (0.0, 100.0, 1.0).defaultValue (100.0).order (9),
    slider ("multisat4/bandC/evenC", "Even C", "%").range (0.0, 100.0, 1.0).defaultValue (100.0).order (9),
    slider ("multisat4/bandC/outputC", "Output C", "dB")
        .range (-24.0, 12.0, 0.01)
        .order (10)
        .styleKey ("knobCenterFill")
        .skewCentre (0.0),
    slider ("multisat4/bandC/driveC", "Drive C", "dB").range (0.0, 48.0, 0.01).order (6),
    toggle ("multisat4/bandC/gainCompensationC", "Gain Compensation C").defaultValue (1.0).order (7),
    slider ("multisat4/bandC/mixC", "Mix C", "%").range (0.0, 100.0, 1.0).defaultValue (100.0).order (11),
    list ("multisat4/bandC/circuitC", "Circuit C", Dsp::Saturation::circuitNames).order (8),
    slider ("multisat4/bandD/evenD", "Even D", "%").range (0.0, 100.0, 1.0).defaultValue (100.0).order (9),
    slider ("multisat4/bandD/outputD", "Output D", "dB")
        .range (-24.0, 12.0, 0.01)
        .order (10)
        .styleKey ("knobCenterFill")
        .skewCentre (0.0),
    slider ("multisat4/bandD/driveD", "Drive D", "dB").range (0.0, 48.0, 0.01).order (6),
    toggle ("multisat4/bandD/gainCompensationD", "Gain Compensation D").defaultValue (1.0).order (7),
    slider ("multisat4/bandD/mixD", "Mix D", "%").range (0.0, 100.0, 1.0).defaultValue (100.0).order (11),
    list ("multisat4/bandD/circuitD", "Circuit D", Dsp::Saturation::circuitNames).order (8),
};

// The entries are positional, so each row has to keep the order drive, output, gain compensation,
// mix, circuit, even, power, solo. Two swapped entries would still compile, as all are plain
// indices, and would send one control's value to another setting.
const BandParameterIndices bandParameters[numBands] {
    { driveAIndex, outputAIndex, gainCompensationAIndex, mixAIndex, circuitAIndex, evenAIndex, powerAIndex,
      soloAIndex },
    { driveBIndex, outputBIndex, gainCompensationBIndex, mixBIndex, circuitBIndex, evenBIndex, powerBIndex,
      soloBIndex },
    { driveCIndex, outputCIndex, gainCompensationCIndex, mixCIndex, circuitCIndex, evenCIndex, powerCIndex,
      soloCIndex },
    { driveDIndex, outputDIndex, gainCompensationDIndex, mixDIndex, circuitDIndex, evenDIndex, powerDIndex,
      soloDIndex },
};

namespace
{
    constexpr double shortRampMs = 10.0;
    constexpr double powerRampMs = 100.0;

    /** A band parameter and the band it belongs to; -1 for the global ones. */
    struct BandParameter
    {
        int band = -1;
        // Points to the member of BandParameterIndices that matched, so the caller can compare it
        // with &BandParameterIndices::drive and so on, whichever band was hit. It stays null when
        // band is -1.
        int BandParameterIndices::*field = nullptr;
    };

    // Reverse lookup from a parameter index to its band and field, by trying each field of each
    // band in turn. It runs on parameter changes, not per sample, so the linear search costs
    // little.
    BandParameter findBandParameter (int index) noexcept
    {
        constexpr int BandParameterIndices::*fields[] {
            &BandParameterIndices::drive, &BandParameterIndices::output,  &BandParameterIndices::gainCompensation,
            &BandParameterIndices::mix,   &BandParameterIndices::circuit, &BandParameterIndices::even,
            &BandParameterIndices::power, &BandParameterIndices::solo
        };

        for (int b = 0; b < numBands; ++b)
            for (const auto field : fields)
                if (bandParameters[b].*field == index)
                    return { b, field };

        // Reached by the crossovers and the band choice; the default band of -1 tells the caller
        // that no band owns the index.
        return {};
    }

    // Rounds to the nearest of `points` evenly spaced values that include both ends of the range.
    // There must be at least two points, or the step divides by zero.
    double snapToGrid (double value, double minimum, double maximum, int points) noexcept
    {
        // N points enclose N - 1 gaps. For the drive that is 48 / 4899, about 0.009798 dB, so the
        // grid isn't exactly the 0.01 step of the parameter row.
        const auto step = (maximum - minimum) / (double) (points - 1);
        value = std::clamp (value, minimum, maximum);
        // The second clamp catches a rounding error that could push the top point just past the
        // maximum.
        return std::clamp (minimum + std::round ((value - minimum) / step) * step, minimum, maximum);
    }
}

// A drive of 10 dB lies 1020.625 steps up, rounds to step 1021 and is stored as about 10.0037 dB.
double snapDriveDecibels (double driveDb) noexcept { return snapToGrid (driveDb, 0.0, 48.0, 4900); }
// The step is 36 / 3699 dB. 0 dB lies 2466 whole steps above -24, so unity gain stays on the grid.
double snapOutputDecibels (double outputDb) noexcept { return snapToGrid (outputDb, -24.0, 12.0, 3700); }

//==============================================================================
Processor::Processor() noexcept : StoredValueModule (ModuleType::multisat4, parameterRows, {}, standardOversampling) {}

bool Processor::getParameterInfo (int index, CppModuleParameterInfo* info) const
{
    if (! TableModule::getParameterInfo (index, info))
        return false;

    if (index == showBandIndex)
    {
        // The rows follow the order of the Show Band choices, BandA to BandD, and each names the
        // controls belonging to that choice. The names have to match the last part of the
        // parameter identifiers above.
        static constexpr const char* lists[numBands][8] {
            { "driveA", "circuitA", "outputA", "gainCompensationA", "mixA", "soloA", "powerA", "evenA" },
            { "driveB", "circuitB", "outputB", "gainCompensationB", "mixB", "soloB", "powerB", "evenB" },
            { "driveC", "circuitC", "outputC", "gainCompensationC", "mixC", "soloC", "powerC", "evenC" },
            { "driveD", "circuitD", "outputD", "gainCompensationD", "mixD", "soloD", "powerD", "evenD" },
        };

        for (const auto& list : lists)
            appendVisibilityList (info, list, (int) std::size (list));
    }

    static constexpr const char* evenNames[numBands] { "evenA", "evenB", "evenC", "evenD" };

    for (int b = 0; b < numBands; ++b)
    {
        // Only the four circuit parameters get the entries below; every other index passes through
        // the loop unchanged.
        if (index != bandParameters[b].circuit)
            continue;

        // Only "Omega" shows the band's even amount.
        for (int choice = 0; choice < (int) Circuit::omega; ++choice)
            appendVisibilityEntry (info, "NONE");

        // Comes after one "NONE" per circuit below omega, so this name takes the position of omega
        // itself. Adding a circuit before omega moves it along without a change here.
        appendVisibilityEntry (info, evenNames[b]);
    }

    return true;
}

//==============================================================================
double Processor::soloTarget (const Band& band, bool anySolo) const noexcept
{
    // With no solo anywhere every band is open; otherwise only soloed bands are. Soloing B alone
    // gives the targets 0, 1, 0, 0.
    return ! anySolo || band.settings.solo ? 1.0 : 0.0;
}

// One solo switch can change the target of every band, so all gates are set again together. The
// first pass has to finish before any target is known.
void Processor::updateSoloGates (bool ramped) noexcept
{
    bool anySolo = false;

    for (const auto& band : bands)
        anySolo = anySolo || band.settings.solo;

    for (auto& band : bands)
    {
        if (ramped)
            band.soloGate.start (soloTarget (band, anySolo), lineRampSteps (sampleRate, shortRampMs));
        else
            band.soloGate.jumpTo (soloTarget (band, anySolo));
    }
}

// Restarts all four ramps even if only one setting changed. The others keep their targets, but one
// still moving gets a fresh 10 ms for the rest of its way.
void Processor::startBandRamps (Band& band) noexcept
{
    const auto& settings = band.settings;
    band.drive.start (settings.driveDb, lineRampSteps (sampleRate, shortRampMs));
    band.outputFactor.start (std::pow (10.0, settings.outputDb * 0.05), lineRampSteps (sampleRate, shortRampMs));
    band.compensation.start (settings.gainCompensation ? 1.0 : 0.0, lineRampSteps (sampleRate, shortRampMs));
    band.mix.start (settings.mixPercent * 0.01, lineRampSteps (sampleRate, shortRampMs));
}

void Processor::initialise()
{
    // Clears the filters' state, so that nothing from an earlier run sounds in the new one.
    splitLeft.reset();
    splitRight.reset();

    for (auto& crossover : sortedCrossovers)
        crossover = 0.0;

    // The crossovers sweep up from the bottom of their range over 10 ms.
    for (int i = 0; i < 3; ++i)
    {
        crossoverRamps[i].jumpTo (0.0);
        crossoverRamps[i].start (crossoverHz[i], lineRampSteps (sampleRate, shortRampMs));
    }

    for (auto& band : bands)
    {
        const auto& settings = band.settings;
        // These values jump straight to the stored settings, so a new run starts with the right
        // drive, level and mix; only the crossovers and the power amount are ramped in.
        band.drive.jumpTo (settings.driveDb);
        band.outputFactor.jumpTo (std::pow (10.0, settings.outputDb * 0.05));
        band.compensation.jumpTo (settings.gainCompensation ? 1.0 : 0.0);
        band.mix.jumpTo (settings.mixPercent * 0.01);
        // None of the three values can be negative, so -1 matches nothing and the first sample is
        // forced to compute the derived gains.
        band.lastDrive = band.lastOutput = band.lastCompensation = -1.0;

        // The saturation of a powered band fades in over 100 ms.
        band.power.jumpTo (0.0);

        // A band that is switched off stays at 0, and process() then passes it on unsaturated.
        if (settings.power)
            band.power.start (1.0, lineRampSteps (sampleRate, powerRampMs));
    }

    updateSoloGates (false);
}

// Stores the value in every case, but starts ramps only once initialised, since initialise() sets
// them from the stored settings anyway.
void Processor::parameterChanged (int index, double value, double)
{
    switch (index)
    {
        case crossover1Index:
        case crossover2Index:
        case crossover3Index:
        {
            const auto crossover = index == crossover1Index ? 0 : index == crossover2Index ? 1 : 2;
            // Kept as given, even if the three frequencies are out of order; process() sorts them
            // for each sample.
            crossoverHz[crossover] = value;

            if (initialised)
                crossoverRamps[crossover].start (value, lineRampSteps (sampleRate, shortRampMs));

            return;
        }

        case showBandIndex: showBand = value; return;

        default: break;
    }

    // The global parameters have returned by now, so what is left should belong to a band; an
    // unknown index is ignored.
    const auto parameter = findBandParameter (index);

    if (parameter.band < 0)
        return;

    auto& band = bands[(size_t) parameter.band];
    auto& settings = band.settings;
    const auto field = parameter.field;

    if (field == &BandParameterIndices::power)
    {
        // Switches count as on from 0.5 upwards.
        settings.power = value >= 0.5;

        if (initialised)
            band.power.start (settings.power ? 1.0 : 0.0, lineRampSteps (sampleRate, powerRampMs));

        return;
    }

    if (field == &BandParameterIndices::solo)
    {
        settings.solo = value >= 0.5;

        if (initialised)
            updateSoloGates (true);

        return;
    }

    if (field == &BandParameterIndices::even)
    {
        settings.evenPercent = value;
        return;
    }

    if (field == &BandParameterIndices::circuit)
    {
        // The circuit has no ramp: process() reads it at the start of a block, so a change is
        // heard from the next block on.
        settings.circuit = std::clamp (value, 0.0, highestStoredCircuit);
        return;
    }

    if (field == &BandParameterIndices::drive)
        settings.driveDb = snapDriveDecibels (value);
    else if (field == &BandParameterIndices::output)
        settings.outputDb = snapOutputDecibels (value);
    else if (field == &BandParameterIndices::gainCompensation)
        settings.gainCompensation = value >= 0.5;
    else if (field == &BandParameterIndices::mix)
        settings.mixPercent = value;

    // Power, solo, even and circuit have returned above, so only the four ramped settings get
    // here.
    if (initialised)
        startBandRamps (band);
}

//==============================================================================
void Processor::process (double** channels, int numChannels, int numSamples)
{
    // Both stereo channels are required; without them the buffers are left untouched. Channels
    // beyond the second are ignored.
    if (channels == nullptr || numSamples <= 0 || numChannels < 2 || channels[0] == nullptr || channels[1] == nullptr)
        return;

    initialiseIfNeeded();

    auto* left = channels[0];
    auto* right = channels[1];

    int circuits[numBands];

    // The stored circuit is a double, so it is rounded to a whole choice and limited to 0 to 8,
    // once per block.
    for (int b = 0; b < numBands; ++b)
        circuits[b] = (int) std::clamp (std::lround (bands[(size_t) b].settings.circuit), 0L, 8L);

    for (int i = 0; i < numSamples; ++i)
    {
        double mixes[numBands], gates[numBands], powers[numBands];

        for (int b = 0; b < numBands; ++b)
        {
            auto& band = bands[(size_t) b];
            // Each ramp is taken exactly once per sample, even for a band that is switched off or
            // muted, so that all of them keep time with the signal.
            const auto driveDb = band.drive.take();
            const auto outputFactor = band.outputFactor.take();
            const auto compensation = band.compensation.take();
            mixes[b] = band.mix.take();
            gates[b] = band.soloGate.take();

            // The powers of ten are costly, so they are worked out again only while a ramp moves;
            // on settled samples the cached gains are reused.
            if (driveDb != band.lastDrive || outputFactor != band.lastOutput || compensation != band.lastCompensation)
            {
                // With compensation fully on, the output is lowered by half the drive in dB.
                band.driveGain = std::pow (10.0, driveDb * 0.05);
                // Rises from 0 at no drive to 1 at 3 dB and stays there: 1.5 dB gives 0.5, an even
                // blend of the linear and the shaped signal.
                band.blend = std::clamp (driveDb, 0.0, 3.0) / 3.0;
                // At 12 dB of drive, full compensation and 0 dB output this is -6 dB, about 0.501.
                // The drive gain is about 3.98, so a signal the curve leaves alone still comes out
                // about 6 dB louder.
                band.outputGain = outputFactor * std::pow (10.0, -driveDb * 0.5 * compensation * 0.05);
                band.lastDrive = driveDb;
                band.lastOutput = outputFactor;
                band.lastCompensation = compensation;
            }
        }

        // The crossovers may be set in any order: the lowest splits first.
        double crossovers[3] { crossoverRamps[0].take(), crossoverRamps[1].take(), crossoverRamps[2].take() };
        // Sorted per sample and not on a parameter change, because two ramps can cross on the way
        // to their targets. 2000, 200 and 10000 Hz split at 200, 2000 and 10000.
        std::sort (std::begin (crossovers), std::end (crossovers));

        for (int c = 0; c < 3; ++c)
        {
            sortedCrossovers[c] = crossovers[c];
            // Both sides get the same frequencies, so the left and right bands stay matched while
            // the crossovers sweep.
            splitLeft.design (c, crossovers[c], sampleRate);
            splitRight.design (c, crossovers[c], sampleRate);
        }

        for (int b = 0; b < numBands; ++b)
            powers[b] = bands[(size_t) b].power.take();

        const auto bandsL = splitLeft.split (left[i]);
        const auto bandsR = splitRight.split (right[i]);
        double outL = 0.0, outR = 0.0;

        for (int b = 0; b < numBands; ++b)
        {
            const auto& band = bands[(size_t) b];
            auto bandL = bandsL[(size_t) b];
            auto bandR = bandsR[(size_t) b];
            const auto power = powers[b];

            // At zero power the band skips drive, curve and output gain altogether and goes on
            // dry. Switching a band off thus bypasses its processing; it doesn't mute it.
            if (power > 0.0)
            {
                // Below 3 dB of drive the curve fades in; the mix cross-fades dry and
                // wet; the power amount fades the whole band processing.
                const auto amount = power * mixes[b];
                const auto driveGain = band.driveGain, blend = band.blend, outputGain = band.outputGain;
                const auto circuit = circuits[b];

                const auto drivenL = driveGain * bandL;
                const auto drivenR = driveGain * bandR;
                // Without drive the blend is 0 and shape() isn't called, which leaves the band
                // linear with only its output gain applied.
                const auto wetL =
                    outputGain * (blend > 0.0 ? drivenL + blend * (shape (circuit, drivenL) - drivenL) : drivenL);
                const auto wetR =
                    outputGain * (blend > 0.0 ? drivenR + blend * (shape (circuit, drivenR) - drivenR) : drivenR);
                // Moves from dry towards wet by `amount`: half power with a 50 % mix gives 0.25, a
                // quarter of the way. The output gain is part of the wet signal, so it fades with
                // it.
                bandL += amount * (wetL - bandL);
                bandR += amount * (wetR - bandR);
            }

            // The gate comes after the mix, so a band closed by another band's solo loses its dry
            // share too.
            outL += bandL * gates[b];
            outR += bandR * gates[b];
        }

        // Written only after both inputs of this sample have been split, since the output replaces
        // the input in the same buffers.
        left[i] = outL;
        right[i] = outR;
    }
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::Multisat4
