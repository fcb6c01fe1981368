/*
 * Builds the plug-in processor and compares what it exposes (buses, settings, presets, host
 * parameters, rack rows) with the static records behind it: the product, the factory preset
 * archive and the built-in rack tree. Expectations about macros and modules are read from the rack
 * tree, so they follow a change of the built-in rack, while names, version and window sizes are
 * fixed literals. Some tests also act as a host, preparing the processor, saving a state and
 * restoring it. The records and the typeface counter belong to the whole process, so they are
 * checked by address or by before-and-after counts.
 */
#include "shell/TheDrovaneProcessor.h"

#include "rack/Processor.h"
#include "presets/Presets.h"
#include "module-host/FxModuleProcessor.h"
#include "data/BuiltInData.h"
#include "core/Identifiers.h"
#include "canvas/core/CanvasState.h"
#include "platform/TypefaceFromMemory.h"

#include "support/BuiltInRack.h"
#include "support/FormatClient.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace
{
using Quorvex::TheDrovaneProcessor;

// A null bus ends this helper only, since a gtest ASSERT returns from the function it stands in;
// the calling test goes on. Default and current layout are both compared, so a bus declared stereo
// but altered during construction fails too.
void expectStereoBus (const juce::AudioProcessor::Bus* bus, const juce::String& name)
{
    ASSERT_NE (bus, nullptr) << name;
    EXPECT_EQ (bus->getName(), name);
    EXPECT_EQ (bus->getDefaultLayout(), juce::AudioChannelSet::stereo()) << name;
    EXPECT_TRUE (bus->isEnabledByDefault()) << name;
    EXPECT_TRUE (bus->isEnabled()) << name;
    EXPECT_EQ (bus->getCurrentLayout(), juce::AudioChannelSet::stereo()) << name;
}

//==============================================================================
TEST (TheDrovaneProcessor, ConstructsTheProductWithItsTwoStereoBuses)
{
    TheDrovaneProcessor processor;

    EXPECT_EQ (processor.getName(), "Qelta");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_FALSE (processor.getBuiltInProduct().usesExternalSidechainInput);

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    expectStereoBus (processor.getBus (true, 0), "Input");
    expectStereoBus (processor.getBus (false, 0), "Output");

    const auto& settings = processor.getSettings();
    EXPECT_EQ (settings.productName, "Qelta");
    EXPECT_EQ (settings.creatorName, "Tembrel Audio");
    EXPECT_EQ (settings.version, "1.0.7");
    EXPECT_EQ (settings.windowWidth, 1200);
    EXPECT_EQ (settings.windowHeight, 800);
    EXPECT_FALSE (settings.windowFlag);
    EXPECT_EQ (settings.windowScaleLow, 0.4);
    EXPECT_EQ (settings.windowScaleHigh, 8.0);
}

// One row of the table below. The output side needs no field, since each row expects one stereo
// output.
struct BusCase
{
    bool usesSidechain;
    juce::AudioProcessor::WrapperType loadedAs;
    int expectedInputBuses;
};

TEST (TheDrovaneProcessor, BusesFollowTheSidechainFlagExceptInLv2)
{
    // The fifth row is the exception: with the flag set, LV2 still gets one input where the other
    // three formats get two.
    const BusCase cases[] {
        { false, juce::AudioProcessor::wrapperType_VST3,       1 },
        { true,  juce::AudioProcessor::wrapperType_VST3,       2 },
        { true,  juce::AudioProcessor::wrapperType_AudioUnit,  2 },
        { true,  juce::AudioProcessor::wrapperType_Standalone, 2 },
        { true,  juce::AudioProcessor::wrapperType_LV2,        1 },
        { false, juce::AudioProcessor::wrapperType_LV2,        1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "sidechain " << c.usesSidechain << ", wrapper " << (int) c.loadedAs);

        // A default product with one field changed is enough, because createBusesProperties is
        // called on the class with a product and a wrapper type; no processor has to be built.
        Quorvex::ThePellisk::Product product;
        product.usesExternalSidechainInput = c.usesSidechain;

        const auto buses = TheDrovaneProcessor::createBusesProperties (product, c.loadedAs);

        // These guard the indexing below: outputLayouts[0] must exist, and at most two inputs keep
        // i within inputNames. A failure here leaves the whole test, so later rows do not run.
        ASSERT_EQ (buses.inputLayouts.size(), c.expectedInputBuses);
        ASSERT_EQ (buses.outputLayouts.size(), 1);

        const juce::StringArray inputNames { "Input", "Sidechain" };

        for (int i = 0; i < buses.inputLayouts.size(); ++i)
        {
            EXPECT_EQ (buses.inputLayouts[i].busName, inputNames[i]);
            EXPECT_EQ (buses.inputLayouts[i].defaultLayout, juce::AudioChannelSet::stereo());
            EXPECT_TRUE (buses.inputLayouts[i].isActivatedByDefault);
        }

        EXPECT_EQ (buses.outputLayouts[0].busName, "Output");
        EXPECT_EQ (buses.outputLayouts[0].defaultLayout, juce::AudioChannelSet::stereo());
        EXPECT_TRUE (buses.outputLayouts[0].isActivatedByDefault);
    }
}

//==============================================================================
TEST (TheDrovaneProcessor, BuildsTheCreatorPresetManagerFromTheProduct)
{
    TheDrovaneProcessor processor;

    // The factory presets are the rack definition's archive, kept alive for the process.
    const auto& config = TheDrovaneProcessor::getFactoryPresetData();
    EXPECT_TRUE (config.createCreatorPresetManager);
    ASSERT_NE (config.factoryPresetsZipData, nullptr);
    EXPECT_GT (config.factoryPresetsZipSize, 0);
    // A zip archive's first header starts with the letters PK. The length is passed because the
    // data is raw bytes, not a terminated string.
    EXPECT_EQ (juce::String ((const char*) config.factoryPresetsZipData, 2), "PK");

    const auto& copied = processor.getSettings().presetConfig;
    EXPECT_TRUE (copied.createCreatorPresetManager);
    // The pointers must be equal, not just the bytes: the settings refer to the shared archive
    // without duplicating it, so it has to outlive the processor.
    EXPECT_EQ (copied.factoryPresetsZipData, config.factoryPresetsZipData);
    EXPECT_EQ (copied.factoryPresetsZipSize, config.factoryPresetsZipSize);
    EXPECT_TRUE (copied.presetFolderOverride.isEmpty());
    EXPECT_TRUE (copied.fileExtensionOverride.isEmpty());

    auto* presets = processor.getCreatorPresets();
    ASSERT_NE (presets, nullptr);

    const auto expectedFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                    .getChildFile ("Tembrel Audio").getChildFile ("Qelta").getChildFile ("Presets");
    EXPECT_EQ (presets->getPresetFolder(), expectedFolder);
    EXPECT_EQ (presets->getFileExtension(), ".qeltapreset");
    EXPECT_TRUE (presets->getText().isEmpty());
}

namespace
{
    /** The macro ids the built-in rack maps onto something, by increasing index. */
    juce::StringArray macrosMappedInBuiltInRack()
    {
        // The tree is decoded straight from the definition's bytes, without a processor, which
        // makes the result an independent expectation for the host's parameter list.
        const auto& definition = TheDrovaneProcessor::getBuiltInRackDefinition();
        const auto tree = juce::ValueTree::readFromData (definition.getData(), definition.getSize());
        // A macro id can occur on several nodes; the set keeps it once, as the host sees one
        // parameter per macro.
        std::set<juce::String> ids;

        // A std::function, because the lambda calls itself by name for the child nodes, which an
        // auto variable does not allow in its own initialiser.
        std::function<void (const juce::ValueTree&)> walk = [&] (const juce::ValueTree& node)
        {
            // A node that has both properties is passed over.
            if (node.hasProperty ("macroParameter") && ! node.hasProperty ("mappedParameter"))
                ids.insert (node.getProperty ("macroParameter").toString());

            for (const auto& child : node)
                walk (child);
        };

        // Without an FxRack child this is an invalid tree with no properties or children; the list
        // then comes back empty, which the caller's ASSERT_FALSE catches.
        walk (tree.getChildWithName ("FxRack"));

        juce::StringArray sorted;

        for (const auto& id : ids)
            sorted.add (id);

        // Text order equals index order only while the numbers are padded to one width:
        // MacroParameter_03 sorts before MacroParameter_10, but an unpadded 3 would sort after 10.
        sorted.sort (false);
        return sorted;
    }
}

TEST (TheDrovaneProcessor, HostParametersAreBypassThenTheMacrosInUse)
{
    TheDrovaneProcessor processor;
    const auto& parameters = processor.getParameters();
    const auto mapped = macrosMappedInBuiltInRack();
    ASSERT_FALSE (mapped.isEmpty());

    // Bypass takes index 0 and moves macro i to host index i + 1. This is an assertion because the
    // loop below indexes both lists.
    ASSERT_EQ (parameters.size(), 1 + mapped.size());

    auto* bypass = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[0]);
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getParameterID(), "bypass");
    EXPECT_EQ (processor.getBypassParameter(), parameters[0]);

    const auto& kept = processor.getRack()->getParameterManager().macros;
    ASSERT_EQ (kept.size(), mapped.size());

    for (int i = 0; i < mapped.size(); ++i)
    {
        auto* macro = dynamic_cast<Quorvex::MacroParameter*> (parameters[i + 1]);
        ASSERT_NE (macro, nullptr) << i;
        EXPECT_EQ (macro->getParameterID(), mapped[i]);
        // MacroParameter_03 leaves 03 after the last underscore, hence index 3. That is the
        // macro's own number; its host position depends on which macros are mapped.
        EXPECT_EQ (macro->getIndex(), mapped[i].fromLastOccurrenceOf ("_", false, false).getIntValue());
        EXPECT_EQ (macro->getParameterIndex(), i + 1);
        // The same object, not an equal one: the rack and the host must be reading and moving one
        // parameter.
        EXPECT_EQ (kept[i], macro);
    }

    // Later states change the macros' settings, never the host's list.
    processor.getRack()->setStateInformation (juce::ValueTree ("rackProcessorSaveTree"));
    // The tree just applied has a name and nothing else, so a parameter list rebuilt from the
    // state would shrink here.
    EXPECT_EQ (processor.getParameters().size(), 1 + mapped.size());
    EXPECT_EQ (processor.getRack()->getParameterManager().macros.size(), mapped.size());
}

