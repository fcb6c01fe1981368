#include "tools/rackc/RackBuilder.h"
#include "tools/rackc/ModuleTables.h"
#include "tools/datac/TreeText.h"

#include <juce_cryptography/juce_cryptography.h>

#include "module-host/CppFxModuleProcessor.h"
#include "module-host/sidechain/SendBus.h"
#include "rack/properties/ProductPropertiesCarryOver.h"
#include "core/ModuleCatalogue.h"

#include <cmath>
#include <map>
#include <memory>
#include <set>

namespace Quorvex::RackCompiler
{

namespace
{
    //==============================================================================
    /** Thrown inside the builder; caught once, at the top. */
    struct BuildError
    {
        int line;
        juce::String message;
    };

    [[noreturn]] void fail (int line, const juce::String& message)
    {
        throw BuildError { line, message };
    }

    juce::String md5Hex (const juce::String& text)
    {
        return juce::MD5 (text.toUTF8()).toHexString();
    }

    //==============================================================================
    /** The settings of one statement, each to be used exactly once. */
    class Settings
    {
    public:
        Settings (const std::vector<Setting>& s, int statementLine) : settings (s), line (statementLine)
        {
            std::set<juce::String> seen;

            for (const auto& setting : settings)
                if (! seen.insert (setting.key).second)
                    fail (setting.line, "'" + setting.key + "' set twice");
        }

        const Setting* find (const juce::String& key)
        {
            for (const auto& s : settings)
            {
                if (s.key == key)
                {
                    used.insert (key);
                    return &s;
                }
            }

            return nullptr;
        }

        juce::String text (const juce::String& key, const juce::String& fallback)
        {
            const auto* s = find (key);
            return s != nullptr ? unquote (s->value) : fallback;
        }

        const Setting& required (const juce::String& key)
        {
            const auto* s = find (key);

            if (s == nullptr)
                fail (line, "missing " + key + "=");

            return *s;
        }

        double number (const juce::String& key, double fallback)
        {
            const auto* s = find (key);
            return s != nullptr ? parseNumber (*s) : fallback;
        }

        bool flag (const juce::String& key, bool fallback)
        {
            const auto* s = find (key);
            return s != nullptr ? parseFlag (*s) : fallback;
        }

        static double parseNumber (const Setting& s)
        {
            const auto t = s.value.trim();

            if (t.isEmpty() || ! t.containsOnly ("+-.0123456789eE") || ! std::isfinite (t.getDoubleValue()))
                fail (s.line, s.key + " must be a number, not '" + s.value + "'");

            return t.getDoubleValue();
        }

        static bool parseFlag (const Setting& s)
        {
            if (s.value == "on" || s.value == "true")
                return true;

            if (s.value == "off" || s.value == "false")
                return false;

            fail (s.line, s.key + " must be on or off, not '" + s.value + "'");
        }

        /** Settings that nobody asked for are mistakes. */
        void checkAllUsed (const std::set<juce::String>& alsoAllowed = {}) const
        {
            for (const auto& s : settings)
                if (used.count (s.key) == 0 && alsoAllowed.count (s.key) == 0)
                    fail (s.line, "unknown setting '" + s.key + "'");
        }

        const std::vector<Setting>& all() const { return settings; }
        void markUsed (const juce::String& key) { used.insert (key); }

    private:
        const std::vector<Setting>& settings;
        std::set<juce::String> used;
        int line;
    };

    /** "a..b" in plain numbers. */
    std::pair<double, double> parseRangeText (const Setting& s)
    {
        const auto dots = s.value.indexOf ("..");

        if (dots <= 0)
            fail (s.line, "write " + s.key + "=<from>..<to>");

        const Setting a { s.key, s.value.substring (0, dots), s.line };
        const Setting b { s.key, s.value.substring (dots + 2), s.line };
        return { Settings::parseNumber (a), Settings::parseNumber (b) };
    }

    /** "[a, b, c]" split into its entries (not nested). */
    juce::StringArray parseListText (const Setting& s)
    {
        const auto t = s.value.trim();

        if (! t.startsWithChar ('[') || ! t.endsWithChar (']'))
            fail (s.line, "write " + s.key + "=[a, b, ...]");

        juce::StringArray entries;
        entries.addTokens (t.substring (1, t.length() - 1), ",", "\"");
        entries.trim();
        entries.removeEmptyStrings();
        return entries;
    }

