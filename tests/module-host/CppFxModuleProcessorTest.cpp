/*
 * Drives a rack node that wraps one audio module through its life, from creation by type id to
 * parameters, rendering, latency reports, saved state and editor. A typical test makes a node on
 * the test factory, prepares it, changes parameters from the host's side and renders a signal
 * whose value at any sample can be computed again. The module behind the node records what reaches
 * it, so both the sound and the calls can be compared. Preparation precedes processing, changes
 * made between blocks are taken by the next processed block, and reports found while processing
 * wait for the message loop or the shared timer.
 */
#include "module-host/CppFxModuleProcessor.h"

#include "module-host/GainReductionParameter.h"
#include "rack/Processor.h"
#include "support/MessageLoop.h"
#include "support/RealtimeGuard.h"
#include "support/TestWrapper.h"
#include "module-host/TestModules.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using Quorvex::FxRack::CppFxModuleProcessor;
using Quorvex::FxRack::FxModuleProcessor;
using namespace QeltaTest::Modules;

// Many literals below follow from this rate and the block size: 5 ms is 240 samples, the
// two-second latency watch is 96000, and a fade of 0.05 s is 2400 samples, so it ends within five
// blocks (5 * 512 = 2560). A change to either constant means going through the block counts of the
// tests again.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// The node stands alone, with null where a row would pass itself and its rack, and takes its
// module from the test factory. The callbacks are moved on, so a caller that built its own set
// gives it up here; the default is a set of empty functions.
std::unique_ptr<CppFxModuleProcessor> makeNode (const juce::String& typeId, FxModuleProcessor::ModuleHostCallbacks callbacks = {})
{
    return std::make_unique<CppFxModuleProcessor> (typeId, nullptr, nullptr, std::move (callbacks), TestModuleFactory::get());
}

template <typename ModuleType>
ModuleType& moduleOf (CppFxModuleProcessor& node)
{
    // EXPECT instead of ASSERT, because ASSERT returns without a value and so needs a void
    // function. The caller has to name the type that the node's type id makes, and the node must
    // have a module.
    auto* module = dynamic_cast<ModuleType*> (node.getModule());
    EXPECT_NE (module, nullptr);
    return *module;
}

juce::RangedAudioParameter& parameter (CppFxModuleProcessor& node, const juce::String& id)
{
    // The id has to be one the node made a parameter for; it is added to the failure message
    // because a helper's line number would not tell which test parameter was meant.
    auto* p = node.getParameterById (id);
    EXPECT_NE (p, nullptr) << id;
    return *p;
}

void setPlain (CppFxModuleProcessor& node, const juce::String& id, float plainValue)
{
    // Goes the way of a host: the plain value becomes a normalised one and the parameter's
    // listeners are told on the calling thread. "testZoo/mix", which runs from 0 to 100 without
    // skew, gets 0.3 for a plain 30.
    auto& p = parameter (node, id);
    p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
}

/** A signal whose samples never repeat, so that a shift in time shows. */
double signalAt (int channel, int n)
{
    // The amplitude grows by 0.0001 per sample, reaching 2.0 at sample 10000, so two periods of
    // the sine differ. The channel number is a phase offset in radians, which makes swapped
    // channels show: sample 0 is 0 on channel 0 and about 0.84 on channel 1.
    return std::sin (0.013 * n + channel) * (1.0 + 0.0001 * n);
}

// The first sample is a position in the endless signal, so blocks asked for at 0, 512 and 1024
// join without a gap, and an expected value needs just channel and position.
juce::AudioBuffer<double> signalBlock (int firstSample, int numSamples = blockSize, int numChannels = 2)
{
    juce::AudioBuffer<double> block (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            block.setSample (ch, i, signalAt (ch, firstSample + i));

    return block;
}

/** Processes blocks of the signal and returns them, with an action before each block. */
template <typename BeforeBlock>
std::vector<juce::AudioBuffer<double>> render (CppFxModuleProcessor& node, int numBlocks, BeforeBlock&& beforeBlock)
{
    // Holds the output of the blocks, not the input, since the node works in place on the buffer
    // it is given.
    std::vector<juce::AudioBuffer<double>> blocks;
    juce::MidiBuffer midi;

    for (int b = 0; b < numBlocks; ++b)
    {
        // The action runs before the block is made and processed, so a parameter changed for block
        // 10 already counts in block 10.
        beforeBlock (b);
        // The position starts at 0 again with each call of render. After a second call, block b of
        // its result is therefore compared with the signal at b * blockSize, whatever was rendered
        // before.
        auto block = signalBlock (b * blockSize);
        node.processBlock (block, midi);
        blocks.push_back (block);
    }

    return blocks;
}

std::vector<juce::AudioBuffer<double>> render (CppFxModuleProcessor& node, int numBlocks)
{
    // The action-free form for tests that change parameters between two calls instead of between
    // two blocks.
    return render (node, numBlocks, [] (int) {});
}

// Keeps what a node tells its listeners, in the order told. Most checks look at the vectors as a
// whole, so a report too many fails a test just as a missing one does.
struct RecordingListener : FxModuleProcessor::Listener
{
    void onLatencyChanged (FxModuleProcessor&, int samples) override
    {
        latencies.push_back (samples);
        // Once false, the flag stays false: a single call on a wrong thread is still seen after
        // later calls on the right one. With no call it stays true, so it says something only
        // beside a check that a report arrived.
        onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
    }

    void onTailLengthChanged (FxModuleProcessor&, double seconds) override
    {
        tails.push_back (seconds);
        onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
    }

    void onPrepared (FxModuleProcessor&, double rate, int size) override { prepared.push_back ({ rate, size }); }
    void onStateRestored (const juce::ValueTree& state) override        { restored.push_back (state); }

    // Used after addListener, which tells a new listener the current latency and tail at once. The
    // thread flag is left alone, so a wrong thread before the clearing still counts.
    void clear() { latencies.clear(); tails.clear(); }

    std::vector<int> latencies;
    std::vector<double> tails;
    std::vector<std::pair<double, int>> prepared;
    std::vector<juce::ValueTree> restored;
    bool onMessageThread = true;
};

//==============================================================================
// Creation
//==============================================================================
struct CreationCase
{
    const char* typeId;
    const char* expectedTypeId;   // null: no node
    bool expectModule;
};

class ModuleNodeCreation : public ::testing::TestWithParam<CreationCase> {};

TEST_P (ModuleNodeCreation, RowsMakeNodesForRegistryIdsOnly)
{
    // Locals die in reverse order: the node first, then the row, then the wrapper. Declared
    // otherwise, the node or the row would outlive what it points at.
    QeltaTest::TestWrapper wrapper (QeltaTest::TestWrapper::stereoBuses());
    auto* rack = wrapper.getRack();
    ASSERT_NE (rack, nullptr);
    Quorvex::FxRack::ProcessorRow row (wrapper, rack);

    const auto& c = GetParam();
    // The id asked for and the id the node ends up with can differ: "qx_rnbofx_gain" gives a node
    // of type "qx_cppfx_gain". An id of the same older form without a counterpart gives no node,
    // as does a bare "gain" without prefix.
    auto processor = row.createFxNode (c.typeId);

    if (c.expectedTypeId == nullptr)
    {
        EXPECT_EQ (processor, nullptr);
        // Leaves before the checks that need a node; the rows without an expected id end here.
        return;
    }

    auto* node = dynamic_cast<CppFxModuleProcessor*> (processor.get());
    ASSERT_NE (node, nullptr);
    EXPECT_EQ (node->getModuleTypeId(), c.expectedTypeId);
    EXPECT_EQ (node->getRow(), &row);
    EXPECT_EQ (node->getRack(), rack);
    EXPECT_EQ (node->hasModule(), c.expectModule);

    // A node without module has no parameters at all, not even its switch.
    EXPECT_EQ (node->getEnabledParameter() != nullptr, c.expectModule);
    EXPECT_EQ (node->getParameters().isEmpty(), ! c.expectModule);

    // The row's callbacks give the rack's canvas registry and mono state and nothing else.
    const auto& callbacks = node->getHostCallbacks();
    // The cast asks whether the function has a target. It has to come before the call, since
    // calling an empty std::function throws.
    EXPECT_TRUE ((bool) callbacks.isMono);
    // False because the wrapper was built with stereo buses.
    EXPECT_FALSE (callbacks.isMono());
    ASSERT_TRUE ((bool) callbacks.getCanvasState);
    EXPECT_EQ (callbacks.getCanvasState(), rack->getPlotSourceRegistry());
    EXPECT_NE (callbacks.getCanvasState(), nullptr);
    EXPECT_FALSE ((bool) callbacks.isBypassed || (bool) callbacks.canSkipProcessing
                  || (bool) callbacks.latencyChanged || (bool) callbacks.tailLengthChanged);
}

// GoogleTest accepts names made of letters, digits and underscores and refuses an empty one, so
// the row with the empty type id is named "empty".
INSTANTIATE_TEST_SUITE_P (TypeIds, ModuleNodeCreation, ::testing::Values (
    CreationCase { "qx_cppfx_gain",        "qx_cppfx_gain",        true },
    CreationCase { "qx_rnbofx_gain",       "qx_cppfx_gain",        true },
    CreationCase { "qx_cppfx_compressor",  "qx_cppfx_compressor",  true },
    CreationCase { "qx_rnbofx_nothing",    nullptr,                false },
    CreationCase { "qx_cppfx_nothing",     nullptr,                false },
    CreationCase { "gain",                 nullptr,                false },
    CreationCase { "",                     nullptr,                false }),
    [] (const auto& info) { return juce::String (info.param.typeId).isEmpty() ? juce::String ("empty").toStdString()
                                                                               : juce::String (info.param.typeId).toStdString(); });

// None of the nodes here is prepared: buses, channel count, name and flags have to be settled by
// the constructor.
TEST (ModuleNode, TypeDecidesBusesChannelsReadOutsAndFlags)
{
    auto level = makeNode (LevelModule::typeIdText);
    EXPECT_EQ (level->getBusCount (true), 1);
    EXPECT_EQ (level->getBusCount (false), 1);
    EXPECT_EQ (level->getRequiredChannelCount(), 2);
    EXPECT_EQ (level->getGainReductionParameter(), nullptr);
    EXPECT_EQ (level->getName(), "Test Level");

    // The sidechain is a second input bus. Two stereo inputs make the four channels the module
    // needs, although its main pair is still two.
    auto sidechain = makeNode (SidechainModule::typeIdText);
    ASSERT_EQ (sidechain->getBusCount (true), 2);
    EXPECT_EQ (sidechain->getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (sidechain->getRequiredChannelCount(), 4);

    auto meter = makeNode (MeterModule::typeIdText);
    EXPECT_EQ (meter->getRequiredChannelCount(), 3);
    ASSERT_NE (meter->getGainReductionParameter(), nullptr);
    // The read-out takes the first place in the parameter list, so the module's own parameters
    // start at index 1 in a node that has one.
    EXPECT_EQ (meter->getParameters()[0], meter->getGainReductionParameter());

    // An unknown type still gives a usable object: without module, named by its type id and asking
    // for one channel. It is the constructor that is lenient; the row refuses such ids before
    // making a node.
    auto missing = makeNode (TestModuleFactory::missingTypeId);
    EXPECT_FALSE (missing->hasModule());
    EXPECT_EQ (missing->getName(), TestModuleFactory::missingTypeId);
    EXPECT_EQ (missing->getRequiredChannelCount(), 1);

    // Flags from the catalogue, by type id.
    EXPECT_TRUE (CppFxModuleProcessor ("qx_cppfx_eqHighCut", nullptr, nullptr, {}).isOutdated());
    // Made without the test factory argument, since these ids are not test types. One id is the
    // beginning of the other and yet the flags differ, so the whole id is looked up, not a prefix.
    EXPECT_FALSE (CppFxModuleProcessor ("qx_cppfx_eqHighCutV2", nullptr, nullptr, {}).isOutdated());
    EXPECT_TRUE (CppFxModuleProcessor ("qx_cppfx_sampleDelay", nullptr, nullptr, {}).isSampleDelayNode());
    EXPECT_FALSE (level->isSampleDelayNode());

    // Every node is somebody else.
    EXPECT_NE (level->getUuid(), makeNode (LevelModule::typeIdText)->getUuid());
}

//==============================================================================
// Host parameters
//==============================================================================
enum class Kind { floating, integer, boolean };

// One host parameter as expected, in plain units. The row number is the expected position in the
// node's parameter list.
struct HostParameterCase
{
    const char* id;
    Kind kind;
    float minimum, maximum, defaultValue;
    float centre;   // the plain value in the middle of the normalised range; NAN: unskewed
    const char* name;
};

TEST (ModuleNodeHostParameters, ModuleRecordsBecomeTypedParametersInRecordOrder)
{
    // The module's records include odd ones on purpose: ranges with fractions, a default out of
    // range, a skew centre at the edge, a repeated id and a record that cannot be read.
    auto node = makeNode (ZooModule::typeIdText);

    // The middle of the range shows which skew was chosen. "gain" has its default 0 inside
    // -60..12, so 0 sits in the middle; "offset" has the same range with default -3 and stays
    // linear, so the middle is (-60 + 12) / 2 = -24. "trim" is symmetric and has 0 in the middle
    // without skew.
    const HostParameterCase cases[] =
    {
        { "testZoo/list",        Kind::integer,   0.0f,  4.0f,     2.0f,    NAN,     "List" },        // 0.4..3.6 to the nearest integers
        { "testZoo/toggle",      Kind::boolean,   0.0f,  1.0f,     0.0f,    NAN,     "Toggle" },      // 0.5 itself is off
        { "testZoo/button",      Kind::boolean,   0.0f,  1.0f,     1.0f,    NAN,     "Button" },
        { "testZoo/plainSwitch", Kind::boolean,   0.0f,  1.0f,     1.0f,    NAN,     "Plain" },
        { "testZoo/knob",        Kind::floating,  0.0f,  1.0f,     1.0f,    NAN,     "Knob" },        // any other style stays a float
        { "testZoo/frequency",   Kind::floating, 20.0f, 20000.0f, 1000.0f, 1000.0f, "Frequency" },   // skew centre
        { "testZoo/gain",        Kind::floating,-60.0f, 12.0f,     0.0f,    0.0f,    "Gain" },        // default 0 in an asymmetric range
        { "testZoo/trim",        Kind::floating,-24.0f, 24.0f,     0.0f,    0.0f,    "Trim" },
        { "testZoo/offset",      Kind::floating,-60.0f, 12.0f,    -3.0f,   -24.0f,   "Offset" },      // unskewed
        { "testZoo/edge",        Kind::floating,  0.0f, 10.0f,     5.0f,    5.0f,    "Edge" },        // centre at the minimum: ignored
        { "testZoo/unnamed",     Kind::floating,  0.0f,  1.0f,     0.0f,    0.5f,    "testZoo/unnamed" },
        { "testZoo/high",        Kind::floating,  0.0f,  1.0f,     1.0f,    0.5f,    "High" },        // default clamped
        { "testZoo/band/mix",    Kind::floating,  0.0f, 100.0f,   50.0f,   50.0f,    "Band Mix" },
        { "testZoo/mix",         Kind::floating,  0.0f, 100.0f,  100.0f,   50.0f,    "Mix" },
    };

    const auto& parameters = node->getParameters();

    // The module's own "device/enabled", the empty id and the unreadable record make
    // nothing, the repeated id nothing new; the node's switch comes last.
    ASSERT_EQ (parameters.size(), (int) std::size (cases) + 1);

    // Position matters as much as content: row i has to be parameter i. The size was asserted
    // before, so the index cannot run past the list.
    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.id);

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), c.id);
        EXPECT_EQ (ranged->getName (100), c.name);
        // JUCE hands this hint to Audio Unit hosts to order parameters by version, so it is part
        // of what a host may have stored and has to stay as it is.
        EXPECT_EQ (ranged->getVersionHint(), 1);

        // The types are siblings under RangedAudioParameter, so a successful cast to one of them
        // rules out the other two.
        switch (c.kind)
        {
            case Kind::integer:  EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (ranged), nullptr); break;
            case Kind::boolean:  EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr); break;
            case Kind::floating: EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr); break;
        }

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, c.minimum);
        EXPECT_FLOAT_EQ (range.end, c.maximum);
        // Scaled with the range, because a float normalised to 0..1 loses precision in proportion
        // to it: 0.0072 for a range of 72, about 2 for the frequency range of 19980.
        const auto tolerance = 1.0e-4f * (c.maximum - c.minimum);
        // The default and the current value are both checked, since a parameter that was just made
        // has to start at its default.
        EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getDefaultValue()), c.defaultValue, tolerance);
        EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getValue()), c.defaultValue, tolerance);

        // NAN marks rows whose middle is not checked. It has to be asked for with isnan, as NAN
        // compares unequal even to itself.
        if (! std::isnan (c.centre))
        {
            // Ten times wider than the tolerance for defaults, as the skew is worked out with
            // logarithms and powers: about 20 Hz around the centre of 1000 for the frequency.
            EXPECT_NEAR (ranged->convertFrom0to1 (0.5f), c.centre, 1.0e-3f * (c.maximum - c.minimum));
        }
    }

    auto* enabled = dynamic_cast<juce::AudioParameterBool*> (parameters.getLast());
    ASSERT_NE (enabled, nullptr);
    // Same object, not just the same id: the shortcut and the list must not come apart.
    EXPECT_EQ (enabled, node->getEnabledParameter());
    EXPECT_EQ (enabled->getParameterID(), "device/enabled");
    EXPECT_EQ (enabled->getName (100), "Enabled");
    EXPECT_TRUE (enabled->get());

    // A later record with a latency role makes the existing parameter the latency
    // parameter; "device/enabled" and the first "/mix" are found.
    EXPECT_EQ (node->getLatencyParameter(), node->getParameterById ("testZoo/list"));
    EXPECT_EQ (node->getLatencyParameterUnit(), FxModuleProcessor::samplesLatencyUnit);
    EXPECT_EQ (node->getMixParameter(), node->getParameterById ("testZoo/band/mix"));

    auto delay = makeNode (DelayModule::typeIdText);
    EXPECT_EQ (delay->getLatencyParameter(), delay->getParameterById ("testDelay/lookahead"));
    // The unit tells how the parameter's value counts towards the latency. In milliseconds, a
    // value of 5 at 48 kHz adds 240 samples, as the latency test below shows.
    EXPECT_EQ (delay->getLatencyParameterUnit(), FxModuleProcessor::millisecondsLatencyUnit);
    EXPECT_EQ (makeNode (LevelModule::typeIdText)->getLatencyParameter(), nullptr);
}

