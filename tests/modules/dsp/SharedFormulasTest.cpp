#include "modules/dsp/BiquadDesign.h"
#include "modules/dsp/DcBlocker.h"
#include "modules/dsp/Decibels.h"
#include "modules/dsp/LevelDetector.h"
#include "modules/dsp/SaturationCurves.h"
#include "modules/dynamics/compressor/Compressor.h"
#include "modules/dynamics/multiband4/Multiband4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

// The shared building blocks replaced copies that the modules wrote with their own
// arithmetic. These cases compare each shared formula with the copy it replaced, kept
// here as it was: the results agree within 1e-12 relative (or to the bit, where the
// arithmetic is the same).
namespace
{
namespace Dsp = Quorvex::Dsp;

double relativeDifference (double a, double b)
{
    return std::abs (a - b) / std::max (1.0, std::max (std::abs (a), std::abs (b)));
}

TEST (SharedFormulas, PeakSectionAndAmplitudeMatchTheModulesFormerCopies)
{
    constexpr auto pi = juce::MathConstants<double>::pi;

    // The second-generation peak equaliser's section: A = sqrt(10^(0.05 g)), with d = 1 / a0
    // multiplied in.
    const auto formerPeak = [] (double f, double gain, double q, double fs)
    {
        const double a = std::sqrt (std::pow (10.0, 0.05 * gain));
        const double w0 = 2.0 * pi * f / fs;
        const double alpha = std::sin (w0) * 0.5 / std::max (q, 1.0e-9);
        const double c = std::cos (w0);
        const double inverseA = 1.0 / a;
        const double d = 1.0 / (alpha * inverseA + 1.0);
        return Dsp::Biquad::Coefficients { (1.0 + alpha * a) * d, -2.0 * c * d, (1.0 - alpha * a) * d,
                                           -2.0 * c * d, (1.0 - alpha * inverseA) * d };
    };

    double worst = 0.0;

    for (const auto fs : { 44100.0, 96000.0, 192000.0 })
        for (const auto f : { 1.0, 20.0, 700.0, 9000.0, 0.48 * fs })
            for (const auto q : { 0.1, 0.707, 3.0, 20.0 })
                for (const auto gain : { -24.0, -0.01, 3.0, 24.0 })
                {
                    const auto former = formerPeak (f, gain, q, fs);
                    const auto shared = Dsp::Biquad::peak (Dsp::Biquad::angularFrequency (f, fs), Dsp::Biquad::amplitudeForGainDb (gain), q);

                    for (const auto& [a, b] : { std::pair { former.b0, shared.b0 }, { former.b1, shared.b1 }, { former.b2, shared.b2 },
                                               { former.a1, shared.a1 }, { former.a2, shared.a2 } })
                        worst = std::max (worst, relativeDifference (a, b));
                }

    EXPECT_LT (worst, 1.0e-12);

    // The amplitude as the first-generation equalisers and the Crunch Box wrote it.
    for (double gain = -48.0; gain <= 48.0; gain += 0.37)
    {
        const auto shared = Dsp::Biquad::amplitudeForGainDb (gain);
        EXPECT_LT (relativeDifference (std::sqrt (std::max (0.0, std::pow (10.0, gain * 0.05))), shared), 1.0e-12) << gain;
        EXPECT_LT (relativeDifference (std::sqrt (std::max (std::pow (10.0, gain / 20.0), 1.0e-12)), shared), 1.0e-12) << gain;
    }
}

TEST (SharedFormulas, DcBlockerAndGainMatchTheModulesFormerCopies)
{
    // The Saturator Mk2's and the Harmonic Generator's blocker summed in another order.
    double previousInput = 0.0, previousOutput = 0.0, peak = 0.0, worst = 0.0;
    Dsp::DcBlocker blocker;
    unsigned noise = 1u;

    for (int n = 0; n < 200000; ++n)
    {
        noise = noise * 1664525u + 1013904223u;
        const auto x = 0.5 + 0.3 * std::sin (0.01 * n) + ((double) (noise >> 8) / 16777216.0 - 0.5);

        previousOutput = 0.9997 * previousOutput + x - previousInput;
        previousInput = x;

        const auto y = blocker.process (x);
        peak = std::max (peak, std::abs (y));
        worst = std::max (worst, std::abs (y - previousOutput));
    }

    EXPECT_LT (worst / peak, 1.0e-12);

    // The compressors' gain of a reduction, with ln(10) / 20 one unit lower in its last place.
    for (double db = -120.0; db <= 0.0; db += 0.173)
    {
        const auto former = db == 0.0 ? 1.0 : std::exp (db * 0.11512925464970228);
        EXPECT_LT (std::abs (Dsp::gainForDecibels (db) - former) / former, 1.0e-12) << db;
    }
}

TEST (SharedFormulas, GainComputersAndRmsWindowMatchTheCompressorsFormerCopies)
{
    // The compressor's curve: a knee of at least 1e-6 dB, quadratic up to and including its
    // upper end (the shared curve takes the line there, the same value but for rounding).
    const auto formerCompressor = [] (double level, double threshold, double knee, double ratio)
    {
        const auto width = std::max (knee, 1.0e-6);
        const auto halfWidth = width * 0.5;
        const auto slope = 1.0 / std::max (ratio, 1.0e-6) - 1.0;
        const auto over = level - threshold;
        double reduction = 0.0;

        if (over > halfWidth)
            reduction = slope * over;
        else if (over > -halfWidth)
            reduction = slope * (over + halfWidth) * (over + halfWidth) / (2.0 * width);

        return std::isfinite (reduction) ? reduction : 0.0;
    };

    // The four-band compressor's curve: hard at a knee of 0, the slope written 1 - 1 / ratio.
    const auto formerMultiband = [] (double level, double threshold, double knee, double ratio)
    {
        const auto over = level - threshold;
        const auto k = 1.0 - 1.0 / std::max (ratio, 1.0);

        if (knee <= 0.0)
            return over > 0.0 ? -k * over : 0.0;

        const auto h = knee * 0.5;

        if (over <= -h)
            return 0.0;

        if (over < h)
            return -k * (over + h) * (over + h) / (2.0 * knee);

        return -k * over;
    };

    for (const auto threshold : { -60.0, -20.0, -7.3 })
        for (const auto knee : { 0.0, 1.0e-7, 0.5, 6.0, 24.0 })
            for (const auto ratio : { 1.0, 1.5, 4.0, 100.0 })
                for (const auto offset : { -30.0, -knee / 2.0, -1.0e-7, 0.0, 1.0e-7, knee / 2.0, 0.37, 12.0 })
                {
                    const auto level = threshold + offset;
                    EXPECT_LT (std::abs (Quorvex::CppFx::Compressor::staticCurveDecibels (level, threshold, knee, ratio)
                                         - formerCompressor (level, threshold, knee, ratio)), 1.0e-12);
                    EXPECT_EQ (Quorvex::CppFx::Multiband4::bandCurveDecibels (level, threshold, knee, ratio),
                               formerMultiband (level, threshold, knee, ratio));
                }

    // The compressor's RMS window: 1,001 slots, the new square added before the one 1,000
    // samples back leaves the sum. The shared window in that order gives the same levels.
    std::vector<double> squares (1001, 0.0);
    double sum = 0.0;
    int position = 0, count = 0;
    Dsp::RmsWindow<Dsp::RunningSumOrder::addNewestThenDropOldest> window;
    window.clear (1000);

    for (int n = 0; n < 5000; ++n)
    {
        const auto x = (n < 2500 ? 0.9 : 0.001) * std::sin (0.05 * n);
        const auto square = x * x;
        sum += square;
        squares[(size_t) position] = square;

        if (count >= 1000)
            sum -= squares[(size_t) (position == 1000 ? 0 : position + 1)];
        else
            ++count;

        position = position == 1000 ? 0 : position + 1;

        window.push (x);
        ASSERT_EQ (window.level(), std::sqrt (std::max (sum / (double) std::max (count, 1), 0.0))) << n;
    }
}
//==============================================================================
// The saturation curves as the four-band saturator and the Saturator Mk2 wrote them.
namespace FormerFourBand
{
    double signOf (double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }
    double softClip (double u) { return std::isinf (u) ? signOf (u) : u / (std::abs (u) + 1.0); }
    double velvet (double c) { return std::abs (c) < 0.9 ? c : signOf (c) * (0.9 + 1.0 - std::exp (-(std::abs (c) - 0.9))); }
    double magna (double c) { return std::sqrt (std::abs (0.5 * c) + 0.5) * std::tanh (2.0 * c); }
    double overdrive (double c) { return softClip (2.0 * c / (std::abs (c) + 1.0)); }
    double tube (double c) { return softClip (0.8 * 1.5 * c * (1.0 - c * c / 3.0)); }
    double valve (double c) { return c == 0.0 ? 0.0 : softClip (0.7 * signOf (c) * (std::exp (std::min (std::abs (c), 500.0)) - 1.0)); }
}

namespace FormerMk2
{
    double signOf (double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }
    double velvet (double v) { return std::abs (v) < 0.9 ? v : signOf (v) * (1.9 - std::exp (-(std::abs (v) - 0.9))); }
    double magna (double v) { return std::tanh (2.0 * v) * std::sqrt (0.5 + std::abs (0.5 * v)); }

