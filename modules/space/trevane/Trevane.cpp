/*
 * Builds a stereo reverb out of delay lines. The input runs through a pre-delay, a one-pole
 * low-pass and four all-passes per side into two tank halves, each feeding back on itself through
 * a ring; fourteen signed taps, seven per output side, read delayed copies of the tanks' inner
 * signals and are mixed with the dry input. preparePlate sizes the lines and has to run before
 * audio is processed. After that a block takes one of two routes: stage by stage over chunks of 64
 * samples while the controls rest, or sample by sample while one of them glides.
 */
#include "modules/space/trevane/Trevane.h"

#include "modules/dsp/ReferenceRate.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <utility>

namespace Quorvex::CppFx::Trevane
{

// clang-format off
const CppModuleParameterRow trevaneParameters[numParameters]
{
    { "trevane/decay",         "Decay",           "%",  65.0,  0.0, 100.0, 1.0,  4, "slider", "sliderVertical", 0.0,  false, CppModuleLatencyRole::none, {} },
    { "trevane/mix",           "Mix",             "%",  50.0,  0.0, 100.0, 0.01, 7, "slider", "",               0.0,  false, CppModuleLatencyRole::none, {} },
    { "trevane/damping",       "Damping",         "%",  25.0,  0.0, 100.0, 1.0,  6, "slider", "",               0.0,  false, CppModuleLatencyRole::none, {} },
    { "trevane/preDelayTime",  "Pre Delay Time",  "ms", 0.0,   0.0, 250.0, 0.1,  0, "slider", "",               25.0, true,  CppModuleLatencyRole::none, {} },
    { "trevane/preDelayBeats", "Pre Delay Beats", "",   0.0,   0.0, 4.0,   1.0,  0, "list",   "",               0.0,  false, CppModuleLatencyRole::none,
      { "n1/64", "n1/32", "n1/16", "n1/8", "n1/4" } },
    { "trevane/size",          "Size",            "%",  50.0,  0.0, 100.0, 1.0,  2, "slider", "",               0.0,  false, CppModuleLatencyRole::none, {} },
    { "trevane/diffusion",     "Diffusion",       "%",  100.0, 0.0, 100.0, 1.0,  3, "slider", "",               0.0,  false, CppModuleLatencyRole::none, {} },
    { "trevane/preDelaySync",  "Pre Delay Sync",  "",   0.0,   0.0, 1.0,   1.0,  1, "toggle", "",               0.0,  false, CppModuleLatencyRole::none,
      { "Off", "On" } },
};
// clang-format on

namespace
{
    /** Samples a steady block runs through each stage at a time. */
    constexpr int steadyChunk = 64;

    /** The longest run of an all-pass's reads taken at a time. */
    constexpr int maximumRun = 64;

    // Fractions of a bar in the order of the beats list, so the list's value is the index.
    constexpr double noteFactors[5] { 0.0153, 0.0306, 0.0612, 0.125, 0.25 };
    // Applied in this order; the longest, 12.73 ms, has to fit the 20 ms lines preparePlate gives
    // the diffusers.
    constexpr double diffuserMilliseconds[4] { 4.76, 3.58, 12.73, 9.3 };
    constexpr double diffuserGains[4] { 0.75, 0.75, 0.625, 0.625 };

    // Smallest power of two not below n, and 1 for an n of 1 or less: 4802 gives 8192. The delay
    // lines use size - 1 as a mask, which needs such a size.
    int nextPowerOfTwo (int n) noexcept
    {
        int size = 1;

        while (size < n)
            size <<= 1;

        return size;
    }

    // Rounds up, so 44.1 kHz gives 2205 samples. A result of 0 is allowed and makes the lines that
    // take it switch delays without a fade.
    int fadeSamplesForRate (double sampleRate) noexcept
    {
        const auto samples = (int) std::ceil (50.0 * sampleRate / 1000.0);
        return samples > 0 ? samples : 0;
    }
}

// Free time passes through unchanged; synced time is a share of one bar. At 120 bpm in 4/4 a bar
// is 4 * 4 / 4 * 60000 / 120 = 2000 ms, so choice 3 (n1/8) gives 2000 * 0.125 = 250 ms. In 3/8 the
// bar shrinks to 750 ms and the same choice to 93.75 ms.
double preDelayMilliseconds (double timeMs, double beats, double sync, double tempo, int numerator,
                             int denominator) noexcept
{
    if (sync < 0.5)
        return timeMs;

    const auto beatsPerBar = (double) (numerator < 2 ? 1 : numerator);
    const auto beatUnit = (double) (denominator < 2 ? 1 : denominator);
    const auto bar = beatsPerBar * 4.0 / beatUnit * 60000.0 / std::clamp (tempo, 1.0, 999.0);
    const auto choice = std::clamp (std::lround (beats), 0L, 4L);
    return bar * noteFactors[choice];
}

//==============================================================================
void DelayLine::prepare (double milliseconds, double sampleRate, double heldMilliseconds)
{
    const auto samplesFor = [sampleRate] (double ms) {
        const auto samples = (int) std::ceil (ms * sampleRate / 1000.0);
        return samples > 0 ? samples + 2 : 2;
    };

    // Two samples are added to the rounded-up time: 100 ms at 48 kHz makes a maximum delay of 4802
    // samples and a size of 8192.
    const auto maximum = samplesFor (milliseconds);
    const auto size = nextPowerOfTwo (maximum);
    // A negative heldMilliseconds means no separate ring size. Otherwise the memory follows the
    // held time while the maximum delay still follows the first argument: 30 ms held of 100 ms at
    // 48 kHz gives a ring of 2048 slots beside a size of 8192. Callers must then keep their delays
    // within the held time.
    prepareFixed (size, maximum,
                  heldMilliseconds >= 0.0 ? std::min (size, nextPowerOfTwo (samplesFor (heldMilliseconds))) : size);
}

// Both sizes have to be powers of two, because the masks are built as size minus one. A ringSize
// of 0 or less makes the ring as long as the size; only the ring is allocated.
void DelayLine::prepareFixed (int newSize, int newMaximumDelay, int ringSize)
{
    size = newSize;
    mask = size - 1;
    ringMask = (ringSize > 0 ? ringSize : size) - 1;
    maximumDelay = newMaximumDelay;
    buffer.assign ((size_t) ringMask + 1, 0.0);
    clear();
}

void DelayLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0);
    writeIndex = 0;
    written = false;
}