//==============================================================================
// Parameter hand-over
//==============================================================================
std::vector<std::pair<int, float>> callsOf (const RecordingModule& module)
{
    // Leaves the thread of each recorded call out, so that the rest compares directly with a
    // written list of index and value pairs, order included.
    std::vector<std::pair<int, float>> calls;

    for (const auto& call : module.getCalls())
        calls.push_back ({ call.index, call.value });

    return calls;
}

TEST (ModuleNodeHostParameters, TheRecordsOfATypeComeFromOneFreshModuleNotOnePerRecord)
{
    // Every module a node makes, counted: its own and the ones it asks about its type. A
    // module made per record and per query made an instance of the product churn through
    // hundreds of megabytes (a linear-phase equaliser is over a megabyte once prepared).
    static std::atomic<int> made { 0 };
    // The entries are plain functions, and a lambda converts to one only without captures. The
    // counter is therefore static, which lets the lambda reach it without capturing it.
    const Quorvex::FxRack::CppModuleFactory counting
    {
        &TestModuleFactory::isKnown,
        [] (const char* typeId) { ++made; return TestModuleFactory::create (typeId); },
        &TestModuleFactory::getInfo
    };

    // A static keeps its value when the test is repeated within one process, so the count has to
    // start from zero here.
    made = 0;
    // Built directly, since makeNode has the test factory fixed; the other two functions are still
    // those of the test factory.
    const auto node = std::make_unique<CppFxModuleProcessor> (ZooModule::typeIdText, nullptr, nullptr,
                                                              FxModuleProcessor::ModuleHostCallbacks {}, counting);

    // Gives the next check its force: with more than eight records, one module per record would
    // exceed the limit of two by far. The module made here does not go through the counting
    // factory and is not counted.
    ASSERT_GT (ZooModule().getNumParameters(), 8);
    EXPECT_LE (made.load(), 2) << "its own module and one the type's records are read from";
    EXPECT_EQ (node->getModuleUiInfo().elements.size(), ZooModule().getNumParameters() - 1) << "one record cannot be read";
}

TEST (ModuleNodeParameters, PreparationSendsEveryValueInTheOrderOfTheModulesControls)
{
    auto node = makeNode (LevelModule::typeIdText);
    // Changed before preparation, so the value is waiting when the node is prepared.
    setPlain (*node, "testLevel/level", 0.5f);
    // Preparation hands over the whole set, here module index 2 with 5.0, then 1 with 0.0, then 0
    // with 0.5. The order comes from the controls' order numbers and not from the indices, and the
    // change waiting for "level" is used up with it.
    node->prepareToPlay (sampleRate, blockSize);

    auto& module = moduleOf<LevelModule> (*node);
    EXPECT_EQ (module.prepareCount, 1);
    EXPECT_EQ (module.preparedRate, sampleRate);
    EXPECT_EQ (module.preparedBlockSize, blockSize);

    // "Private" has order 0, "Kick" 1, "Level" 2; the change made before preparation is
    // not sent a second time.
    EXPECT_EQ (callsOf (module), (std::vector<std::pair<int, float>> { { 2, 5.0f }, { 1, 0.0f }, { 0, 0.5f } }));

    // With the calls of the preparation removed, the empty list after one block shows that nothing
    // was left in the queue.
    module.clearCalls();
    render (*node, 1);
    EXPECT_TRUE (module.getCalls().empty());
}

TEST (ModuleNodeParameters, ManyChangesWithinABlockReachTheModuleOnceWithTheLastValue)
{
    auto node = makeNode (LevelModule::typeIdText);
    node->prepareToPlay (sampleRate, blockSize);
    auto& module = moduleOf<LevelModule> (*node);
    // Preparation has already sent one call per parameter; without clearing, they would stand
    // before the ones this test counts.
    module.clearCalls();

    // Ten values from 0.1 to 1.0 before a single block. The module should see the last one, not
    // ten calls.
    for (int i = 1; i <= 10; ++i)
        setPlain (*node, "testLevel/level", 0.1f * (float) i);

    // Not before the block.
    EXPECT_TRUE (module.getCalls().empty());

    // Two blocks, so that a value sent again in the second block would show as a second call.
    render (*node, 2);
    EXPECT_EQ (callsOf (module), (std::vector<std::pair<int, float>> { { LevelModule::level, 1.0f } }));
}

// A normalised value for the trigger parameter and the calls it should cause, in order.
struct TriggerCase
{
    float normalised;
    std::vector<std::pair<int, float>> expected;
};

class ModuleNodeTriggers : public ::testing::TestWithParam<TriggerCase> {};

