/*
 * Adds a stereo reverb to float or double blocks, with Big and Wet as its two parameters. Each
 * sample passes a pre-delay, a low-pass and a sine clip, then parallel diffusers, then a tank of
 * modulated delay lines cross-fed in groups of four, and leaves through a low-pass, an arcsine and
 * another low-pass before the dry signal is added. The process calls run setUpBlock first, so the
 * settings hold for the whole block. runNetwork works one sample at a time on scalars, while
 * runInPlace does the same work in chunks with both channels as vector lanes. Both share the ring
 * buffers, counters, filter states, noise states and tank feedback, but each advances its own
 * modulation phases.
 */
#include "modules/space/adaptivehall/ReverbSource.h"

#include "modules/dsp/ReferenceRate.h"
#include "modules/dsp/SamplePairMath.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Quorvex::Airwindows::ReverbSource
{

//==============================================================================
Quorvex::Dsp::Biquad::Coefficients designLowPass (double normalisedFrequency, double q) noexcept
{
    // The tangent grows without bound as the normalised frequency nears 0.5, so callers keep it
    // below that; designNetwork caps it with maximumNormalisedFrequency.
    const auto k = std::tan (juce::MathConstants<double>::pi * normalisedFrequency);
    const auto norm = 1.0 / (1.0 + k / q + k * k);
    // With b0, 2 b0, b0 on top, the numerator sums to 4 k k norm at 0 Hz, and so does 1 plus the
    // two feedback terms. The gain there is therefore 1 for any q.
    const auto b0 = k * k * norm;
    return { b0, 2.0 * b0, b0, 2.0 * (k * k - 1.0) * norm, (1.0 - k / q + k * k) * norm };
}

// Turns Big, Wet and the rate into delay lengths, feedback, read blend and filter frequency. It
// touches no state, so the constructor can also call it just to size the buffers.
NetworkSettings designNetwork (double big, double wet, double sampleRate) noexcept
{
    NetworkSettings settings {};
    // Runs from 25 at Big 0 to 100 at Big 1. The square spends most of the control's travel on the
    // smaller sizes: Big 0.5 gives 43.75.
    settings.size = big * big * 75.0 + 25.0;

    // The comparison also fails for a NaN rate, which then falls back to 44100 like zero and
    // negative ones.
    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const auto scale = Quorvex::Dsp::ReferenceRate::scale (rate);

    for (int i = 0; i < numSections; ++i)
        settings.lengths[(size_t) i] = (int) (lengthFactors[(size_t) i] * settings.size * scale);

    // Falls from 0.93 at Big 0 to 0.38 at Big 1. The fourth power below turns that into a regen of
    // about 0.126 and 0.490. Regen must stay under 0.5, because the cross-feed can double the
    // level of a group of four and the loop would otherwise grow.
    const auto loopFactor = (1.0 - big) * 0.7 + 0.002 * settings.size - 0.82 + 1.0;
    settings.regen = (1.0 - loopFactor * loopFactor * loopFactor * loopFactor) * 0.5;
    // Share of the plain, uninterpolated read in the tank: 0.78 at Big 0, 0.255 at Big 1. Larger
    // settings thus hear more of the interpolated tap.
    settings.blend = 0.955 - 0.007 * settings.size;

    // At 44.1 kHz with Big and Wet both at 1 this is 7000 / 44100, about 0.159. The cap matters at
    // low rates, where the quotient could come too near 0.5 for designLowPass.
    settings.frequency = std::min ((10000.0 - 3000.0 * big * wet) / rate, maximumNormalisedFrequency);
    return settings;
}

// Allocates all delay memory once, for the longest lengths that largestBig can ask for, and draws
// every random start value from the seed. The order of the draws decides which value goes where,
// so changing it changes the sound of a given seed.
Reverb::Reverb (uint32_t seed, float largestBig, double rate)
{
    rate = rate > 0.0 ? rate : 44100.0;
    setSampleRate (rate);

    // Each section as long as the longest delay of the largest Big needs at the rate (its
    // last slot is the delay's length), and never longer than the port's own.
    const auto largest = designNetwork ((double) std::clamp (largestBig, 0.0f, 1.0f), 0.0, rate);
    int total = 0;

    for (int s = 0; s < numSections; ++s)
    {
        const auto portSize = (int) (bufferSizes[(size_t) s] * Quorvex::Dsp::ReferenceRate::scale (rate));
        // setUpBlock limits each ring length to this slot, so a Big above largestBig plays with
        // the lengths capped rather than running into the next section.
        lastSlots[(size_t) s] = std::min (largest.lengths[(size_t) s], portSize - 1);
        sectionStarts[(size_t) s] = total;
        // A ring whose last slot is n has n + 1 slots, hence the extra one.
        total += lastSlots[(size_t) s] + 1;
    }

    // One block holds all the sections back to back, and make_unique for an array
    // value-initialises it, so the delays start silent.
    buffers = std::make_unique<SamplePair[]> ((size_t) total);

    for (int s = 0; s < numSections; ++s)
    {
        ringCounters[(size_t) s] = 1;
        ringLengths[(size_t) s] = lengthFactors[(size_t) s];
    }

    for (int x = 0; x < numTankLines; ++x)
        increments[(size_t) x] = modulationIncrements[(size_t) x];

    // Has to come before startRotation, which needs the step of each line.
    setModulationRate (rate);

    SeededRandom random (seed);

    const auto drawPhase = [&random] {
        // Multiplying in unsigned arithmetic wraps modulo 2^32, where the signed product would
        // overflow. The factor is 2^31 + 1 there, so an even draw is unchanged and an odd one has
        // its top bit flipped: 4 stays 4, while 3 becomes -2147483645. The result serves directly
        // as a phase in radians.
        const auto product = (uint32_t) random.next() * (uint32_t) -2147483647;
        return (double) (int32_t) product;
    };

    for (auto& phase : phaseLeft)
        phase = drawPhase();

    for (auto& phase : phaseRight)
        phase = drawPhase();

    // Both processing paths start from the same phases: runNetwork advances phaseLeft and
    // phaseRight, runInPlace advances this paired copy.
    for (int x = 0; x < numTankLines; ++x)
        rotationPhase[(size_t) x] = SamplePair { phaseLeft[(size_t) x], phaseRight[(size_t) x] };

    startRotation();

    noiseStateLeft = 1;

    // Starting at 1 forces at least one draw, and small draws are repeated. Zero in particular
    // must not get through, since advanceNoise would return zero from it for good.
    while (noiseStateLeft < 16386)
        noiseStateLeft = 0u - (uint32_t) random.next();

    noiseStateRight = 1;

    while (noiseStateRight < 16386)
        noiseStateRight = 0u - (uint32_t) random.next();

    initialiseEffect (0x72657662);
}

bool Reverb::getEffectName (char* name)
{
    writeText (name, "Reverb", effectTextSize);
    return true;
}
bool Reverb::getProductString (char* text)
{
    writeText (text, "airwindows Reverb", effectTextSize);
    return true;
}
bool Reverb::getVendorString (char* text)
{
    writeText (text, "airwindows", effectTextSize);
    return true;
}

int32_t Reverb::getChunk (void** data, bool)
{
    // Big and then Wet, the order in which setChunk reads them back. On success the caller holds
    // the only pointer to this calloc block, so releasing it falls to the caller; with a null data
    // it is freed here.
    auto* block = static_cast<float*> (std::calloc (2, sizeof (float)));

    if (block != nullptr)
    {
        block[0] = big;
        block[1] = wet;
    }

    if (data != nullptr)
        *data = block;
    else
        std::free (block);

    return 8;
}

int32_t Reverb::setChunk (void* data, int32_t, bool)
{
    if (data == nullptr)
        return 0;

    const auto* block = static_cast<const float*> (data);
    // A stored value beyond the range lands on its edge, so 1.5 becomes 1. The network itself
    // changes only at the next process call, when setUpBlock sees the new values.
    big = std::clamp (block[0], 0.0f, 1.0f);
    wet = std::clamp (block[1], 0.0f, 1.0f);
    return 0;
}

// An index other than 0 or 1 reads as 0, and setParameter ignores it.
float Reverb::getParameter (int32_t index) { return index == 0 ? big : index == 1 ? wet : 0.0f; }

void Reverb::setParameter (int32_t index, float value)
{
    if (index == 0)
        big = value;
    else if (index == 1)
        wet = value;
}

void Reverb::getParameterLabel (int32_t index, char* text)
{
    // Neither parameter has a unit, so the whole text is blanked; the caller's buffer must hold
    // parameterTextSize characters.
    if ((index == 0 || index == 1) && text != nullptr)
        std::memset (text, 0, (size_t) parameterTextSize);
}

void Reverb::getParameterName (int32_t index, char* text)
{
    if (index == 0 || index == 1)
        writeText (text, index == 0 ? "Big" : "Wet", parameterTextSize);
}

void Reverb::getParameterDisplay (int32_t index, char* text)
{
    if (index == 0 || index == 1)
        writeValue (text, index == 0 ? big : wet);
}

//==============================================================================
void Reverb::setModulationRate (double rate) noexcept
{
    // The port steps each line's phase by a tenth of its increment every sample and sweeps
    // its read 0 to 14 samples back, both at 44.1 kHz: here as fast, and as deep in time,
    // at the rate.
    modulationRate = rate;
    // The read offset is (sine + 1) times this depth, so it spans zero to twice the value: 0 to 14
    // samples for a depth of 7.
    modulationDepth = Quorvex::Dsp::ReferenceRate::samples (7.0, rate);

    for (int x = 0; x < numTankLines; ++x)
    {
        const auto step = Quorvex::Dsp::ReferenceRate::perSample (increments[(size_t) x] * 0.1, rate);
        // runInPlace advances its sines by rotation and needs only the sine and cosine of the
        // step. Both lanes get the same step, as the channels differ in phase alone. The rotation
        // state still reflects the former step after this, so startRotation has to follow.
        const auto stepSine = std::sin (step), stepCosine = std::cos (step);
        lineSteps[(size_t) x] = step;
        rotationStep[(size_t) x] = SamplePair { step, step };
        rotationStepSine[(size_t) x] = SamplePair { stepSine, stepSine };
        rotationStepCosine[(size_t) x] = SamplePair { stepCosine, stepCosine };
    }
}

void Reverb::startRotation() noexcept
{
    for (int x = 0; x < numTankLines; ++x)
    {
        // The state is kept one step ahead of the phase, because advanceModulation steps the phase
        // and uses the stored sine for that same sample.
        const auto start = Quorvex::Dsp::sineAndCosine (rotationPhase[(size_t) x] + lineSteps[(size_t) x]);
        rotationSine[(size_t) x] = start.sine;
        rotationCosine[(size_t) x] = start.cosine;
    }
}

//==============================================================================
void Reverb::setUpBlock() noexcept
{
    // A rate other than the one the modulation was set for (the owner wrote a new one)
    // retimes it, its sines taken afresh from the phases.
    if (sampleRate != modulationRate && sampleRate > 0.0)
    {
        setModulationRate (sampleRate);
        startRotation();
    }

    // The set-up follows Big, Wet and the rate alone (the sections' last slots are fixed
    // at construction).
    if (big == setUpBig && wet == setUpWet && sampleRate == setUpRate)
        return;

    // These three remember what the current settings were built from, so a block with unchanged
    // values skips the tangents and divisions.
    setUpBig = big;
    setUpWet = wet;
    setUpRate = sampleRate;

    const auto settings = designNetwork ((double) big, (double) wet, sampleRate);

    // A shorter length can leave a counter beyond the new end. That slot still lies inside the
    // section, which was sized for lastSlots, and the counter wraps at its next step.
    for (int s = 0; s < numSections; ++s)
        ringLengths[(size_t) s] = std::min (settings.lengths[(size_t) s], lastSlots[(size_t) s]);

    regen = settings.regen;
    blend = settings.blend;

    // The three filters share one frequency and differ in q. Only coefficients are replaced; the
    // filter states stay, so a tail carries on through a parameter change.
    biquadA.coefficients = designLowPass (settings.frequency, qualityA);
    biquadB.coefficients = designLowPass (settings.frequency, qualityB);
    biquadC.coefficients = designLowPass (settings.frequency, qualityC);
}

void Reverb::processReplacing (float** inputs, float** outputs, int32_t sampleFrames)
{
    if (inputs == nullptr || outputs == nullptr || sampleFrames < 1)
        return;

    setUpBlock();
    // The float output is dithered, since its rounding is coarse; the double version passes false.
    runNetwork (inputs[0], inputs[1], outputs[0], outputs[1], sampleFrames, true);
}

void Reverb::processDoubleReplacing (double** inputs, double** outputs, int32_t sampleFrames)
{
    if (inputs == nullptr || outputs == nullptr || sampleFrames < 1)
        return;

    setUpBlock();
    runNetwork (inputs[0], inputs[1], outputs[0], outputs[1], sampleFrames, false);
}

// Overwrites both channels with the result and adds no dither.
void Reverb::processInPlace (double* left, double* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || numSamples < 1)
        return;

    setUpBlock();
    runInPlace (left, right, numSamples);
}