//==============================================================================
void FadingDelayLine::prepareFixed (int size, int maximumDelay, int fadeSamples)
{
    line.prepareFixed (size, maximumDelay);
    fadeLength = fadeSamples;
    clear();
}

void FadingDelayLine::prepare (double milliseconds, double sampleRate, int fadeSamples)
{
    line.prepare (milliseconds, sampleRate);
    fadeLength = fadeSamples;
    clear();
}

void FadingDelayLine::clear() noexcept
{
    line.clear();
    fadeCount = 0;
    // A negative delay marks that none has been read yet: the next read takes its delay at once,
    // and readThenWriteBlock sees a mismatch and goes sample by sample.
    currentDelay = -1.0;
    previousDelay = 0.0;
}

// Reads the tap only; the caller's write that follows records the sample. A changed delay starts a
// linear cross-fade, and a further change is held off until that fade has ended, so at most two
// taps are blended. With a fadeLength of 0 the change sample still reads the old delay and the
// next one the new.
double FadingDelayLine::read (double delay) noexcept
{
    delay = std::clamp (delay, 0.0, (double) line.getMaximumDelay());

    if (currentDelay < 0.0)
        currentDelay = delay;

    if (fadeCount > 0)
    {
        const auto fromGain = (double) fadeCount / (double) fadeLength;
        const auto value = line.read (previousDelay) * fromGain + line.read (currentDelay) * (1.0 - fromGain);
        --fadeCount;
        return value;
    }

    if (delay != currentDelay)
    {
        const auto old = currentDelay;
        currentDelay = delay;

        if (fadeLength > 0)
        {
            previousDelay = old;
            fadeCount = fadeLength - 1;
        }

        return line.read (old);
    }

    return line.read (delay);
}

// Does the work of a read followed by a write for each sample. The quick route needs one fixed
// delay over the whole block, so a running fade, a changed delay or a line not read since clear
// takes the loop.
void FadingDelayLine::readThenWriteBlock (double delay, const double* input, double* output, int numSamples) noexcept
{
    const auto clamped = std::clamp (delay, 0.0, (double) line.getMaximumDelay());

    if (fadeCount > 0 || clamped != currentDelay)
    {
        for (int n = 0; n < numSamples; ++n)
        {
            output[n] = read (delay);
            write (input[n]);
        }

        return;
    }

    line.readThenWriteBlock (clamped, input, output, numSamples);
}

//==============================================================================
void PreDelay::prepare (double sampleRate, double delayToHold, int fadeSamples)
{
    // The line is made when a prepare first needs it and kept for later ones. While there is none,
    // process returns an empty frame, and holdDelay and reserve do nothing.
    if (line == nullptr)
        line = std::make_unique<StereoDelayLine>();

    maximumDelay.store (Dsp::ReferenceRate::samples (preDelayMaximumSamples, sanitiseSampleRate (sampleRate)),
                        std::memory_order_relaxed);
    line->allocate (sampleRate, clampDelay (delayToHold));
    fadeLength = fadeSamples;
    clear();
}

void PreDelay::clear() noexcept
{
    if (line != nullptr)
        line->clear();

    fadeCount = 0;
    currentDelay = -1.0;
    previousDelay = 0.0;
}

void PreDelay::holdDelay (double delay) noexcept
{
    if (line == nullptr)
        return;

    // The flag is handed to the line here, on the audio thread, which alone uses the line
    // between preparations: set from another thread, it reaches the line with the next block.
    line->setGrowsOnCallingThread (growsOnCallingThread.load (std::memory_order_relaxed));
    line->holdDelay (clampDelay (delay));
}

void PreDelay::reserve (double delay)
{
    if (line != nullptr)
        line->reserve (clampDelay (delay));
}

void PreDelay::setGrowsOnCallingThread (bool shouldGrow) noexcept
{
    growsOnCallingThread.store (shouldGrow, std::memory_order_relaxed);
}