    //==============================================================================
    /** What a mapping needs of its target parameter. */
    struct TargetParameter
    {
        juce::String id;
        juce::NormalisableRange<float> range;
        const ModuleParameter* module = nullptr;   // null for the row parameters
    };

    struct BuiltNode
    {
        juce::String label, type;
        int rowIndex = 0, line = 0;
        std::unique_ptr<ModuleNode> node;
        juce::ValueTree params;          // FxNodeParams
        bool isSend = false;
    };

    struct BuiltRow
    {
        juce::String name;
        juce::ValueTree rackNode;
        juce::ValueTree nonModuleParams;
    };

    const juce::NormalisableRange<float> rowEnabledRange { 0.0f, 1.0f, 1.0f };
    const juce::NormalisableRange<float> rowMixRange { 0.0f, 100.0f, 1.0f };

    //==============================================================================
    class Builder
    {
    public:
        explicit Builder (const RackSource& s) : source (s) {}

        juce::ValueTree build()
        {
            auto root = readFrame();

            rack = root.getChildWithName ("FxRack");

            if (! rack.isValid() || rack.getNumChildren() != 0)
                fail (source.frameLine, "the frame needs an empty FxRack child");

            macroSettings = root.getChildWithName ("MacroSettings");

            if (! macroSettings.isValid())
                fail (source.frameLine, "the frame needs a MacroSettings child");

            for (const auto& child : macroSettings)
                if (child.getType().toString().startsWith ("MacroParameter_"))
                    fail (source.frameLine, "the frame must leave the macro nodes to the source");

            excluded = root.getChildWithName ("GainReductionParameterManager").getChildWithName ("excludedFromAggregation");

            for (size_t r = 0; r < source.rows.size(); ++r)
                buildRow ((int) r, source.rows[r]);

            buildMacros();

            if (source.product.isNotEmpty())
                root.appendChild (buildProductProperties(), nullptr);

            return root;
        }

    private:
        //==============================================================================
        juce::ValueTree readFrame()
        {
            const auto file = source.baseDirectory.getChildFile (source.frame);

            if (! file.existsAsFile())
                fail (source.frameLine, "cannot read the frame " + file.getFullPathName());

            const auto parsed = DataCompiler::parseTreeFile (file, source.frame);

            if (! parsed.ok())
                throw BuildError { -1, parsed.error };

            if (parsed.tree.getType().toString() != "rackProcessorSaveTree")
                fail (source.frameLine, "the frame's root must be rackProcessorSaveTree");

            return parsed.tree;
        }

        /** The product record as the rack writes it, from the product's JSON text. The local
            preset folder is left out: the record only names it when it exists on the machine
            that writes it, and the build must not depend on that. */
        juce::ValueTree buildProductProperties()
        {
            const auto file = source.baseDirectory.getChildFile (source.product);
            juce::MemoryBlock json;

            if (! file.existsAsFile() || ! file.loadFileAsData (json))
                fail (source.productLine, "cannot read the product record " + file.getFullPathName());

            auto product = ThePellisk::Product::fromJson ((const char*) json.getData(), (int) json.getSize());

            if (product.name.isEmpty())
                fail (source.productLine, "the product record has no name");

            product.localPresetPath = juce::File();

            ThePellisk::ProductProperties record;
            record.resetToDefaults();
            ThePellisk::writeProductProperties (record, product);
            return record.getTree().createCopy();
        }

