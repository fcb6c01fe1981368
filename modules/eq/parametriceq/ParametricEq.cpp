#include "modules/eq/parametriceq/ParametricEq.h"

#include "modules/api/ParameterRows.h"

#include <limits>

namespace Quorvex::CppFx::ParametricEq
{

const CppModuleParameterRow parameterRows[numParameters] {
    slider ("parametricEq/highshelfHz", "Highshelf Hz", "Hz")
        .range (20.0, 20000.0, 1.0)
        .defaultValue (10000.0)
        .order (20)
        .skewCentre (2000.0),
    slider ("parametricEq/peak4hz", "Peak 4 Hz", "Hz")
        .range (20.0, 20000.0, 1.0)
        .defaultValue (8000.0)
        .order (16)
        .skewCentre (2000.0),
    slider ("parametricEq/peak3hz", "Peak 3 Hz", "Hz")
        .range (20.0, 20000.0, 1.0)
        .defaultValue (3000.0)
        .order (12)
        .skewCentre (2000.0),
    slider ("parametricEq/peak2hz", "Peak 2 Hz", "Hz")
        .range (20.0, 20000.0, 1.0)
        .defaultValue (1000.0)
        .order (8)
        .skewCentre (2000.0),
    slider ("parametricEq/peak1hz", "Peak 1 Hz", "Hz")
        .range (20.0, 20000.0, 1.0)
        .defaultValue (400.0)
        .order (4)
        .skewCentre (2000.0),
    slider ("parametricEq/lowshelfHz", "Lowshelf Hz", "Hz")
        .range (20.0, 20000.0, 1.0)
        .defaultValue (200.0)
        .order (0)
        .skewCentre (2000.0),
    slider ("parametricEq/highshelfGain", "Highshelf Gain", "dB")
        .range (-24.0, 24.0, 0.01)
        .order (21)
        .styleKey ("knobCenterFill"),
    slider ("parametricEq/peak4gain", "Peak 4 Gain", "dB")
        .range (-24.0, 24.0, 0.01)
        .order (17)
        .styleKey ("knobCenterFill"),
    slider ("parametricEq/peak3gain", "Peak 3 Gain", "dB")
        .range (-24.0, 24.0, 0.01)
        .order (13)
        .styleKey ("knobCenterFill"),
    slider ("parametricEq/peak2gain", "Peak 2 Gain", "dB")
        .range (-24.0, 24.0, 0.01)
        .order (9)
        .styleKey ("knobCenterFill"),
    slider ("parametricEq/peak1gain", "Peak 1 Gain", "dB")
        .range (-24.0, 24.0, 0.01)
        .order (5)
        .styleKey ("knobCenterFill"),
    slider ("parametricEq/lowshelfGain", "Lowshelf Gain", "dB")
        .range (-24.0, 24.0, 0.01)
        .order (1)
        .styleKey ("knobCenterFill"),
    slider ("parametricEq/highshelfq", "Highshelf Q", "%")
        .range (-100.0, 100.0, 1.0)
        .order (22)
        .styleKey ("knobCenterFill"),
    slider ("parametricEq/peak4q", "Peak 4 Q", "%").range (-100.0, 100.0, 1.0).order (18).styleKey ("knobCenterFill"),
    slider ("parametricEq/peak3q", "Peak 3 Q", "%").range (-100.0, 100.0, 1.0).order (14).styleKey ("knobCenterFill"),
    slider ("parametricEq/peak2q", "Peak 2 Q", "%").range (-100.0, 100.0, 1.0).order (10).styleKey ("knobCenterFill"),
    slider ("parametricEq/peak1q", "Peak 1 Q", "%").range (-100.0, 100.0, 1.0).order (6).styleKey ("knobCenterFill"),
    slider ("parametricEq/lowshelfq", "Lowshelf Q", "%")
        .range (-100.0, 100.0, 1.0)
        .order (2)
        .styleKey ("knobCenterFill"),
};

Dsp::Biquad::Coefficients designBand (BandKind kind, double frequencyHz, double gainDb, double qPercent,
                                      double sampleRate) noexcept
{
    const auto q = std::max (qForPercent (qPercent, kind), Dsp::Biquad::smallestQ);
    const auto f = Dsp::Biquad::designFrequency (frequencyHz, sampleRate, Dsp::Biquad::highestStableFraction);
    const auto w = Dsp::Biquad::angularFrequency (f, sampleRate);
    const auto amplitude = Dsp::Biquad::amplitudeForGainDb (gainDb);

    switch (kind)
    {
        case BandKind::lowShelf: return Dsp::Biquad::lowShelf (w, amplitude, Dsp::Biquad::shelfBeta (amplitude, q));
        case BandKind::highShelf: return Dsp::Biquad::highShelf (w, amplitude, Dsp::Biquad::shelfBeta (amplitude, q));
        case BandKind::peak: break;
    }

    return Dsp::Biquad::peak (w, amplitude, q);
}

//==============================================================================
Processor::Processor() noexcept
    : StoredValueModule (ModuleType::parametricEq, parameterRows, {}, doubleRateOversampling)
{
    for (auto& band : designedFor)
        for (auto& value : band)
            value = std::numeric_limits<double>::quiet_NaN(); // nothing designed yet

    for (int b = 0; b < numBands; ++b)
        bandPairs[b] = Dsp::Biquad::CoefficientsPair::both (bands[b]);
}

bool Processor::getParameterInfo (int index, CppModuleParameterInfo* info) const
{
    if (! TableModule::getParameterInfo (index, info))
    {
        if (info != nullptr)
            clearModuleRecord (*info);

        return false;
    }

    return true;
}

//==============================================================================
void Processor::clearPreviousFilter() noexcept
{
    for (auto& channel : previousStates)
        for (auto& state : channel)
            state.clear();

    for (auto& band : previousBands)
        band = Dsp::Biquad::Coefficients::passThrough();
}

void Processor::initialise()
{
    if (sampleRate != designedRate)
        for (auto& band : designedFor)
            band[0] = std::numeric_limits<double>::quiet_NaN();

    designedRate = sampleRate;

    for (auto& channel : states)
        for (auto& state : channel)
            state.clear();

    pairHistoryHeld = false;
    clearPreviousFilter();
    bandFadeRemaining = bandFadeLength = 0;

    for (int i = 0; i < numParameters; ++i)
        smoothedValues[i].prepare (sampleRate, values[i]);

    atRest = false;
}

void Processor::reset()
{
    atRest = false;
    clearPreviousFilter();
    bandFadeRemaining = bandFadeLength = 0;
    StoredValueModule::reset();
}

void Processor::currentValues (double* current) const noexcept
{
    for (int i = 0; i < numParameters; ++i)
        current[i] = smoothedValues[i].getCurrentValue();
}

void Processor::designBands (const double* bandValues) noexcept
{
    for (int b = 0; b < numBands; ++b)
    {
        const auto& layout = bandLayout[b];
        const auto f = bandValues[layout.frequencyIndex];
        const auto g = bandValues[layout.gainIndex];
        const auto q = bandValues[layout.qIndex];
        auto& designed = designedFor[b];

        if (f == designed[0] && g == designed[1] && q == designed[2])
            continue;

        bands[b] = designBand (layout.kind, f, g, q, sampleRate);
        bandPairs[b] = Dsp::Biquad::CoefficientsPair::both (bands[b]);
        designed[0] = f;
        designed[1] = g;
        designed[2] = q;
    }
}

void Processor::parameterChanged (int, double value, double previous)
{
    atRest = false;

    if (value == previous || ! initialised)
        return;

    // Fade out of the cascade as it sounds right now: its states and the design of the
    // values the glides have reached.
    releasePairHistory();
    std::copy (&states[0][0], &states[0][0] + 2 * numBands, &previousStates[0][0]);

    double current[numParameters];
    currentValues (current);
    designBands (current);
    std::copy (std::begin (bands), std::end (bands), std::begin (previousBands));

    bandFadeLength = bandFadeRemaining = std::max (1, (int) std::ceil (0.01 * sampleRate));
}

//==============================================================================
double Processor::processCascade (double x, Dsp::Biquad::DirectFormI* bandStates,
                                  const Dsp::Biquad::Coefficients* coefficients) noexcept
{
    for (int b = 0; b < numBands; ++b)
        x = bandStates[b].process (x, coefficients[b]);

    return x;
}

void Processor::processCascadePair (double* __restrict left, double* __restrict right, int numSamples) noexcept
{
    // Both channels at once, in the two lanes of a vector: they share the coefficients
    // and their recursions are independent. In a cascade a band's last outputs are the next
    // band's last inputs, so the signals between the bands keep their two last values once:
    // `last[b]` and `beforeLast[b]` for the input of band b, the output of the last band at
    // `numBands`. Each band computes b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 as its own
    // section does, on the same values, with the coefficients already spread over both lanes.
    using Dsp::SamplePair;
    const auto* coefficients = bandPairs;

    if (! pairHistoryHeld)
        holdPairHistory();

    SamplePair last[numBands + 1], beforeLast[numBands + 1];

    for (int b = 0; b <= numBands; ++b)
    {
        last[b] = pairLast[b];
        beforeLast[b] = pairBeforeLast[b];
    }

    // The bands run staggered: at step i band b takes sample i - b, the output band b - 1
    // gave it at the step before (`carried[b]`). The bands' work within a step is then
    // independent and overlaps, instead of each sample waiting for the whole cascade. Each
    // band still sees its samples in order, and its neighbours' histories as they were at
    // that sample: going down from the last band, band b moves its input history to its
    // sample before band b - 1 reads it as its output history for the next sample.
    SamplePair carried[numBands] {};

    const auto runBand = [&] (int b, int i) noexcept {
        const SamplePair x = b == 0 ? SamplePair { left[i], right[i] } : carried[b];
        const auto& c = coefficients[b];
        const SamplePair y =
            c.b0 * x + c.b1 * last[b] + c.b2 * beforeLast[b] - c.a1 * last[b + 1] - c.a2 * beforeLast[b + 1];
        beforeLast[b] = last[b];
        last[b] = x;

        if (b + 1 < numBands)
        {
            carried[b + 1] = y;
            return;
        }

        beforeLast[numBands] = last[numBands];
        last[numBands] = y;
        left[i - b] = y[0];
        right[i - b] = y[1];
    };

    const int steps = numSamples + numBands - 1;

    // A block of at least one sample per band: the first and last steps, where only some
    // bands have a sample, go band by band as written out at build time, without the
    // bounds worked out at every step.
    if (numSamples >= numBands)
    {
#pragma GCC unroll 8
        for (int i = 0; i < numBands - 1; ++i)
#pragma GCC unroll 8
            for (int b = i; b >= 0; --b)
                runBand (b, i);

        for (int i = numBands - 1; i < numSamples; ++i)
            for (int b = numBands - 1; b >= 0; --b)
                runBand (b, i);

#pragma GCC unroll 8
        for (int first = 1; first < numBands; ++first)
#pragma GCC unroll 8
            for (int b = numBands - 1; b >= first; --b)
                runBand (b, numSamples + first - 1);
    }

    for (int i = 0; i < steps && numSamples < numBands; ++i)
    {
        if (i >= numBands - 1 && i < numSamples)
        {
            for (int b = numBands - 1; b >= 0; --b)
                runBand (b, i);

            continue;
        }

        // The first and last steps of the block: only the bands with a sample to take.
        for (int b = std::min (numBands - 1, i); b >= std::max (0, i - numSamples + 1); --b)
            runBand (b, i);
    }

    for (int b = 0; b <= numBands; ++b)
    {
        pairLast[b] = last[b];
        pairBeforeLast[b] = beforeLast[b];
    }
}

void Processor::holdPairHistory() noexcept
{
    for (int b = 0; b < numBands; ++b)
    {
        pairLast[b] = Dsp::SamplePair { states[0][b].x1, states[1][b].x1 };
        pairBeforeLast[b] = Dsp::SamplePair { states[0][b].x2, states[1][b].x2 };
    }

    pairLast[numBands] = Dsp::SamplePair { states[0][numBands - 1].y1, states[1][numBands - 1].y1 };
    pairBeforeLast[numBands] = Dsp::SamplePair { states[0][numBands - 1].y2, states[1][numBands - 1].y2 };
    pairHistoryHeld = true;
}

void Processor::unpackPairHistory() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
        for (int b = 0; b < numBands; ++b)
            states[ch][b] = { pairLast[b][ch], pairBeforeLast[b][ch], pairLast[b + 1][ch], pairBeforeLast[b + 1][ch] };

