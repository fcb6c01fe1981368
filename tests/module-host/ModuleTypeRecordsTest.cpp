// Nodes of the registry's types: what a type says of itself is read once per process and
// shared, and a node builds its own module and no other, prepared or not.

#include "module-host/CppFxModuleProcessor.h"
#include "module-host/CppModuleFactory.h"
#include "module-host/ModuleRegistry.h"
#include "module-host/oversampling/CppOversamplingSwitcher.h"
#include "module-host/oversampling/OversamplingParameters.h"
#include "core/ModuleCatalogue.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
using namespace Quorvex;
using Quorvex::FxRack::CppFxModuleProcessor;
using Quorvex::FxRack::CppModuleFactory;

// Counts the calls of countedCreate since it was last set to 0. The tests share it, so each resets
// it just before the step it measures.
std::atomic<int> made { 0 };

std::unique_ptr<CppModuleProcessor> countedCreate (const char* typeId)
{
    ++made;
    return CppFx::createModule (typeId);
}

/** The registry, with every module it builds counted. */
const CppModuleFactory& countingRegistry()
{
    // Differs from the registry's own factory in the create function alone, so nodes still find
    // the kept records. Being static, it outlives the nodes that the tests make with it.
    static const CppModuleFactory factory { CppModuleFactory::registry().isKnownTypeId, &countedCreate,
                                            CppModuleFactory::registry().getModuleInfo,
                                            CppModuleFactory::registry().findKeptRecords };
    return factory;
}

/** The registry without its kept records: every node reads its type from a fresh module. */
const CppModuleFactory& readingRegistry()
{
    // Uses the registry's plain create function, so modules built here to read a type from do not
    // add to the count in made.
    static const CppModuleFactory factory { CppModuleFactory::registry().isKnownTypeId,
                                            CppModuleFactory::registry().createModule,
                                            CppModuleFactory::registry().getModuleInfo };
    return factory;
}

// The null pointers and empty callbacks are the same for each node, so two nodes differ in nothing
// but their type and factory.
std::unique_ptr<CppFxModuleProcessor> makeNode (const juce::String& typeId, const CppModuleFactory& factory)
{
    return std::make_unique<CppFxModuleProcessor> (typeId, nullptr, nullptr, CppFxModuleProcessor::ModuleHostCallbacks {}, factory);
}

// A linear-phase equaliser (over a megabyte once prepared), dynamics with a lookahead
// latency parameter and output read-outs, a tempo-synced delay, a sidechained de-esser.
const juce::String types[] { ModuleTypeId::eqPeakV2, ModuleTypeId::eqLowCutV2, ModuleTypeId::compressor,
                             ModuleTypeId::delay, ModuleTypeId::deesser, ModuleTypeId::saturator };

