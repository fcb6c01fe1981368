#include "rack/Wrapper.h"

#include "rack/Processor.h"
#include "core/SavedStateUiComponent.h"
#include "presets/Presets.h"
#include "macros/AggregateGainReductionParameter.h"
#include "shell/TheDrovaneProcessor.h"
#include "support/MessageLoop.h"
#include "support/TestWrapper.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using QeltaTest::TestWrapper;
using QeltaTest::TemporaryFolder;

// The stored names are repeated as literals instead of being taken from the wrapper's code, so
// renaming one there makes these tests fail rather than quietly making older saved states
// unreadable.
const juce::Identifier nubboParamTree { "NubboParamTree" }, nubboProperties { "NubboProperties" },
                       nubboSavedUiProperties { "NubboSavedUiProperties" }, paramsId { "PARAMS" }, paramId { "PARAM" },
                       uuidId { "uuid" }, indexId { "index" }, paramIdId { "paramId" }, nameId { "name" }, valueId { "value" },
                       presetId { "currentlySelectedPreset" }, presetModifiedId { "currentlySelectedPresetModified" };

// Builds one PARAM entry holding just the given properties, in the given order. Leaving out index,
// paramId, name or value is how the tests reach the reader's fallbacks.
juce::ValueTree param (std::initializer_list<std::pair<juce::Identifier, juce::var>> properties)
{
    juce::ValueTree entry (paramId);

    for (const auto& p : properties)
        entry.setProperty (p.first, p.second, nullptr);

    return entry;
}

// Wraps the entries in PARAMS under the root type, with no uuid and no properties child. An entry
// must not have a parent yet, since a ValueTree node can sit under one parent only.
juce::ValueTree stateWithParams (std::initializer_list<juce::ValueTree> entries)
{
    juce::ValueTree params (paramsId);

    for (const auto& e : entries)
        params.appendChild (e, nullptr);

    juce::ValueTree root (nubboParamTree);
    root.appendChild (params, nullptr);
    return root;
}

// Takes a snapshot of the normalised values in parameter order, so position in the vector equals
// parameter index and two snapshots can be compared directly.
std::vector<float> valuesOf (juce::AudioProcessor& processor)
{
    std::vector<float> values;

    for (auto* p : processor.getParameters())
        values.push_back (p->getValue());

    return values;
}

// Keeps the stored order, so comparing the result with a literal list checks the order of
// properties as well as their names.
juce::StringArray propertyNames (const juce::ValueTree& tree)
{
    juce::StringArray names;

    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.add (tree.getPropertyName (i).toString());

    return names;
}

/** A wrapper with two extra ranged parameters that share a name, and one that is not ranged. */
struct WrapperWithTwins : TestWrapper
{
    // The order of adding fixes the indices: bypass is 0, the 64 macros are 1 to 64, and the three
    // parameters added here become 65, 66 and 67. The processor owns what addParameter is given.
    WrapperWithTwins() : TestWrapper (stereoBuses())
    {
        QeltaTest::addStandInMacros (*this);
        addParameter (new juce::AudioParameterFloat (juce::ParameterID ("twinA", 1), "Twin", 0.0f, 1.0f, 0.0f));
        addParameter (new Quorvex::FxRack::AggregateGainReductionParameter());
        addParameter (new juce::AudioParameterFloat (juce::ParameterID ("twinB", 1), "Twin", 0.0f, 1.0f, 0.0f));
    }

    // These must follow the order in the constructor; adding a parameter earlier shifts all three.
    [[maybe_unused]] static constexpr int twinA = 65, notRanged = 66, twinB = 67;
};

