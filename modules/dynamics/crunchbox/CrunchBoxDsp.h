#pragma once

#include "modules/dsp/BiquadFilter.h"
#include "modules/dsp/OnePole.h"

#include <algorithm>
#include <cmath>

/** The Crunch Box's own laws: the drive law, its level compensation and the post
    equaliser's bands, as pure functions. The filters themselves are the shared ones.
*/
namespace Quorvex::CppFx::CrunchBox
{

/** The arctangent's input gain for a drive in percent: 1 + 1255 d^3.664 (1 at 0 %, about
    100 at 50 %, 1256 at 100 %).
*/
inline double driveGainForPercent (double drivePercent) noexcept
{
    return 1.0 + 1255.0 * std::pow (drivePercent * 0.01, 3.664);
}

/** The level compensation for a drive gain g: 1 - 0.82 (atan(g) - 0.785) 4 / pi, from
    about 1 at unity gain down to 0.18 at full drive.
*/
inline double compensationForDriveGain (double g) noexcept
{
    return 1.0 - 0.82 * (std::atan (g) - 0.785) * 1.2738853503184713;
}

/** The mid band's centre for Post Mid Freq: 500 Hz at -100 %, about 1 kHz at 0 %, 2 kHz at +100 %. */
inline double midFrequencyForPercent (double percent) noexcept
{
    const auto position = (percent + 100.0) * 0.005;
    return 500.0 + 1500.0 * std::pow (position, 1.585);
}

constexpr double bassFrequency = 100.0;
constexpr double trebleFrequency = 3300.0;

/** The highest frequency of the post equaliser: 49 % of the rate. */
inline double highestEqFrequency (double sampleRate) noexcept { return 0.49 * sampleRate; }

/** The cookbook peak, its Q following the gain: 0.5 at -18 dB, 0.75 at 0 dB, 1 at +18 dB. */
inline Dsp::Biquad::Coefficients peakBand (double frequency, double gainDb, double sampleRate) noexcept
{
    const auto q = std::max (((gainDb + 18.0) / 36.0) * 0.5 + 0.5, 0.001);
    return Dsp::Biquad::peak (Dsp::Biquad::angularFrequency (frequency, sampleRate),
                              Dsp::Biquad::amplitudeForGainDb (gainDb), q);
}

/** The cookbook high shelf with a shelf slope of 0.7. */
inline Dsp::Biquad::Coefficients trebleShelf (double frequency, double gainDb, double sampleRate) noexcept
{
    const auto a = Dsp::Biquad::amplitudeForGainDb (gainDb);
    return Dsp::Biquad::highShelf (Dsp::Biquad::angularFrequency (frequency, sampleRate), a,
                                   Dsp::Biquad::shelfBeta (a, 0.7));
}

/** The three bands after the distortion: a bass peak at 100 Hz, a movable mid peak and a
    treble shelf at 3.3 kHz, all kept below 49 % of the rate.
*/
struct PostEqCoefficients
{
    Dsp::Biquad::Coefficients bass, mid, treble;
};

inline PostEqCoefficients designPostEq (double bassDb, double midDb, double midPercent, double trebleDb,
                                        double sampleRate) noexcept
{
    const auto limit = highestEqFrequency (sampleRate);
    const auto mid = std::min (std::max (midFrequencyForPercent (midPercent), 20.0), limit);

    return { peakBand (std::min (limit, bassFrequency), bassDb, sampleRate), peakBand (mid, midDb, sampleRate),
             trebleShelf (std::min (limit, trebleFrequency), trebleDb, sampleRate) };
}

} // namespace Quorvex::CppFx::CrunchBox