TEST_P (ModuleNodeTriggers, ATriggerSendsItsTriggerValueThenItsValue)
{
    auto node = makeNode (LevelModule::typeIdText);
    node->prepareToPlay (sampleRate, blockSize);
    auto& module = moduleOf<LevelModule> (*node);
    module.clearCalls();

    // Set in normalised form, as the rows give it. On this parameter 0.75 is 3, 1.0 is 4 and 0.25
    // is 1, while the trigger value is 4. So 0.75 causes 4 then 3, 1.0 causes a single 4 because
    // both values agree, and 0.25 stays below one half and causes no trigger.
    parameter (*node, "testLevel/kick").setValueNotifyingHost (GetParam().normalised);
    render (*node, 1);

    EXPECT_EQ (callsOf (module), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P (Values, ModuleNodeTriggers, ::testing::Values (
    TriggerCase { 0.75f, { { LevelModule::kick, 4.0f }, { LevelModule::kick, 3.0f } } },   // trigger, then the value
    TriggerCase { 1.0f,  { { LevelModule::kick, 4.0f } } },                                // the two are equal
    TriggerCase { 0.25f, { { LevelModule::kick, 1.0f } } }));                              // below 0.5: the value only

TEST (ModuleNodeParameters, ChangesFromAnotherThreadReachTheModuleOnlyOnTheProcessingThread)
{
    auto node = makeNode (LevelModule::typeIdText);
    node->prepareToPlay (sampleRate, blockSize);
    auto& module = moduleOf<LevelModule> (*node);
    // The preparation sent its calls from this thread. They have to go, or the thread check at the
    // end would find them.
    module.clearCalls();

    // The stop flag and the block counter are atomic because both threads use them at once. The
    // thread id is not: it is written by the audio thread and read after join, which orders the
    // two.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread::id audioThreadId;

    std::thread audio ([&]
    {
        audioThreadId = std::this_thread::get_id();
        juce::AudioBuffer<double> block (2, blockSize);
        juce::MidiBuffer midi;

        for (;;)
        {
            // Read before the block is processed, not after. When the flag is seen, one more full
            // block follows, and this block is sure to find the value that was set before the
            // flag.
            const auto last = stop.load();
            block.clear();
            node->processBlock (block, midi);
            ++blocks;

            if (last)
                break;
        }
    });

    // Changes on this thread while the other one processes, until it has run a while.
    for (int i = 0; i < 200 || blocks.load() < 20; ++i)
        setPlain (*node, "testLevel/level", (float) (i % 100) / 50.0f);

    // Set before the flag is raised; the other order could let the thread finish without taking
    // this value.
    setPlain (*node, "testLevel/level", 0.25f);
    stop = true;
    audio.join();

    // Read after join, so the module's record is no longer being written.
    const auto calls = module.getCalls();
    ASSERT_FALSE (calls.empty());

    // The list is known not to be empty here, as a loop over no calls would pass without showing
    // anything.
    for (const auto& call : calls)
        EXPECT_EQ (call.thread, audioThreadId);

    EXPECT_EQ (module.getValue (LevelModule::level), 0.25f);
}

/** What a value needs sized (reserveForParameter) is sized on the message thread only: at
    once for a change made there, and for the latest value of changes made on any other
    thread (a host's audio thread, one that has never processed the node among them),
    which neither allocate nor lock there beyond JUCE's own listener lock. */
TEST (ModuleNodeParameters, SizingForAValueIsMadeOnTheMessageThreadOnly)
{
    // The test body runs on the message thread, which is what the thread id taken below stands
    // for.
    auto node = makeNode (LevelModule::typeIdText);
    node->prepareToPlay (sampleRate, blockSize);
    auto& module = moduleOf<LevelModule> (*node);
    const auto messageThread = std::this_thread::get_id();

    setPlain (*node, "testLevel/level", 0.5f);
    auto reservations = module.getReservations();
    // Asserted because the next lines index into the list.
    ASSERT_EQ (reservations.size(), 1u) << "sized at once on the message thread";
    EXPECT_EQ (reservations[0].thread, messageThread);
    EXPECT_EQ (reservations[0].value, 0.5f);

    // Start values that no count can have, so a thread that ended before writing them fails the
    // checks.
    int allocations = -1, locks = -1;
    // Looked up before the thread starts, so that the guarded part holds the change itself and not
    // the search by id.
    auto& level = parameter (*node, "testLevel/level");

    std::thread host ([&]
    {
        // Counts from its construction on, and on this thread, which has never processed the node.
        QeltaTest::RealtimeGuard guard;

        // The last value is neither the largest nor the first, so taking the maximum or the oldest
        // would give something other than 1.25.
        for (const auto value : { 0.75f, 1.5f, 1.25f })
            level.setValueNotifyingHost (level.convertTo0to1 (value));

        // Counting ends before the results are read; the checks themselves follow after join on
        // the test's thread.
        guard.disarm();
        allocations = guard.allocations() + guard.deallocations();
        locks = guard.blockingLocks();
    });
    host.join();

    EXPECT_EQ (allocations, 0);

    // Locks are seen only when the hooks are in place; without them there is nothing to compare
    // with the three changes.
    if (QeltaTest::RealtimeGuard::hooksInstalled())
        EXPECT_EQ (locks, 3) << "only JUCE's listener lock, once per change";

    // Checked before messages are pumped: the request may be pending by now, but it cannot have
    // been served.
    EXPECT_EQ (module.getReservations().size(), 1u) << "nothing sized on the host's thread";

    ASSERT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return module.getReservations().size() > 1; }));
    // Pumps on for a while after the expected sizing, so that a surplus one for the earlier values
    // would have time to arrive.
    QeltaTest::pumpMessages (50);
    reservations = module.getReservations();
    // One made at once for 0.5 and one for the three changes together.
    ASSERT_EQ (reservations.size(), 2u) << "the changes are sized for once";
    EXPECT_EQ (reservations[1].thread, messageThread);
    EXPECT_EQ (reservations[1].value, 1.25f) << "for the latest value";
}

TEST (ModuleNodeParameters, AnIdleNodeTakesItsChangesWhenItIsSwitchedOnAgain)
{
    auto node = makeNode (LevelModule::typeIdText);
    node->prepareToPlay (sampleRate, blockSize);
    auto& module = moduleOf<LevelModule> (*node);

    setPlain (*node, "device/enabled", 0.0f);
    // More than the five blocks of the fade, so that the node has come to rest.
    render (*node, 10);
    ASSERT_TRUE (node->isIdle());

    module.clearCalls();
    setPlain (*node, "testLevel/level", 0.5f);
    render (*node, 3);
    EXPECT_TRUE (module.getCalls().empty());

    // The count is copied before switching on, since the member goes on counting.
    const auto processed = module.processCount.load();
    setPlain (*node, "device/enabled", 1.0f);
    // One block is enough: the module runs from the first block after the switch, even though it
    // is not heard yet.
    render (*node, 1);

    EXPECT_EQ (module.processCount, processed + 1);
    // A single call, holding the value set during the rest. The switch itself belongs to the node
    // and does not appear among the module's calls.
    EXPECT_EQ (callsOf (module), (std::vector<std::pair<int, float>> { { LevelModule::level, 0.5f } }));
}

TEST (ModuleNodeParameters, AModuleParameterIsBoundToTheHostParameterWithItsOwnId)
{
    auto node = makeNode (ZooModule::typeIdText);
    node->prepareToPlay (sampleRate, blockSize);
    auto& module = moduleOf<ZooModule> (*node);
    module.clearCalls();

    // "testZoo/band/mix" comes first and ends in the same segment; it must not take
    // the place of "testZoo/mix".
    setPlain (*node, "testZoo/mix", 30.0f);
    render (*node, 1);

    const auto calls = callsOf (module);
    ASSERT_EQ (calls.size(), 1u);
    // A module index, not a position in the host list. "testZoo/mix" is at position 13 there but
    // is record 16 of the module, because records that made no parameter of their own still count.
    EXPECT_EQ (calls[0].first, 16);
    EXPECT_NEAR (calls[0].second, 30.0f, 1.0e-4f);
    // The neighbour with the similar id still has its default, so the change went to one record
    // alone.
    EXPECT_EQ (module.getValue (15), 50.0f);

    // The node's own switch, and records that made no parameter, bind nothing.
    for (int i = 0; i < node->getParameterBindings().size(); ++i)
        EXPECT_NE (node->getParameterBindings()[i].parameter, node->getEnabledParameter());
}

//==============================================================================
// Rendering and bypass
//==============================================================================
TEST (ModuleNodeRender, TheDryPathStaysAlignedWithTheModuleThroughEverySwitch)
{
    auto node = makeNode (DelayModule::typeIdText);
    node->prepareToPlay (sampleRate, blockSize);
    // The dry path has to be delayed by this much; with a latency of zero the test would show
    // nothing.
    ASSERT_EQ (node->getLatencySamples(), DelayModule::shortLatency);

    // Off, on, off again: each switch fades between the module's output and the dry
    // signal, which only sound the same when the dry path is delayed by the latency.
    const auto output = render (*node, 60, [&] (int block)
    {
        // The switches are fifteen blocks apart and the last is followed by twenty, so each fade
        // is over before the next switch and the node is at rest at the end.
        if (block == 10 || block == 40)
            setPlain (*node, "device/enabled", 0.0f);
        else if (block == 25)
            setPlain (*node, "device/enabled", 1.0f);
    });

    auto largestError = 0.0;

    // Compares each output sample with the input one latency earlier. The first samples are left
    // out, as they stem from a time before the signal began.
    for (int b = 0; b < (int) output.size(); ++b)
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                if (const auto n = b * blockSize + i; n >= DelayModule::shortLatency)
                    largestError = std::max (largestError, std::abs (output[(size_t) b].getSample (ch, i)
                                                                     - signalAt (ch, n - DelayModule::shortLatency)));

    // A fade between two equal signals gives that signal again apart from rounding. A dry path off
    // by one sample would differ by up to about 0.013 times the amplitude, far above this limit.
    EXPECT_LT (largestError, 1.0e-9);
    EXPECT_TRUE (node->isFullyBypassed());
}

TEST (ModuleNodeRender, SmallBlocksKeepTheDryPathAlignedAfterLongSteadyStretches)
{
    // A node that plays for a long time in small blocks, then switches: the fade reads
    // the dry history kept through the whole stretch, which must sound exactly like the
    // module (a delay by its latency) at every sample.
    for (const auto smallBlock : { 32, 7 })
    {
        SCOPED_TRACE (::testing::Message() << "blocks of " << smallBlock);

        auto node = makeNode (DelayModule::typeIdText);
        // Prepared for the small block, so anything the node derives from the block size is as
        // small as it gets in this test; 7 also divides no power of two.
        node->prepareToPlay (sampleRate, smallBlock);
        juce::MidiBuffer midi;
        auto largestError = 0.0;
        auto now = 0;

        // Each pair is the switch and a length in samples. The two stretches switched off are
        // longer than the fade of 2400 samples, so each fade ends within its stretch.
        for (auto [enabled, samples] : { std::pair { 1.0f, 70000 }, { 0.0f, 4000 }, { 1.0f, 50000 }, { 0.0f, 3000 } })
        {
            setPlain (*node, "device/enabled", enabled);

            // The stretch ends with the first whole block that reaches its length: with blocks of
            // 32 the first one takes 2188 blocks and ends at 70016. The next stretch starts from
            // there, so the signal has no gap.
            for (const auto end = now + samples; now < end; now += smallBlock)
            {
                auto block = signalBlock (now, smallBlock);
                node->processBlock (block, midi);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < smallBlock; ++i)
                        if (const auto n = now + i; n >= DelayModule::shortLatency)
                            largestError = std::max (largestError, std::abs (block.getSample (ch, i)
                                                                             - signalAt (ch, n - DelayModule::shortLatency)));
            }
        }

        // The largest error over all stretches, so a slip in the middle of a long steady one
        // counts as much as one in a fade.
        EXPECT_LT (largestError, 1.0e-9);
        EXPECT_TRUE (node->isFullyBypassed());
    }
}

