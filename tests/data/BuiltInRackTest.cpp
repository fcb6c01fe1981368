// The built-in rack definition as compiled into the product: what it holds, and that the
// rack built from it writes the same state back.

#include "shell/TheDrovaneProcessor.h"
#include "rack/Processor.h"
#include "support/BuiltInRack.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
using QeltaTest::builtInRackTree;
using QeltaTest::builtInRows;

// Returns the text after the prefix, so "qx_cppfx_gain" gives "gain". A node whose type lacks the
// prefix gives an empty string, since fromFirstOccurrenceOf returns nothing when it finds no
// match.
juce::String typeOf (const juce::ValueTree& fxNode)
{
    return fxNode.getProperty ("FxNodeType").toString().fromFirstOccurrenceOf ("qx_cppfx_", false, false);
}

// The name sits on the row's FxNodes child, not on the row itself. The first match wins, which is
// unambiguous because another test requires the names to differ. With no match the result is an
// invalid tree, so callers check isValid() before they read from it.
juce::ValueTree rowNamed (const juce::String& name)
{
    for (const auto& row : builtInRows())
        if (row.getChildWithName ("FxNodes").getProperty ("NodeName").toString() == name)
            return row;

    return {};
}

// Works on nodes of the definition and on nodes of a written rack alike, as both keep their
// parameters under FxNodeParams/PARAMS. If a branch is missing, getChildWithName gives an invalid
// tree, the loop runs zero times and the result is invalid too.
juce::ValueTree paramOf (const juce::ValueTree& fxNode, const juce::String& id)
{
    for (const auto& param : fxNode.getChildWithName ("FxNodeParams").getChildWithName ("PARAMS"))
        if (param.getProperty ("paramId").toString() == id)
            return param;

    return {};
}

// Reads a parameter and records a failure when it is absent. An ASSERT macro cannot be used here
// because it returns without a value, so the function goes on and gives 0.0 for a missing
// parameter. The recorded failure is what keeps that 0.0 from passing for a stored zero.
double valueOf (const juce::ValueTree& fxNode, const juce::String& id)
{
    const auto param = paramOf (fxNode, id);
    EXPECT_TRUE (param.isValid()) << id;
    return (double) param.getProperty ("value");
}

// A send keeps its id inside a binary property that is itself a serialised ValueTree, so the id
// has to be decoded before it can be compared. The data pointer outlives the temporary trees of
// this line because fxNode keeps the shared tree alive.
juce::String sendIdOf (const juce::ValueTree& fxNode)
{
    const auto* data = fxNode.getChildWithName ("FxNodeParams").getChildWithName ("extdsp_Send").getProperty ("data").getBinaryData();

    // getBinaryData() gives null when the property is missing or is not binary. The empty id
    // returned then fails the 32-digit check made by the sidechain test.
    if (data == nullptr)
        return {};

    return juce::ValueTree::readFromData (data->getData(), data->getSize()).getProperty ("uuid").toString();
}

// The values a list or button macro gives this parameter, in item order. A parameter without such
// a map gives an empty vector, which matches none of the patterns the macro test looks for.
std::vector<double> listMapOf (const juce::ValueTree& param)
{
    std::vector<double> values;

    if (const auto* entries = param.getProperty ("macroParameterListMap").getArray())
        for (const auto& v : *entries)
            values.push_back ((double) v);

    return values;
}

/** Every PARAM of the rows (module and row parameters) that a macro drives. */
std::vector<juce::ValueTree> mappedParams()
{
    std::vector<juce::ValueTree> result;

    for (const auto& row : builtInRows())
    {
        // Row parameters lie in NonModuleParams, beside FxNodes, while module parameters lie one
        // level deeper, under each node. Both places are needed, or the macros that drive just one
        // kind would look unused.
        for (const auto& param : row.getChildWithName ("NonModuleParams").getChildWithName ("PARAMS"))
            if (param.hasProperty ("macroParameter"))
                result.push_back (param);

        for (const auto& fxNode : row.getChildWithName ("FxNodes"))
            for (const auto& param : fxNode.getChildWithName ("FxNodeParams").getChildWithName ("PARAMS"))
                if (param.hasProperty ("macroParameter"))
                    result.push_back (param);
    }

    return result;
}

