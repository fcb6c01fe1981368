/*
 * Exercises the path of gain reduction from single modules to one value for the whole rack. Test
 * modules are announced to the rack's manager by hand; each read-out publishes a value, a listener
 * kept per parameter passes the change on to the observers, and the aggregate computes the
 * combined value when updatePendingValue runs on the message thread. Some tests play the audio
 * side on a second thread and check that a change there neither allocates nor waits. A change that
 * finds the observer list held is marked as missed and handed over later by
 * deliverMissedNotifications.
 */
#include "macros/AggregateGainReductionParameter.h"
#include "macros/GainReductionParameterManager.h"
#include "macros/RowParameters.h"
#include "rack/Processor.h"
#include "module-host/CppFxModuleProcessor.h"
#include "module-host/GainReductionParameter.h"
#include "shell/GainReductionVST3ClientExtensions.h"

#include "module-host/TestModules.h"
#include "support/RealtimeGuard.h"
#include "support/TestWrapper.h"

#include <juce_audio_processors/format_types/pslextensions/ipslgainreduction.h>

#include <gtest/gtest.h>

#include <thread>

using namespace Quorvex::FxRack;
using QeltaTest::TestWrapper;
using QeltaTest::Modules::TestModuleFactory;
using QeltaTest::Modules::MeterModule;
using QeltaTest::Modules::LevelModule;

namespace
{
    // Records what the manager tells its observers. The counter is atomic because a value change
    // may be told from the audio thread, while the arrays are plain because the tests add and
    // remove modules on their own thread.
    struct Observer : GainReductionParameterManager::Listener
    {
        void gainReductionParameterAdded (KT::GainReductionParameter& p) override   { added.add (&p); }
        void gainReductionParameterRemoved (KT::GainReductionParameter& p) override
        {
            removed.add (&p);

            if (onRemoved)
                onRemoved();
        }
        void gainReductionValueChanged (KT::GainReductionParameter&, FxModuleProcessor*) override { ++changes; }

        juce::Array<KT::GainReductionParameter*> added, removed;
        std::atomic<int> changes { 0 };
        // Called from inside the removal callback, so a test can act while the manager is still
        // busy telling its observers.
        std::function<void()> onRemoved;
    };

    /** Module nodes of the test factory, told to the rack's manager as a row would. */
    struct GainReductionFixture : public ::testing::Test
    {
        // A destructor's body runs before the members are destroyed, so the manager hears of each
        // removal while the node, its row and the rack still exist.
        ~GainReductionFixture() override
        {
            for (auto& node : nodes)
                manager.moduleRemoved (*node->getRow(), *node);
        }

        // The node is announced to the manager but not inserted into the row's own list, so it has
        // a row and no slot. Without a row argument it belongs to row 0. The returned reference
        // stays valid when more modules are added, because the vector holds pointers and the nodes
        // themselves do not move.
        CppFxModuleProcessor& addModule (const char* typeId, ProcessorRow* row = nullptr)
        {
            auto* owner = row != nullptr ? row : rack.getRow (0);
            nodes.push_back (std::make_unique<CppFxModuleProcessor> (typeId, &rack, owner, FxModuleProcessor::ModuleHostCallbacks {},
                                                                      TestModuleFactory::get()));
            manager.moduleAdded (*owner, *nodes.back());
            return *nodes.back();
        }

        void removeModule (CppFxModuleProcessor& node)
        {
            // The manager is told first, while the node and its read-out are still alive. The
            // erase below then deletes the node, so the caller's reference must not be used after
            // this call.
            manager.moduleRemoved (*node.getRow(), node);

            for (auto it = nodes.begin(); it != nodes.end(); ++it)
                if (it->get() == &node) { nodes.erase (it); break; }
        }

        // Dereferences without a check, so it may be used only with modules that have a read-out,
        // such as MeterModule; LevelModule has none.
        static KT::GainReductionParameter& readOut (CppFxModuleProcessor& node) { return *node.getGainReductionParameter(); }

