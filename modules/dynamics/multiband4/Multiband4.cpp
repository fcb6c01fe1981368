/*
 * Splits a stereo signal into four bands, compresses each with its own detector and adds them up
 * again. Parameter changes land in per-band settings and ramps; process then designs the
 * crossovers, splits each sample, runs every band through runBand and records the reductions for
 * the outputs and meters. The bands share one interleaved lookahead buffer and one write position,
 * which moves on only after all four have written and read. initialise sizes and clears everything
 * that depends on the sample rate, so it must run before audio does. The parameter rows and names
 * are composed at compile time from one description of a band.
 */
#include "modules/dynamics/multiband4/Multiband4.h"

#include "modules/api/ParameterRows.h"
#include "modules/dsp/Decibels.h"
#include "modules/dsp/ReferenceRate.h"

#include <iterator>
#include <limits>

namespace Quorvex::CppFx::Multiband4
{

namespace
{
    /** The order in which a band lists its fields: band A's differs from the others'. */
    constexpr BandField bandAFields[parametersPerBand] {
        BandField::knee,   BandField::inputGain, BandField::mode,  BandField::outputGain, BandField::mix,
        BandField::attack, BandField::release,   BandField::ratio, BandField::threshold
    };

    constexpr BandField otherBandFields[parametersPerBand] {
        BandField::knee, BandField::ratio,  BandField::inputGain, BandField::mode,     BandField::outputGain,
        BandField::mix,  BandField::attack, BandField::release,   BandField::threshold
    };

    // Both the row table and the lookups from index to field and back go through this function, so
    // they cannot disagree. The same offset means different fields: position 3 is the output gain
    // in band A but the mode in bands B to D.
    constexpr const BandField* fieldsOfBand (int band) noexcept { return band == 0 ? bandAFields : otherBandFields; }

    //==============================================================================
    // One band's parameters, the same for the four bands but for the band's letter, which
    // ends each id and name: "multiband4/bandB/kneeB", "Knee B". The band's power and solo
    // switches are rows of the global part: "multiband4/powerB", "Power B".

    static_assert ((int) BandField::threshold + 1 == parametersPerBand, "a band has one parameter per field");

    /** A field's id within its band, without the letter ("knee"), and its name ("Knee"). */
    struct BandFieldName
    {
        const char* id;
        const char* name;
    };

    // Returns the parts shared by all bands; namesOfBand adds the letter. The empty pair after the
    // switch only serves values outside the enum.
    constexpr BandFieldName bandFieldName (BandField field) noexcept
    {
        switch (field)
        {
            case BandField::knee: return { "knee", "Knee" };
            case BandField::inputGain: return { "inputGain", "Input Gain" };
            case BandField::mode: return { "mode", "Mode" };
            case BandField::outputGain: return { "outputGain", "Output Gain" };
            case BandField::mix: return { "mix", "Mix" };
            case BandField::attack: return { "attack", "Attack" };
            case BandField::release: return { "release", "Release" };
            case BandField::ratio: return { "ratio", "Ratio" };
            case BandField::threshold: return { "threshold", "Threshold" };
        }

        return { "", "" };
    }

    /** A field's row, given the band's id and name of it. */
    constexpr ParameterRowBuilder bandFieldRow (BandField field, const char* id, const char* name) noexcept
    {
        // The ranges here must match the limits in gridOf, because snapToBandGrid clamps to the
        // grid: a wider slider range alone would show values that the audio does not use.
        switch (field)
        {
            case BandField::knee: return slider (id, name, "dB").range (0.0, 24.0, 0.01).order (15).skewCentre (4.0);
            case BandField::inputGain: return slider (id, name, "dB").range (-24.0, 24.0, 0.01).order (6);
            case BandField::mode: return list (id, name, { "Peak", "Rms" }).order (14);
            case BandField::outputGain: return slider (id, name, "dB").range (-24.0, 24.0, 0.01).order (13);
            case BandField::mix: return slider (id, name, "%").range (0.0, 100.0, 1.0).defaultValue (100.0).order (12);
            case BandField::attack: return slider (id, name, "ms").range (0.0, 1000.0, 0.1).order (10).skewCentre (5.0);
            case BandField::release:
                return slider (id, name, "ms")
                    .range (1.0, 3000.0, 0.01)
                    .defaultValue (30.0)
                    .order (11)
                    .skewCentre (500.0);
            case BandField::ratio:
                return slider (id, name, ":1").range (1.0, 100.0, 0.01).defaultValue (4.0).order (7).skewCentre (4.0);
            case BandField::threshold:
                return slider (id, name, "dB").range (-60.0, 0.0, 0.01).order (8).skewCentre (-18.0);
        }

        return slider (id, name);
    }