namespace
{
    // A shift-and-xor generator that never reaches zero from a non-zero state. From 1 it goes to
    // 8193 after the first shift, stays there after the second, and ends at 270369.
    inline uint32_t advanceNoise (uint32_t s) noexcept
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }

    inline double fillSilence (double x, uint32_t noiseState) noexcept
    {
        // Keeps a silent input from letting the filters and feedback decay into denormal numbers,
        // which are slow on many processors. The largest replacement is about 5e-8.
        return std::abs (x) < 1.18e-23 ? (double) noiseState * 1.18e-17 : x;
    }

    inline double addDither (double out, uint32_t noiseState) noexcept
    {
        int exponent = 0;
        // The exponent is that of the value once rounded to float, so the noise follows the
        // spacing of floats at that level. For 0.75 the exponent is 0 and the noise peaks near
        // 5.4e-8, about 0.9 of the float step of 6e-8.
        std::frexp ((float) out, &exponent);
        const long double noise = ((long double) noiseState - 2147483647.0L) * 5.5e-36L;
        return (double) ((long double) out + noise * std::ldexp (1.0L, exponent + 62));
    }
}

__attribute__ ((always_inline)) inline void Reverb::preDelaySample (double& xL, double& xR) noexcept
{
    auto& counter = ringCounters[M];
    auto* buffer = section (M);
    buffer[counter][0] = xL;
    buffer[counter][1] = xR;
    // Stepping before reading makes the read slot the oldest in the ring. With length 3 the slots
    // are 0 to 3: writing slot 0 and then reading slot 1 gives the sample from three samples
    // earlier.
    counter = stepped (counter, ringLengths[M]);
    xL = buffer[counter][0];
    xR = buffer[counter][1];
}