//==============================================================================
TEST (BuiltInRack, HoldsTheModulesTheProductIsMadeOf)
{
    // Starts empty; operator[] creates a type at zero the first time it is met.
    std::map<juce::String, int> counts;

    for (const auto& row : builtInRows())
        for (const auto& fxNode : row.getChildWithName ("FxNodes"))
            ++counts[typeOf (fxNode)];

    // The required count of each listed type. A type outside this table and outside the equaliser
    // list below is not checked. The zero for sampleDelay states that the rack must not hold one.
    // The 24 receives and 15 sends are the same totals the sidechain test arrives at by walking
    // the rows.
    const std::map<juce::String, int> exact {
        { "deesser", 27 }, { "gain", 26 }, { "receive", 24 }, { "saturator", 20 }, { "send", 15 },
        { "channelSplit", 12 }, { "eqPeakV2", 10 }, { "tapeWarmer", 8 }, { "eqHighCutV2", 6 },
        { "delay", 5 }, { "width", 5 }, { "chorus", 4 }, { "clipper", 4 }, { "pan", 4 }, { "phaser", 4 },
        { "chorusWave", 3 }, { "flanger", 3 }, { "timeOffset", 3 }, { "grainPitch", 2 },
        { "ambienceReducer", 1 }, { "compressor", 1 }, { "crunchBox", 1 }, { "harmonicGenerator", 1 },
        { "motionPan", 1 }, { "multiband4", 1 }, { "multisat4", 1 }, { "saturatorMk2", 1 },
        { "simpleDelay", 1 }, { "trevane", 1 }, { "transientSculptor", 1 }, { "sampleDelay", 0 },
        { "adaptiveHall", 1 }, { "pureVerb", 1 },
    };

    // counts[type] yields 0 for a type never met, so an absent module shows as a wrong count and
    // the sampleDelay entry passes.
    for (const auto& [type, count] : exact)
        EXPECT_EQ (counts[type], count) << type;

    // Every equaliser type is there; Peak V2 is the one used most.
    for (const auto* type : { "eqHighCut", "eqHighShelfV2", "eqLowCut", "eqLowCutV2", "eqLowShelf", "parametricEq" })
    {
        // Together with the table's 10 for eqPeakV2, these two checks allow 1 to 9 of each type
        // listed here.
        EXPECT_GE (counts[type], 1) << type;
        EXPECT_LT (counts[type], counts["eqPeakV2"]) << type;
    }
}

TEST (BuiltInRack, ReverbRowHoldsItsNodesInOrderWithTheirStoredValues)
{
    const auto nodes = rowNamed ("REVERB").getChildWithName ("FxNodes");
    // A missing REVERB row ends the test here, before nodes are picked by index below.
    ASSERT_TRUE (nodes.isValid());

    juce::StringArray types;

    for (const auto& fxNode : nodes)
        types.add (typeOf (fxNode));

    // The comparison covers length, order and repeats: saturator must stand at positions 1 and 6.
    // The order also carries the checks below, which take positions 4 and 5, counted from zero, as
    // pureVerb and adaptiveHall.
    EXPECT_EQ (types, juce::StringArray ({ "receive", "saturator", "deesser", "parametricEq", "pureVerb", "adaptiveHall",
                                           "saturator", "tapeWarmer", "gain", "eqLowCutV2", "eqPeakV2", "eqHighCutV2",
                                           "send" }));

    // Normalised values as the node stores them (floats widened to double).
    const auto vudi = nodes.getChild (4), hall = nodes.getChild (5);
    // The ids begin with the module's type, so a node taken from the wrong position would have no
    // such parameter and valueOf would report it. A widened 0.39f lies about 1.4e-8 below 0.39,
    // far inside the 1.0e-6 allowed below.
    const struct { juce::ValueTree node; const char* id; double value; } expected[] = {
        { vudi, "pureVerb/decay", (double) 0.39f },  { vudi, "pureVerb/lowpass", 1.0 },
        { vudi, "pureVerb/highpass", 0.19103124737739563 }, { vudi, "pureVerb/size", 0.5 },
        { vudi, "pureVerb/mix", (double) 0.8f },     { vudi, "pureVerb/stereo", 1.0 },
        { vudi, "pureVerb/preDelayTime", 0.21436648070812225 }, { vudi, "pureVerb/preDelaySync", 0.0 },
        { hall, "adaptiveHall/size", (double) 0.6f }, { hall, "adaptiveHall/mix", 0.5 },
    };

    for (const auto& e : expected)
        EXPECT_NEAR (valueOf (e.node, e.id), e.value, 1.0e-6) << e.id;

    // The multiband saturator: bands A and B "Omega", band D "Koren".
    for (const auto& row : builtInRows())
        for (const auto& fxNode : row.getChildWithName ("FxNodes"))
            if (typeOf (fxNode) == "multisat4")
            {
                // Exact comparison is fine here, since 1.0 and 0.875 (7/8) have exact binary
                // forms. The table of module counts requires one multisat4, which ensures that
                // this branch is reached.
                EXPECT_EQ (valueOf (fxNode, "multisat4/bandA/circuitA"), 1.0);
                EXPECT_EQ (valueOf (fxNode, "multisat4/bandB/circuitB"), 1.0);
                EXPECT_EQ (valueOf (fxNode, "multisat4/bandD/circuitD"), 0.875);
            }
}

