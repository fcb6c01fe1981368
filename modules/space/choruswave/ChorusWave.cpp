#include "modules/space/choruswave/ChorusWave.h"

#include "modules/api/ParameterRows.h"
#include "modules/dsp/CpuFeatures.h"
#include "modules/dsp/ReferenceRate.h"

namespace Quorvex::CppFx::ChorusWave
{

const CppModuleParameterRow parameterRows[numParameters] {
    slider ("chorusWave/center", "Center", "%").range (0.0, 100.0, 1.0).defaultValue (50.0).order (2),
    slider ("chorusWave/rate", "Rate", "%").range (0.0, 100.0, 1.0).defaultValue (30.0).order (1),
    slider ("chorusWave/feedback", "Feedback", "%").range (0.0, 100.0, 1.0).defaultValue (85.0).order (0),
    slider ("chorusWave/spread", "Spread", "%").range (0.0, 100.0, 1.0).defaultValue (100.0).order (4),
    slider ("chorusWave/bandwidth", "Bandwidth", "%").range (0.0, 100.0, 1.0).defaultValue (75.0).order (3),
    slider ("chorusWave/mix/mix", "Mix", "%").range (0.0, 100.0, 0.01).defaultValue (100.0).order (5),
};

const std::array<double, lfoTableSize> lfoTable = [] {
    std::array<double, lfoTableSize> table {};

    // The cosine is taken in long double and rounded once: a compiler that folds the table
    // at build time rounds each entry correctly, the library's double cosine is off by a
    // bit in some, and either way every build must render the same.
    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto phase = juce::MathConstants<double>::twoPi * (double) i / (double) lfoTableSize;
        table[i] = (double) std::cos ((long double) phase);
    }

    return table;
}();

namespace
{
    constexpr int lineMask = lineLength - 1;
}

Processor::Processor() : StoredValueModule (ModuleType::chorusWave, parameterRows)
{
    // No lines until the first prepare call: a module that waits unprepared (in a row that
    // is switched off) holds none of their memory.
}

void Processor::prepare (double newSampleRate, int maximumBlockSize)
{
    if (left.empty())
    {
        left.assign ((size_t) lineLength, 0.0);
        right.assign ((size_t) lineLength, 0.0);
    }

    StoredValueModule::prepare (newSampleRate, maximumBlockSize);
}

void Processor::initialise()
{
    std::fill (left.begin(), left.end(), 0.0);
    std::fill (right.begin(), right.end(), 0.0);
    writeIndex = 0;
    lfoPhase = 0.0;
    centre = depth = spread = feedback = 0.0;
    delayScale = Dsp::ReferenceRate::scale (sampleRate);
    controlGlide = Dsp::ReferenceRate::share (1.0 / 2048.0, sampleRate);

    mixRamp.prepare (sampleRate, 0.0);
    mixRamp.setTarget (std::clamp (values[mixIndex] * 0.01, 0.0, 1.0));
}

void Processor::reset()
{
    std::fill (left.begin(), left.end(), 0.0);
    std::fill (right.begin(), right.end(), 0.0);
    writeIndex = 0;
    StoredValueModule::reset();
}

void Processor::parameterChanged (int index, double value, double)
{
    if (index == mixIndex)
        mixRamp.setTarget (std::clamp (value * 0.01, 0.0, 1.0));
}

Dsp::SamplePair Processor::readVoicePair (double leftDelay, double rightDelay) const noexcept
{
    // The taps sit around the read position: y1 at it, y0 one older, y2 and y3 newer. With
    // a delay of at least 3 the newest tap is the previous sample's. The delays come in
    // samples at 44.1 kHz.
    const auto at = [this] (double delay) {
        return (double) (writeIndex + lineLength)
             - std::clamp (delay * delayScale, minimumVoiceDelay, maximumVoiceDelay);
    };
    const auto positionLeft = at (leftDelay);
    const auto positionRight = at (rightDelay);
    const auto wholeLeft = std::trunc (positionLeft), wholeRight = std::trunc (positionRight);
    const auto i = (int) wholeLeft, j = (int) wholeRight;
    const auto tap = [this, i, j] (int offset) {
        return Dsp::SamplePair { left[(size_t) ((i + offset) & lineMask)], right[(size_t) ((j + offset) & lineMask)] };
    };
    return catmullRom (tap (-1), tap (0), tap (1), tap (2),
                       Dsp::SamplePair { positionLeft - wholeLeft, positionRight - wholeRight });
}