__attribute__ ((always_inline)) inline void Reverb::diffuseSample (double xL, double xR,
                                                                   ChannelValues<numSections>& diffusedL,
                                                                   ChannelValues<numSections>& diffusedR) noexcept
{
    // All the diffusers are fed the same sample.
    for (int s = I; s <= L; ++s)
    {
        auto& counter = ringCounters[(size_t) s];
        auto* buffer = section (s);
        const auto current = counter;
        const auto next = stepped (current, ringLengths[(size_t) s]);

        // An all-pass: it smears the sound in time but leaves the level of every frequency alone.
        // An impulse of 1 comes out as 0.5 at once, 0.75 one length later, then -0.375, each
        // further echo being -0.5 times the last, and the squares add up to 1.
        const auto vL = xL - buffer[next][0] * 0.5;
        const auto vR = xR - buffer[next][1] * 0.5;
        buffer[current][0] = vL;
        buffer[current][1] = vR;
        counter = next;
        diffusedL[(size_t) s] = vL * 0.5 + buffer[next][0];
        diffusedR[(size_t) s] = vR * 0.5 + buffer[next][1];
    }
}

__attribute__ ((always_inline)) inline void
Reverb::writeTankSample (const ChannelValues<numSections>& diffusedL,
                         const ChannelValues<numSections>& diffusedR) noexcept
{
    // Every line written, then every tank counter steps.
    for (int x = 0; x < numTankLines; ++x)
    {
        const auto counter = ringCounters[(size_t) x];
        // The feedback here was worked out from the previous sample's reads, so the loop through
        // the tank is one sample longer than the line's read delay.
        section (x)[counter][0] = diffusedL[(size_t) tankInputs[(size_t) x]] + tankFeedback[(size_t) x][0];
        section (x)[counter][1] = diffusedR[(size_t) tankInputs[(size_t) x]] + tankFeedback[(size_t) x][1];
    }

    for (int x = 0; x < numTankLines; ++x)
        ringCounters[(size_t) x] = stepped (ringCounters[(size_t) x], ringLengths[(size_t) x]);
}