TEST (BuiltInRack, RowsWriteTheirFlowMixEnableAndZeroMixFlagExplicitly)
{
    std::set<juce::String> names;

    for (const auto& row : builtInRows())
    {
        const auto nodes = row.getChildWithName ("FxNodes");
        const auto name = nodes.getProperty ("NodeName").toString();
        SCOPED_TRACE (name);

        // The stored type is checked, not just the value: a missing property is a void var, which
        // would quietly convert to 0 or false, while isInt(), isDouble() and isBool() all reject
        // it.
        EXPECT_TRUE (nodes.getProperty ("ConnectionFlow").isInt());
        EXPECT_TRUE (nodes.getProperty ("NodeEnabled").isDouble());
        EXPECT_TRUE (nodes.getProperty ("NodeMix").isDouble());
        EXPECT_TRUE (nodes.getProperty ("ProcessingAtZeroMixDisabled").isBool());
        EXPECT_TRUE (name.isNotEmpty());
        // insert() reports false in second for a name already seen. Names must be unique because
        // rowNamed stops at the first match.
        EXPECT_TRUE (names.insert (name).second);
        EXPECT_TRUE (row.getChildWithName ("NonModuleParams").getChildWithName ("PARAMS").isValid());
        EXPECT_GT (nodes.getNumChildren(), 0);
    }

    // The loop has already shown that this property is a stored int, so the 0 cannot come from a
    // missing value.
    EXPECT_EQ ((int) builtInRows().getFirst().getChildWithName ("FxNodes").getProperty ("ConnectionFlow"), 0);
}

TEST (BuiltInRack, EverySidechainListensToASendAboveItAndIdsAreUnique)
{
    // sendsSoFar grows as the walk goes down the rack, so at any node it holds just the sends met
    // before it. ids mixes module uuids and send ids, which must not clash with one another
    // either.
    std::set<juce::String> sendsSoFar, ids;
    int receives = 0;

    // The form juce::Uuid::toString() writes: 32 lower-case hex digits without dashes. Ids are
    // compared as text, so upper case or dashes would break a match.
    const auto isHex32 = [] (const juce::String& id) { return id.length() == 32 && id.containsOnly ("0123456789abcdef"); };

    for (const auto& row : builtInRows())
    {
        for (const auto& fxNode : row.getChildWithName ("FxNodes"))
        {
            const auto state = fxNode.getChildWithName ("FxNodeParams");
            const auto uuid = state.getProperty ("uuid").toString();
            EXPECT_TRUE (isHex32 (uuid)) << uuid;
            EXPECT_TRUE (ids.insert (uuid).second) << uuid;

            // Modules without a sidechainInput child cannot listen and are passed over.
            if (const auto sidechain = state.getChildWithName ("sidechainInput"); sidechain.isValid())
            {
                const auto source = sidechain.getProperty ("currentSidechainInputId").toString();
                const auto isReceive = typeOf (fxNode) == "receive";
                // Counted inside this branch on purpose: a receive that lacks its sidechainInput
                // would leave the total below 24 and fail the check after the loop.
                receives += isReceive ? 1 : 0;

                // A receive always listens; a compressor may listen to nothing.
                if (isReceive || source != juce::Uuid::null().toString())
                    EXPECT_EQ (sendsSoFar.count (source), 1u) << typeOf (fxNode) << " " << uuid << " listens to " << source;
            }

            // A send is registered after the sidechain check of the same node, so a module can
            // never count as listening to a send above it when that send is its own.
            if (typeOf (fxNode) == "send")
            {
                const auto sendId = sendIdOf (fxNode);
                EXPECT_TRUE (isHex32 (sendId)) << sendId;
                EXPECT_TRUE (sendsSoFar.insert (sendId).second) << sendId;
                // The insert above rules out two sends with one id; this one also rules out a send
                // id equal to a module's uuid.
                EXPECT_TRUE (ids.insert (sendId).second) << sendId;
            }
        }
    }

    EXPECT_EQ (receives, 24);
    EXPECT_EQ (sendsSoFar.size(), 15u);

    // The excluded gain-reduction modules are modules of the rack.
    for (const auto& module : builtInRackTree().getChildWithName ("GainReductionParameterManager")
                                               .getChildWithName ("excludedFromAggregation"))
        EXPECT_EQ (ids.count (module.getProperty ("uuid").toString()), 1u);
}

