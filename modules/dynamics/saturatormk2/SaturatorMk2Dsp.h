#pragma once

#include "modules/dsp/BiquadFilter.h"
#include "modules/dsp/DcBlocker.h"
#include "modules/dsp/OnePole.h"
#include "modules/dsp/ReferenceRate.h"
#include "modules/dsp/SaturationCurves.h"

#include <algorithm>
#include <cmath>

/** The Saturator Mk2's own laws as pure functions: its nine transfer curves (eight of
    them the shared saturation curves; Omega, which keeps a peak hold of its own, is here),
    and the limits and gain laws of its filters (which are the shared ones).
*/
namespace Quorvex::CppFx::SaturatorMk2
{

using Dsp::Saturation::Circuit;

constexpr int lastCircuit = (int) Circuit::omega;

//==============================================================================
// Curves. Only Omega looks at the channel's envelope (and updates it) and at the even
// amount; the others, the shared curves, ignore both.

/** What Omega's peak hold keeps of itself each sample at 44.1 kHz: it falls by 0.5 % a
    sample there (a time constant of 4.5 ms; see omegaEnvelopeFallFor). */
constexpr double omegaEnvelopeFall = 0.995;

/** The fall of Omega's peak hold per sample at a rate: as fast in time as at 44.1 kHz. */
inline double omegaEnvelopeFallFor (double sampleRate) noexcept
{
    return Dsp::ReferenceRate::pole (omegaEnvelopeFall, sampleRate);
}

/** An odd curve plus an even one scaled by the even amount and the channel's recent
    peak (a peak hold that keeps `fall` of itself a sample), so the even content follows
    the level.
*/
inline double omega (double v, double& envelope, double even, double fall = omegaEnvelopeFall) noexcept
{
    envelope = std::max (fall * envelope, std::abs (v));
    const auto oddPart = std::tanh (5.53 * v * v * v + v);
    const auto evenPart = std::tanh (27.65 * v * v + v);
    return oddPart / (1.0 + std::pow (std::abs (oddPart), 1.05))
         + even * envelope * evenPart / (1.0 + std::pow (std::abs (evenPart * evenPart), 1.05));
}

inline double applyCircuit (int index, double v, double& envelope, double even,
                            double envelopeFall = omegaEnvelopeFall) noexcept
{
    namespace Curve = Dsp::Saturation;

    switch (index)
    {
        case 0: return Curve::warmth (v);
        case 1: return Curve::velvet (v);
        case 2: return Curve::iron (v);
        case 3: return Curve::magna (v, Curve::Form::plain);
        case 4: return Curve::overdrive (v, Curve::Form::plain);
        case 5: return Curve::tube (v, Curve::Form::plain);
        case 6: return Curve::valve (v, Curve::Form::plain);
        case 7: return Curve::koren (v);
        case 8: return omega (v, envelope, even, envelopeFall);
        default: return Curve::warmth (v);
    }
}

/** A circuit value between two circuits blends their outputs, and the envelopes each
    left behind, by the fraction; a whole value runs that circuit alone.
*/
inline double applyCircuitBlend (double circuit, double v, double& envelope, double even,
                                 double envelopeFall = omegaEnvelopeFall) noexcept
{
    const auto lo = std::floor (circuit);
    const auto hi = std::ceil (circuit);

    if (lo == hi)
        return applyCircuit ((int) lo, v, envelope, even, envelopeFall);

    auto envelopeLo = envelope, envelopeHi = envelope;
    const auto sLo = applyCircuit ((int) lo, v, envelopeLo, even, envelopeFall);
    const auto sHi = applyCircuit ((int) hi, v, envelopeHi, even, envelopeFall);
    const auto fraction = circuit - lo;
    envelope = envelopeLo + fraction * (envelopeHi - envelopeLo);
    return sLo + fraction * (sHi - sLo);
}

//==============================================================================
// Filter design.

/** The highest frequency a filter is designed for: just below Nyquist, where a shelf or
    a peak would put a double pole on the unit circle.
*/
inline double highestFilterFrequency (double sampleRate) noexcept { return std::max (sampleRate * 0.49, 1.0); }

/** A filter's frequency limited to [1 Hz, highestFilterFrequency]. */
inline double filterFrequency (double frequency, double sampleRate) noexcept
{
    return std::min (std::max (frequency, 1.0), highestFilterFrequency (sampleRate));
}

/** The angular frequency of a frequency limited to [1 Hz, highestFilterFrequency]. */
inline double angularFrequency (double frequency, double sampleRate) noexcept
{
    return Dsp::Biquad::angularFrequency (filterFrequency (frequency, sampleRate), sampleRate);
}

/** The shelf slope of a shelf's Q: the Q itself, within 0.05 .. 32. */
inline double shelfSlopeForQ (double q) noexcept { return std::clamp (q, 0.05, 32.0); }

/** The cookbook shelves of a gain in dB, the Q taken as the shelf slope. */
inline Dsp::Biquad::Coefficients lowShelf (double w0, double gainDb, double q) noexcept
{
    const auto a = Dsp::Biquad::amplitudeForGainDb (gainDb);
    return Dsp::Biquad::lowShelf (w0, a, Dsp::Biquad::shelfBeta (a, shelfSlopeForQ (q)));
}

inline Dsp::Biquad::Coefficients highShelf (double w0, double gainDb, double q) noexcept
{
    const auto a = Dsp::Biquad::amplitudeForGainDb (gainDb);
    return Dsp::Biquad::highShelf (w0, a, Dsp::Biquad::shelfBeta (a, shelfSlopeForQ (q)));
}

/** The focus band: a boost of 0.24 dB per percent of amount before the curve, and the
    same peak inverted after it (the two cancel where the curve does nothing). The width
    sets Q from 1.5 (0 %) down to 0.3 (100 %), used within 0.05 .. 32.
*/
struct FocusCoefficients
{
    Dsp::Biquad::Coefficients boost, cut;
};

inline FocusCoefficients focusFilters (double w0, double amountPercent, double widthPercent) noexcept
{
    const auto gainDb = 0.24 * amountPercent;
    const auto q = std::clamp (1.5 - 1.2 * widthPercent / 100.0, 0.05, 32.0);
    return { Dsp::Biquad::peak (w0, Dsp::Biquad::amplitudeForGainDb (gainDb), q),
             Dsp::Biquad::peak (w0, Dsp::Biquad::amplitudeForGainDb (-gainDb), q) };
}

} // namespace Quorvex::CppFx::SaturatorMk2