__attribute__ ((always_inline)) inline void Reverb::readTankSample (double tapShare, ChannelValues<numTankLines>& outL,
                                                                    ChannelValues<numTankLines>& outR) noexcept
{
    for (int x = 0; x < numTankLines; ++x)
    {
        const auto step = lineSteps[(size_t) x];
        // The phase steps before its sine is taken; advanceModulation keeps the same order.
        phaseLeft[(size_t) x] += step;
        phaseRight[(size_t) x] += step;

        const auto counter = ringCounters[(size_t) x];
        const auto length = ringLengths[(size_t) x];
        const auto* buffer = section (x);

        const auto read = [&] (int lane, double sine) {
            // The counter has already stepped and so points at the oldest slot. Reading further on
            // from it reaches newer samples, which shortens the delay by the offset.
            const auto offset = (sine + 1.0) * modulationDepth;
            auto i0 = (int) ((double) counter + offset);

            // One subtraction is enough as long as the offset is no longer than the ring. With
            // length 100, counter 95 and offset 8.25, slot 103 becomes 2, its neighbour is 3 and
            // the fraction is 0.25.
            if (i0 > length)
                i0 -= length + 1;

            const auto i1 = i0 == length ? 0 : i0 + 1;
            const auto frac = offset - std::floor (offset);
            // tapShare and blend add up to 1, so a steady signal passes at unchanged level. At Big
            // 0 with a fraction of 0.5, the next slot weighs 0.11 and the first one 0.89.
            return (buffer[i1][lane] * frac + buffer[i0][lane] * (1.0 - frac)) * tapShare + buffer[i0][lane] * blend;
        };

        outL[(size_t) x] = read (0, std::sin (phaseLeft[(size_t) x]));
        outR[(size_t) x] = read (1, std::sin (phaseRight[(size_t) x]));
    }
}

__attribute__ ((always_inline)) inline void Reverb::crossFeedSample (const ChannelValues<numTankLines>& outL,
                                                                     const ChannelValues<numTankLines>& outR) noexcept
{
    // Within each group of four.
    for (int group = 0; group < numTankLines; group += 4)
    {
        const auto sumL =
            outL[(size_t) group] + outL[(size_t) group + 1] + outL[(size_t) group + 2] + outL[(size_t) group + 3];
        const auto sumR =
            outR[(size_t) group] + outR[(size_t) group + 1] + outR[(size_t) group + 2] + outR[(size_t) group + 3];

        for (int x = group; x < group + 4; ++x)
        {
            // Each line gets itself minus the other three. A lone 1 in a group returns as 1, -1,
            // -1, -1 times regen, which is twice the magnitude, and that is why regen stays below
            // 0.5.
            tankFeedback[(size_t) x][0] = (outL[(size_t) x] - (sumL - outL[(size_t) x])) * regen;
            tankFeedback[(size_t) x][1] = (outR[(size_t) x] - (sumR - outR[(size_t) x])) * regen;
        }
    }
}