        // The order of these members matters: rack and manager refer into the wrapper and are
        // initialised from it, and the nodes, declared last, are destroyed first, while the rack
        // they point to still exists.
        TestWrapper wrapper { TestWrapper::stereoBuses() };
        Processor& rack { *wrapper.getRack() };
        GainReductionParameterManager& manager { rack.getGainReductionParameterManager() };
        std::vector<std::unique_ptr<CppFxModuleProcessor>> nodes;
    };

    //==============================================================================
    struct AggregateCase
    {
        const char* name;
        // One value per metering module. The first two modules sit in row 0 and the third in a
        // second row, so thirdRowDisabled takes out only the third.
        float values[3];
        bool switchedOff[3];
        bool excluded[3];
        bool thirdRowDisabled;
        // What passes each module multiplies: two reductions of 0.5 leave 0.5 * 0.5 = 0.25 of the
        // signal, so the aggregate is 1 - 0.25 = 0.75.
        float expected;
        bool pluginBypassed = false; // the rack around every row switched off
    };

    struct AggregateRule : GainReductionFixture, ::testing::WithParamInterface<AggregateCase> {};

    TEST_P (AggregateRule, CombinesActiveNonExcludedModules)
    {
        const auto& c = GetParam();
        auto* secondRow = rack.addRow (1);
        CppFxModuleProcessor* modules[] { &addModule (MeterModule::typeIdText), &addModule (MeterModule::typeIdText),
                                          &addModule (MeterModule::typeIdText, secondRow) };
        addModule (LevelModule::typeIdText);   // no read-out: ignored

        auto& aggregate = manager.getOrCreateAggregateParameter();

        for (int i = 0; i < 3; ++i)
        {
            // Each module gets its value even if the case leaves it out, so a module that is
            // wrongly counted shows in the result.
            readOut (*modules[i]).publish (c.values[i]);

            if (c.switchedOff[i])
                modules[i]->getEnabledParameter()->setValue (0.0f);

            if (c.excluded[i])
                manager.excludedFromAggregation.add (&readOut (*modules[i]));
        }

        if (c.thirdRowDisabled)
            secondRow->getEnabledParameter()->setValue (0.0f);

        if (c.pluginBypassed)
        {
            ASSERT_NE (rack.getParameterManager().bypassParameter, nullptr);
            rack.getParameterManager().bypassParameter->setValue (1.0f);
        }

        // Marks the aggregate as pending by hand, so the result does not depend on whether a
        // switch, an exclusion or the bypass asks for a new computation itself. updatePendingValue
        // then computes it here, without a message loop.
        aggregate.triggerAsyncUpdate();
        aggregate.updatePendingValue();
        EXPECT_NEAR (aggregate.getValue(), c.expected, 1.0e-6f);
    }

    // In "full" one module that removes everything decides the result: 1 - 0 * 0.8 * 1 = 1. In
    // "allLeftOut" each module drops out for a different reason: the first is switched off, the
    // second excluded and the third in a disabled row. With nothing left to combine, the aggregate
    // is 0.
    INSTANTIATE_TEST_SUITE_P (Cases, AggregateRule, ::testing::Values (
        AggregateCase { "none",          { 0.0f, 0.0f, 0.0f }, {}, {}, false, 0.0f },
        AggregateCase { "twoHalves",     { 0.5f, 0.5f, 0.0f }, {}, {}, false, 0.75f },
        AggregateCase { "three",         { 0.5f, 0.5f, 0.5f }, {}, {}, false, 0.875f },
        AggregateCase { "full",          { 1.0f, 0.2f, 0.0f }, {}, {}, false, 1.0f },
        AggregateCase { "switchedOff",   { 0.5f, 0.5f, 0.0f }, { false, true, false }, {}, false, 0.5f },
        AggregateCase { "excluded",      { 0.5f, 0.5f, 0.0f }, {}, { false, true, false }, false, 0.5f },
        AggregateCase { "rowDisabled",   { 0.5f, 0.0f, 0.5f }, {}, {}, true, 0.5f },
        AggregateCase { "allLeftOut",    { 0.5f, 0.5f, 0.5f }, { true, false, false }, { false, true, false }, true, 0.0f },
        AggregateCase { "pluginBypassed", { 0.5f, 0.5f, 0.5f }, {}, {}, false, 0.0f, true }),
        [] (const auto& info) { return std::string (info.param.name); });

