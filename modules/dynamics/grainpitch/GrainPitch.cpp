/*
 * Shifts pitch by writing the input to a circular buffer and reading it back at two delays that
 * sweep across a window. The taps run half a sweep apart, each weighted by its own grain window,
 * and their sum is mixed with the dry input. prepare() sizes the buffers, initialise() clears the
 * state, and until then processing leaves the audio alone. Parameter changes reach the audio
 * through three ramps, for sweep rate, window and mix, which the sample loop steps together.
 */
#include "modules/dynamics/grainpitch/GrainPitch.h"

#include "modules/api/ParameterRows.h"
#include "modules/dsp/CpuFeatures.h"

#include <algorithm>

namespace Quorvex::CppFx::GrainPitch
{

const CppModuleParameterRow parameterRows[numParameters] {
    slider ("grainPitch/pitch", "Pitch", "st")
        .range (-24.0, 24.0, 0.01)
        .order (0)
        .styleKey ("sliderVerticalCenterFill"),
    slider ("grainPitch/pitchWindow", "Pitch Window", "ms").range (25.0, 250.0, 1.0).defaultValue (125.0).order (2),
    toggle ("grainPitch/noteLock", "Note Lock").order (3),
    slider ("grainPitch/mix/mix", "Mix", "%")
        .range (0.0, 100.0, 0.01)
        .defaultValue (100.0)
        .order (4)
        .styleKey ("sliderVertical"),
};

Processor::Processor() noexcept : StoredValueModule (ModuleType::grainPitch, parameterRows) {}

// With the lock on, the pitch is the whole semitone kept by parameterChanged(), otherwise the
// stored value with its fraction.
double Processor::getEffectivePitch() const noexcept
{
    return values[noteLockIndex] >= 0.5 ? lockedPitch : values[pitchIndex];
}

void Processor::prepare (double newSampleRate, int maximumBlockSize)
{
    const auto rate = std::max (newSampleRate, 1.0);

    maximumDelay = maximumDelayForRate (rate);
    bufferLength = bufferLengthForDelay (maximumDelay);
    // Wrapping with this mask works only while bufferLength is a power of two.
    mask = bufferLength - 1;
    leftBuffer.assign ((size_t) bufferLength, 0.0);
    rightBuffer.assign ((size_t) bufferLength, 0.0);

    StoredValueModule::prepare (rate, maximumBlockSize);
}

void Processor::initialise()
{
    std::fill (leftBuffer.begin(), leftBuffer.end(), 0.0);
    std::fill (rightBuffer.begin(), rightBuffer.end(), 0.0);
    writeIndex = 0;
    hasWritten = false;

    rateRamp.jumpTo (sweepRate());
    windowRamp.jumpTo (windowSamples());
    mixRamp.jumpTo (values[mixIndex] / 100.0);

    phase = 0.0;
    // A negative delay marks that there is no previous one; the first sample then reads at its own
    // delay.
    previousDelay1 = previousDelay2 = -1.0;
    running = false;
}

// Before the first processed block there is no sound to keep smooth, so values jump; afterwards
// they glide.
void Processor::setRampTarget (Dsp::LinearSegment& ramp, double value, double rampMilliseconds) noexcept
{
    if (running)
        ramp.start (value, glideSteps (rampMilliseconds, sampleRate));
    else
        ramp.jumpTo (value);
}

void Processor::parameterChanged (int index, double value, double)
{
    // Truncation goes towards zero: 7.9 locks to 7 and -3.6 to -3. It comes before the initialised
    // check so that early changes are kept too.
    if (index == pitchIndex)
        lockedPitch = std::trunc (value);

    if (! initialised)
        return;

    if (index == pitchWindowIndex)
        setRampTarget (windowRamp, windowSamples(), windowRampMs);

    // Everything but the mix retargets the sweep rate, so a window change starts two ramps.
    if (index == mixIndex)
        setRampTarget (mixRamp, values[mixIndex] / 100.0, mixRampMs);
    else
        setRampTarget (rateRamp, sweepRate(), rateRampMs);
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    Dsp::runInChosenBuild ([&] { processPlain (channels, numChannels, numSamples); });
}

void Processor::processPlain (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels < 1 || numSamples < 1 || ! initialised || channels[0] == nullptr)
        return;