        //==============================================================================
        void buildRow (int rowIndex, const RowSource& row)
        {
            for (const auto& other : rows)
                if (other.name == row.name)
                    fail (row.line, "a second row named " + row.name);

            Settings settings (row.settings, row.line);

            juce::ValueTree rackNode ("RackNode");
            juce::ValueTree fxNodes ("FxNodes");

            const auto& flow = settings.required ("flow");
            int flowValue = 0;

            if (flow.value == "serial")
                flowValue = 0;
            else if (flow.value == "parallel")
                flowValue = 1;
            else if (flow.value.containsOnly ("-0123456789") && flow.value.isNotEmpty())
                flowValue = flow.value.getIntValue();
            else
                fail (flow.line, "flow is serial, parallel or a number");

            const auto enabled = Settings::parseFlag (settings.required ("enabled"));
            const auto& mixSetting = settings.required ("mix");
            const auto mix = Settings::parseNumber (mixSetting);

            if (mix < 0.0 || mix > 100.0 || std::abs (mix - std::round (mix)) > 1.0e-9)
                fail (mixSetting.line, "mix is a whole number of percent, 0 to 100");

            const auto zeroMixBypass = Settings::parseFlag (settings.required ("zeroMixBypass"));
            settings.checkAllUsed();

            fxNodes.setProperty ("ConnectionFlow", flowValue, nullptr);
            fxNodes.setProperty ("NodeEnabled", enabled ? 1.0 : 0.0, nullptr);
            fxNodes.setProperty ("NodeMix", (double) rowMixRange.convertTo0to1 ((float) mix), nullptr);
            fxNodes.setProperty ("ProcessingAtZeroMixDisabled", zeroMixBypass, nullptr);

            if (row.name.isNotEmpty())
                fxNodes.setProperty ("NodeName", row.name, nullptr);

            for (const auto& nodeSource : row.nodes)
                fxNodes.appendChild (buildNode (rowIndex, nodeSource), nullptr);

            rackNode.appendChild (fxNodes, nullptr);

            juce::ValueTree nonModuleParams ("NonModuleParams");
            nonModuleParams.appendChild (juce::ValueTree ("PARAMS"), nullptr);
            rackNode.appendChild (nonModuleParams, nullptr);

            rack.appendChild (rackNode, nullptr);
            rows.push_back ({ row.name, rackNode, nonModuleParams });
        }