    //==============================================================================
    TEST_F (GainReductionFixture, ModulesComingAndGoingKeepTheSetInStep)
    {
        Observer observer;
        manager.addListener (&observer);
        auto& aggregate = manager.getOrCreateAggregateParameter();

        auto& a = addModule (MeterModule::typeIdText);
        auto& b = addModule (MeterModule::typeIdText);
        addModule (LevelModule::typeIdText);

        // Three modules were added but only two have a read-out, so the third gets no listener and
        // no entry.
        EXPECT_EQ (manager.listenersByParameter.size(), 2u);
        EXPECT_EQ (manager.modulesByParameter.at (&readOut (b)), &b);
        EXPECT_EQ (observer.added, (juce::Array<KT::GainReductionParameter*> { &readOut (a), &readOut (b) }));
        // The key is built from the module's uuid, not from its name or position, so renaming a
        // row or moving a slot does not change it.
        EXPECT_EQ (manager.listenersByParameter.at (&readOut (a))->getSourceKey(), a.getUuid().toString() + "_GR");

        readOut (a).publish (0.5f);
        readOut (b).publish (0.5f);
        aggregate.updatePendingValue();
        EXPECT_NEAR (aggregate.getValue(), 0.75f, 1.0e-6f);

        manager.excludedFromAggregation.add (&readOut (b));
        // The address is taken before the removal because readOut (b) cannot be called afterwards.
        // From then on it serves only for comparison and must not be dereferenced.
        auto* removedParameter = &readOut (b);
        removeModule (b);

        EXPECT_EQ (manager.listenersByParameter.size(), 1u);
        EXPECT_EQ (manager.modulesByParameter.count (removedParameter), 0u);
        // Removing a module must also drop its exclusion; otherwise the list would keep a pointer
        // to a deleted parameter.
        EXPECT_TRUE (manager.excludedFromAggregation.isEmpty());
        EXPECT_EQ (observer.removed, (juce::Array<KT::GainReductionParameter*> { removedParameter }));

        // Nothing is triggered by hand here: the removal alone has to bring the value from 0.75
        // down to the 0.5 of the module that remains.
        aggregate.updatePendingValue();
        EXPECT_NEAR (aggregate.getValue(), 0.5f, 1.0e-6f);

        // The observer lives on this function's stack while the fixture outlives it. Its
        // destructor still removes module a, and that would call an observer that no longer
        // exists.
        manager.removeListener (&observer);
    }

    TEST_F (GainReductionFixture, RowRenamesReachTheSourceNames)
    {
        auto& node = addModule (MeterModule::typeIdText);
        // Runs the manager's pending naming pass now, in place of waiting for the message loop.
        manager.handleUpdateNowIfNeeded();
        auto& listener = *manager.listenersByParameter.at (&readOut (node));
        EXPECT_EQ (listener.getRowKey(), 0);
        EXPECT_EQ (listener.getSlotKey(), INT_MAX);   // the node is not in the row's list

        rack.getRow (0)->setRowName ("Vocals");
        manager.handleUpdateNowIfNeeded();
        // Slots are shown counting from one, so a node that the row does not list reads "Slot 0",
        // while a module at index 0 reads "Slot 1".
        EXPECT_EQ (listener.getSourceName(), node.getName() + " (Vocals, Slot 0)");
    }