template <typename Sample> void Reverb::runNetwork (const Sample* inLeft, const Sample* inRight, Sample* outLeft,
                                                    Sample* outRight, int numSamples, bool dither) noexcept
{
    const auto wetAmount = (double) wet;
    const bool fullyWet = wet == 1.0f;
    const auto drySide = 1.0 - wetAmount;
    const auto tapShare = 1.0 - blend;

    for (int i = 0; i < numSamples; ++i)
    {
        // Input, with silence replaced by a trace of noise.
        auto xL = fillSilence ((double) inLeft[i], noiseStateLeft);
        auto xR = fillSilence ((double) inRight[i], noiseStateRight);
        // The dry signal is taken after the silence fill, so the trace of noise is in it too.
        const auto dryL = xL, dryR = xR;

        preDelaySample (xL, xR);
        // Wet sets how hard the network is driven, and the output is not scaled by it again. At
        // Wet 0 nothing new enters the diffusers, while a tail already in the tank goes on fading.
        xL = std::sin (biquadA.run (xL, 0) * wetAmount);
        xR = std::sin (biquadA.run (xR, 1) * wetAmount);

        ChannelValues<numSections> diffusedL {}, diffusedR {};
        diffuseSample (xL, xR, diffusedL, diffusedR);
        writeTankSample (diffusedL, diffusedR);

        // Modulated tank reads, the cross-feed and the sum of the lines.
        ChannelValues<numTankLines> outL {}, outR {};
        readTankSample (tapShare, outL, outR);
        crossFeedSample (outL, outR);

        auto yL = 0.0, yR = 0.0;

        for (int x = 0; x < numTankLines; ++x)
        {
            yL += outL[(size_t) x];
            yR += outR[(size_t) x];
        }

        // The arcsine undoes the curve of the sine at the input. It is undefined outside -1 to 1,
        // and a NaN from it would stay in the state of the last filter for good, hence the clamp
        // between the two filters.
        yL = biquadC.run (std::asin (std::clamp (biquadB.run (yL * 0.125, 0), -1.0, 1.0)), 0);
        yR = biquadC.run (std::asin (std::clamp (biquadB.run (yR * 0.125, 1), -1.0, 1.0)), 1);

        auto resultL = fullyWet ? yL : dryL * drySide + yL;
        auto resultR = fullyWet ? yR : dryR * drySide + yR;

        // Each state moves once per sample whether or not dither is used, and the dither takes the
        // freshly advanced value.
        noiseStateLeft = advanceNoise (noiseStateLeft);
        noiseStateRight = advanceNoise (noiseStateRight);

        if (dither)
        {
            resultL = addDither (resultL, noiseStateLeft);
            resultR = addDither (resultR, noiseStateRight);
        }

        outLeft[i] = (Sample) resultL;
        outRight[i] = (Sample) resultR;
    }
}

namespace
{
    using Quorvex::Dsp::SamplePair;

    /** Two channels' transposed direct form II states as lanes, run with shared
        coefficients: the same arithmetic, lane by lane, as the scalar section.
    */
    struct BiquadPair
    {
        SamplePair s1, s2;

        SamplePair run (SamplePair x, const Quorvex::Dsp::Biquad::Coefficients& c) noexcept
        {
            return Quorvex::Dsp::Biquad::transposedDirectFormIIStep (x, c, s1, s2);
        }
    };

    /** The input with silence filled (kept as the dry signal), through the pre-delay and the
        damping, scaled by the wet amount.
    */
    __attribute__ ((always_inline)) inline void
    readInput (const double* inLeft, const double* inRight, int n, SamplePair* preDelay, int& preDelayCounter,
               int preDelayLength, uint32_t& noiseLeft, uint32_t& noiseRight, BiquadPair& damping,
               const Quorvex::Dsp::Biquad::Coefficients& coefficients, double wetAmount, SamplePair* dry,
               SamplePair* signal) noexcept
    {
        auto counter = preDelayCounter;

        for (int i = 0; i < n; ++i)
        {
            const SamplePair x { fillSilence (inLeft[i], noiseLeft), fillSilence (inRight[i], noiseRight) };
            noiseLeft = advanceNoise (noiseLeft);
            noiseRight = advanceNoise (noiseRight);
            // The caller's input memory is also where writeOutput puts the result, so the dry
            // signal has to be saved here.
            dry[i] = x;
            preDelay[counter] = x;
            counter = Reverb::stepped (counter, preDelayLength);
            signal[i] = damping.run (preDelay[counter], coefficients) * wetAmount;
        }

        preDelayCounter = counter;
    }