    constexpr ParameterRowBuilder powerRow (const char* id, const char* name) noexcept
    {
        return toggle (id, name).defaultValue (1.0).order (17);
    }
    constexpr ParameterRowBuilder soloRow (const char* id, const char* name) noexcept
    {
        return toggle (id, name).order (16);
    }

    /** A text put together at compile time, long enough for every id and name of a band. */
    struct ComposedText
    {
        // The zeroed array ends each text with a null as long as at most 31 characters are
        // written. The longest, "multiband4/bandA/outputGainA", takes 28. A longer one would write
        // out of bounds during constant evaluation and so stop the build rather than corrupt
        // memory.
        char chars[32] {};
        int length = 0;

        constexpr ComposedText& operator<< (const char* text) noexcept
        {
            while (*text != 0)
                chars[length++] = *text++;

            return *this;
        }

        constexpr ComposedText& operator<< (char c) noexcept
        {
            chars[length++] = c;
            return *this;
        }
    };

    /** The ids and names of one band's parameters: the last part of the id ("kneeB" of
        "multiband4/bandB/kneeB"), the whole id and the name. */
    struct BandNames
    {
        // These arrays are indexed by the field's enum value, not by its position in the band's
        // parameter list.
        ComposedText localIds[parametersPerBand], ids[parametersPerBand], names[parametersPerBand];
        ComposedText localPowerId, powerId, powerName;
        ComposedText localSoloId, soloId, soloName;
    };

    // Builds all texts of one band, 0 giving the letter A and 3 giving D. The loop casts f to
    // BandField, which relies on the fields being numbered from 0 without gaps.
    constexpr BandNames namesOfBand (int band) noexcept
    {
        const auto letter = (char) ('A' + band);
        BandNames names {};

        for (int f = 0; f < parametersPerBand; ++f)
        {
            const auto field = bandFieldName ((BandField) f);
            names.localIds[f] << field.id << letter;
            // The local id has to be composed first, since the full id is built from it.
            names.ids[f] << "multiband4/band" << letter << '/' << names.localIds[f].chars;
            names.names[f] << field.name << ' ' << letter;
        }

        names.localPowerId << "power" << letter;
        names.powerId << "multiband4/" << names.localPowerId.chars;
        names.powerName << "Power " << letter;
        names.localSoloId << "solo" << letter;
        names.soloId << "multiband4/" << names.localSoloId.chars;
        names.soloName << "Solo " << letter;
        return names;
    }

    // Namespace-scope constants live as long as the program, so pointers into these texts stay
    // valid for the rows and the visibility lists.
    constexpr BandNames bandNames[numBands] { namesOfBand (0), namesOfBand (1), namesOfBand (2), namesOfBand (3) };

    // Places each row by its enum index instead of by order of writing, so the statements may be
    // rearranged freely while the indices stay in charge of the layout.
    constexpr std::array<CppModuleParameterRow, numParameters> makeParameterRows() noexcept
    {
        std::array<CppModuleParameterRow, numParameters> rows {};

        // The global part: power and solo of bands D to A, then the rest.
        for (int band = 0; band < numBands; ++band)
        {
            const auto& names = bandNames[band];
            // Power and solo rows count down from band A, so band D sits three places below it.
            // parameterChanged undoes this with the same subtraction, and the two must be changed
            // together.
            rows[(size_t) (powerAIndex - band)] = powerRow (names.powerId.chars, names.powerName.chars);
            rows[(size_t) (soloAIndex - band)] = soloRow (names.soloId.chars, names.soloName.chars);
        }

        rows[sidechainIndex] = toggle ("multiband4/enableSidechain", "Enable Sidechain").order (-1);
        // The three crossovers take orders 0, 2 and 4 (one row of the module editor's grid,
        // low to high) rather than 0, 1 and 2, and the band choice is a plain list at order 5
        // rather than a vertical button list at 4: the editor then reads the splits from left
        // to right. Only the editor's layout sees these two fields.
        rows[crossover1Index] = slider ("multiband4/crossover1", "Crossover1", "Hz")
                                    .range (20.0, 20000.0, 1.0)
                                    .defaultValue (200.0)
                                    .order (0)
                                    .skewCentre (700.0);
        rows[crossover2Index] = slider ("multiband4/crossover2", "Crossover2", "Hz")
                                    .range (20.0, 20000.0, 1.0)
                                    .defaultValue (2000.0)
                                    .order (2)
                                    .skewCentre (700.0);
        rows[showBandIndex] = list ("multiband4/showBand", "Show Band", { "BandA", "BandB", "BandC", "BandD" })
                                  .defaultValue (1.0)
                                  .order (5);
        rows[crossover3Index] = slider ("multiband4/crossover3", "Crossover3", "Hz")
                                    .range (20.0, 20000.0, 1.0)
                                    .defaultValue (10000.0)
                                    .order (4)
                                    .skewCentre (700.0);
        rows[lookaheadIndex] = slider ("multiband4/lookahead", "Lookahead", "ms")
                                   .range (0.0, 10.0, 0.01)
                                   .order (3)
                                   .styleKey ("valueBox")
                                   .latencyRole (CppModuleLatencyRole::lookaheadMs);

        // The bands, A to D, each in its own order.
        for (int band = 0; band < numBands; ++band)
        {
            for (int position = 0; position < parametersPerBand; ++position)
            {
                // The row's place goes by position, its texts by field. For band B, position 1 is
                // the ratio, so that row gets "Ratio B"; using the position for the names as well
                // would label it with another field.
                const auto field = fieldsOfBand (band)[position];
                const auto* id = bandNames[band].ids[(int) field].chars;
                const auto* name = bandNames[band].names[(int) field].chars;
                rows[(size_t) (firstBandIndex + band * parametersPerBand + position)] = bandFieldRow (field, id, name);
            }
        }

        return rows;
    }
}

const std::array<CppModuleParameterRow, numParameters> parameterRows = makeParameterRows();

namespace
{
    // The inverse of parameterIndexOf, for indices from firstBandIndex on. An offset of 10 with
    // nine parameters per band gives band 1, position 1: the ratio of band B.
    BandField fieldOf (int index) noexcept
    {
        const auto band = (index - firstBandIndex) / parametersPerBand;
        const auto position = (index - firstBandIndex) % parametersPerBand;
        return fieldsOfBand (band)[position];
    }

