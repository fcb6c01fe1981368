/*
 * Runs a stereo saturation chain sample by sample, with its parameter table and the lists that tie
 * some parameters to a tab or circuit choice. Stored values become ramp targets at the start of a
 * block. The ramps feed rampValues, and from those come both the per-sample controls and the
 * filter coefficients, so a change glides through gains, filters and switches alike. Both channels
 * share the controls and coefficients but keep their own filter and envelope state. initialise
 * must have prepared the ramps and that state before the first sample is processed.
 */
#include "modules/dynamics/saturatormk2/SaturatorMk2.h"

#include "modules/api/ParameterRows.h"
#include "modules/dsp/Decibels.h"
#include "modules/dsp/SaturationCurves.h"

#include <initializer_list>

namespace Quorvex::CppFx::SaturatorMk2
{

// A row's position is its parameter index, as used in values, ramps and rampValues, so moving a
// row means moving its Index constant too. The order() numbers are separate from that position.
const CppModuleParameterRow parameterRows[numParameters] {
    toggle ("saturatorMk2/dcFilter", "DC Filter").defaultValue (1.0).order (8),
    list ("saturatorMk2/showTab", "Show Tab", { "Drive", "PreFilter", "Focus", "PostEq" })
        .order (0)
        .styleKey ("buttonListVertical"),
    toggle ("saturatorMk2/compensate/gainCompensation", "Gain Compensation").defaultValue (1.0).order (9),
    slider ("saturatorMk2/mixStage/mix", "Mix", "%").range (0.0, 100.0, 0.01).defaultValue (100.0).order (7),
    toggle ("saturatorMk2/preFilter/preLpPower", "Pre LP Power").defaultValue (1.0).order (6),
    toggle ("saturatorMk2/preFilter/preHpPower", "Pre HP Power").order (7),
    slider ("saturatorMk2/preFilter/preHighpass", "Pre Highpass", "Hz")
        .range (20.0, 20000.0, 1.0)
        .defaultValue (250.0)
        .order (3)
        .styleKey ("sliderHorizontal")
        .skewCentre (700.0),
    slider ("saturatorMk2/preFilter/preLowpass", "Pre Lowpass", "Hz")
        .range (20.0, 20000.0, 1.0)
        .defaultValue (10000.0)
        .order (2)
        .styleKey ("sliderHorizontal")
        .skewCentre (700.0),
    list ("saturatorMk2/saturationDSP/circuit", "Circuit", Dsp::Saturation::circuitNames).order (4),
    slider ("saturatorMk2/saturationDSP/even", "Even", "%").range (0.0, 100.0, 1.0).defaultValue (100.0).order (5),
    slider ("saturatorMk2/inputStage/drive", "Drive", "dB")
        .range (0.0, 48.0, 0.01)
        .order (2)
        .styleKey ("sliderVertical"),
    slider ("saturatorMk2/outputStage/output", "Output", "dB")
        .range (-24.0, 12.0, 0.01)
        .order (6)
        .styleKey ("knobCenterFill")
        .skewCentre (0.0),
    slider ("saturatorMk2/lowHighShelf/peqLowFrequency", "PEQ Low Frequency", "Hz")
        .range (20.0, 20000.0, 1.0)
        .defaultValue (250.0)
        .order (2)
        .styleKey ("sliderHorizontal")
        .skewCentre (700.0),
    slider ("saturatorMk2/lowHighShelf/peqHighFrequency", "PEQ High Frequency", "Hz")
        .range (20.0, 20000.0, 1.0)
        .defaultValue (7000.0)
        .order (6)
        .styleKey ("sliderHorizontal")
        .skewCentre (700.0),
    slider ("saturatorMk2/lowHighShelf/peqLowGain", "PEQ Low Gain", "dB")
        .range (-12.0, 12.0, 0.01)
        .order (3)
        .styleKey ("knobCenterFill"),
    slider ("saturatorMk2/lowHighShelf/peqHighGain", "PEQ High Gain", "dB")
        .range (-12.0, 12.0, 0.01)
        .order (7)
        .styleKey ("knobCenterFill"),
    slider ("saturatorMk2/lowHighShelf/peqHighQ", "PEQ High Q", "Q")
        .range (0.1, 2.0, 0.001)
        .defaultValue (0.707)
        .order (9)
        .styleKey ("knobCenterFill")
        .skewCentre (0.707),
    slider ("saturatorMk2/lowHighShelf/peqLowQ", "PEQ Low Q", "Q")
        .range (0.1, 2.0, 0.001)
        .defaultValue (0.707)
        .order (5)
        .styleKey ("knobCenterFill")
        .skewCentre (0.707),
    slider ("saturatorMk2/focus/focusFrequency", "Focus Frequency", "Hz")
        .range (20.0, 20000.0, 1.0)
        .defaultValue (700.0)
        .order (2)
        .styleKey ("sliderHorizontal")
        .skewCentre (700.0),
    slider ("saturatorMk2/focus/focusAmount", "Focus Amount", "%").range (0.0, 100.0, 0.1).order (5),
    slider ("saturatorMk2/focus/focusWidth", "Focus Width", "%").range (0.0, 100.0, 0.1).defaultValue (50.0).order (3),
};

namespace
{
    // 80 ms, which is 3840 samples at 48 kHz. initialise gives it to the two shelf frequencies,
    // and parameterRampSeconds to the other ramps.
    constexpr double shelfFrequencyRampSeconds = 0.08;

