#include "modules/eq/highcutv2/EqHighCutV2.h"
#include "modules/eq/lowcutv2/EqLowCutV2.h"
#include "modules/eq/EqTestSupport.h"
#include "support/KeepGoing.h"
#include "support/ModuleTestSupport.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include <sys/resource.h>

namespace
{
using namespace Quorvex;
using QeltaTest::ChannelBlock;

struct HighCut
{
    using Processor = CppFx::EqHighCutV2::Processor;
    static constexpr const char* typeId = "qx_cppfx_eqHighCutV2";
    static constexpr const char* name = "Eq High Cut V2";
    static constexpr const char* prefix = "eqHighCutV2";
    static constexpr double defaultFrequency = 4000.0;
};

struct LowCut
{
    using Processor = CppFx::EqLowCutV2::Processor;
    static constexpr const char* typeId = "qx_cppfx_eqLowCutV2";
    static constexpr const char* name = "Eq Low Cut V2";
    static constexpr const char* prefix = "eqLowCutV2";
    static constexpr double defaultFrequency = 200.0;
};

template <typename Module>
class CutV2ModuleTest : public QeltaTest::Eq::PreparedModuleTest<Module>
{
protected:
    static std::string id (const char* name) { return std::string (Module::prefix) + "/" + name; }
};

using Modules = ::testing::Types<HighCut, LowCut>;
TYPED_TEST_SUITE (CutV2ModuleTest, Modules);

TYPED_TEST (CutV2ModuleTest, DescribesItselfAndItsParameters)
{
    auto owner = std::make_unique<typename TypeParam::Processor>();   // 1.5 MB: not on the stack
    auto& module = *owner;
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
    EXPECT_EQ (module.getOversamplingFactor (1), 1);
    EXPECT_FALSE (module.hasGainReductionOutput());
    EXPECT_EQ (module.getTailLengthSeconds(), 0.0);
    ASSERT_EQ (module.getNumParameters(), 4);

    auto info = std::make_unique<CppModuleParameterInfo>();
    std::memset (info.get(), 0x55, sizeof (CppModuleParameterInfo));
    EXPECT_FALSE (module.getParameterInfo (4, info.get()));
    EXPECT_EQ (info->paramId[0], 0) << "the record is left empty";
    EXPECT_EQ (info->numVisibilityEntries, 0);

    struct Row { const char* id; const char* name; const char* unit; float def, min, max, step; const char* style; int choices; };
    const Row rows[]
    {
        { "frequency",   "Frequency",    "Hz", (float) TypeParam::defaultFrequency, 20.0f, 20000.0f, 1.0f, "slider", 0 },
        { "q",           "Q",            "Q",  1.0f, 0.1f, 10.0f, 0.001f, "slider", 0 },
        { "slope",       "Slope",        "",   3.0f, 0.0f, 8.0f,  1.0f,   "list",   9 },
        { "linearPhase", "Linear Phase", "",   0.0f, 0.0f, 1.0f,  1.0f,   "toggle", 2 },
    };

    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE (module.getParameterInfo (i, info.get()));
        EXPECT_EQ (info->paramId, TestFixture::id (rows[i].id));
        EXPECT_STREQ (info->name, rows[i].name);
        EXPECT_STREQ (info->unit, rows[i].unit);
        EXPECT_EQ (info->defaultValue, rows[i].def);
        EXPECT_EQ (info->minimum, rows[i].min);
        EXPECT_EQ (info->maximum, rows[i].max);
        EXPECT_EQ (info->step, rows[i].step);
        EXPECT_EQ (info->order, i);
        EXPECT_STREQ (info->style, rows[i].style);
        EXPECT_EQ (info->numChoices, rows[i].choices);
    }

    module.getParameterInfo (0, info.get());
    EXPECT_STREQ (info->styleKey, "knobCenterFill");
    EXPECT_TRUE (info->hasSkewCentre);
    EXPECT_EQ (info->skewCentre, 700.0f);

