#pragma once

#include <algorithm>
#include <cmath>

/** Levels and gains in decibels. levelDecibels and gainForDecibels go through the natural
    logarithm:
        20 log10(a) = ln(a) x 20 / ln(10),   10^(dB / 20) = exp(dB x ln(10) / 20);
    decibelsToGain through std::pow.
*/
namespace Quorvex::Dsp
{

/** 20 / ln(10): dB of an amplitude from its natural logarithm. */
constexpr double decibelsPerNeper = 8.685889638065035;

/** ln(10) / 20: the natural logarithm of a gain from its dB. */
constexpr double nepersPerDecibel = 0.11512925464970229;

/** The level of an amplitude in dB: 20 log10 of the amplitude floored at 1e-10 (so
    -200 dB at the lowest), or -999 for an amplitude of 0 or less.
*/
inline double levelDecibels (double amplitude) noexcept
{
    return amplitude > 0.0 ? decibelsPerNeper * std::log (std::max (amplitude, 1.0e-10)) : -999.0;
}

/** The linear gain of a level change in dB (a gain reduction when negative): exactly 1
    for 0 dB.
*/
inline double gainForDecibels (double db) noexcept { return db == 0.0 ? 1.0 : std::exp (db * nepersPerDecibel); }

/** The linear gain of a level in dB computed as 10^(dB / 20) with std::pow: what the
    modules' gain and drive controls use. It may differ from gainForDecibels in the last
    bit, so a module keeps the one its renders were made with.
*/
inline double decibelsToGain (double db) noexcept { return std::pow (10.0, db / 20.0); }

} // namespace Quorvex::Dsp
