// The rack compiler: the source text, plain values through the modules' own parameter
// tables, the trees it builds and the errors it reports.

#include "tools/rackc/ModuleTables.h"
#include "tools/rackc/RackBuilder.h"
#include "tools/rackc/RackCompiler.h"
#include "tools/rackc/RackSource.h"
#include "tools/datac/TreeText.h"
#include "tests/support/UniqueTemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace Quorvex::RackCompiler;

/** A folder holding a minimal frame, removed at the end. */
struct Sources
{
    // The folder member is initialised before this body runs, so its path already exists as a
    // value here. The frame carries a UIState and an excludedFromAggregation node because the
    // builder test later looks for macros placed around the first and node ids listed under the
    // second.
    Sources()
    {
        folder.createDirectory();
        folder.getChildFile ("frame.qtree").replaceWithText (
            "rackProcessorSaveTree\n"
            "  FxRack\n"
            "  MacroSettings\n"
            "    UIState\n"
            "      NumKnobs = 64\n"
            "  GainReductionParameterManager\n"
            "    excludedFromAggregation\n");
    }

    ~Sources() { folder.deleteRecursively(); }

    BuildResult build (const std::string& body, juce::String* parseError = nullptr) const
    {
        juce::String error;
        const auto source = parseRackSource ("frame \"frame.qtree\"\n" + body, "test.qrack", folder, error);

        if (parseError != nullptr)
            *parseError = error;

        // A parse error comes back in the same result type as a build error, so a caller checks
        // ok() and error without knowing which stage refused the source.
        if (error.isNotEmpty())
            return { {}, error };

        return buildRack (source);
    }

    // Each Sources object gets a folder of its own, which lets the destructor delete it
    // recursively without touching the files of another test.
    juce::File folder { QeltaTest::createUniqueTemporaryFolder ("qelta-rackc-test") };
};

// Walks FxNodeParams, then PARAMS, and compares paramId. When nothing matches it returns an
// invalid tree, whose properties read as void, so a missing parameter shows up in the expectations
// that follow.
juce::ValueTree paramOf (const juce::ValueTree& fxNode, const juce::String& id)
{
    for (const auto& param : fxNode.getChildWithName ("FxNodeParams").getChildWithName ("PARAMS"))
        if (param.getProperty ("paramId").toString() == id)
            return param;

    return {};
}

//==============================================================================
TEST (RackSource, SplitsWordsKeepingStringsAndListsWhole)
{
    juce::StringArray words;
    juce::String error;

    // The runs of spaces between words yield no empty words. Quotes and brackets stay in the word,
    // and the spaces after the commas in the list don't split it; taking the quotes off is a
    // separate step, left to unquote.
    ASSERT_TRUE (splitWords (R"(gain  a-b   name="Lead Vocal" map=[0, 1, "n1/8"] x=1)", words, error));
    EXPECT_EQ (words, juce::StringArray ({ "gain", "a-b", "name=\"Lead Vocal\"", "map=[0, 1, \"n1/8\"]", "x=1" }));
    // Only the outer quotes go; an escaped quote inside becomes a plain one.
    EXPECT_EQ (unquote ("\"a \\\"b\\\"\""), "a \"b\"");

    // Three ways to be unbalanced: a string left open, a list left open, and a closing bracket
    // with no opening one.
    EXPECT_FALSE (splitWords ("x=\"open", words, error));
    EXPECT_FALSE (splitWords ("map=[0, 1", words, error));
    EXPECT_FALSE (splitWords ("a]", words, error));
}