    // The slope lists, per choice, the parameters it brings into play.
    module.getParameterInfo (2, info.get());
    EXPECT_STREQ (info->choices[0], "dB6");
    EXPECT_STREQ (info->choices[8], "dB96");
    ASSERT_EQ (info->numVisibilityEntries, 9);
    EXPECT_STREQ (info->visibilityEntries[0].paramIds[0], "NONE");

    for (int choice = 1; choice < 9; ++choice)
    {
        EXPECT_EQ (info->visibilityEntries[choice].count, 1);
        EXPECT_EQ (info->visibilityEntries[choice].paramIds[0], TestFixture::id ("q"));
    }

    module.getParameterInfo (3, info.get());
    EXPECT_STREQ (info->choices[1], "On");
    EXPECT_EQ (info->numVisibilityEntries, 0);

    EXPECT_EQ (module.getNumParameterDescriptions(), 5);
}

TYPED_TEST (CutV2ModuleTest, ClampsAndSnapsParameterValues)
{
    struct Case { int index; float value; double frequency, q; int slope; double linear; };

    const Case cases[]
    {
        { 0, 50000.0f, 20000.0, 1.0, 3, 0.0 },
        { 0, 5.0f, 20.0, 1.0, 3, 0.0 },
        { 0, 1234.4f, 1234.0, 1.0, 3, 0.0 },
        { 0, std::numeric_limits<float>::infinity(), 20000.0, 1.0, 3, 0.0 },
        { 0, -std::numeric_limits<float>::infinity(), 20.0, 1.0, 3, 0.0 },
        { 1, std::numeric_limits<float>::infinity(), TypeParam::defaultFrequency, 10.0, 3, 0.0 },
        { 1, 0.12345f, TypeParam::defaultFrequency, 0.123, 3, 0.0 },
        { 1, 50.0f, TypeParam::defaultFrequency, 10.0, 3, 0.0 },
        { 2, 7.6f, TypeParam::defaultFrequency, 1.0, 8, 0.0 },
        { 2, -3.0f, TypeParam::defaultFrequency, 1.0, 0, 0.0 },
        { 3, 0.4f, TypeParam::defaultFrequency, 1.0, 3, 0.0 },
        { 3, 0.5f, TypeParam::defaultFrequency, 1.0, 3, 1.0 },
        { 3, 0.6f, TypeParam::defaultFrequency, 1.0, 3, 1.0 },
    };

    for (const auto& c : cases)
    {
        auto module = this->makePrepared();
        module->setParameter (c.index, c.value);
        const auto& engine = module->getEngine();
        EXPECT_NEAR (engine.frequency, c.frequency, 1e-9) << c.index << " " << c.value;
        EXPECT_NEAR (engine.q, c.q, 1e-12) << c.index << " " << c.value;
        EXPECT_EQ (engine.slopeIndex, c.slope) << c.index << " " << c.value;
        EXPECT_EQ (engine.linearPhase, c.linear) << c.index << " " << c.value;
        EXPECT_EQ (module->getRawValue (c.index), (double) c.value);
    }

    // Out-of-range indices and values that are not numbers are ignored.
    auto module = this->makePrepared();
    module->setParameter (4, 1.0f);
    module->setParameter (-1, 1.0f);
    module->setParameter (0, std::nanf (""));
    EXPECT_EQ (module->getEngine().frequency, TypeParam::defaultFrequency);
}

TYPED_TEST (CutV2ModuleTest, SameValueTwiceChangesNothingTheSecondTime)
{
    auto module = this->makePrepared();
    module->setParameter (0, 50000.0f);               // clamped to 20 kHz: a fade starts
    this->runFor (*module, 256);
    const int remaining = module->getEngine().filterFadeRemaining;
    EXPECT_GT (remaining, 0);

    module->setParameter (0, 50000.0f);
    EXPECT_EQ (module->getEngine().filterFadeRemaining, remaining) << "no new fade";

    module->setParameter (0, 20000.0f);               // a new raw value that snaps to the same
    EXPECT_EQ (module->getEngine().filterFadeRemaining, remaining);
}