    running = true;

    auto* left = channels[0];
    auto* right = numChannels >= 2 ? channels[1] : nullptr;
    auto* bufferL = leftBuffer.data();
    auto* bufferR = rightBuffer.data();

    // The running state in locals for the loop (the channel writes cannot alias them).
    auto rate = rateRamp, window = windowRamp, mix = mixRamp;
    auto sweepPhase = phase, lastDelay1 = previousDelay1, lastDelay2 = previousDelay2;
    auto write = writeIndex;
    // Until something has been written, a tap may sit at delay 0.
    auto shortestDelay = hasWritten ? 1.0 : 0.0;
    const auto longestDelay = (double) maximumDelay;
    const auto length = bufferLength, wrap = mask;
    const auto sr = sampleRate;

    // The mix gains change only while the mix glides: two cosines per change, not per sample.
    double lastMix = -1.0;
    MixGains mixGains { 1.0, 0.0 };

    for (int i = 0; i < numSamples; ++i)
    {
        const auto sweepRate = rate.take();
        const auto windowSamples = window.take();
        const auto mixNow = mix.take();

        // A phase of exactly 1 is kept, while 1.02 becomes 0.02. One correction is enough as long
        // as a step stays within one sweep.
        if (sweepPhase < 0.0)
            sweepPhase += 1.0;
        else if (sweepPhase > 1.0)
            sweepPhase -= 1.0;

        // The inputs are copied first because the output overwrites the same arrays before the
        // buffers are written.
        const auto xL = left[i];
        const auto xR = right != nullptr ? right[i] : 0.0;

        // The second tap, half a sweep on, in [0, 1).
        const auto shifted = sweepPhase - 0.5;
        // A phase of 0.2 gives -0.3 and so 0.7; 0.8 gives 0.3. The floor covers values outside the
        // usual range.
        const auto phase2 =
            shifted >= -1.0 && shifted < 1.0 ? shifted - (shifted < 0.0 ? -1.0 : 0.0) : shifted - std::floor (shifted);
        const auto delay1 = windowSamples * sweepPhase;
        const auto delay2 = windowSamples * phase2;
        // Each tap reads at the delay worked out one sample earlier.
        const auto read1 = lastDelay1 < 0.0 ? delay1 : lastDelay1;
        const auto read2 = lastDelay2 < 0.0 ? delay2 : lastDelay2;
        lastDelay1 = delay1;
        lastDelay2 = delay2;

        const auto window1 = grainWindow (sweepPhase);
        const auto window2 = grainWindow (phase2);

        // lastMix starts at -1, outside the mix range, so the first sample of a block computes the
        // gains.
        if (mixNow != lastMix)
        {
            mixGains = mixGainsFor (mixNow);
            lastMix = mixNow;
        }

        const auto tap1 = tapPosition (read1, shortestDelay, longestDelay, write, length);
        const auto tap2 = tapPosition (read2, shortestDelay, longestDelay, write, length);

        left[i] = xL * mixGains.dry
                + (readDelayed (bufferL, wrap, tap1) * window1 + readDelayed (bufferL, wrap, tap2) * window2)
                      * mixGains.wet;

        if (right != nullptr)
            right[i] = xR * mixGains.dry
                     + (readDelayed (bufferR, wrap, tap1) * window1 + readDelayed (bufferR, wrap, tap2) * window2)
                           * mixGains.wet;

        // The write follows both reads, so the taps see only earlier input. With no right channel,
        // zeros go in and both buffers keep one write position.
        bufferL[write] = xL;
        bufferR[write] = xR;
        shortestDelay = 1.0; // from the first write on, reads stay at least a sample behind
        write = (write + 1) & wrap;

        // The step is a fraction of a sweep: a rate of 4 at 48000 Hz takes 12000 samples per
        // sweep.
        sweepPhase += sweepRate / sr;
    }

    rateRamp = rate;
    windowRamp = window;
    mixRamp = mix;
    phase = sweepPhase;
    previousDelay1 = lastDelay1;
    previousDelay2 = lastDelay2;
    writeIndex = write;
    hasWritten = true;
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::GrainPitch
