#pragma once

#include "modules/airwindows/AudioEffectX.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Quorvex::Airwindows::TapeHackSource
{

/** The curve's input is held inside ±tapeCurveLimit, where the polynomial is nearly flat. */
constexpr double tapeCurveLimit = 2.305929007734908;

/** Input samples smaller than this are replaced by a trace of the channel's noise. */
constexpr double silenceThreshold = 1.18e-23;

/** Scale of that noise trace: a state times this stays below 5.07e-8. */
constexpr double silenceNoiseScale = 1.18e-17;

/** What the output parameter's full scale (1.0) gives as a gain. */
constexpr double outputGainScale = 0.9239;

/** What the input parameter's full scale (1.0) gives as a gain. */
constexpr double inputGainScale = 10.0;

/** The tape curve's odd polynomial t - t^3/6 + t^5/69 - t^7/2530.08 + t^9/224985.6
    - t^11/9979200, for an input already inside ±tapeCurveLimit. Evaluated in Horner form
    with the reciprocals of the divisors (within a few units in the last place of the
    divisions), without branches, so that loops over it vectorise.
*/
inline double tapeCurvePolynomial (double t) noexcept
{
    const auto t2 = t * t;
    auto p = 1.0 / 224985.6 - t2 * (1.0 / 9979200.0);
    p = -1.0 / 2530.08 + t2 * p;
    p = 1.0 / 69.0 + t2 * p;
    p = -1.0 / 6.0 + t2 * p;
    return t + t * t2 * p;
}

/** The tape saturation: t clamped to ±tapeCurveLimit, then the polynomial; a slightly
    flattened sine that ends at ±1.0774515 at the clamp.
*/
inline double tapeHackCurve (double t) noexcept
{
    return tapeCurvePolynomial (std::max (-tapeCurveLimit, std::min (t, tapeCurveLimit)));
}

/** One 32-bit xorshift step of a noise state. */
inline uint32_t nextNoiseState (uint32_t s) noexcept
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

/** An input sample, or the noise trace of the state when the sample is (nearly) silent. */
inline double fillSilence (double x, uint32_t noiseState) noexcept
{
    return std::abs (x) < silenceThreshold ? (double) noiseState * silenceNoiseScale : x;
}

//==============================================================================
/** Port of the Airwindows "TapeHack": input gain, the clamped tape curve, output gain and
    a dry/wet blend, with a xorshift noise state per channel that fills near-silent input
    and, on the single-precision path, dithers the output.

    Parameters (all 0..1): Input (gain = value x 10), Output (gain = value x 0.9239) and
    Dry/Wet. The object has no prepare or reset; its running state is the two noise states.
*/
class TapeHack final : public AudioEffectX
{
public:
    static constexpr int32_t effectId = 0x7468616B; // 'thak'

    enum ParameterIndex
    {
        inputIndex,
        outputIndex,
        dryWetIndex,
        numParameters
    };

    /** Draws the two noise seeds from a private copy of the C library's generator seeded
        with `seed` (the same values as rand() after srand(seed)); two stages built with
        the same seed run identically.
    */
    explicit TapeHack (uint32_t seed = 1);

    bool getEffectName (char* name) override;
    int32_t getPlugCategory() override { return 1; }
    bool getProductString (char* text) override;
    bool getVendorString (char* text) override;
    int32_t getVendorVersion() override { return 1000; }
    void processReplacing (float** inputs, float** outputs, int32_t sampleFrames) override;
    void processDoubleReplacing (double** inputs, double** outputs, int32_t sampleFrames) override;
    int32_t getChunk (void** data, bool isPreset) override;
    int32_t setChunk (void* data, int32_t byteSize, bool isPreset) override;
    float getParameter (int32_t index) override;
    void setParameter (int32_t index, float value) override;
    void getParameterLabel (int32_t index, char* text) override;
    void getParameterName (int32_t index, char* text) override;
    void getParameterDisplay (int32_t index, char* text) override;

    uint32_t noiseStateLeft = 1;
    uint32_t noiseStateRight = 1;

private:
    struct Gains
    {
        double input, output, wet, dry;
    };

    Gains getGains() const noexcept;

    float parameters[numParameters] { 0.1f, 1.0f, 1.0f };
};

} // namespace Quorvex::Airwindows::TapeHackSource