// Writes the input before it reads and advances the line after both, so the three steps have to
// stay in this order. The fade works as in FadingDelayLine, with one pair of gains for both
// channels, which keeps left and right aligned while the delay changes.
StereoFrame PreDelay::process (double left, double right, double delay) noexcept
{
    if (line == nullptr)
        return {};

    line->write (left, right);
    delay = clampDelay (delay);

    if (currentDelay < 0.0)
        currentDelay = delay;

    StereoFrame result;

    if (fadeCount > 0)
    {
        const auto fromGain = (double) fadeCount / (double) fadeLength;
        result = readAt (previousDelay) * fromGain + readAt (currentDelay) * (1.0 - fromGain);
        --fadeCount;
    }
    else if (delay != currentDelay)
    {
        const auto old = currentDelay;
        currentDelay = delay;

        if (fadeLength > 0)
        {
            previousDelay = old;
            fadeCount = fadeLength - 1;
        }

        result = readAt (old);
    }
    else
    {
        result = readAt (delay);
    }

    line->advance();
    return result;
}

void PreDelay::processBlock (const double* inLeft, const double* inRight, double* outLeft, double* outRight,
                             int numSamples, double delay) noexcept
{
    const auto clamped = clampDelay (delay);

    // A missing line, a running fade, a changed delay and the first use after clear are left to
    // process. Once the fade is over, a later block with the same delay can take the quick route.
    if (line == nullptr || fadeCount > 0 || clamped != currentDelay)
    {
        for (int n = 0; n < numSamples; ++n)
        {
            const auto delayed = process (inLeft[n], inRight[n], delay);
            outLeft[n] = delayed.left;
            outRight[n] = delayed.right;
        }

        return;
    }

    line->writeReadBlock (inLeft, inRight, outLeft, outRight, numSamples, line->clampDelay (std::max (clamped, 1.0)));
}

//==============================================================================
void PreDelayReservation::setValues (double timeMs, double beats, double sync) noexcept
{
    // These atomics mirror the pre-delay settings, so that a delay can be worked out without
    // reading the processor's state. The array is indexed by the parameter number itself.
    values[preDelayTimeIndex].store (timeMs, std::memory_order_relaxed);
    values[preDelayBeatsIndex].store (beats, std::memory_order_relaxed);
    values[preDelaySyncIndex].store (sync, std::memory_order_relaxed);
}

void PreDelayReservation::setTiming (double bpm, int timeNumerator, int timeDenominator) noexcept
{
    tempo.store (bpm, std::memory_order_relaxed);
    numerator.store (timeNumerator, std::memory_order_relaxed);
    denominator.store (timeDenominator, std::memory_order_relaxed);
}

// Stores one pre-delay value and returns the delay in samples that the three stored values now ask
// for, or -1 for an index that is not one of them. With sync off, 100 ms at 48 kHz gives 4800. The
// result is not clamped here; PreDelay::reserve does that.
double PreDelayReservation::takeValue (int index, double value) noexcept
{
    if (index != preDelayTimeIndex && index != preDelayBeatsIndex && index != preDelaySyncIndex)
        return -1.0;

    values[index].store (value, std::memory_order_relaxed);
    return preDelayMilliseconds (values[preDelayTimeIndex].load (std::memory_order_relaxed),
                                 values[preDelayBeatsIndex].load (std::memory_order_relaxed),
                                 values[preDelaySyncIndex].load (std::memory_order_relaxed),
                                 tempo.load (std::memory_order_relaxed), numerator.load (std::memory_order_relaxed),
                                 denominator.load (std::memory_order_relaxed))
         * rate.load (std::memory_order_relaxed) / 1000.0;
}

//==============================================================================
namespace
{
    /** The all-pass's output for each sample in place: tx - gain (x - ty), two at a time. */
    void allpassOutputs (double* samples, const double* tx, const double* ty, double gain, int numSamples) noexcept
    {
        const auto g = _mm_set1_pd (gain);
        int n = 0;

        for (; n + 2 <= numSamples; n += 2)
        {
            // The input is loaded before the store overwrites it, since input and output share the
            // buffer.
            const auto x = _mm_loadu_pd (samples + n);
            _mm_storeu_pd (samples + n,
                           _mm_sub_pd (_mm_loadu_pd (tx + n), _mm_mul_pd (g, _mm_sub_pd (x, _mm_loadu_pd (ty + n)))));
        }

        // An odd count leaves one sample for the same formula in scalar form: 5 samples make two
        // pairs and one left over.
        for (; n < numSamples; ++n)
            samples[n] = tx[n] - gain * (samples[n] - ty[n]);
    }
}

void Allpass::prepare (double milliseconds, double sampleRate)
{
    inputHistory.prepare (milliseconds, sampleRate);
    outputHistory.prepare (milliseconds, sampleRate);
}

void Allpass::clear() noexcept
{
    inputHistory.clear();
    outputHistory.clear();
}

double Allpass::process (double x, double gain, double delay) noexcept
{
    const auto tx = inputHistory.read (delay);
    const auto ty = outputHistory.read (delay);
    const auto y = tx - gain * (x - ty);
    inputHistory.write (x);
    outputHistory.write (y);
    return y;
}