TEST (RackSource, ReadsRowsNodesContinuationsMacrosAndMappings)
{
    // The source below has ten lines, counting comments: frame on 2, row on 3, gain on 4, its
    // continuation on 6, pan on 7, macro on 8, and the mapping on 9 and 10. Lines indented deeper
    // than the node or the arrow continue it.
    juce::String error;
    const auto source = parseRackSource (
        "# comment\n"
        "frame \"f.qtree\"   # trailing comment\n"
        "row \"ROW A\" flow=serial enabled=on mix=100 zeroMixBypass=on\n"
        "  gain   g1   gain=-3dB\n"
        "              # a comment line inside\n"
        "              enabled=off\n"
        "  pan    p1\n"
        "macro 07 \"Knob #1\" knob min=0 max=1\n"
        "  -> g1 gain\n"
        "         range=-6..0\n",
        "s.qrack", {}, error);

    ASSERT_TRUE (error.isEmpty()) << error;
    // The trailing comment is cut from the frame line, yet the # inside "Knob #1" further down
    // survives, since it stands within quotes.
    EXPECT_EQ (source.frame, "f.qtree");
    ASSERT_EQ (source.rows.size(), 1u);
    EXPECT_EQ (source.rows[0].name, "ROW A");
    // Sizes are asserted rather than expected, because the lines after them index into the
    // vectors.
    ASSERT_EQ (source.rows[0].nodes.size(), 2u);
    EXPECT_EQ (source.rows[0].nodes[0].settings.size(), 2u);
    EXPECT_EQ (source.rows[0].nodes[0].settings[1].key, "enabled");
    // A setting remembers the line it was written on, not the line of its node: enabled=off is on
    // 6 while gain starts on 4, and the comment line between them still counts.
    EXPECT_EQ (source.rows[0].nodes[0].settings[1].line, 6);
    ASSERT_EQ (source.macros.size(), 1u);
    // The index is a number, so 07 and 7 are the same macro; the leading zero isn't kept.
    EXPECT_EQ (source.macros[0].index, 7);
    EXPECT_EQ (source.macros[0].name, "Knob #1");
    ASSERT_EQ (source.macros[0].mappings.size(), 1u);
    // Values stay as raw text at this stage. Turning "-6..0" into two numbers has to wait until
    // the target parameter is known.
    EXPECT_EQ (source.macros[0].mappings[0].settings[0].value, "-6..0");
}

TEST (RackSource, ShapeErrorsNameTheirLine)
{
    // The indentation cases turn on the first node's indent of 2. With 4 or 3 spaces "pan p"
    // counts as a continuation of gain, so it fails for not being key=value; with 1 space it is
    // neither a new node nor a continuation, so it fails to line up.
    const struct { const char* text; int line; const char* message; } cases[] = {
        { "frame \"f\"\nrow A flow=serial\n\tgain g\n", 3, "tab" },
        { "frame \"f\"\n  gain g\n", 2, "outside a row" },
        { "frame \"f\"\nrow A flow=serial\n  gain g\n    pan p\n", 4, "expected key=value" },
        { "frame \"f\"\nrow A flow=serial\n  gain g\n   pan p\n", 4, "expected key=value" },
        { "frame \"f\"\nrow A\n  gain g\n pan p\n", 4, "line up" },
        { "frame \"f\"\nmacro 1 \"m\" knob\n  g gain\n", 3, "->" },
        { "frame \"f\"\nmacro x \"m\" knob\n", 2, "macro <NN>" },
        { "frame \"f\"\nfoo\n", 2, "expected frame" },
        { "row A flow=serial\n", 1, "no frame" },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        parseRackSource (c.text, "s.qrack", {}, error);
        // The whole prefix is pinned, with file name, line and the word error, while the message
        // itself is matched only in part, so its wording can change around the quoted fragment.
        EXPECT_TRUE (error.startsWith ("s.qrack:" + juce::String (c.line) + ": error: ")) << c.text << " -> " << error;
        EXPECT_TRUE (error.contains (c.message)) << error;
    }
}