    // Evenly spaced values from minimum to maximum, with both ends counted in `points`; the
    // spacing is therefore the range divided by points - 1.
    struct Grid
    {
        double minimum, maximum;
        int points;
    };

    constexpr Grid gridOf (BandField field) noexcept
    {
        switch (field)
        {
            case BandField::inputGain:
            case BandField::outputGain: return { -24.0, 24.0, 4900 };
            case BandField::knee: return { 0.0, 24.0, 2500 };
            case BandField::attack: return { 0.0, 1000.0, 100100 };
            case BandField::release: return { 1.0, 3000.0, 300000 };
            case BandField::ratio: return { 1.0, 100.0, 10000 };
            case BandField::threshold: return { -60.0, 0.0, 6100 };
            // No points means no grid: snapToBandGrid passes the mode and the mix through
            // unchanged.
            case BandField::mode:
            case BandField::mix: break;
        }

        return { 0.0, 0.0, 0 };
    }

}

// Searches the band's own list, since a field's offset depends on the band. Gives -1 for a field
// that is not listed.
int parameterIndexOf (int band, BandField field) noexcept
{
    const auto* fields = fieldsOfBand (band);

    for (int i = 0; i < parametersPerBand; ++i)
        if (fields[i] == field)
            return firstBandIndex + band * parametersPerBand + i;

    return -1;
}

// Moves a value to the nearest grid point. For a threshold of -18 dB the step is 60 / 6099, about
// 0.00984 dB; the value lies 4269.3 steps above -60 and snaps to step 4269, about -18.003 dB.
double snapToBandGrid (BandField field, double value) noexcept
{
    const auto grid = gridOf (field);

    // Also protects the division below, which would be by zero for a single point.
    if (grid.points < 2)
        return value;

    const auto step = (grid.maximum - grid.minimum) / (double) (grid.points - 1);
    const auto snapped = grid.minimum + std::round ((value - grid.minimum) / step) * step;
    // Holds values from outside the range, and rounding errors at its ends, within the limits.
    return std::clamp (snapped, grid.minimum, grid.maximum);
}

//==============================================================================
namespace
{
    /** A ramp's new target: a segment of `steps` (at least 1) from where it is, unless it
        already rests on that target.
    */
    void plan (Dsp::LinearSegment& ramp, double target, int steps) noexcept
    {
        // Leaving a resting ramp alone matters most for the crossovers: a needless start would
        // mark them as moving and make process redesign the filters at every sample for 10 ms. A
        // ramp that is still moving restarts from its current value.
        if (! (target == ramp.target && ramp.current == ramp.target && ! ramp.isMoving()))
            ramp.start (target, (double) std::max (steps, 1));
    }
}

//==============================================================================
Processor::Processor()
    : StoredValueModule (ModuleType::multiband4, ParameterTable (parameterRows.data(), numParameters),
                         ChannelLayout { 4, 7, true, 2, 3 })
{
    // The defaults go through the same snapping as values set later, because they are not grid
    // points themselves. 0 dB falls midway between two gain points about 0.0098 dB apart, so the
    // gain in use is about 0.005 dB off unity; a release of 30 ms becomes about 30.0004 ms.
    for (auto& band : bands)
    {
        auto& settings = band.settings;
        settings.inputGain = Dsp::decibelsToGain (snapToBandGrid (BandField::inputGain, 0.0));
        settings.outputGain = Dsp::decibelsToGain (snapToBandGrid (BandField::outputGain, 0.0));
        settings.releaseMs = snapToBandGrid (BandField::release, 30.0);
    }

    // Sized for the default rate now, so that a process call before any prepare (or
    // after a reset) never allocates.
    initialise();
}

// Meter 0 is the overall reduction, 1 to 4 are bands A to D on consecutive channels; any other
// index gives -1.
int Processor::getOutputParameterChannel (int index) const
{
    if (index == 0)
        return overallReductionChannel;

    return index >= 1 && index <= numBands ? firstBandReductionChannel + index - 1 : -1;
}

bool Processor::getOutputParameterInfo (int index, CppModuleOutputParameterInfo* info) const
{
    if (info == nullptr)
        return false;

    // Clearing comes before the index check, so a caller with a bad index gets false and an
    // emptied record rather than leftovers.
    clearModuleRecord (*info);

    static constexpr const char* ids[] { "gainReduction", "gainReduction_bandA", "gainReduction_bandB",
                                         "gainReduction_bandC", "gainReduction_bandD" };
    static constexpr const char* names[] { "Gain Reduction", "Band A", "Band B", "Band C", "Band D" };

    if (index < 0 || index >= (int) std::size (ids))
        return false;

    copyModuleText (info->paramId, ids[index]);
    copyModuleText (info->name, names[index]);
    info->isSecondaryMeter = index == 0 ? 0 : 1;
    info->meterGroup = index == 0 ? -1 : 9;
    info->channel = getOutputParameterChannel (index);
    return true;
}

// Takes the base class's description and extends it for the band choice only. The lists are
// appended in the order A to D, the same as the choices, so each choice is paired with its own
// band.
bool Processor::getParameterInfo (int index, CppModuleParameterInfo* info) const
{
    if (! TableModule::getParameterInfo (index, info))
        return false;

    if (index == showBandIndex)
    {
        // Each choice shows its band's controls, named by the last part of their ids.
        for (const auto& names : bandNames)
        {
            const auto id = [&names] (BandField field) { return names.localIds[(int) field].chars; };
            const char* const list[] { id (BandField::inputGain), id (BandField::threshold), id (BandField::mode),
                                       id (BandField::release),   id (BandField::attack),    id (BandField::outputGain),
                                       id (BandField::mix),       id (BandField::knee),      id (BandField::ratio),
                                       names.localSoloId.chars,   names.localPowerId.chars };
            appendVisibilityList (info, list, (int) std::size (list));
        }
    }

    return true;
}

//==============================================================================
int Processor::rampSteps() const noexcept { return std::max ((int) std::round (sampleRate * 10.0 * 0.001), 1); }

// One band's solo concerns all four: with only B soloed, A, C and D head for 0, and once no band
// is soloed they all return to 1. Every target is therefore worked out again at each change.
void Processor::updateSoloTargets() noexcept
{
    bool anySolo = false;

    for (const auto& band : bands)
        anySolo = anySolo || band.settings.solo;

    for (auto& band : bands)
    {
        const auto target = band.settings.solo || ! anySolo ? 1.0 : 0.0;

        // Before initialisation there is no sound to smooth, so the gain jumps; afterwards it
        // glides over 10 ms to avoid a click.
        if (initialised)
            plan (band.soloRamp, target, rampSteps());
        else
            band.soloRamp.jumpTo (target);
    }
}

void Processor::initialise()
{
    const auto rate = sampleRate;

    mainLeft.reset();
    mainRight.reset();
    sidechainLeft.reset();
    sidechainRight.reset();

    // Times are kept as sample counts, at least 1 so that the reciprocals below stay finite. At 48
    // kHz the peak release takes 96 samples and the presence 192.
    peakReleaseCoefficient = std::max (rate * 0.002, 1.0);
    presenceCoefficient = std::max (rate * 0.004, 1.0);
    peakReleasePerSample = 1.0 / peakReleaseCoefficient;
    presencePerSample = 1.0 / presenceCoefficient;
    const auto rmsLength = std::max (1, Dsp::ReferenceRate::wholeSamples (1000.0, rate));

    for (auto& band : bands)
    {
        band.peak[0] = band.peak[1] = 0.0;
        band.rms[0].clear (rmsLength);
        band.rms[1].clear (rmsLength);
        band.sumEnvelope = 0.0;
        band.presence = {};
        band.reduction = {};

        // Power, output gain and mix start right at their settings, unlike the crossovers below,
        // which sweep.
        band.powerRamp.jumpTo (band.settings.power ? 1.0 : 0.0);
        band.outputGainRamp.jumpTo (band.settings.outputGain);
        band.mixRamp.jumpTo (band.settings.mix);
    }

    updateSoloTargets();

    // The crossovers sweep up from the bottom over 10 ms after every prepare.
    const auto steps = rampSteps();

    for (int i = 0; i < 3; ++i)
    {
        crossoverRamps[i].jumpTo (0.0);
        plan (crossoverRamps[i], crossoverHz[i], steps);
        validCrossovers[i] = 0.0;
    }

    mainLeft.design (Crossover::lowestFrequency, Crossover::lowestFrequency, Crossover::lowestFrequency, rate);
    mainRight.design (Crossover::lowestFrequency, Crossover::lowestFrequency, Crossover::lowestFrequency, rate);

    // Lookahead lines, a power of two long; their length depends on the rate only.
    maximumUsableDelay = std::ceil (rate * 10.0 * 0.001) + 1.0;
    // The extra samples leave room for the longest delay and the neighbour that interpolation
    // needs. At 48 kHz 483 samples are needed, which gives a line of 512; a power of two lets
    // positions wrap with a mask.
    const auto needed = (int) std::ceil (rate * 0.01) + 3;
    int length = 1;

    while (length < needed)
        length <<= 1;

    // Memory is assigned anew only when the length changes; 44.1 and 48 kHz both use 512, for
    // example. Otherwise the old audio is just cleared, which is what keeps a repeated initialise
    // free of allocation.
    if (length != lineLength)
    {
        lineLength = length;
        lines.assign ((size_t) (lineLength * numLines), 0.0);
    }
    else
    {
        std::fill (lines.begin(), lines.end(), 0.0);
    }

    lineMask = lineLength - 1;
    writePosition = 0;

    // The lookahead is rounded to whole samples, so 5 ms at 48 kHz is 240. With both delays equal
    // and the fade at 1, no delay change is pending.
    oldDelay = newDelay = std::max (std::round (lookaheadMs * rate * 0.001), 0.0);
    lookaheadFade.jumpTo (1.0);
}

void Processor::parameterChanged (int index, double value, double)
{
    // The order of these tests matters: power indices lie below the solo ones, so testing the
    // solos first would catch them too and compute a band outside the array.
    if (index <= powerAIndex)
    {
        powerChanged (bands[(size_t) (powerAIndex - index)], value);
        return;
    }

    if (index <= soloAIndex)
    {
        bands[(size_t) (soloAIndex - index)].settings.solo = value >= 0.5;
        updateSoloTargets();
        return;
    }

    switch (index)
    {
        // process copies this flag once per call, so a change is heard from the next block on.
        case sidechainIndex: sidechainOn = value >= 0.5; return;
        case showBandIndex: showBand = value; return;

        case crossover1Index:
        case crossover2Index:
        case crossover3Index:
        {
            const auto crossover = index == crossover1Index ? 0 : index == crossover2Index ? 1 : 2;
            // Stored in any case: before initialisation no ramp is planned, and initialise later
            // sweeps towards this value.
            crossoverHz[crossover] = value;

            if (initialised)
                plan (crossoverRamps[crossover], value, rampSteps());

            return;
        }

        case lookaheadIndex: lookaheadChanged (value); return;
        default: break;
    }

    bandValueChanged (index, value);
}

// Switching a band off does not silence it. The ramp fades runBand from the processed signal to
// the band's plain split signal.
void Processor::powerChanged (Band& band, double value) noexcept
{
    band.settings.power = value >= 0.5;
    const auto target = band.settings.power ? 1.0 : 0.0;

    if (initialised)
        plan (band.powerRamp, target, rampSteps());
    else
        band.powerRamp.jumpTo (target);
}

void Processor::lookaheadChanged (double value) noexcept
{
    lookaheadMs = value;
    const auto delay = std::max (std::round (value * sampleRate * 0.001), 0.0);

    if (initialised)
    {
        // Fade from the delay being heard now to the new one.
        oldDelay += (newDelay - oldDelay) * std::clamp (lookaheadFade.current, 0.0, 1.0);
        // If a change arrives halfway through a fade from 0 to 480 samples, the old delay has just
        // become 240, so the new fade starts where the read position really is and does not jump.
        newDelay = delay;
        // The jump must come before the start, because a segment begins at the ramp's current
        // value.
        lookaheadFade.jumpTo (0.0);
        lookaheadFade.start (1.0, (double) std::max ((int) std::round (sampleRate * 0.01), 1));
    }
    else
    {
        oldDelay = newDelay = delay;
        lookaheadFade.jumpTo (1.0);
    }
}

// Handles the per-band fields, so the index must be firstBandIndex or higher. Knee, mode, times,
// ratio and threshold only shape the detector and are simply stored; output gain and mix get ramps
// because they scale the audio at the end of the band.
void Processor::bandValueChanged (int index, double value) noexcept
{
    auto& band = bands[(size_t) ((index - firstBandIndex) / parametersPerBand)];
    auto& settings = band.settings;
    const auto field = fieldOf (index);
    const auto snapped = snapToBandGrid (field, value);

    // Settings are kept in both dB and linear form for the gains, so the sample loop multiplies
    // without converting.
    switch (field)
    {
        case BandField::knee: settings.kneeDb = snapped; break;
        case BandField::inputGain:
            settings.inputGainDb = snapped;
            settings.inputGain = Dsp::decibelsToGain (snapped);
            break;
        case BandField::mode: settings.mode = snapped; break;
        case BandField::attack: settings.attackMs = snapped; break;
        case BandField::release: settings.releaseMs = snapped; break;
        case BandField::ratio: settings.ratio = snapped; break;
        case BandField::threshold: settings.thresholdDb = snapped; break;

        case BandField::outputGain:
            settings.outputGainDb = snapped;
            settings.outputGain = Dsp::decibelsToGain (snapped);

            if (initialised)
                plan (band.outputGainRamp, settings.outputGain, rampSteps());
            else
                band.outputGainRamp.jumpTo (settings.outputGain);
            break;

        case BandField::mix:
            settings.mixPercent = snapped;
            settings.mix = snapped * 0.01;

            if (initialised)
                plan (band.mixRamp, settings.mix, rampSteps());
            else
                band.mixRamp.jumpTo (settings.mix);
            break;
    }
}

//==============================================================================
void Processor::orderCrossovers() noexcept
{
    // Reads the ramps' present values, so a crossing is noticed during a sweep. With splits at
    // 200, 2000 and 10000 Hz, raising the first to 3000 holds it at the last value below 2000; the
    // middle one also stays put, and the highest still follows its ramp.
    const auto lowest = crossoverRamps[0].current;
    const auto middle = crossoverRamps[1].current;
    const auto highest = crossoverRamps[2].current;

    // Out-of-order settings keep the last ordered frequencies in use.
    if (lowest < middle)
        validCrossovers[0] = lowest;

    if (lowest < middle && middle < highest)
        validCrossovers[1] = middle;

    if (middle < highest)
        validCrossovers[2] = highest;
}

// Gives left and right identical filters. The sidechain pair is designed only when it is used,
// which saves half the work during a sweep.
void Processor::designCrossovers (bool includeSidechain) noexcept
{
    const auto rate = std::max (sampleRate, 1.0);
    const auto f1 = validCrossovers[0], f2 = validCrossovers[1], f3 = validCrossovers[2];

    mainLeft.design (f1, f2, f3, rate);
    mainRight.design (f1, f2, f3, rate);

    if (includeSidechain)
    {
        sidechainLeft.design (f1, f2, f3, rate);
        sidechainRight.design (f1, f2, f3, rate);
    }
}

// Reads one line `delay` samples back, with linear interpolation. From write position 10 a delay
// of 2.25 gives 7.75: three quarters of the way from frame 7 to frame 8.
double Processor::readLine (int line, double delay) const noexcept
{
    const auto position = (double) writePosition - std::min (delay, maximumUsableDelay);
    const auto whole = std::floor (position);
    const auto fraction = position - whole;
    // The mask also wraps negative positions: at write position 2 a delay of 5 gives -3, which in
    // a line of 512 becomes 509.
    const auto i = (int) whole & lineMask;
    // Samples are interleaved by frame, all lines of one moment side by side, hence the stride of
    // numLines.
    const auto a = lines[(size_t) (i * numLines + line)];
    const auto b = lines[(size_t) (((i + 1) & lineMask) * numLines + line)];
    return a + fraction * (b - a);
}

// Turns one stereo detector sample into a reduction in dB, 0 or negative. It finds a level, asks
// the curve for a target and lets the reduction move there over the attack or release. It must run
// once per sample and band, because all its followers advance with each call.
double Processor::processDetector (Band& band, double dL, double dR) noexcept
{
    // A non-finite value is taken as silence, so it cannot poison the detector.
    dL = std::isfinite (dL) ? dL : 0.0;
    dR = std::isfinite (dR) ? dR : 0.0;

    // Peak and RMS are both kept up to date whatever the mode, so switching between them finds a
    // current level instead of a stale one.
    band.peak[0] = Dsp::followPeak (band.peak[0], std::abs (dL), peakReleasePerSample);
    band.peak[1] = Dsp::followPeak (band.peak[1], std::abs (dR), peakReleasePerSample);
    band.rms[0].push (dL);
    band.rms[1].push (dR);

    const auto& settings = band.settings;
    double level;

    if (settings.mode >= 0.5)
    {
        // The louder channel sets the level for both sides. Equal gain on left and right keeps the
        // stereo image in place.
        level = std::max (band.rms[0].level(), band.rms[1].level());
    }
    else
    {
        const auto floorTiny = [] (double envelopeNow) { return envelopeNow < 1.0e-20 ? 0.0 : envelopeNow; };
        level = std::max (floorTiny (band.peak[0]), floorTiny (band.peak[1]));
    }

    double target = 0.0;

    // Below the start of the knee the target stays 0, so the logarithm and the curve are skipped
    // for quiet samples. process refreshes this amplitude for each block from the threshold and
    // knee.
    if (level > band.quietAmplitude)
        target = bandCurveDecibels (Dsp::levelDecibels (level), settings.thresholdDb, settings.kneeDb, settings.ratio);

    // Signal presence: rises over 4 ms once anything is heard; it shortens the attack
    // at the onset of a signal.
    const auto sum = std::abs (dL + dR);
    auto& envelope = band.sumEnvelope;
    envelope = Dsp::followPeak (envelope, sum, presencePerSample);

    if (envelope < 1.0e-20)
        envelope = 0.0;

    // Aims at 1 while there is signal and at 0 in silence; the callback supplies the segment
    // length for each new target.
    band.presence.trackRestarting (envelope > 0.0 ? 1.0 : 0.0, [this] (double, double) { return presenceCoefficient; });

    // Every new target starts a segment: over the attack (scaled by the presence) towards
    // more reduction, over the release towards less.
    const auto reduction = band.reduction.trackRestarting (target, [&] (double newTarget, double current) {
        // At 48 kHz an attack of 10 ms is 480 samples; with the presence at 0.25, shortly after an
        // onset, only 120 are used. The minimum of one step below covers an attack of 0 and a
        // presence of 0.
        const auto steps = newTarget < current
                             ? std::clamp (band.presence.current, 0.0, 1.0) * settings.attackMs * sampleRate * 0.001
                             : settings.releaseMs * sampleRate * 0.001;
        return std::max (steps, 1.0);
    });

    // Flushes a vanishing remainder to exactly 0 dB.
    return std::abs (reduction) < 1.0e-20 ? 0.0 : reduction;
}

bool Processor::crossoversMoving() const noexcept
{
    return crossoverRamps[0].isMoving() || crossoverRamps[1].isMoving() || crossoverRamps[2].isMoving();
}

__attribute__ ((always_inline)) inline double Processor::runBand (Band& band, int b, double dryL, double dryR,
                                                                  bool useSidechain, double sideL, double sideR,
                                                                  double delay, double* frame, double& outL,
                                                                  double& outR) noexcept
{
    // Each ramp is read once per sample, power and solo included, so that all of them advance at
    // the same pace whatever the band is doing.
    const auto outputGain = band.outputGainRamp.take();
    const auto mix = band.mixRamp.take();
    const auto solo = band.soloRamp.take();
    const auto power = band.powerRamp.take();

    const auto gainedL = dryL * band.settings.inputGain;
    const auto gainedR = dryR * band.settings.inputGain;

    // The line is written before it is read, so a delay below one sample
    // interpolates towards the present sample.
    frame[2 * b] = gainedL;
    frame[2 * b + 1] = gainedR;
    // With no delay the line is bypassed, yet it is still written above, so raising the lookahead
    // later finds recent audio in it.
    const auto wetL = delay > 0.0 ? readLine (2 * b, delay) : gainedL;
    const auto wetR = delay > 0.0 ? readLine (2 * b + 1, delay) : gainedR;

    // The detector gets the undelayed signal while the audio comes out of the line later, so the
    // gain can fall before a peak arrives. A sidechain signal is used without the band's input
    // gain.
    const auto reduction =
        useSidechain ? processDetector (band, sideL, sideR) : processDetector (band, gainedL, gainedR);
    const auto gain = Dsp::gainForDecibels (reduction);

    // Power times mix sets how far the output moves from the plain band to the processed one. With
    // power 1, mix 0.5, a gain of 0.5 and both signals at 1, the result is 1 + 0.5 x (0.5 - 1) =
    // 0.75. Solo scales the sum, and the bands accumulate into the same outputs.
    outL += (dryL + power * mix * (gain * wetL * outputGain - dryL)) * solo;
    outR += (dryR + power * mix * (gain * wetR * outputGain - dryR)) * solo;
    return reduction;
}

// Runs after each sample of a sweep. When the last ramp arrives, the filters are designed once
// more, for the final frequencies; without that, the rest of the block would use those of one step
// earlier.
__attribute__ ((always_inline)) inline void Processor::stepCrossoverSweep (bool useSidechain, bool& sweeping) noexcept
{
    for (auto& ramp : crossoverRamps)
        ramp.step();

    if (! crossoversMoving())
    {
        orderCrossovers();
        designCrossovers (useSidechain);
        sweeping = false;
    }
}

// Writes the reductions to the channels that exist and keeps the lowest value of each. Since
// reductions are negative, the minimum is the strongest one of the block.
__attribute__ ((always_inline)) inline void Processor::recordReductions (double* const* reductionOut, int i,
                                                                         double overall, const double* reductions,
                                                                         double* blockMinimum) noexcept
{
    if (reductionOut[0] != nullptr)
        reductionOut[0][i] = overall;

    for (int b = 0; b < numBands; ++b)
        if (reductionOut[1 + b] != nullptr)
            reductionOut[1 + b][i] = reductions[b];

    blockMinimum[0] = std::min (blockMinimum[0], overall);

    for (int b = 0; b < numBands; ++b)
        blockMinimum[1 + b] = std::min (blockMinimum[1 + b], reductions[b]);
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0 || channels[0] == nullptr)
        return;