TEST (BuiltInRack, MacrosHoldTheListButtonAndGainMappingsTheProductIsBuiltAround)
{
    const auto settings = builtInRackTree().getChildWithName ("MacroSettings");
    // Keyed by the tree's type name, because that is the text a driven parameter stores in its
    // macroParameter property.
    std::map<juce::String, juce::ValueTree> macros;

    // The prefix test leaves out children of MacroSettings that are not macros.
    for (const auto& macro : settings)
        if (macro.getType().toString().startsWith ("MacroParameter_"))
            macros[macro.getType().toString()] = macro;

    ASSERT_FALSE (macros.empty());

    // Each flag turns true once any parameter shows the mapping in question and then stays true,
    // so one example of each kind is enough.
    bool binaryListOnRows = false, binaryListOnModule = false, buttonOnModule = false, gainKnob = false;
    // Eight list items act as a three-digit binary number, and a row switched by one digit is on
    // for the items where that digit is 1. Item 5 is binary 101, so bit0[5] is 1 and bit1[5] is 0;
    // item 6 is 110, which gives 0 and 1.
    const std::vector<double> bit0 { 0, 1, 0, 1, 0, 1, 0, 1 }, bit1 { 0, 0, 1, 1, 0, 0, 1, 1 };
    // Grouped by macro so that both patterns have to come from one and the same list, not from two
    // unrelated ones.
    std::map<juce::String, std::set<std::vector<double>>> rowMapsByMacro;

    for (const auto& param : mappedParams())
    {
        const auto id = param.getProperty ("macroParameter").toString();
        // Must come before macros[id]: looking up an unknown id that way would insert an empty
        // macro and upset the size comparison further down.
        ASSERT_EQ (macros.count (id), 1u) << id;
        const auto macro = macros[id];
        const auto type = (int) macro.getProperty ("type");
        const auto target = param.getProperty ("paramId").toString();
        const auto map = listMapOf (param);

        // listItems is one comma-separated string, so eight tokens mean eight choices.
        if (type == 1 && juce::StringArray::fromTokens (macro.getProperty ("listItems").toString(), ",", "").size() == 8)
        {
            if (target == "rowEnabled")
                rowMapsByMacro[id].insert (map);

            binaryListOnModule |= target == "device/enabled" && map.size() == 8;
        }

        // A two-entry map: the first button state gives 0, which disables the module, and the
        // second gives 1.
        buttonOnModule |= type == 2 && target == "device/enabled" && map == std::vector<double> { 0, 1 };

        // All conditions must hold for one parameter. The knob's limits equal the range it drives,
        // -24 to 24, which is the upper 48 units of the 94 between -70 and 24. The whole numbers
        // compare exactly.
        gainKnob |= type == 0 && target == "gain/gain" && (double) macro.getProperty ("min") == -24.0
                 && (double) macro.getProperty ("max") == 24.0 && (bool) param.getProperty ("macroParameterDirectMapping")
                 && (double) param.getProperty ("macroParameterRangeStart") == -24.0
                 && (double) param.getProperty ("macroParameterRangeEnd") == 24.0
                 && (double) param.getProperty ("macroParameterFullRangeStart") == -70.0
                 && (double) param.getProperty ("macroParameterFullRangeEnd") == 24.0;
    }

    // True for a macro with at least one row following bit0 and another mapping following bit1.
    for (const auto& [id, maps] : rowMapsByMacro)
        binaryListOnRows |= maps.count (bit0) == 1 && maps.count (bit1) == 1;

    EXPECT_TRUE (binaryListOnRows);
    EXPECT_TRUE (binaryListOnModule);
    EXPECT_TRUE (buttonOnModule);
    EXPECT_TRUE (gainKnob);

    // Every macro drives something (an unused one would never reach the host), and its
    // name is on every PARAMS the rows hold.
    std::set<juce::String> used;

    for (const auto& param : mappedParams())
        used.insert (param.getProperty ("macroParameter").toString());

    // Comparing sizes is enough: the assertion in the first loop showed that every id used is a
    // known macro, so equal sizes mean equal sets. A macro driving several parameters counts once,
    // since used is a set.
    EXPECT_EQ (used.size(), macros.size());

    for (const auto& row : builtInRows())
        for (const auto& [id, macro] : macros)
        {
            // Takes the number at the end of the macro's type name, so "MacroParameter_12" leads
            // to the property "macroName_12".
            const auto key = "macroName_" + juce::String (id.getTrailingIntValue());
            EXPECT_EQ (row.getChildWithName ("NonModuleParams").getChildWithName ("PARAMS").getProperty (key).toString(),
                       macro.getProperty ("name").toString());
        }
}

