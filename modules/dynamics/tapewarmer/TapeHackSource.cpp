/*
 * Saturates stereo blocks and blends the result with the input. Both process methods take one
 * snapshot of the gains, fill near-silent samples from a noise state per channel, apply the curve
 * and step the states. The states live in locals during the loop and are written back afterwards,
 * so the noise runs on across blocks. The remaining methods mostly store, copy or format the three
 * parameters behind the gains.
 */
#include "modules/dynamics/tapewarmer/TapeHackSource.h"

#include "modules/airwindows/SeededRandom.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Quorvex::Airwindows::TapeHackSource
{

TapeHack::TapeHack (uint32_t seed)
{
    // One generator feeds both loops, so the order of the loops decides both seeds. A draw of 5
    // becomes 4294967291 and is accepted; a draw of 0 stays 0 and is repeated. The lower bound
    // also keeps out zero, which an xorshift step maps to itself for ever.
    SeededRandom random (seed);

    // -rand() in unsigned 32-bit arithmetic, drawn again while below 16386; left first.
    while (noiseStateLeft < 16386)
        noiseStateLeft = 0u - (uint32_t) random.next();

    while (noiseStateRight < 16386)
        noiseStateRight = 0u - (uint32_t) random.next();

    initialiseEffect (effectId);
}

bool TapeHack::getEffectName (char* name)
{
    writeText (name, "TapeHack", effectTextSize);
    return true;
}

bool TapeHack::getProductString (char* text)
{
    writeText (text, "airwindows TapeHack", effectTextSize);
    return true;
}

bool TapeHack::getVendorString (char* text)
{
    writeText (text, "airwindows", effectTextSize);
    return true;
}

TapeHack::Gains TapeHack::getGains() const noexcept
{
    // The default parameters 0.1, 1 and 1 give an input gain of about 1, an output gain of 0.9239,
    // wet 1 and dry 0.
    const auto wet = (double) parameters[dryWetIndex];
    return { (double) parameters[inputIndex] * inputGainScale, (double) parameters[outputIndex] * outputGainScale, wet,
             1.0 - wet };
}

void TapeHack::processDoubleReplacing (double** inputs, double** outputs, int32_t sampleFrames)
{
    if (sampleFrames <= 0 || inputs == nullptr || outputs == nullptr)
        return;

    const auto gains = getGains();
    auto stateLeft = noiseStateLeft, stateRight = noiseStateRight;
    const auto* inLeft = inputs[0];
    const auto* inRight = inputs[1];
    auto* outLeft = outputs[0];
    auto* outRight = outputs[1];

    for (int32_t i = 0; i < sampleFrames; ++i)
    {
        // Both inputs are read before either output is written, so processing in place works. The
        // filled sample also feeds the dry part, so the noise trace is heard there too.
        const auto xLeft = fillSilence (inLeft[i], stateLeft);
        const auto xRight = fillSilence (inRight[i], stateRight);

        const auto yLeft = tapeHackCurve (xLeft * gains.input) * gains.output * gains.wet + xLeft * gains.dry;
        const auto yRight = tapeHackCurve (xRight * gains.input) * gains.output * gains.wet + xRight * gains.dry;

        // The states step once per sample whether or not it was silent, so their position depends
        // only on the number of samples processed.
        stateLeft = nextNoiseState (stateLeft);
        stateRight = nextNoiseState (stateRight);

        outLeft[i] = yLeft;
        outRight[i] = yRight;
    }

    noiseStateLeft = stateLeft;
    noiseStateRight = stateRight;
}

void TapeHack::processReplacing (float** inputs, float** outputs, int32_t sampleFrames)
{
    if (sampleFrames <= 0 || inputs == nullptr || outputs == nullptr)
        return;

    const auto gains = getGains();
    auto stateLeft = noiseStateLeft, stateRight = noiseStateRight;
    const auto* inLeft = inputs[0];
    const auto* inRight = inputs[1];
    auto* outLeft = outputs[0];
    auto* outRight = outputs[1];

    // The 32-bit dither: noise scaled to the float's exponent, far below its last bit.
    const auto dither = [] (double value, int exponent, uint32_t state) {
        // For a value in 0.5 .. 1 the exponent is 0 and the noise peaks near 5.4e-8, slightly less
        // than the float spacing of 2^-24, about 6.0e-8, in that range.
        const auto noise = (long double) ((double) state - 2147483647.0) * 5.5e-36L * std::ldexp (1.0L, exponent + 62);
        return (double) ((long double) value + noise);
    };

    for (int32_t i = 0; i < sampleFrames; ++i)
    {
        const auto xLeft = fillSilence ((double) inLeft[i], stateLeft);
        const auto xRight = fillSilence ((double) inRight[i], stateRight);

        auto yLeft = tapeHackCurve (xLeft * gains.input) * gains.output * gains.wet + xLeft * gains.dry;
        auto yRight = tapeHackCurve (xRight * gains.input) * gains.output * gains.wet + xRight * gains.dry;

        int exponentLeft = 0, exponentRight = 0;
        // The exponent is that of the value as a float, since the dither is scaled to the float's
        // precision: 0.75 gives 0 and 3.0 gives 2.
        std::frexp ((float) yLeft, &exponentLeft);
        std::frexp ((float) yRight, &exponentRight);

        stateLeft = nextNoiseState (stateLeft);
        stateRight = nextNoiseState (stateRight);

        yLeft = dither (yLeft, exponentLeft, stateLeft);
        yRight = dither (yRight, exponentRight, stateRight);

        outLeft[i] = (float) yLeft;
        outRight[i] = (float) yRight;
    }

    noiseStateLeft = stateLeft;
    noiseStateRight = stateRight;
}

int32_t TapeHack::getChunk (void** data, bool)
{
    auto* chunk = static_cast<float*> (std::malloc (numParameters * sizeof (float)));

    if (chunk != nullptr)
        std::memcpy (chunk, parameters, sizeof (parameters));

    // The malloc'ed copy passes to the caller through data; with nowhere to put the pointer it is
    // freed here.
    if (data != nullptr)
        *data = chunk;
    else
        std::free (chunk);

    return (int32_t) (numParameters * sizeof (float));
}

int32_t TapeHack::setChunk (void* data, int32_t byteSize, bool)
{
    // A chunk shorter than three floats is not ours: keep the present values.
    if (data == nullptr || byteSize < (int32_t) (numParameters * sizeof (float)))
        return 0;

    // Copying the bytes into a local array avoids any demand on the alignment of data. Bytes
    // beyond the three floats are ignored.
    float values[numParameters];
    std::memcpy (values, data, sizeof (values));

    for (int i = 0; i < numParameters; ++i)
        parameters[i] = std::clamp (values[i], 0.0f, 1.0f);

    return 0;
}

float TapeHack::getParameter (int32_t index) { return index >= 0 && index < numParameters ? parameters[index] : 0.0f; }

void TapeHack::setParameter (int32_t index, float value)
{
    // The value is stored without the 0 .. 1 limit that setChunk() applies, so gains above a
    // parameter's nominal full scale can be set here.
    if (index >= 0 && index < numParameters)
        parameters[index] = value;
}

void TapeHack::getParameterLabel (int32_t index, char* text)
{
    if (text != nullptr && index >= 0 && index < numParameters)
        std::memset (text, 0, (size_t) parameterTextSize);
}

void TapeHack::getParameterName (int32_t index, char* text)
{
    static constexpr const char* names[numParameters] { "Input", "Output", "Dry/Wet" };

    if (index >= 0 && index < numParameters)
        writeText (text, names[index], parameterTextSize);
}

void TapeHack::getParameterDisplay (int32_t index, char* text)
{
    if (index >= 0 && index < numParameters)
        writeValue (text, parameters[index]);
}

} // namespace Quorvex::Airwindows::TapeHackSource