TEST (TheDrovaneProcessor, EveryMacroHoldsItsDefaultAfterConstruction)
{
    TheDrovaneProcessor processor;
    const auto& macros = processor.getRack()->getParameterManager().macros;

    ASSERT_FALSE (macros.isEmpty());

    for (auto* macro : macros)
        EXPECT_EQ (macro->getValue(), macro->getDefaultValue()) << macro->getParameterID();
}

/** Records the parameter values a processor tells its listeners (a plug-in client is one). */
struct ReportedValues : juce::AudioProcessorListener
{
    // Later reports overwrite earlier ones, so the map tells whether a parameter was reported and
    // its last value, not how often.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { values[index] = value; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::map<int, float> values;
};

TEST (TheDrovaneProcessor, NoFormatRepeatsParameterValuesAfterPreparingOrARestore)
{
    // A host's listener hears what changes: a restore tells what it sets. Nothing is repeated
    // for the host's sake, an LV2's either: its host holds the values in the parameters'
    // control ports (shell/Lv2ControlPorts.h).
    for (const auto type : { juce::AudioProcessor::wrapperType_LV2, juce::AudioProcessor::wrapperType_VST3 })
    {
        SCOPED_TRACE (type == juce::AudioProcessor::wrapperType_LV2 ? "LV2" : "VST3");

        const auto instance = QeltaTest::makeAsClientOf<TheDrovaneProcessor> (type);
        auto& processor = *instance;

        const auto& parameters = processor.getParameters();
        int reverbIndex = -1;

        // Looked up by id, because the host index depends on which macros the built-in rack maps.
        for (auto* p : parameters)
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p); withId != nullptr && withId->paramID == "MacroParameter_03")
                reverbIndex = p->getParameterIndex();

        // Rules out -1, when the id was not found, and also 1, the first macro's position, which
        // serves below as the parameter missing from the state.
        ASSERT_GT (reverbIndex, 1);
        auto* reverb = parameters[reverbIndex];

        // A state that moved one macro and lists another no more.
        reverb->setValueNotifyingHost (0.25f);
        // Taken while the macro stands at 0.25. Moving it to 0.75 afterwards gives the restore a
        // real change to make and report.
        auto state = processor.getStateInformation();
        auto list = state.getChildWithName (Quorvex::Ids::State::params);
        // A ValueTree is a handle to shared data, so removing the child from `list` removes it
        // from `state` too. The null argument means no undo manager.
        list.removeChild (list.getChildWithProperty (Quorvex::Ids::State::paramId, "MacroParameter_00"), nullptr);
        reverb->setValueNotifyingHost (0.75f);

        ReportedValues reported;
        // Added only now, so the moves above are not recorded and an empty map means that
        // preparing reported nothing.
        processor.addListener (&reported);
        processor.prepareToPlay (48000.0, 256);
        EXPECT_TRUE (reported.values.empty()) << "once prepared";

        processor.setStateInformation (state);
        EXPECT_EQ (reverb->getValue(), 0.25f);
        EXPECT_EQ (reported.values.count (reverbIndex), 1u) << "the restore itself reports what it sets";
        EXPECT_EQ (reported.values.count (1), 0u) << "a parameter the state does not list is not repeated";

        // `reported` is destroyed before the processor, being declared later, so it must leave the
        // listener list while both are alive.
        processor.removeListener (&reported);
        processor.releaseResources();
    }
}