    double overdrive (double v)
    {
        const auto u = v / (1.0 + std::abs (v));
        return 2.0 * u / (1.0 + std::abs (2.0 * u));
    }

    double tube (double v)
    {
        const auto d = 0.8 * 1.5 * v * (1.0 - v * v / 3.0);
        return d / (1.0 + std::abs (d));
    }

    double valve (double v)
    {
        const auto d = 0.7 * signOf (v) * (std::exp (std::min (std::abs (v), 500.0)) - 1.0);
        return d / (1.0 + std::abs (d));
    }
}

/** Inputs of every kind: zeros, subnormals, a few values in every binade of both signs, a
    fine sweep over +-20, the largest doubles, infinities, NaNs, and random bit patterns.
*/
std::vector<double> saturationInputs()
{
    std::vector<double> inputs { 0.0, -0.0, std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() };

    for (int exponent = -1074; exponent <= 1023; ++exponent)
        for (const auto mantissa : { 1.0, 1.3, 1.7320508075688772, 1.9999999999999998 })
            inputs.push_back (std::ldexp (mantissa, exponent));

    for (int i = -20000; i <= 20000; ++i)
        inputs.push_back (i * 0.001);

    std::uint64_t state = 12345u;

    for (int i = 0; i < 50000; ++i)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const auto bits = state ^ (state >> 29);
        double x;
        std::memcpy (&x, &bits, sizeof (x));
        inputs.push_back (x);
    }

