#pragma once

#include "modules/dsp/BiquadFilter.h"

#include <algorithm>
#include <cmath>

/** The de-esser's detector filter: which cookbook stages it is made of, at which
    frequency and Q, as pure functions.
*/
namespace Quorvex::CppFx::Deesser
{

/** Q of the high- and low-pass stages. */
constexpr double shelvingStageQ = 0.8;

/** Gain of the presence peak, +6 dB as the A of a peaking filter: 10^(6 / 40). */
constexpr double presencePeakA = 1.4125375446227544;

/** Band-pass Qs of the "Wide Band" and "Narrow Band" focus types. */
constexpr double wideBandQ = 0.707;
constexpr double narrowBandQ = 4.0;

/** The focus types of the "Full Range" mode, in choice order. */
enum FocusType
{
    highFocus,
    lowFocus,
    wideBand,
    narrowBand
};

/** The frequency a stage is designed at: at least 1 Hz, and below Nyquist.

    The top is 49 % of the rate rather than half of it: at exactly half the rate the
    high-pass, low-pass and band-pass designs put a double pole on the unit circle at
    z = -1, where the state kept across a redesign grows without bound. At the usual
    rates (44.1 kHz and up) no frequency of the controls reaches that limit.
*/
inline double designFrequency (double frequencyHz, double sampleRate) noexcept
{
    return Dsp::Biquad::designFrequency (frequencyHz, sampleRate, Dsp::Biquad::highestStableFraction);
}

inline double stageAngularFrequency (double frequencyHz, double sampleRate) noexcept
{
    return Dsp::Biquad::angularFrequency (designFrequency (frequencyHz, sampleRate), sampleRate);
}

inline Dsp::Biquad::Coefficients highPass (double frequencyHz, double sampleRate) noexcept
{
    return Dsp::Biquad::highPass (stageAngularFrequency (frequencyHz, sampleRate), shelvingStageQ);
}

inline Dsp::Biquad::Coefficients lowPass (double frequencyHz, double sampleRate) noexcept
{
    return Dsp::Biquad::lowPass (stageAngularFrequency (frequencyHz, sampleRate), shelvingStageQ);
}

/** A +6 dB peak; a Q below 1e-9 is designed with 1e-9. */
inline Dsp::Biquad::Coefficients presencePeak (double frequencyHz, double q, double sampleRate) noexcept
{
    return Dsp::Biquad::peak (stageAngularFrequency (frequencyHz, sampleRate), presencePeakA, q);
}

/** A band-pass with 0 dB gain at its centre. */
inline Dsp::Biquad::Coefficients bandPass (double frequencyHz, double q, double sampleRate) noexcept
{
    return Dsp::Biquad::bandPass (stageAngularFrequency (frequencyHz, sampleRate), q);
}

/** The three stages of the detector, the same for both channels. */
struct DetectorDesign
{
    Dsp::Biquad::Coefficients stages[3];
};

/** The detector for a mode: "Classic" is a high-pass pair and the presence peak at the
    classic frequency whatever the focus; "Full Range" shapes by its focus type.
*/
inline DetectorDesign designDetector (double frequencyHz, bool fullRange, int focus, double peakQ,
                                      double sampleRate) noexcept
{
    if (! fullRange || focus == highFocus)
    {
        const auto hp = highPass (frequencyHz, sampleRate);
        return { { hp, hp, presencePeak (frequencyHz, peakQ, sampleRate) } };
    }

    if (focus == lowFocus)
    {
        const auto lp = lowPass (frequencyHz, sampleRate);
        return { { lp, lp, presencePeak (frequencyHz, peakQ, sampleRate) } };
    }

    return { { bandPass (frequencyHz, focus == wideBand ? wideBandQ : narrowBandQ, sampleRate), {}, {} } };
}

} // namespace Quorvex::CppFx::Deesser