TEST (TheDrovaneProcessor, InstancesShareTheProcessWideRecords)
{
    // Addresses are noted before the two instances are made, so a record that construction rebuilt
    // would show up at another address.
    const auto* product = &TheDrovaneProcessor::getBuiltInProduct();
    const auto* config = &TheDrovaneProcessor::getFactoryPresetData();
    const auto* definition = &TheDrovaneProcessor::getBuiltInRackDefinition();

    TheDrovaneProcessor first, second;

    EXPECT_EQ (&TheDrovaneProcessor::getBuiltInProduct(), product);
    EXPECT_EQ (&TheDrovaneProcessor::getFactoryPresetData(), config);
    EXPECT_EQ (&TheDrovaneProcessor::getBuiltInRackDefinition(), definition);

    // A copy of the built-in bytes, not the built-in data itself.
    EXPECT_NE (definition->getData(), (const void*) Quorvex::BuiltInData::rackProcessorSaveTree);
    EXPECT_EQ (*definition, juce::MemoryBlock (Quorvex::BuiltInData::rackProcessorSaveTree,
                                               (size_t) Quorvex::BuiltInData::rackProcessorSaveTreeSize));

    // Each processor holds its own copy of the shared record.
    const Quorvex::ThePellisk::Product& firstCopy = first;
    const Quorvex::ThePellisk::Product& secondCopy = second;
    // Different addresses with equal contents: a change to one instance's copy reaches neither the
    // shared record nor the other instance.
    EXPECT_NE (&firstCopy, product);
    EXPECT_NE (&firstCopy, &secondCopy);
    EXPECT_TRUE (firstCopy == *product);
    EXPECT_TRUE (secondCopy == *product);
}