        //==============================================================================
        juce::ValueTree buildNode (int rowIndex, const NodeSource& source)
        {
            if (nodes.count (source.label) != 0)
                fail (source.line, "a second node labelled " + source.label);

            if (source.label.startsWith ("row:"))
                fail (source.line, "labels may not begin with row:");

            const auto typeId = ModuleTypeId::prefix + source.type;

            if (! moduleTypeIds.contains (typeId))
                fail (source.line, "no module type " + source.type);

            auto built = std::make_unique<BuiltNode>();
            built->label = source.label;
            built->type = typeId;
            built->rowIndex = rowIndex;
            built->line = source.line;
            built->node = std::make_unique<ModuleNode> (typeId);

            if (! built->node->isValid())
                fail (source.line, "the module " + source.type + " cannot be made");

            auto* processor = built->node->getNode();
            processor->setUuid (juce::Uuid (nodeUuidForLabel (source.label)));

            Settings settings (source.settings, source.line);
            const std::set<juce::String> special { "sendName", "from", "filter", "aggregate" };
            std::vector<std::pair<const ModuleParameter*, float>> values;

            for (const auto& setting : settings.all())
            {
                if (special.count (setting.key) != 0)
                    continue;

                juce::String error;
                const auto* parameter = built->node->findParameter (setting.key, error);

                if (parameter == nullptr)
                    fail (setting.line, error);

                if (! parameter->saved)
                    fail (setting.line, parameter->id + " is not part of a node's state");

                PlainValue plain;
                float normalised = 0.0f;

                if (! parsePlainValue (setting.value, plain, error) || ! toNormalised (*parameter, plain, normalised, error))
                    fail (setting.line, error);

                auto* host = built->node->getHostParameter (parameter->index);
                host->setValueNotifyingHost (normalised);
                values.emplace_back (parameter, normalised);
                settings.markUsed (setting.key);
            }

            // Sends: the name and the send's own id, through the send's own state.
            const auto sendName = settings.text ("sendName", juce::String());

            if (auto* send = processor->getSend())
            {
                built->isSend = true;
                juce::ValueTree state ("extdsp_Send");
                state.setProperty ("name", "Send", nullptr);
                state.setProperty ("sendName", sendName.isNotEmpty() ? sendName : source.label, nullptr);
                state.setProperty ("uuid", sendUuidForLabel (source.label), nullptr);
                juce::MemoryOutputStream stream;
                state.writeToStream (stream);
                send->setStateInformation (stream.getData(), (int) stream.getDataSize());
            }
            else if (settings.find ("sendName") != nullptr)
            {
                fail (source.line, "sendName= belongs to sends");
            }

            juce::MemoryBlock block;
            processor->getStateInformation (block);
            const auto state = juce::ValueTree::readFromData (block.getData(), block.getSize());

            juce::ValueTree params ("FxNodeParams");
            params.copyPropertiesAndChildrenFrom (state, nullptr);

            // What was asked is what the node wrote.
            for (const auto& [parameter, normalised] : values)
            {
                const auto param = findParam (params, parameter->id);

                if (! param.isValid() || (float) (double) param.getProperty ("value") != normalised)
                    fail (source.line, parameter->id + " did not keep its value in the node's state");
            }

            if (const auto* from = settings.find ("from"))
            {
                auto sidechain = params.getChildWithName ("sidechainInput");

                if (! sidechain.isValid())
                    fail (from->line, source.type + " has no sidechain input");

                const auto found = nodes.find (from->value);

                if (found == nodes.end())
                    fail (from->line, "no send " + from->value + " before this node (a node listens only to sends above it)");

                if (! found->second->isSend)
                    fail (from->line, from->value + " is not a send");

                sidechain.setProperty ("currentSidechainInputId", sendUuidForLabel (from->value), nullptr);
            }

            if (const auto* filter = settings.find ("filter"))
            {
                auto properties = params.getChildWithName ("NubboProperties");

                if (! properties.hasProperty ("oversamplingFilterType"))
                    fail (filter->line, source.type + " does not oversample");

                if (filter->value != "fir" && filter->value != "iir")
                    fail (filter->line, "filter is fir or iir");

                properties.setProperty ("oversamplingFilterType", filter->value, nullptr);
            }

            if (const auto* aggregate = settings.find ("aggregate"))
            {
                if (Settings::parseFlag (*aggregate))
                    fail (aggregate->line, "aggregate=on is the default; only aggregate=off means something");

                if (processor->getModule() == nullptr || ! processor->getModule()->hasGainReductionOutput())
                    fail (aggregate->line, source.type + " reports no gain reduction");

                if (! excluded.isValid())
                    fail (aggregate->line, "the frame has no GainReductionParameterManager/excludedFromAggregation");

                juce::ValueTree module ("module");
                module.setProperty ("uuid", nodeUuidForLabel (source.label), nullptr);
                excluded.appendChild (module, nullptr);
            }

            settings.checkAllUsed();

            built->params = params;
            juce::ValueTree fxNode ("FxNode");
            fxNode.setProperty ("FxNodeType", typeId, nullptr);
            fxNode.appendChild (params, nullptr);

            nodes[source.label] = std::move (built);
            return fxNode;
        }

        static juce::ValueTree findParam (const juce::ValueTree& nodeParams, const juce::String& id)
        {
            const auto params = nodeParams.getChildWithName ("PARAMS");

            for (const auto& param : params)
                if (param.getProperty ("paramId").toString() == id)
                    return param;

            return {};
        }

        //==============================================================================
        void buildMacros()
        {
            std::map<int, const MacroSource*> byIndex;

            for (const auto& macro : source.macros)
            {
                if (macro.index < 0 || macro.index > 63)
                    fail (macro.line, "macro numbers run from 00 to 63");

                if (! byIndex.emplace (macro.index, &macro).second)
                    fail (macro.line, "a second macro " + juce::String (macro.index).paddedLeft ('0', 2));
            }

            // macroName_<i> on every PARAMS, for the macros in index order.
            for (const auto& [index, macro] : byIndex)
            {
                for (auto& [label, node] : nodes)
                    node->params.getChildWithName ("PARAMS").setProperty ("macroName_" + juce::String (index), macro->name, nullptr);

                for (auto& row : rows)
                    row.nonModuleParams.getChildWithName ("PARAMS").setProperty ("macroName_" + juce::String (index), macro->name, nullptr);
            }

            const auto uiState = macroSettings.getChildWithName ("UIState");

            for (const auto& [index, macro] : byIndex)
            {
                auto node = buildMacro (*macro);

                if (uiState.isValid())
                    macroSettings.addChild (node, macroSettings.indexOf (uiState), nullptr);
                else
                    macroSettings.appendChild (node, nullptr);
            }
        }