    TEST_F (GainReductionFixture, ExclusionsRoundTripByModuleUuid)
    {
        auto& a = addModule (MeterModule::typeIdText);
        auto& b = addModule (MeterModule::typeIdText);
        manager.excludedFromAggregation.add (&readOut (b));

        juce::ValueTree state ("rackProcessorSaveTree");
        manager.writeExclusions (state);

        // Only the excluded module is written. It is saved by uuid because a parameter's address
        // means nothing once the state is loaded into another session.
        auto list = state.getChildWithName ("GainReductionParameterManager").getChildWithName ("excludedFromAggregation");
        ASSERT_EQ (list.getNumChildren(), 1);
        EXPECT_TRUE (list.getChild (0).hasType ("module"));
        EXPECT_EQ (list.getChild (0)["uuid"].toString(), b.getUuid().toString());

        // An entry whose uuid matches no module in the rack. Reading has to skip it and still find
        // module b.
        juce::ValueTree stranger ("module");
        stranger.setProperty ("uuid", juce::Uuid().toString(), nullptr);
        list.appendChild (stranger, nullptr);

        manager.excludedFromAggregation.clear();
        manager.readExclusions (state);
        manager.readExclusions (state);   // no duplicates
        EXPECT_EQ (manager.excludedFromAggregation, (juce::Array<KT::GainReductionParameter*> { &readOut (b) }));
        EXPECT_FALSE (manager.isExcludedFromAggregation (&readOut (a)));

        manager.excludedFromAggregation.clear();
        manager.writeExclusions (state);   // rewrites the list rather than adding to it
        EXPECT_EQ (state.getChildWithName ("GainReductionParameterManager").getChildWithName ("excludedFromAggregation").getNumChildren(), 0);
    }

    TEST_F (GainReductionFixture, AggregateIsBuiltOnceAndRelearnsOnLaterRestores)
    {
        auto& first = manager.getOrCreateAggregateParameter();
        EXPECT_TRUE (manager.ownsAggregateParameter);
        EXPECT_EQ (first.getParameterID(), "aggregateGainReduction");
        EXPECT_EQ (first.getDefaultValue(), 1.0f);

        // A module that arrives before the next restore, while its value is already set.
        auto& node = addModule (MeterModule::typeIdText);
        // Drops any update that the module's arrival has queued. The second call below then has to
        // pick up the 0.25 as well as hand back the same object.
        first.cancelPendingUpdate();
        readOut (node).setValue (0.25f);

        auto& second = manager.getOrCreateAggregateParameter();
        EXPECT_EQ (&second, &first);
        EXPECT_EQ (manager.aggregateParameter, &first);

        second.updatePendingValue();
        EXPECT_NEAR (second.getValue(), 0.25f, 1.0e-6f);
    }

    TEST_F (GainReductionFixture, Vst3ExtensionReportsTheAggregate)
    {
        static constexpr const Steinberg::TUID& gainReductionIid = INLINE_UID_OF (Presonus::IGainReductionInfo);

        auto& node = addModule (MeterModule::typeIdText);
        auto& aggregate = manager.getOrCreateAggregateParameter();
        readOut (node).publish (0.5f);
        aggregate.updatePendingValue();

        auto extensions = Quorvex::createGainReductionVST3ClientExtensions (*manager.aggregateParameter);
        void* object = nullptr;
        // Zero is the VST3 result code for success. The object comes back as an untyped pointer to
        // the interface that was asked for, which is why the static_cast below has to name exactly
        // that interface.
        ASSERT_EQ (extensions->queryIEditController (gainReductionIid, &object), 0);
        // The host is told decibels, not the stored value: a reduction of 0.5 leaves a gain of 1 -
        // 0.5 = 0.5, and 20 * log10 (0.5) is about -6.02 dB.
        EXPECT_NEAR (static_cast<Presonus::IGainReductionInfo*> (object)->getGainReductionValueInDb(),
                     20.0 * std::log10 (0.5), 1.0e-6);
    }

    //==============================================================================
    TEST_F (GainReductionFixture, AudioSideChangesNeitherAllocateNorBlock)
    {
        auto& node = addModule (MeterModule::typeIdText);
        auto& aggregate = manager.getOrCreateAggregateParameter();
        // Settles what the module's arrival left pending, so the aggregate is known to stand at 0
        // before the audio thread publishes.
        aggregate.updatePendingValue();

        std::thread audio ([&]
        {
            QeltaTest::RealtimeGuard guard;
            EXPECT_TRUE (readOut (node).publish (0.5f));
            // Disarmed before the checks report, because building a failure message allocates and
            // would itself count against the guarded code.
            guard.disarm();
            EXPECT_TRUE (guard.clean()) << guard.report();
        });
        audio.join();

        // The thread has ended by now, so an unchanged 0 shows that publishing did not compute the
        // aggregate on the audio side.
        EXPECT_EQ (aggregate.getValue(), 0.0f);   // computed on the message thread only
        aggregate.updatePendingValue();
        EXPECT_NEAR (aggregate.getValue(), 0.5f, 1.0e-6f);
    }

