/*
 * Filters stereo audio through a low shelf whose gain and Q come from one of three stored pairs,
 * picked by the shelf type. Parameter changes only raise a flag, which the next block turns into
 * new targets for three ramps. While a ramp moves, coefficients are updated sample by sample;
 * otherwise one set serves the whole block, with both channels run as a vector pair when both are
 * present. The paths work on the same per-channel states, so the filter carries on across a switch
 * between them.
 */
#include "modules/eq/lowshelf/EqLowShelf.h"

#include "modules/api/ParameterRows.h"

namespace Quorvex::CppFx::EqLowShelf
{

// Gains and Qs of the three shelf types share one place in the editor (order 2 and 1):
// the shelf type shows one pair at a time.
const CppModuleParameterRow parameterRows[numParameters] {
    slider ("eqLowShelf/frequency", "Frequency", "Hz")
        .range (20.0, 20000.0, 1.0)
        .defaultValue (250.0)
        .order (0)
        .skewCentre (700.0),
    slider ("eqLowShelf/gain", "Gain A", "dB").range (-12.0, 12.0, 0.01).order (2).styleKey ("knobCenterFill"),
    slider ("eqLowShelf/gainB", "Gain B", "dB").range (-24.0, 24.0, 0.01).order (2).styleKey ("knobCenterFill"),
    slider ("eqLowShelf/gainC", "Gain C", "dB").range (-48.0, 48.0, 0.01).order (2).styleKey ("knobCenterFill"),
    slider ("eqLowShelf/qC", "Q C", "Q")
        .range (0.1, 1.1, 0.001)
        .defaultValue (0.707)
        .order (1)
        .styleKey ("knobCenterFill")
        .skewCentre (0.707),
    slider ("eqLowShelf/qB", "Q B", "Q")
        .range (0.1, 1.8, 0.001)
        .defaultValue (0.707)
        .order (1)
        .styleKey ("knobCenterFill")
        .skewCentre (0.707),
    slider ("eqLowShelf/q", "Q A", "Q")
        .range (0.1, 2.0, 0.001)
        .defaultValue (0.707)
        .order (1)
        .styleKey ("knobCenterFill")
        .skewCentre (0.707),
    list ("eqLowShelf/shelfType", "Shelf Type", {}).range (0.0, 2.0, 1.0).order (3),
};

Processor::Processor() noexcept : StoredValueModule (ModuleType::eqLowShelf, parameterRows, {}, doubleRateOversampling)
{
}

bool Processor::getParameterInfo (int index, CppModuleParameterInfo* info) const
{
    if (! TableModule::getParameterInfo (index, info))
    {
        if (info != nullptr)
            clearModuleRecord (*info);

        return false;
    }

    if (index == shelfTypeIndex)
    {
        struct Choice
        {
            const char* name;
            const char* q;
            const char* gain;
        };
        static constexpr Choice choices[] {
            { "A_12dB", "eqLowShelf/q", "eqLowShelf/gain" },
            { "B_24dB", "eqLowShelf/qB", "eqLowShelf/gainB" },
            { "C_48dB", "eqLowShelf/qC", "eqLowShelf/gainC" },
        };

        info->numChoices = 0;
        info->numVisibilityEntries = 0;

        // Names and visibility entries are appended in step, so the position stands for the
        // choice: B_24dB lands at 1, with qB and gainB as its entry.
        for (const auto& choice : choices)
        {
            copyModuleText (info->choices[info->numChoices++], choice.name);
            appendVisibilityList (info, { choice.q, choice.gain });
        }
    }

    return true;
}

double Processor::getActiveGainDb() const noexcept
{
    const auto shelfType = getShelfType();
    // Anything other than B or C falls back to gain A. getActiveQ() selects the same way, so gain
    // and Q stay a matching pair.
    return values[shelfType == shelfB24dB ? gainBIndex : shelfType == shelfC48dB ? gainCIndex : gainIndex];
}

double Processor::getActiveQ() const noexcept
{
    const auto shelfType = getShelfType();
    return values[shelfType == shelfB24dB ? qBIndex : shelfType == shelfC48dB ? qCIndex : qIndex];
}

//==============================================================================
void Processor::initialise()
{
    for (auto& state : states)
        state.clear();

    frequencyRamp.prepare (sampleRate, values[frequencyIndex]);
    gainRamp.prepare (sampleRate, getActiveGainDb());
    qRamp.prepare (sampleRate, getActiveQ());

    // None of these lies in its parameter's range, so the next updateCoefficients() call computes
    // afresh even when the settings are the same as before. The gain needs a huge marker because
    // -1 dB is a valid setting.
    computedFrequency = -1.0;
    computedGain = 1.0e300;
    computedQ = -1.0;
}

// A new shelf type matters here too, as it moves the active gain and Q to another pair. Several
// changes between two blocks cost a single update of the targets.
void Processor::parameterChanged (int, double, double) { targetsChanged = true; }

void Processor::updateCoefficients (double f, double gainDb, double slope) noexcept
{
    // The exact comparison skips the shelf design while all three inputs repeat; `slope` receives
    // the Q value, hence the check against computedQ.
    if (f == computedFrequency && gainDb == computedGain && slope == computedQ)
        return;

    coefficients = lowShelfCoefficients (f, gainDb, slope, sampleRate);
    computedFrequency = f;
    computedGain = gainDb;
    computedQ = slope;
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels < 2 || numSamples < 1)
        return;