        /** The macro's own range and default (normalised), as the product sees them. */
        struct MacroShape
        {
            int type = 0;
            juce::NormalisableRange<float> range;
            int numItems = 2;
            float defaultValue = 0.0f;
        };

        juce::ValueTree buildMacro (const MacroSource& macro)
        {
            const auto id = "MacroParameter_" + juce::String (macro.index).paddedLeft ('0', 2);
            juce::ValueTree node { juce::Identifier (id) };
            Settings settings (macro.settings, macro.line);
            MacroShape shape;

            if (macro.name.isEmpty() || macro.name.containsChar (';'))
                fail (macro.line, "a macro needs a name without ';'");

            node.setProperty ("name", macro.name, nullptr);

            if (macro.type == "knob")
                shape.type = 0;
            else if (macro.type == "list")
                shape.type = 1;
            else if (macro.type == "button")
                shape.type = 2;
            else
                fail (macro.line, "a macro is a knob, a list or a button");

            node.setProperty ("type", shape.type, nullptr);
            node.appendChild (juce::ValueTree ("NameParameter"), nullptr);

            if (shape.type == 0)
            {
                const auto minimum = settings.number ("min", 0.0);
                const auto maximum = settings.number ("max", 100.0);
                const auto step = settings.number ("step", 0.01);

                if (! (minimum < maximum) || step < 0.0)
                    fail (macro.line, "a knob needs min < max and step >= 0");

                const auto initial = settings.number ("initial", minimum);

                if (initial < minimum || initial > maximum)
                    fail (macro.line, "initial lies outside min..max");

                const auto* midpointSetting = settings.find ("midpoint");
                const auto linear = midpointSetting == nullptr;
                auto midpoint = linear ? (maximum - minimum) * 0.5 + minimum : Settings::parseNumber (*midpointSetting);
                auto skew = 1.0;

                if (! linear)
                {
                    if (midpoint <= minimum || midpoint >= maximum)
                        fail (midpointSetting->line, "midpoint lies strictly inside min..max");

                    skew = std::log (0.5) / std::log ((midpoint - minimum) / (maximum - minimum));
                }

                node.setProperty ("min", minimum, nullptr);
                node.setProperty ("max", maximum, nullptr);
                node.setProperty ("step", step, nullptr);
                node.setProperty ("unit", settings.text ("unit", "%"), nullptr);
                node.setProperty ("numDecimals", (int) settings.number ("decimals", 2.0), nullptr);

                if (const auto* sides = settings.find ("sides"))
                {
                    juce::StringArray names;
                    names.addTokens (unquote (sides->value), ",", "");

                    if (names.size() != 3 || names.contains ({}) || minimum >= 0.0 || maximum <= 0.0)
                        fail (sides->line, "sides names the left, centre and right of a knob whose range holds 0, e.g. \"L,C,R\"");

                    node.setProperty ("knobSides", names.joinIntoString (","), nullptr);
                }
                node.setProperty ("initialKnobValue", initial, nullptr);
                node.setProperty ("knobIsLinear", linear, nullptr);
                node.setProperty ("knobValueAtMidPoint", midpoint, nullptr);
                node.setProperty ("knobSkew", skew, nullptr);

                shape.range = juce::NormalisableRange<float> ((float) minimum, (float) maximum, (float) step, (float) skew);
                shape.defaultValue = shape.range.convertTo0to1 ((float) initial);
            }
            else if (shape.type == 1)
            {
                const auto& items = settings.required ("items");
                const auto text = unquote (items.value);
                juce::StringArray list;
                list.addTokens (text, ",", "");

                if (list.size() < 2 || text.isEmpty())
                    fail (items.line, "a list needs at least two items");

                const auto initial = (int) settings.number ("initial", 0.0);

                if (initial < 0 || initial >= list.size())
                    fail (macro.line, "initial is an item index, 0 to " + juce::String (list.size() - 1));

                node.setProperty ("listItems", text, nullptr);
                node.setProperty ("initialListItemIndex", initial, nullptr);

                shape.numItems = list.size();
                shape.range = juce::NormalisableRange<float> (0.0f, (float) (list.size() - 1), 1.0f);
                shape.defaultValue = (float) initial / (float) (list.size() - 1);
            }
            else
            {
                const auto texts = settings.text ("texts", "On,Off");

                if (juce::StringArray::fromTokens (texts, ",", "").size() != 2)
                    fail (macro.line, "texts holds two texts: \"<on>,<off>\"");

                const auto initial = settings.flag ("initial", false);
                node.setProperty ("buttonTexts", texts, nullptr);
                node.setProperty ("initialButtonValue", initial, nullptr);
                node.setProperty ("buttonHoldOnly", settings.flag ("holdOnly", false), nullptr);

                shape.range = juce::NormalisableRange<float> (0.0f, 1.0f, 1.0f);
                shape.defaultValue = initial ? 1.0f : 0.0f;
            }

            settings.checkAllUsed();
            node.setProperty ("uuid", md5Hex ("qelta/macro/" + id), nullptr);

            if (macro.mappings.empty())
                fail (macro.line, "a macro without mappings never reaches the host: leave it out");

            for (const auto& mapping : macro.mappings)
                buildMapping (id, shape, mapping);

            return node;
        }

