#pragma once

#include "modules/dsp/SamplePairMath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <type_traits>

/** The saturators' waveshaping curves, as pure functions of the driven sample.

    - The nine-circuit curves of the four-band saturator and the Saturator Mk2, one per
      circuit choice, with the names their "Circuit" lists show (`Circuit`). Each passes
      0 as 0, and "Koren" (`koren`). "Omega", which keeps a peak hold of its own, lives with
      the Saturator Mk2; the four-band saturator plays Koren and Omega as "Valve".
    - The polynomial soft clip of the reverb's input (`polynomialSoftClip`).
    - The Saturator's six circuits, each ending in the cubic soft clip (`SoftClipCircuit`),
      written once for one sample (a double) and for several at once (the lanes of a
      `SamplePair` or `SampleQuad`, two channels or two samples of two channels).
*/

// The lane helpers are inlined wherever they are used, also into the AVX2 build's loops
// that take them four lanes wide: no call passes those lanes between builds, which the ABI
// warning is about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace Quorvex::Dsp::Saturation
{

/** What a curve written once needs of its samples: a double is one lane, a `SamplePair`
    or `SampleQuad` two or four, each lane taken by itself.
*/
namespace PerLane
{
    /** Every lane at one value. */
    template <typename Lanes> __attribute__ ((always_inline)) constexpr Lanes splat (double v) noexcept
    {
        if constexpr (std::is_same_v<Lanes, double>)
        {
            return v;
        }
        else
        {
            Lanes lanes {};

            for (int i = 0; i < (int) (sizeof (Lanes) / sizeof (double)); ++i)
                lanes[i] = v;

            return lanes;
        }
    }

    /** `whereTrue` where the condition holds, else `whereFalse`: a branch for one sample, a
        select per lane for several.
    */
    constexpr double select (bool condition, double whereTrue, double whereFalse) noexcept
    {
        return condition ? whereTrue : whereFalse;
    }

    using Dsp::select;

    inline double absolute (double x) noexcept { return std::abs (x); }

    using Dsp::absolute;

    /** A one-sample function of the library applied to each lane. */
    template <typename Lanes, typename Function>
    __attribute__ ((always_inline)) inline Lanes apply (Lanes x, Function&& f) noexcept
    {
        if constexpr (std::is_same_v<Lanes, double>)
        {
            return f (x);
        }
        else
        {
            Lanes y {};

            for (int i = 0; i < (int) (sizeof (Lanes) / sizeof (double)); ++i)
                y[i] = f (x[i]);

            return y;
        }
    }

    /** b^12: the library's power for one sample; products for lanes (b^12 = b^8 b^4),
        within a few units in the last place of it.
    */
    template <typename Lanes> __attribute__ ((always_inline)) inline Lanes twelfthPower (Lanes b) noexcept
    {
        if constexpr (std::is_same_v<Lanes, double>)
        {
            return std::pow (b, 12.0);
        }
        else
        {
            const auto b2 = b * b;
            const auto b4 = b2 * b2;
            return (b4 * b4) * b4;
        }
    }

    /** tanh: the library's for one sample; `Dsp::hyperbolicTangent` for lanes, within a
        few units in the last place of it.
    */
    template <typename Lanes> __attribute__ ((always_inline)) inline Lanes tanh (Lanes x) noexcept
    {
        if constexpr (std::is_same_v<Lanes, double>)
            return std::tanh (x);
        else
            return Dsp::hyperbolicTangent (x);
    }

    /** x / |x|, and 0 for 0 (and for NaN). */
    template <typename Lanes> __attribute__ ((always_inline)) constexpr Lanes signOf (Lanes x) noexcept
    {
        return select (x > 0.0, splat<Lanes> (1.0), select (x < 0.0, splat<Lanes> (-1.0), splat<Lanes> (0.0)));
    }
} // namespace PerLane

/** The circuit choices, in the order of the modules' "Circuit" lists. */
enum class Circuit : int
{
    warmth,
    velvet,
    iron,
    magna,
    overdrive,
    tube,
    valve,
    koren,
    omega
};

/** The circuits' names, in the order of `Circuit`: the choices of the modules' "Circuit"
    lists, which saved values index. */
inline constexpr const char* circuitNames[] { "Warmth", "Velvet", "Iron",  "Magna", "Overdrive",
                                              "Tube",   "Valve",  "Koren", "Omega" };

static_assert (std::size (circuitNames) == (size_t) Circuit::omega + 1, "one name per circuit");

/** c / |c|, and 0 for 0 (and for NaN). */
constexpr double signOf (double c) noexcept { return PerLane::signOf (c); }

/** The rational soft clip u / (|u| + 1), within +-1; NaN for an infinite u. */
inline double softClip (double u) noexcept { return u / (std::abs (u) + 1.0); }

/** The same, taking an infinite u to +-1. */
inline double softClipInfinityToOne (double u) noexcept { return std::isinf (u) ? signOf (u) : softClip (u); }

/** Magna, overdrive, tube and valve come in two forms. They give the same value for every
    input below about 7e102 in size and part only where an intermediate value overflows,
    or in the sign of the NaN that magna gives for a NaN input. Each saturator keeps the
    form it was built with, so that its output stays the same to the bit and its loop
    compiles to the same arithmetic (valve's forms differ in nothing else):
    - `Form::guarded` (the four-band saturator's): the last soft clip takes an infinite
      value to +-1. Tube goes to -+1 beyond about 7.7e102 (where its cubic overflows);
      overdrive doubles c before it divides and goes to +-1 beyond about 9e307 (where 2c
      overflows). Magna multiplies the square root by the tanh. Valve returns 0 for 0
      at once (the value the formula gives).
    - `Form::plain` (the Saturator Mk2's): the last soft clip divides whatever it gets.
      Tube gives NaN beyond about 7.7e102; overdrive divides before it doubles, so nothing
      overflows and it stays at +-2/3 up to the largest double. Magna multiplies the tanh
      by the square root.
*/
enum class Form
{
    guarded,
    plain
};

/** The Valve curve's exponent is capped here: its value is already +-1 to the last
    bit, and exp() would overflow past about 709.8.
*/
constexpr double valveExponentLimit = 500.0;

inline double warmth (double c) noexcept { return std::tanh (c); }

/** The identity below 0.9, then an exponential knee towards +-1.9. */
inline double velvet (double c) noexcept
{
    const auto magnitude = std::abs (c);
    return magnitude < 0.9 ? c : signOf (c) * (1.9 - std::exp (-(magnitude - 0.9)));
}

inline double iron (double c) noexcept { return std::clamp (c, -1.0, 1.0); }

/** tanh(2c) lifted by sqrt(0.5 + |c| / 2): unbounded, growing like sqrt(|c| / 2). */
inline double magna (double c, Form form) noexcept
{
    if (form == Form::guarded)
        return std::sqrt (std::abs (0.5 * c) + 0.5) * std::tanh (2.0 * c);

    return std::tanh (2.0 * c) * std::sqrt (0.5 + std::abs (0.5 * c));
}

/** Two rational soft clips in a row, the first one's output doubled: within +-2/3. */
inline double overdrive (double c, Form form) noexcept
{
    if (form == Form::guarded)
        return softClipInfinityToOne (2.0 * c / (std::abs (c) + 1.0));

    return softClip (2.0 * softClip (c));
}

/** A cubic that folds over beyond sqrt(3), then a rational soft clip. */
inline double tube (double c, Form form) noexcept
{
    const auto folded = 0.8 * 1.5 * c * (1.0 - c * c / 3.0);
    return form == Form::guarded ? softClipInfinityToOne (folded) : softClip (folded);
}

/** An exponential expander (its exponent capped at valveExponentLimit), then a rational
    soft clip.
*/
inline double valve (double c, Form form) noexcept
{
    if (form == Form::guarded)
    {
        if (c == 0.0)
            return 0.0;

        return softClipInfinityToOne (0.7 * signOf (c)
                                      * (std::exp (std::min (std::abs (c), valveExponentLimit)) - 1.0));
    }

    return softClip (0.7 * signOf (c) * (std::exp (std::min (std::abs (c), valveExponentLimit)) - 1.0));
}

/** A rational curve that peaks near |c| = 3.5 and falls back, plus a small even term. */
inline double koren (double c) noexcept
{
    return c / (1.0 + 0.8 * std::abs (c) + 0.08 * c * c) + 0.035 * std::tanh (c * c);
}

/** A rational soft clip of a polynomial drive: h p(|h|) / (|h p(|h|)| + 1.0271898244129), where
    p(a) = 1 + a + 1.0562290948643 a^2 + 0.21516681539093 a^5 (of a sample, or lane by lane).
*/
template <typename Lanes> __attribute__ ((always_inline)) inline Lanes polynomialSoftClip (Lanes h) noexcept
{
    const auto magnitude = PerLane::absolute (h);
    const auto drive = 1.0 + magnitude + 1.0562290948643 * h * h
                     + 0.21516681539093 * magnitude * magnitude * magnitude * magnitude * magnitude;
    const auto driven = h * drive;
    return driven / (PerLane::absolute (driven) + 1.0271898244129);
}

//==============================================================================
/** The Saturator's circuits, in the order of its "Circuit" list. Each turns the driven
    sample j = drive x input into a pre-curve value k and passes it through the cubic soft
    clip S, scaled by the circuit's own ceiling s: y = s S(k). S is flat at +-1 outside
    [-1, 1], so no circuit's output exceeds its s.
*/
enum class SoftClipCircuit
{
    console,
    diode,
    drive,
    tube,
    valve,
    tape
};

constexpr int numSoftClipCircuits = 6;

/** S(k) = 1.5 (k - k^3 / 3) on [-1, 1], +-1 outside. */
template <typename Lanes> __attribute__ ((always_inline)) inline Lanes cubicSoftClip (Lanes k) noexcept
{
    using namespace PerLane;
    const auto inside = 1.5 * (k - k * k * k / 3.0);
    return select (k < -1.0, splat<Lanes> (-1.0), select (k > 1.0, splat<Lanes> (1.0), inside));
}

/** The console curve's pre-clip value for u = 0.26 x drive x input: a parabola that tops
    out at 0.630035 for positive input and, below -0.08905, a twelfth-power branch that
    reaches -1, holds there, then folds back and up to +1 for very loud negative input.
    Deliberately asymmetric.
*/
template <typename Lanes> __attribute__ ((always_inline)) inline Lanes consolePreClip (Lanes u) noexcept
{
    using namespace PerLane;
    const auto a = absolute (u) - 0.032847;
    const auto folded = -0.75 * (1.0 - twelfthPower (1.0 - a) + a / 3.0) + 0.01;
    return select (u < -0.08905, folded, select (u < 0.320018, -6.153 * u * u + 3.9375 * u, splat<Lanes> (0.630035)));
}

/** A sample (or the lanes of several) through a circuit at a linear drive gain. Diode,
    drive, tube and valve (whose expm1 is the library's, per lane) give to the bit on lanes
    what they give on one sample; console's twelfth power and tape's tanh differ between the
    two by a few units in the last place.
*/
template <SoftClipCircuit circuit, typename Lanes>
__attribute__ ((always_inline)) inline Lanes softClipShape (Lanes x, Lanes drive) noexcept
{
    using namespace PerLane;

    if constexpr (circuit == SoftClipCircuit::console)
    {
        return cubicSoftClip (consolePreClip (0.26 * x * drive));
    }
    else
    {
        const auto j = drive * x;

        if constexpr (circuit == SoftClipCircuit::diode)
            return 0.8 * cubicSoftClip (0.707 * signOf (j) * (2.0 * absolute (j) - j * j));

        if constexpr (circuit == SoftClipCircuit::drive)
            return 0.65 * cubicSoftClip (2.0 * j / (1.0 + absolute (j)));

        if constexpr (circuit == SoftClipCircuit::tube)
            return 0.9 * cubicSoftClip (0.8 * 1.5 * j * (1.0 - j * j / 3.0));

        if constexpr (circuit == SoftClipCircuit::valve)
            return 1.4
                 * cubicSoftClip (0.7 * signOf (j) * apply (absolute (j), [] (double v) { return std::expm1 (v); }));

        if constexpr (circuit == SoftClipCircuit::tape)
            return 0.85 * cubicSoftClip (0.5 * PerLane::tanh (2.5 * j)); // 0.5 (2 / (1 + e^-5J) - 1)
    }
}

/** One sample through a circuit chosen at run time. */
inline double softClipShape (SoftClipCircuit circuit, double x, double drive) noexcept
{
    switch (circuit)
    {
        case SoftClipCircuit::diode: return softClipShape<SoftClipCircuit::diode> (x, drive);
        case SoftClipCircuit::drive: return softClipShape<SoftClipCircuit::drive> (x, drive);
        case SoftClipCircuit::tube: return softClipShape<SoftClipCircuit::tube> (x, drive);
        case SoftClipCircuit::valve: return softClipShape<SoftClipCircuit::valve> (x, drive);
        case SoftClipCircuit::tape: return softClipShape<SoftClipCircuit::tape> (x, drive);
        case SoftClipCircuit::console:
        default: return softClipShape<SoftClipCircuit::console> (x, drive);
    }
}

} // namespace Quorvex::Dsp::Saturation

#pragma GCC diagnostic pop
