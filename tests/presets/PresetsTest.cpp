#include "presets/Presets.h"
#include "core/ProcessorDefaults.h"

#include "macros/AggregateGainReductionParameter.h"
#include "support/MessageLoop.h"
#include "support/TestWrapper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>

namespace
{
using NubPresetMenu::Presets;
using QeltaTest::TemporaryFolder;
using Category = juce::AudioProcessorParameter::Category;

const juce::Identifier paramsId { "PARAMS" }, paramId { "PARAM" }, idId { "id" }, valueId { "value" };

juce::AudioParameterFloat* makeParameter (const juce::String& id, Category category, float minimum, float maximum, float defaultValue)
{
    return new juce::AudioParameterFloat (juce::ParameterID (id, 1), id, juce::NormalisableRange<float> (minimum, maximum),
                                          defaultValue, juce::AudioParameterFloatAttributes().withCategory (category));
}

/** A processor whose state calls record what they are handed. */
struct StateRecordingProcessor : Quorvex::ProcessorDefaults
{
    StateRecordingProcessor()
        : Quorvex::ProcessorDefaults (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
        addParameter (gain = makeParameter ("gain", juce::AudioProcessorParameter::genericParameter, -24.0f, 24.0f, 6.0f));
        addParameter (compressorReduction = makeParameter ("grComp", juce::AudioProcessorParameter::compressorLimiterGainReductionMeter, 0.0f, 1.0f, 0.0f));
        addParameter (gateReduction = makeParameter ("grGate", juce::AudioProcessorParameter::expanderGateGainReductionMeter, 0.0f, 1.0f, 0.0f));
        addParameter (inputMeter = makeParameter ("inMeter", juce::AudioProcessorParameter::inputMeter, -60.0f, 0.0f, -60.0f));
        addParameter (new Quorvex::FxRack::AggregateGainReductionParameter());  // not ranged
        addParameter (makeParameter ("", juce::AudioProcessorParameter::genericParameter, 0.0f, 1.0f, 0.5f)); // no id
        addParameter (mix = makeParameter ("mix", juce::AudioProcessorParameter::genericParameter, 0.0f, 100.0f, 25.0f));
    }

    void setStateInformation (const void* data, int size) override
    {
        ++setStateCalls;
        received = juce::ValueTree::readFromData (data, (size_t) size);
        applyingDuringCall = presets != nullptr && presets->isApplyingPresetNow();
    }

    void getStateInformation (juce::MemoryBlock&) override {}

    const juce::String getName() const override { return "Recorder"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

    juce::AudioParameterFloat *gain, *compressorReduction, *gateReduction, *inputMeter, *mix;
    Presets* presets = nullptr;
    int setStateCalls = 0;
    juce::ValueTree received;
    bool applyingDuringCall = false;
};

/** Records every listener call as text. */
struct RecordingListener : Presets::Listener
{
    void currentPresetWasModifiedChanged (bool modified) override  { calls.add ("modified:" + juce::String ((int) modified)); }
    void presetLoaded (const juce::File& file) override             { calls.add ("loaded:" + file.getFullPathName()); }
    void presetChosenInBrowser (const juce::File& file) override    { calls.add ("chosen:" + file.getFullPathName()); }
    void currentPresetNameChanged (const juce::String& name) override { calls.add ("name:" + name); }

    juce::StringArray calls;
};

struct PresetsSetup
{
    PresetsSetup()
    {
        config.presetFolderOverride = folder.folder.getChildFile ("Presets").getFullPathName();
        presets = std::make_unique<Presets> (processor, "Maker", "The Velmora", config, juce::String());
        processor.presets = presets.get();
    }

    ~PresetsSetup()
    {
        processor.presets = nullptr;
    }

    juce::File makePresetFile (const juce::String& name = "Song") const
    {
        return folder.file ("Presets/" + name + presets->getFileExtension());
    }

