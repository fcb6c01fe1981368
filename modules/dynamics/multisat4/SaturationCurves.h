#pragma once

#include <algorithm>
#include <cmath>

/** The waveshaping curves of the four-band saturator, one per circuit choice. Each maps
    a driven sample to its shaped value and passes 0 as 0.
*/
namespace Quorvex::CppFx::Multisat4
{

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

/** Circuits that have a curve of their own; the others ("Koren", "Omega") are stored as
    "Valve".
*/
constexpr int highestShapedCircuit = (int) Circuit::valve;

/** The Valve curve's exponent is capped here: its value is already +-1 to the last
    bit, and exp() would overflow past about 709.8.
*/
constexpr double valveExponentLimit = 500.0;

inline double signOf (double x) noexcept { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }

/** u / (|u| + 1), +-1 for an infinite u. */
inline double softClip (double u) noexcept
{
    return std::isinf (u) ? signOf (u) : u / (std::abs (u) + 1.0);
}

inline double warmth (double c) noexcept { return std::tanh (c); }

inline double velvet (double c) noexcept
{
    const auto magnitude = std::abs (c);
    return magnitude < 0.9 ? c : signOf (c) * (0.9 + 1.0 - std::exp (-(magnitude - 0.9)));
}

inline double iron (double c) noexcept { return std::clamp (c, -1.0, 1.0); }

inline double magna (double c) noexcept { return std::sqrt (std::abs (0.5 * c) + 0.5) * std::tanh (2.0 * c); }

inline double overdrive (double c) noexcept { return softClip (2.0 * c / (std::abs (c) + 1.0)); }

inline double tube (double c) noexcept { return softClip (0.8 * 1.5 * c * (1.0 - c * c / 3.0)); }

inline double valve (double c) noexcept
{
    if (c == 0.0)
        return 0.0;

    return softClip (0.7 * signOf (c) * (std::exp (std::min (std::abs (c), valveExponentLimit)) - 1.0));
}

/** The curve of a circuit index; indices above "Valve" shape as "Valve". */
inline double shape (int circuit, double c) noexcept
{
    switch (circuit)
    {
        case (int) Circuit::warmth: return warmth (c);
        case (int) Circuit::velvet: return velvet (c);
        case (int) Circuit::iron: return iron (c);
        case (int) Circuit::magna: return magna (c);
        case (int) Circuit::overdrive: return overdrive (c);
        case (int) Circuit::tube: return tube (c);
        default: return valve (c);
    }
}

} // namespace Quorvex::CppFx::Multisat4
