#pragma once

#include "modules/dsp/SamplePairMath.h"
#include "modules/dsp/SaturationCurves.h"

#include <algorithm>
#include <cmath>

/** The Saturator's transfer curves and gain laws, as pure functions.

    Every circuit turns the driven sample J = drive x input into a pre-curve value k and
    passes it through the cubic soft clip S, scaled by the circuit's own ceiling s:
    y = s S(k). S is flat at +-1 outside [-1, 1], so no circuit's output exceeds its s.
*/
namespace Quorvex::CppFx::Saturator
{

enum class Circuit
{
    console,
    diode,
    drive,
    tube,
    valve,
    tape
};

constexpr int numCircuits = 6;

/** The circuit of a stored circuit value: nearest index, halves away from zero; anything
    outside the list plays as Console.
*/
inline Circuit circuitForValue (double value) noexcept
{
    const auto index = std::round (value);
    return index >= 0.0 && index < (double) numCircuits ? (Circuit) (int) index : Circuit::console;
}

/** S(k) = 1.5 (k - k^3 / 3) on [-1, 1], +-1 outside. */
constexpr double cubicSoftClip (double k) noexcept
{
    if (k < -1.0)
        return -1.0;
    if (k > 1.0)
        return 1.0;
    return 1.5 * (k - k * k * k / 3.0);
}

using Dsp::Saturation::signOf;

/** The console curve's pre-clip value for u = 0.26 x drive x input: a parabola that
    tops out at 0.630035 for positive input and, below -0.08905, a twelfth-power branch
    that reaches -1, holds there, then folds back and up to +1 for very loud negative
    input. Deliberately asymmetric.
*/
inline double consolePreClip (double u) noexcept
{
    if (u < -0.08905)
    {
        const auto a = std::abs (u) - 0.032847;
        return -0.75 * (1.0 - std::pow (1.0 - a, 12.0) + a / 3.0) + 0.01;
    }

    if (u < 0.320018)
        return -6.153 * u * u + 3.9375 * u;

    return 0.630035;
}

/** One sample through a circuit at a linear drive gain. */
template <Circuit circuit> inline double shape (double x, double drive) noexcept
{
    if constexpr (circuit == Circuit::console)
    {
        return cubicSoftClip (consolePreClip (0.26 * x * drive));
    }
    else
    {
        const auto j = drive * x;

        if constexpr (circuit == Circuit::diode)
            return 0.8 * cubicSoftClip (0.707 * signOf (j) * (2.0 * std::abs (j) - j * j));

        if constexpr (circuit == Circuit::drive)
            return 0.65 * cubicSoftClip (2.0 * j / (1.0 + std::abs (j)));

        if constexpr (circuit == Circuit::tube)
            return 0.9 * cubicSoftClip (0.8 * 1.5 * j * (1.0 - j * j / 3.0));

        if constexpr (circuit == Circuit::valve)
            return 1.4 * cubicSoftClip (0.7 * signOf (j) * std::expm1 (std::abs (j)));

        if constexpr (circuit == Circuit::tape)
            return 0.85 * cubicSoftClip (0.5 * std::tanh (2.5 * j)); // 0.5 (2 / (1 + e^-5J) - 1)
    }
}

/** The same, with the circuit chosen at run time. */
inline double shape (Circuit circuit, double x, double drive) noexcept
{
    switch (circuit)
    {
        case Circuit::diode: return shape<Circuit::diode> (x, drive);
        case Circuit::drive: return shape<Circuit::drive> (x, drive);
        case Circuit::tube: return shape<Circuit::tube> (x, drive);
        case Circuit::valve: return shape<Circuit::valve> (x, drive);
        case Circuit::tape: return shape<Circuit::tape> (x, drive);
        case Circuit::console:
        default: return shape<Circuit::console> (x, drive);
    }
}

//==============================================================================
/** The curves on two samples at once (two channels as the lanes of one vector): the
    same operations in the same order as the one-sample forms, each branch taken per lane
    by a select. Diode, drive, tube and valve (whose expm1 is the library's, per lane) give
    to the bit what `shape` gives; console's fold-back power and tape's tanh come from
    products and a polynomial instead of library calls, within a few units in the last
    place.
*/
// The helpers are inlined wherever they are used, also into the AVX2 build's loops that
// take them four lanes wide: no call passes those lanes between builds, which the ABI
// warning is about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace Pair
{
    using Dsp::SamplePair;
    using Dsp::SamplePairMask;

    inline SamplePair splat (double v) noexcept { return SamplePair { v, v }; }

    /** Every lane of a pair (or of a `Dsp::SampleQuad`) at one value. */
    template <typename Lanes> __attribute__ ((always_inline)) inline Lanes splatAs (double v) noexcept
    {
        Lanes lanes {};

        for (int i = 0; i < (int) (sizeof (Lanes) / sizeof (double)); ++i)
            lanes[i] = v;

        return lanes;
    }

    // The helpers below take a `SamplePair` or a `Dsp::SampleQuad` alike, and do the same
    // per lane.
    template <typename Lanes> __attribute__ ((always_inline)) inline Lanes cubicSoftClip (Lanes k) noexcept
    {
        const auto inside = 1.5 * (k - k * k * k / 3.0);
        return Dsp::select (k < -1.0, splatAs<Lanes> (-1.0), Dsp::select (k > 1.0, splatAs<Lanes> (1.0), inside));
    }

    template <typename Lanes> __attribute__ ((always_inline)) inline Lanes signOf (Lanes j) noexcept
    {
        return Dsp::select (j > 0.0, splatAs<Lanes> (1.0),
                            Dsp::select (j < 0.0, splatAs<Lanes> (-1.0), splatAs<Lanes> (0.0)));
    }

    template <typename Lanes, typename Function>
    __attribute__ ((always_inline)) inline Lanes perLane (Lanes x, Function&& f) noexcept
    {
        Lanes y {};

        for (int i = 0; i < (int) (sizeof (Lanes) / sizeof (double)); ++i)
            y[i] = f (x[i]);

        return y;
    }

    /** The console's pre-clip value; the fold-back branch's twelfth power by products
        (b^12 = b^8 b^4), within a few units in the last place of `std::pow`.
    */
    template <typename Lanes> __attribute__ ((always_inline)) inline Lanes consolePreClip (Lanes u) noexcept
    {
        const auto a = Dsp::absolute (u) - 0.032847;
        const auto b = 1.0 - a;
        const auto b2 = b * b;
        const auto b4 = b2 * b2;
        const auto power = (b4 * b4) * b4;
        const auto folded = -0.75 * (1.0 - power + a / 3.0) + 0.01;
        return Dsp::select (u < -0.08905, folded,
                            Dsp::select (u < 0.320018, -6.153 * u * u + 3.9375 * u, splatAs<Lanes> (0.630035)));
    }

    template <Circuit circuit, typename Lanes>
    __attribute__ ((always_inline)) inline Lanes shape (Lanes x, Lanes drive) noexcept
    {
        if constexpr (circuit == Circuit::console)
        {
            return cubicSoftClip (consolePreClip (0.26 * x * drive));
        }
        else
        {
            const auto j = drive * x;

            if constexpr (circuit == Circuit::diode)
                return 0.8 * cubicSoftClip (0.707 * signOf (j) * (2.0 * Dsp::absolute (j) - j * j));
            if constexpr (circuit == Circuit::drive)
                return 0.65 * cubicSoftClip (2.0 * j / (1.0 + Dsp::absolute (j)));
            if constexpr (circuit == Circuit::tube)
                return 0.9 * cubicSoftClip (0.8 * 1.5 * j * (1.0 - j * j / 3.0));
            if constexpr (circuit == Circuit::valve)
                return 1.4 * cubicSoftClip (0.7 * signOf (j) * perLane (Dsp::absolute (j), [] (double v) {
                                                return std::expm1 (v);
                                            }));
            if constexpr (circuit == Circuit::tape)
                return 0.85 * cubicSoftClip (0.5 * Dsp::hyperbolicTangent (2.5 * j));
        }
    }
} // namespace Pair

#pragma GCC diagnostic pop

/** The level compensation for a linear drive gain g: 1 - 0.9 (min(g, 40) / 40)^0.3, which
    falls from 0.70 at 0 dB to 0.16 at 30 dB. With auto gain on it is doubled: the
    switch lifts the shaped signal by 6 dB rather than holding its level.
*/
inline double compensationForDrive (double driveGain, bool autoGain) noexcept
{
    const auto base = 1.0 - 0.9 * std::pow (std::min (driveGain, 40.0) / 40.0, 0.3);
    return autoGain ? 2.0 * base : base;
}

} // namespace Quorvex::CppFx::Saturator