    bool isShelfFrequency (int index) noexcept
    {
        return index == peqLowFrequencyIndex || index == peqHighFrequencyIndex;
    }
}

// Compares field by field with an absolute tolerance, whatever the unit. A field added to
// FilterSettings must go into both arrays at the same position, or a change to it would leave old
// coefficients in use.
bool FilterSettings::isCloseTo (const FilterSettings& other) const noexcept
{
    const double mine[] { preHighpassHz, preLowpassHz, lowShelfHz, highShelfHz, lowShelfDb, highShelfDb,
                          lowShelfQ,     highShelfQ,   focusHz,    focusAmount, focusWidth };
    const double theirs[] { other.preHighpassHz, other.preLowpassHz, other.lowShelfHz, other.highShelfHz,
                            other.lowShelfDb,    other.highShelfDb,  other.lowShelfQ,  other.highShelfQ,
                            other.focusHz,       other.focusAmount,  other.focusWidth };

    // The negated test makes NaN count as different: a comparison with NaN is false, so the
    // coefficients are worked out again rather than kept.
    for (size_t i = 0; i < std::size (mine); ++i)
        if (! (std::abs (mine[i] - theirs[i]) <= 1.0e-9))
            return false;

    return true;
}

Processor::Processor() noexcept : StoredValueModule (ModuleType::saturatorMk2, parameterRows, {}, standardOversampling)
{
}

// The base class fills info first, then the visibility lists are appended, one for each choice. A
// list's position matches the choice's index, so the order of the calls matters.
bool Processor::getParameterInfo (int index, CppModuleParameterInfo* info) const
{
    if (! TableModule::getParameterInfo (index, info))
        return false;

    if (index == showTabIndex)
    {
        appendVisibilityList (info, { "saturatorMk2/saturationDSP/circuit", "saturatorMk2/dcFilter",
                                      "saturatorMk2/inputStage/drive", "saturatorMk2/outputStage/output",
                                      "saturatorMk2/mixStage/mix", "saturatorMk2/compensate/gainCompensation",
                                      "saturatorMk2/saturationDSP/even" });
        appendVisibilityList (info, { "saturatorMk2/preFilter/preLowpass", "saturatorMk2/preFilter/preHighpass",
                                      "saturatorMk2/preFilter/preLpPower", "saturatorMk2/preFilter/preHpPower" });
        appendVisibilityList (info, { "saturatorMk2/focus/focusFrequency", "saturatorMk2/focus/focusAmount",
                                      "saturatorMk2/focus/focusWidth" });
        appendVisibilityList (info,
                              { "saturatorMk2/lowHighShelf/peqLowFrequency", "saturatorMk2/lowHighShelf/peqLowGain",
                                "saturatorMk2/lowHighShelf/peqLowQ", "saturatorMk2/lowHighShelf/peqHighFrequency",
                                "saturatorMk2/lowHighShelf/peqHighGain", "saturatorMk2/lowHighShelf/peqHighQ" });
    }
    else if (index == circuitIndex)
    {
        // The even amount only matters to Omega, the last circuit.
        for (int circuit = 0; circuit < lastCircuit; ++circuit)
            appendVisibilityList (info, { "NONE" });

        // Follows lastCircuit "NONE" lists, so it lands at index lastCircuit, the one circuit that
        // shows the even amount.
        appendVisibilityList (info, { "saturatorMk2/saturationDSP/even" });
    }

    return true;
}

//==============================================================================
void Processor::updateFilterCoefficients (const FilterSettings& s) noexcept
{
    // The comparison is with the settings last computed from, not those of the previous sample.
    // Steps too small to count therefore add up until they pass the tolerance, and a slow glide is
    // not lost.
    if (coefficientsValid && s.isCloseTo (cachedSettings))
        return;

    const auto focus = focusFilters (angularFrequency (s.focusHz, sampleRate), s.focusAmount, s.focusWidth);

    filters.preHighpass = Dsp::onePoleCoefficient (filterFrequency (s.preHighpassHz, sampleRate), sampleRate);
    // Stored beside the coefficient because lowPass takes both, which saves a subtraction per
    // sample. The two must be updated together.
    filters.preHighpassComplement = 1.0 - filters.preHighpass;
    filters.preLowpass = Dsp::onePoleCoefficient (filterFrequency (s.preLowpassHz, sampleRate), sampleRate);
    filters.preLowpassComplement = 1.0 - filters.preLowpass;
    filters.lowShelf = lowShelf (angularFrequency (s.lowShelfHz, sampleRate), s.lowShelfDb, s.lowShelfQ);
    filters.highShelf = highShelf (angularFrequency (s.highShelfHz, sampleRate), s.highShelfDb, s.highShelfQ);
    filters.focusBoost = focus.boost;
    filters.focusCut = focus.cut;

    cachedSettings = s;
    coefficientsValid = true;
}

// Starts the ramps at the stored values, so the first block does not glide in from elsewhere, and
// clears the history of both channels.
void Processor::initialise()
{
    for (int i = 0; i < numParameters; ++i)
    {
        ramps[i].prepare (sampleRate, values[i],
                          isShelfFrequency (i) ? shelfFrequencyRampSeconds : parameterRampSeconds);
        rampValues[i] = values[i];
    }

    left = {};
    right = {};
    // Depends on the sample rate alone, so it is set here and not in updateFilterCoefficients.
    filters.envelopeFall = omegaEnvelopeFallFor (sampleRate);
    // The cached settings do not include the sample rate. Without this reset, unchanged settings
    // at a new rate would keep coefficients made for the old one.
    coefficientsValid = false;
    updateFilterCoefficients (currentFilterSettings());
}

// One call is one sample of time for both channels. Calling it per channel would make the glides
// run twice as fast.
void Processor::advanceRamps() noexcept
{
    for (int i = 0; i < numParameters; ++i)
        if (i != showTabIndex)
            rampValues[i] = ramps[i].getNextValue();
}

// Turns ramp values into ready-to-use factors. Switches become amounts from 0 to 1, so they fade
// rather than jump, and the circuit stays a fractional index while it glides, such as 2.5 between
// choices 2 and 3.
Processor::Controls Processor::currentControls() const noexcept
{
    const auto unit = [] (double v) { return std::clamp (v, 0.0, 1.0); };
    const auto drive = rampValues[driveIndex];
    const auto compensationAmount = unit (rampValues[gainCompensationIndex]);

    Controls c;
    c.dcAmount = unit (rampValues[dcFilterIndex]);
    c.compensationAmount = compensationAmount;
    c.lowpassAmount = unit (rampValues[preLpPowerIndex]);
    c.highpassAmount = unit (rampValues[preHpPowerIndex]);
    c.mix = unit (rampValues[mixIndex] * 0.01);
    c.even = unit (rampValues[evenIndex] * 0.01);
    c.circuit = std::clamp (rampValues[circuitIndex], 0.0, (double) lastCircuit);
    c.driveGain = Dsp::decibelsToGain (drive);
    // Takes back half the drive in decibels. At 24 dB the full amount gives 10^-0.6, about 0.25 or
    // -12 dB; half the amount gives about 0.63.
    c.compensationGain = 1.0 + compensationAmount * (std::pow (10.0, -drive / 40.0) - 1.0);
    c.outputGain = Dsp::decibelsToGain (rampValues[outputIndex]);
    // Fades the curve in over the first 3 dB of drive: 0 dB bypasses it, 1.5 dB gives half and 3
    // dB or more gives all of it.
    c.curveAmount = unit (drive / 3.0);
    return c;
}

// Reads the gliding values, not the stored ones. The list is positional and all doubles, so two
// swapped entries would still compile and send a value to the wrong filter.
FilterSettings Processor::currentFilterSettings() const noexcept
{
    const auto* v = rampValues;
    return { v[preHighpassIndex],    v[preLowpassIndex],  v[peqLowFrequencyIndex], v[peqHighFrequencyIndex],
             v[peqLowGainIndex],     v[peqHighGainIndex], v[peqLowQIndex],         v[peqHighQIndex],
             v[focusFrequencyIndex], v[focusAmountIndex], v[focusWidthIndex] };
}

// Filters run even when their amount is 0, so their state follows the signal and a switch fades
// into a filter that is already settled.
double Processor::Channel::processSample (double x, const Controls& controls, const Filters& filters) noexcept
{
    const auto dcBlocked = x + controls.dcAmount * (inputDc.process (x) - x);
    const auto lowPassed =
        dcBlocked
        + controls.lowpassAmount
              * (preLowpass.lowPass (dcBlocked, filters.preLowpass, filters.preLowpassComplement) - dcBlocked);
    // The highpass is the signal minus its own one-pole lowpass, so an amount of 1 removes the
    // whole low part and 0 leaves the signal as it is.
    const auto highPassed =
        lowPassed
        - controls.highpassAmount * preHighpass.lowPass (lowPassed, filters.preHighpass, filters.preHighpassComplement);

    const auto focused = focusBoost.process (highPassed * controls.driveGain, filters.focusBoost);
    const auto shaped = applyCircuitBlend (controls.circuit, focused, envelope, controls.even, filters.envelopeFall);
    const auto curved = focused + controls.curveAmount * (shaped - focused);

    // The innermost call runs first: focus cut, low shelf, high shelf. The focus boost comes
    // before the curve and the cut after it, so neither can be moved across the curve without
    // changing the sound.
    const auto shelved = highShelf.process (
        lowShelf.process (focusCut.process (curved, filters.focusCut), filters.lowShelf), filters.highShelf);
    // Uses a second blocker with its own state, since an asymmetric curve can add an offset after
    // the first one.
    const auto out = shelved + controls.dcAmount * (outputDc.process (shelved) - shelved);

    // The dry side is the untouched input, and both gains act on the wet side only. With x 0.4,
    // out 0.6, compensation 0.5, output gain 1 and mix 0.5, the result is 0.4 + 0.5 (0.3 - 0.4) =
    // 0.35.
    return x + controls.mix * (out * controls.compensationGain * controls.outputGain - x);
}

// Works in place on the first two channels; further ones are left alone.
void Processor::process (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    initialiseIfNeeded();

    auto* leftData = channels[0];

    if (leftData == nullptr)
        return;

    // With one channel (or no right one) the right path still runs, on the left input,
    // and its result is dropped.
    auto* rightData = numChannels >= 2 ? channels[1] : nullptr;

    bool ramping = false;

    for (int i = 0; i < numParameters; ++i)
    {
        // advanceRamps never steps this ramp, so a target set here would keep ramping true and
        // force the per-sample work in later blocks.
        if (i == showTabIndex)
            continue;

        ramps[i].setTarget (values[i]);
        ramping = ramping || ramps[i].isRamping();
    }

    // Without a ramp running the controls and the filters stay as they are for the whole
    // block. The two channels run side by side, sample by sample: their filter recursions
    // are independent, so the processor overlaps them.
    auto controls = Controls {};

    for (int n = 0; n < numSamples; ++n)
    {
        // The first sample refreshes even without a ramp, because controls starts out empty in
        // every block. The flag holds for the whole block, so a ramp that ends midway still
        // reaches its target.
        if (ramping || n == 0)
        {
            // Must come first: the controls and the filter settings are both read from the values
            // it writes.
            advanceRamps();
            controls = currentControls();
            updateFilterCoefficients (currentFilterSettings());
        }

        const auto xLeft = leftData[n];
        const auto yRight = right.processSample (rightData != nullptr ? rightData[n] : xLeft, controls, filters);
        leftData[n] = left.processSample (xLeft, controls, filters);

        if (rightData != nullptr)
            rightData[n] = yRight;
    }
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::SaturatorMk2