        //==============================================================================
        void buildMapping (const juce::String& macroId, const MacroShape& macro, const MappingSource& mapping)
        {
            juce::ValueTree param;
            TargetParameter target;

            if (mapping.target.startsWith ("row:"))
            {
                const auto name = unquote (mapping.target.fromFirstOccurrenceOf ("row:", false, false));
                BuiltRow* row = nullptr;

                for (auto& r : rows)
                    if (r.name == name)
                        row = &r;

                if (row == nullptr)
                    fail (mapping.line, "no row " + name);

                if (mapping.parameter == "enabled")
                    target = { "rowEnabled", rowEnabledRange, nullptr };
                else if (mapping.parameter == "mix")
                    target = { "rowMix", rowMixRange, nullptr };
                else
                    fail (mapping.line, "a row has the parameters enabled and mix");

                auto params = row->nonModuleParams.getChildWithName ("PARAMS");

                for (const auto& p : params)
                    if (p.getProperty ("paramId").toString() == target.id)
                        param = p;

                if (! param.isValid())
                {
                    param = juce::ValueTree ("PARAM");
                    param.setProperty ("paramId", target.id, nullptr);
                    params.appendChild (param, nullptr);
                }
            }
            else
            {
                const auto found = nodes.find (mapping.target);

                if (found == nodes.end())
                    fail (mapping.line, "no node labelled " + mapping.target);

                juce::String error;
                const auto* parameter = found->second->node->findParameter (mapping.parameter, error);

                if (parameter == nullptr)
                    fail (mapping.line, error);

                target = { parameter->id, parameter->range, parameter };
                param = findParam (found->second->params, parameter->id);

                if (! param.isValid())
                {
                    param = juce::ValueTree ("PARAM");
                    param.setProperty ("paramId", parameter->id, nullptr);
                    found->second->params.getChildWithName ("PARAMS").appendChild (param, nullptr);
                }
            }

            if (param.hasProperty ("macroParameter"))
                fail (mapping.line, target.id + " of " + mapping.target + " is already driven by "
                                        + param.getProperty ("macroParameter").toString());

            Settings settings (mapping.settings, mapping.line);
            const auto& t = target.range;

            const auto curve = (int) settings.number ("curve", 0.0);

            if (curve < 0 || curve > 3)
                fail (mapping.line, "curve is 0 to 3");

            double rangeStart = t.start, rangeEnd = juce::jmax (t.end, t.start);

            if (const auto* range = settings.find ("range"))
            {
                const auto [a, b] = parseRangeText (*range);
                const auto low = juce::jmin (a, b), high = juce::jmax (a, b);

                if (low < t.start - 1.0e-6 || high > t.end + 1.0e-6)
                    fail (range->line, "range lies outside the target's " + juce::String (t.start) + ".." + juce::String (t.end));

                rangeStart = a;
                rangeEnd = b;
            }

            // The reader's own default: direct exactly when the range is the macro's range.
            const auto near = [] (double a, double b) { return std::abs (a - b) <= 0.01; };
            const auto direct = settings.flag ("direct", macro.type == 0 && near (rangeStart, macro.range.start)
                                                                          && near (rangeEnd, macro.range.end));

            juce::var listMap;

            if (const auto* mapSetting = settings.find ("map"))
            {
                if (macro.type == 0)
                    fail (mapSetting->line, "knob macros have no map");

                const auto entries = parseListText (*mapSetting);

                if (entries.size() != macro.numItems)
                    fail (mapSetting->line, "the map needs " + juce::String (macro.numItems) + " entries, one per "
                                                + (macro.type == 1 ? "item" : "button state"));

                juce::Array<juce::var> values;

                for (const auto& entry : entries)
                    values.add ((double) mapEntry (target, entry, mapSetting->line));

                listMap = values;
            }
            else if (macro.type != 0)
            {
                fail (mapping.line, "list and button mappings write their map=[...]");
            }

            const auto slope = settings.number ("slope", 0.0);
            const auto mirror = settings.flag ("mirror", false);

            if (slope < -100.0 || slope > 100.0)
                fail (mapping.line, "slope is -100 to 100");

            settings.checkAllUsed();

            param.setProperty ("macroParameter", macroId, nullptr);
            param.setProperty ("macroParameterCurveType", curve, nullptr);
            param.setProperty ("macroParameterCurveSlope", slope, nullptr);
            param.setProperty ("macroParameterCurveMirror", mirror, nullptr);
            param.setProperty ("macroParameterFullRangeStart", (double) t.start, nullptr);
            param.setProperty ("macroParameterFullRangeEnd", (double) juce::jmax (t.end, t.start), nullptr);
            param.setProperty ("macroParameterFullRangeInterval", (double) t.interval, nullptr);
            param.setProperty ("macroParameterRangeStart", (double) (float) rangeStart, nullptr);
            param.setProperty ("macroParameterRangeEnd", (double) (float) rangeEnd, nullptr);
            param.setProperty ("macroParameterRangeInterval", (double) t.interval, nullptr);
            param.setProperty ("macroParameterDirectMapping", direct, nullptr);
            param.setProperty ("macroParameterListMap", listMap, nullptr);
        }

