#include "tools/rackc/PresetArchive.h"

#include "core/Identifiers.h"

#include <cmath>

namespace Quorvex::RackCompiler
{

namespace
{
    namespace StateIds = Ids::State;

    const juce::Identifier macroSettingsId { "MacroSettings" };
    const juce::Identifier creatorPresetManagerId { "CreatorPresetManager" };
    const juce::Identifier factoryPresetsId { "FactoryPresets" };

    enum MacroType { knob = 0, list = 1, button = 2 };

    /** What a preset needs to know of one macro of the built rack. */
    struct Macro
    {
        juce::String id, name, unit;
        int type = knob;
        juce::NormalisableRange<float> range;
        double minimum = 0.0, maximum = 1.0, step = 0.0;
        juce::StringArray items;    // list items, or the button's on and off texts
        float initial = 0.0f;       // normalised
    };

    std::vector<Macro> readMacros (const juce::ValueTree& rack)
    {
        std::vector<Macro> macros;

        for (const auto& node : rack.getChildWithName (macroSettingsId))
        {
            const auto id = node.getType().toString();

            if (! id.startsWith ("MacroParameter_"))
                continue;

            Macro m;
            m.id = id;
            m.name = node.getProperty ("name").toString();
            m.type = (int) node.getProperty ("type", 0);

            if (m.type == knob)
            {
                m.minimum = (double) node.getProperty ("min", 0.0);
                m.maximum = (double) node.getProperty ("max", 1.0);
                m.step = (double) node.getProperty ("step", 0.0);
                m.unit = node.getProperty ("unit").toString();
                m.range = juce::NormalisableRange<float> ((float) m.minimum, (float) m.maximum, (float) m.step,
                                                          (float) (double) node.getProperty ("knobSkew", 1.0));
                m.initial = m.range.convertTo0to1 ((float) (double) node.getProperty ("initialKnobValue", m.minimum));
            }
            else if (m.type == list)
            {
                m.items.addTokens (node.getProperty ("listItems").toString(), ",", "");
                m.initial = (float) (int) node.getProperty ("initialListItemIndex", 0) / (float) juce::jmax (1, m.items.size() - 1);
            }
            else
            {
                m.items.addTokens (node.getProperty ("buttonTexts").toString(), ",", "");
                m.initial = (bool) node.getProperty ("initialButtonValue", false) ? 1.0f : 0.0f;
            }

            macros.push_back (m);
        }

        return macros;
    }

    /** The normalised value of a setting; false with a message when it does not fit the macro. */
    bool valueOf (const Macro& macro, const juce::String& text, float& value, juce::String& problem)
    {
        if (macro.type == knob)
        {
            auto number = text;

            if (macro.unit.isNotEmpty() && number.endsWithIgnoreCase (macro.unit))
                number = number.dropLastCharacters (macro.unit.length()).trimEnd();

            if (number.isEmpty() || ! number.containsOnly ("+-.0123456789"))
            {
                problem = macro.name + " takes a number" + (macro.unit.isNotEmpty() ? " in " + macro.unit : juce::String())
                        + ", not '" + text + "'";
                return false;
            }

            const auto plain = number.getDoubleValue();

            if (plain < macro.minimum || plain > macro.maximum)
            {
                problem = macro.name + " runs from " + juce::String (macro.minimum) + " to " + juce::String (macro.maximum);
                return false;
            }

            if (macro.step > 0.0)
            {
                const auto steps = (plain - macro.minimum) / macro.step;

                if (std::abs (steps - std::round (steps)) > 1.0e-6)
                {
                    problem = macro.name + " moves in steps of " + juce::String (macro.step);
                    return false;
                }
            }

            value = macro.range.convertTo0to1 ((float) plain);
            return true;
        }

        const auto index = macro.items.indexOf (text);

        if (index < 0)
        {
            problem = macro.name + " is one of " + macro.items.joinIntoString (", ") + ", not '" + text + "'";
            return false;
        }

        if (macro.type == list)
            value = (float) index / (float) juce::jmax (1, macro.items.size() - 1);
        else
            value = index == 0 ? 1.0f : 0.0f;  // the on text comes first

        return true;
    }

    juce::ValueTree parameterEntry (const juce::String& id, const juce::String& name, float value)
    {
        juce::ValueTree entry (StateIds::param);
        entry.setProperty (StateIds::paramId, id, nullptr);
        entry.setProperty (StateIds::name, name, nullptr);
        entry.setProperty (StateIds::value, (double) value, nullptr);
        return entry;
    }
}

juce::ValueTree buildPresetState (const juce::ValueTree& rack, const PresetDefinition& preset,
                                  const juce::String& sourceName, juce::String& error)
{
    const auto fail = [&] (int line, const juce::String& message)
    {
        error = sourceName + ":" + juce::String (line) + ": error: " + message;
        return juce::ValueTree();
    };

    const auto macros = readMacros (rack);

    if (macros.empty())
        return fail (preset.line, "the rack has no macros");

    std::vector<float> values;

    for (const auto& macro : macros)
        values.push_back (macro.initial);

    for (const auto& setting : preset.settings)
    {
        auto found = std::find_if (macros.begin(), macros.end(), [&] (const Macro& m) { return m.name == setting.macro; });

        if (found == macros.end())
            return fail (setting.line, "the rack has no macro named \"" + setting.macro + "\"");

        juce::String problem;

        if (! valueOf (*found, setting.value, values[(size_t) (found - macros.begin())], problem))
            return fail (setting.line, problem);
    }

    juce::ValueTree state (StateIds::nubboParamTree);
    juce::ValueTree params (StateIds::params);
    params.appendChild (parameterEntry (Ids::Parameters::bypassId.getParamID(), Ids::Parameters::bypassName, 0.0f), nullptr);

    for (size_t i = 0; i < macros.size(); ++i)
        params.appendChild (parameterEntry (macros[i].id, macros[i].name, values[i]), nullptr);

    state.appendChild (params, nullptr);
    return state;
}

PresetArchiveResult buildPresetArchive (const juce::ValueTree& rack, const PresetSource& source,
                                        const juce::String& fileExtension)
{
    PresetArchiveResult result;
    juce::ZipFile::Builder builder;

    // A fixed time, read back in the same time zone it is written in: the same bytes everywhere.
    const juce::Time stamp (2025, 0, 1, 12, 0, 0, 0, true);

    for (const auto& preset : source.presets)
    {
        const auto state = buildPresetState (rack, preset, source.sourceName, result.error);

        if (! state.isValid())
            return { {}, result.error };

        juce::MemoryOutputStream bytes;
        state.writeToStream (bytes);

        const auto path = juce::String (factoryPresetsFolder) + "/" + preset.folder + "/" + preset.name + fileExtension;
        builder.addEntry (new juce::MemoryInputStream (bytes.getMemoryBlock(), true), 9, path, stamp);
    }

    juce::MemoryOutputStream zip (result.zip, false);

    if (! builder.writeToStream (zip, nullptr))
        result.error = source.sourceName + ": error: the archive could not be written";

    zip.flush();
    return result;
}

void attachPresetArchive (juce::ValueTree& rack, const juce::MemoryBlock& zip)
{
    auto manager = rack.getOrCreateChildWithName (creatorPresetManagerId, nullptr);
    auto node = manager.getOrCreateChildWithName (factoryPresetsId, nullptr);
    node.setProperty (factoryPresetsId, zip, nullptr);
}

} // namespace Quorvex::RackCompiler