//==============================================================================
TEST (WrapperStateWriter, WritesUuidPresetStatusAndEveryRangedParameter)
{
    TemporaryFolder folder;
    TestWrapper wrapper (TestWrapper::stereoBuses(), folder.folder.getChildFile ("Presets"));
    QeltaTest::addStandInMacros (wrapper);
    // Added last, so the ranged parameters before it keep indices 0 to 64 and an entry's position
    // in PARAMS equals its parameter index.
    wrapper.addParameter (new Quorvex::FxRack::AggregateGainReductionParameter());

    auto* presets = wrapper.getCreatorPresets();
    ASSERT_NE (presets, nullptr);

    const auto presetFile = folder.file ("Presets/Song.wrappertestpreset");
    presets->setCurrentPresetFile (presetFile);
    presets->setCurrentPresetWasModified (true);

    // 0.375 is 3/8 and exact in binary, so it survives the step from float to double and can be
    // compared with == at the end.
    wrapper.getParameters()[3]->setValue (0.375f);

    const auto state = wrapper.getStateInformation();

    ASSERT_TRUE (state.hasType (nubboParamTree));
    EXPECT_EQ (state.getNumChildren(), 2);

    const auto uuid = state.getProperty (uuidId).toString();
    // The uuid is stored as 32 lower-case hex digits without dashes.
    EXPECT_EQ (uuid.length(), 32);
    EXPECT_TRUE (uuid.containsOnly ("0123456789abcdef")) << uuid;
    EXPECT_EQ (uuid, wrapper.getInstanceUuid().toString());

    const auto properties = state.getChild (0);
    ASSERT_TRUE (properties.hasType (nubboProperties));
    EXPECT_EQ (propertyNames (properties), juce::StringArray (presetId.toString(), presetModifiedId.toString()));
    EXPECT_EQ (properties.getProperty (presetId).toString(), presetFile.getFullPathName());
    // The type is checked on the var itself, because the cast to bool would also accept a number
    // or a text.
    EXPECT_TRUE (properties.getProperty (presetModifiedId).isBool());
    EXPECT_TRUE ((bool) properties.getProperty (presetModifiedId));
    EXPECT_EQ (properties.getNumChildren(), 0); // a fresh wrapper holds no saved UI values

    const auto params = state.getChild (1);
    ASSERT_TRUE (params.hasType (paramsId));

    // Bypass and 64 macros; the gain-reduction read-out is not a ranged parameter.
    ASSERT_EQ (params.getNumChildren(), 65);

    for (int i = 0; i < params.getNumChildren(); ++i)
    {
        const auto entry = params.getChild (i);
        // The cast doubles as a check that no parameter without a range slipped into the first 65.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (wrapper.getParameters()[i]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_TRUE (entry.hasType (paramId));
        EXPECT_EQ (propertyNames (entry), juce::StringArray ("index", "paramId", "name", "value"));
        EXPECT_TRUE (entry.getProperty (indexId).isInt());
        EXPECT_EQ ((int) entry.getProperty (indexId), i);
        EXPECT_EQ (entry.getProperty (paramIdId).toString(), parameter->getParameterID());
        EXPECT_EQ (entry.getProperty (nameId).toString(), parameter->getName (255));
        EXPECT_TRUE (entry.getProperty (valueId).isDouble());
        // Widening a float to double loses nothing, so exact equality is right here.
        EXPECT_EQ ((double) entry.getProperty (valueId), (double) parameter->getValue());
    }

    EXPECT_EQ ((double) params.getChild (3).getProperty (valueId), 0.375);
}

TEST (WrapperStateWriter, WithoutCreatorPresetsTheirPropertiesAreLeftOut)
{
    TestWrapper wrapper (TestWrapper::stereoBuses());
    QeltaTest::addStandInMacros (wrapper);
    ASSERT_EQ (wrapper.getCreatorPresets(), nullptr);

    // The properties child is written even when it has nothing to hold, which keeps PARAMS at
    // child index 1.
    const auto properties = wrapper.getStateInformation().getChild (0);
    ASSERT_TRUE (properties.hasType (nubboProperties));
    EXPECT_EQ (properties.getNumProperties(), 0);
    EXPECT_EQ (properties.getNumChildren(), 0);
}

TEST (WrapperStateWriter, MemoryBlockFormAppendsToBytesAlreadyThere)
{
    TestWrapper wrapper (TestWrapper::stereoBuses());
    QeltaTest::addStandInMacros (wrapper);
    wrapper.getParameters()[5]->setValue (0.625f);

    // Three foreign bytes stand in front, so a writer that replaced the block's content instead of
    // appending would fail the check on "abc".
    juce::MemoryBlock block ("abc", 3);
    wrapper.getStateInformation (block);

    ASSERT_GT (block.getSize(), (size_t) 3);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (block.getData()), 3), "abc");

    // With false the stream reads straight from the block without a copy, so the block must stay
    // alive and unchanged while the stream is in use. Position 3 is the first byte after "abc".
    juce::MemoryInputStream stream (block, false);
    stream.setPosition (3);
    const auto written = juce::ValueTree::readFromStream (stream);

    EXPECT_TRUE (written.isEquivalentTo (wrapper.getStateInformation()));
    EXPECT_TRUE (stream.isExhausted()); // nothing after the tree
}