// Works in place, in runs of up to 64 samples. A run's delayed values are all read before its own
// are written, so a run must not reach slots that it fills itself. Where locateRun offers none,
// one sample goes through process and the search starts again.
void Allpass::processBlock (double* samples, int numSamples, double gain, double delay) noexcept
{
    // Both histories are written in step, so their reads fall on the same slots.
    const auto inStep = inputHistory.isInStepWith (outputHistory);
    const auto clampedDelay = inputHistory.clampWrittenDelay (delay);

    for (int start = 0; start < numSamples;)
    {
        const auto run = inStep ? inputHistory.locateRun (clampedDelay, std::min (numSamples - start, maximumRun))
                                : DelayLine::Run {};

        if (run.length == 0)
        {
            samples[start] = process (samples[start], gain, delay);
            ++start;
            continue;
        }

        double tx[maximumRun], ty[maximumRun];
        auto* x = samples + start;
        inputHistory.readRun (run, tx);
        outputHistory.readRun (run, ty);
        // The input has to be recorded before allpassOutputs overwrites it in the same buffer; the
        // output can be recorded only afterwards.
        inputHistory.writeBlock (x, run.length);
        allpassOutputs (x, tx, ty, gain, run.length);
        outputHistory.writeBlock (x, run.length);
        start += run.length;
    }
}

// Runs two independent all-passes that share gain and delay, so that one located run serves four
// histories. If the histories are not in step, each all-pass falls back to its own processBlock.
void Allpass::processBlockPair (Allpass& first, Allpass& second, double* firstSamples, double* secondSamples,
                                int numSamples, double gain, double delay) noexcept
{
    auto& line = first.inputHistory;

    if (! (line.isInStepWith (first.outputHistory) && line.isInStepWith (second.inputHistory)
           && line.isInStepWith (second.outputHistory)))
    {
        first.processBlock (firstSamples, numSamples, gain, delay);
        second.processBlock (secondSamples, numSamples, gain, delay);
        return;
    }

    // All four histories are written in step, so their reads fall on the same slots.
    const auto clampedDelay = line.clampWrittenDelay (delay);

    for (int start = 0; start < numSamples;)
    {
        const auto run = line.locateRun (clampedDelay, std::min (numSamples - start, maximumRun));

        if (run.length == 0)
        {
            firstSamples[start] = first.process (firstSamples[start], gain, delay);
            secondSamples[start] = second.process (secondSamples[start], gain, delay);
            ++start;
            continue;
        }

        double tx[2][maximumRun], ty[2][maximumRun];
        auto* x1 = firstSamples + start;
        auto* x2 = secondSamples + start;
        first.inputHistory.readRun (run, tx[0]);
        first.outputHistory.readRun (run, ty[0]);
        second.inputHistory.readRun (run, tx[1]);
        second.outputHistory.readRun (run, ty[1]);
        first.inputHistory.writeBlock (x1, run.length);
        second.inputHistory.writeBlock (x2, run.length);
        allpassOutputs (x1, tx[0], ty[0], gain, run.length);
        allpassOutputs (x2, tx[1], ty[1], gain, run.length);
        first.outputHistory.writeBlock (x1, run.length);
        second.outputHistory.writeBlock (x2, run.length);
        start += run.length;
    }
}

//==============================================================================
void TankHalf::prepare (double sampleRate)
{
    // The times are the longest in ms that each stage is sized for; the tank delays set by
    // updateCoefficients have to stay within them at full size.
    a.prepare (40.0, sampleRate);
    b.prepare (100.0, sampleRate);
    allpass.prepare (100.0, sampleRate);
    e.prepare (68.375, sampleRate, 0);
    feedback.assign ((size_t) feedbackLengthForRate (sampleRate), 0.0);
    clear();
}

void TankHalf::clear() noexcept
{
    a.clear();
    b.clear();
    allpass.clear();
    e.clear();
    dampingState = 0.0;
    std::fill (feedback.begin(), feedback.end(), 0.0);
}

// One pass through the loop: line a, line b, a one-pole low-pass, the gain, an all-pass, line e
// and back into the ring. The slot at ringIndex holds the output from one turn of the ring ago and
// is read before this output replaces it, so the ring adds its own length to the loop.
TankHalf::Signals TankHalf::process (double input, double gain, double damping, const double* delays,
                                     int ringIndex) noexcept
{
    Signals signals;
    const auto fedBack = feedback[(size_t) ringIndex];
    signals.aTap = a.read (delays[0]);
    a.write (input + fedBack);
    signals.bTap = b.read (delays[1]);
    b.write (signals.aTap);
    dampingState += (signals.bTap - dampingState) * damping;
    signals.allpass = allpass.process (dampingState * gain, 0.5, delays[2]);
    signals.output = e.read (delays[3]);
    e.write (signals.allpass);
    feedback[(size_t) ringIndex] = signals.output;
    return signals;
}

// Runs stage after stage over the samples instead of sample by sample. The loop allows this
// because feedback meets the input only through the ring: the slots used here are all read into
// fed before the new outputs are copied over them. Hence the count may pass neither the ring's end
// nor steadyChunk.
void TankHalf::processBlock (const double* input, double gain, double damping, const double* delays, int ringIndex,
                             int numSamples, double* aTap, double* bTap, double* allpassOut, double* output) noexcept
{
    jassert (numSamples <= steadyChunk && ringIndex + numSamples <= (int) feedback.size());
    auto* ring = feedback.data() + ringIndex;
    double fed[steadyChunk] {};

    for (int n = 0; n < numSamples; ++n)
        fed[n] = input[n] + ring[n];

    a.readThenWriteBlock (delays[0], fed, aTap, numSamples);
    b.readThenWriteBlock (delays[1], aTap, bTap, numSamples);

    auto state = dampingState;

    for (int n = 0; n < numSamples; ++n)
    {
        state += (bTap[n] - state) * damping;
        allpassOut[n] = state * gain;
    }

    dampingState = state;
    allpass.processBlock (allpassOut, numSamples, 0.5, delays[2]);
    e.readThenWriteBlock (delays[3], allpassOut, output, numSamples);
    std::copy (output, output + numSamples, ring);
}