TEST (ModuleNodeRender, SwitchingOffFadesToDryAndStopsTheModuleSwitchingOnWarmsUpFirst)
{
    auto node = makeNode (LevelModule::typeIdText);
    setPlain (*node, "testLevel/level", 0.5f);
    node->prepareToPlay (sampleRate, blockSize);
    auto& module = moduleOf<LevelModule> (*node);

    // The level was set before preparation, so it holds from the first sample without any ramp.
    auto blocks = render (*node, 1);
    EXPECT_DOUBLE_EQ (blocks[0].getSample (0, 100), 0.5 * signalAt (0, 100));

    // Off: a 0.05 s fade (2,400 samples, five blocks), then nothing reaches the module.
    setPlain (*node, "device/enabled", 0.0f);
    // Five blocks of fade and three at rest. The last one, number 7 of this call, has to be the
    // plain input.
    blocks = render (*node, 8);
    EXPECT_TRUE (node->isFullyBypassed());
    EXPECT_DOUBLE_EQ (blocks.back().getSample (1, 7), signalAt (1, 7 * blockSize + 7));

    // The count is taken after the fade, during which the module still had to run.
    const auto processedWhileOn = module.processCount.load();
    render (*node, 3);
    EXPECT_EQ (module.processCount, processedWhileOn);

    // On: processed at once, heard only after the warm-up (1,008 samples, counted in
    // whole blocks), then faded in.
    setPlain (*node, "device/enabled", 1.0f);
    // 1008 samples counted in whole blocks are two blocks, or 1024 samples. That leaves seven
    // blocks for the fade-in before block 9, which has to carry the module's output alone.
    blocks = render (*node, 10);
    EXPECT_FALSE (node->isFullyBypassed());
    // One call per block from the first one on, warm-up included.
    EXPECT_EQ (module.processCount, processedWhileOn + 10);
    EXPECT_DOUBLE_EQ (blocks[0].getSample (0, 300), signalAt (0, 300));
    EXPECT_DOUBLE_EQ (blocks[9].getSample (0, 300), 0.5 * signalAt (0, 9 * blockSize + 300));
}

TEST (ModuleNodeRender, ANodePreparedSwitchedOffIsFullyBypassedFromItsFirstBlockAndWakesAsAnyOther)
{
    // Prepared switched off, the mixer starts settled in bypass: the node still learns from
    // its first block that it rests, although nothing fades, and from then on every block
    // passes as it came in.
    auto node = makeNode (LevelModule::typeIdText);
    setPlain (*node, "testLevel/level", 0.5f);
    setPlain (*node, "device/enabled", 0.0f);
    node->prepareToPlay (sampleRate, blockSize);
    auto& module = moduleOf<LevelModule> (*node);
    // Taken after preparation, so that the comparison covers the rendered blocks alone.
    const auto processedBefore = module.processCount.load();

    auto blocks = render (*node, 1);
    EXPECT_TRUE (node->isFullyBypassed());
    // Exact equality and not a near one: a block that passes must not go through any arithmetic.
    EXPECT_EQ (blocks[0].getSample (0, 100), signalAt (0, 100));

    blocks = render (*node, 6);
    EXPECT_TRUE (node->isFullyBypassed());
    // None of the seven blocks so far reached the module, the first one included.
    EXPECT_EQ (module.processCount, processedBefore);

    // One sample per channel and block is enough here, and the assertion stops at the first miss
    // instead of reporting each.
    for (int b = 0; b < (int) blocks.size(); ++b)
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (blocks[(size_t) b].getSample (ch, 300), signalAt (ch, b * blockSize + 300)) << b;

    // On: processed at once, held dry for the warm-up, then faded in; off again: faded
    // out and at rest once more.
    setPlain (*node, "device/enabled", 1.0f);
    blocks = render (*node, 10);
    EXPECT_FALSE (node->isFullyBypassed());
    EXPECT_EQ (module.processCount, processedBefore + 10);
    EXPECT_EQ (blocks[0].getSample (0, 300), signalAt (0, 300));
    // Two blocks of warm-up and the fade-in lie before this one, as for a node that was switched
    // off while playing.
    EXPECT_DOUBLE_EQ (blocks[9].getSample (0, 300), 0.5 * signalAt (0, 9 * blockSize + 300));

    setPlain (*node, "device/enabled", 0.0f);
    // Eight blocks, more than the fade of five, bring the node back to rest.
    render (*node, 8);
    EXPECT_TRUE (node->isFullyBypassed());
    const auto processedWhileOn = module.processCount.load();
    render (*node, 3);
    EXPECT_EQ (module.processCount, processedWhileOn);
}

// The normalised switch value and whether the module should run with it.
class ModuleNodeEnableThreshold : public ::testing::TestWithParam<std::pair<float, bool>> {};

TEST_P (ModuleNodeEnableThreshold, TheSwitchEnablesOnlyAboveOneHalf)
{
    auto node = makeNode (LevelModule::typeIdText);
    setPlain (*node, "testLevel/level", 0.5f);
    // Set before preparation, so the node starts in this state and the first block needs no fade.
    node->getEnabledParameter()->setValueNotifyingHost (GetParam().first);
    node->prepareToPlay (sampleRate, blockSize);

    // Copies the one block out of the vector, which is gone at the end of the line.
    const auto block = render (*node, 1)[0];
    const auto processes = GetParam().second;

    EXPECT_EQ (moduleOf<LevelModule> (*node).processCount, processes ? 1 : 0);
    EXPECT_DOUBLE_EQ (block.getSample (0, 10), (processes ? 0.5 : 1.0) * signalAt (0, 10));
    EXPECT_EQ (node->countsAsBypassed(), ! processes);
}

// 0.5 itself is the edge case and counts as off, in line with the toggle parameters above; 0.51 is
// on.
INSTANTIATE_TEST_SUITE_P (Values, ModuleNodeEnableThreshold, ::testing::Values (std::make_pair (0.5f, false),
                                                                                std::make_pair (0.51f, true),
                                                                                std::make_pair (0.0f, false),
                                                                                std::make_pair (1.0f, true)));

TEST (ModuleNodeRender, AModuleWithMoreChannelsThanTheBlockRunsOnTheWorkBuffer)
{
    auto node = makeNode (SidechainModule::typeIdText);
    node->prepareToPlay (sampleRate, blockSize);
    auto& module = moduleOf<SidechainModule> (*node);
    juce::MidiBuffer midi;

    // Three channels for a module of four: the module runs on the work buffer, whose
    // sidechain pair the node's sidechain input (no source selected) keeps silent, and of
    // what the module leaves only the main pair comes back.
    auto block = signalBlock (0, blockSize, 3);
    // Clearing first and then filling with 0.7 gives the third channel a constant that neither the
    // signal nor the module produces, so a write to it would show.
    block.clear (2, 0, blockSize);
    for (int i = 0; i < blockSize; ++i)
        block.setSample (2, i, 0.7);

    node->processBlock (block, midi);
    // The module sees its full channel count although the block has three.
    EXPECT_EQ (module.lastNumChannels, 4);
    EXPECT_DOUBLE_EQ (block.getSample (0, 5), signalAt (0, 5));
    EXPECT_DOUBLE_EQ (block.getSample (1, 5), signalAt (1, 5));
    EXPECT_DOUBLE_EQ (block.getSample (2, 5), 0.7);

    // Two channels for a module of four: the module works on the block's own pair, beside
    // work channels that are silent again at every block (the scratch it leaves in them
    // never reaches the next block's output), exactly as a block of four with a silent pair.
    {
        // The reference node gets four real channels, so its module needs no work channels.
        auto full = makeNode (SidechainModule::typeIdText);
        full->prepareToPlay (sampleRate, blockSize);

        // Three blocks, since what the module leaves behind in a work channel can be heard in the
        // second at the earliest.
        for (int b = 0; b < 3; ++b)
        {
            // The signal depends on channel and position alone, so the first two channels of both
            // blocks are equal to start with.
            auto pair = signalBlock (b * blockSize, blockSize, 2);
            auto four = signalBlock (b * blockSize, blockSize, 4);
            four.clear (2, 0, blockSize);
            four.clear (3, 0, blockSize);
            node->processBlock (pair, midi);
            full->processBlock (four, midi);
            EXPECT_EQ (module.lastNumChannels, 4);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; i += 37)
                    ASSERT_EQ (pair.getSample (ch, i), four.getSample (ch, i)) << "block " << b << " channel " << ch << " sample " << i;
        }
    }

    // A sidechain pair that shares its memory is never handed to the module as such.
    auto full = signalBlock (blockSize, blockSize, 3);
    full.clear (2, 0, blockSize);
    // Channels 2 and 3 point at the same memory, as a graph may do for a silent pair. The buffer
    // built on these pointers refers to the samples and owns nothing.
    double* aliased[4] = { full.getWritePointer (0), full.getWritePointer (1), full.getWritePointer (2), full.getWritePointer (2) };
    juce::AudioBuffer<double> view (aliased, 4, blockSize);
    node->processBlock (view, midi);
    EXPECT_FALSE (module.sidechainPairWasShared);
    // The shared channel is still silent, so the scratch the module writes went elsewhere.
    EXPECT_DOUBLE_EQ (full.getSample (2, 9), 0.0);

    // Shared sidechain memory keeps what it carries: the sidechain input's silence (no
    // source is selected) and the module's scratch stay in the module's own channels,
    // while the main pair is worked on as ever. A block of four channels of its own is the
    // module's to write, sidechain pair included.
    struct SharedPairCase { const char* name; int fourthChannel; double carried; };

    // The second field says which channel the fourth pointer uses: 2 makes the pair share memory,
    // 3 keeps it apart. The carried values are exact in binary, so they can be compared for
    // equality.
    for (const auto& c : { SharedPairCase { "pair shares memory", 2, 0.125 },
                           SharedPairCase { "pair shares silence", 2, 0.0 },
                           SharedPairCase { "four distinct channels", 3, -0.375 } })
    {
        SCOPED_TRACE (c.name);
        auto carrying = signalBlock (blockSize, blockSize, 4);

        for (int ch = 2; ch < 4; ++ch)
            for (int i = 0; i < blockSize; ++i)
                carrying.setSample (ch, i, c.carried);

        // The cases differ in the last pointer alone; the three channels before it are the same in
        // each.
        double* channels[4] = { carrying.getWritePointer (0), carrying.getWritePointer (1), carrying.getWritePointer (2),
                                carrying.getWritePointer (c.fourthChannel) };
        juce::AudioBuffer<double> shared (channels, 4, blockSize);
        node->processBlock (shared, midi);

        EXPECT_FALSE (module.sidechainPairWasShared);

        for (int i = 0; i < blockSize; i += 29)
        {
            ASSERT_EQ (carrying.getSample (0, i), signalAt (0, blockSize + i)) << i;
            ASSERT_EQ (carrying.getSample (1, i), signalAt (1, blockSize + i)) << i;
            // With shared memory the carried value has to survive. With four distinct channels the
            // module may write its own pair, and 0.25 is what it leaves there.
            ASSERT_EQ (carrying.getSample (2, i), c.fourthChannel == 2 ? c.carried : 0.25) << i;
        }
    }

    // A block longer than prepared cannot use the work buffer: it passes unprocessed.
    const auto processed = module.processCount.load();
    // 600 samples against a work buffer prepared for 512.
    auto longBlock = signalBlock (0, blockSize + 88);
    node->processBlock (longBlock, midi);
    EXPECT_EQ (module.processCount, processed);
    // Sample 562 lies beyond the prepared length, so this also shows that the end of the block was
    // not cut off or cleared.
    EXPECT_DOUBLE_EQ (longBlock.getSample (0, blockSize + 50), signalAt (0, blockSize + 50));

    // Idle with a latency watch running, the module keeps processing silence, here in
    // short blocks; full blocks after it is switched on still reach it.
    setPlain (*node, "testSidechain/phase", 1.0f);
    setPlain (*node, "device/enabled", 0.0f);
    // Ten blocks cover the fade, after which only the latency watch still keeps the module
    // running.
    render (*node, 10);
    ASSERT_TRUE (node->isFullyBypassed());

    // Four blocks of 64 make 256 samples, less than one prepared block.
    for (int b = 0; b < 4; ++b)
    {
        auto shortBlock = signalBlock (0, 64);
        node->processBlock (shortBlock, midi);
    }

    setPlain (*node, "device/enabled", 1.0f);
    // Counted after the short blocks, since the module may have run during them.
    const auto beforeSwitchOn = module.processCount.load();
    render (*node, 2);
    // Both full blocks arrive, so the short ones left nothing behind that limits the length.
    EXPECT_EQ (module.processCount, beforeSwitchOn + 2);
    EXPECT_EQ (module.lastNumChannels, 4);
}