//==============================================================================
TEST (WrapperStateReader, SavedUiValueOfAnUnknownNameIsKeptAndWrittenAgain)
{
    TestWrapper wrapper (TestWrapper::stereoBuses());
    QeltaTest::addStandInMacros (wrapper);

    // Two records go in, one of them with an empty name. The reader has to keep the first even
    // though no UI component of that name exists, and drop the second.
    juce::ValueTree savedUi (nubboSavedUiProperties);
    savedUi.appendChild (param ({ { nameId, "someControl" }, { valueId, 0.25 } }), nullptr);
    savedUi.appendChild (param ({ { nameId, "" }, { valueId, 0.5 } }), nullptr); // no name: skipped

    juce::ValueTree properties (nubboProperties);
    properties.appendChild (savedUi, nullptr);
    juce::ValueTree state (nubboParamTree);
    state.appendChild (properties, nullptr);

    wrapper.setStateInformation (state);

    // Held by reference, so the size check after the second load sees the list as it is then.
    auto& records = wrapper.getSavedStateUiComponents();
    ASSERT_EQ (records.size(), 1);
    EXPECT_EQ (records[0]->getName(), "someControl");
    EXPECT_FLOAT_EQ (records[0]->getValueFromComponent(), 0.25f);

    // Writing again shows that a record survives a load and save with no editor involved. The
    // nameless one must be gone here too.
    const auto written = wrapper.getStateInformation().getChild (0).getChildWithName (nubboSavedUiProperties);
    ASSERT_EQ (written.getNumChildren(), 1);
    EXPECT_EQ (written.getChild (0).getProperty (nameId).toString(), "someControl");
    EXPECT_EQ ((double) written.getChild (0).getProperty (valueId), 0.25);

    // The same name again updates the record instead of adding one.
    savedUi.getChild (0).setProperty (valueId, 0.75, nullptr);
    // ValueTree handles share one underlying node, so the 0.75 set through savedUi is already
    // inside state and the tree need not be built again.
    wrapper.setStateInformation (state);
    ASSERT_EQ (records.size(), 1);
    EXPECT_FLOAT_EQ (records[0]->getValueFromComponent(), 0.75f);
}

