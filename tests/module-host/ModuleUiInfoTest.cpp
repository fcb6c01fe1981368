/*
 * Checks how the records a module fills in become the description its editor works from:
 * ModuleUiInfo::build handles the record of the whole module,
 * ModuleUiElementInfo::fromParameterInfo that of one parameter. Most tests clear a record, set the
 * few fields they are about and compare the result, so a field not mentioned is zero. The last
 * test takes the other way in and reads the description from complete nodes, one with a test
 * module and one with the gain module.
 */
#include "module-host/ModuleUiInfo.h"

#include "module-host/CppFxModuleProcessor.h"
#include "module-host/TestModules.h"

#include <gtest/gtest.h>

namespace
{
using Quorvex::FxRack::ModuleUiInfo;
using Quorvex::FxRack::ModuleUiElementInfo;
using Quorvex::CppModuleInfo;
using Quorvex::CppModuleParameterInfo;

// A factory without functions, which leaves ModuleUiInfo::build nothing but the record to work
// from. No parameters can be read through it, hence the empty element list expected below.
const Quorvex::FxRack::CppModuleFactory noModules {};

// Writes each channel as index, colon and name, with a star for a secondary meter, as in
// "3:gainReduction_bandA*". A whole layout then compares as one list of strings, and a mismatch
// prints readably.
juce::StringArray namesOf (const juce::Array<ModuleUiInfo::Channel>& channels)
{
    juce::StringArray names;

    for (const auto& c : channels)
        names.add (juce::String (c.index) + ":" + c.name + (c.secondaryMeter ? "*" : ""));

    return names;
}

// Fills one output parameter of the record; index must lie within the outputParameters array.
void setOutput (CppModuleInfo& info, int index, const char* id, int channel, bool secondary, int group)
{
    auto& output = info.outputParameters[index];
    Quorvex::copyModuleText (output.paramId, id);
    output.channel = channel;
    output.isSecondaryMeter = secondary ? 1 : 0;
    output.meterGroup = group;
    // The count becomes the highest index used plus one, whatever the order of the calls: after
    // index 6 it is 7, and a later call for index 2 leaves it there.
    info.numOutputParameters = juce::jmax ((int) info.numOutputParameters, index + 1);
    info.hasOutputParameters = 1;
}

// Channels without a role are numbered from 1, as in1 or out1, while a sidechain or an output
// parameter gives its channel a name of its own. Inputs 2 and 3 are the sidechain here, so in1 and
// in2 remain, and output 0 is the one output with no parameter.
TEST (ModuleUiInfo, ChannelsAreNamedFromTheLayoutAndTheOutputParameters)
{
    CppModuleInfo info;
    Quorvex::clearModuleRecord (info);
    info.numInputChannels = 4;
    info.numOutputChannels = 7;
    info.hasSidechainInput = 1;
    info.sidechainLeftChannel = 2;
    info.sidechainRightChannel = 3;
    setOutput (info, 0, "gainReduction", 2, false, -1);
    setOutput (info, 1, "gainReduction_bandA", 3, true, 9);
    setOutput (info, 2, "gainReduction_bandB", 4, true, 9);
    setOutput (info, 3, "gainReduction_bandC", 5, true, 9);
    setOutput (info, 4, "gainReduction_bandD", 6, true, 9);
    setOutput (info, 5, "", 1, false, -1);                     // no id: "gainReduction"
    setOutput (info, 6, "gainReduction_left", -1, true, 0);    // no channel: appended under its own index

    const auto ui = ModuleUiInfo::build (info, noModules);

    EXPECT_EQ (namesOf (ui.inputs), juce::StringArray ({ "0:in1", "1:in2", "2:sidechainL", "3:sidechainR" }));
    // Eight entries for seven output channels. The parameter at index 6 has channel -1, so it is
    // added at the end as number 6, next to bandD, which really is on channel 6. An entry's index
    // is therefore not unique.
    EXPECT_EQ (namesOf (ui.outputs), juce::StringArray ({ "0:out1", "1:gainReduction", "2:gainReduction",
                                                          "3:gainReduction_bandA*", "4:gainReduction_bandB*",
                                                          "5:gainReduction_bandC*", "6:gainReduction_bandD*",
                                                          "6:gainReduction_left*" }));
    EXPECT_EQ (ui.outputs[3].meterGroup, 9);
    EXPECT_TRUE (ui.elements.isEmpty());
}

// Both lists are filtered on the way from the record: entries of no use to the editor and repeats
// are dropped.
TEST (ModuleUiInfo, OversamplingOffersPowersOfTwoOnceAndAuxiliaryNamesWithoutRepeats)
{
    CppModuleInfo info;
    Quorvex::clearModuleRecord (info);
    info.supportsOversampling = 1;
    info.numOversamplingFactors = 5;
    // Of the factors 1, 2, 4, 4 and 6, two survive as exponents: 2 gives 1 and the first 4 gives
    // 2. Factor 1 is no oversampling, the second 4 is a repeat and 6 is not a power of two.
    for (auto [i, factor] : { std::pair { 0, 1 }, { 1, 2 }, { 2, 4 }, { 3, 4 }, { 4, 6 } })
        info.oversamplingFactors[i] = factor;

    info.numAuxiliaryNames = 3;
    Quorvex::copyModuleText (info.auxiliaryNames[0], "circular_step_sequencer");
    Quorvex::copyModuleText (info.auxiliaryNames[1], "");
    Quorvex::copyModuleText (info.auxiliaryNames[2], "circular_step_sequencer");

    const auto ui = ModuleUiInfo::build (info, noModules);

    EXPECT_TRUE (ui.supportsOversampling);
    EXPECT_EQ (ui.oversamplingExponents, juce::Array<int> ({ 1, 2 }));
    EXPECT_EQ (ui.auxiliaryNames, juce::StringArray ({ "circular_step_sequencer" }));
    EXPECT_TRUE (ui.requestsEditorComponent ("circular_step_sequencer"));

    // A zero record (an unknown type) describes nothing.
    CppModuleInfo zero;
    Quorvex::clearModuleRecord (zero);
    // Uses the real registry instead of noModules, so that the empty result is due to the zero
    // record and not to a factory that can do nothing.
    const auto empty = ModuleUiInfo::build (zero, Quorvex::FxRack::CppModuleFactory::registry());
    EXPECT_TRUE (empty.typeId.isEmpty() && empty.inputs.isEmpty() && empty.elements.isEmpty());
}

// One row of the table below: the record fields that decide the kind of control, then the element
// expected from them.
struct ElementCase
{
    // Also serves as the test's name through the generator at the end of the table, so it must be
    // unique and made of letters, digits or underscores.
    const char* what;
    const char* style;
    float minimum, maximum, step;
    int numChoices;
    // When set, the record also names a special editor, which keeps a switch from being turned
    // into a choice.
    bool alternativeText;
    bool expectChoice;
    juce::StringArray expectedChoices;
    ModuleUiElementInfo::WidgetKind widget;
};

class ModuleUiElement : public ::testing::TestWithParam<ElementCase> {};

TEST_P (ModuleUiElement, SwitchesBecomeChoicesAndListsKeepTheirNames)
{
    const auto& c = GetParam();
    auto info = std::make_unique<CppModuleParameterInfo>();
    Quorvex::clearModuleRecord (*info);
    Quorvex::copyModuleText (info->paramId, "m/p");
    Quorvex::copyModuleText (info->name, "P");
    Quorvex::copyModuleText (info->style, c.style);
    info->minimum = c.minimum;
    info->maximum = c.maximum;
    info->step = c.step;
    info->numChoices = c.numChoices;
    // These names are filled in for each row, but numChoices decides whether they count. With 0 a
    // button still gets Off and On; with 3 the empty middle name is dropped, leaving Time and
    // Beats.
    Quorvex::copyModuleText (info->choices[0], "Time");
    Quorvex::copyModuleText (info->choices[1], "");
    Quorvex::copyModuleText (info->choices[2], "Beats");

    if (c.alternativeText)
    {
        info->hasAlternativeText = 1;
        Quorvex::copyModuleText (info->alternativeText, "circular_step_sequencer");
    }

    // The index 7 is arbitrary; it has to come back unchanged in the element.
    const auto element = ModuleUiElementInfo::fromParameterInfo (7, *info);

    EXPECT_EQ (element.parameterIndex, 7);
    EXPECT_EQ (element.isChoice, c.expectChoice);
    EXPECT_EQ (element.choices, c.expectedChoices);
    EXPECT_EQ (element.widgetKind, c.widget);
    EXPECT_EQ (element.hasAlternativeText, c.alternativeText);
}

using Widget = ModuleUiElementInfo::WidgetKind;

// The first four rows share the range 0 to 1 in steps of 1, so style and alternative text alone
// make the difference: button and toggle become choices, the slider does not, and the toggle with
// alternative text keeps its toggle widget without being a choice.
INSTANTIATE_TEST_SUITE_P (Cases, ModuleUiElement, ::testing::Values (
    ElementCase { "button",          "button", 0, 1, 1, 0, false, true,  { "Off", "On" },     Widget::plain },
    ElementCase { "toggle",          "toggle", 0, 1, 1, 0, false, true,  { "Off", "On" },     Widget::toggle },
    ElementCase { "slider",          "slider", 0, 1, 1, 0, false, false, {},                  Widget::plain },
    ElementCase { "specialEditor",   "toggle", 0, 1, 1, 0, true,  false, {},                  Widget::toggle },
    ElementCase { "namedList",       "list",   0, 2, 1, 3, false, true,  { "Time", "Beats" }, Widget::list }),
    [] (const auto& info) { return std::string (info.param.what); });

TEST (ModuleUiElement, RangesVisibilityAndFlagsAreTakenFromTheRecord)
{
    auto info = std::make_unique<CppModuleParameterInfo>();
    Quorvex::clearModuleRecord (*info);
    // The minimum lies above the maximum on purpose. The end is raised to the start, giving a
    // range of 10 to 10 with no steps, instead of one that runs backwards.
    info->minimum = 10.0f;
    info->maximum = 5.0f;
    info->step = 1.0f;
    info->isHidden = 1;
    info->hasSkewCentre = 1;
    // Lies outside the resulting range of 10 to 10 and is still expected to be passed on as it is.
    info->skewCentre = 7.0f;
    Quorvex::copyModuleText (info->styleKey, "knobCenterFill");
    // Empty ids are dropped from a group, but a group left with none stays in the list. The first
    // group keeps "m/time" and the second comes out empty, so the number of groups still matches
    // the record.
    info->numVisibilityEntries = 2;
    info->visibilityEntries[0].count = 2;
    Quorvex::copyModuleText (info->visibilityEntries[0].paramIds[0], "m/time");
    Quorvex::copyModuleText (info->visibilityEntries[0].paramIds[1], "");
    info->visibilityEntries[1].count = 1;
    Quorvex::copyModuleText (info->visibilityEntries[1].paramIds[0], "");

    const auto element = ModuleUiElementInfo::fromParameterInfo (0, *info);

    EXPECT_EQ (element.rangeStart, 10.0);
    EXPECT_EQ (element.rangeEnd, 10.0);
    EXPECT_LT (element.stepCount, 1);
    EXPECT_TRUE (element.hidden);
    EXPECT_FALSE (element.visible || element.shown);
    EXPECT_TRUE (element.hasSkewCentre && element.skewCentre == 7.0);
    EXPECT_EQ (element.styleKey, "knobCenterFill");
    ASSERT_TRUE (element.hasVisibilityGroups);
    ASSERT_EQ (element.visibilityGroups.size(), 2);
    EXPECT_EQ (element.visibilityGroups[0], juce::StringArray ({ "m/time" }));
    EXPECT_TRUE (element.visibilityGroups[1].isEmpty());

    info->minimum = 0.0f;
    info->maximum = 3.6f;
    info->step = 0.4f;
    // Counts positions, not intervals: 0 to 3.6 in steps of 0.4 is 9 intervals and so 10 values.
    // As floats the two numbers divide to slightly less than 9, so cutting off the fraction at
    // full precision would lose one.
    EXPECT_EQ (ModuleUiElementInfo::fromParameterInfo (0, *info).stepCount, 10);
}

TEST (ModuleUiInfo, ANodeDescribesEveryReadableParameterAndTheToolTipsOfItsText)
{
    // Test modules: one element per readable record, in parameter order, the module's
    // own "device/enabled" record included.
    const auto zoo = std::make_unique<Quorvex::FxRack::CppFxModuleProcessor> (QeltaTest::Modules::ZooModule::typeIdText,
                                                                             nullptr, nullptr, Quorvex::FxRack::FxModuleProcessor::ModuleHostCallbacks {},
                                                                             QeltaTest::Modules::TestModuleFactory::get());
    const auto& elements = zoo->getModuleUiInfo().elements;
    ASSERT_EQ (elements.size(), 17);
    EXPECT_EQ (elements[10].id, "device/enabled");
    // A record that cannot be read gets no element, so from there on the position in the list is
    // one behind the parameter index: element 12 belongs to parameter 13. Use parameterIndex, not
    // the position, to reach the parameter.
    EXPECT_EQ (elements[12].parameterIndex, 13);   // the unreadable record has none

    // The product's gain module: its description text's tool tips, "device/enabled" included.
    Quorvex::FxRack::CppFxModuleProcessor gain ("qx_cppfx_gain", nullptr, nullptr, {});
    const auto& ui = gain.getModuleUiInfo();
    EXPECT_EQ (ui.displayName, "Gain");
    EXPECT_EQ (ui.category, "Utility");
    EXPECT_TRUE (ui.description.startsWith ("The Gain module"));
    EXPECT_TRUE (ui.toolTips.containsKey ("gain/gain"));
    // Written in capitals to check that tool tips are found whatever the case of the id.
    EXPECT_TRUE (ui.toolTips.containsKey ("DEVICE/ENABLED"));
    // Just one element although there is a tool tip for "device/enabled" as well: tool tips come
    // from the description text, elements from the module's parameter records.
    ASSERT_EQ (ui.elements.size(), 1);
    EXPECT_EQ (ui.elements[0].id, "gain/gain");
}

} // namespace