    pairHistoryHeld = false;
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels < 2 || numSamples < 1)
        return;

    initialiseIfNeeded();

    double current[numParameters];

    if (! atRest)
    {
        bool anyRamping = false;

        for (int i = 0; i < numParameters; ++i)
        {
            smoothedValues[i].setTarget (values[i]);
            anyRamping = anyRamping || smoothedValues[i].isRamping();
        }

        if (! anyRamping)
        {
            currentValues (current);
            designBands (current);
            atRest = true;
        }
    }

    // Both channels on one block take the channels one after the other.
    if (atRest && channels[0] != nullptr && channels[1] != nullptr && channels[0] != channels[1])
    {
        processCascadePair (channels[0], channels[1], numSamples);
        return;
    }

    releasePairHistory();

    if (atRest)
    {
        for (int ch = 0; ch < 2; ++ch)
            if (auto* samples = channels[ch])
                for (int i = 0; i < numSamples; ++i)
                    samples[i] = processCascade (samples[i], states[ch], bands);

        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        for (int p = 0; p < numParameters; ++p)
            current[p] = smoothedValues[p].getNextValue();

        designBands (current);

        const auto fading = bandFadeRemaining > 0 && bandFadeLength > 0;
        const auto w = fading ? 1.0 - (double) bandFadeRemaining / (double) bandFadeLength : 1.0;

        for (int ch = 0; ch < 2; ++ch)
        {
            if (auto* samples = channels[ch])
            {
                const auto x = samples[i];
                const auto y = processCascade (x, states[ch], bands);

                if (fading)
                {
                    const auto yp = processCascade (x, previousStates[ch], previousBands);
                    samples[i] = yp + (y - yp) * w;
                }
                else
                {
                    samples[i] = y;
                }
            }
        }

        if (fading && --bandFadeRemaining == 0)
        {
            clearPreviousFilter();
            bandFadeLength = 0;
        }
    }
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::ParametricEq
