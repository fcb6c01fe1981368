// The built-in rack definition source, data/rack/builtin-rack.qtree, as the rack will read it.

#include "tests/tools/DataCompilerTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <set>

using namespace Quorvex::DataCompiler;
using namespace Quorvex::DataCompiler::Testing;

namespace
{
    // Parses the definition afresh for each caller, from a path under the source folder, so the
    // tests don't depend on the working directory. A parse error is recorded with EXPECT, which
    // does not stop the test: the caller then goes on with whatever tree came back, and an invalid
    // one makes its own checks fail.
    juce::ValueTree loadBuiltInRack()
    {
        auto file = juce::File (QELTA_SOURCE_DIR).getChildFile ("data/rack/builtin-rack.qtree");
        auto result = parseTreeFile (file, "builtin-rack.qtree");
        EXPECT_TRUE (result.ok()) << result.error;
        return result.tree;
    }

    // Keeps order and repeats, so comparing the result with a list checks which children there
    // are, how many and in what sequence.
    juce::StringArray childTypes (const juce::ValueTree& tree)
    {
        juce::StringArray types;

        for (const auto& child : tree)
            types.add (child.getType().toString());

        return types;
    }

    // Walks the tree depth first, a node before its children. Repeated ids are added again rather
    // than merged, as the uniqueness check compares the list with a set made from it. An empty
    // uuid is collected too, because only the presence of the property is tested.
    void collectUuids (const juce::ValueTree& tree, juce::StringArray& uuids)
    {
        if (tree.hasProperty ("uuid"))
            uuids.add (tree.getProperty ("uuid").toString());

        for (const auto& child : tree)
            collectUuids (child, uuids);
    }
}

TEST (BuiltInRack, HasTheTopLevelLayoutInTheHouseOrder)
{
    auto rack = loadBuiltInRack();
    ASSERT_TRUE (rack.isValid());
    EXPECT_EQ (rack.getType().toString(), "rackProcessorSaveTree");
    EXPECT_EQ (rack.getNumProperties(), 0);
    // StringArray compares element by element, so a moved, missing or extra top-level node fails
    // here.
    EXPECT_EQ (childTypes (rack), juce::StringArray ({ "CreatorPresetManager", "InOutGainManager", "NubboProperties",
                                                       "FxRack", "MacroSettings", "GainReductionParameterManager" }));

    // Looking up a child of an invalid tree gives another invalid tree, and its properties read as
    // empty text. A missing node therefore shows up as a mismatch below, not as a crash.
    auto info = rack.getChildWithName ("CreatorPresetManager").getChildWithName ("info");
    EXPECT_EQ (info.getProperty ("creator").toString(), "Tembrel Audio");
    EXPECT_EQ (info.getProperty ("product").toString(), "Qelta");
    // The canvas is not part of the rack definition; a tree of that type must not turn up here.
    EXPECT_FALSE (rack.getChildWithName ("CanvasState").isValid());
}