//==============================================================================
TEST (ModuleTables, PlainValuesBecomeTheNormalisedValuesTheParametersStore)
{
    // Declared first and therefore destroyed last, after the module nodes that are created below
    // it.
    juce::ScopedJuceInitialiser_GUI juce;

    const ModuleNode gain ("qx_cppfx_gain"), deesser ("qx_cppfx_deesser"), delay ("qx_cppfx_delay"), eq ("qx_cppfx_eqPeakV2");
    ASSERT_TRUE (gain.isValid());
    // An unknown type gives a node that reports itself invalid, so callers have to ask isValid()
    // before using it.
    EXPECT_FALSE (ModuleNode ("qx_cppfx_nothing").isValid());

    juce::String error;
    // A short key finds the parameter by the last part of its id. The full id must lead to the
    // very same entry, which is why pointers are compared and not just contents.
    const auto* gainDb = gain.findParameter ("gain", error);
    ASSERT_NE (gainDb, nullptr) << error;
    EXPECT_EQ (gainDb->id, "gain/gain");
    EXPECT_EQ (gain.findParameter ("gain/gain", error), gainDb);

    // Runs the three steps a setting goes through: find the parameter, parse the text, normalise
    // the value. The conditions stop at the first failure, so message holds that step's error.
    // Failure is -1, which lies outside the 0 to 1 of normalised values and can't be taken for a
    // result.
    const auto normalised = [&] (const ModuleNode& node, const char* key, const char* text, juce::String& message)
    {
        const auto* parameter = node.findParameter (key, message);
        PlainValue value;
        float result = -1.0f;

        if (parameter == nullptr || ! parsePlainValue (text, value, message) || ! toNormalised (*parameter, value, result, message))
            return -1.0f;

        return result;
    };

    // The module's own skewed range: 0 dB of -70..24 sits in the middle.
    const auto* host = gain.getHostParameter (gainDb->index);
    // The expected number comes from the host parameter's own conversion and is compared exactly,
    // so the table and the running module have to agree to the last bit.
    EXPECT_EQ (normalised (gain, "gain", "0", error), host->convertTo0to1 (0.0f));
    EXPECT_EQ (normalised (gain, "gain", "-3dB", error), host->convertTo0to1 (-3.0f));
    EXPECT_EQ (normalised (gain, "enabled", "off", error), 0.0f);
    EXPECT_EQ (normalised (gain, "enabled", "1", error), 1.0f);

    // Units convert where they mean the same quantity; choices go by name or index.
    EXPECT_EQ (normalised (eq, "frequency", "6.5kHz", error), normalised (eq, "frequency", "6500Hz", error));
    EXPECT_EQ (normalised (delay, "delaySync", "Dotted", error), 1.0f);
    // The choice's quoted name and its index 4 must give the same value. The name needs its quotes
    // here because it is passed as it would be written in a source.
    EXPECT_EQ (normalised (delay, "delayBeats", "\"n1/4\"", error), normalised (delay, "delayBeats", "4", error));

    // The first two differ in kind: 30 lies above the range's end of 24, while -3.005 is inside
    // -70..24 but falls between the parameter's steps. -3Hz has a valid number with a unit that
    // doesn't measure the same quantity.
    const struct { const ModuleNode* node; const char* key; const char* text; const char* message; } errors[] = {
        { &gain, "gain", "30", "outside" },
        { &gain, "gain", "-3.005", "grid" },
        { &gain, "gain", "-3Hz", "is in 'dB'" },
        { &gain, "enabled", "maybe", "switch" },
        { &delay, "delaySync", "Sometimes", "no choice" },
        { &deesser, "nothing", "1", "no parameter 'nothing'" },
        { &gain, "gain", "loud", "takes a number" },
    };

    for (const auto& e : errors)
    {
        // A fresh string for each case, so text left by an earlier error can't satisfy the check.
        juce::String message;
        EXPECT_EQ (normalised (*e.node, e.key, e.text, message), -1.0f) << e.key << "=" << e.text;
        EXPECT_TRUE (message.contains (e.message)) << message;
    }
}