TEST (ModuleNodeRender, ABlockOnWorkChannelsIsWorkedOnWhereverTheGraphPutsIt)
{
    // A block of one channel for a module of two runs beside a work channel. Block after
    // block the memory, the length and the channels change as a graph may change them:
    // every block is the one worked on, in full and no further.
    auto node = makeNode (LevelModule::typeIdText);
    // Prepared once for all steps; the node gets no notice of the changes between them.
    node->prepareToPlay (sampleRate, blockSize);
    setPlain (*node, "testLevel/level", 0.5f);
    juce::MidiBuffer midi;

    juce::AudioBuffer<double> first (2, blockSize), second (2, blockSize);
    // Channel and offset say where in the memory the block begins, length and channel count how
    // much of it the block covers.
    struct Step { const char* name; juce::AudioBuffer<double>* memory; int channel, offset, length, numChannels; };

    const Step steps[] { { "first", &first, 0, 0, blockSize, 1 },
                         { "first again", &first, 0, 0, blockSize, 1 },
                         { "other memory", &second, 0, 0, blockSize, 1 },
                         { "shorter", &second, 0, 0, blockSize / 2, 1 },
                         { "moved within", &second, 0, 7, blockSize / 2, 1 },
                         { "another channel", &second, 1, 7, blockSize / 2, 1 },
                         { "two channels", &first, 0, 0, blockSize, 2 },
                         { "one again", &first, 0, 0, blockSize, 1 },
                         { "back to the first", &first, 1, 0, blockSize, 1 } };

    // Moves on by a full block at each step, so samples left from an earlier step cannot pass for
    // the new ones.
    int n = 0;

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);

        // Both channels are filled over the whole length, also where the block does not reach, so
        // that writes outside it can be found.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                step.memory->setSample (ch, i, signalAt (ch, n + i));

        // The second pointer is the other channel of the same memory. A block of one channel
        // ignores it, which leaves that channel as a witness.
        double* channels[2] { step.memory->getWritePointer (step.channel, step.offset),
                              step.memory->getWritePointer (1 - step.channel, step.offset) };
        juce::AudioBuffer<double> block (channels, step.numChannels, step.length);
        node->processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
        {
            // The block's channel counts as worked on, and with two channels both do.
            const auto worked = ch == step.channel || step.numChannels == 2;

            for (int i = 0; i < blockSize; ++i)
            {
                // For "moved within" the block covers samples 7 to 262: these have to be halved,
                // while 0 to 6 and 263 to the end keep the input.
                const auto inBlock = worked && i >= step.offset && i < step.offset + step.length;
                ASSERT_EQ (step.memory->getSample (ch, i), signalAt (ch, n + i) * (inBlock ? 0.5 : 1.0))
                    << "channel " << ch << " sample " << i;
            }
        }

        n += blockSize;
    }
}

TEST (ModuleNodeRender, TheWorkRouteFollowsEveryChangeOfTheMemoryItWasSettledFor)
{
    // A module of four channels gets blocks of fewer: the node settles the route for the
    // block's memory and the work memory it is lent, then only checks it. Each step
    // changes one thing a graph may change between blocks; the block must come out as
    // that of a node that never saw a block before (which settles on that very block),
    // the memory around it untouched, and the node must stay real-time safe throughout.
    constexpr int length = 256;
    juce::AudioBuffer<double> memoryA (4, length), memoryB (4, length);
    Quorvex::RenderScratch lentA, lentB;
    // Lent memory has to offer the module's four channels at the block's length.
    lentA.work.setSize (4, length);
    lentB.work.setSize (4, length);

    // One block as a graph might hand it over: its memory and channels, its length, and the work
    // memory lent for it, if any.
    struct Step
    {
        const char* name;
        juce::AudioBuffer<double>* memory;
        std::array<int, 3> channels; // of the memory, for the block's channels
        int numChannels, numSamples;
        Quorvex::RenderScratch* lent;
        bool marksClear = false, movesLentMemory = false;
    };

    // The order of the rows is part of the test, as the node carries its route from one to the
    // next. The rows named "again" repeat the one before and exercise a route that is kept; a row
    // put between two others changes what the later one shows.
    const Step steps[] { { "own work memory", &memoryA, { 0, 1, 2 }, 2, length, nullptr },
                         { "own again", &memoryA, { 0, 1, 2 }, 2, length, nullptr },
                         { "lent work memory", &memoryA, { 0, 1, 2 }, 2, length, &lentA },
                         { "lent again", &memoryA, { 0, 1, 2 }, 2, length, &lentA },
                         { "other lent memory", &memoryA, { 0, 1, 2 }, 2, length, &lentB },
                         { "lent memory moved", &memoryA, { 0, 1, 2 }, 2, length, &lentB, false, true },
                         { "shorter", &memoryA, { 0, 1, 2 }, 2, length / 2, &lentB },
                         { "other block memory", &memoryB, { 0, 1, 2 }, 2, length / 2, &lentB },
                         { "channels swapped", &memoryB, { 1, 0, 2 }, 2, length / 2, &lentB },
                         { "main pair shares memory", &memoryB, { 0, 0, 2 }, 2, length, &lentB },
                         { "shares again", &memoryB, { 0, 0, 2 }, 2, length, &lentB },
                         { "pair of its own again", &memoryB, { 0, 1, 2 }, 2, length, &lentB },
                         { "three channels", &memoryB, { 0, 1, 2 }, 3, length, &lentB },
                         { "third shares the first", &memoryB, { 0, 1, 0 }, 3, length, &lentB },
                         { "marked clear", &memoryB, { 0, 1, 2 }, 3, length, &lentB, true },
                         { "no memory lent", &memoryB, { 0, 1, 2 }, 2, length, nullptr } };

    auto node = makeNode (WideModule::typeIdText);
    node->prepareToPlay (sampleRate, length);
    juce::MidiBuffer midi;
    int n = 0;

    // Builds the block as a view on the given memory, so the same step can be laid over the real
    // memory and over the copy for the reference, with the same channels shared.
    const auto blockIn = [] (juce::AudioBuffer<double>& memory, const Step& step, std::array<double*, 3>& channels) {
        for (int ch = 0; ch < step.numChannels; ++ch)
            channels[(size_t) ch] = memory.getWritePointer (step.channels[(size_t) ch]);

        juce::AudioBuffer<double> block (channels.data(), step.numChannels, step.numSamples);

        // Clearing zeroes the samples and also sets the buffer's own clear flag, which is the
        // state this step is about.
        if (step.marksClear)
            block.clear();

        return block;
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);

        // Gives the same RenderScratch a new buffer. Its address and size stay and just the sample
        // memory changes, so a node that compared the object alone would go on with the old
        // memory.
        if (step.movesLentMemory)
            step.lent->work = juce::AudioBuffer<double> (4, length);

        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < length; ++i)
                step.memory->setSample (ch, i, signalAt (ch, n + i));

        // The reference: a node that has never processed, on a copy with the same sharing.
        juce::AudioBuffer<double> expected (*step.memory);
        // The reference gets its own work memory, so that what both modules leave there can be
        // compared further down.
        Quorvex::RenderScratch freshLent;
        freshLent.work.setSize (4, length);
        {
            // The reference node lives for this one block, which is what makes it a node without a
            // route from before.
            auto fresh = makeNode (WideModule::typeIdText);
            fresh->prepareToPlay (sampleRate, length);
            // Lent only when the step lends, so both nodes take the same kind of route.
            fresh->lendScratch (step.lent != nullptr ? &freshLent : nullptr);
            std::array<double*, 3> channels {};
            auto block = blockIn (expected, step, channels);
            fresh->processBlock (block, midi);
        }

        std::array<double*, 3> channels {};
        auto block = blockIn (*step.memory, step, channels);
        // Lent for one block and taken back after it. With null the node falls back on work memory
        // of its own.
        node->lendScratch (step.lent);
        // Counting covers the one call: filling the memory and building the reference allocate and
        // have to stay outside.
        QeltaTest::RealtimeGuard guard;
        node->processBlock (block, midi);
        guard.disarm();
        node->lendScratch (nullptr);
        EXPECT_TRUE (guard.clean()) << guard.report();

        // Compares all four channels over the full length, beyond the block's own channels and
        // samples as well, so stray writes around the block are found.
        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (step.memory->getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << " sample " << i;

        // The module worked on the memory lent for this block, not on memory lent before.
        if (step.lent != nullptr)
            for (int ch = 2; ch < 4; ++ch)
                for (int i = 0; i < step.numSamples; ++i)
                    ASSERT_EQ (step.lent->work.getSample (ch, i), freshLent.work.getSample (ch, i)) << "work channel " << ch << " sample " << i;

        // The next step gets new signal positions, so results left from this one would not match.
        n += length;
    }
}

TEST (ModuleNodeRender, AMonoNodeClearsTheSecondChannelAndTellsTheModule)
{
    for (const auto mono : { false, true })
    {
        SCOPED_TRACE (mono ? "mono" : "stereo");
        FxModuleProcessor::ModuleHostCallbacks callbacks;
        // Captured by value, as the function is kept by the node and called later.
        callbacks.isMono = [mono] { return mono; };

        auto node = makeNode (LevelModule::typeIdText, std::move (callbacks));
        node->prepareToPlay (sampleRate, blockSize);
        // Known right after preparation, before any block.
        EXPECT_EQ (node->isMonoInput(), mono);

        const auto block = render (*node, 1)[0];
        const auto& module = moduleOf<LevelModule> (*node);

        // The second channel is cleared before the module gets the block, not just in the output.
        EXPECT_EQ (module.channelOneWasSilent, mono);
        EXPECT_EQ ((module.lastPosition.flags & Quorvex::CppModuleTimeInfo::isMonoLayoutFlag) != 0, mono);
        EXPECT_EQ (block.getSample (1, 3), mono ? 0.0 : signalAt (1, 3));
        EXPECT_EQ (module.lastPosition.bpm, 120.0);   // no play head
    }

    // Without a function the node is mono when its buses are.
    auto node = makeNode (LevelModule::typeIdText);
    // Set before preparation: one channel in and out, with no callback to ask.
    node->setPlayConfigDetails (1, 1, sampleRate, blockSize);
    node->prepareToPlay (sampleRate, blockSize);
    EXPECT_TRUE (node->isMonoInput());
}

TEST (ModuleNodeRender, TheOutputCeilingFollowsTheModuleAndSinglePrecisionIsConverted)
{
    auto node = makeNode (MeterModule::typeIdText);
    setPlain (*node, "testMeter/ceiling", 0.25f);
    node->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> block (2, blockSize);
    // Channel 0 swings to about 1 and has to be limited; channel 1 stays at 0.1, below the
    // ceiling.
    for (int i = 0; i < blockSize; ++i)
        block.setSample (0, i, (float) signalAt (0, i)), block.setSample (1, i, 0.1f);

    juce::MidiBuffer midi;
    // The float version of the call. The module works in double precision, so the samples are
    // converted on the way in and back.
    node->processBlock (block, midi);

    EXPECT_EQ (moduleOf<MeterModule> (*node).ceilingCount, 1);
    // The peak is the ceiling itself. Channel 1 keeps its 0.1, so the ceiling acts on samples and
    // is no gain over the whole block.
    EXPECT_FLOAT_EQ (block.getMagnitude (0, 0, blockSize), 0.25f);
    EXPECT_FLOAT_EQ (block.getSample (1, 17), 0.1f);
}

TEST (ModuleNodeRender, GainReductionIsPublishedAndReadsZeroOnceTheNodeIsBypassed)
{
    auto node = makeNode (MeterModule::typeIdText);
    setPlain (*node, "testMeter/reduction", -6.0f);
    node->prepareToPlay (sampleRate, blockSize);

    auto* readOut = node->getGainReductionParameter();
    ASSERT_NE (readOut, nullptr);

    render (*node, 2);
    // The read-out is one minus the linear gain: -6 dB is a gain of about 0.501, so it shows about
    // 0.499.
    EXPECT_NEAR (readOut->getValue(), 1.0 - std::pow (10.0, -6.0 / 20.0), 1.0e-5);

    // Bypassed and idle: 0, though the module's last values (and its ceiling) still stand.
    setPlain (*node, "device/enabled", 0.0f);
    // Enough for the fade and the rest after it, as the read-out falls to zero once the node is
    // bypassed.
    render (*node, 10);
    ASSERT_TRUE (node->isFullyBypassed());
    EXPECT_EQ (readOut->getValue(), 0.0f);
}