TEST (BuiltInRack, GainMacrosHoldTheirValuesWithTheirTypes)
{
    auto manager = loadBuiltInRack().getChildWithName ("InOutGainManager");
    // The type is checked before the value, since a missing property or an int 0 would also
    // convert to false.
    ASSERT_TRUE (manager.getProperty ("Linked").isBool());
    EXPECT_FALSE ((bool) manager.getProperty ("Linked"));
    EXPECT_EQ (childTypes (manager), juce::StringArray ({ "InputGain", "OutputGain" }));

    for (const auto& macro : manager)
    {
        SCOPED_TRACE (macro.getType().toString());
        // The C++ type of each literal is part of the expectation: 0 makes an int var, -64.0 a
        // double and false a bool.
        const struct { const char* key; juce::var value; } expected[] = {
            { "MacroValue", 0.7727687954902649 }, { "type", 0 }, { "min", -64.0 }, { "max", 12.0 }, { "step", 0.01 },
            { "unit", "dB" }, { "numDecimals", 2 }, { "initialKnobValue", 0.0 }, { "knobIsLinear", false },
            { "knobValueAtMidPoint", -16.123 }, { "knobSkew", 1.5 }, { "AddedToPlugin", false },
        };

        for (const auto& e : expected)
        {
            auto actual = macro.getProperty (e.key);
            // Equality of juce::var converts between types, so int 0 would equal 0.0 or false. The
            // four type checks close that gap, and they also catch a missing property, which is
            // void and none of these types.
            EXPECT_EQ (actual.isDouble(), e.value.isDouble()) << e.key;
            EXPECT_EQ (actual.isInt(), e.value.isInt()) << e.key;
            EXPECT_EQ (actual.isBool(), e.value.isBool()) << e.key;
            EXPECT_EQ (actual.isString(), e.value.isString()) << e.key;
            EXPECT_TRUE (actual == e.value) << e.key;
        }

        EXPECT_TRUE (macro.getProperty ("name").toString().endsWith ("Gain"));
        EXPECT_TRUE (macro.getChildWithName ("NameParameter").isValid());

        // The stored knob position is 0 dB on the gain macros' skewed range, as a float.
        const juce::NormalisableRange<float> range (-64.0f, 12.0f, 0.01f, 1.5f);
        // By hand: (0 + 64) / 76 = 0.8421, and 0.8421 to the power 1.5 is 0.7728, the MacroValue
        // in the table. The comparison is exact, so the file has to hold the float result widened
        // to double; a position worked out in double precision would differ in the later digits.
        EXPECT_EQ ((double) macro.getProperty ("MacroValue"), (double) range.convertTo0to1 (0.0f));
    }
}

// Goes down from the rack to the single row, its node list, the gain node and that node's
// parameters. The child counts are asserted at each level, so a wrong shape ends the test before
// values are read from the wrong place.
TEST (BuiltInRack, MainRowHoldsOneGainModuleAtZeroDecibels)
{
    auto rack = loadBuiltInRack();
    auto rows = rack.getChildWithName ("FxRack");
    ASSERT_EQ (rows.getNumChildren(), 1);

    auto row = rows.getChild (0);
    EXPECT_EQ (childTypes (row), juce::StringArray ({ "FxNodes", "NonModuleParams" }));

    auto nodes = row.getChildWithName ("FxNodes");
    // As with the gain macros, types are tested apart from values, because the casts would accept
    // an int where a double is expected.
    EXPECT_TRUE (nodes.getProperty ("ConnectionFlow").isInt());
    EXPECT_EQ ((int) nodes.getProperty ("ConnectionFlow"), 0);
    EXPECT_TRUE (nodes.getProperty ("NodeEnabled").isDouble());
    EXPECT_TRUE (nodes.getProperty ("NodeMix").isDouble());
    EXPECT_TRUE (nodes.getProperty ("ProcessingAtZeroMixDisabled").isBool());
    EXPECT_EQ (nodes.getProperty ("NodeName").toString(), "MAIN");
    ASSERT_EQ (nodes.getNumChildren(), 1);

    auto node = nodes.getChild (0);
    EXPECT_EQ (node.getType().toString(), "FxNode");
    EXPECT_EQ (node.getProperty ("FxNodeType").toString(), "qx_cppfx_gain");
    ASSERT_EQ (node.getNumChildren(), 1);

    auto state = node.getChild (0);
    EXPECT_EQ (state.getType().toString(), "FxNodeParams");
    EXPECT_EQ (childTypes (state), juce::StringArray ({ "NubboProperties", "PARAMS" }));

    auto params = state.getChildWithName ("PARAMS");
    // The loop below pairs child i with expected[i], so the count has to be right first.
    ASSERT_EQ (params.getNumChildren(), 2);

    // gain/gain: -70..24 dB, step 0.01, skewed so that its centre (0 dB) is the middle.
    const auto skew = (float) (std::log (0.5) / std::log ((0.0 - -70.0) / (24.0 - -70.0)));
    // The skew is ln 0.5 / ln (70 / 94), about 2.351, and 0.7447 to that power is 0.5: the stored
    // position for 0 dB is about 0.5, where a linear range would give 0.7447.
    const juce::NormalisableRange<float> gainRange (-70.0f, 24.0f, 0.01f, skew);

    const struct { int index; const char* id; const char* name; double value; } expected[] = {
        { 0, "gain/gain", "Gain", (double) gainRange.convertTo0to1 (0.0f) },
        { 1, "device/enabled", "Enabled", 1.0 },
    };

    // Both parameters have the same form. The switch-like "Enabled" is also stored as a double,
    // 1.0, not as a bool.
    for (int i = 0; i < 2; ++i)
    {
        auto param = params.getChild (i);
        SCOPED_TRACE (expected[i].id);
        EXPECT_EQ (param.getType().toString(), "PARAM");
        // A ValueTree keeps its properties in the order they were set, so positions can be
        // checked: index comes first and value fourth.
        EXPECT_EQ (param.getPropertyName (0).toString(), "index"); // the node writes them in this order
        EXPECT_EQ (param.getPropertyName (3).toString(), "value");
        EXPECT_TRUE (param.getProperty ("index").isInt());
        EXPECT_EQ ((int) param.getProperty ("index"), expected[i].index);
        EXPECT_EQ (param.getProperty ("paramId").toString(), expected[i].id);
        EXPECT_EQ (param.getProperty ("name").toString(), expected[i].name);
        EXPECT_TRUE (param.getProperty ("value").isDouble());
        EXPECT_EQ ((double) param.getProperty ("value"), expected[i].value);
    }

    // The way back from the stored position. Converting through the skew can leave a tiny rounding
    // error, which snapping to the nearest 0.01 step removes, so the result can be compared with
    // exactly 0.
    EXPECT_EQ (gainRange.snapToLegalValue (gainRange.convertFrom0to1 ((float) (double) params.getChild (0).getProperty ("value"))), 0.0f);
    EXPECT_TRUE (row.getChildWithName ("NonModuleParams").getChildWithName ("PARAMS").isValid());
}