//==============================================================================
TEST (RackBuilder, BuildsRowsNodeStatesWiringAndMappingsAsTheRackWritesThem)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Sources sources;

    // FX takes other values than MAIN for all four row settings, so a value taken from the wrong
    // row shows. The receive names a send from the earlier row, and the two macros cover a
    // continuous range, a curve, a row target and a list of switch states.
    const char* const text =
        "row MAIN flow=serial enabled=on mix=100 zeroMixBypass=on\n"
        "  gain      trim   gain=-6dB\n"
        "  deesser   ds     frequency=6.5kHz aggregate=off\n"
        "  send      bus    sendName=\"Bus\" output=SendOnly\n"
        "row FX flow=parallel enabled=off mix=40 zeroMixBypass=off\n"
        "  receive   in     from=bus outputMode=Sum\n"
        "  saturator sat    filter=fir\n"
        "macro 03 \"Level\" knob min=-24 max=24 step=0.01 unit=\"dB\" initial=0\n"
        "  -> trim gain range=-24..24\n"
        "  -> ds threshold range=-10..-40 curve=3 slope=15 mirror=on\n"
        "macro 05 \"FX\" button initial=off\n"
        "  -> row:FX enabled map=[0, 1]\n"
        "  -> sat enabled map=[off, on]\n";

    const auto result = sources.build (text);

    ASSERT_TRUE (result.ok()) << result.error;
    const auto rows = result.tree.getChildWithName ("FxRack");
    ASSERT_EQ (rows.getNumChildren(), 2);

    // Row settings with the types the rack reads.
    const auto fx = rows.getChild (1).getChildWithName ("FxNodes");
    // The type is checked apart from the value, because a var holding a double or a string would
    // also convert to 1 in the next line.
    EXPECT_TRUE (fx.getProperty ("ConnectionFlow").isInt());
    EXPECT_EQ ((int) fx.getProperty ("ConnectionFlow"), 1);
    EXPECT_EQ ((double) fx.getProperty ("NodeEnabled"), 0.0);
    // A mix of 40 percent is stored as the float 0.4f widened to double, about 0.400000006.
    // Comparing with a plain 0.4 would fail.
    EXPECT_EQ ((double) fx.getProperty ("NodeMix"), (double) 0.4f);
    EXPECT_TRUE (fx.getProperty ("ProcessingAtZeroMixDisabled").isBool());
    EXPECT_FALSE ((bool) fx.getProperty ("ProcessingAtZeroMixDisabled"));
    EXPECT_EQ (fx.getProperty ("NodeName").toString(), "FX");

    // Node ids and the send's id come from the labels; the receive listens to the send.
    const auto main = rows.getChild (0).getChildWithName ("FxNodes");
    // Ids are computed from the label instead of drawn at random. The comparison of two builds at
    // the end of this test depends on that, and so does the receive, which must arrive at the id
    // the send carries.
    EXPECT_EQ (main.getChild (0).getChildWithName ("FxNodeParams").getProperty ("uuid").toString(), nodeUuidForLabel ("trim"));
    EXPECT_EQ (fx.getChild (0).getChildWithName ("FxNodeParams").getChildWithName ("sidechainInput")
                  .getProperty ("currentSidechainInputId").toString(), sendUuidForLabel ("bus"));

    // The send keeps its state as a binary property holding a serialised tree, so it has to be
    // read back into a tree before its name and id can be compared.
    const auto* sendData = main.getChild (2).getChildWithName ("FxNodeParams").getChildWithName ("extdsp_Send")
                               .getProperty ("data").getBinaryData();
    ASSERT_NE (sendData, nullptr);
    const auto send = juce::ValueTree::readFromData (sendData->getData(), sendData->getSize());
    EXPECT_EQ (send.getProperty ("sendName").toString(), "Bus");
    EXPECT_EQ (send.getProperty ("uuid").toString(), sendUuidForLabel ("bus"));
    EXPECT_EQ (fx.getChild (1).getChildWithName ("FxNodeParams").getChildWithName ("NubboProperties")
                  .getProperty ("oversamplingFilterType").toString(), "fir");

    // Mapping keys, in the order and types the assignment writes them.
    const auto trimGain = paramOf (main.getChild (0), "gain/gain");
    // The tree type uses the two-digit form, MacroParameter_03, where the macroName_3 property
    // checked further down uses the plain number. Both come from the same index.
    EXPECT_EQ (trimGain.getProperty ("macroParameter").toString(), "MacroParameter_03");
    const juce::StringArray keys { "macroParameterCurveType", "macroParameterCurveSlope", "macroParameterCurveMirror",
                                   "macroParameterFullRangeStart", "macroParameterFullRangeEnd",
                                   "macroParameterFullRangeInterval", "macroParameterRangeStart", "macroParameterRangeEnd",
                                   "macroParameterRangeInterval", "macroParameterDirectMapping", "macroParameterListMap" };
    int first = -1;

    // Other properties stand in front of the mapping keys, so the start of their run is searched
    // for. From there the eleven keys must follow one another without a gap and in this order.
    for (int p = 0; p < trimGain.getNumProperties() && first < 0; ++p)
        if (trimGain.getPropertyName (p).toString() == "macroParameterCurveType")
            first = p;

    ASSERT_GE (first, 0);

    for (int k = 0; k < keys.size(); ++k)
        EXPECT_EQ (trimGain.getPropertyName (first + k).toString(), keys[k]);

    // The full range is the parameter's own, starting at -70; the range is what the mapping asked
    // for, starting at -24. Mixing them up would stretch the macro over the whole parameter.
    EXPECT_EQ ((double) trimGain.getProperty ("macroParameterFullRangeStart"), -70.0);
    EXPECT_EQ ((double) trimGain.getProperty ("macroParameterRangeStart"), -24.0);
    EXPECT_TRUE ((bool) trimGain.getProperty ("macroParameterDirectMapping"));   // range = the macro's range
    // The key is present, as the loop above has shown, but holds void because this mapping has no
    // map.
    EXPECT_TRUE (trimGain.getProperty ("macroParameterListMap").isVoid());
    // Without a curve setting, the type, slope and mirror are still written, as 0, 0 and false.
    EXPECT_EQ ((int) trimGain.getProperty ("macroParameterCurveType"), 0);
    EXPECT_EQ ((double) trimGain.getProperty ("macroParameterCurveSlope"), 0.0);
    EXPECT_FALSE ((bool) trimGain.getProperty ("macroParameterCurveMirror"));

    // A curve as written: its type, slope and mirror.
    const auto threshold = paramOf (main.getChild (1), "clipper/deesser/threshold");
    EXPECT_EQ ((int) threshold.getProperty ("macroParameterCurveType"), 3);
    EXPECT_EQ ((double) threshold.getProperty ("macroParameterCurveSlope"), 15.0);
    EXPECT_TRUE ((bool) threshold.getProperty ("macroParameterCurveMirror"));
    EXPECT_FALSE ((bool) threshold.getProperty ("macroParameterDirectMapping"));   // a range of its own

    // A row target doesn't live in FxNodes: row:FX enabled drives the first parameter under the
    // row's NonModuleParams.
    const auto rowEnabled = rows.getChild (1).getChildWithName ("NonModuleParams").getChildWithName ("PARAMS").getChild (0);
    EXPECT_EQ (rowEnabled.getProperty ("paramId").toString(), "rowEnabled");
    // The map is stored as an array of normalised doubles. It is asserted before the next line
    // dereferences it.
    ASSERT_NE (rowEnabled.getProperty ("macroParameterListMap").getArray(), nullptr);
    EXPECT_EQ (*rowEnabled.getProperty ("macroParameterListMap").getArray(), juce::Array<juce::var> ({ 0.0, 1.0 }));
    // Written as [off, on] and not [0, 1], yet stored the same way, since map entries pass through
    // the target's own value conversion.
    EXPECT_EQ (*paramOf (fx.getChild (1), "device/enabled").getProperty ("macroParameterListMap").getArray(),
               juce::Array<juce::var> ({ 0.0, 1.0 }));

    // Macro names on every PARAMS; macro nodes before UIState; exclusions by node id.
    EXPECT_EQ (rows.getChild (1).getChildWithName ("NonModuleParams").getChildWithName ("PARAMS")
                   .getProperty ("macroName_5").toString(), "FX");
    EXPECT_EQ (main.getChild (1).getChildWithName ("FxNodeParams").getChildWithName ("PARAMS")
                   .getProperty ("macroName_3").toString(), "Level");

    const auto settings = result.tree.getChildWithName ("MacroSettings");
    // Two macros from the source plus the UIState that came with the frame.
    ASSERT_EQ (settings.getNumChildren(), 3);
    EXPECT_EQ (settings.getChild (0).getType().toString(), "MacroParameter_03");
    EXPECT_EQ (settings.getChild (1).getType().toString(), "MacroParameter_05");
    EXPECT_EQ (settings.getChild (2).getType().toString(), "UIState");
    EXPECT_EQ ((int) settings.getChild (1).getProperty ("type"), 2);
    // The source gives no texts for the button, so this pair is what the builder fills in.
    EXPECT_EQ (settings.getChild (1).getProperty ("buttonTexts").toString(), "On,Off");

    const auto excluded = result.tree.getChildWithName ("GainReductionParameterManager").getChildWithName ("excludedFromAggregation");
    // Just one entry, because ds is the only node with aggregate=off.
    ASSERT_EQ (excluded.getNumChildren(), 1);
    EXPECT_EQ (excluded.getChild (0).getProperty ("uuid").toString(), nodeUuidForLabel ("ds"));

    // The same source builds the same bytes.
    EXPECT_EQ (Quorvex::DataCompiler::treeToBinary (result.tree),
               Quorvex::DataCompiler::treeToBinary (sources.build (text).tree));
}