TYPED_TEST (CutV2ModuleTest, ReportsLatencyWhileLinearPhaseMayBeHeard)
{
    auto module = this->makePrepared();
    EXPECT_EQ (module->getLatencySamples(), 0);
    EXPECT_EQ (module->getProcessingLatencySamples(), 0);

    module->setParameter (3, 1.0f);
    EXPECT_EQ (module->getLatencySamples(), 2752) << "at once";

    // Heard once the designer has brought the buffers with the first kernel.
    ASSERT_TRUE (QeltaTest::keepGoingUntil ([&] { return module->getEngine().activeMode == 1.0; }, [&] { this->runFor (*module, 128); }));

    module->setParameter (3, 0.0f);
    EXPECT_EQ (module->getLatencySamples(), 2752) << "while fading back";
    this->runFor (*module, 2816);                      // 60 ms at 48 kHz are 2,880 samples
    EXPECT_EQ (module->getLatencySamples(), 2752);
    this->runFor (*module, 128);
    EXPECT_EQ (module->getLatencySamples(), 0);
    EXPECT_EQ (module->getProcessingLatencySamples(), 0);

    // Prepared with linear phase on: the latency holds from the start.
    module->setParameter (3, 1.0f);
    module->prepare (44100.0, 512);
    EXPECT_EQ (module->getLatencySamples(), 2752);
    EXPECT_EQ (module->getEngine().activeMode, 1.0);
}

TYPED_TEST (CutV2ModuleTest, ProcessingIsRealtimeSafe)
{
    auto module = this->makePrepared (48000.0, 128);
    ChannelBlock block (2, 128, 0.1);
    const auto& engine = module->getEngine();
    const auto& designer = module->getDesigner();

    // Minimum phase, the switch to linear phase with its synchronous first design, the
    // direct form while the convolver warms up, then the FFT path: no allocation, no lock
    // on the audio thread.
    QeltaTest::expectRealtimeSafe ([&]
    {
        module->setParameter (0, 30.0f);
        module->setParameter (2, 8.0f);

        for (int i = 0; i < 8; ++i)
            module->process (block.channels(), 2, 128);

        module->setParameter (3, 1.0f);

        for (int i = 0; i < 80; ++i)
            module->process (block.channels(), 2, 128);
    }, "minimum phase, switch to linear phase");

    // The designer's answer to switching on arrives and is taken.
    ASSERT_TRUE (QeltaTest::keepGoingUntil ([&] { return designer.getNumDesignsDelivered() >= 1 && ! designer.isKernelWaiting(); },
                          [&] { module->process (block.channels(), 2, 128); }));

    QeltaTest::expectRealtimeSafe ([&] { module->setParameter (0, 32.0f); }, "asking for a design");

    // A design for 30 Hz asked for earlier may still be on its way: processing takes it.
    const auto waitingKernel = [&] { return designer.isKernelWaiting() ? designer.getDeliveredSettings().frequency : 0.0; };
    ASSERT_TRUE (QeltaTest::keepGoingUntil ([&] { return waitingKernel() == 32.0; },
                                            [&] { if (waitingKernel() != 0.0) module->process (block.channels(), 2, 128); }))
        << "waiting: " << waitingKernel();

    // Taking the kernel (snapshot and frequency-domain cross-fade), then the fade back.
    QeltaTest::expectRealtimeSafe ([&]
    {
        for (int i = 0; i < 40; ++i)
            module->process (block.channels(), 2, 128);
    }, "taking a kernel");

    EXPECT_EQ (engine.kernelFrequency, 32.0);

    QeltaTest::expectRealtimeSafe ([&]
    {
        module->setParameter (0, 35.0f);
        module->setParameter (3, 0.0f);

        for (int i = 0; i < 40; ++i)
            module->process (block.channels(), 2, 128);
    }, "fading back");

    // The design for 35 Hz may or may not have arrived meanwhile: that depends on how the
    // threads were scheduled.
    EXPECT_TRUE (engine.kernelFrequency == 32.0 || engine.kernelFrequency == 35.0) << engine.kernelFrequency;

    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE (std::isfinite (block.data[0][(size_t) i]));
}