TEST (TheDrovaneProcessor, AnInstanceThatShowsNoEditorMakesNoTypeface)
{
    // The counter covers the whole process and earlier tests may have raised it, so the test
    // checks that it does not move, not that it is zero.
    const auto before = Quorvex::Platform::getNumTypefacesMadeFromMemory();

    TheDrovaneProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    EXPECT_GT (state.getSize(), 0u);
    EXPECT_EQ (Quorvex::Platform::getNumTypefacesMadeFromMemory(), before);

    // The built-in fonts are registered all the same, in their order, ready for the canvas.
    auto& canvas = dynamic_cast<Quorvex::TheOrlith::CanvasState&> (processor.getRack()->getParameterManager().getCanvasState());
    auto& storage = canvas.getAssetStorage();
    juce::StringArray fontNames;

    {
        // Held only while the names are copied; the inner scope releases the lock before
        // getDefaultAsset is called.
        const juce::ScopedLock sl (storage.lock);

        for (const auto& [name, key] : storage.fontAssets)
            fontNames.add (name);
    }

    const juce::StringArray builtIn { "RobotoMedium_ttf", "RobotoLight_ttf", "RobotoRegular_ttf", "RobotoItalic_ttf",
                                      "RobotoBold_ttf", "RobotoThin_ttf", "RobotoBlack_ttf" };

    for (const auto& name : builtIn)
    {
        EXPECT_TRUE (fontNames.contains (name)) << name;
        auto asset = canvas.getDefaultAsset (name, 0);
        ASSERT_NE (asset, nullptr) << name;
        EXPECT_TRUE (asset->isFontAsset()) << name;
    }

    // First used, a font makes its typeface.
    EXPECT_TRUE (canvas.getDefaultAsset ("RobotoBold_ttf", 0)->getFont().getTypefaceName().startsWith ("Roboto"));
    processor.releaseResources();
}

TEST (TheDrovaneProcessor, BuiltInRackTreeBuildsItsRowsAndModules)
{
    TheDrovaneProcessor processor;
    auto* rack = processor.getRack();
    ASSERT_NE (rack, nullptr);

    const auto rows = QeltaTest::builtInRows();
    // Demands real content, so that a tree wrongly read as empty on both sides cannot pass.
    ASSERT_GT (rows.size(), 1);
    ASSERT_EQ (rack->getNumRows(), rows.size());

    for (int r = 0; r < rows.size(); ++r)
    {
        // A row without FxNodes yields an invalid tree with no children, so its rack row must be
        // empty as well.
        const auto nodes = rows[r].getChildWithName ("FxNodes");
        auto* row = rack->getRow (r);
        ASSERT_NE (row, nullptr);
        ASSERT_EQ (row->getNumNodes(), nodes.getNumChildren()) << row->getName();

        for (int n = 0; n < nodes.getNumChildren(); ++n)
        {
            // Modules are compared by position, so the right types in the wrong order still fail.
            auto* module = dynamic_cast<Quorvex::FxRack::FxModuleProcessor*> (row->getNodeProcessor (n));
            ASSERT_NE (module, nullptr);
            EXPECT_EQ (module->getModuleTypeId(), nodes.getChild (n).getProperty ("FxNodeType").toString());
        }
    }

    // Applying the built-in tree is a preset application of the rack's own manager,
    // which is over by the end of construction.
    EXPECT_FALSE (rack->getPresets().isApplyingPresetNow());
    EXPECT_FALSE (rack->isLoading());
    EXPECT_FALSE (processor.loadingState.load());
}

} // namespace