TEST (RackBuilder, MeaningErrorsNameTheirLine)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Sources sources;
    const std::string row = "row R flow=serial enabled=on mix=100 zeroMixBypass=on\n";

    const struct { std::string body; int line; const char* message; } cases[] = {
        { "row R flow=serial enabled=on mix=100\n", 2, "missing zeroMixBypass=" },
        { "row R flow=sideways enabled=on mix=100 zeroMixBypass=on\n", 2, "flow is" },
        { "row R flow=serial enabled=on mix=50.5 zeroMixBypass=on\n", 2, "whole number" },
        { row + "  nothing n\n", 3, "no module type" },
        { row + "  gain g\n  gain g\n", 4, "a second node labelled g" },
        { row + "  gain g gain=-3 colour=red\n", 3, "no parameter 'colour'" },
        { row + "  receive r from=s\n  send s\n", 3, "before this node" },
        { row + "  gain g\n  receive r from=g\n", 4, "is not a send" },
        { row + "  gain g filter=fir\n", 3, "does not oversample" },
        { row + "  gain g aggregate=off\n", 3, "no gain reduction" },
        { row + "  gain g sendName=\"x\"\n", 3, "belongs to sends" },
        { row + "  gain g\nmacro 70 \"m\" knob\n  -> g gain\n", 4, "00 to 63" },
        { row + "  gain g\nmacro 01 \"m\" knob\n", 4, "without mappings" },
        { row + "  gain g\nmacro 01 \"m\" knob\n  -> h gain\n", 5, "no node labelled h" },
        { row + "  gain g\nmacro 01 \"m\" knob\n  -> row:S enabled\n", 5, "no row S" },
        { row + "  gain g\nmacro 01 \"m\" knob\n  -> g gain range=-80..0\n", 5, "outside the target" },
        { row + "  gain g\nmacro 01 \"m\" list items=\"a,b\"\n  -> g enabled\n", 5, "write their map" },
        { row + "  gain g\nmacro 01 \"m\" list items=\"a,b\"\n  -> g enabled map=[1]\n", 5, "needs 2 entries" },
        { row + "  gain g\nmacro 01 \"m\" knob\n  -> g gain\nmacro 02 \"n\" knob\n  -> g gain\n", 7, "already driven" },
        { row + "  gain g\nmacro 01 \"m\" knob wobble=1\n  -> g gain\n", 4, "unknown setting 'wobble'" },
        { row + "  gain g\nmacro 01 \"m\" knob\n  -> g gain curve=4\n", 5, "curve is 0 to 3" },
        { row + "  gain g\nmacro 01 \"m\" knob\n  -> g gain curve=1 slope=150\n", 5, "slope is -100 to 100" },
    };

    for (const auto& c : cases)
    {
        const auto result = sources.build (c.body);
        EXPECT_FALSE (result.ok()) << c.body;
        EXPECT_TRUE (result.error.startsWith ("test.qrack:" + juce::String (c.line) + ": error: ")) << c.body << " -> " << result.error;
        EXPECT_TRUE (result.error.contains (c.message)) << result.error;
    }
}

