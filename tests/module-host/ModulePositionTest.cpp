/*
 * Checks how a JUCE play head's position is turned into the time info that modules receive. The
 * fill tests mostly start from a struct with leftovers of an earlier block, because
 * fillHostPosition must reset whatever the host does not report, flags included. A value counts as
 * reported only when its flag is set; otherwise the field holds its default. A table pins the
 * frame rate codes, both from the function that picks them and through a complete fill, and the
 * last test runs the fill under the realtime guard.
 */
#include "module-host/ModulePosition.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <tuple>

namespace
{
using namespace Quorvex;
using namespace Quorvex::FxRack;
using Flags = CppModuleTimeInfo::Flags;

/** A play head that reports whatever the test puts in it. */
class TestPlayHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override   { return position; }

    // Left empty, it stands for a host that has a play head but no position to give.
    juce::Optional<PositionInfo> position;
};

// Comparing field by field keeps padding bytes out of the result. A field added to the struct must
// be added here too, or expectDefaults will not notice it through this comparison.
auto fieldsOf (const CppModuleTimeInfo& i)
{
    return std::make_tuple (i.version, i.structSize, i.flags, i.timeInSamples, i.timeInSeconds, i.bpm,
                            i.timeSignatureNumerator, i.timeSignatureDenominator, i.loopStartPpq, i.loopEndPpq,
                            i.barCount, i.ppqPositionOfLastBarStart, i.ppqPosition, i.editOriginTime, i.hostTimeNs,
                            i.frameRateType, i.frameRateBase, i.isDropFrame, i.isPullDown, i.effectiveFrameRate,
                            i.isPlaying, i.isRecording, i.isLooping);
}

// The comparison with a fresh struct alone would still pass if the defaults themselves moved, so
// the literal values below pin them, with the struct size of 144 and 99 as the code for no known
// frame rate.
void expectDefaults (const CppModuleTimeInfo& info)
{
    EXPECT_TRUE (fieldsOf (info) == fieldsOf (CppModuleTimeInfo()));
    EXPECT_EQ (info.version, 1);
    EXPECT_EQ (info.structSize, 144);
    EXPECT_EQ (info.flags, 0u);
    EXPECT_EQ (info.bpm, 120.0);
    EXPECT_EQ (info.timeSignatureNumerator, 4);
    EXPECT_EQ (info.timeSignatureDenominator, 4);
    EXPECT_EQ (info.frameRateType, 99);
}

CppModuleTimeInfo stalePosition()
{
    CppModuleTimeInfo info;
    // The mono flag describes the layout and not the transport, yet a fill has to clear it as
    // well.
    info.flags = Flags::hasBpmFlag | Flags::isMonoLayoutFlag;
    info.bpm = 87.0;
    info.isPlaying = 1;
    info.timeInSamples = 1234;
    return info;
}

TEST (ModulePosition, WithoutTransportModulesGetTheDefaults)
{
    auto info = stalePosition();
    fillHostPosition (info, nullptr);
    expectDefaults (info);

    TestPlayHead playHead;   // reports no position
    // The first fill left defaults behind, so without new leftovers the second check would pass
    // even if the call did nothing.
    info = stalePosition();
    fillHostPosition (info, &playHead);
    expectDefaults (info);
}

TEST (ModulePosition, CopiesEveryReportedValueWithItsFlag)
{
    juce::AudioPlayHead::PositionInfo position;
    position.setTimeInSamples (48000);
    position.setTimeInSeconds (1.0);
    // Tempo and time signature differ from the defaults of 120 and 4/4, so a value that was not
    // copied shows up.
    position.setBpm (96.5);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 7, 8 });
    position.setLoopPoints (juce::AudioPlayHead::LoopPoints { 4.0, 12.0 });
    position.setBarCount (3);
    position.setPpqPositionOfLastBarStart (7.0);
    position.setFrameRate (juce::AudioPlayHead::FrameRate().withBaseRate (30).withDrop().withPullDown());
    position.setPpqPosition (8.25);
    position.setEditOriginTime (0.5);
    position.setHostTimeNs (123456789u);
    position.setIsPlaying (true);
    position.setIsRecording (true);
    position.setIsLooping (true);

    TestPlayHead playHead;
    playHead.position = position;

    auto info = stalePosition();
    fillHostPosition (info, &playHead);

    // 0xfff is twelve bits: the eleven optional values set above and the bit for having a position
    // at all. Playing, recording and looping travel in their own fields.
    EXPECT_EQ (info.flags, 0xfffu) << "every validity bit, and not the mono bit";
    EXPECT_EQ (info.timeInSamples, 48000);
    EXPECT_EQ (info.timeInSeconds, 1.0);
    EXPECT_EQ (info.bpm, 96.5);
    EXPECT_EQ (info.timeSignatureNumerator, 7);
    EXPECT_EQ (info.timeSignatureDenominator, 8);
    EXPECT_EQ (info.loopStartPpq, 4.0);
    EXPECT_EQ (info.loopEndPpq, 12.0);
    EXPECT_EQ (info.barCount, 3);
    EXPECT_EQ (info.ppqPositionOfLastBarStart, 7.0);
    // 30 with both drop and pull-down has code 5, as in the table further down.
    EXPECT_EQ (info.frameRateType, 5);
    EXPECT_EQ (info.frameRateBase, 30);
    EXPECT_EQ (info.isDropFrame, 1);
    EXPECT_EQ (info.isPullDown, 1);
    // Pull-down slows the rate by a factor of 1.001, here to about 29.97; drop only changes how
    // frames are numbered.
    EXPECT_DOUBLE_EQ (info.effectiveFrameRate, 30.0 / 1.001);
    EXPECT_EQ (info.ppqPosition, 8.25);
    EXPECT_EQ (info.editOriginTime, 0.5);
    EXPECT_EQ (info.hostTimeNs, 123456789u);
    EXPECT_EQ (info.isPlaying, 1);
    EXPECT_EQ (info.isRecording, 1);
    EXPECT_EQ (info.isLooping, 1);
    EXPECT_EQ (info.version, 1);
    EXPECT_EQ (info.structSize, 144);
}