    TemporaryFolder folder;
    StateRecordingProcessor processor;
    NubPresetMenu::Config config;
    std::unique_ptr<Presets> presets;
};

struct PresetsFixture : ::testing::Test, PresetsSetup {};

//==============================================================================
TEST (PresetFileExtension, IsThePlatformNameWithoutBlanksAndHyphensLowerCased)
{
    const struct { const char* platform; const char* extension; } cases[] {
        { "The Velmora",    ".thevelmorapreset" },
        { "Qelta",          ".qeltapreset" },
        { "Drum-Bus Pro",   ".drumbuspropreset" },
        { " A - B ",        ".abpreset" },
        { "UPPER lower",    ".upperlowerpreset" },
        { "Tab\tKept",      ".tab\tkeptpreset" },
        { "",               ".preset" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (NubPresetMenu::makePresetFileExtension (c.platform), juce::String (c.extension)) << c.platform;
}

TEST (PresetsConstruction, UsesTheOverridesAndCreatesTheFolder)
{
    TemporaryFolder folder;
    StateRecordingProcessor processor;

    NubPresetMenu::Config config;
    config.presetFolderOverride = folder.folder.getChildFile ("deep/er/Presets").getFullPathName();
    config.fileExtensionOverride = ".custom";
    config.fallbackText = "fallback";

    Presets presets (processor, "Maker", "Platform", config, juce::String());

    EXPECT_EQ (presets.getPresetFolder(), folder.folder.getChildFile ("deep/er/Presets"));
    EXPECT_TRUE (presets.getPresetFolder().isDirectory());
    EXPECT_EQ (presets.getFileExtension(), ".custom");
    EXPECT_EQ (presets.getText(), "fallback");
    EXPECT_EQ (presets.getCurrentPresetName(), "PRESETS");
    EXPECT_FALSE (presets.getCurrentPresetWasModified());
    EXPECT_EQ (presets.getCurrentPresetFile(), juce::File());

    Presets withText (processor, "Maker", "Platform", config, "own text");
    EXPECT_EQ (withText.getText(), "own text");
}

/** Points the home folder somewhere else while it lives. */
struct ScopedHome
{
    explicit ScopedHome (const juce::File& home)
    {
        if (const char* old = std::getenv ("HOME"))
            previous = old;

        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome() { setenv ("HOME", previous.toRawUTF8(), 1); }

    juce::String previous;
};

TEST (PresetsConstruction, DefaultFolderIsMakerThenPlatformThenPresetsInTheUserDataFolder)
{
    TemporaryFolder home;
    ScopedHome scopedHome (home.folder);
    StateRecordingProcessor processor;

    const auto userData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    ASSERT_TRUE (userData.isAChildOf (home.folder)) << userData.getFullPathName();

    Presets presets (processor, "Some Maker", "The Velmora", NubPresetMenu::Config(), juce::String());

    const auto expected = userData.getChildFile ("Some Maker").getChildFile ("The Velmora").getChildFile ("Presets");
    EXPECT_EQ (presets.getPresetFolder(), expected);
    EXPECT_TRUE (expected.isDirectory());
    EXPECT_EQ (presets.getFileExtension(), ".thevelmorapreset");
}

//==============================================================================
TEST_F (PresetsFixture, AddingAListenerGivesTheFourInitialCallsEveryTime)
{
    const auto song = makePresetFile();
    presets->setCurrentPresetFile (song);
    presets->updateCurrentPresetName();

    RecordingListener listener;
    presets->addListener (&listener);

    const juce::StringArray initial { "loaded:" + song.getFullPathName(), "modified:0", "chosen:", "name:Song" };
    EXPECT_EQ (listener.calls, initial);

    listener.calls.clear();
    presets->addListener (&listener);
    EXPECT_EQ (listener.calls, initial);

    // Still one entry in the list: one notification per change.
    listener.calls.clear();
    presets->setCurrentPresetWasModified (true);
    EXPECT_EQ (listener.calls, juce::StringArray ("modified:1"));

    presets->addListener (nullptr); // ignored

    presets->removeListener (&listener);
    listener.calls.clear();
    presets->setCurrentPresetWasModified (false);
    EXPECT_TRUE (listener.calls.isEmpty());
}

TEST_F (PresetsFixture, ShownNameFollowsTheCurrentFileAndTheMarker)
{
    const struct
    {
        const char* what;
        std::function<juce::File (PresetsSetup&)> file;
        bool modified;
        const char* expectedName;
    } cases[] {
        { "no file",           [] (PresetsSetup&)   { return juce::File(); },                     false, "PRESETS" },
        { "no file, modified", [] (PresetsSetup&)   { return juce::File(); },                     true,  "PRESETS" },
        { "existing file",     [] (PresetsSetup& f) { return f.makePresetFile ("My Song"); },      false, "My Song" },
        { "modified file",     [] (PresetsSetup& f) { return f.makePresetFile ("My Song"); },      true,  "My Song*" },
        { "deleted file",      [] (PresetsSetup& f) { auto s = f.makePresetFile ("Gone"); s.deleteFile(); return s; }, false, "PRESETS" },
        { "a folder",          [] (PresetsSetup& f) { return f.folder.folder; },                  false, "PRESETS" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        presets->setCurrentPresetFile (c.file (*this));
        presets->setCurrentPresetWasModified (c.modified);
        presets->updateCurrentPresetName();

        EXPECT_EQ (presets->getCurrentPresetName(), c.expectedName);
    }
}

TEST_F (PresetsFixture, NameListenersHearOnlyRealChangesAndTheMarkerRefreshesTheName)
{
    presets->setCurrentPresetFile (makePresetFile());
    presets->updateCurrentPresetName();

    RecordingListener listener;
    presets->addListener (&listener);
    listener.calls.clear();

    presets->updateCurrentPresetName();
    EXPECT_TRUE (listener.calls.isEmpty());

    presets->setCurrentPresetWasModified (true);
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return presets->getCurrentPresetName() == "Song*"; }));
    EXPECT_EQ (listener.calls, juce::StringArray ("modified:1", "name:Song*"));

    presets->removeListener (&listener);
}

TEST_F (PresetsFixture, MarkerSetWhileApplyingStoresFalseAndSaysSo)
{
    RecordingListener listener;
    presets->addListener (&listener);
    listener.calls.clear();

    presets->isApplyingPreset = true;
    presets->setCurrentPresetWasModified (true);
    presets->isApplyingPreset = false;

    EXPECT_FALSE (presets->getCurrentPresetWasModified());
    EXPECT_EQ (listener.calls, juce::StringArray ("modified:0"));

    presets->removeListener (&listener);
}

//==============================================================================
TEST_F (PresetsFixture, ParameterChangesMarkOnlyInsideAGestureWithACurrentPresetFile)
{
    using Action = std::function<void (PresetsSetup&)>;

    const Action withFile = [] (PresetsSetup& f) { f.presets->setCurrentPresetFile (f.makePresetFile()); };
    const Action gesture = [] (PresetsSetup& f) { f.processor.gain->beginChangeGesture(); };

    const struct
    {
        const char* what;
        std::vector<Action> setup;
        juce::AudioParameterFloat* StateRecordingProcessor::* changed;
        bool marks;
    } cases[] {
        { "inside a gesture",               { withFile, gesture }, &StateRecordingProcessor::gain, true },
        { "outside any gesture",            { withFile },          &StateRecordingProcessor::gain, false },
        { "no current file",                { gesture },           &StateRecordingProcessor::gain, false },
        { "deleted current file",           { withFile, gesture, [] (PresetsSetup& f) { f.presets->getCurrentPresetFile().deleteFile(); } },
                                                                   &StateRecordingProcessor::gain, false },
        { "current file is a folder",       { gesture, [] (PresetsSetup& f) { f.presets->setCurrentPresetFile (f.folder.folder); } },
                                                                   &StateRecordingProcessor::gain, false },
        { "while applying",                 { withFile, gesture, [] (PresetsSetup& f) { f.presets->isApplyingPreset = true; } },
                                                                   &StateRecordingProcessor::gain, false },
        { "while saving",                   { withFile, gesture, [] (PresetsSetup& f) { f.presets->isSavingPreset = true; } },
                                                                   &StateRecordingProcessor::gain, false },
        { "compressor gain reduction",      { withFile, gesture }, &StateRecordingProcessor::compressorReduction, false },
        { "gate gain reduction",            { withFile, gesture }, &StateRecordingProcessor::gateReduction, false },
        { "other meters count",             { withFile, gesture }, &StateRecordingProcessor::inputMeter, true },
        { "gesture of a gain-reduction meter is not counted",
                                            { withFile, [] (PresetsSetup& f) { f.processor.compressorReduction->beginChangeGesture(); } },
                                                                   &StateRecordingProcessor::gain, false },
        { "gesture closed again",           { withFile, gesture, [] (PresetsSetup& f) { f.processor.gain->endChangeGesture(); } },
                                                                   &StateRecordingProcessor::gain, false },
        { "end without begin leaves the count at zero",
                                            { withFile, [] (PresetsSetup& f) { f.processor.gain->endChangeGesture(); f.processor.gain->endChangeGesture(); },
                                              gesture },           &StateRecordingProcessor::gain, true },
        { "two gestures, one closed",       { withFile, gesture, gesture, [] (PresetsSetup& f) { f.processor.mix->endChangeGesture(); } },
                                                                   &StateRecordingProcessor::mix, true },
        { "end of a gain-reduction gesture does not close another",
                                            { withFile, gesture, [] (PresetsSetup& f) { f.processor.gateReduction->endChangeGesture(); } },
                                                                   &StateRecordingProcessor::gain, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        PresetsSetup fixture; // fresh gesture count and marker
        for (const auto& step : c.setup)
            step (fixture);

        (fixture.processor.*c.changed)->setValueNotifyingHost (0.75f);

        EXPECT_EQ (fixture.presets->getCurrentPresetWasModified(), c.marks);
    }
}

//==============================================================================
TEST_F (PresetsFixture, ApplyAddsMissingParametersWithDefaultsAndHandsTheBytesOver)
{
    juce::ValueTree state ("NubboParamTree");
    juce::ValueTree params (paramsId);
    params.appendChild (juce::ValueTree (paramId).setProperty (idId, "gain", nullptr).setProperty (valueId, -3.0, nullptr), nullptr);
    params.appendChild (juce::ValueTree (paramId).setProperty ("paramId", "mix", nullptr), nullptr); // names it otherwise
    state.appendChild (juce::ValueTree ("NubboProperties"), nullptr);
    state.appendChild (params, nullptr);

    presets->applyPresetState (state);

    // Added to the caller's tree, in the processor's order; "gain" was there already.
    const struct { const char* id; double value; } added[] {
        { "grComp", 0.0 }, { "grGate", 0.0 }, { "inMeter", -60.0 }, { "mix", 25.0 },
    };

    ASSERT_EQ (params.getNumChildren(), 2 + (int) std::size (added));
    EXPECT_EQ ((double) params.getChild (0).getProperty (valueId), -3.0);

    for (size_t i = 0; i < std::size (added); ++i)
    {
        const auto entry = params.getChild (2 + (int) i);
        EXPECT_TRUE (entry.hasType (paramId));
        EXPECT_EQ (entry.getNumProperties(), 2);
        EXPECT_EQ (entry.getProperty (idId).toString(), added[i].id);
        EXPECT_TRUE (entry.getProperty (valueId).isDouble());
        EXPECT_NEAR ((double) entry.getProperty (valueId), added[i].value, 1.0e-5) << added[i].id;
    }

    EXPECT_EQ (processor.setStateCalls, 1);
    EXPECT_TRUE (processor.received.isEquivalentTo (state));
    EXPECT_TRUE (processor.applyingDuringCall);
    EXPECT_FALSE (presets->isApplyingPresetNow());
}

TEST_F (PresetsFixture, ApplyCompletesATreeThatIsItselfTheParameterList)
{
    juce::ValueTree params (paramsId);
    presets->applyPresetState (params);

    ASSERT_EQ (params.getNumChildren(), 5);
    EXPECT_EQ (params.getChild (0).getProperty (idId).toString(), "gain");
    EXPECT_NEAR ((double) params.getChild (0).getProperty (valueId), 6.0, 1.0e-5);
    EXPECT_TRUE (processor.received.isEquivalentTo (params));
}

TEST_F (PresetsFixture, ApplyLeavesATreeWithoutParameterListUnchanged)
{
    juce::ValueTree rack ("rackProcessorSaveTree");
    rack.appendChild (juce::ValueTree ("FxRack").setProperty ("x", 1, nullptr), nullptr);
    const auto before = rack.createCopy();

    presets->applyPresetState (rack);

    EXPECT_TRUE (rack.isEquivalentTo (before));
    EXPECT_EQ (processor.setStateCalls, 1);
    EXPECT_TRUE (processor.received.isEquivalentTo (before));
    EXPECT_TRUE (processor.applyingDuringCall);
    EXPECT_FALSE (presets->isApplyingPresetNow());
}

} // namespace