TEST (WrapperStateReader, ParameterEntriesFindTheirTargetByIndexThenIdThenName)
{
    // Macro n sits at index n + 1 because bypass takes index 0, so MacroParameter_05 is parameter
    // 6.
    constexpr int macro0 = 1, macro5 = 6;

    // One entry to load and the one parameter it may change. The other parameters must keep their
    // values in each case.
    struct Case
    {
        const char* what;
        juce::ValueTree entry;
        int expectedTarget;   // -1: nothing changes
        float expectedValue;
    };

    // The index counts only if the parameter there also has the stored id; otherwise the id is
    // searched, then the name. For example index 67 with id "gone" and name "Twin" ends at 65, the
    // first Twin, although 67 has that name as well. An entry with index 1 and an unknown id and
    // name changes nothing, so a bare index is never enough.
    const Case cases[] {
        { "index and id agree",
          param ({ { indexId, macro5 }, { paramIdId, "MacroParameter_05" }, { nameId, "x" }, { valueId, 0.8 } }), macro5, 0.8f },
        { "index at another id, id names a later parameter",
          param ({ { indexId, macro0 }, { paramIdId, "MacroParameter_05" }, { valueId, 0.8 } }), macro5, 0.8f },
        { "index out of range",
          param ({ { indexId, 500 }, { paramIdId, "MacroParameter_05" }, { valueId, 0.8 } }), macro5, 0.8f },
        { "negative index",
          param ({ { indexId, -3 }, { paramIdId, "MacroParameter_05" }, { valueId, 0.8 } }), macro5, 0.8f },
        { "only name and value: first ranged parameter of that name",
          param ({ { nameId, "Twin" }, { valueId, 0.6 } }), WrapperWithTwins::twinA, 0.6f },
        { "unknown id falls back to the name",
          param ({ { indexId, WrapperWithTwins::twinB }, { paramIdId, "gone" }, { nameId, "Twin" }, { valueId, 0.6 } }),
          WrapperWithTwins::twinA, 0.6f },
        { "id wins over name",
          param ({ { paramIdId, "twinB" }, { nameId, "Macro 01" }, { valueId, 0.6 } }), WrapperWithTwins::twinB, 0.6f },
        { "a name that only a non-ranged parameter has",
          param ({ { nameId, "Gain Reduction" }, { valueId, 0.6 } }), -1, 0.0f },
        { "nothing matches",
          param ({ { indexId, macro0 }, { paramIdId, "nope" }, { nameId, "nope" }, { valueId, 0.6 } }), -1, 0.0f },
        { "missing value sets 0",
          param ({ { paramIdId, "MacroParameter_05" } }), macro5, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // A new wrapper for each case keeps one case's change from passing for the next one's
        // result.
        WrapperWithTwins wrapper;
        auto& parameters = wrapper.getParameters();

        // 0.3 differs from the 0.8, 0.6 and 0.0 that the cases expect, so a value written to the
        // wrong parameter shows, and so does a missing value that was ignored instead of read as
        // 0.
        for (auto* p : parameters)
            p->setValue (0.3f);

        // Read back rather than assumed to be 0.3, since a parameter need not take over what
        // setValue hands it.
        auto expected = valuesOf (wrapper);

        if (c.expectedTarget >= 0)
            expected[(size_t) c.expectedTarget] = c.expectedValue;

        // The copy is what gets a parent; the entry in the const table stays free of one.
        wrapper.setStateInformation (stateWithParams ({ c.entry.createCopy() }));

        const auto actual = valuesOf (wrapper);

        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_FLOAT_EQ (actual[i], expected[i]) << "parameter " << i;
    }
}

/** Records the gestures and values the processor reports, as "b3", "v3=0.5", "e3". */
struct GestureRecorder : juce::AudioProcessorListener
{
    // Values are written in juce::String's shortest form, so 0.5 gives "v3=0.5" and 1.0 gives
    // "v0=1", the spelling the expected text relies on.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        events.add ("v" + juce::String (index) + "=" + juce::String (value));
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.add ("b" + juce::String (index)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override   { events.add ("e" + juce::String (index)); }

    juce::StringArray events;
};

TEST (WrapperStateReader, AppliesValuesInEntryOrderEachInItsOwnGesture)
{
    TestWrapper wrapper (TestWrapper::stereoBuses());
    QeltaTest::addStandInMacros (wrapper);
    GestureRecorder recorder;
    wrapper.addListener (&recorder);

    // The indices run 3, 1, 0 on purpose: applying in parameter order would give another event
    // text. The "unknown" entry matches nothing and must leave no trace, not even an empty
    // gesture.
    wrapper.setStateInformation (stateWithParams ({
        param ({ { indexId, 3 }, { paramIdId, "MacroParameter_02" }, { valueId, 0.5 } }),
        param ({ { indexId, 1 }, { paramIdId, "MacroParameter_00" }, { valueId, 0.25 } }),
        param ({ { paramIdId, "unknown" }, { valueId, 0.75 } }),
        param ({ { indexId, 0 }, { paramIdId, "bypass" }, { valueId, 1.0 } }),
    }));

    // The recorder is declared after the wrapper and so destroyed first; it has to leave the
    // listener list before that.
    wrapper.removeListener (&recorder);

    EXPECT_EQ (recorder.events.joinIntoString (" "), "b3 v3=0.5 e3 b1 v1=0.25 e1 b0 v0=1 e0");
    // The flag must be down again once loading returns, because changes made while it is up do not
    // mark presets.
    EXPECT_FALSE (wrapper.loadingState.load());
}

TEST (WrapperStateReader, UnreadableOrForeignStatesChangeNothingButStillRefresh)
{
    // Holds a readable tree with a uuid and a valid parameter entry under a different root type.
    // Only the root type can make the reader refuse it, and anything it took over would show in
    // the uuid or in macro 0.
    juce::MemoryOutputStream foreign;
    {
        auto tree = stateWithParams ({ param ({ { paramIdId, "MacroParameter_00" }, { valueId, 0.9 } }) });
        juce::ValueTree rackTree ("rackProcessorSaveTree");
        rackTree.setProperty (uuidId, "00112233445566778899aabbccddeeff", nullptr);
        // The PARAMS node already has tree as its parent, so a copy is attached to the new root.
        rackTree.appendChild (tree.getChild (0).createCopy(), nullptr);
        rackTree.writeToStream (foreign);
    }

    // The length 17 leaves out the terminating zero of the literal.
    const juce::MemoryBlock garbage ("not a tree at all", 17);

    // The pointers lead into garbage and foreign, which must stay alive and unchanged until the
    // loop is done.
    const struct { const char* what; const void* data; int size; } cases[] {
        { "zero bytes",        nullptr,                  0 },
        { "garbage",           garbage.getData(),        (int) garbage.getSize() },
        { "another root type", foreign.getData(),        (int) foreign.getDataSize() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        TestWrapper wrapper (TestWrapper::stereoBuses());
        QeltaTest::addStandInMacros (wrapper);
        const auto uuid = wrapper.getInstanceUuid();
        const auto values = valuesOf (wrapper);
        // A value the rack would not report by itself, so finding 0 at the end proves that the
        // latency was taken over again even though nothing was loaded.
        wrapper.setLatencySamples (17);

        GestureRecorder recorder;
        wrapper.addListener (&recorder);
        wrapper.setStateInformation (c.data, c.size);
        wrapper.removeListener (&recorder);

        EXPECT_EQ (wrapper.getInstanceUuid(), uuid);
        EXPECT_EQ (valuesOf (wrapper), values);
        EXPECT_TRUE (recorder.events.isEmpty()) << recorder.events.joinIntoString (" ");
        EXPECT_TRUE (wrapper.getSavedStateUiComponents().isEmpty());
        EXPECT_FALSE (wrapper.loadingState.load());
        EXPECT_EQ (wrapper.getLatencySamples(), 0); // the rack's latency, taken on every path
    }
}

TEST (WrapperStateReader, ANonEmptyUuidReplacesTheInstanceUuid)
{
    // Dashes, braces and upper case are dropped on reading, so the first three texts name the same
    // uuid. A null expected value marks the case where the current uuid has to stay.
    const struct { const char* text; const char* expected; } cases[] {
        { "00112233445566778899aabbccddeeff",     "00112233445566778899aabbccddeeff" },
        { "00112233-4455-6677-8899-AABBCCDDEEFF", "00112233445566778899aabbccddeeff" },
        { "{00112233-4455-6677-8899-aabbccddeeff}", "00112233445566778899aabbccddeeff" },
        { "", nullptr },  // keeps the current one
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);

        TestWrapper wrapper (TestWrapper::stereoBuses());
        QeltaTest::addStandInMacros (wrapper);
        const auto before = wrapper.getInstanceUuid().toString();

        // The state has a uuid and no children, so the uuid must be handled without PARAMS or
        // properties being there.
        juce::ValueTree state (nubboParamTree);
        state.setProperty (uuidId, c.text, nullptr);
        wrapper.setStateInformation (state);

        EXPECT_EQ (wrapper.getInstanceUuid().toString(), c.expected != nullptr ? juce::String (c.expected) : before);
        // The writer has to hand out the uuid now in force, in its plain 32-digit form, whatever
        // spelling was loaded.
        EXPECT_EQ (wrapper.getStateInformation().getProperty (uuidId).toString(), wrapper.getInstanceUuid().toString());
    }
}

//==============================================================================
struct WrapperPresetStatus : ::testing::Test
{
    // Names a preset file and also carries values for parameters 1 and 2, so a test can tell the
    // values in the state from whatever happens to the presets.
    juce::ValueTree stateNaming (const juce::File& file, bool modified)
    {
        auto state = stateWithParams ({ param ({ { indexId, 1 }, { paramIdId, "MacroParameter_00" }, { valueId, 0.4 } }),
                                        param ({ { indexId, 2 }, { paramIdId, "MacroParameter_01" }, { valueId, 0.6 } }) });
        juce::ValueTree properties (nubboProperties);
        properties.setProperty (presetId, file.getFullPathName(), nullptr);
        properties.setProperty (presetModifiedId, modified, nullptr);
        // Index 0 puts the properties in front of PARAMS, the order the writer uses.
        state.addChild (properties, 0, nullptr);
        return state;
    }

    NubPresetMenu::Presets& presets() { return *wrapper.getCreatorPresets(); }

    // Must be declared before the wrapper, whose initialiser reads the folder's path. Members go
    // in reverse order, so the folder also outlives the wrapper.
    TemporaryFolder folder;
    TestWrapper wrapper { TestWrapper::stereoBuses(), folder.folder.getChildFile ("Presets") };
    // The body runs after the members are built, so the macros are in place before a test starts.
    WrapperPresetStatus() { QeltaTest::addStandInMacros (wrapper); }
};

TEST_F (WrapperPresetStatus, RestoredPresetEndsWithTheSavedModifiedFlag)
{
    const auto song = folder.file ("Presets/Song.wrappertestpreset");

    // One wrapper takes all three loads, so the flag is seen going up and coming down again, not
    // just starting out right.
    for (const bool modified : { false, true, false })
    {
        SCOPED_TRACE (modified);

        wrapper.setStateInformation (stateNaming (song, modified));

        EXPECT_EQ (presets().getCurrentPresetFile(), song);
        EXPECT_EQ (presets().getCurrentPresetWasModified(), modified);
        EXPECT_FLOAT_EQ (wrapper.getParameters()[1]->getValue(), 0.4f);

        const auto expectedName = juce::String ("Song") + (modified ? "*" : "");
        // The displayed name, with "*" for a modified preset, follows on the message loop, while
        // the flag and file above are right as soon as the load returns.
        EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return presets().getCurrentPresetName() == expectedName; }))
            << presets().getCurrentPresetName();
    }
}

