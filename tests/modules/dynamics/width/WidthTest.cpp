/*
 * Checks the stereo width processor through its public calls: the curve from percent to gain, the
 * mid/side scaling, the rounding of the parameter, the calls it must ignore and its realtime
 * behaviour. The tests that process audio build a Stereo buffer, set the width through parameter
 * 0, run the buffer in place and compare both channels with worked values or an untouched copy. No
 * Processor is shared between tests, so no setting carries over.
 */
#include "modules/dynamics/width/Width.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace Quorvex::CppFx::Width;

struct Stereo
{
    Stereo (std::vector<double> l, std::vector<double> r) : left (std::move (l)), right (std::move (r)) {}

    // Takes the addresses afresh on every call: a copied Stereo has its own vectors, but its
    // copied pointer array would still name the old ones.
    double** channels() { pointers[0] = left.data(); pointers[1] = right.data(); return pointers; }

    std::vector<double> left, right;
    double* pointers[2] {};
};

/** A few seconds' worth of an unrelated left and right. */
Stereo noise (int numSamples)
{
    Stereo s (std::vector<double> ((size_t) numSamples), std::vector<double> ((size_t) numSamples));

    for (int i = 0; i < numSamples; ++i)
    {
        s.left[(size_t) i] = std::sin (0.37 * i) * 0.7;
        s.right[(size_t) i] = std::cos (1.91 * i) * 0.3 + 0.1;
    }

    return s;
}

TEST (Width, CurveIsLinearUpToHundredAndBentAbove)
{
    struct Case { double width, effective; };

    for (const auto c : { Case { 0.0, 0.0 }, Case { 50.0, 50.0 }, Case { 100.0, 100.0 },
                          Case { 150.0, 100.0 + 300.0 * std::pow (0.5, 1.75) }, Case { 200.0, 400.0 } })
        EXPECT_DOUBLE_EQ (effectiveWidthPercent (c.width), c.effective) << c.width;

    EXPECT_NEAR (effectiveWidthPercent (150.0), 189.2, 0.05);
}

TEST (Width, ScalesTheSideSignal)
{
    // L = 1, R = 0.2: mid 0.6, side (R - L) / 2 = -0.4.
    struct Case { float width; double left, right; };

    // Width 50 halves the side to -0.2, giving 0.6 ± 0.2; width 200 is an effective 400 %, so the
    // side becomes -1.6 and the pair 2.2 and -1.0.
    for (const auto c : { Case { 0.0f, 0.6, 0.6 }, Case { 50.0f, 0.8, 0.4 }, Case { 200.0f, 2.2, -1.0 },
                          Case { 150.0f, 0.6 + 0.8 * effectiveWidthPercent (150.0) * 0.005, 0.6 - 0.8 * effectiveWidthPercent (150.0) * 0.005 } })
    {
        Processor width;
        width.setParameter (0, c.width);
        Stereo s ({ 1.0, 1.0 }, { 0.2, 0.2 });
        width.process (s.channels(), 2, 2);

        for (size_t i = 0; i < 2; ++i)
        {
            EXPECT_NEAR (s.left[i], c.left, 1e-12) << c.width;
            EXPECT_NEAR (s.right[i], c.right, 1e-12) << c.width;
        }
    }
}

TEST (Width, HundredIsBitExactAndZeroIsMono)
{
    Processor width;
    auto s = noise (512);
    const auto original = s;
    // Runs at the default width of 100. The comparison is exact, so even a last-bit rounding from
    // a trip through mid and side would fail.
    width.process (s.channels(), 2, 512);
    EXPECT_EQ (s.left, original.left);
    EXPECT_EQ (s.right, original.right);

    width.setParameter (0, 0.0f);
    width.process (s.channels(), 2, 512);
    EXPECT_EQ (s.left, s.right);
}

TEST (Width, SetParameterSnapsToWholePercent)
{
    struct Case { float value; double stored; };

    // A half rounds up, and values outside 0 to 200 are held at the nearer end.
    for (const auto c : { Case { 150.4f, 150.0 }, Case { 150.5f, 151.0 }, Case { -3.0f, 0.0 }, Case { 250.0f, 200.0 } })
    {
        Processor width;
        width.setParameter (0, c.value);
        EXPECT_EQ (width.getWidthPercent(), c.stored) << c.value;
    }

    Processor width;
    width.setParameter (1, 0.0f);
    EXPECT_EQ (width.getWidthPercent(), 100.0);

    Quorvex::CppModuleParameterInfo info;
    ASSERT_TRUE (width.getParameterInfo (0, &info));
    EXPECT_STREQ (info.paramId, "width/width");
    EXPECT_EQ (info.defaultValue, 100.0f);
    EXPECT_EQ (info.maximum, 200.0f);
    EXPECT_EQ (info.skewCentre, 100.0f);
    EXPECT_EQ (info.hasSkewCentre, 0);
    EXPECT_FALSE (width.getParameterInfo (1, &info));
    EXPECT_EQ (width.getLatencySamples(), 0);
    EXPECT_EQ (width.getTailLengthSeconds(), 0.0);
}

TEST (Width, NeedsAPairOfChannels)
{
    struct Case { bool nullArray, nullRight; int numChannels, numSamples; };

    for (const auto c : { Case { true, false, 2, 4 }, Case { false, true, 2, 4 }, Case { false, false, 1, 4 },
                          Case { false, false, 2, 0 } })
    {
        Processor width;
        // At width 0 a processed pair of 1 and 0 would become 0.5 on both sides, so unchanged
        // samples prove that the call did nothing.
        width.setParameter (0, 0.0f);
        Stereo s ({ 1.0, 1.0, 1.0, 1.0 }, { 0.0, 0.0, 0.0, 0.0 });
        auto** channels = s.channels();

        if (c.nullRight)
            channels[1] = nullptr;

        width.process (c.nullArray ? nullptr : channels, c.numChannels, c.numSamples);
        EXPECT_EQ (s.left, std::vector<double> (4, 1.0));
        EXPECT_EQ (s.right, std::vector<double> (4, 0.0));
    }
}

TEST (Width, ProcessingIsRealtimeSafe)
{
    Processor width;
    width.prepare (48000.0, 256);
    auto s = noise (256);

    // Preparing and filling the buffer stay outside the guarded lambda, since building the vectors
    // allocates.
    QeltaTest::expectRealtimeSafe ([&]
    {
        width.setParameter (0, 170.0f);
        width.process (s.channels(), 2, 256);
        width.reset();
        width.process (s.channels(), 2, 256);
    }, "width processing");
}

} // namespace