TEST (BuiltInRack, CarriesTheProductAndCreatorNames)
{
    const auto rack = builtInRackTree();
    const auto info = rack.getChildWithName ("CreatorPresetManager").getChildWithName ("info");
    EXPECT_EQ (info.getProperty ("creator").toString(), "Tembrel Audio");
    EXPECT_EQ (info.getProperty ("product").toString(), "Qelta");

    // The factory presets: a zip whose every entry is a preset file below "Factory Presets".
    const auto archive = info.getParent().getChildWithName ("FactoryPresets").getProperty ("FactoryPresets");
    // Has to stop the test on null, because the next line dereferences the pointer.
    ASSERT_NE (archive.getBinaryData(), nullptr);
    // The false means the stream reads the block in place without copying it, and the zip in turn
    // only refers to the stream. So archive, stream and zip must be declared in this order, to be
    // destroyed in reverse.
    juce::MemoryInputStream stream (*archive.getBinaryData(), false);
    juce::ZipFile zip (stream);
    // Data that is not a zip also shows up as zero entries, and then the loop below would check
    // nothing.
    EXPECT_GT (zip.getNumEntries(), 0);

    for (int i = 0; i < zip.getNumEntries(); ++i)
        EXPECT_TRUE (zip.getEntry (i)->filename.startsWith ("Factory Presets/") && zip.getEntry (i)->filename.endsWith (".qeltapreset"))
            << zip.getEntry (i)->filename;

    const auto product = rack.getChildWithName ("ProductProperties");
    EXPECT_EQ (product.getProperty ("name").toString(), "Qelta");
    EXPECT_EQ (product.getProperty ("creatorName").toString(), "Tembrel Audio");
    EXPECT_FALSE ((bool) product.getProperty ("usesExternalSidechainInput"));
    EXPECT_FALSE (rack.getChildWithName ("CanvasState").isValid());

    const auto gains = rack.getChildWithName ("InOutGainManager");
    EXPECT_FALSE ((bool) gains.getProperty ("Linked"));

    for (const auto& macro : gains)
    {
        SCOPED_TRACE (macro.getType().toString());
        // The number fits 0 on a power curve whose half-way point is -16.123. That point lies
        // 47.877/76 = 0.63 of the way from -64 to 12, and 0.63 to the power 1.5 is 0.5. Zero lies
        // 64/76 = 0.842 of the way, and 0.842 to the power 1.5 is about 0.7728. A change to min,
        // max or midpoint would therefore call for a new value.
        EXPECT_EQ ((double) macro.getProperty ("MacroValue"), 0.7727687954902649);
        EXPECT_EQ ((double) macro.getProperty ("min"), -64.0);
        EXPECT_EQ ((double) macro.getProperty ("max"), 12.0);
        EXPECT_EQ ((double) macro.getProperty ("knobValueAtMidPoint"), -16.123);
        // Needed beside the next check, since a missing property would also convert to false.
        EXPECT_TRUE (macro.getProperty ("AddedToPlugin").isBool());
        EXPECT_FALSE ((bool) macro.getProperty ("AddedToPlugin"));
    }
}

//==============================================================================
/** The rack built from the definition writes its rows back as the definition has them:
    the row settings and every node parameter, with the macros at their initial values
    (so the authored values of driven parameters are the ones the macros give them). */