    /** One diffuser over a run: each sample reads what was written a length ago. */
    __attribute__ ((always_inline)) inline void diffuse (SamplePair* buffer, int& diffuserCounter, int length,
                                                         const SamplePair* signal, SamplePair* out, int n) noexcept
    {
        auto counter = diffuserCounter;

        for (int i = 0; i < n; ++i)
        {
            const auto next = Reverb::stepped (counter, length);
            // Read before the write below, as in diffuseSample. A whole chunk can run through one
            // diffuser at a time because no diffuser depends on another or on the tank.
            const auto delayed = buffer[next];
            const auto v = signal[i] - delayed * 0.5;
            buffer[counter] = v;
            counter = next;
            out[i] = v * 0.5 + delayed;
        }

        diffuserCounter = counter;
    }

    /** Where one tank line reads over a run, from its modulation offsets: the read position of
        sample i is the integer part of counter + offset, wrapped once, and the next slot, where
        the counter is the line's write position stepped i + 1 times. `slots` gets the byte
        offsets of the four reads of each sample (left and right slot, then the next ones),
        `fractions` the fractional parts. Two samples of both lanes take one vector.
    */
    __attribute__ ((always_inline)) inline void findReadSlots (SamplePair* offset, int n, int writeCounter, int length,
                                                               uint32_t (*slots)[4], SamplePair* fractions) noexcept
    {
        const SamplePair one { 1.0, 1.0 };
        const auto oneSlot = _mm_set1_epi32 (1);

        // Adding and taking away 2^52 rounds a double below 2^51 to the nearest integer;
        // one less where that lies above the value gives the floor.
        const SamplePair roundingBias { 4503599627370496.0, 4503599627370496.0 };

        const auto lengths4 = _mm_set1_epi32 (length);
        const auto wrap = _mm_set1_epi32 (length + 1);
        offset[n] = offset[n - 1]; // an odd chunk's last pair repeats its sample

        // The write position as a double in both lanes, stepped as the counter steps
        // (it is never negative, so only the wrap past the length remains).
        const auto lastSlot = (double) length;
        auto counter = SamplePair { 1.0, 1.0 } * (double) writeCounter;
        const auto step = [&] {
            counter += one;

            if (counter[0] > lastSlot)
                counter = SamplePair {};

            return counter;
        };

        for (int i = 0; i < n; i += 2)
        {
            // The two step calls must stay in this order, since each one moves the shared counter
            // on by a sample.
            const auto positionA = (__m128d) (step() + offset[i]);
            const auto positionB = (__m128d) (step() + offset[i + 1]);
            auto index = _mm_unpacklo_epi64 (_mm_cvttpd_epi32 (positionA), _mm_cvttpd_epi32 (positionB));
            // The comparison yields all ones where the index is past the length, so length + 1 is
            // subtracted only there. With length 100, index 103 becomes 2 and index 100 stays.
            index = _mm_sub_epi32 (index, _mm_and_si128 (_mm_cmpgt_epi32 (index, lengths4), wrap));
            // The slot after the last one is 0: the equality mask clears the incremented index in
            // that case.
            const auto nextIndex = _mm_andnot_si128 (_mm_cmpeq_epi32 (index, lengths4), _mm_add_epi32 (index, oneSlot));

            // A SamplePair takes 16 bytes, so a shift by 4 turns slots into byte offsets: slot 2
            // becomes 32. The low halves hold the first sample and the high halves the second.
            const auto bytesA = _mm_slli_epi32 (_mm_unpacklo_epi64 (index, nextIndex), 4);
            const auto bytesB = _mm_slli_epi32 (_mm_unpackhi_epi64 (index, nextIndex), 4);
            // The aligned store needs slots on a 16-byte boundary, which the caller provides with
            // alignas.
            _mm_store_si128 ((__m128i*) slots[i], bytesA);
            _mm_store_si128 ((__m128i*) slots[i + 1], bytesB);

            for (int k = 0; k < 2; ++k)
            {
                const auto o = offset[i + k];
                // For 2.7 the nearest integer is 3, which lies above, so the whole part is 2 and
                // the fraction 0.7; for 2.3 it is 2 at once. Compiler options that let
                // floating-point sums be regrouped would cancel the bias and break this.
                const auto nearest = (o + roundingBias) - roundingBias;
                const auto whole = nearest - Quorvex::Dsp::select (o < nearest, one, SamplePair {});
                fractions[i + k] = o - whole;
            }
        }
    }

    /** The output stage over a run: a low-pass, the arcsine of it clamped to [-1, 1], a
        low-pass, the mix with the dry signal.
    */
    __attribute__ ((always_inline)) inline void
    writeOutput (const SamplePair* signal, const SamplePair* dry, int n, BiquadPair& outputLowPass,
                 const Quorvex::Dsp::Biquad::Coefficients& outputLowPassCoefficients, BiquadPair& outputSmoothing,
                 const Quorvex::Dsp::Biquad::Coefficients& outputSmoothingCoefficients, bool fullyWet, double drySide,
                 double* outLeft, double* outRight) noexcept
    {
        const SamplePair lowest { -1.0, -1.0 }, highest { 1.0, 1.0 };

        for (int i = 0; i < n; ++i)
        {
            const auto v = outputLowPass.run (signal[i] * 0.125, outputLowPassCoefficients);
            // Lane by lane the same clamp as in runNetwork, again to keep the arcsine within its
            // domain.
            const auto clamped =
                Quorvex::Dsp::select (v < lowest, lowest, Quorvex::Dsp::select (highest < v, highest, v));
            const auto y = outputSmoothing.run (Quorvex::Dsp::arcsine (clamped), outputSmoothingCoefficients);
            const auto result = fullyWet ? y : dry[i] * drySide + y;
            outLeft[i] = result[0];
            outRight[i] = result[1];
        }
    }
}