//==============================================================================
PlateState::PlateState() noexcept
{
    for (int i = 0; i < numParameters; ++i)
        parameters[(size_t) i] = trevaneParameters[i].defaultValue;
}

Processor::Processor() noexcept : TableModule (ModuleType::trevane, trevaneParameters) {}

bool Processor::getParameterInfo (int index, CppModuleParameterInfo* info) const
{
    if (! TableModule::getParameterInfo (index, info))
        return false;

    if (index == preDelaySyncIndex)
    {
        appendVisibilityEntry (info, "trevane/preDelayTime");
        appendVisibilityEntry (info, "trevane/preDelayBeats");
    }

    return true;
}

void Processor::preparePlate (double sampleRate)
{
    auto& plate = state;
    // Set first, because getPreDelaySamples below converts with state.sampleRate.
    plate.sampleRate = sanitiseSampleRate (sampleRate);
    const auto sr = plate.sampleRate;
    const auto fade = fadeSamplesForRate (sr);

    preDelay.prepare (sr, getPreDelaySamples(), fade);
    reservation.setRate (sr);
    reservation.setTiming (plate.tempo, plate.numerator, plate.denominator);
    reservation.setValues (plate.parameters[preDelayTimeIndex], plate.parameters[preDelayBeatsIndex],
                           plate.parameters[preDelaySyncIndex]);

    for (int i = 0; i < 4; ++i)
    {
        plate.diffusersLeft[(size_t) i].prepare (20.0, sr);
        plate.diffusersRight[(size_t) i].prepare (20.0, sr);
        plate.diffuserDelays[(size_t) i] = diffuserMilliseconds[i] * sr / 1000.0;
    }

    for (auto& half : plate.tank)
        half.prepare (sr);

    // Each tap line holds its tap's longest delay (at full size and diffusion).
    for (size_t i = 0; i < plate.tapLines.size(); ++i)
        plate.tapLines[i].prepare (100.0, sr, outputTaps[i].multiple * sizeFactorForSize (100.0));

    plate.inputStateLeft = plate.inputStateRight = 0.0;
    plate.ringIndex = 0;
    // A cutoff of -1 together with cacheValid false makes the next updateCoefficients work out the
    // filter and the rest afresh.
    plate.cutoff = -1.0;
    plate.coefficient = 0.0;

    plate.decay.prepare (sr, plate.parameters[decayIndex]);
    plate.damping.prepare (sr, plate.parameters[dampingIndex]);
    plate.diffusion.prepare (sr, plate.parameters[diffusionIndex]);
    plate.size.prepare (sr, plate.parameters[sizeIndex]);
    plate.mix.prepare (sr, plate.parameters[mixIndex]);

    plate.cacheValid = false;
    plate.prepared = true;
}

void Processor::prepare (double sampleRate, int) { preparePlate (sampleRate); }

void Processor::reset()
{
    state = PlateState();
    // The pre-delay lives outside state, so replacing the state does not touch it and it needs its
    // own call.
    preDelay.release();
}

// Only makes room; the parameter itself is not changed. Values that do not snap and parameters
// that have no part in the pre-delay, for which takeValue returns -1, reserve nothing.
void Processor::reserveForParameter (int index, float value)
{
    if (const auto snapped = snapParameterValue (index, value))
        if (const auto delay = reservation.takeValue (index, *snapped); delay >= 0.0)
            preDelay.reserve (delay);
}

void Processor::setParameter (int index, float value)
{
    const auto snapped = snapParameterValue (index, value);

    // An unchanged value ends here, so a glide in progress does not get its target set again. The
    // index reaches the array only once the value has snapped.
    if (! snapped || *snapped == state.parameters[(size_t) index])
        return;

    state.parameters[(size_t) index] = *snapped;

    // Before prepare the value is only stored; preparePlate starts the glides from it.
    if (! state.prepared)
        return;

    switch (index)
    {
        case decayIndex: state.decay.setTarget (*snapped); break;
        case mixIndex: state.mix.setTarget (*snapped); break;
        case dampingIndex: state.damping.setTarget (*snapped); break;
        case sizeIndex: state.size.setTarget (*snapped); break;
        case diffusionIndex: state.diffusion.setTarget (*snapped); break;
        // The pre-delay parameters have no glide: processPlate works out their delay anew for each
        // block and PreDelay fades to it.
        default: break;
    }
}

double Processor::getPreDelaySamples() const noexcept
{
    const auto& parameters = state.parameters;
    return preDelayMilliseconds (parameters[preDelayTimeIndex], parameters[preDelayBeatsIndex],
                                 parameters[preDelaySyncIndex], state.tempo, state.numerator, state.denominator)
         * state.sampleRate / 1000.0;
}

