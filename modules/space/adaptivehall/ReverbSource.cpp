#include "modules/space/adaptivehall/ReverbSource.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Quorvex::Airwindows::ReverbSource
{

//==============================================================================
Quorvex::Dsp::Biquad::Coefficients designLowPass (double normalisedFrequency, double q) noexcept
{
    const auto k = std::tan (juce::MathConstants<double>::pi * normalisedFrequency);
    const auto norm = 1.0 / (1.0 + k / q + k * k);
    const auto b0 = k * k * norm;
    return { b0, 2.0 * b0, b0, 2.0 * (k * k - 1.0) * norm, (1.0 - k / q + k * k) * norm };
}

NetworkSettings designNetwork (double big, double wet, double sampleRate) noexcept
{
    NetworkSettings s {};
    s.size = big * big * 75.0 + 25.0;

    for (int i = 0; i < numSections; ++i)
        s.lengths[(size_t) i] = (int) (lengthFactors[(size_t) i] * s.size);

    const auto q = (1.0 - big) * 0.7 + 0.002 * s.size - 0.82 + 1.0;
    s.regen = (1.0 - q * q * q * q) * 0.5;
    s.blend = 0.955 - 0.007 * s.size;

    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    s.frequency = std::min ((10000.0 - 3000.0 * big * wet) / rate, maximumNormalisedFrequency);
    return s;
}

Reverb::Reverb (uint32_t seed)
{
    for (int s = 0; s < numSections; ++s)
        sections[(size_t) s] = { 1, lengthFactors[(size_t) s] };

    for (int x = 0; x < numTankLines; ++x)
        increments[(size_t) x] = modulationIncrements[(size_t) x];

    SeededRandom random (seed);

    const auto drawPhase = [&random]
    {
        const auto product = (uint32_t) random.next() * (uint32_t) -2147483647;
        return (double) (int32_t) product;
    };

    for (auto& phase : phaseLeft)
        phase = drawPhase();

    for (auto& phase : phaseRight)
        phase = drawPhase();

    noiseStateLeft = 1;

    while (noiseStateLeft < 16386)
        noiseStateLeft = 0u - (uint32_t) random.next();

    noiseStateRight = 1;

    while (noiseStateRight < 16386)
        noiseStateRight = 0u - (uint32_t) random.next();

    initialiseEffect (0x72657662);
}

bool Reverb::getEffectName (char* name)       { writeText (name, "Reverb", effectTextSize); return true; }
bool Reverb::getProductString (char* text)    { writeText (text, "airwindows Reverb", effectTextSize); return true; }
bool Reverb::getVendorString (char* text)     { writeText (text, "airwindows", effectTextSize); return true; }

int32_t Reverb::getChunk (void** data, bool)
{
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
    big = std::clamp (block[0], 0.0f, 1.0f);
    wet = std::clamp (block[1], 0.0f, 1.0f);
    return 0;
}

float Reverb::getParameter (int32_t index)
{
    return index == 0 ? big : index == 1 ? wet : 0.0f;
}

void Reverb::setParameter (int32_t index, float value)
{
    if (index == 0)
        big = value;
    else if (index == 1)
        wet = value;
}

void Reverb::getParameterLabel (int32_t index, char* text)
{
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
void Reverb::setUpBlock() noexcept
{
    const auto settings = designNetwork ((double) big, (double) wet, sampleRate);

    for (int s = 0; s < numSections; ++s)
        sections[(size_t) s].length = settings.lengths[(size_t) s];

    regen = settings.regen;
    blend = settings.blend;

    biquadA.coefficients = designLowPass (settings.frequency, qualityA);
    biquadB.coefficients = designLowPass (settings.frequency, qualityB);
    biquadC.coefficients = designLowPass (settings.frequency, qualityC);
}

void Reverb::processReplacing (float** inputs, float** outputs, int32_t sampleFrames)
{
    if (inputs == nullptr || outputs == nullptr || sampleFrames < 1)
        return;

    setUpBlock();
    runNetwork<Path::portSine> (inputs[0], inputs[1], outputs[0], outputs[1], sampleFrames, true);
}

void Reverb::processDoubleReplacing (double** inputs, double** outputs, int32_t sampleFrames)
{
    if (inputs == nullptr || outputs == nullptr || sampleFrames < 1)
        return;

    setUpBlock();
    runNetwork<Path::portSine> (inputs[0], inputs[1], outputs[0], outputs[1], sampleFrames, false);
}

void Reverb::processInPlace (double* left, double* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || numSamples < 1)
        return;

    setUpBlock();
    runNetwork<Path::rotation> (left, right, left, right, numSamples, false);
}

namespace
{
    inline uint32_t advanceNoise (uint32_t s) noexcept
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }

    inline double fillSilence (double x, uint32_t noiseState) noexcept
    {
        return std::abs (x) < 1.18e-23 ? (double) noiseState * 1.18e-17 : x;
    }

    inline double addDither (double out, uint32_t noiseState) noexcept
    {
        int exponent = 0;
        std::frexp ((float) out, &exponent);
        const long double noise = ((long double) noiseState - 2147483647.0L) * 5.5e-36L;
        return (double) ((long double) out + noise * std::ldexp (1.0L, exponent + 62));
    }
}