// Writes the read offsets of all tank lines for n samples and returns how many samples have passed
// since the last resync, which the caller hands back for the next chunk.
__attribute__ ((always_inline)) inline int Reverb::advanceModulation (int n, int sinceResync,
                                                                      SamplePair (*offsets)[chunkSize + 1]) noexcept
{
    auto& phase = rotationPhase;
    auto& sine = rotationSine;
    auto& cosine = rotationCosine;
    const auto& steps = rotationStep;
    const auto depth = modulationDepth;
    const auto& stepSines = rotationStepSine;
    const auto& stepCosines = rotationStepCosine;

    // Four lines at a time, so that their states stay in registers.
    constexpr int linesAtOnce = 4;
    auto sinceAfter = sinceResync;

    for (int first = 0; first < numTankLines; first += linesAtOnce)
    {
        SamplePair ph[linesAtOnce], sn[linesAtOnce], cs[linesAtOnce];

        for (int k = 0; k < linesAtOnce; ++k)
        {
            ph[k] = phase[(size_t) (first + k)];
            sn[k] = sine[(size_t) (first + k)];
            cs[k] = cosine[(size_t) (first + k)];
        }

        // Every group starts from the same count and so resyncs at the same samples; the value
        // left after the last group holds for all of them.
        auto since = sinceResync;

        for (int i = 0; i < n;)
        {
            // Rounding errors build up in the rotated pair, so it is regularly recomputed from the
            // phase. The count carries over between calls, which keeps the resync points
            // independent of how the audio is cut into blocks.
            if (since == resyncInterval)
            {
                for (int k = 0; k < linesAtOnce; ++k)
                {
                    const auto next = Quorvex::Dsp::sineAndCosine (ph[k] + steps[(size_t) (first + k)]);
                    sn[k] = next.sine;
                    cs[k] = next.cosine;
                }

                since = 0;
            }

            // Ends the run at the next resync or at the end of the chunk. With 10 samples left
            // before a resync and n larger, the first run covers 10 samples.
            const auto end = std::min (n, i + resyncInterval - since);
            since += end - i;

            for (; i < end; ++i)
            {
                for (int k = 0; k < linesAtOnce; ++k)
                {
                    const auto x = (size_t) (first + k);
                    ph[k] += steps[x];
                    offsets[x][i] = (sn[k] + 1.0) * depth;

                    const auto stepSine = stepSines[x], stepCosine = stepCosines[x];
                    // The old pair is copied because both new values need it: these are the sine
                    // and cosine of a sum of angles.
                    const auto sine0 = sn[k], cosine0 = cs[k];
                    sn[k] = sine0 * stepCosine + cosine0 * stepSine;
                    cs[k] = cosine0 * stepCosine - sine0 * stepSine;
                }
            }
        }

        sinceAfter = since;

        for (int k = 0; k < linesAtOnce; ++k)
        {
            phase[(size_t) (first + k)] = ph[k];
            sine[(size_t) (first + k)] = sn[k];
            cosine[(size_t) (first + k)] = cs[k];
        }
    }

    return sinceAfter;
}

// Must go sample by sample, as each sample's feedback enters the next write. The read slots can be
// found beforehand because they depend on counters and modulation, not on the audio.
__attribute__ ((always_inline)) inline void
Reverb::runTank (int n, const SamplePair (*diffused)[chunkSize], const uint32_t (*slots)[chunkSize][4],
                 const SamplePair (*fractions)[chunkSize], std::array<int, numSections>& counters,
                 std::array<SamplePair, numTankLines>& feedback, double tapShare, double feedbackGain,
                 SamplePair* signal) noexcept
{
    const auto lengths = ringLengths;

    for (int i = 0; i < n; ++i)
    {
        SamplePair out[numTankLines];

        for (int x = 0; x < numTankLines; ++x)
        {
            auto& counter = counters[(size_t) x];
            // tankInputs holds section numbers while diffused starts at the first diffuser, hence
            // the subtraction.
            section (x)[counter] = diffused[tankInputs[(size_t) x] - I][i] + feedback[(size_t) x];
            counter = stepped (counter, lengths[(size_t) x]);
        }

        for (int x = 0; x < numTankLines; ++x)
        {
            const auto* bytes = reinterpret_cast<const char*> (section (x));
            const auto* slot = slots[x][i];
            // The left and right channels have different phases and so read different slots. The
            // left double comes from one slot, and the extra 8 bytes pick the right double of the
            // other.
            const auto a = (SamplePair) _mm_loadh_pd (_mm_load_sd ((const double*) (bytes + slot[0])),
                                                      (const double*) (bytes + slot[1] + 8));
            const auto b = (SamplePair) _mm_loadh_pd (_mm_load_sd ((const double*) (bytes + slot[2])),
                                                      (const double*) (bytes + slot[3] + 8));
            // The same value as the read in readTankSample, rearranged using tapShare + blend = 1.
            out[x] = a + (b - a) * fractions[x][i] * tapShare;
        }

        for (int group = 0; group < numTankLines; group += 4)
        {
            const auto sum = out[group] + out[group + 1] + out[group + 2] + out[group + 3];

            // Twice a line minus the group's sum equals the line minus the other three, as in
            // crossFeedSample.
            for (int x = group; x < group + 4; ++x)
                feedback[(size_t) x] = (2.0 * out[x] - sum) * feedbackGain;
        }

        auto y = SamplePair {} + out[0];

        for (int x = 1; x < numTankLines; ++x)
            y += out[x];

        signal[i] = y;
    }
}