double Processor::getTailLengthSeconds() const
{
    // The voices reach as far in time at every rate: the line's length at 44.1 kHz.
    return Modulation::feedbackRingSeconds (lineLength / Dsp::ReferenceRate::hz,
                                            2.0 * feedbackGainForPercent (values[feedbackIndex]));
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    Dsp::runInChosenBuild ([&] { processPlain (channels, numChannels, numSamples); });
}

void Processor::processPlain (double** channels, int numChannels, int numSamples)
{
    // Never prepared, the module has no lines to read voices from: its input passes unchanged.
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0 || channels[0] == nullptr || left.empty())
        return;

    initialiseIfNeeded();

    auto* leftData = channels[0];
    auto* rightData = numChannels >= 2 ? channels[1] : nullptr;

    const auto increment = lfoIncrementForPercent (values[rateIndex], sampleRate);
    const auto centreTarget = 100.0 - values[centerIndex];
    const auto depthTarget = values[bandwidthIndex];
    const auto spreadTarget = values[spreadIndex] * 0.01;
    const auto feedbackTarget = feedbackGainForPercent (values[feedbackIndex]);

    const bool mixRamping = mixRamp.isRamping();
    auto gains = Modulation::equalPowerGains (mixRamp.getTargetValue());
    const auto glide = controlGlide;

    for (int n = 0; n < numSamples; ++n)
    {
        centre += (centreTarget - centre) * glide;
        depth += (depthTarget - depth) * glide;
        spread += (spreadTarget - spread) * glide;
        feedback += (feedbackTarget - feedback) * glide;

        const auto sweepDepth = 1.0 + 0.126 * depth;
        const auto centre1 = centre;
        const auto centre2 = centre1 * (1.0 - 0.88 * spread);
        const auto centre3 = centre1 * (1.0 - 0.5 * spread);

        const auto shifted = [this] (double offset) {
            const auto phase = lfoPhase + offset;
            return phase >= 1.0 ? phase - 1.0 : phase;
        };
        const auto lfo1 = lfoAt (lfoPhase);
        const auto lfoA = lfoAt (shifted (0.6666));
        const auto lfoB = lfoAt (shifted (0.3333));

        // Each voice of both channels at once: the left and the right line as two lanes.
        const auto voices1 = readVoicePair (centre1 + sweepDepth * lfo1, centre1 + sweepDepth * lfo1);
        const auto voices2 = readVoicePair (centre2 + sweepDepth * lfoA, centre2 + sweepDepth * lfoB);
        const auto voices3 = readVoicePair (centre3 + sweepDepth * lfoB, centre3 + sweepDepth * lfoA);
        const auto left1 = voices1[0], left2 = voices2[0], left3 = voices3[0];
        const auto right1 = voices1[1], right2 = voices2[1], right3 = voices3[1];

        const auto feedbackSample = -feedback * (left1 + right1);
        const auto xl = leftData[n];
        const auto xr = rightData != nullptr ? rightData[n] : 0.0;

        left[(size_t) writeIndex] = xl * 0.6 + feedbackSample;
        right[(size_t) writeIndex] = xr * 0.6 + feedbackSample;
        writeIndex = (writeIndex + 1) & lineMask;

        if (mixRamping)
            gains = Modulation::equalPowerGains (mixRamp.getNextValue());

        leftData[n] = xl * gains.dry + gains.wet * (left1 + left2 + left3);

        if (rightData != nullptr)
            rightData[n] = xr * gains.dry + gains.wet * (right1 + right2 + right3);

        lfoPhase += increment;

        if (lfoPhase >= 1.0)
            lfoPhase -= 1.0;
    }
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::ChorusWave