    const auto count = inputs.size();

    for (size_t i = 0; i < count; ++i)
        inputs.push_back (-inputs[i]);

    return inputs;
}

/** The same bits, or both NaN: which sign a NaN comes out with is the compiler's choice
    where both factors of a product are NaN.
*/
bool sameResult (double a, double b)
{
    return (std::isnan (a) && std::isnan (b)) || std::memcmp (&a, &b, sizeof (a)) == 0;
}

TEST (SharedFormulas, SaturationCurvesMatchTheModulesFormerCopies)
{
    namespace Curve = Dsp::Saturation;
    using Curve::Form;
    using Function = std::function<double (double)>;

    struct Case { const char* name; Function former, shared; };

    const Case cases[]
    {
        { "four-band warmth", [] (double c) { return std::tanh (c); }, Curve::warmth },
        { "four-band velvet", FormerFourBand::velvet, Curve::velvet },
        { "four-band iron", [] (double c) { return std::clamp (c, -1.0, 1.0); }, Curve::iron },
        { "four-band magna", FormerFourBand::magna, [] (double c) { return Curve::magna (c, Form::guarded); } },
        { "four-band overdrive", FormerFourBand::overdrive, [] (double c) { return Curve::overdrive (c, Form::guarded); } },
        { "four-band tube", FormerFourBand::tube, [] (double c) { return Curve::tube (c, Form::guarded); } },
        { "four-band valve", FormerFourBand::valve, [] (double c) { return Curve::valve (c, Form::guarded); } },
        { "Mk2 velvet", FormerMk2::velvet, Curve::velvet },
        { "Mk2 magna", FormerMk2::magna, [] (double v) { return Curve::magna (v, Form::plain); } },
        { "Mk2 overdrive", FormerMk2::overdrive, [] (double v) { return Curve::overdrive (v, Form::plain); } },
        { "Mk2 tube", FormerMk2::tube, [] (double v) { return Curve::tube (v, Form::plain); } },
        { "Mk2 valve", FormerMk2::valve, [] (double v) { return Curve::valve (v, Form::plain); } },
        { "signs", FormerMk2::signOf, Curve::signOf },
    };

    const auto inputs = saturationInputs();

    for (const auto& c : cases)
    {
        int mismatches = 0;

        for (const auto x : inputs)
            if (! sameResult (c.former (x), c.shared (x)) && ++mismatches <= 3)
                ADD_FAILURE() << c.name << " at " << x << ": " << c.former (x) << " before, " << c.shared (x) << " now";

        EXPECT_EQ (mismatches, 0) << c.name;
    }

    // The two forms agree below 7e102 in size and part where a value overflows.
    for (const auto x : inputs)
        if (std::abs (x) < 7.0e102)
            for (const auto& [guarded, plain] : { std::pair { Curve::magna (x, Form::guarded), Curve::magna (x, Form::plain) },
                                                 { Curve::overdrive (x, Form::guarded), Curve::overdrive (x, Form::plain) },
                                                 { Curve::tube (x, Form::guarded), Curve::tube (x, Form::plain) },
                                                 { Curve::valve (x, Form::guarded), Curve::valve (x, Form::plain) } })
                ASSERT_TRUE (sameResult (guarded, plain)) << x;

    EXPECT_EQ (Curve::tube (1.0e103, Form::guarded), -1.0);
    EXPECT_TRUE (std::isnan (Curve::tube (1.0e103, Form::plain)));
    EXPECT_EQ (Curve::overdrive (-1.0e308, Form::guarded), -1.0);
    EXPECT_EQ (Curve::overdrive (-1.0e308, Form::plain), -2.0 / 3.0);
}
} // namespace