void Reverb::runInPlace (double* left, double* right, int numSamples) noexcept
{
    const auto wetAmount = (double) wet;
    const bool fullyWet = wet == 1.0f;
    const auto drySide = 1.0 - wetAmount;
    const auto tapShare = 1.0 - blend;
    const auto feedbackGain = regen;

    // The filters keep their states by channel and the pairs keep them by state, so load and store
    // transpose between the two.
    const auto load = [] (Biquad& b) {
        return BiquadPair { SamplePair { b.channels[0].s1, b.channels[1].s1 },
                            SamplePair { b.channels[0].s2, b.channels[1].s2 } };
    };
    const auto store = [] (const BiquadPair& p, Biquad& b) {
        b.channels[0] = { p.s1[0], p.s2[0] };
        b.channels[1] = { p.s1[1], p.s2[1] };
    };

    auto damping = load (biquadA), outputLowPass = load (biquadB), outputSmoothing = load (biquadC);
    const auto dampingCoefficients = biquadA.coefficients;
    const auto outputLowPassCoefficients = biquadB.coefficients;
    const auto outputSmoothingCoefficients = biquadC.coefficients;

    auto noiseLeft = noiseStateLeft, noiseRight = noiseStateRight;

    // Counters, filter states and noise run in locals and go back to the members after the last
    // chunk. Any new state carried between chunks needs the same write-back.
    auto counters = ringCounters;
    const auto lengths = ringLengths;

    // The feedback in a local copy, which the tank's buffer writes cannot alias.
    auto feedback = tankFeedback;

    auto sinceResync = samplesSinceResync;

    for (int done = 0; done < numSamples; done += chunkSize)
    {
        const auto n = std::min (chunkSize, numSamples - done);
        double* const outLeft = left + done;
        double* const outRight = right + done;

        SamplePair dry[chunkSize], signal[chunkSize];
        readInput (outLeft, outRight, n, section (M), counters[M], lengths[M], noiseLeft, noiseRight, damping,
                   dampingCoefficients, wetAmount, dry, signal);

        // The soft clip.
        for (int i = 0; i < n; ++i)
            signal[i] = Quorvex::Dsp::sine (signal[i]);

        // Diffusers, all fed the same samples.
        SamplePair diffused[4][chunkSize];

        for (int s = I; s <= L; ++s)
            diffuse (section (s), counters[(size_t) s], lengths[(size_t) s], signal, diffused[s - I], n);

        // The tank's modulation: each line's phase runs on sample by sample, while its sine
        // comes from rotating sin and cos of the phase one step ahead by the step, set again
        // from the phase on the fixed grid; both channels as lanes, carried over from the last
        // block in the members. Then where each line reads in this chunk.
        alignas (16) uint32_t slots[numTankLines][chunkSize][4];
        SamplePair fractions[numTankLines][chunkSize];

        {
            SamplePair offsets[numTankLines][chunkSize + 1];
            sinceResync = advanceModulation (n, sinceResync, offsets);

            // Needs the counters as they stand before runTank steps them, so it has to come first.
            for (int x = 0; x < numTankLines; ++x)
                findReadSlots (offsets[x], n, counters[(size_t) x], lengths[(size_t) x], slots[x], fractions[x]);
        }

        // The tank, sample by sample; the output stage's input goes into `signal`.
        runTank (n, diffused, slots, fractions, counters, feedback, tapShare, feedbackGain, signal);

        writeOutput (signal, dry, n, outputLowPass, outputLowPassCoefficients, outputSmoothing,
                     outputSmoothingCoefficients, fullyWet, drySide, outLeft, outRight);
    }

    // From here on the members match the end of the block, ready for either processing path to
    // continue.
    ringCounters = counters;

    samplesSinceResync = sinceResync;
    tankFeedback = feedback;

    store (damping, biquadA);
    store (outputLowPass, biquadB);
    store (outputSmoothing, biquadC);
    noiseStateLeft = noiseLeft;
    noiseStateRight = noiseRight;
}

} // namespace Quorvex::Airwindows::ReverbSource