TEST (ModuleNodeRender, ARestingNodeHandsItsBlockOnUntouchedAndItsMeterSeesExactlyThat)
{
    // Stands in for a meter listener and keeps figures of the latest block, plus a count of
    // blocks.
    struct Seen final : KT::Meters::Processor::Listener
    {
        void newAudioBlock (const juce::AudioBuffer<double>& block) override
        {
            ++blocks;
            samples = block.getNumSamples();
            // Starts anew for each block, so the sum can be compared without taking off earlier
            // ones.
            sum = 0.0;

            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    sum += block.getSample (ch, i) * (ch + 1);
        }

        int blocks = 0, samples = 0;
        double sum = 0.0;
    };

    auto node = makeNode (MeterModule::typeIdText);
    node->prepareToPlay (sampleRate, blockSize);
    // Declared after the node and therefore gone before it, which is why it is removed at the end.
    Seen seen;
    node->getOutputMeter().addListener (&seen);

    setPlain (*node, "device/enabled", 0.0f);
    render (*node, 10);
    ASSERT_TRUE (node->isFullyBypassed());

    // Shorter, as long as and longer than the prepared block.
    int first = 0;

    for (const auto length : { 17, blockSize, 2 * blockSize })
    {
        SCOPED_TRACE (length);
        auto block = signalBlock (first, length);
        // A second copy made from the same position, since the node works in place on the first.
        const auto input = signalBlock (first, length);
        first += length;
        juce::MidiBuffer midi;
        const auto blocksBefore = seen.blocks;

        QeltaTest::expectRealtimeSafe ([&] { node->processBlock (block, midi); }, "a resting node's block");

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (block.getSample (ch, i), input.getSample (ch, i)) << ch << " " << i;

        double expected = 0.0;

        // Counts no more channels than the meter has, as it may be set up for fewer than the block
        // carries.
        for (int ch = 0; ch < juce::jmin (2, node->getOutputMeter().getNumChannels()); ++ch)
            for (int i = 0; i < length; ++i)
                expected += input.getSample (ch, i) * (ch + 1);

        EXPECT_EQ (seen.blocks, blocksBefore + 1);
        EXPECT_EQ (seen.samples, length);
        // Both sums add the same values in the same order, so even rounding agrees.
        EXPECT_DOUBLE_EQ (seen.sum, expected);
    }

    node->getOutputMeter().removeListener (&seen);
}

//==============================================================================
// Latency and tail
//==============================================================================
TEST (ModuleNodeLatency, TheNodeReportsTheModulesLatencyPlusItsLookahead)
{
    auto node = makeNode (DelayModule::typeIdText);
    // Known from construction, before the node is prepared.
    EXPECT_EQ (node->getLatencySamples(), DelayModule::shortLatency);

    node->prepareToPlay (sampleRate, blockSize);

    RecordingListener listener;
    node->addListener (&listener);
    // Adding a listener tells it the current values at once, so it needs no query of its own. They
    // are cleared before the part that counts changes.
    EXPECT_EQ (listener.latencies, std::vector<int> { DelayModule::shortLatency });
    EXPECT_EQ (listener.tails, std::vector<double> { 1.5 });
    listener.clear();

    // 5 ms at 48 kHz, told at once on the message thread.
    setPlain (*node, "testDelay/lookahead", 5.0f);
    // 5 * 48000 / 1000 = 240 samples on top of the module's own latency.
    EXPECT_EQ (node->getLatencySamples(), DelayModule::shortLatency + 240);
    EXPECT_EQ (listener.latencies, std::vector<int> { DelayModule::shortLatency + 240 });

    // The floor only lengthens the warm-up of a switched-on node.
    setPlain (*node, "testDelay/floor", 4800.0f);
    render (*node, 1);
    EXPECT_EQ (node->getLatencySamples(), DelayModule::shortLatency + 240);
    // The floor stands in place of the smaller latency and is not added to it: the result is 4800
    // and the reported latency is unchanged.
    EXPECT_EQ (node->getBypassLatencySamples(), 4800);

    node->removeListener (&listener);
}

TEST (ModuleNodeLatency, ALatencyChangeFoundWhileProcessingIsReportedOnceOnTheMessageThread)
{
    auto node = makeNode (DelayModule::typeIdText);
    node->prepareToPlay (sampleRate, blockSize);

    RecordingListener listener;
    node->addListener (&listener);
    listener.clear();

    // A change that affects latency watches the module for two seconds of audio.
    setPlain (*node, "testDelay/linearPhase", 1.0f);
    // Two seconds at 48 kHz, set at once by the change and counted down by the blocks that follow.
    EXPECT_EQ (node->getLatencyPollCountdown(), 96000);

    // Rounded up to whole blocks, as the module switches somewhere inside the last one.
    const auto blocksUntilSwitch = (DelayModule::switchDelaySamples + blockSize - 1) / blockSize;   // the 20th block

    // One block short of the switch: the watch is still running and the old latency still stands.
    render (*node, blocksUntilSwitch - 1);
    EXPECT_GT (node->getLatencyPollCountdown(), 0);
    EXPECT_EQ (node->getReportedLatencySamples(), DelayModule::shortLatency);

    render (*node, 1);
    // Found after 20 blocks, 10240 of the 96000 samples: the watch ends with the first change and
    // does not run out its time.
    EXPECT_EQ (node->getLatencyPollCountdown(), 0);
    EXPECT_EQ (node->getReportedLatencySamples(), DelayModule::longLatency);

    // Found on the processing thread: nothing was told there.
    EXPECT_TRUE (listener.latencies.empty());
    ASSERT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return ! listener.latencies.empty(); }));
    EXPECT_EQ (listener.latencies, std::vector<int> { DelayModule::longLatency });
    // The value the host reads follows with the delivery on the message thread, while the reported
    // one was already up to date on the processing side.
    EXPECT_EQ (node->getLatencySamples(), DelayModule::longLatency);
    EXPECT_TRUE (listener.onMessageThread);

    // More blocks and more messages after the report, to catch a second one for the same change.
    render (*node, 5);
    QeltaTest::pumpMessages (80);
    EXPECT_EQ (listener.latencies.size(), 1u);

    node->removeListener (&listener);
}

TEST (ModuleNodeLatency, AChangeDuringAWatchStartsItAgainAndAnIdleNodeWatchesToo)
{
    auto node = makeNode (DelayModule::typeIdText);
    node->prepareToPlay (sampleRate, blockSize);

    // A second latency-affecting change while a watch runs starts it again from the next
    // block on, in full.
    setPlain (*node, "testDelay/linearPhase", 1.0f);
    render (*node, 3);
    // 96000 - 1536 = 94464 samples left after three blocks.
    EXPECT_EQ (node->getLatencyPollCountdown(), 96000 - 3 * blockSize);

    setPlain (*node, "testDelay/linearPhase", 0.0f);
    // The full time again, before another block has run; the rest of the first watch is dropped.
    EXPECT_EQ (node->getLatencyPollCountdown(), 96000);
    render (*node, 1);
    EXPECT_EQ (node->getLatencyPollCountdown(), 96000 - blockSize);

    // 96000 / 512 is 187 in whole numbers. With the block before, that makes 188 blocks or 96256
    // samples, a little more than the watch, and the countdown has to stop at zero instead of
    // going below it.
    render (*node, 96000 / blockSize);
    ASSERT_EQ (node->getLatencyPollCountdown(), 0);

    // Switched off and settled, the node keeps its module running on silence for a watch
    // asked for now, so that the new latency still arrives and is reported.
    setPlain (*node, "device/enabled", 0.0f);
    render (*node, 10);
    ASSERT_TRUE (node->isFullyBypassed());
    // The module went back to its short latency, so the watch that follows has a change to find.
    ASSERT_EQ (node->getReportedLatencySamples(), DelayModule::shortLatency);

    setPlain (*node, "testDelay/linearPhase", 1.0f);
    juce::MidiBuffer midi;

    for (int b = 0; b < (DelayModule::switchDelaySamples + blockSize - 1) / blockSize; ++b)
    {
        // The block is made outside the guarded call, as the buffer allocates.
        auto block = signalBlock (b * blockSize);
        QeltaTest::expectRealtimeSafe ([&] { node->processBlock (block, midi); }, "an idle block during a latency watch");
    }

    // The delay was counted in processed samples, so the module must have run on through the rest
    // for the new latency to arrive.
    EXPECT_EQ (node->getReportedLatencySamples(), DelayModule::longLatency);
    EXPECT_EQ (node->getLatencyPollCountdown(), 0);
}

TEST (ModuleNodeLatency, TailsAreSanitisedReportedOnChangeAndZeroWhileIdle)
{
    auto node = makeNode (DelayModule::typeIdText);
    node->prepareToPlay (sampleRate, blockSize);
    EXPECT_DOUBLE_EQ (node->getTailLengthSeconds(), 1.5);

    RecordingListener listener;
    node->addListener (&listener);
    listener.clear();

    // Changes the mode, lets one block take it and returns the tail the node then gives.
    const auto tailAfter = [&] (float mode)
    {
        setPlain (*node, "testDelay/tailMode", mode);
        render (*node, 1);
        return node->getTailLengthSeconds();
    };

    // Found while processing, told on the message thread.
    EXPECT_EQ (tailAfter (1.0f), 0.0);    // NaN
    // Waits for this report before the next change; otherwise two changes could be told as one.
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return listener.tails.size() == 1; }));
    EXPECT_EQ (tailAfter (2.0f), 0.0);    // -1 s
    EXPECT_DOUBLE_EQ (tailAfter (0.0f), 1.5);
    // This is the second report and not the third: -1 s became 0, which the listeners already had.
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return listener.tails.size() == 2; }));
    EXPECT_DOUBLE_EQ (tailAfter (3.0f), 1.5);   // 1e-10 s more is no change
    QeltaTest::pumpMessages (60);
    EXPECT_EQ (listener.tails, (std::vector<double> { 0.0, 1.5 }));
    EXPECT_TRUE (listener.onMessageThread);

    setPlain (*node, "device/enabled", 0.0f);
    // After the fade the node is idle, and a resting node has no tail, whatever its module says.
    render (*node, 10);
    EXPECT_EQ (node->getTailLengthSeconds(), 0.0);

    node->removeListener (&listener);
}

TEST (ModuleNodeLatency, ReportsFromOtherThreadsArePostedAndDroppedWhenTheNodeIsGone)
{
    // Declared before the node, since the callback writes to it as long as the node lives.
    std::vector<std::string> order;
    FxModuleProcessor::ModuleHostCallbacks callbacks;
    callbacks.latencyChanged = [&] (int) { order.push_back ("callback"); };

    auto node = makeNode (DelayModule::typeIdText, std::move (callbacks));
    EXPECT_EQ (order, std::vector<std::string> { "callback" });   // told at construction, on this thread
    order.clear();

    RecordingListener listener;
    node->addListener (&listener);
    listener.clear();

    std::thread ([&] { node->notifyLatencyListeners(); }).join();
    // The other thread has finished its call, but messages have not been pumped yet, so the report
    // is still waiting.
    EXPECT_TRUE (listener.latencies.empty());

    ASSERT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return ! listener.latencies.empty(); }));
    EXPECT_EQ (listener.latencies, std::vector<int> { DelayModule::shortLatency });
    // The host's callback takes the same way as the listeners and is told once as well.
    EXPECT_EQ (order, std::vector<std::string> { "callback" });
    EXPECT_TRUE (listener.onMessageThread);

    // Posted, then the node goes: the posted call finds nothing.
    listener.clear();
    std::thread ([&] { node->notifyLatencyListeners(); node->notifyTailLengthListeners(); }).join();
    // Destroyed with both reports still pending. The listener is not removed, because there is no
    // node left to remove it from.
    node.reset();
    QeltaTest::pumpMessages (50);
    EXPECT_TRUE (listener.latencies.empty());
    EXPECT_TRUE (listener.tails.empty());
}