// Estimates the time until the loop has fallen by 60 dB. Each pass multiplies by the loop gain, so
// 3 / -log10 (gain) passes are needed: a gain of 0.5 takes 9.97. With passes of 0.5 s and the
// factor 1.1 that is 5.48 s, to which 0.2 s and the pre-delay are added. A mix of 0 leaves only
// the dry signal and no tail.
double Processor::getTailLengthSeconds() const
{
    const auto& parameters = state.parameters;

    if (parameters[mixIndex] <= 0.0)
        return 0.0;

    const auto rate = sanitiseSampleRate (state.sampleRate);
    double longestLoopMs = 0.0;

    for (const auto& half : tankMilliseconds)
        longestLoopMs = std::max (longestLoopMs, half[0] + half[1] + half[2] + half[3]);

    const auto passSeconds = longestLoopMs * sizeFactorForSize (parameters[sizeIndex]) * 0.001
                           + (double) state.tank[0].feedback.size() / rate;
    // Keeps the logarithm away from a gain of 0, where it has no finite value, and from 1, where
    // the division would be by zero.
    const auto loopGain = std::clamp (loopGainForDecay (parameters[decayIndex]), 1.0e-3, 0.999);

    return getPreDelaySamples() / rate + 1.1 * 3.0 * passSeconds / -std::log10 (loopGain) + 0.2;
}

std::size_t Processor::getMemoryBytes() const noexcept
{
    const auto& plate = state;
    auto bytes = preDelay.getBytes();

    for (int i = 0; i < 4; ++i)
        for (const auto* ap : { &plate.diffusersLeft[(size_t) i], &plate.diffusersRight[(size_t) i] })
            bytes += ap->inputHistory.getBytes() + ap->outputHistory.getBytes();

    for (const auto& half : plate.tank)
        bytes += half.a.getBytes() + half.b.getBytes() + half.allpass.inputHistory.getBytes()
               + half.allpass.outputHistory.getBytes() + half.e.getBytes() + half.feedback.capacity() * sizeof (double);

    for (const auto& line : plate.tapLines)
        bytes += line.getBytes();

    return bytes + sizeof (Processor);
}

// Reads the cached size and diffusion, so it has to follow the update of the cache. Diffusion acts
// here, as a scale on the tap delays: at 50 they are half as long as at 100, and at 0 they are all
// 0. The diffusers' own gains are fixed.
void Processor::computeOutputTaps() noexcept
{
    auto& plate = state;
    const auto unit = sizeFactorForSize (plate.cache.size) * plate.cache.diffusion / 100.0 * plate.sampleRate / 1000.0;

    for (size_t i = 0; i < outputTaps.size(); ++i)
        plate.tapDelays[i] = outputTaps[i].multiple * unit;
}

// Derives what depends on the five gliding controls from their current values, so a glide has to
// be stepped before the call. If no value has moved since the last call it returns early, unless
// forced, and the cutoff is compared again so that other controls leave the filter coefficient
// alone.
void Processor::updateCoefficients (bool force) noexcept
{
    auto& plate = state;
    const auto decay = plate.decay.getCurrentValue(), damping = plate.damping.getCurrentValue(),
               diffusion = plate.diffusion.getCurrentValue(), size = plate.size.getCurrentValue(),
               mix = plate.mix.getCurrentValue();

    if (! force && plate.cacheValid && decay == plate.cache.decay && damping == plate.cache.damping
        && diffusion == plate.cache.diffusion && size == plate.cache.size && mix == plate.cache.mix)
        return;

    plate.cache = { decay, damping, diffusion, size, mix };
    plate.cacheValid = true;

    plate.loopGain = loopGainForDecay (decay);

    const auto cutoff = cutoffForDamping (damping);

    if (cutoff != plate.cutoff)
    {
        plate.cutoff = cutoff;
        plate.coefficient = Dsp::onePoleCoefficient (cutoff, plate.sampleRate);
    }

    const auto factor = sizeFactorForSize (size) * plate.sampleRate / 1000.0;

    for (int h = 0; h < 2; ++h)
        for (int d = 0; d < 4; ++d)
            plate.tankDelays[h][d] = tankMilliseconds[h][d] * factor;

    computeOutputTaps();

    // Equal-power blend; exact at both ends, so 0 % is the input and 100 % only the reverb.
    const auto fraction = std::clamp (mix / 100.0, 0.0, 1.0);
    // At 50 % theta is pi / 4 and both gains are 0.7071. The ends are set by hand, since the
    // cosine of a rounded pi / 2 is not exactly 0.
    const auto theta = fraction * juce::MathConstants<double>::pi * 0.5;
    plate.cosMix = fraction >= 1.0 ? 0.0 : std::cos (theta);
    plate.sinMix = fraction <= 0.0 ? 0.0 : std::sin (theta);
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    processPlate (channels, numChannels, numSamples, nullptr);
}

void Processor::processWithPosition (double** channels, int numChannels, int numSamples,
                                     const CppModuleTimeInfo* position)
{
    processPlate (channels, numChannels, numSamples, position);
}

