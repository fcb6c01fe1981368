/*
 * Runs two EQ band processors, a high shelf and a peak, through checks of what they report about
 * themselves, how they take parameter values and how they move between minimum and linear phase.
 * Traits structs hold what differs, so one typed test body serves both; the clamping and slope
 * tests are written per module. In linear phase a request goes from setParameter to the designer,
 * and the finished kernel is taken inside process and faded in. Tests that depend on this
 * hand-over either poll with keepGoingUntil or put the module offline, because the moment a
 * background thread delivers is not fixed.
 */
#include "BandTestSupport.h"

#include "modules/eq/highshelfv2/EqHighShelfV2.h"
#include "modules/eq/peakv2/EqPeakV2.h"
#include "modules/eq/EqTestSupport.h"
#include "module-host/ModuleRegistry.h"
#include "support/KeepGoing.h"
#include "support/ModuleTestSupport.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace
{
using namespace Quorvex;
using namespace BandTest;
using QeltaTest::ChannelBlock;

// One line of the parameter table a module must report, compared field by field with what
// getParameterInfo fills in. The position in the array is the parameter index, so reordering rows
// changes what is expected.
struct ExpectedRow
{
    const char* id;
    const char* name;
    const char* unit;
    // Kept as float and compared exactly, with no tolerance, so the module has to report the very
    // same values.
    float defaultValue, minimum, maximum, step;
    const char* style;
    const char* styleKey;
    bool hasCentre;
    // Compared even where hasCentre is false, so rows without a centre expect 0 here rather than
    // leaving it open.
    float centre;
    // Zero for sliders; the toggles count two choices, Off and On, and the slope list nine.
    int numChoices;
};

// Traits for the typed tests: the processor under test, the engine used to work out references,
// and the constants that differ from the peak. A new module type needs the same member names to
// compile with the shared tests.
struct HighShelfModule
{
    using Processor = CppFx::EqHighShelfV2::Processor;
    using Engine = BandTest::Shelf;
    static constexpr const char* typeId = "qx_cppfx_eqHighShelfV2";
    static constexpr const char* name = "Eq High Shelf V2";
    static constexpr const char* threadName = "EqHighShelfV2LinearPhaseFirDesigner";
    static constexpr int numParameters = 5;
    // Slope sits at index 3 and has no constant here, since the peak has no such parameter and
    // shared tests could not use it. That is also why linearPhaseIndex differs between the two
    // structs.
    [[maybe_unused]] static constexpr int frequencyIndex = 0, gainIndex = 1, qIndex = 2, linearPhaseIndex = 4;
    static constexpr double defaultFrequency = 4000.0;

    // Must hold numParameters rows, because the description test indexes it up to that count. The
    // skew centre is separate from the default: frequency starts at 4000 Hz but is centred on 2000
    // Hz.
    static constexpr ExpectedRow rows[]
    {
        { "eqHighShelfV2/frequency",   "Frequency",    "Hz", 4000.0f, 20.0f,  20000.0f, 1.0f,   "slider", "knobCenterFill", true,  2000.0f, 0 },
        { "eqHighShelfV2/gain",        "Gain",         "dB", 0.0f,    -24.0f, 24.0f,    0.01f,  "slider", "knobCenterFill", true,  0.0f,    0 },
        { "eqHighShelfV2/q",           "Q",            "Q",  1.0f,    0.1f,   10.0f,    0.001f, "slider", "knobCenterFill", true,  1.0f,    0 },
        { "eqHighShelfV2/slope",       "Slope",        "",   1.0f,    0.0f,   8.0f,     1.0f,   "list",   "",               false, 0.0f,    9 },
        { "eqHighShelfV2/linearPhase", "Linear Phase", "",   0.0f,    0.0f,   1.0f,     1.0f,   "toggle", "",               false, 0.0f,    2 },
    };
};

// The same set of members as the high shelf's traits, with four parameters instead of five. Its Q
// reaches 20 rather than 10, and its frequency default and skew centre are both 700 Hz.
struct PeakModule
{
    using Processor = CppFx::EqPeakV2::Processor;
    using Engine = BandTest::Peak;
    static constexpr const char* typeId = "qx_cppfx_eqPeakV2";
    static constexpr const char* name = "Eq Peak V2";
    static constexpr const char* threadName = "EqPeakV2LinearPhaseFirDesigner";
    static constexpr int numParameters = 4;
    [[maybe_unused]] static constexpr int frequencyIndex = 0, gainIndex = 1, qIndex = 2, linearPhaseIndex = 3;
    static constexpr double defaultFrequency = 700.0;

    static constexpr ExpectedRow rows[]
    {
        { "eqPeakV2/frequency",   "Frequency",    "Hz", 700.0f, 20.0f,  20000.0f, 1.0f,   "slider", "knobCenterFill", true,  700.0f, 0 },
        { "eqPeakV2/gain",        "Gain",         "dB", 0.0f,   -24.0f, 24.0f,    0.01f,  "slider", "knobCenterFill", true,  0.0f,   0 },
        { "eqPeakV2/q",           "Q",            "Q",  1.0f,   0.1f,   20.0f,    0.001f, "slider", "knobCenterFill", true,  1.0f,   0 },
        { "eqPeakV2/linearPhase", "Linear Phase", "",   0.0f,   0.0f,   1.0f,     1.0f,   "toggle", "",               false, 0.0f,   2 },
    };
};

using QeltaTest::keepGoingUntil;

// Gives the typed tests makePrepared and runFor from the shared fixture. The base depends on the
// template parameter, so test bodies have to reach these through this->.
template <typename Module>
class BandModuleTest : public QeltaTest::Eq::PreparedModuleTest<Module>
{
};

using Modules = ::testing::Types<HighShelfModule, PeakModule>;
// Instantiates each typed test once per traits struct; inside a test, TypeParam is that struct.
TYPED_TEST_SUITE (BandModuleTest, Modules);

//==============================================================================
TYPED_TEST (BandModuleTest, DescribesItselfAndItsParameters)
{
    typename TypeParam::Processor module;
    EXPECT_STREQ (module.getTypeId(), TypeParam::typeId);
    EXPECT_STREQ (module.getName(), TypeParam::name);
    EXPECT_STREQ (module.getCategory(), "EQ Kit");
    EXPECT_EQ (module.getNumInputChannels(), 2);
    EXPECT_EQ (module.getNumOutputChannels(), 2);
    EXPECT_FALSE (module.hasSidechainInput());
    EXPECT_EQ (module.getSidechainLeftChannel(), -1);
    EXPECT_EQ (module.getSidechainRightChannel(), -1);
    EXPECT_TRUE (module.supportsOversampling());
    EXPECT_EQ (module.getNumOversamplingFactors(), 1);
    EXPECT_EQ (module.getOversamplingFactor (0), 2);
    // There is one factor, at index 0; an index past the end answers 1, meaning no oversampling,
    // rather than failing.
    EXPECT_EQ (module.getOversamplingFactor (1), 1);
    EXPECT_FALSE (module.hasGainReductionOutput());
    EXPECT_FALSE (module.hasOutputCeiling());
    EXPECT_EQ (module.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (module.getLatencySamples(), 0);
    // An assertion that stops the test, because the loop below reads rows by this count.
    ASSERT_EQ (module.getNumParameters(), TypeParam::numParameters);

    auto info = std::make_unique<CppModuleParameterInfo>();
    // Valid indices run from 0 to numParameters - 1, so the first one past the end has to be
    // refused.
    EXPECT_FALSE (module.getParameterInfo (TypeParam::numParameters, info.get()));

    for (int i = 0; i < TypeParam::numParameters; ++i)
    {
        const auto& row = TypeParam::rows[i];
        ASSERT_TRUE (module.getParameterInfo (i, info.get()));
        EXPECT_STREQ (info->paramId, row.id);
        EXPECT_STREQ (info->name, row.name);
        EXPECT_STREQ (info->unit, row.unit);
        EXPECT_EQ (info->defaultValue, row.defaultValue) << row.id;
        EXPECT_EQ (info->minimum, row.minimum) << row.id;
        EXPECT_EQ (info->maximum, row.maximum) << row.id;
        EXPECT_EQ (info->step, row.step) << row.id;
        EXPECT_EQ (info->order, i);
        EXPECT_STREQ (info->style, row.style);
        EXPECT_STREQ (info->styleKey, row.styleKey);
        EXPECT_EQ ((bool) info->hasSkewCentre, row.hasCentre) << row.id;
        EXPECT_EQ (info->skewCentre, row.centre) << row.id;
        EXPECT_EQ (info->numChoices, row.numChoices) << row.id;
    }

    // Fetched again by its index so that the choice checks do not lean on whichever row the loop
    // read last.
    module.getParameterInfo (TypeParam::linearPhaseIndex, info.get());
    EXPECT_STREQ (info->choices[0], "Off");
    EXPECT_STREQ (info->choices[1], "On");
    EXPECT_EQ (info->numVisibilityEntries, 0);

    // The description text: the module's tool tips, one per parameter and the enable switch.
    EXPECT_EQ (module.getNumParameterDescriptions(), TypeParam::numParameters + 1);
}

TEST (EqHighShelfV2, SlopeListsTheParametersEachChoiceBringsIntoPlay)
{
    CppFx::EqHighShelfV2::Processor module;
    auto info = std::make_unique<CppModuleParameterInfo>();
    // Index 3 is the slope, the one parameter here whose choices decide which other parameters are
    // shown.
    ASSERT_TRUE (module.getParameterInfo (3, info.get()));
    EXPECT_STREQ (info->choices[0], "dB6");
    EXPECT_STREQ (info->choices[8], "dB96");

    // A first-order shelf has no Q.
    ASSERT_EQ (info->numVisibilityEntries, 9);
    // The choice without dependants still has one entry, the marker NONE, so a count of 1 alone
    // does not mean that a parameter is shown.
    EXPECT_EQ (info->visibilityEntries[0].count, 1);
    EXPECT_STREQ (info->visibilityEntries[0].paramIds[0], "NONE");

    for (int choice = 1; choice < 9; ++choice)
    {
        EXPECT_EQ (info->visibilityEntries[choice].count, 1);
        EXPECT_STREQ (info->visibilityEntries[choice].paramIds[0], "eqHighShelfV2/q");
    }

    // The other rows list nothing.
    module.getParameterInfo (2, info.get());
    // The same info object held nine entries a moment ago, so this also shows that the call writes
    // the count anew instead of leaving the old one.
    EXPECT_EQ (info->numVisibilityEntries, 0);
}

TEST (EqHighShelfV2, ClampsAndSnapsParameterValues)
{
    // The index and value are what gets set; the other fields are the engine state expected
    // afterwards. Each case therefore also shows that the parameters it did not touch kept their
    // defaults.
    struct Case { int index; float value; double frequency, gain, q; int slope; double linear; };

    // Values snap to the step and stay within the range: 1234.5 with step 1 gives 1235, 3.456 with
    // step 0.01 gives 3.46, and 19.4 ends at the minimum of 20. Slope is different, as 8.7 gives
    // 8, its highest index. The toggle turns 0.4 into 0 and 0.6 into 1.
    const Case cases[]
    {
        { 0, 50000.0f, 20000.0, 0.0, 1.0, 1, 0.0 },  { 0, 19.4f, 20.0, 0.0, 1.0, 1, 0.0 },
        { 0, 1234.5f, 1235.0, 0.0, 1.0, 1, 0.0 },    { 1, 0.004f, 4000.0, 0.0, 1.0, 1, 0.0 },
        { 1, -30.0f, 4000.0, -24.0, 1.0, 1, 0.0 },   { 1, 3.456f, 4000.0, 3.46, 1.0, 1, 0.0 },
        { 2, 0.12345f, 4000.0, 0.0, 0.123, 1, 0.0 }, { 2, 12.0f, 4000.0, 0.0, 10.0, 1, 0.0 },
        { 3, 8.7f, 4000.0, 0.0, 1.0, 8, 0.0 },       { 3, 2.4f, 4000.0, 0.0, 1.0, 2, 0.0 },
        { 3, -1.0f, 4000.0, 0.0, 1.0, 0, 0.0 },      { 4, 0.4f, 4000.0, 0.0, 1.0, 1, 0.0 },
        { 4, 0.6f, 4000.0, 0.0, 1.0, 1, 1.0 },
    };

    for (const auto& c : cases)
    {
        // A fresh module per case, so that no value carries over from the case before.
        CppFx::EqHighShelfV2::Processor module;
        module.prepare (48000.0, 128);
        module.setParameter (c.index, c.value);
        const auto& engine = module.getEngine();
        EXPECT_NEAR (engine.frequency, c.frequency, 1e-9) << c.index << " " << c.value;
        // The tolerance is tighter than float precision: the float nearest to 3.46 can be off by
        // about 1e-7, so the snapped value has to be worked out in double.
        EXPECT_NEAR (engine.gainDb, c.gain, 1e-12) << c.index << " " << c.value;
        EXPECT_NEAR (engine.q, c.q, 1e-12) << c.index << " " << c.value;
        EXPECT_EQ (engine.slopeIndex, c.slope) << c.index << " " << c.value;
        EXPECT_EQ (engine.linearPhase, c.linear) << c.index << " " << c.value;
        // The raw value is kept as it was given, before snapping and clamping: 50000 stays 50000
        // here while the engine runs at 20000.
        EXPECT_EQ (module.getRawValue (c.index), (double) c.value);
        EXPECT_EQ (engine.shape.isHighShelf, 1);
    }
}

TEST (EqPeakV2, ClampsAndSnapsParameterValues)
{
    // As in the high shelf's cases but without a slope, which the peak does not offer as a
    // parameter.
    struct Case { int index; float value; double frequency, gain, q; double linear; };

    // Includes the half-way value of the toggle, where 0.5 counts as on, and a negative gain,
    // where -6.005 goes to -6.01, the neighbour further from zero.
    const Case cases[]
    {
        { 0, 50000.0f, 20000.0, 0.0, 1.0, 0.0 },  { 0, 700.3f, 700.0, 0.0, 1.0, 0.0 },
        { 1, 30.0f, 700.0, 24.0, 1.0, 0.0 },      { 1, -6.005f, 700.0, -6.01, 1.0, 0.0 },
        { 2, 50.0f, 700.0, 0.0, 20.0, 0.0 },      { 2, 0.0f, 700.0, 0.0, 0.1, 0.0 },
        { 2, 2.3456f, 700.0, 0.0, 2.346, 0.0 },   { 3, 0.4f, 700.0, 0.0, 1.0, 0.0 },
        { 3, 0.5f, 700.0, 0.0, 1.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        CppFx::EqPeakV2::Processor module;
        module.prepare (48000.0, 128);
        module.setParameter (c.index, c.value);
        const auto& engine = module.getEngine();
        EXPECT_NEAR (engine.frequency, c.frequency, 1e-9) << c.index << " " << c.value;
        EXPECT_NEAR (engine.gainDb, c.gain, 1e-12) << c.index << " " << c.value;
        EXPECT_NEAR (engine.q, c.q, 1e-12) << c.index << " " << c.value;
        EXPECT_EQ (engine.linearPhase, c.linear) << c.index << " " << c.value;
        // The engine has a slope index for the peak too; it has to stay at 1 whichever parameter
        // is set.
        EXPECT_EQ (engine.slopeIndex, 1);
        EXPECT_EQ (module.getRawValue (c.index), (double) c.value);
    }

    // A raw frequency of 700.3 is recorded and changes nothing else.
    CppFx::EqPeakV2::Processor module;
    module.prepare (48000.0, 128);
    module.setParameter (0, 700.3f);
    // 700.3 snaps to 700, which is the frequency already in use, so neither a fade nor new filter
    // sections may result.
    EXPECT_EQ (module.getEngine().filterFadeRemaining, 0);
    EXPECT_FALSE (module.getEngine().sectionsDirty);
}

TYPED_TEST (BandModuleTest, SameValueTwiceChangesNothingTheSecondTime)
{
    auto module = this->makePrepared();
    module->setParameter (TypeParam::gainIndex, 40.0f);   // clamped to 24 dB: a fade starts
    // Lets the fade run part of its way. A fade started anew would put the count back up, which
    // the comparisons with remaining would then show.
    this->runFor (*module, 256);
    const int remaining = module->getEngine().filterFadeRemaining;
    EXPECT_GT (remaining, 0);

    module->setParameter (TypeParam::gainIndex, 40.0f);
    EXPECT_EQ (module->getEngine().filterFadeRemaining, remaining) << "no new fade";

    // The raw value differs from 40, so a comparison of raw values alone would not catch this; the
    // snapped 24 dB has to be compared with what the engine already has.
    module->setParameter (TypeParam::gainIndex, 24.0f);   // a new raw value that snaps to the same
    EXPECT_EQ (module->getEngine().filterFadeRemaining, remaining);

    // Out-of-range indices and values that are not numbers are ignored.
    module->setParameter (TypeParam::numParameters, 1.0f);
    module->setParameter (-1, 1.0f);
    // A NaN compares false with both ends of a range, so clamping by comparisons cannot be relied
    // on to stop it; the frequency has to stay at its default.
    module->setParameter (TypeParam::frequencyIndex, std::nanf (""));
    EXPECT_EQ (module->getEngine().frequency, TypeParam::defaultFrequency);
}

TYPED_TEST (BandModuleTest, ReportsLatencyWhileLinearPhaseMayBeHeard)
{
    auto module = this->makePrepared();
    EXPECT_EQ (module->getLatencySamples(), 0);
    EXPECT_EQ (module->getProcessingLatencySamples(), 0);

    module->setParameter (TypeParam::linearPhaseIndex, 1.0f);
    // The latency follows the setting, not what is heard: the engine is still in minimum phase
    // here. 2752 is half of a 5505-tap symmetric kernel, (5505 - 1) / 2.
    EXPECT_EQ (module->getLatencySamples(), 2752) << "at once";

    // Heard once the designer has brought the buffers with the first kernel.
    ASSERT_TRUE (keepGoingUntil ([&] { return module->getEngine().activeMode == 1.0; }, [&] { this->runFor (*module, 128); }));
    EXPECT_EQ (module->getLatencySamples(), 2752);

    module->setParameter (TypeParam::linearPhaseIndex, 0.0f);
    EXPECT_EQ (module->getLatencySamples(), 2752) << "while fading back";
    // Stops 64 samples before the end of the 2,880-sample fade. The next 128 bring the total to
    // 2,944, past the end, and the latency may drop to 0.
    this->runFor (*module, 2816);                      // 60 ms at 48 kHz are 2,880 samples
    EXPECT_EQ (module->getLatencySamples(), 2752);
    this->runFor (*module, 128);
    EXPECT_EQ (module->getLatencySamples(), 0);
    EXPECT_EQ (module->getProcessingLatencySamples(), 0);

    // Prepared with linear phase on: the latency holds from the start, no fade.
    module->setParameter (TypeParam::linearPhaseIndex, 1.0f);
    // The latency is a fixed number of samples, so it is the same 2752 at 44.1 kHz as at 48 kHz.
    module->prepare (44100.0, 512);
    EXPECT_EQ (module->getLatencySamples(), 2752);
    EXPECT_EQ (module->getEngine().activeMode, 1.0);
    EXPECT_EQ (module->getEngine().modeFadeRemaining, 0);
}

TYPED_TEST (BandModuleTest, ProcessingIsRealtimeSafe)
{
    auto module = this->makePrepared (48000.0, 128);
    ChannelBlock block (2, 128, 0.1);
    const auto& engine = module->getEngine();
    const auto& designer = module->getDesigner();
    // Nothing here refills the block between calls, so later calls filter what earlier ones left
    // in it. That is enough here, as the test looks at allocation, locking and finite values, not
    // at the sound.
    const auto processBlock = [&] { module->process (block.channels(), 2, 128); };

    // Minimum phase with changes, the switch to linear phase waiting for the buffers the
    // designer brings with its first kernel, the direct form while the convolver warms up,
    // then the FFT path.
    QeltaTest::expectRealtimeSafe ([&]
    {
        module->setParameter (TypeParam::frequencyIndex, 100.0f);
        module->setParameter (TypeParam::gainIndex, 9.0f);

        for (int i = 0; i < 8; ++i)
            processBlock();

        module->setParameter (TypeParam::linearPhaseIndex, 1.0f);

        for (int i = 0; i < 8; ++i)
            processBlock();
    }, "minimum phase, switch to linear phase");

    // Counted per block, because the waiting around the blocks is not audio work and must not fall
    // under the guard.
    int unsafeBlocks = 0;
    const auto guardedBlock = [&]
    {
        QeltaTest::RealtimeGuard guard;
        processBlock();
        // Disarmed before the result is read, so that the bookkeeping after the block is not
        // counted against it.
        guard.disarm();
        unsafeBlocks += guard.clean() ? 0 : 1;
    };

    // Three conditions together: the buffers are in the engine, a design was delivered, and it is
    // no longer waiting, so process has taken it. Delivery alone would leave the hand-over outside
    // the guarded blocks.
    ASSERT_TRUE (keepGoingUntil ([&] { return engine.hasBuffers() && designer.getNumDesignsDelivered() >= 1 && ! designer.isKernelWaiting(); },
                                 guardedBlock));
    EXPECT_EQ (unsafeBlocks, 0) << "taking the buffers and the first kernel";

    QeltaTest::expectRealtimeSafe ([&]
    {
        // 80 blocks of 128 are 10,240 samples, enough for the convolver's warm-up to count down to
        // 0, as checked below.
        for (int i = 0; i < 80; ++i)
            processBlock();
    }, "the direct form, then the convolver");

    EXPECT_EQ (engine.activeMode, 1.0);
    EXPECT_EQ (engine.convolverWarmup, 0);

    QeltaTest::expectRealtimeSafe ([&] { module->setParameter (TypeParam::frequencyIndex, 110.0f); }, "asking for a design");
    // Waits without processing audio, so the new kernel stays with the designer and is taken
    // inside the guarded section that follows.
    ASSERT_TRUE (keepGoingUntil ([&] { return designer.isKernelWaiting(); }));
    // Makes sure that the waiting kernel belongs to the 110 Hz request and not to an earlier one.
    ASSERT_EQ (designer.getDeliveredSettings().frequency, 110.0);

    // Taking the kernel (snapshot and frequency-domain cross-fade), then the fade back.
    QeltaTest::expectRealtimeSafe ([&]
    {
        processBlock();
        EXPECT_TRUE (engine.convolverFadeActive);

        for (int i = 0; i < 40; ++i)
            processBlock();

        // The gain changes while linear phase is still on, so this asks for another design just
        // before the fade back begins.
        module->setParameter (TypeParam::gainIndex, -3.0f);
        module->setParameter (TypeParam::linearPhaseIndex, 0.0f);

        // 40 blocks are 5,120 samples, longer than the 2,880-sample fade to minimum phase.
        for (int i = 0; i < 40; ++i)
            processBlock();
    }, "taking a kernel, fading back");

    // Holds whether or not the design for the last gain change has been taken by now, since both
    // kernels were made for 110 Hz.
    EXPECT_EQ (engine.kernelFrequency, 110.0);

    for (const auto& channel : block.data)
        for (const double x : channel)
            ASSERT_TRUE (std::isfinite (x));
}

TYPED_TEST (BandModuleTest, RedesignsKernelsWhileAudioRuns)
{
    // Linear phase on: every change is designed on the designer thread, taken by the audio
    // thread and cross-faded in, while the output stays smooth.
    auto module = this->makePrepared (48000.0, 128);
    module->setParameter (TypeParam::gainIndex, 6.0f);
    module->setParameter (TypeParam::linearPhaseIndex, 1.0f);

    const double tone = 1000.0;
    const auto input = sine (48000 * 3, tone, 48000.0, 0.25);
    std::vector<double> output;
    size_t position = 0;
    std::vector<double> left (128), right (128);

    const auto processBlock = [&]
    {
        // Starting over adds no step to the output: 144,000 samples are exactly 3,000 periods of
        // 48 samples, and also exactly 1,125 blocks. Another tone or length has to keep both
        // divisions whole, or the smoothness check would see the seam.
        if (position + 128 > input.size())
            position = 0;

        std::copy_n (input.begin() + (long) position, 128, left.begin());
        std::copy_n (input.begin() + (long) position, 128, right.begin());
        position += 128;
        double* channels[] { left.data(), right.data() };
        module->process (channels, 2, 128);
        // Both channels get the same input, so the left one is enough for the smoothness check.
        output.insert (output.end(), left.begin(), left.end());
    };

    const auto& engine = module->getEngine();

    for (const float frequency : { 800.0f, 1500.0f, 300.0f })
    {
        module->setParameter (TypeParam::frequencyIndex, frequency);
        EXPECT_FALSE (engine.kernelStale) << "asked for, not designed here";
        // Audio has to keep running while waiting, since it is process that takes the kernel and
        // counts the fade down. The float frequencies compare exactly with the engine's doubles
        // because they are whole numbers.
        ASSERT_TRUE (keepGoingUntil ([&] { return engine.kernelFrequency == frequency && engine.kernelFadeRemaining == 0; },
                                     processBlock)) << frequency;

        // The kernel taken is the one the audio thread would have designed itself.
        auto referenceEngine = std::make_unique<typename TypeParam::Engine::Core>();
        // Designs on this thread from the settings the playing engine would hand to the designer,
        // giving a reference for what came from the other thread.
        referenceEngine->designFor (engine.getDesignRequest());
        ASSERT_EQ (engine.currentKernelLength, referenceEngine->currentKernelLength);
        // Compares the full 5505 taps exactly. The same design from the same settings gives the
        // same bits, so a difference points to a torn or outdated kernel rather than to rounding.
        EXPECT_EQ (std::vector<double> (engine.getTaps(), engine.getTaps() + 5505),
                   std::vector<double> (referenceEngine->getTaps(), referenceEngine->getTaps() + 5505));
    }

    // Smooth throughout: no step at any hand-over (the tone's curvature at the largest
    // gain the settings gave it, and a little).
    double largestGain = 1.0;

    // The peak's starting frequency of 700 Hz is listed with the three set above, since the output
    // recorded so far covers it too.
    for (const double frequency : { 700.0, 800.0, 1500.0, 300.0 })
    {
        auto designed = makeEngine<typename TypeParam::Engine> ({ frequency, 6.0 });
        largestGain = std::max (largestGain, designed->magnitudeAt (2.0 * pi * tone / 48000.0));
    }

    for (const double x : output)
        ASSERT_TRUE (std::isfinite (x));

    // A sine's curvature grows in proportion to its gain, so the input's curvature times the
    // largest gain is the limit for a smooth output, with 15 percent to spare. A jump between two
    // kernels would stand far above it.
    EXPECT_LT (maxCurvature (output, 2 * 2752 + 4096), 1.15 * largestGain * maxCurvature (input));
}

TYPED_TEST (BandModuleTest, SwitchingOnAsksForADesignOnlyWhenTheKernelIsOutOfDate)
{
    // Offline, the designer works at the start of the next block, on this thread: what
    // the requests lead to does not depend on when a background thread gets its turn.
    auto module = this->makePrepared();
    module->setNonRealtime (true);
    const auto& designer = module->getDesigner();

    // With linear phase off, changes ask for nothing.
    module->setParameter (TypeParam::gainIndex, 3.0f);
    EXPECT_EQ (designer.getGeneration(), 0);

    // Switching on asks for a design at once; the first linear block designs its own.
    module->setParameter (TypeParam::linearPhaseIndex, 1.0f);
    // The generation goes up with each request, so comparing it shows whether a call asked for a
    // design, without waiting for the result.
    EXPECT_EQ (designer.getGeneration(), 1);
    this->runFor (*module, 128);
    EXPECT_TRUE (module->getEngine().kernelMatchesSettings());

    // Off and on again with the kernel still matching: no new request.
    this->runFor (*module, 4096);
    module->setParameter (TypeParam::linearPhaseIndex, 0.0f);
    this->runFor (*module, 4096);
    EXPECT_FALSE (designer.isKernelWaiting());
    const auto generation = designer.getGeneration();
    module->setParameter (TypeParam::linearPhaseIndex, 1.0f);
    // The kernel was made for a gain of 3 dB and nothing has changed since, so it can be used
    // again as it is.
    EXPECT_EQ (designer.getGeneration(), generation);

    // A change made while off leaves the kernel out of date: switching on asks again, and
    // the fade to linear phase plays the old kernel until the new one arrives.
    module->setParameter (TypeParam::linearPhaseIndex, 0.0f);
    this->runFor (*module, 4096);
    module->setParameter (TypeParam::gainIndex, -3.0f);
    EXPECT_EQ (designer.getGeneration(), generation);
    module->setParameter (TypeParam::linearPhaseIndex, 1.0f);
    EXPECT_EQ (designer.getGeneration(), generation + 1);
    EXPECT_FALSE (module->getEngine().kernelStale);
    // No block has run since the request, so the engine still holds the kernel for 3 dB although
    // the setting is now -3 dB.
    EXPECT_EQ (module->getEngine().kernelGainDb, 3.0);
}

TYPED_TEST (BandModuleTest, MonoLinearPhaseUsesTheDirectFormOnly)
{
    auto module = this->makePrepared (48000.0, 128);
    module->setParameter (TypeParam::frequencyIndex, 100.0f);     // a long kernel
    module->setParameter (TypeParam::gainIndex, 6.0f);
    module->setParameter (TypeParam::linearPhaseIndex, 1.0f);
    // Prepared again with linear phase on, so the output is linear from the first sample. A fade
    // at the start would spoil the comparison with a plain convolution.
    module->prepare (48000.0, 128);

    const auto input = noise (12000, 21);
    auto left = input;

    for (int offset = 0; offset < (int) left.size(); offset += 128)
    {
        double* channels[] { left.data() + offset };
        // 12,000 is not a multiple of 128: after 93 full blocks the last one has 96 samples, which
        // also covers a block shorter than the prepared size.
        module->process (channels, 1, std::min (128, (int) left.size() - offset));
    }

    const auto& engine = module->getEngine();
    ASSERT_GT (engine.currentKernelLength, 1536);
    EXPECT_EQ (engine.convolverFed, 0) << "the convolver is neither fed nor used";
    // The reference convolves the whole input at once with the engine's own taps. The tolerance
    // leaves room for sums rounded in another order.
    EXPECT_LT (maxDifference (left, convolve (input, engine.getTaps(), engine.currentKernelLength)), 1e-9);
}

TYPED_TEST (BandModuleTest, HoldsTheLinearPhaseBuffersOnlyOnceSwitchedOnAndHearsThemFromWhenTheyArrive)
{
    // Bytes the allocator has handed out and not taken back, every thread counted.
    const auto heapInUse = [] { const auto info = mallinfo2(); return info.uordblks + info.hblkhd; };

    const auto heldByAPreparedModule = [&] (bool linear)
    {
        const auto before = heapInUse();
        auto module = std::make_unique<typename TypeParam::Processor>();
        // Set before prepare, because prepare is where the linear phase buffers are made or left
        // out.
        module->setParameter (TypeParam::linearPhaseIndex, linear ? 1.0f : 0.0f);
        module->prepare (48000.0, 128);
        const auto after = heapInUse();
        // The sizes are unsigned, so a drop in use is reported as 0 instead of wrapping round to a
        // huge number. The module is still alive when the second reading is taken.
        return after > before ? after - before : std::size_t { 0 };
    };

    // The input history is kept in both modes (under 400 kB); the kernels, convolvers and
    // kernel builder (about a megabyte) only with linear phase. The first module of the
    // process makes what every module shares (the FFT plans).
    // (A sanitizer's allocator does not report to mallinfo: the sizes are read only on
    // glibc's own heap.)
    if (QeltaTest::RealtimeGuard::hooksInstalled())
    {
        heldByAPreparedModule (true);
        EXPECT_LT (heldByAPreparedModule (false), std::size_t { 450 * 1024 });
        EXPECT_GT (heldByAPreparedModule (true), std::size_t { 1000 * 1024 });
    }

    // Switched on while playing: minimum phase until the designer brings the buffers with
    // the first kernel, then a fade to the output of a module that had linear phase on
    // from the start; no block allocates or locks meanwhile.
    auto module = this->makePrepared (48000.0, 128);
    auto reference = this->makePrepared (48000.0, 128);
    reference->setParameter (TypeParam::linearPhaseIndex, 1.0f);
    reference->prepare (48000.0, 128);

    const auto input = sine (48000 * 4, 1000.0, 48000.0, 0.25);
    size_t position = 0;
    double difference = 0.0;
    int unsafeBlocks = 0;

    const auto playBlock = [&]
    {
        if (position + 128 > input.size())
            return;

        // process works in place, so each module gets its own copies. They are made before the
        // guard is armed, since making them allocates.
        std::vector<double> l (input.begin() + (long) position, input.begin() + (long) position + 128), r = l;
        auto rl = l, rr = l;
        double* channels[] { l.data(), r.data() };
        double* referenceChannels[] { rl.data(), rr.data() };

        const auto& engine = module->getEngine();
        // Read before the block is processed, so the block in which a fade ends is left out: part
        // of it is still a mix.
        const auto settled = engine.activeMode == 1.0 && engine.modeFadeRemaining == 0 && engine.kernelFadeRemaining == 0;

        QeltaTest::RealtimeGuard guard;
        module->process (channels, 2, 128);
        guard.disarm();
        unsafeBlocks += guard.clean() ? 0 : 1;

        reference->process (referenceChannels, 2, 128);
        position += 128;

        if (settled)
            for (int i = 0; i < 128; ++i)
                difference = std::max (difference, std::abs (l[(size_t) i] - rl[(size_t) i]));
    };

    // 2,048 samples in minimum phase first, so the switch happens with input already in the
    // history.
    for (int i = 0; i < 16; ++i)
        playBlock();

    module->setParameter (TypeParam::linearPhaseIndex, 1.0f);
    EXPECT_FALSE (module->getEngine().hasBuffers());
    EXPECT_EQ (module->getLatencySamples(), 2752);

    ASSERT_TRUE (keepGoingUntil ([&] { return module->getEngine().activeMode == 1.0 && module->getEngine().modeFadeRemaining == 0; },
                                 playBlock));
    const auto heardFrom = position;

    for (int i = 0; i < 100; ++i)
        playBlock();

    EXPECT_EQ (unsafeBlocks, 0);
    ASSERT_GE (position, heardFrom + 100 * 128) << "the input ran out before the switch";
    // The two outputs can agree this closely because the input history is kept in minimum phase
    // too: when the fade ends, the kernel works on the same past samples as in the reference.
    EXPECT_LT (difference, 1.0e-9);
}

TYPED_TEST (BandModuleTest, ResetLeavesTheDesignerStoppedUntilPrepare)
{
    auto module = this->makePrepared();
    EXPECT_TRUE (module->getDesigner().isThreadRunning());
    EXPECT_EQ (module->getDesigner().getThreadName(), TypeParam::threadName);

    module->setParameter (TypeParam::linearPhaseIndex, 1.0f);
    // Comes before any block has run, so linear phase is asked for but the engine has no buffers
    // yet.
    module->reset();
    EXPECT_FALSE (module->getDesigner().isThreadRunning());
    EXPECT_FALSE (module->getEngine().prepared);

    // The next block prepares the engine with its own size, allocating nothing: linear
    // phase, switched on while it had no buffers, waits in minimum phase for the prepare
    // that makes them.
    ChannelBlock block (2, 64, 0.25);
    QeltaTest::expectRealtimeSafe ([&] { module->process (block.channels(), 2, 64); }, "the first block after reset");
    EXPECT_TRUE (module->getEngine().prepared);
    // The size comes from the block itself, 64, and not from the earlier prepare.
    EXPECT_EQ (module->getEngine().maxBlockSize, 64);
    EXPECT_EQ (module->getEngine().activeMode, 0.0);
    // The setting is on, so the latency is reported although minimum phase is still being heard.
    EXPECT_EQ (module->getLatencySamples(), 2752);
    // Starting a thread is no work for process, so the designer stays stopped until the prepare
    // below.
    EXPECT_FALSE (module->getDesigner().isThreadRunning());

    module->prepare (48000.0, 64);
    EXPECT_TRUE (module->getDesigner().isThreadRunning());
    EXPECT_TRUE (module->getEngine().hasBuffers());
    EXPECT_EQ (module->getEngine().activeMode, 1.0);
}

TYPED_TEST (BandModuleTest, WorksWithoutPrepareAndFromTheRegistry)
{
    typename TypeParam::Processor module;
    ChannelBlock block (2, 100, 0.25);
    // With no prepare before it, the first block sets the engine up itself and falls back to 44.1
    // kHz.
    module.process (block.channels(), 2, 100);
    EXPECT_TRUE (module.getEngine().prepared);
    EXPECT_EQ (module.getEngine().sampleRate, 44100.0);

    // Default settings are flat: the block passes unchanged, without latency.
    for (const auto& channel : block.data)
        for (const double x : channel)
            ASSERT_EQ (x, 0.25);

    // Nothing for empty blocks or missing arrays.
    module.process (nullptr, 2, 100);
    module.process (block.channels(), 0, 100);
    module.process (block.channels(), 2, 0);

    // Looks the module up by its type id; the id it then reports has to be the one it was asked
    // for by.
    auto created = CppFx::createModule (TypeParam::typeId);
    ASSERT_NE (created, nullptr);
    EXPECT_STREQ (created->getTypeId(), TypeParam::typeId);
}
}