        /** One list-map entry: the target's normalised value of a plain value, choice or switch. */
        static float mapEntry (const TargetParameter& target, const juce::String& text, int line)
        {
            if (target.module != nullptr)
            {
                PlainValue plain;
                float normalised = 0.0f;
                juce::String error;

                if (! parsePlainValue (text, plain, error) || ! toNormalised (*target.module, plain, normalised, error))
                    fail (line, error);

                return normalised;
            }

            PlainValue plain;
            juce::String error;

            if (! parsePlainValue (text, plain, error))
                fail (line, error);

            if (plain.type == PlainValue::Type::word)
            {
                if (plain.word == "on")
                    return 1.0f;

                if (plain.word == "off")
                    return 0.0f;

                fail (line, target.id + " takes numbers or on/off");
            }

            if (plain.number < target.range.start || plain.number > target.range.end)
                fail (line, "map entry " + text + " lies outside " + target.id + "'s range");

            return target.range.convertTo0to1 ((float) plain.number);
        }

        //==============================================================================
        const RackSource& source;
        juce::ValueTree rack, macroSettings, excluded;
        std::vector<BuiltRow> rows;
        std::map<juce::String, std::unique_ptr<BuiltNode>> nodes;
    };
}

//==============================================================================
juce::String nodeUuidForLabel (const juce::String& label)
{
    return md5Hex ("qelta/node/" + label);
}

juce::String sendUuidForLabel (const juce::String& label)
{
    return md5Hex ("qelta/send/" + label);
}

BuildResult buildRack (const RackSource& source)
{
    BuildResult result;

    try
    {
        Builder builder (source);
        result.tree = builder.build();
    }
    catch (const BuildError& e)
    {
        result.tree = {};
        result.error = e.line < 0 ? e.message
                                  : source.sourceName + ":" + juce::String (e.line) + ": error: " + e.message;
    }

    return result;
}

} // namespace Quorvex::RackCompiler