TEST (ModuleNodeLatency, PreparedNodesShareOneTimerThatStopsWithTheLastNode)
{
    // Holding the shared timer here keeps it alive beyond the two nodes, so it can still be asked
    // after they are gone.
    const juce::SharedResourcePointer<Quorvex::FxRack::SharedNotificationTimer> timer;
    // Other users may already be registered, so the counts below are compared with this one and
    // not with zero.
    const auto before = timer->getNumClients();

    auto a = makeNode (DelayModule::typeIdText);
    auto b = makeNode (LevelModule::typeIdText);
    EXPECT_EQ (timer->getNumClients(), before);   // nothing to report before preparing

    a->prepareToPlay (sampleRate, blockSize);
    b->prepareToPlay (sampleRate, blockSize);
    // Prepared a second time on purpose: a node registers once, so the count rises by two and not
    // by three.
    a->prepareToPlay (sampleRate, blockSize);
    EXPECT_EQ (timer->getNumClients(), before + 2);
    EXPECT_TRUE (timer->isRunning());

    a.reset();
    b.reset();
    EXPECT_EQ (timer->getNumClients(), before);

    if (before == 0)
        EXPECT_FALSE (timer->isRunning());
}

TEST (ModuleNodeLatency, ANodeDestroyedByAnotherNodesReportIsNeverCalled)
{
    // The last field is how many reports each node's listener gets. With reporter 0 and victim 1
    // the second node dies before its turn: 1 and 0. With reporter 1 and victim 0 the first node
    // has already been told: 1 and 1. A node that destroys itself leaves its own listener without
    // a report.
    struct Case { int reporter, destroyed; std::vector<int> expectedReports; };

    // Two nodes, both with a latency change found while processing; one's report destroys
    // the other, or the node itself (then its listener added before the destroyer, called
    // after it, hears nothing of a node that is gone).
    for (const auto& c : { Case { 0, 1, { 1, 0 } }, Case { 1, 0, { 1, 1 } }, Case { 0, 0, { 0, 1 } }, Case { 1, 1, { 1, 0 } } })
    {
        SCOPED_TRACE (testing::Message() << "node " << c.reporter << " destroys node " << c.destroyed);

        std::array<std::unique_ptr<CppFxModuleProcessor>, 2> nodes { makeNode (DelayModule::typeIdText),
                                                                      makeNode (DelayModule::typeIdText) };
        std::array<RecordingListener, 2> listeners;

        for (size_t i = 0; i < nodes.size(); ++i)
        {
            nodes[i]->prepareToPlay (sampleRate, blockSize);
            nodes[i]->addListener (&listeners[i]);
            setPlain (*nodes[i], "testDelay/linearPhase", 1.0f);
            // Takes off what adding the listener reported, so the sizes compared below count
            // deliveries alone.
            listeners[i].clear();
            render (*nodes[i], (DelayModule::switchDelaySamples + blockSize - 1) / blockSize);
            ASSERT_EQ (nodes[i]->getReportedLatencySamples(), DelayModule::longLatency);
        }

        // Destroys a node in the middle of a report. It holds a reference to the array's slot, so
        // the slot itself becomes null and can be checked.
        struct Destroyer : FxModuleProcessor::Listener
        {
            void onLatencyChanged (FxModuleProcessor&, int) override { if (armed) victim.reset(); }
            std::unique_ptr<CppFxModuleProcessor>& victim;
            bool armed = false;   // adding a listener tells it the current latency
            explicit Destroyer (std::unique_ptr<CppFxModuleProcessor>& v) : victim (v) {}
        } destroyer (nodes[(size_t) c.destroyed]);

        // Added after the recording listener and called before it; that order makes the cases of
        // self-destruction meaningful.
        nodes[(size_t) c.reporter]->addListener (&destroyer);
        destroyer.armed = true;

        const juce::SharedResourcePointer<Quorvex::FxRack::SharedNotificationTimer> timer;
        // Runs the delivery here and now, without the message loop, so both nodes' reports fall
        // into one round.
        timer->deliverNow();

        EXPECT_EQ (nodes[(size_t) c.destroyed], nullptr);
        EXPECT_EQ (std::vector<int> ({ (int) listeners[0].latencies.size(), (int) listeners[1].latencies.size() }),
                   c.expectedReports);

        // The reporting node is gone in these cases, and with it anything to check or to remove
        // listeners from.
        if (c.reporter == c.destroyed)
            continue;

        EXPECT_EQ (listeners[(size_t) c.reporter].latencies, std::vector<int> { DelayModule::longLatency });

        // The next tick reports nothing again.
        timer->deliverNow();
        EXPECT_EQ (listeners[(size_t) c.reporter].latencies.size(), 1u);
        // The reporter outlives the listeners declared after it, so both are taken off first.
        nodes[(size_t) c.reporter]->removeListener (&destroyer);
        nodes[(size_t) c.reporter]->removeListener (&listeners[(size_t) c.reporter]);
    }
}

TEST (ModuleNodeLatency, HostCallbacksAreToldBeforeListenersAndMayBeEmpty)
{
    std::vector<std::string> order;
    RecordingListener listener;

    struct OrderListener : FxModuleProcessor::Listener
    {
        explicit OrderListener (std::vector<std::string>& o) : order (o) {}
        void onTailLengthChanged (FxModuleProcessor&, double) override { order.push_back ("listener"); }
        std::vector<std::string>& order;
    } orderListener (order);

    FxModuleProcessor::ModuleHostCallbacks callbacks;
    std::vector<double> told;
    // One vector holds the order shared with the listener, the other the values told to the host.
    callbacks.tailLengthChanged = [&] (double seconds) { order.push_back ("callback"); told.push_back (seconds); };

    auto node = makeNode (DelayModule::typeIdText, std::move (callbacks));
    EXPECT_EQ (told, std::vector<double> { 1.5 });   // at construction

    node->prepareToPlay (sampleRate, blockSize);
    node->addListener (&orderListener);
    // Drops the entries from construction and from adding the listener.
    order.clear();

    // Going to rest changes the tail from 1.5 to 0, which is the report followed here.
    setPlain (*node, "device/enabled", 0.0f);
    render (*node, 10);
    // The result of the wait is not needed: if it runs out, the comparison of the order fails.
    QeltaTest::pumpMessagesUntil ([&] { return order.size() >= 2; });
    EXPECT_EQ (order, (std::vector<std::string> { "callback", "listener" }));
    EXPECT_EQ (told.back(), 0.0);
    node->removeListener (&orderListener);

    // Nothing set: the node still works.
    auto plain = makeNode (DelayModule::typeIdText);
    plain->prepareToPlay (sampleRate, blockSize);
    render (*plain, 2);
    EXPECT_FALSE (plain->countsAsBypassed());
}

//==============================================================================
// State
//==============================================================================
const juce::Identifier paramsType { "PARAMS" }, paramType { "PARAM" }, paramIdKey { "paramId" }, indexKey { "index" },
                       nameKey { "name" }, valueKey { "value" }, customType { "CppModuleSessionCustomState" };

TEST (ModuleNodeState, TheTreeHoldsIdentityUiValuesParametersAndCustomState)
{
    auto node = makeNode (LevelModule::typeIdText);
    setPlain (*node, "testLevel/level", 1.5f);
    node->getSavedUiComponents().add (new Quorvex::FxRack::SavedStateUiComponent ("tab"));
    node->getSavedUiComponents()[0]->setValue (2.0f, nullptr);

    const auto state = node->writeStateTree();

    EXPECT_TRUE (state.hasType ("NubboParamTree"));
    EXPECT_EQ (state["uuid"].toString(), node->getUuid().toString());
    // A juce::Uuid as text is 32 hexadecimal digits without dashes.
    EXPECT_EQ (state["uuid"].toString().length(), 32);

    // The order of the children is fixed: properties first, then parameters, then custom state.
    // They are read by position here for that reason.
    const auto properties = state.getChild (0);
    EXPECT_TRUE (properties.hasType ("NubboProperties"));
    EXPECT_EQ (properties.getNumProperties(), 0);
    const auto ui = properties.getChildWithName ("NubboSavedUiProperties");
    ASSERT_EQ (ui.getNumChildren(), 1);
    EXPECT_EQ (ui.getChild (0)["name"].toString(), "tab");
    EXPECT_EQ ((double) ui.getChild (0)["value"], 2.0);

    // Every parameter, the one presets leave out included.
    const auto params = state.getChild (1);
    ASSERT_TRUE (params.hasType (paramsType));
    juce::StringArray ids;
    for (const auto& p : params)
    {
        ids.add (p[paramIdKey].toString());
        // The id was just added, so the size minus one is this entry's position.
        EXPECT_EQ ((int) p[indexKey], ids.size() - 1);
        // The order of the properties is checked too, as a tree keeps it when it is written out.
        EXPECT_EQ (p.getPropertyName (0), indexKey);
        EXPECT_EQ (p.getPropertyName (3), valueKey);
    }
    EXPECT_EQ (ids, juce::StringArray ({ "testLevel/level", "testLevel/kick", "testLevel/private", "device/enabled" }));
    // What is saved is the normalised value and not the plain 1.5.
    EXPECT_FLOAT_EQ ((float) (double) params.getChild (0)[valueKey], parameter (*node, "testLevel/level").getValue());

    // Custom state: only the entry with an id, a size and a successful read.
    ASSERT_EQ (state.getNumChildren(), 3);
    EXPECT_TRUE (state.getChild (2).hasType (customType));
    EXPECT_EQ (state.getChild (2)["stateId"].toString(), "alpha");
    ASSERT_NE (state.getChild (2)["data"].getBinaryData(), nullptr);
    EXPECT_EQ (state.getChild (2)["data"].getBinaryData()->toString(), "abcd");

    // The read-out is never saved.
    auto meter = makeNode (MeterModule::typeIdText);
    for (const auto& p : meter->writeStateTree().getChildWithName (paramsType))
        EXPECT_NE (p[paramIdKey].toString(), "gainReduction");
}

TEST (ModuleNodeState, ABytesRoundTripRestoresANewNode)
{
    auto source = makeNode (LevelModule::typeIdText);
    setPlain (*source, "testLevel/level", 0.75f);
    setPlain (*source, "testLevel/private", 7.0f);
    setPlain (*source, "device/enabled", 0.0f);
    source->getSavedUiComponents().add (new Quorvex::FxRack::SavedStateUiComponent ("page"));
    source->getSavedUiComponents()[0]->setValue (3.0f, nullptr);

    juce::MemoryBlock bytes;
    // Bytes left from earlier use: the node has to replace what the block holds, as a tree behind
    // five foreign bytes could not be read.
    bytes.append ("stale", 5);
    source->getStateInformation (bytes);

    auto target = makeNode (LevelModule::typeIdText);
    // Prepared before the state arrives, so the restored values have to travel through the queue
    // like any change.
    target->prepareToPlay (sampleRate, blockSize);

    RecordingListener listener;
    target->addListener (&listener);
    auto& module = moduleOf<LevelModule> (*target);
    module.clearCalls();

    target->setStateInformation (bytes.getData(), (int) bytes.getSize());

    // The identity comes along with the state, so the restored node takes the place of the saved
    // one.
    EXPECT_EQ (target->getUuid(), source->getUuid());
    EXPECT_FLOAT_EQ (parameter (*target, "testLevel/level").convertFrom0to1 (parameter (*target, "testLevel/level").getValue()), 0.75f);
    EXPECT_FLOAT_EQ (parameter (*target, "testLevel/private").convertFrom0to1 (parameter (*target, "testLevel/private").getValue()), 7.0f);
    EXPECT_FALSE (target->getEnabledParameter()->getValue() > 0.5f);
    ASSERT_EQ (target->getSavedUiComponents().size(), 1);
    EXPECT_EQ (target->getSavedUiComponents()[0]->getStoredValue(), 3.0f);
    EXPECT_EQ (module.restoredStates, juce::StringArray ({ "alpha=abcd" }));
    EXPECT_EQ (listener.restored.size(), 1u);
    EXPECT_FALSE (target->isLoadingState());

    // The values wait for the processing thread. The switch-off applies at once, with
    // no fade: the first block is the dry signal.
    EXPECT_TRUE (module.getCalls().empty());
    // The module is not called at all for this block, so the values are still waiting afterwards.
    const auto block = render (*target, 1)[0];
    EXPECT_EQ (module.processCount, 0);
    EXPECT_DOUBLE_EQ (block.getSample (0, 100), signalAt (0, 100));

    // The first block with the module running takes the values that were restored while it was
    // off.
    setPlain (*target, "device/enabled", 1.0f);
    render (*target, 1);
    EXPECT_EQ (module.getValue (LevelModule::level), 0.75f);
    EXPECT_EQ (module.getValue (LevelModule::privateSetting), 7.0f);

    target->removeListener (&listener);
}