    TEST_F (GainReductionFixture, ChangesThatFindTheObserversBusyArriveLater)
    {
        auto& a = addModule (MeterModule::typeIdText);
        auto& b = addModule (MeterModule::typeIdText);
        auto& listenerOfA = *manager.listenersByParameter.at (&readOut (a));

        Observer observer;
        manager.addListener (&observer);

        // While the message thread tells the observers of a removal, the list is held:
        // an audio-thread change in that moment must not wait for it.
        observer.onRemoved = [&]
        {
            // If the audio side waited for the list, the join below would never return, since the
            // message thread holds the list until this callback ends. The change is told through
            // module a's listener because b is the module being removed.
            std::thread audio ([&]
            {
                QeltaTest::RealtimeGuard guard;
                listenerOfA.gainReductionChanged (readOut (a), 0.5f);
                guard.disarm();
                EXPECT_TRUE (guard.clean()) << guard.report();
            });
            audio.join();
        };

        removeModule (b);
        // The change was neither delivered nor lost: the observer has heard nothing, and the flag
        // on a's listener records that something is still owed.
        EXPECT_EQ (observer.changes, 0);
        EXPECT_TRUE (listenerOfA.notificationMissed);

        // The list is free again, so the owed change arrives as one call and the flag is cleared.
        // A second delivery would have nothing left to tell.
        manager.deliverMissedNotifications();
        EXPECT_EQ (observer.changes, 1);
        EXPECT_FALSE (listenerOfA.notificationMissed);

        manager.removeListener (&observer);
    }

    TEST_F (GainReductionFixture, ObserversComeAndGoWhileTheAudioThreadTellsChanges)
    {
        // The audio thread tells changes all the while the message thread adds and
        // removes observers, one of which removes itself from inside its callback. The
        // audio side never waits or allocates, a removed observer is never called once
        // removeListener has returned, and one that stays hears the last value.
        auto& node = addModule (MeterModule::typeIdText);
        auto& parameter = readOut (node);
        auto& listenerOfNode = *manager.listenersByParameter.at (&parameter);
        const auto messageThread = std::this_thread::get_id();

        // An observer that notes the last value it heard and counts calls that come after its
        // removal. It can also remove itself from inside the callback, but only on the thread
        // named in removeItselfOn.
        struct Counting : GainReductionParameterManager::Listener
        {
            void gainReductionValueChanged (KT::GainReductionParameter& p, FxModuleProcessor*) override
            {
                // The flag is set only after removeListener has returned, so a call that finds it
                // set came too late.
                if (removed.load())
                    ++lateCalls;

                // Reads the parameter and not the value passed along, so a notification delivered
                // late still records the current value.
                lastSeen = p.getValue();

                if (removeItselfOn == std::this_thread::get_id())
                {
                    manager->removeListener (this); // re-enters the lock this call holds
                    removed = true;
                    ++selfRemovals;
                }
            }

            GainReductionParameterManager* manager = nullptr;
            // A default-constructed id equals that of no running thread, so observers that leave
            // it alone never reach the branch that uses the manager pointer, which is null for
            // them.
            std::thread::id removeItselfOn {};
            std::atomic<bool> removed { false };
            std::atomic<int> lateCalls { 0 }, selfRemovals { 0 };
            std::atomic<float> lastSeen { -1.0f };
        };

        Counting staying;
        manager.addListener (&staying);

        std::atomic<bool> stop { false };
        std::atomic<int> published { 0 };
        std::thread audio ([&]
        {
            QeltaTest::RealtimeGuard guard;

            // Runs until told to stop but for at least 1000 rounds, so the two threads have work
            // to overlap on even if the message thread finishes early. Alternating 0.5 and 0.25
            // makes each publish a real change of value.
            for (int i = 0; ! stop.load() || i < 1000; ++i)
            {
                parameter.publish ((i & 1) != 0 ? 0.25f : 0.5f);
                published = i + 1;
            }

            // Differs from both values used in the loop, so the staying observer can show 0.75
            // only if it heard of this last change.
            parameter.publish (0.75f);
            guard.disarm();
            EXPECT_TRUE (guard.clean()) << guard.report();
        });

        // Keeps removed observers alive until the audio thread has ended, so that a late call is
        // counted and does not land in freed memory.
        std::vector<std::unique_ptr<Counting>> passing;

        for (int round = 0; round < 1000; ++round)
        {
            auto& p = *passing.emplace_back (std::make_unique<Counting>());
            manager.addListener (&p);
            manager.removeListener (&p);
            p.removed = true;

            // Told on this thread, directly or (when the audio thread held the list)
            // from the missed changes: removes itself either way.
            Counting selfRemoving;
            selfRemoving.manager = &manager;
            selfRemoving.removeItselfOn = messageThread;
            manager.addListener (&selfRemoving);
            // Called directly because the test needs a change told on this thread in each round.
            // If the audio thread holds the list at that moment, the call only marks the change as
            // missed and the next line delivers it. Exactly one self-removal has to result either
            // way.
            listenerOfNode.gainReductionChanged (parameter, parameter.getValue());
            manager.deliverMissedNotifications();
            EXPECT_EQ (selfRemoving.selfRemovals.load(), 1) << "round " << round;
            manager.removeListener (&selfRemoving); // no-op once gone
        }

        stop = true;
        audio.join();
        // Hands over a change that was marked as missed near the end. With the audio thread
        // joined, nothing can publish any more and the results below are final.
        manager.deliverMissedNotifications();
        EXPECT_GE (published.load(), 1000);

        int lateCalls = 0;

        for (auto& p : passing)
            lateCalls += p->lateCalls;

        EXPECT_EQ (lateCalls, 0);
        EXPECT_EQ (staying.lastSeen.load(), 0.75f);
        manager.removeListener (&staying);
    }