TEST_F (WrapperPresetStatus, APresetPathThatIsNoFileLeavesThePresetsAlone)
{
    const auto song = folder.file ("Presets/Song.wrappertestpreset");
    presets().setCurrentPresetFile (song);

    // A file that does not exist, a folder and an empty path. The song set before must stay
    // current in each case, and the parameter values in the same state must still be applied.
    for (const auto& path : { folder.folder.getChildFile ("missing.wrappertestpreset"), folder.folder, juce::File() })
    {
        SCOPED_TRACE (path.getFullPathName());

        wrapper.setStateInformation (stateNaming (path, true));
        EXPECT_EQ (presets().getCurrentPresetFile(), song);
        EXPECT_FLOAT_EQ (wrapper.getParameters()[2]->getValue(), 0.6f);
    }
}

//==============================================================================
TEST (WrapperStateRoundTrip, AFreshProcessorGetsTheSameValues)
{
    Quorvex::TheDrovaneProcessor source;
    auto& parameters = source.getParameters();

    // Spreads the values over 0 to 1: i = 1 gives 0.37 and i = 3 gives 111 % 101 = 10, so 0.10. As
    // 101 is prime, the first 101 parameters get different values, and swapped ones would show.
    for (int i = 0; i < parameters.size(); ++i)
        parameters[i]->setValueNotifyingHost ((float) ((i * 37) % 101) / 100.0f);

    juce::ValueTree savedUi (nubboSavedUiProperties);
    savedUi.appendChild (param ({ { nameId, "panel" }, { valueId, 0.125 } }), nullptr);
    juce::ValueTree properties (nubboProperties);
    properties.appendChild (savedUi, nullptr);
    juce::ValueTree uiOnly (nubboParamTree);
    uiOnly.appendChild (properties, nullptr);
    // This state holds a UI record and nothing else; loading it gives the source the "panel"
    // record that the chunk must carry.
    source.setStateInformation (uiOnly);

    juce::MemoryBlock chunk;
    source.getStateInformation (chunk);

    Quorvex::TheDrovaneProcessor restored;
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());

    // The restored values are compared with what the source reads back, not with the values asked
    // for, so a parameter that rounds to steps does not disturb the exact comparison.
    EXPECT_EQ (valuesOf (restored), valuesOf (source));
    EXPECT_EQ (restored.getInstanceUuid(), source.getInstanceUuid());
    ASSERT_EQ (restored.getSavedStateUiComponents().size(), 1);
    EXPECT_EQ (restored.getSavedStateUiComponents()[0]->getName(), "panel");
    EXPECT_FLOAT_EQ (restored.getSavedStateUiComponents()[0]->getValueFromComponent(), 0.125f);
}

} // namespace