TYPED_TEST (CutV2ModuleTest, LinearPhaseSwitchedOnFindsItsMemoryResident)
{
    // The linear-phase buffers, the input history among them, are made and written on the
    // designer thread: the audio thread that takes them over and plays linear phase (the
    // fade, the direct form, then the FFT path of a long kernel) writes no page for the
    // first time, as a page fault there can cost as much as an allocation.
    auto module = this->makePrepared (48000.0, 128);
    ChannelBlock block (2, 128, 0.1);
    const auto& engine = module->getEngine();
    const auto& designer = module->getDesigner();

    const auto minorFaults = []
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return (long) usage.ru_minflt;
    };

    QeltaTest::expectRealtimeSafe ([&]
    {
        for (int i = 0; i < 100; ++i)
            module->process (block.channels(), 2, 128);
    }, "minimum phase");

    ASSERT_FALSE (engine.hasBuffers());
    module->setParameter (0, 60.0f);
    module->setParameter (3, 1.0f);
    ASSERT_TRUE (QeltaTest::keepGoingUntil ([&] { return designer.isKernelWaiting(); }));

    const auto before = minorFaults();

    QeltaTest::expectRealtimeSafe ([&]
    {
        for (int i = 0; i < 200; ++i)
            module->process (block.channels(), 2, 128);
    }, "switching to linear phase");

    const auto faults = minorFaults() - before;
    EXPECT_TRUE (engine.hasBuffers());
    EXPECT_EQ (engine.activeMode, 1.0);
    EXPECT_EQ (engine.kernelFrequency, 60.0);
    EXPECT_EQ (engine.convolverWarmup, 0);

    // A sanitizer writes shadow memory of its own on first use, whichever thread wrote the
    // memory before: only a plain build counts the audio thread's faults.
    if (QeltaTest::RealtimeGuard::hooksInstalled())
        EXPECT_LE (faults, 2) << "pages first written on the audio thread";
}

TYPED_TEST (CutV2ModuleTest, ResetLeavesTheDesignerStoppedUntilPrepare)
{
    auto module = this->makePrepared();
    EXPECT_TRUE (module->getDesigner().isThreadRunning());

    module->setParameter (3, 1.0f);
    module->reset();
    EXPECT_FALSE (module->getDesigner().isThreadRunning());
    EXPECT_FALSE (module->getEngine().prepared);

    // The next block prepares the engine itself, allocating nothing: linear phase, switched
    // on while it had no buffers, waits in minimum phase for the prepare that makes them.
    ChannelBlock block (2, 64, 0.25);
    QeltaTest::expectRealtimeSafe ([&] { module->process (block.channels(), 2, 64); }, "the first block after reset");
    EXPECT_TRUE (module->getEngine().prepared);
    EXPECT_EQ (module->getEngine().activeMode, 0.0);
    EXPECT_FALSE (module->getDesigner().isThreadRunning());

    module->prepare (48000.0, 64);
    EXPECT_TRUE (module->getDesigner().isThreadRunning());
    EXPECT_TRUE (module->getEngine().hasBuffers());
    EXPECT_EQ (module->getEngine().activeMode, 1.0);
}

TYPED_TEST (CutV2ModuleTest, WorksWithoutPrepare)
{
    auto owner = std::make_unique<typename TypeParam::Processor>();
    auto& module = *owner;
    ChannelBlock block (2, 100, 0.25);
    module.process (block.channels(), 2, 100);
    EXPECT_TRUE (module.getEngine().prepared);
    EXPECT_EQ (module.getEngine().sampleRate, 44100.0);

    // Nothing for empty blocks or missing arrays.
    module.process (nullptr, 2, 100);
    module.process (block.channels(), 0, 100);
    module.process (block.channels(), 2, 0);
}
}
