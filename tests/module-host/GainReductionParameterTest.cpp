/*
 * Checks a gain-reduction parameter whose value is the share of gain taken away, so a value v
 * reads as 20 * log10 (1 - v) decibels. Tables pin the conversion to text and back, and a round
 * trip ties the two together. The later tests follow a published change along its two paths:
 * straight to the realtime listener within the call, and to the ordinary listeners once messages
 * are pumped. Both kinds of listener live on the test's stack, so they are detached before a test
 * ends.
 */
#include "module-host/GainReductionParameter.h"
#include "support/MessageLoop.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
using KT::GainReductionParameter;

struct TextCase
{
    float value;
    const char* text;
};

class GainReductionText : public ::testing::TestWithParam<TextCase> {};

TEST_P (GainReductionText, ShowsTheReductionInDecibels)
{
    GainReductionParameter parameter;
    // The length of 4 must not cut the text: "-100.00" has seven characters and is expected whole.
    EXPECT_EQ (parameter.getText (GetParam().value, 4), GetParam().text);
}

// 0.9 leaves a tenth of the gain, and 20 * log10 (0.1) is -20. 0.9999999f would come to about -138
// dB and 1.0f to minus infinity, so both stop at -100.
INSTANTIATE_TEST_SUITE_P (GainReductionParameter, GainReductionText, ::testing::Values (
    TextCase { 0.0f,          "0.00" },
    TextCase { 1.0e-7f,       "0.00" },        // no "-0.00"
    TextCase { 0.5f,          "-6.02" },
    TextCase { 0.9f,          "-20.00" },
    TextCase { 0.999f,        "-60.00" },
    TextCase { 0.9999999f,    "-100.00" },     // floor
    TextCase { 1.0f,          "-100.00" },
    TextCase { 1.5f,          "-100.00" },
    TextCase { -0.5f,         "0.00" },        // no negative reduction
    TextCase { std::numeric_limits<float>::quiet_NaN(), "0.00" }));

struct ParseCase
{
    const char* text;
    float value;
};

class GainReductionParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P (GainReductionParse, ReadsDecibelsBack)
{
    GainReductionParameter parameter;
    // The tolerance covers the two decimals of the text: -6.02 dB reads back as about 0.49997, not
    // 0.5.
    EXPECT_NEAR (parameter.getValueForText (GetParam().text), GetParam().value, 1.0e-4f);
}

// A unit after the number is ignored, values beyond either end of the range are clamped, and text
// without a number counts as no reduction.
INSTANTIATE_TEST_SUITE_P (GainReductionParameter, GainReductionParse, ::testing::Values (
    ParseCase { "0.00",      0.0f },
    ParseCase { "-6.02",     0.5f },
    ParseCase { "-20 dB",    0.9f },
    ParseCase { "-60.00",    0.999f },
    ParseCase { "-100.00",   1.0f },
    ParseCase { "-250",      1.0f },
    ParseCase { "3",         0.0f },
    ParseCase { "",          0.0f },
    ParseCase { "reduction", 0.0f }));

TEST (GainReductionParameter, TextRoundTripsWithinItsPrecision)
{
    GainReductionParameter parameter;

    // The last step is about 0.986, roughly -37 dB, so the loop stays clear of the -100 dB floor,
    // where different values share one text.
    for (float v = 0.0f; v < 0.999f; v += 0.0137f)
    {
        const auto back = parameter.getValueForText (parameter.getText (v, 0));
        // The error is compared in decibels because the text is rounded there; the same rounding
        // is a far smaller step in v near full reduction.
        const auto decibels = [] (float x) { return 20.0 * std::log10 (1.0 - (double) x); };
        // Two decimals may be off by 0.005 dB; the remaining 0.0001 leaves room for float
        // arithmetic.
        EXPECT_NEAR (decibels (back), decibels (v), 0.0051) << v;
    }
}

TEST (GainReductionParameter, IsAMeterNamedInFull)
{
    GainReductionParameter parameter;
    EXPECT_EQ (parameter.getName (4), "Gain Reduction");
    EXPECT_EQ (parameter.getParameterID(), "gainReduction");
    EXPECT_EQ (parameter.getCategory(), juce::AudioProcessorParameter::compressorLimiterGainReductionMeter);
    EXPECT_EQ (parameter.getVersionHint(), 1);
    EXPECT_EQ (parameter.getValue(), 0.0f);

    // setValue does not clamp to 0..1; the limit is applied when the value is turned into text,
    // where 1.5 shows as "-100.00".
    parameter.setValue (1.5f);
    EXPECT_EQ (parameter.getValue(), 1.5f) << "stored unchanged";
}

