#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

/** The waveshaping curves of the nine-circuit saturators (the four-band saturator and the
    Saturator Mk2), one per circuit choice, as pure functions of the driven sample c, and
    the circuits' names their "Circuit" lists show. Each
    passes 0 as 0. "Koren" and "Omega" have no curve here: only the Saturator Mk2 shapes
    them (the four-band saturator plays them as "Valve").
*/
namespace Quorvex::Dsp::Saturation
{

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
constexpr double signOf (double c) noexcept { return c > 0.0 ? 1.0 : (c < 0.0 ? -1.0 : 0.0); }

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

} // namespace Quorvex::Dsp::Saturation