template <Reverb::Path path, typename Sample>
void Reverb::runNetwork (const Sample* inLeft, const Sample* inRight, Sample* outLeft, Sample* outRight,
                         int numSamples, bool dither) noexcept
{
    const auto wetAmount = (double) wet;
    const bool fullyWet = wet == 1.0f;
    const auto drySide = 1.0 - wetAmount;
    const auto tapShare = 1.0 - blend;

    // Rotation state of the modulation: sin and cos of each phase, one step ahead.
    std::array<double, numTankLines> stepSin {}, stepCos {}, sinL {}, cosL {}, sinR {}, cosR {};

    if constexpr (path == Path::rotation)
    {
        for (int x = 0; x < numTankLines; ++x)
        {
            const auto d = increments[(size_t) x] * 0.1;
            stepSin[(size_t) x] = std::sin (d);
            stepCos[(size_t) x] = std::cos (d);
            sinL[(size_t) x] = std::sin (phaseLeft[(size_t) x] + d);
            cosL[(size_t) x] = std::cos (phaseLeft[(size_t) x] + d);
            sinR[(size_t) x] = std::sin (phaseRight[(size_t) x] + d);
            cosR[(size_t) x] = std::cos (phaseRight[(size_t) x] + d);
        }
    }

    for (int i = 0; i < numSamples; ++i)
    {
        // Input, with silence replaced by a trace of noise.
        auto xL = fillSilence ((double) inLeft[i], noiseStateLeft);
        auto xR = fillSilence ((double) inRight[i], noiseStateRight);
        const auto dryL = xL, dryR = xR;

        // Pre-delay.
        {
            auto& m = sections[M];
            leftSection (M)[m.counter] = xL;
            rightSection (M)[m.counter] = xR;
            m.counter = stepped (m.counter, m.length);
            xL = leftSection (M)[m.counter];
            xR = rightSection (M)[m.counter];
        }

        xL = std::sin (biquadA.run (xL, 0) * wetAmount);
        xR = std::sin (biquadA.run (xR, 1) * wetAmount);

        // Diffusers, all fed the same sample.
        std::array<double, numSections> diffusedL {}, diffusedR {};

        for (int s = I; s <= L; ++s)
        {
            auto& section = sections[(size_t) s];
            auto* bufL = leftSection (s);
            auto* bufR = rightSection (s);
            const auto c = section.counter;
            const auto n = stepped (c, section.length);

            const auto vL = xL - bufL[n] * 0.5;
            const auto vR = xR - bufR[n] * 0.5;
            bufL[c] = vL;
            bufR[c] = vR;
            section.counter = n;
            diffusedL[(size_t) s] = vL * 0.5 + bufL[n];
            diffusedR[(size_t) s] = vR * 0.5 + bufR[n];
        }

        // Tank writes, then every tank counter steps.
        for (int x = 0; x < numTankLines; ++x)
        {
            const auto c = sections[(size_t) x].counter;
            leftSection (x)[c] = diffusedL[(size_t) tankInputs[(size_t) x]] + feedbackLeft[(size_t) x];
            rightSection (x)[c] = diffusedR[(size_t) tankInputs[(size_t) x]] + feedbackRight[(size_t) x];
        }

        for (int x = 0; x < numTankLines; ++x)
            sections[(size_t) x].counter = stepped (sections[(size_t) x].counter, sections[(size_t) x].length);

        // Modulated tank reads.
        std::array<double, numTankLines> outL {}, outR {};

        for (int x = 0; x < numTankLines; ++x)
        {
            const auto d = increments[(size_t) x] * 0.1;
            phaseLeft[(size_t) x] += d;
            phaseRight[(size_t) x] += d;

            double sineL, sineR;

            if constexpr (path == Path::rotation)
            {
                sineL = sinL[(size_t) x];
                sineR = sinR[(size_t) x];
            }
            else
            {
                sineL = std::sin (phaseLeft[(size_t) x]);
                sineR = std::sin (phaseRight[(size_t) x]);
            }

            const auto counter = sections[(size_t) x].counter;
            const auto length = sections[(size_t) x].length;

            const auto read = [&] (const double* buffer, double sine)
            {
                const auto offset = (sine + 1.0) * 7.0;
                auto i0 = (int) ((double) counter + offset);

                if (i0 > length)
                    i0 -= length + 1;

                const auto i1 = i0 == length ? 0 : i0 + 1;
                const auto frac = offset - std::floor (offset);

                if constexpr (path == Path::rotation)
                    return buffer[i0] + (buffer[i1] - buffer[i0]) * frac * tapShare;
                else
                    return (buffer[i1] * frac + buffer[i0] * (1.0 - frac)) * tapShare + buffer[i0] * blend;
            };

            outL[(size_t) x] = read (leftSection (x), sineL);
            outR[(size_t) x] = read (rightSection (x), sineR);
        }

        if constexpr (path == Path::rotation)
        {
            for (int x = 0; x < numTankLines; ++x)
            {
                const auto s = stepSin[(size_t) x], c = stepCos[(size_t) x];
                const auto sl = sinL[(size_t) x], cl = cosL[(size_t) x];
                const auto sr = sinR[(size_t) x], cr = cosR[(size_t) x];
                sinL[(size_t) x] = sl * c + cl * s;
                cosL[(size_t) x] = cl * c - sl * s;
                sinR[(size_t) x] = sr * c + cr * s;
                cosR[(size_t) x] = cr * c - sr * s;
            }
        }

        // Cross-feed within each group of four.
        for (int group = 0; group < numTankLines; group += 4)
        {
            const auto sumL = outL[(size_t) group] + outL[(size_t) group + 1] + outL[(size_t) group + 2] + outL[(size_t) group + 3];
            const auto sumR = outR[(size_t) group] + outR[(size_t) group + 1] + outR[(size_t) group + 2] + outR[(size_t) group + 3];

            for (int x = group; x < group + 4; ++x)
            {
                if constexpr (path == Path::rotation)
                {
                    feedbackLeft[(size_t) x] = (2.0 * outL[(size_t) x] - sumL) * regen;
                    feedbackRight[(size_t) x] = (2.0 * outR[(size_t) x] - sumR) * regen;
                }
                else
                {
                    feedbackLeft[(size_t) x] = (outL[(size_t) x] - (sumL - outL[(size_t) x])) * regen;
                    feedbackRight[(size_t) x] = (outR[(size_t) x] - (sumR - outR[(size_t) x])) * regen;
                }
            }
        }

        auto yL = 0.0, yR = 0.0;

        for (int x = 0; x < numTankLines; ++x)
        {
            yL += outL[(size_t) x];
            yR += outR[(size_t) x];
        }

        yL = biquadC.run (std::asin (std::clamp (biquadB.run (yL * 0.125, 0), -1.0, 1.0)), 0);
        yR = biquadC.run (std::asin (std::clamp (biquadB.run (yR * 0.125, 1), -1.0, 1.0)), 1);

        auto resultL = fullyWet ? yL : dryL * drySide + yL;
        auto resultR = fullyWet ? yR : dryR * drySide + yR;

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

} // namespace Quorvex::Airwindows::ReverbSource