namespace
{
    /** One output tap: reads its line, feeds it the tap's signal and adds the signed value
        to its side's sum. Unrolled per tap so the sums stay in registers. */
    template <size_t i>
    inline void feedOutputTap (std::array<DelayLine, 14>& lines, const std::array<double, 14>& delays,
                               const TankHalf::Signals* halves, double& wetLeft, double& wetRight) noexcept
    {
        constexpr auto tap = outputTaps[i];
        const auto& half = halves[tap.half];
        const auto signal = tap.signal == TankSignal::aTap    ? half.aTap
                          : tap.signal == TankSignal::bTap    ? half.bTap
                          : tap.signal == TankSignal::allpass ? half.allpass
                                                              : half.output;
        auto& line = lines[i];
        const auto value = line.read (delays[i]);
        line.write (signal);
        (i < 7 ? wetLeft : wetRight) += tap.sign * value;
    }

    // The comma fold calls the taps in ascending order, 0 to 13, the first seven going left.
    // processSteadyChunk sums in the same order, which matters because floating-point sums depend
    // on it.
    template <size_t... i>
    inline void feedOutputTaps (std::array<DelayLine, 14>& lines, const std::array<double, 14>& delays,
                                const TankHalf::Signals* halves, double* wet, std::index_sequence<i...>) noexcept
    {
        auto wetLeft = wet[0], wetRight = wet[1];
        (feedOutputTap<i> (lines, delays, halves, wetLeft, wetRight), ...);
        wet[0] = wetLeft;
        wet[1] = wetRight;
    }
}

// Takes over tempo and time signature only while sync is on; with sync off the delay does not
// depend on them. A field without its flag or with an unusable value leaves the last one in place.
void Processor::followTransport (const CppModuleTimeInfo* position) noexcept
{
    if (state.parameters[preDelaySyncIndex] < 0.5 || position == nullptr)
        return;

    // The clamp would let a NaN through, hence the separate test.
    if ((position->flags & CppModuleTimeInfo::hasBpmFlag) != 0 && ! std::isnan (position->bpm))
        state.tempo = std::clamp (position->bpm, 1.0, 999.0);

    if ((position->flags & CppModuleTimeInfo::hasTimeSignatureFlag) != 0 && position->timeSignatureNumerator > 0
        && position->timeSignatureDenominator > 0)
    {
        state.numerator = position->timeSignatureNumerator;
        state.denominator = position->timeSignatureDenominator;
    }
}

bool Processor::controlsGlide() const noexcept
{
    return state.decay.isRamping() || state.damping.isRamping() || state.diffusion.isRamping() || state.size.isRamping()
        || state.mix.isRamping();
}

// Carries one sample from the pre-delay to the tap sums and adds the result to wet, which the
// caller has to zero. The glides are stepped before the filters run, so the sample uses the
// coefficients of its own step. Both tank halves share one ringIndex, which moves on after both
// have run.
__attribute__ ((always_inline)) inline void
Processor::processGlidingSample (double xL, double xR, double preDelaySamples, int ringLength, double* wet) noexcept
{
    auto& plate = state;
    const auto delayed = preDelay.process (xL, xR, preDelaySamples);

    if (controlsGlide())
    {
        plate.decay.getNextValue();
        plate.damping.getNextValue();
        plate.diffusion.getNextValue();
        plate.size.getNextValue();
        plate.mix.getNextValue();
        updateCoefficients (false);
    }

    // The input low-pass (its coefficient also the tanks' damping), the diffusers, the tanks.
    const auto coefficient = plate.coefficient;
    plate.inputStateLeft += (delayed.left - plate.inputStateLeft) * coefficient;
    plate.inputStateRight += (delayed.right - plate.inputStateRight) * coefficient;

    auto diffusedL = plate.inputStateLeft, diffusedR = plate.inputStateRight;

    for (size_t i = 0; i < 4; ++i)
    {
        diffusedL = plate.diffusersLeft[i].process (diffusedL, diffuserGains[i], plate.diffuserDelays[i]);
        diffusedR = plate.diffusersRight[i].process (diffusedR, diffuserGains[i], plate.diffuserDelays[i]);
    }

    if (plate.ringIndex >= ringLength)
        plate.ringIndex = 0;

    const TankHalf::Signals halves[2] {
        plate.tank[0].process (diffusedL, plate.loopGain, coefficient, plate.tankDelays[0], plate.ringIndex),
        plate.tank[1].process (diffusedR, plate.loopGain, coefficient, plate.tankDelays[1], plate.ringIndex)
    };

    if (++plate.ringIndex >= ringLength)
        plate.ringIndex = 0;

    feedOutputTaps (plate.tapLines, plate.tapDelays, halves, wet, std::make_index_sequence<outputTaps.size()>());
}

