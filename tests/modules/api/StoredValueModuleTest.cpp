/*
 * Checks how a StoredValueModule keeps parameter values and when it runs its initialise step,
 * using a small subclass that records both. Values enter through setParameter, are clamped and
 * snapped to the table, and come out of getStoredValue and the parameterChanged hook. Rate and
 * block size arrive through prepare, or through process when the module is not initialised, and
 * initialise logs what it finds. Each test builds its own module, so no record crosses from one
 * test to the next.
 */
#include "modules/api/StoredValueModule.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
using namespace Quorvex;
using namespace Quorvex::CppFx;

// After the unit come default, lowest, highest and step; the expected values in the tests below
// follow from these numbers.
const CppModuleParameterRow rows[]
{
    { "s/level", "Level", "dB", -6.0, -24.0, 12.0, 0.5, 0, "slider", "", 0.0, false, CppModuleLatencyRole::none, {} },
    { "s/mode",  "Mode",  "",    1.0,   0.0,  2.0, 1.0, 1, "list", "", 0.0, false, CppModuleLatencyRole::none, { "A", "B", "C" } },
};

/** Records what the lifecycle tells it. */
class Module final : public StoredValueModule<2>
{
public:
    Module() : StoredValueModule ({ "qx_test_stored", "Stored", "Test" }, rows, {}, standardOversampling) {}

    struct Change { int index; double value, previous; };

    // Passes on the block size alone and leaves the audio untouched, so the tests can pass a null
    // buffer and 0 channels.
    void process (double**, int, int numSamples) override { initialiseIfNeeded (numSamples); }

    std::vector<Change> changes;
    std::vector<double> initialisedRates;
    std::vector<int> initialisedBlocks;
    // Starts as true, so finding false later proves that initialise ran and saw the flag still
    // unset.
    bool initialisedFlagWhileInitialising = true;

    using StoredValueModule::maximumBlockSize;

protected:
    // Rate and block size must be in place before this call, because it copies them as they are at
    // that moment.
    void initialise() override
    {
        initialisedFlagWhileInitialising = initialised;
        initialisedRates.push_back (sampleRate);
        initialisedBlocks.push_back (maximumBlockSize);
    }

    // The value is the stored one, not the raw input: 3.3 arrives as 3.5.
    void parameterChanged (int index, double value, double previous) override { changes.push_back ({ index, value, previous }); }
};

TEST (StoredValueModule, StoresClampedSnappedValuesAndTellsTheModule)
{
    Module module;
    EXPECT_EQ (module.getStoredValue (0), -6.0);
    EXPECT_EQ (module.getStoredValue (1), 1.0);
    // An index outside the table reads as 0.0 instead of failing.
    EXPECT_EQ (module.getStoredValue (2), 0.0);
    EXPECT_EQ (module.getStoredValue (-1), 0.0);

    struct Case { int index; float value; double stored; };

    constexpr auto infinity = std::numeric_limits<float>::infinity();

    // The cases share one module and run in order. Each moves its parameter to a new value (index
    // 0 goes -6, 3.5, 12, -24, 12, -24), so exactly one notification is due each time.
    for (const auto c : { Case { 0, 3.3f, 3.5 }, Case { 0, 40.0f, 12.0 }, Case { 0, -99.0f, -24.0 }, Case { 1, 1.6f, 2.0 },
                          Case { 0, infinity, 12.0 }, Case { 0, -infinity, -24.0 }, Case { 1, -infinity, 0.0 },
                          Case { 1, infinity, 2.0 } })
    {
        // Must be read before the set, which overwrites it.
        const auto before = module.getStoredValue (c.index);
        module.changes.clear();
        module.setParameter (c.index, c.value);
        EXPECT_EQ (module.getStoredValue (c.index), c.stored) << c.value;
        ASSERT_EQ (module.changes.size(), 1u) << c.value;
        EXPECT_EQ (module.changes[0].index, c.index);
        EXPECT_EQ (module.changes[0].value, c.stored);
        EXPECT_EQ (module.changes[0].previous, before);
    }

    // Indices out of range and values that are not numbers change nothing and say nothing.
    module.changes.clear();
    module.setParameter (2, 1.0f);
    module.setParameter (-1, 1.0f);
    module.setParameter (0, std::numeric_limits<float>::quiet_NaN());
    module.setParameter (1, -std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE (module.changes.empty());
    // Both are what the last case for each index left behind.
    EXPECT_EQ (module.getStoredValue (0), -24.0);
    EXPECT_EQ (module.getStoredValue (1), 2.0);
}

TEST (StoredValueModule, InitialisesAtThePreparedRateAndAgainAfterAReset)
{
    Module module;
    EXPECT_FALSE (module.isInitialised());
    EXPECT_EQ (module.getSampleRate(), 44100.0);

    // Before any prepare, processing initialises at the fallback rate with the block given.
    module.process (nullptr, 0, 32);
    EXPECT_TRUE (module.isInitialised());
    EXPECT_EQ (module.initialisedRates, std::vector<double> { 44100.0 });
    EXPECT_EQ (module.initialisedBlocks, std::vector<int> { 32 });
    EXPECT_FALSE (module.initialisedFlagWhileInitialising);

    module.prepare (96000.0, 256);
    module.process (nullptr, 0, 64);   // already initialised: nothing again
    EXPECT_EQ (module.initialisedRates, (std::vector<double> { 44100.0, 96000.0 }));
    // Still 256 from prepare: the block of 64 did not replace it, as the module was already
    // initialised.
    EXPECT_EQ (module.maximumBlockSize, 256);

    module.reset();
    EXPECT_FALSE (module.isInitialised());
    module.process (nullptr, 0, 128);
    EXPECT_TRUE (module.isInitialised());
    // The reset kept the prepared rate of 96000, while the block size comes from the next process
    // call.
    EXPECT_EQ (module.initialisedRates, (std::vector<double> { 44100.0, 96000.0, 96000.0 }));
    EXPECT_EQ (module.maximumBlockSize, 128);

    // A rate of 0 or less falls back to 44,100, a block below 1 to 1.
    module.prepare (0.0, 0);
    EXPECT_EQ (module.getSampleRate(), 44100.0);
    EXPECT_EQ (module.maximumBlockSize, 1);
    module.prepare (-48000.0, -5);
    EXPECT_EQ (module.getSampleRate(), 44100.0);
}

TEST (StoredValueModule, OversamplingChoicesAreTableData)
{
    Module module;
    EXPECT_TRUE (module.supportsOversampling());
    ASSERT_EQ (module.getNumOversamplingFactors(), 4);

    for (int choice = 0; choice < 4; ++choice)
        EXPECT_EQ (module.getOversamplingFactor (choice), 2 << choice);

    // A choice outside 0 to 3 gives factor 1, while the valid ones give 2, 4, 8 and 16.
    EXPECT_EQ (module.getOversamplingFactor (4), 1);
    EXPECT_EQ (module.getOversamplingFactor (-1), 1);
}
}
