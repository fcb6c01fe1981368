#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

/** The de-esser's detector filter: coefficient design as pure functions, and the
    direct-form-I state that runs them.
*/
namespace Quorvex::CppFx::Deesser
{

constexpr double pi = 3.14159265358979323846;

/** Q of the high- and low-pass stages. */
constexpr double shelvingStageQ = 0.8;

/** Gain of the presence peak, +6 dB as the A of a peaking filter: 10^(6 / 40). */
constexpr double presencePeakA = 1.4125375446227544;

/** Band-pass Qs of the "Wide Band" and "Narrow Band" focus types. */
constexpr double wideBandQ = 0.707;
constexpr double narrowBandQ = 4.0;

/** The focus types of the "Full Range" mode, in choice order. */
enum FocusType { highFocus, lowFocus, wideBand, narrowBand };

/** Biquad coefficients normalised by a0. The default passes its input unchanged. */
struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

/** The frequency a stage is designed at: at least 1 Hz, and below Nyquist.

    The top is 49 % of the rate rather than half of it: at exactly half the rate the
    high-pass, low-pass and band-pass designs put a double pole on the unit circle at
    z = -1, where the state kept across a redesign grows without bound. At the usual
    rates (44.1 kHz and up) no frequency of the controls reaches that limit.
*/
inline double designFrequency (double frequencyHz, double sampleRate) noexcept
{
    return frequencyHz < 1.0 ? 1.0 : std::min (frequencyHz, 0.49 * sampleRate);
}

struct Trig
{
    double s, c;
};

inline Trig trigFor (double frequencyHz, double sampleRate) noexcept
{
    const auto w0 = 2.0 * pi * designFrequency (frequencyHz, sampleRate) / sampleRate;
    return { std::sin (w0), std::cos (w0) };
}

inline BiquadCoefficients highPass (double frequencyHz, double sampleRate) noexcept
{
    const auto [s, c] = trigFor (frequencyHz, sampleRate);
    const auto alpha = s / (2.0 * shelvingStageQ);
    const auto a0 = 1.0 + alpha;
    const auto b0 = (1.0 + c) / 2.0 / a0;
    return { b0, -(1.0 + c) / a0, b0, -2.0 * c / a0, (1.0 - alpha) / a0 };
}

inline BiquadCoefficients lowPass (double frequencyHz, double sampleRate) noexcept
{
    const auto [s, c] = trigFor (frequencyHz, sampleRate);
    const auto alpha = s / (2.0 * shelvingStageQ);
    const auto a0 = 1.0 + alpha;
    const auto b0 = (1.0 - c) / 2.0 / a0;
    return { b0, (1.0 - c) / a0, b0, -2.0 * c / a0, (1.0 - alpha) / a0 };
}

/** A +6 dB peak; a Q below 1e-9 is designed with 1e-9. */
inline BiquadCoefficients presencePeak (double frequencyHz, double q, double sampleRate) noexcept
{
    const auto [s, c] = trigFor (frequencyHz, sampleRate);
    const auto alpha = s / (2.0 * std::max (q, 1.0e-9));
    const auto a0 = 1.0 + alpha / presencePeakA;
    const auto b1 = -2.0 * c / a0;
    return { (1.0 + alpha * presencePeakA) / a0, b1, (1.0 - alpha * presencePeakA) / a0, b1,
             (1.0 - alpha / presencePeakA) / a0 };
}

/** A band-pass with 0 dB gain at its centre. */
inline BiquadCoefficients bandPass (double frequencyHz, double q, double sampleRate) noexcept
{
    const auto [s, c] = trigFor (frequencyHz, sampleRate);
    const auto alpha = s / (2.0 * q);
    const auto a0 = 1.0 + alpha;
    return { alpha / a0, 0.0, -alpha / a0, -2.0 * c / a0, (1.0 - alpha) / a0 };
}

/** The three stages of the detector, the same for both channels. */
struct DetectorDesign
{
    BiquadCoefficients stages[3];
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

//==============================================================================
/** A left and a right sample in one register: the detector runs both channels through
    the same coefficients side by side.
*/
using StereoSample = double __attribute__ ((vector_size (16)));
using StereoMask = long long __attribute__ ((vector_size (16)));

inline StereoSample select (StereoMask mask, StereoSample whereTrue, StereoSample whereFalse) noexcept
{
    return (StereoSample) (((StereoMask) whereTrue & mask) | ((StereoMask) whereFalse & ~mask));
}

inline StereoSample absolute (StereoSample x) noexcept
{
    return (StereoSample) ((StereoMask) x & (StereoMask) { 0x7fffffffffffffffLL, 0x7fffffffffffffffLL });
}

/** Values below the smallest normal double become 0, so decaying tails end in silence
    instead of in denormals.
*/
inline StereoSample flushTiny (StereoSample x) noexcept
{
    constexpr double smallestNormal = std::numeric_limits<double>::min();
    return (StereoSample) ((StereoMask) x & (absolute (x) >= (StereoSample) { smallestNormal, smallestNormal }));
}

/** Direct form I state of one biquad for both channels. */
struct StereoBiquadState
{
    StereoSample x1 {}, x2 {}, y1 {}, y2 {};

    StereoSample process (StereoSample x, const BiquadCoefficients& k) noexcept
    {
        const auto y = flushTiny (k.b0 * x + k.b1 * x1 + k.b2 * x2 - k.a1 * y1 - k.a2 * y2);
        x2 = x1; x1 = x;
        y2 = y1; y1 = y;
        return y;
    }

    /** Flushing at the smallest normal double leaves a low, narrow stage ringing on in
        digital silence, far under any signal but never ending; a channel whose last
        inputs were 0 and whose outputs are under -300 dB is put to rest instead.
    */
    void settleIfAtRest() noexcept
    {
        constexpr double restLevel = 1.0e-15;

        for (int lane = 0; lane < 2; ++lane)
            if (x1[lane] == 0.0 && x2[lane] == 0.0 && std::abs (y1[lane]) < restLevel && std::abs (y2[lane]) < restLevel)
                y1[lane] = y2[lane] = 0.0;
    }
};

} // namespace Quorvex::CppFx::Deesser