TEST (ModulePosition, MissingValuesKeepTheirDefaultsAndFlagsStayClear)
{
    // A stopped host that reports only tempo and position.
    juce::AudioPlayHead::PositionInfo position;
    position.setBpm (140.0);
    position.setPpqPosition (16.0);
    position.setIsPlaying (false);

    TestPlayHead playHead;
    playHead.position = position;

    auto info = stalePosition();
    fillHostPosition (info, &playHead);

    // The tempo flag was already set in the leftovers, but the position and ppq flags can only
    // come from this fill. A stopped transport adds no flag.
    EXPECT_EQ (info.flags, (uint64_t) (Flags::hasPositionFlag | Flags::hasBpmFlag | Flags::hasPpqPositionFlag));
    EXPECT_EQ (info.bpm, 140.0);
    EXPECT_EQ (info.ppqPosition, 16.0);
    EXPECT_EQ (info.isPlaying, 0);
    // The leftover was 1234; with no sample time reported, the field must return to 0.
    EXPECT_EQ (info.timeInSamples, 0) << "nothing stale survives";
    EXPECT_EQ (info.timeSignatureNumerator, 4);
    EXPECT_EQ (info.timeSignatureDenominator, 4);
    EXPECT_EQ (info.frameRateType, 99);
    // Without a frame rate the effective rate is 0, so a module must look at the flag or the code
    // before dividing by it.
    EXPECT_EQ (info.effectiveFrameRate, 0.0);
}

struct FrameRateCase
{
    int base;
    bool drop, pullDown;
    int expectedCode;
};

class ModuleFrameRateCode : public ::testing::TestWithParam<FrameRateCase> {};

TEST_P (ModuleFrameRateCode, FollowsBaseDropAndPullDown)
{
    const auto& c = GetParam();
    const auto rate = juce::AudioPlayHead::FrameRate().withBaseRate (c.base).withDrop (c.drop).withPullDown (c.pullDown);
    // The code is checked on its own first, so a failure tells a wrong choice of code from a wrong
    // copy in the fill.
    EXPECT_EQ (getModuleFrameRateCode (rate), c.expectedCode);

    juce::AudioPlayHead::PositionInfo position;
    position.setFrameRate (rate);
    CppModuleTimeInfo info;
    // Passes the position directly, without a play head; the Optional wrapper matches what
    // getPosition returns.
    fillHostPosition (info, juce::Optional<juce::AudioPlayHead::PositionInfo> (position));
    EXPECT_EQ (info.frameRateType, c.expectedCode);
    EXPECT_EQ (info.frameRateBase, c.base);
    // 24 with pull-down gives about 23.976, while a base of 0 stays 0.
    EXPECT_DOUBLE_EQ (info.effectiveFrameRate, c.pullDown ? c.base / 1.001 : (double) c.base);
}

// Base 25 has one code whatever its flags, 30 has one for each of its four combinations, and 60 is
// split by drop, with pull-down alone still giving 7. Bases without a code, such as 48 and 0, give
// 99, the same as no frame rate.
INSTANTIATE_TEST_SUITE_P (ModulePosition, ModuleFrameRateCode, ::testing::Values (
    FrameRateCase { 24, false, true,  0 },
    FrameRateCase { 24, false, false, 1 },
    FrameRateCase { 25, false, false, 2 },
    FrameRateCase { 25, true,  true,  2 },
    FrameRateCase { 30, false, true,  3 },
    FrameRateCase { 30, false, false, 4 },
    FrameRateCase { 30, true,  true,  5 },
    FrameRateCase { 30, true,  false, 6 },
    FrameRateCase { 60, false, false, 7 },
    FrameRateCase { 60, true,  false, 8 },
    FrameRateCase { 60, false, true,  7 },
    FrameRateCase { 48, false, false, 99 },
    FrameRateCase { 0,  false, false, 99 }));

TEST (ModulePosition, FillingIsRealtimeSafe)
{
    juce::AudioPlayHead::PositionInfo position;
    position.setBpm (120.0);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 4 });
    position.setFrameRate (juce::AudioPlayHead::FrameRate().withBaseRate (25));
    position.setIsPlaying (true);

    TestPlayHead playHead;
    playHead.position = position;
    CppModuleTimeInfo info;

    // Covers both paths, the copy of a reported position and the reset without a play head, since
    // either can be taken on the audio thread.
    QeltaTest::expectRealtimeSafe ([&]
    {
        fillHostPosition (info, &playHead);
        fillHostPosition (info, nullptr);
    });
}

} // namespace
