/*
 * Checks a saturation stage against formulas written out independently here. A sample too close to
 * zero is replaced by noise scaled from a 32-bit state, multiplied by the input gain, shaped by
 * the clamped polynomial, scaled by the output gain and mixed with the dry signal. Left and right
 * each have their own noise state, which moves one xorshift step per frame. The double path is
 * compared with the formulas, and the float path with the double path. The remaining checks cover
 * seeding and the plug-in style interface.
 */
#include "modules/dynamics/tapewarmer/TapeHackSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace Quorvex::Airwindows::TapeHackSource;

/** The curve written straight from its definition, with pow. */
double referenceCurve (double t)
{
    // The limit is applied before the powers are taken, so 10 and 1e6 both give the value at the
    // limit, about 1.0774515.
    t = std::fmin (std::fmax (t, -2.305929007734908), 2.305929007734908);
    // The signs alternate as in the sine series, but later divisors differ from the factorials (69
    // instead of 120), so std::sin cannot serve as the reference.
    return t - std::pow (t, 3) / 6.0 + std::pow (t, 5) / 69.0 - std::pow (t, 7) / 2530.08
             + std::pow (t, 9) / 224985.6 - std::pow (t, 11) / 9979200.0;
}

uint32_t referenceXorshift (uint32_t s)
{
    // Zero maps to itself under these shifts, so a state must start non-zero or the noise would
    // stay at zero.
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// The first two values of glibc's rand() after srand(1), negated in 32 bits.
constexpr uint32_t firstLeftSeed = 4294967296ull - 1804289383ull;
// 2^32 needs the 64-bit literal. The result, 3448036410, equals 0u - 846930886u, the wrapping form
// used in the seed test.
constexpr uint32_t firstRightSeed = 4294967296ull - 846930886ull;

TEST (TapeHackCurve, MatchesThePolynomialAndItsClamp)
{
    for (const auto t : { 0.0, 1.0e-9, 0.01, 0.1, 0.5, 1.0, 1.5, 1.958, 2.2, 2.2999, 2.305929007734908, 2.4, 10.0, 1.0e6 })
    {
        EXPECT_NEAR (tapeHackCurve (t), referenceCurve (t), 1e-15) << t;
        EXPECT_EQ (tapeHackCurve (-t), -tapeHackCurve (t)) << t;   // odd
    }

    EXPECT_NEAR (tapeHackCurve (2.305929007734908), 1.0774515, 1e-7);
    EXPECT_EQ (tapeHackCurve (3.0), tapeHackCurve (2.305929007734908));
    EXPECT_NEAR (tapeHackCurve (0.001), 0.001, 1e-9);

    // Not quite monotonic inside the clamp: a peak near 1.958, a dip near 2.2999.
    double peak = 0.0, peakAt = 0.0;
    for (double t = 1.5; t < 2.1; t += 1e-4)
        if (tapeHackCurve (t) > peak)
            peak = tapeHackCurve (t), peakAt = t;

    EXPECT_NEAR (peak, 1.0821, 1e-4);
    EXPECT_NEAR (peakAt, 1.958, 2e-3);
    // The curve falls from about 1.0821 at 1.958 to just under its end value here, then rises
    // slightly to the clamp. A larger input can therefore give a smaller output.
    EXPECT_LT (tapeHackCurve (2.2999), 1.0774515);
    EXPECT_NEAR (tapeHackCurve (2.2999), 1.07745, 1e-5);
}

TEST (TapeHackPort, SeedsFollowTheCLibrarySequence)
{
    TapeHack stage;
    EXPECT_EQ (stage.noiseStateLeft, firstLeftSeed);
    EXPECT_EQ (stage.noiseStateRight, firstRightSeed);

#if defined(__GLIBC__)
    // srand restarts the generator shared by the whole process. Left must be drawn before right,
    // since the two seeds are successive values.
    std::srand (1);
    const auto left = 0u - (uint32_t) std::rand();
    const auto right = 0u - (uint32_t) std::rand();
    EXPECT_EQ (stage.noiseStateLeft, left);
    EXPECT_EQ (stage.noiseStateRight, right);
#endif

    TapeHack other (7);
    EXPECT_NE (other.noiseStateLeft, stage.noiseStateLeft);
    EXPECT_GE (other.noiseStateLeft, 16386u);
    EXPECT_GE (other.noiseStateRight, 16386u);
}

TEST (TapeHackPort, DoublePathMatchesTheFormulasSampleBySample)
{
    struct Case { float input, output, dryWet; };

    for (const auto c : { Case { 0.1f, 1.0f, 1.0f }, Case { 0.35f, 0.6f, 0.4f }, Case { 1.0f, 0.2f, 0.0f } })
    {
        TapeHack stage;
        stage.setParameter (0, c.input);
        stage.setParameter (1, c.output);
        stage.setParameter (2, c.dryWet);

        // Zeros, 1.0e-30 and 1.0e-24 fall under the 1.18e-23 threshold and take the noise branch,
        // while -2.0 and 3.0 reach the clamp once the input gain is high enough.
        std::vector<double> left { 0.01, -0.3, 0.0, 0.9, -2.0, 1.0e-30, 0.25 };
        std::vector<double> right { 0.5, 0.0, -0.05, 3.0, 1.0e-24, -0.7, 0.0 };
        const auto inLeft = left, inRight = right;

        // Processed in place: the input and output arrays are the same.
        double* channels[] { left.data(), right.data() };
        stage.processDoubleReplacing (channels, channels, (int32_t) left.size());

        const double gi = (double) c.input * 10.0, go = (double) c.output * 0.9239;
        // The float is widened rather than retyped as a double: 0.4f is about 0.400000006, and
        // using 0.4 would miss the 1e-14 tolerance.
        const double wet = c.dryWet, dry = 1.0 - wet;
        uint32_t sL = firstLeftSeed, sR = firstRightSeed;

        for (size_t i = 0; i < left.size(); ++i)
        {
            // Each side is tested on its own, and the replacement feeds the dry part too. The
            // state is used before it steps, and it steps even in frames that need no noise.
            const auto xL = std::abs (inLeft[i]) < 1.18e-23 ? sL * 1.18e-17 : inLeft[i];
            const auto xR = std::abs (inRight[i]) < 1.18e-23 ? sR * 1.18e-17 : inRight[i];
            EXPECT_NEAR (left[i], referenceCurve (xL * gi) * go * wet + xL * dry, 1e-14) << i;
            EXPECT_NEAR (right[i], referenceCurve (xR * gi) * go * wet + xR * dry, 1e-14) << i;
            sL = referenceXorshift (sL);
            sR = referenceXorshift (sR);
        }

        EXPECT_EQ (stage.noiseStateLeft, sL);
        EXPECT_EQ (stage.noiseStateRight, sR);
    }
}

TEST (TapeHackPort, DefaultsScaleSmallInputAndSilenceBecomesTinyNoise)
{
    TapeHack stage;
    std::vector<double> left (64, 0.0), right (64, 0.0);
    left[0] = 1.0e-3;
    double* channels[] { left.data(), right.data() };
    stage.processDoubleReplacing (channels, channels, 64);

    EXPECT_NEAR (left[0] / 1.0e-3, 0.9239, 1e-6);

    for (size_t i = 1; i < 64; ++i)
    {
        EXPECT_NE (left[i], 0.0);
        // The largest state, 2^32 - 1, times 1.18e-17 is just under 5.07e-8, and at unity input
        // gain the curve and output gain only shrink it.
        EXPECT_LT (std::abs (left[i]), 5.07e-8);
        EXPECT_NE (right[i], 0.0);
        EXPECT_LT (std::abs (right[i]), 5.07e-8);
    }

    // Two stages with the same seed run identically.
    TapeHack a, b;
    std::vector<double> x (256, 0.0), y (256, 0.0);
    for (size_t i = 0; i < 128; ++i)
        x[i] = y[i] = std::sin (0.05 * (double) i);

    // One array of 256 holds both channels: the first half is the sine for the left, the second
    // half stays silent so the right runs on noise.
    double* ca[] { x.data(), x.data() + 128 };
    double* cb[] { y.data(), y.data() + 128 };
    a.processDoubleReplacing (ca, ca, 128);
    b.processDoubleReplacing (cb, cb, 128);
    EXPECT_EQ (x, y);
}

TEST (TapeHackPort, FloatPathDithersWithinAboutOneStep)
{
    TapeHack stage, reference;
    stage.setParameter (0, 0.2f);
    reference.setParameter (0, 0.2f);

    constexpr int n = 512;
    std::vector<float> left (n), right (n);
    std::vector<double> leftD (n), rightD (n);

    for (int i = 0; i < n; ++i)
    {
        left[(size_t) i] = (float) (0.7 * std::sin (0.031 * i));
        right[(size_t) i] = (float) (0.2 * std::cos (0.017 * i));
        // Copied from the rounded float, so both paths start from identical values and only the
        // output rounding can differ.
        leftD[(size_t) i] = left[(size_t) i];
        rightD[(size_t) i] = right[(size_t) i];
    }

    float* channels[] { left.data(), right.data() };
    stage.processReplacing (channels, channels, n);
    double* channelsD[] { leftD.data(), rightD.data() };
    reference.processDoubleReplacing (channelsD, channelsD, n);

    int dithered = 0;

    for (size_t i = 0; i < (size_t) n; ++i)
    {
        for (const auto& [f, d] : { std::pair { left[i], leftD[i] }, std::pair { right[i], rightD[i] } })
        {
            int e = 0;
            std::frexp ((float) d, &e);
            // frexp puts |d| in [2^(e-1), 2^e), where floats are 2^(e-24) apart. For 0.7, e is 0
            // and the bound is 2^-23, twice the spacing of 2^-24.
            EXPECT_LE (std::abs ((double) f - d), std::ldexp (1.0, e - 23)) << i;   // within two float steps
            dithered += f != (float) d ? 1 : 0;
        }
    }

    EXPECT_GT (dithered, n / 8);                      // the dither does move the rounding
    EXPECT_EQ (stage.noiseStateLeft, reference.noiseStateLeft);   // one step per frame
    EXPECT_EQ (stage.noiseStateRight, reference.noiseStateRight);

    // Nothing happens for an empty call.
    const auto before = stage.noiseStateLeft;
    stage.processReplacing (channels, channels, 0);
    stage.processDoubleReplacing (channelsD, channelsD, -1);
    EXPECT_EQ (stage.noiseStateLeft, before);
}

TEST (TapeHackPort, InterfaceAnswers)
{
    TapeHack stage;
    char text[64];

    EXPECT_TRUE (stage.getEffectName (text));
    EXPECT_STREQ (text, "TapeHack");
    EXPECT_TRUE (stage.getEffectName (nullptr));
    EXPECT_TRUE (stage.getProductString (text));
    EXPECT_STREQ (text, "airwindows TapeHack");
    EXPECT_TRUE (stage.getVendorString (text));
    EXPECT_STREQ (text, "airwindows");
    EXPECT_EQ (stage.getPlugCategory(), 1);
    EXPECT_EQ (stage.getVendorVersion(), 1000);
    EXPECT_EQ (stage.getUniqueId(), 0x7468616B);
    EXPECT_EQ (stage.getNumInputs(), 2);
    EXPECT_EQ (stage.getNumOutputs(), 2);

    EXPECT_EQ (stage.canDo ("x2in2out"), 1);
    EXPECT_EQ (stage.canDo ("plugAsSend"), 1);
    EXPECT_EQ (stage.canDo ("receiveVstEvents"), -1);

    const char* names[] { "Input", "Output", "Dry/Wet" };
    const float defaults[] { 0.1f, 1.0f, 1.0f };

    for (int i = 0; i < 3; ++i)
    {
        stage.getParameterName (i, text);
        EXPECT_STREQ (text, names[i]);
        EXPECT_EQ (stage.getParameter (i), defaults[i]);
        // The fill makes written bytes visible: a label clears 32 bytes, not just the first, so
        // the caller's buffer must hold at least that many.
        std::memset (text, 'x', sizeof (text));
        stage.getParameterLabel (i, text);
        EXPECT_EQ (std::string (text, 32), std::string (32, '\0'));
    }

    std::memset (text, 'x', sizeof (text));
    stage.getParameterLabel (3, text);
    EXPECT_EQ (text[0], 'x');
    EXPECT_EQ (stage.getParameter (3), 0.0f);
    stage.getParameterName (1, nullptr);

    stage.getParameterDisplay (0, text);
    EXPECT_STREQ (text, "0.1000");

    stage.setProgramName ("A program name of thirty chars");
    stage.getProgramName (text);
    // The 30-character name is cut to 23 characters, which with the terminator makes 24 bytes.
    EXPECT_STREQ (text, "A program name of thirt");
    stage.setProgramName (nullptr);
    stage.getProgramName (text);
    EXPECT_STREQ (text, "");

    // Chunks: three floats, clamped on the way in.
    const float values[] { -1.0f, 0.5f, 2.0f };
    EXPECT_EQ (stage.setChunk ((void*) values, (int32_t) sizeof (values), false), 0);
    EXPECT_EQ (stage.getParameter (0), 0.0f);
    EXPECT_EQ (stage.getParameter (1), 0.5f);
    EXPECT_EQ (stage.getParameter (2), 1.0f);

    void* data = nullptr;
    // The returned size is three floats of 4 bytes. The block belongs to the caller, who releases
    // it with std::free.
    EXPECT_EQ (stage.getChunk (&data, false), 12);
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (static_cast<float*> (data)[1], 0.5f);
    std::free (data);

    // setParameter stores unchanged; a short chunk is not read.
    stage.setParameter (1, 1.5f);
    EXPECT_EQ (stage.getParameter (1), 1.5f);
    // Eight bytes are fewer than the 12 needed. The return value is 0 here as well, so only the
    // unchanged 1.5 shows that the chunk was ignored.
    EXPECT_EQ (stage.setChunk ((void*) values, 8, false), 0);
    EXPECT_EQ (stage.getParameter (1), 1.5f);
}
} // namespace