// Plain fields are enough here, since the calls come while the test itself pumps messages. The -1
// start lies outside the published values, so it cannot pass for a notification.
class CountingListener final : public juce::AudioProcessorParameter::Listener
{
public:
    void parameterValueChanged (int, float newValue) override   { ++count; last = newValue; }
    void parameterGestureChanged (int, bool) override           {}

    int count = 0;
    float last = -1.0f;
};

// The fields are atomic because publish calls this on the publishing thread, which is not always
// the thread that reads them.
struct RealtimeCounter : GainReductionParameter::RealtimeListener
{
    void gainReductionChanged (GainReductionParameter&, float newValue) noexcept override { ++count; last = newValue; }

    std::atomic<int> count { 0 };
    std::atomic<float> last { -1.0f };
};

/** A change reaches the realtime listener at once, only when the value changed; the
    parameter's own listeners (the host's side) hear it from the message thread, with the
    latest value, once however many changes came in between. */
TEST (GainReductionParameter, ChangesReachTheRealtimeListenerAtOnceAndTheOthersFromTheMessageThread)
{
    GainReductionParameter parameter;
    CountingListener listener;
    RealtimeCounter realtime;
    parameter.addListener (&listener);
    parameter.setRealtimeListener (&realtime);

    // A new parameter already holds 0, so publishing 0 is no change and returns false.
    EXPECT_FALSE (parameter.publish (0.0f));
    EXPECT_EQ (realtime.count.load(), 0);

    // Only the first of the five blocks changes the value, from 0 to 0.4.
    for (int block = 0; block < 5; ++block)
        parameter.publish (0.4f);

    EXPECT_EQ (realtime.count.load(), 1) << "a steady reduction notifies once";
    EXPECT_EQ (realtime.last.load(), 0.4f);
    EXPECT_EQ (parameter.getValue(), 0.4f);
    EXPECT_EQ (listener.count, 0) << "the listeners hear it from the message thread";

    ASSERT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return listener.count > 0; }));
    EXPECT_EQ (listener.count, 1);
    EXPECT_EQ (listener.last, 0.4f);

    // No messages are pumped between these two changes, so the realtime count rises from 1 to 3
    // while the ordinary listener gets one more call, with 0.0 and not 0.2.
    EXPECT_TRUE (parameter.publish (0.2f));
    EXPECT_TRUE (parameter.publish (0.0f));
    EXPECT_EQ (realtime.count.load(), 3);

    ASSERT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return listener.count > 1; }));
    EXPECT_EQ (listener.count, 2);
    EXPECT_EQ (listener.last, 0.0f);

    parameter.setRealtimeListener (nullptr);
    parameter.removeListener (&listener);
}

/** The audio thread publishes without JUCE's listener lock and without allocating, however
    many listeners the read-out has. */
TEST (GainReductionParameter, PublishingOnTheAudioThreadNeitherLocksNorAllocates)
{
    GainReductionParameter parameter;
    CountingListener listener;
    RealtimeCounter realtime;
    parameter.addListener (&listener);
    parameter.setRealtimeListener (&realtime);

    ::testing::AssertionResult safe = ::testing::AssertionSuccess();

    // The result is written on this thread and read only after join, which makes the plain
    // variable free of a race.
    std::thread audio ([&]
    {
        safe = QeltaTest::runsRealtimeSafe ([&]
        {
            // The alternating values make each of the 64 blocks a change; block 63 is odd, so 0.25
            // is the last one.
            for (int block = 0; block < 64; ++block)
                parameter.publish ((block % 2) == 0 ? 0.5f : 0.25f);
        });
    });

    audio.join();
    EXPECT_TRUE (safe);
    EXPECT_EQ (realtime.count.load(), 64);
    // Waits for the value, not for a number of calls, because changes are merged on their way to
    // the message thread.
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return listener.last == 0.25f; }));

    parameter.setRealtimeListener (nullptr);
    parameter.removeListener (&listener);
}

TEST (GainReductionParameter, WeakReferencesClearWhenItGoes)
{
    auto parameter = std::make_unique<GainReductionParameter>();
    juce::WeakReference<GainReductionParameter> reference (parameter.get());
    EXPECT_EQ (reference.get(), parameter.get());

    parameter.reset();
    // A holder of the weak reference sees null after the parameter's destruction instead of a
    // dangling pointer.
    EXPECT_EQ (reference.get(), nullptr);
}

} // namespace