    initialiseIfNeeded();

    // The targets follow the stored values; with none changed since they were last set
    // (or since the ramps were prepared on them), setting them again would change nothing.
    if (targetsChanged)
    {
        targetsChanged = false;
        frequencyRamp.setTarget (values[frequencyIndex]);
        gainRamp.setTarget (getActiveGainDb());
        qRamp.setTarget (getActiveQ());
    }

    auto* left = channels[0];
    auto* right = channels[1];
    auto& leftState = states[0];
    auto& rightState = states[1];

    if (frequencyRamp.isRamping() || gainRamp.isRamping() || qRamp.isRamping())
    {
        // A block that starts with a ramp moving stays in this loop to its end. The ramps advance
        // once per sample, ahead of both channels, so left and right share the same coefficients.
        for (int i = 0; i < numSamples; ++i)
        {
            const auto f = frequencyRamp.getNextValue();
            const auto g = gainRamp.getNextValue();
            const auto s = qRamp.getNextValue();
            updateCoefficients (f, g, s);

            if (left != nullptr)
                left[i] = leftState.processFlushingFeedback (left[i], coefficients);

            if (right != nullptr)
                right[i] = rightState.processFlushingFeedback (right[i], coefficients);
        }

        return;
    }

    // Needed even with the ramps at rest: after initialise() no coefficients have been computed
    // for the current settings yet.
    updateCoefficients (frequencyRamp.getCurrentValue(), gainRamp.getCurrentValue(), qRamp.getCurrentValue());
    const auto c = coefficients;

    if (left != nullptr && right != nullptr)
    {
        // Both channels as the two lanes of a vector, the coefficients spread over both once.
        const auto pairCoefficients = Dsp::Biquad::CoefficientsPair::both (c);
        auto pair = Dsp::Biquad::DirectFormIPair::of (leftState, rightState);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto y = pair.processFlushingFeedback (Dsp::SamplePair { left[i], right[i] }, pairCoefficients);
            left[i] = y[0];
            right[i] = y[1];
        }

        // Without this the next block, on whichever path, would resume from the states as they
        // were before this one.
        pair.storeInto (leftState, rightState);
        return;
    }

    // Reached when at least one channel pointer is null; the other channel, if present, is
    // filtered alone.
    for (int ch = 0; ch < 2; ++ch)
        if (auto* samples = channels[ch])
            for (int i = 0; i < numSamples; ++i)
                samples[i] = states[ch].processFlushingFeedback (samples[i], c);
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::EqLowShelf