TEST (BuiltInRack, TheLoadedRackWritesBackWhatTheDefinitionSays)
{
    Quorvex::TheDrovaneProcessor processor;
    const auto written = processor.getRack()->getStateInformation();
    const auto writtenRows = written.getChildWithName ("FxRack");
    const auto rows = builtInRows();
    // Rows are paired by index below, so a different count would compare unrelated rows.
    ASSERT_EQ (writtenRows.getNumChildren(), rows.size());

    for (int r = 0; r < rows.size(); ++r)
    {
        const auto source = rows[r].getChildWithName ("FxNodes");
        const auto back = writtenRows.getChild (r).getChildWithName ("FxNodes");
        SCOPED_TRACE (source.getProperty ("NodeName").toString());

        for (const auto* key : { "ConnectionFlow", "NodeEnabled", "NodeMix", "ProcessingAtZeroMixDisabled", "NodeName" })
            EXPECT_TRUE (back.getProperty (key) == source.getProperty (key)) << key << ": written " << back.getProperty (key).toString()
                                                                              << ", defined " << source.getProperty (key).toString();

        ASSERT_EQ (back.getNumChildren(), source.getNumChildren());

        for (int n = 0; n < source.getNumChildren(); ++n)
        {
            const auto sourceState = source.getChild (n).getChildWithName ("FxNodeParams");
            const auto backState = back.getChild (n).getChildWithName ("FxNodeParams");
            // Uuids must survive the round trip, as saved references such as the excluded
            // gain-reduction modules name modules by them.
            EXPECT_EQ (backState.getProperty ("uuid"), sourceState.getProperty ("uuid"));

            // The walk follows the definition, so parameters the rack writes in addition do not
            // count as a difference.
            for (const auto& param : sourceState.getChildWithName ("PARAMS"))
            {
                // Without this, a missing value would read as 0.0 and be compared as if it were
                // stored. Such an entry's macro properties are skipped as well.
                if (! param.hasProperty ("value"))
                    continue;

                const auto id = param.getProperty ("paramId").toString();
                // Found by id, so the rack may write its parameters in another order.
                const auto backParam = paramOf (back.getChild (n), id);
                ASSERT_TRUE (backParam.isValid()) << id;
                EXPECT_NEAR ((double) backParam.getProperty ("value"), (double) param.getProperty ("value"), 1.0e-6)
                    << typeOf (source.getChild (n)) << " " << id;

                // The prefix catches the macro's id and also its list map, ranges and
                // direct-mapping flag, so the whole mapping is compared.
                for (int p = 0; p < param.getNumProperties(); ++p)
                    if (const auto key = param.getPropertyName (p); key.toString().startsWith ("macroParameter"))
                        EXPECT_TRUE (backParam.getProperty (key) == param.getProperty (key)) << id << " " << key.toString();
            }

            // Two invalid trees count as equivalent, so a module without this child passes as long
            // as the rack does not write one; a child present on just one side fails.
            for (const auto* child : { "sidechainInput", "extdsp_Send" })
                EXPECT_TRUE (backState.getChildWithName (child).isEquivalentTo (sourceState.getChildWithName (child))) << child;

            EXPECT_TRUE (backState.getChildWithName ("NubboProperties").isEquivalentTo (sourceState.getChildWithName ("NubboProperties")));
        }
    }

    // The macros read back with the settings the definition gives them.
    const auto settings = builtInRackTree().getChildWithName ("MacroSettings");
    const auto writtenSettings = written.getChildWithName ("MacroSettings");

    for (const auto& macro : settings)
    {
        if (! macro.getType().toString().startsWith ("MacroParameter_"))
            continue;

        // Matched by type name, not by position, so the order of the written macros does not
        // matter.
        const auto back = writtenSettings.getChildWithName (macro.getType());
        SCOPED_TRACE (macro.getType().toString());
        ASSERT_TRUE (back.isValid());

        for (int p = 0; p < macro.getNumProperties(); ++p)
        {
            // As with the parameters, the definition's properties are the ones compared; extra
            // written ones pass.
            const auto key = macro.getPropertyName (p);
            EXPECT_TRUE (back.getProperty (key) == macro.getProperty (key))
                << key.toString() << ": written " << back.getProperty (key).toString() << ", defined " << macro.getProperty (key).toString();
        }
    }
}

} // namespace