// A saved entry with three ways to name a parameter, and the one it should change.
struct ParamLookupCase
{
    const char* what;
    int index;
    const char* paramId;
    const char* name;
    const char* expectedChanged;   // null: nothing changes
};

class ModuleNodeStateLookup : public ::testing::TestWithParam<ParamLookupCase> {};

TEST_P (ModuleNodeStateLookup, ASavedParameterIsFoundByPositionIdOrName)
{
    const auto& c = GetParam();
    auto node = makeNode (LevelModule::typeIdText);

    juce::ValueTree entry (paramType);
    entry.setProperty (indexKey, c.index, nullptr);
    entry.setProperty (paramIdKey, c.paramId, nullptr);
    entry.setProperty (nameKey, c.name, nullptr);
    // A normalised value, compared below as it is.
    entry.setProperty (valueKey, 0.25, nullptr);

    juce::ValueTree params (paramsType);
    params.appendChild (entry, nullptr);
    // Parameters alone, without identity or properties: a tree that lacks the other parts has to
    // be readable.
    juce::ValueTree state ("NubboParamTree");
    state.appendChild (params, nullptr);

    // The values before reading, to show that the parameters an entry does not mean stay as they
    // were.
    std::vector<float> before;
    for (auto* p : node->getParameters())
        before.push_back (p->getValue());

    node->readStateTree (state);

    for (int i = 0; i < node->getParameters().size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (node->getParameters()[i]);
        // With no expected id this is false for each parameter, so the whole list has to be
        // unchanged.
        const auto shouldChange = c.expectedChanged != nullptr && p->getParameterID() == c.expectedChanged;
        EXPECT_EQ (p->getValue(), shouldChange ? 0.25f : before[(size_t) i]) << p->getParameterID();
    }
}

// The id decides over the index: an entry at 0 with the id of "private" changes "private". The
// name is used when the id is unknown. In "unknown" the index 1 exists, but neither id nor name
// fits, so nothing changes. The last row has a name that would fit, yet the id of the read-out
// rules the entry out.
INSTANTIATE_TEST_SUITE_P (Cases, ModuleNodeStateLookup, ::testing::Values (
    ParamLookupCase { "byIndex",          0, "testLevel/level",   "Level",   "testLevel/level" },
    ParamLookupCase { "movedToAnIndex",   0, "testLevel/private", "x",       "testLevel/private" },
    ParamLookupCase { "indexOutside",    99, "testLevel/kick",    "x",       "testLevel/kick" },
    ParamLookupCase { "byNameOnly",       5, "old/id",            "Private", "testLevel/private" },
    ParamLookupCase { "unknown",          1, "old/id",            "Nothing", nullptr },
    ParamLookupCase { "readOutNeverRead", 0, "gainReduction",     "Level",   nullptr }),
    [] (const auto& info) { return std::string (info.param.what); });

TEST (ModuleNodeState, TreesOfAnotherKindChangeNothingAndReadingAddsTheUiList)
{
    auto node = makeNode (LevelModule::typeIdText);
    const auto uuid = node->getUuid();
    const auto level = parameter (*node, "testLevel/level").getValue();

    node->setStateInformation ("not a tree", 10);
    // No data at all, which must be as harmless as data that is no tree.
    node->setStateInformation (nullptr, 0);

    juce::ValueTree other ("FxNodeParams");
    // A valid identity in a tree of the wrong type, so that taking it over would show.
    other.setProperty ("uuid", juce::Uuid().toString(), nullptr);
    node->readStateTree (other);

    EXPECT_EQ (node->getUuid(), uuid);
    EXPECT_EQ (parameter (*node, "testLevel/level").getValue(), level);
    EXPECT_FALSE (node->isLoadingState());

    // An empty "uuid" keeps the identity; a tree without a saved-UI list gains one.
    juce::ValueTree state ("NubboParamTree");
    state.setProperty ("uuid", "", nullptr);
    state.appendChild (juce::ValueTree ("NubboProperties"), nullptr);
    // Reading adds to the tree it is given. A ValueTree is a handle to shared data, so the
    // caller's variable sees the addition.
    node->readStateTree (state);
    EXPECT_EQ (node->getUuid(), uuid);
    EXPECT_TRUE (state.getChild (0).getChildWithName ("NubboSavedUiProperties").isValid());
}

TEST (ModuleNodeState, ThePresetFilterKeepsWhatPresetsStore)
{
    auto node = makeNode (LevelModule::typeIdText);
    auto state = node->writeStateTree();
    // Also a handle: what is appended here appears in the state itself.
    auto params = state.getChildWithName (paramsType);

    // A mapped copy of the parameter presets leave out, as the rack marks it.
    auto mapped = params.getChild (2).createCopy();
    mapped.setProperty ("macroParameter", 3, nullptr);
    // The entry is a copy because a tree has one parent at a time. There are now two entries with
    // this id, one plain and one mapped.
    params.appendChild (mapped, nullptr);

    juce::ValueTree uiEntry (paramType);
    uiEntry.setProperty (nameKey, "tab", nullptr);
    state.getChild (0).appendChild (juce::ValueTree ("NubboSavedUiProperties"), nullptr);
    state.getChild (0).getChild (0).appendChild (uiEntry, nullptr);

    node->applyPresetStateInformationFilter (state);

    juce::StringArray kept;
    for (const auto& p : state.getChildWithName (paramsType))
        kept.add (p[paramIdKey].toString());

    // The plain entry of "private" is gone and the mapped one stays at the end, so the filter
    // looks at the mark as well as at the id.
    EXPECT_EQ (kept, juce::StringArray ({ "testLevel/level", "testLevel/kick", "device/enabled", "testLevel/private" }));

    const auto strippedEntry = state.getChildWithName (paramsType).getChild (3);
    // The mapping survives while position, name and value go: a preset says what the parameter is
    // mapped to but not what it was set to.
    EXPECT_FALSE (strippedEntry.hasProperty (indexKey) || strippedEntry.hasProperty (nameKey) || strippedEntry.hasProperty (valueKey));
    EXPECT_EQ ((int) strippedEntry["macroParameter"], 3);

    EXPECT_FALSE (state.getChildWithName (customType).isValid());
    EXPECT_EQ (state.getChild (0).getChild (0).getNumChildren(), 1);   // saved-UI values stay
}

//==============================================================================
// Real-time safety
//==============================================================================
TEST (ModuleNodeRealtime, ProcessingNeitherAllocatesNorLocks)
{
    // One module of each kind: plain gain, delay with latency, read-out with ceiling, and more
    // channels than the block, which takes the route over work memory.
    for (const auto* typeId : { LevelModule::typeIdText, DelayModule::typeIdText, MeterModule::typeIdText, SidechainModule::typeIdText })
    {
        SCOPED_TRACE (typeId);
        auto node = makeNode (typeId);
        node->prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<double> block (2, blockSize);
        juce::AudioBuffer<float> floatBlock (2, blockSize);
        juce::MidiBuffer midi;

        // A first block settles what a module publishes once (a gain-reduction change
        // notifies its listeners).
        node->processBlock (block, midi);

        // Runs a number of double blocks and one float block under the guard. Filling the buffer
        // is inside too, as it does not allocate.
        const auto run = [&] (int blocks)
        {
            QeltaTest::expectRealtimeSafe ([&]
            {
                for (int b = 0; b < blocks; ++b)
                {
                    for (int i = 0; i < blockSize; ++i)
                        block.setSample (0, i, signalAt (0, b * blockSize + i)), block.setSample (1, i, 0.0);

                    node->processBlock (block, midi);
                }

                node->processBlock (floatBlock, midi);
            });
        };

        run (4);

        // Changes queued on this thread, then taken, switched off and on, with the
        // latency watch running on a latency-affecting module.
        if (auto* linearPhase = node->getParameterById ("testDelay/linearPhase"))
            linearPhase->setValueNotifyingHost (1.0f);

        setPlain (*node, "device/enabled", 0.0f);
        // Twelve blocks, of which the fade takes five, so the resting state is covered as well.
        run (12);
        setPlain (*node, "device/enabled", 1.0f);
        // Thirty blocks take in the warm-up, the fade-in and the rest of the module's switch to
        // its other latency.
        run (30);

        // Lets the reports waiting for the message thread arrive while the node is still there.
        QeltaTest::pumpMessages (40);
    }
}

} // namespace

//==============================================================================
namespace
{
    // The least an editor can be: the test asks where it comes from and not what it shows.
    struct PlainEditor : juce::AudioProcessorEditor
    {
        explicit PlainEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) {}
    };

    // A plain function has no state of its own, so it leaves the node it was called with here for
    // the test to compare.
    FxModuleProcessor* nodeAskedForAnEditor = nullptr;

    juce::AudioProcessorEditor* makePlainEditor (FxModuleProcessor& node)
    {
        nodeAskedForAnEditor = &node;
        // Made with new and handed over; whoever asked for the editor has to delete it.
        return new PlainEditor (node.getAudioProcessor());
    }

    /** Installs a factory (or none) for one test and puts the previous one back: other
        tests of the process may have installed the editor layer's. */
    struct ScopedEditorFactory
    {
        explicit ScopedEditorFactory (FxModuleProcessor::EditorFactory factory)  { FxModuleProcessor::setEditorFactory (factory); }
        ~ScopedEditorFactory()                                                   { FxModuleProcessor::setEditorFactory (previous); }

        // Initialised before the constructor's body runs, so it holds the factory from before the
        // change. Nested objects undo themselves from the inside out.
        const FxModuleProcessor::EditorFactory previous = FxModuleProcessor::getEditorFactory();
    };
}

TEST (ModuleNodeEditor, ComesOnlyFromTheFactoryTheEditorLayerInstalls)
{
    // Removes whatever is installed first, since the checks below depend on there being no
    // factory.
    const ScopedEditorFactory noFactory (nullptr);
    CppFxModuleProcessor node ("qx_cppfx_gain", nullptr, nullptr, {});
    EXPECT_FALSE (node.hasEditor());
    EXPECT_EQ (node.createEditorIfNeeded(), nullptr);

    {
        const ScopedEditorFactory factory (&makePlainEditor);
        EXPECT_TRUE (node.hasEditor());

        // Dies at the end of the inner scope, before the factory is put back and well before the
        // node, as JUCE expects an editor to go before its processor.
        std::unique_ptr<juce::AudioProcessorEditor> editor (node.createEditorIfNeeded());
        EXPECT_NE (dynamic_cast<PlainEditor*> (editor.get()), nullptr);
        EXPECT_EQ (nodeAskedForAnEditor, static_cast<FxModuleProcessor*> (&node));
        // The node knows its editor without being told by the test.
        EXPECT_EQ (node.getActiveEditor(), editor.get());
    }

    // The inner object put back what it found, which is the null set at the start of the test.
    EXPECT_FALSE (node.hasEditor());
}
