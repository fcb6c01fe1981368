#include "module-host/ModuleParameterBindings.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
using Quorvex::FxRack::ModuleParameterBindings;

/** 70 host parameters (plain range 0..100) bound to module parameters 1000 + i, listed
    in the reverse of their controls' order, and two more host parameters without one. */
struct SeventyBindings
{
    SeventyBindings()
    {
        for (int i = 0; i < 72; ++i)
            parameters.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("p" + juce::String (i), 1),
                                                                              "P", 0.0f, 100.0f, 0.0f));

        for (int i = 0; i < 70; ++i)
            bindings.add (1000 + i, 69 - i, i, *parameters[(size_t) i], 100.0f, false, false);

        bindings.finalise (72);
    }

    std::vector<std::pair<int, float>> take()
    {
        std::vector<std::pair<int, float>> sent;
        bindings.takeChanges ([&] (int index, float value) { sent.push_back ({ index, value }); });
        return sent;
    }

    std::vector<std::unique_ptr<juce::AudioParameterFloat>> parameters;
    ModuleParameterBindings bindings;
};

TEST (ModuleParameterBindings, ChangesAreTakenOnceInTheOrderOfTheControls)
{
    SeventyBindings s;

    // Host parameter 66 has order 3 and host parameter 3 order 66: the second lies in
    // the second word of the bit set.
    ASSERT_NE (s.bindings.markChanged (3, 0.25f), nullptr);
    ASSERT_NE (s.bindings.markChanged (66, 0.5f), nullptr);
    ASSERT_NE (s.bindings.markChanged (66, 0.75f), nullptr);

    EXPECT_EQ (s.take(), (std::vector<std::pair<int, float>> { { 1066, 75.0f }, { 1003, 25.0f } }));
    EXPECT_TRUE (s.take().empty());
    EXPECT_FALSE (s.bindings.hasPendingChanges());

    // Host parameters without a binding, and indexes outside the table, queue nothing.
    for (const auto index : { 70, 71, -1, 500 })
        EXPECT_EQ (s.bindings.markChanged (index, 1.0f), nullptr) << index;

    EXPECT_TRUE (s.take().empty());

    // Everything at once, with each parameter's current value.
    s.parameters[10]->setValueNotifyingHost (0.1f);
    s.bindings.markAllChanged();
    const auto all = s.take();
    ASSERT_EQ (all.size(), 70u);
    EXPECT_EQ (all.front().first, 1069);
    EXPECT_EQ (all.back().first, 1000);
    EXPECT_FLOAT_EQ (all[59].second, 10.0f);   // host parameter 10 has order 59
}

TEST (ModuleParameterBindings, PushingEverythingDropsWhatWasQueued)
{
    SeventyBindings s;
    s.bindings.markChanged (5, 1.0f);

    std::vector<int> pushed;
    s.bindings.pushAll ([&] (int index, float) { pushed.push_back (index); });

    EXPECT_EQ (pushed.size(), 70u);
    EXPECT_EQ (pushed.front(), 1069);
    EXPECT_TRUE (s.take().empty());
}

TEST (ModuleParameterBindings, AWriterOnAnotherThreadNeverLosesItsLastValue)
{
    SeventyBindings s;
    constexpr int numWrites = 20000;
    std::atomic<bool> done { false };

    std::thread writer ([&]
    {
        for (int i = 1; i <= numWrites; ++i)
        {
            s.bindings.markChanged (2, (float) i / numWrites);
            s.bindings.markChanged (65, (float) i / numWrites);
        }

        done = true;
    });

    std::vector<float> seen[2];
    const auto takeAll = [&]
    {
        s.bindings.takeChanges ([&] (int index, float value) { seen[index == 1002 ? 0 : 1].push_back (value); });
    };

    while (! done.load())
        takeAll();

    writer.join();
    takeAll();

    for (const auto& values : seen)
    {
        ASSERT_FALSE (values.empty());
        EXPECT_FLOAT_EQ (values.back(), 100.0f);
        EXPECT_TRUE (std::is_sorted (values.begin(), values.end()));   // never an older value after a newer one
    }
}

} // namespace