// Serves both process calls. With one channel, or a null right, the left input drives both sides;
// a null left counts as silence. The route is chosen once per block, so a glide that ends midway
// still finishes the block sample by sample.
void Processor::processPlate (double** channels, int numChannels, int numSamples,
                              const CppModuleTimeInfo* position) noexcept
{
    // Lines are sized only in prepare: never allocate here.
    if (channels == nullptr || numChannels < 1 || numSamples < 1 || ! state.prepared)
        return;

    double* left = channels[0];
    double* right = numChannels >= 2 ? channels[1] : nullptr;

    if (left == nullptr && right == nullptr)
        return;

    // The loops decay geometrically into the subnormal range in silence.
    const juce::ScopedNoDenormals noDenormals;

    // The tempo has to be current before the delay is worked out, and holdDelay has to see that
    // delay before the line is read with it.
    followTransport (position);

    const auto preDelaySamples = getPreDelaySamples();
    reservation.setTiming (state.tempo, state.numerator, state.denominator);
    preDelay.holdDelay (preDelaySamples);
    // Needed ahead of the steady route, which does not update coefficients itself; after a prepare
    // the first block gets them here.
    updateCoefficients (false);

    // With no control gliding every coefficient holds through the block: each stage runs
    // over a chunk of samples at a time, the same arithmetic in the same order per line.
    if (! controlsGlide())
    {
        for (int start = 0; start < numSamples; start += steadyChunk)
            processSteadyChunk (left != nullptr ? left + start : nullptr, right != nullptr ? right + start : nullptr,
                                std::min (steadyChunk, numSamples - start), preDelaySamples);

        return;
    }

    const auto ringLength = (int) state.tank[0].feedback.size();

    for (int n = 0; n < numSamples; ++n)
    {
        const auto xL = left != nullptr ? left[n] : 0.0;
        const auto xR = right != nullptr ? right[n] : xL;

        double wet[2] { 0.0, 0.0 };
        processGlidingSample (xL, xR, preDelaySamples, ringLength, wet);

        if (left != nullptr)
            left[n] = xL * state.cosMix + 0.355 * wet[0] * state.sinMix;

        if (right != nullptr)
            right[n] = xR * state.cosMix + 0.355 * wet[1] * state.sinMix;
    }
}

void Processor::processSteadyChunk (double* left, double* right, int numSamples, double preDelaySamples) noexcept
{
    auto& plate = state;
    // inL and inR keep the dry input for the final blend and stand in for null channels; diffusedL
    // and diffusedR carry the wet path through the stages in place.
    double inL[steadyChunk] {}, inR[steadyChunk] {}, diffusedL[steadyChunk], diffusedR[steadyChunk];

    for (int n = 0; n < numSamples; ++n)
    {
        inL[n] = left != nullptr ? left[n] : 0.0;
        inR[n] = right != nullptr ? right[n] : inL[n];
    }

    // Pre-delay and the input low-pass.
    const auto coefficient = plate.coefficient;

    preDelay.processBlock (inL, inR, diffusedL, diffusedR, numSamples, preDelaySamples);

    for (int n = 0; n < numSamples; ++n)
    {
        plate.inputStateLeft += (diffusedL[n] - plate.inputStateLeft) * coefficient;
        diffusedL[n] = plate.inputStateLeft;
        plate.inputStateRight += (diffusedR[n] - plate.inputStateRight) * coefficient;
        diffusedR[n] = plate.inputStateRight;
    }

    // The diffusers, one after the other.
    for (size_t i = 0; i < 4; ++i)
        Allpass::processBlockPair (plate.diffusersLeft[i], plate.diffusersRight[i], diffusedL, diffusedR, numSamples,
                                   diffuserGains[i], plate.diffuserDelays[i]);

    // The tank, sample by sample (its loops feed back); its signals kept for the taps.
    const auto ringLength = (int) plate.tank[0].feedback.size();
    // Indexed by half, signal and sample. The taps can wait until the tank has finished the chunk,
    // since nothing they produce goes back into it.
    double signals[2][4][steadyChunk];

    // The halves are independent and every loop passes through the feedback ring, so each
    // stage of a half can run over as much of the chunk as the ring holds at a time.
    for (int start = 0; start < numSamples;)
    {
        if (plate.ringIndex >= ringLength)
            plate.ringIndex = 0;

        // A run ends at the chunk's or the ring's end, whichever comes first: with a ring of 100
        // and the index at 80, a chunk of 64 is split into 20 and 44.
        const auto length = std::min (numSamples - start, ringLength - plate.ringIndex);

        for (int half = 0; half < 2; ++half)
        {
            auto& halfSignals = signals[half];
            plate.tank[(size_t) half].processBlock (
                (half == 0 ? diffusedL : diffusedR) + start, plate.loopGain, coefficient, plate.tankDelays[half],
                plate.ringIndex, length, halfSignals[(int) TankSignal::aTap] + start,
                halfSignals[(int) TankSignal::bTap] + start, halfSignals[(int) TankSignal::allpass] + start,
                halfSignals[(int) TankSignal::output] + start);
        }

        plate.ringIndex += length;
        start += length;

        if (plate.ringIndex >= ringLength)
            plate.ringIndex = 0;
    }

    // The output taps, each line over the chunk, summed per side in tap order.
    double wet[2][steadyChunk] {};

    for (size_t i = 0; i < outputTaps.size(); ++i)
    {
        const auto& tap = outputTaps[i];
        // The source and the output side are chosen separately: tap.half picks the tank half, the
        // tap's number the side it is added to.
        plate.tapLines[i].readThenWriteAddingBlock (plate.tapDelays[i], tap.sign, signals[tap.half][(int) tap.signal],
                                                    wet[i < 7 ? 0 : 1], numSamples);
    }

    for (int n = 0; n < numSamples; ++n)
    {
        if (left != nullptr)
            left[n] = inL[n] * plate.cosMix + 0.355 * wet[0][n] * plate.sinMix;

        if (right != nullptr)
            right[n] = inR[n] * plate.cosMix + 0.355 * wet[1][n] * plate.sinMix;
    }
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::Trevane
