#include "core/ModuleCatalogue.h"
#include "module-host/ModuleRegistry.h"
#include "rack/Processor.h"

#include "support/GappedNoise.h"
#include "support/BuiltInRack.h"
#include "support/MessageLoop.h"
#include "support/TestWrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

// A rack prepared again after playing renders what a new rack renders: one rack per
// module type, holding one node of it at its defaults, played in real time at another
// rate, released and prepared offline, against a new rack prepared offline once. What
// the node, its row and the rack keep around the module (bypass and dry-delay lines,
// fades, warm-up) must start afresh as the module does.

namespace
{
using QeltaTest::TestWrapper;

constexpr double rate = 48000.0;
constexpr int blockSize = 256;

juce::ValueTree rackStateWith (const char* typeId)
{
    auto state = QeltaTest::singleGainRackState();
    state.getChildWithName ("FxRack").getChild (0).getChildWithName ("FxNodes").getChild (0)
         .setProperty ("FxNodeType", juce::String (typeId), nullptr);
    return state;
}

/** Noise in three parts, the middle one silent. */
juce::AudioBuffer<double> makeProbe (uint32_t seed, int numSamples, bool withSilence)
{
    return QeltaTest::makeGappedNoise<double> (seed, numSamples, withSilence);
}

void play (TestWrapper& wrapper, juce::AudioBuffer<double>& audio, int maximumBlock)
{
    juce::MidiBuffer midi;

    for (int position = 0; position < audio.getNumSamples(); position += maximumBlock)
    {
        const auto n = juce::jmin (maximumBlock, audio.getNumSamples() - position);
        juce::AudioBuffer<double> block (audio.getArrayOfWritePointers(), 2, position, n);
        wrapper.processBlock (block, midi);
    }
}

juce::AudioBuffer<double> bounce (TestWrapper& wrapper)
{
    wrapper.setNonRealtime (true);
    wrapper.prepareToPlay (rate, blockSize);
    QeltaTest::pumpMessages (1);

    auto audio = makeProbe (12345u, (int) (rate * 0.6), true);
    play (wrapper, audio, blockSize);
    return audio;
}

std::string firstDifference (const juce::AudioBuffer<double>& a, const juce::AudioBuffer<double>& b)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            if (a.getSample (c, i) != b.getSample (c, i))
                return "channel " + std::to_string (c) + " differs from sample " + std::to_string (i);

    return {};
}

juce::StringArray typeIdsIn (const Quorvex::FxRack::Processor& rack)
{
    juce::StringArray ids;

    for (int r = 0; r < rack.getNumRows(); ++r)
        if (auto* row = rack.getRow (r))
            for (int i = 0; i < row->getNumNodes(); ++i)
                if (auto* module = dynamic_cast<Quorvex::FxRack::FxModuleProcessor*> (row->getNodeProcessor (i)))
                    ids.add (module->getModuleTypeId());

    return ids;
}

TEST (RackPreparedAgain, ARackOfEachModuleTypeRendersLikeANewOne)
{
    for (const auto& row : Quorvex::CppFx::moduleRegistry)
    {
        if (row.create == nullptr)
            continue;

        SCOPED_TRACE (row.getTypeId());

        TestWrapper fresh { TestWrapper::stereoBuses() };
        fresh.getRack()->setStateInformation (rackStateWith (row.getTypeId()));
        const auto expected = bounce (fresh);
        // The rack keeps sample delays for its own latency compensation: a row of one
        // alone leaves it with none.
        if (*row.typeId != Quorvex::sampleDelayTypeId)
            ASSERT_EQ (typeIdsIn (*fresh.getRack()), juce::StringArray (row.getTypeId()));

        // Played at another rate (every part built again) and at the same rate and block
        // size (where what can be kept is kept).
        for (const auto& [firstRate, firstBlockSize] : { std::pair { 44100.0, 512 }, std::pair { rate, blockSize } })
        {
            SCOPED_TRACE (firstRate);

            TestWrapper played { TestWrapper::stereoBuses() };
            played.getRack()->setStateInformation (rackStateWith (row.getTypeId()));
            played.setNonRealtime (false);
            played.prepareToPlay (firstRate, firstBlockSize);
            QeltaTest::pumpMessages (1);
            auto noise = makeProbe (777u, (int) firstRate, false);
            play (played, noise, firstBlockSize);
            played.releaseResources();

            EXPECT_EQ (firstDifference (expected, bounce (played)), "");
        }
    }
}

} // namespace