    TEST (AggregateGainReductionParameter, AnswersAsTheRacksReductionReadOut)
    {
        AggregateGainReductionParameter aggregate;

        EXPECT_EQ (aggregate.getParameterID(), "aggregateGainReduction");
        EXPECT_EQ (aggregate.getName (100), "Aggregate Gain Reduction");
        EXPECT_EQ (aggregate.getLabel(), "dB");
        EXPECT_EQ (aggregate.getCategory(), juce::AudioProcessorParameter::compressorLimiterGainReductionMeter);
        // The default and the starting value differ: a new aggregate reads 0, which means no
        // reduction, although its default is 1.
        EXPECT_EQ (aggregate.getDefaultValue(), 1.0f);
        EXPECT_EQ (aggregate.getValue(), 0.0f);
        EXPECT_FALSE (aggregate.isAutomatable());

        // The text is the reduction 1 - v in dB, as the modules' read-outs show it.
        const struct { float value; const char* text; } texts[] {
            { 0.0f, "0.00" }, { 0.5f, "-6.02" }, { 0.9f, "-20.00" }, { 1.0f, "-100.00" },
        };

        // Worked through for 0.9: 1 - 0.9 = 0.1 and 20 * log10 (0.1) = -20. At 1.0 nothing is left
        // and the logarithm has no finite value, so the text stops at -100.00.
        for (const auto& t : texts)
            EXPECT_EQ (aggregate.getText (t.value, 100), t.text) << t.value;

        // Not the inverse of getText: the text is read as the plain value, not as decibels.
        EXPECT_EQ (aggregate.getValueForText ("0.25"), 0.25f);

        // Outside any processor it is only stored, clamped to [0, 1].
        aggregate.setValueAndPublish (1.5f);
        EXPECT_EQ (aggregate.getValue(), 1.0f);
        aggregate.setValueAndPublish (-0.5f);
        EXPECT_EQ (aggregate.getValue(), 0.0f);
    }
}