TEST (BuiltInRack, RackWideSettingsAndUuids)
{
    auto rack = loadBuiltInRack();

    // The node and one of its properties share the name "oversampling"; the first lookup finds the
    // node, the later getProperty the value.
    auto oversampling = rack.getChildWithName ("NubboProperties").getChildWithName ("oversampling");
    EXPECT_TRUE (oversampling.getProperty ("mappedToMacro").isInt());
    // No macro is mapped: -1 lies outside the macro indices, which start at 0.
    EXPECT_EQ ((int) oversampling.getProperty ("mappedToMacro"), -1);
    EXPECT_TRUE (oversampling.getProperty ("oversampling").isDouble());
    EXPECT_FALSE ((bool) oversampling.getProperty ("usesOversampling"));

    auto ui = rack.getChildWithName ("MacroSettings").getChildWithName ("UIState");
    EXPECT_TRUE (ui.getProperty ("ExpandedView").isBool());
    EXPECT_TRUE ((bool) ui.getProperty ("ExpandedView"));
    EXPECT_TRUE (ui.getProperty ("CurrentPage").isInt());
    EXPECT_EQ ((int) ui.getProperty ("NumKnobs"), 64);

    juce::StringArray uuids;
    collectUuids (rack, uuids);
    EXPECT_GE (uuids.size(), 3); // the gain macros and every module at least
    // A set drops repeats, so the sizes agree only when no uuid occurs twice anywhere in the rack.
    EXPECT_EQ (std::set<juce::String> (uuids.begin(), uuids.end()).size(), (size_t) uuids.size());

    // The form is 32 lower-case hex digits without dashes or braces. The length check also catches
    // an empty uuid, which containsOnly alone would let through.
    for (const auto& uuid : uuids)
        EXPECT_TRUE (uuid.length() == 32 && uuid.containsOnly ("0123456789abcdef")) << uuid;
}

// Takes the tree through both forms: to binary and back, then to text, parsed again and made
// binary once more. Comparing the bytes at the end shows changes that a look at single values
// could miss, such as an int turned double or properties in another order.
TEST (BuiltInRack, SurvivesBinaryAndDecompileUnchanged)
{
    auto binary = treeToBinary (loadBuiltInRack());
    juce::ValueTree reread;
    // Asserted, since an unreadable binary would leave nothing to write as text.
    ASSERT_TRUE (binaryToTree (binary, reread).wasOk());
    EXPECT_TRUE (sameBytes (treeToBinary (parseOrFail (textOf (reread).toStdString())), binary));
}