// Builds one node to warm up the kept records, counts the modules made for a second, then compares
// that node with one that read its type afresh. Equal results show that sharing the records loses
// nothing.
TEST (ModuleTypeRecords, ANodeReadsItsTypeFromTheKeptRecordsAndBuildsOnlyItsOwnModule)
{
    for (const auto& typeId : types)
    {
        makeNode (typeId, countingRegistry());   // the first of the type in the process may read it

        // Reset after the warm-up node, which may have built one module to read from besides its
        // own; the next node is held to exactly 1.
        made = 0;
        const auto node = makeNode (typeId, countingRegistry());
        EXPECT_EQ (made.load(), 1) << typeId << ": its own module, nothing to read records from";

        // The kept records say what a fresh module says.
        const auto fresh = makeNode (typeId, readingRegistry());
        // Asserted because the loop uses one index for both parameter lists.
        ASSERT_EQ (node->getParameters().size(), fresh->getParameters().size()) << typeId;

        for (int i = 0; i < node->getParameters().size(); ++i)
        {
            EXPECT_EQ (node->getParameters()[i]->getName (64), fresh->getParameters()[i]->getName (64)) << typeId;
            const auto* kept = dynamic_cast<juce::RangedAudioParameter*> (node->getParameters()[i]);
            const auto* read = dynamic_cast<juce::RangedAudioParameter*> (fresh->getParameters()[i]);
            // Both casts must succeed or both must fail. Past the null check on kept below, read
            // is therefore not null either.
            ASSERT_EQ (kept != nullptr, read != nullptr) << typeId << " " << i;

            if (kept == nullptr)
                continue;

            EXPECT_EQ (kept->getParameterID(), read->getParameterID()) << typeId;
            EXPECT_EQ (kept->getDefaultValue(), read->getDefaultValue()) << kept->getParameterID();
            EXPECT_EQ (kept->getNormalisableRange().start, read->getNormalisableRange().start) << kept->getParameterID();
            EXPECT_EQ (kept->getNormalisableRange().end, read->getNormalisableRange().end) << kept->getParameterID();
            EXPECT_EQ (kept->getNormalisableRange().skew, read->getNormalisableRange().skew) << kept->getParameterID();
        }

        EXPECT_EQ (node->getParameterBindings().size(), fresh->getParameterBindings().size()) << typeId;
        EXPECT_EQ (node->getLatencyParameter() != nullptr, fresh->getLatencyParameter() != nullptr) << typeId;
        EXPECT_EQ (node->getModuleUiInfo().elements.size(), fresh->getModuleUiInfo().elements.size()) << typeId;
        EXPECT_EQ (node->getModuleUiInfo().toolTips.size(), fresh->getModuleUiInfo().toolTips.size()) << typeId;
        // Two empty lists would also compare equal above, so this makes sure that there was
        // something to compare.
        EXPECT_GT (node->getModuleUiInfo().toolTips.size(), 0) << typeId;
        EXPECT_EQ (node->getModuleInfo().numOutputParameters, fresh->getModuleInfo().numOutputParameters) << typeId;
        // Compares addresses, not contents. The temporary second node lives until the end of the
        // statement, so both nodes exist at once and equal addresses mean one shared object.
        EXPECT_EQ (&node->getModuleUiInfo(), &makeNode (typeId, countingRegistry())->getModuleUiInfo())
            << typeId << ": one description per type, not per node";
    }
}

// Follows the module count through prepareToPlay, first at the initial oversampling setting and
// then with the factor raised, and checks by pointer which module instance the switcher is
// running.
TEST (ModuleTypeRecords, AFirstPrepareBuildsNoSecondModuleUnlessOversampled)
{
    int oversamplable = 0;

    for (const auto& typeId : types)
    {
        const auto node = makeNode (typeId, countingRegistry());

        // Types without an oversampling switcher have nothing to test here; the count at the end
        // makes sure that not all of them were skipped.
        if (node->getOversamplingSwitcher() == nullptr)
            continue;

        ++oversamplable;
        // Reset once the node exists, so that its own module is not counted, just those that
        // prepareToPlay would add.
        made = 0;
        node->prepareToPlay (48000.0, 512);
        EXPECT_EQ (made.load(), 0) << typeId << ": at 1x the node's own module is the one heard";

        juce::AudioBuffer<double> block (node->getTotalNumInputChannels(), 512);
        block.clear();
        juce::MidiBuffer midi;
        node->processBlock (block, midi);

        const auto current = node->getOversamplingSwitcher()->getCurrentCppProcessor();
        ASSERT_NE (current, nullptr) << typeId;
        // Pointer equality: the switcher runs the very instance the node owns, not an equal copy.
        EXPECT_EQ (current->getModule(), node->getModule()) << typeId;

        // Oversampled, the path at the higher rate has an instance of its own.
        const auto oversampled = makeNode (typeId, countingRegistry());
        auto* factor = oversampled->getOversamplingParameter();
        // setValueNotifyingHost takes a normalised value from 0 to 1, so the wanted setting of 1
        // is converted first. It has to be set before prepareToPlay, where the additional instance
        // is expected to be built.
        factor->setValueNotifyingHost (factor->convertTo0to1 (1.0f));
        made = 0;
        oversampled->prepareToPlay (48000.0, 512);
        // A lower bound, as the test does not fix how many instances the oversampled path may
        // need.
        EXPECT_GE (made.load(), 1) << typeId;
        oversampled->processBlock (block, midi);
        EXPECT_NE (oversampled->getOversamplingSwitcher()->getCurrentCppProcessor()->getModule(), oversampled->getModule()) << typeId;
    }

    EXPECT_GE (oversamplable, 2);
}
}