    initialiseIfNeeded();

    auto* left = channels[0];
    auto* right = numChannels >= 2 ? channels[1] : nullptr;
    const bool useSidechain = sidechainOn;

    // Sidechain inputs share channels 2 and 3 with the reduction outputs: each sample's
    // sidechain values are read before that sample's reductions are written.
    const auto* sideL = useSidechain && numChannels >= 3 ? channels[2] : nullptr;
    const auto* sideR = useSidechain && numChannels >= 4 ? channels[3] : nullptr;

    double* reductionOut[1 + numBands] {};

    for (int c = 0; c < 1 + numBands; ++c)
        if (overallReductionChannel + c < numChannels)
            reductionOut[c] = channels[overallReductionChannel + c];

    bool sweeping = crossoversMoving();

    // With the crossovers at rest one design serves the whole block; during a sweep the loop
    // designs before each split instead.
    if (! sweeping)
    {
        orderCrossovers();
        designCrossovers (useSidechain);
    }

    // Starting from 0 dB, the minima can only stay there or go down.
    double blockMinimum[1 + numBands] {};

    for (auto& band : bands)
        band.quietAmplitude = Dsp::kneeStartAmplitude (band.settings.thresholdDb, band.settings.kneeDb);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto xL = left[i];
        const auto xR = right != nullptr ? right[i] : 0.0;
        const auto sidechainL = sideL != nullptr ? sideL[i] : 0.0;
        const auto sidechainR = sideR != nullptr ? sideR[i] : 0.0;