TEST (RackCompiler, CompileWritesTheBinaryAndItsTextOnlyWhenTheBuildSucceeds)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Sources sources;
    // The source lies beside frame.qtree because its frame line gives a bare file name.
    const auto source = sources.folder.getChildFile ("rack.qrack");
    const auto binary = sources.folder.getChildFile ("rack.bin");
    const auto text = sources.folder.getChildFile ("rack.qtree");
    // Both streams collect the output of all the runs below, so later checks look for a fragment
    // and not for the whole text.
    juce::MemoryOutputStream out, err;

    source.replaceWithText ("frame \"frame.qtree\"\nrow A flow=serial enabled=on mix=100 zeroMixBypass=on\n  gain g\n");
    // The fourth argument, the text output, is optional; the failing run below leaves it out.
    ASSERT_EQ (runRackCompiler ({ "compile", source.getFullPathName(), binary.getFullPathName(), text.getFullPathName() }, out, err), 0)
        << err.toString();

    juce::MemoryBlock bytes;
    ASSERT_TRUE (binary.loadFileAsData (bytes));
    juce::ValueTree fromBinary;
    ASSERT_TRUE (Quorvex::DataCompiler::binaryToTree (bytes, fromBinary).wasOk());
    const auto parsed = Quorvex::DataCompiler::parseTreeFile (text, "rack.qtree");
    ASSERT_TRUE (parsed.ok()) << parsed.error;
    // The two outputs are read back by different routes and must describe one and the same tree.
    EXPECT_TRUE (parsed.tree.isEquivalentTo (fromBinary));

    // A failing source leaves the outputs alone.
    source.replaceWithText ("frame \"frame.qtree\"\nrow A flow=serial enabled=on mix=100 zeroMixBypass=on\n  gain g gain=99\n");
    // 99 is above the gain's upper end of 24. The exit code is 1 for a source that fails, against
    // 2 below for a command line with no output path.
    EXPECT_EQ (runRackCompiler ({ "compile", source.getFullPathName(), binary.getFullPathName() }, out, err), 1);
    EXPECT_TRUE (err.toString().contains ("rack.qrack:3: error: gain/gain = 99 is outside"));
    juce::MemoryBlock after;
    // Read again from disk and compared with the bytes of the first, successful run.
    binary.loadFileAsData (after);
    EXPECT_EQ (after, bytes);

    EXPECT_EQ (runRackCompiler ({ "compile", source.getFullPathName() }, out, err), 2);
    // The module is named here without the qx_cppfx_ prefix, and the listing gives full parameter
    // ids.
    EXPECT_EQ (runRackCompiler ({ "params", "deesser" }, out, err), 0);
    EXPECT_TRUE (out.toString().contains ("clipper/deesser/threshold"));
}

} // namespace