        if (sweeping)
        {
            orderCrossovers();
            designCrossovers (useSidechain);
        }

        const auto fade = std::clamp (lookaheadFade.take(), 0.0, 1.0);
        // The fade moves the delay itself, so between two settings the read position slides
        // through fractional values, which readLine interpolates.
        const auto delay = oldDelay + fade * (newDelay - oldDelay);

        const auto bandsL = mainLeft.split (xL);
        const auto bandsR = mainRight.split (xR);
        Crossover::FourBandSplitter::Bands sideBandsL {}, sideBandsR {};

        if (useSidechain)
        {
            sideBandsL = sidechainLeft.split (sidechainL);
            sideBandsR = sidechainRight.split (sidechainR);
        }

        // All bands write into this one frame, two lines each.
        auto* frame = lines.data() + writePosition * numLines;
        double outL = 0.0, outR = 0.0, overall = 0.0;
        double reductions[numBands];

        for (int b = 0; b < numBands; ++b)
        {
            const auto reduction = runBand (bands[(size_t) b], b, bandsL[(size_t) b], bandsR[(size_t) b], useSidechain,
                                            sideBandsL[(size_t) b], sideBandsR[(size_t) b], delay, frame, outL, outR);
            reductions[b] = reduction;
            // The overall figure is the sum of the band reductions in dB: -3, -2, 0 and 0 give -5.
            overall += reduction;
        }

        // Moves on only now, after the last band: readLine measures its delay from this position,
        // so moving earlier would shift the later bands by a sample.
        writePosition = (writePosition + 1) & lineMask;

        left[i] = outL;

        if (right != nullptr)
            right[i] = outR;

        recordReductions (reductionOut, i, overall, reductions, blockMinimum);

        if (sweeping)
            stepCrossoverSweep (useSidechain, sweeping);
    }

    // The meters get one value per block, the deepest reduction; a non-finite one is shown as 0.
    for (int c = 0; c < 1 + numBands; ++c)
        outputParameterValues[c] = std::isfinite (blockMinimum[c]) ? std::min (blockMinimum[c], 0.0) : 0.0;
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::Multiband4
