/*
 * Text helpers for LV2 turtle: they write string literals, numbers and units, read units back as
 * labels, and drop presets whose label is empty. unitForLabel and readParameterUnits share the
 * knownUnits table, so a change there affects both directions. The two functions that read turtle
 * go line by line and match fixed spellings rather than parsing the grammar, so they depend on the
 * layout of the text they are given.
 */
#include "tools/lv2ttl/Lv2Ttl.h"

#include <map>

namespace QeltaLv2Ttl
{
namespace
{
    /** Labels the LV2 units ontology names; the first label of a unit is the one read back. */
    struct KnownUnit { const char* label; const char* unit; };

    constexpr KnownUnit knownUnits[] {
        { "dB", "units:db" }, { "%", "units:pc" }, { "Hz", "units:hz" }, { "kHz", "units:khz" },
        { "ms", "units:ms" }, { "s", "units:s" }, { "st", "units:semitone12TET" },
        { "ct", "units:cent" }, { "cents", "units:cent" }, { "bpm", "units:bpm" } };

}

juce::String quoted (const juce::String& text)
{
    // Backslashes are doubled first; in the other order, the ones just put before the quotes would
    // be doubled too.
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

juce::String number (double value)
{
    if (std::abs (value - std::round (value)) < 1.0e-9)
        return juce::String ((juce::int64) std::llround (value));

    // 0.5 is printed as 0.500000000 and trimmed to 0.5. Near-integers have returned above, so a
    // decimal is left and the text does not end in a bare point.
    return juce::String (value, 9).trimCharactersAtEnd ("0");
}

juce::String unitForLabel (const juce::String& label)
{
    const auto trimmed = label.trim();

    if (trimmed.isEmpty())
        return {};

    for (const auto& known : knownUnits)
        if (trimmed == known.label)
            return known.unit;

    // units:render is a printf-style format, so a percent sign in the label is doubled there but
    // not in the label or symbol.
    return "[ a units:Unit ; rdfs:label " + quoted (trimmed) + " ; units:symbol " + quoted (trimmed)
         + " ; units:render " + quoted ("%f " + trimmed.replace ("%", "%%")) + " ]";
}

std::map<juce::String, juce::String> readParameterUnits (const juce::String& ttl)
{
    std::map<juce::String, juce::String> units;
    juce::StringArray lines;
    lines.addLines (ttl);
    juce::String subject;

    for (const auto& line : lines)
    {
        if (line.startsWith ("plug:") && ! line.containsChar (' ') && ! line.containsChar ('\t'))
        {
            subject = juce::URL::removeEscapeChars (line.fromFirstOccurrenceOf ("plug:", false, false));
            continue;
        }

        const auto trimmed = line.trim();

        // A control port: named by its symbol, up to the end of its brackets.
        if (trimmed.startsWith ("lv2:symbol \""))
            subject = trimmed.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
        else if (trimmed.startsWith ("]"))
            subject = {};

        // Within a port the symbol has to come before the unit: until it is read, subject is empty
        // and the unit is passed over.
        if (subject.isNotEmpty() && trimmed.startsWith ("units:unit "))
        {
            const auto unit = trimmed.fromFirstOccurrenceOf ("units:unit ", false, false).trim();

            // A unit of its own: its symbol. A named one: the first label that names it.
            if (unit.startsWith ("["))
            {
                const auto symbol = unit.fromFirstOccurrenceOf ("units:symbol \"", false, false).upToFirstOccurrenceOf ("\"", false, false);

                if (symbol.isNotEmpty())
                    units[subject] = symbol;
            }
            else
            {
                const auto name = unit.upToFirstOccurrenceOf (" ", false, false).trimCharactersAtEnd (";");

                // The table is walked in order, so a unit written for "cents" reads back as "ct".
                for (const auto& known : knownUnits)
                {
                    if (name == known.unit)
                    {
                        units[subject] = known.label;
                        break;
                    }
                }
            }
        }

        if (trimmed.endsWith (" ."))
            subject = {};
    }

    return units;
}

juce::String removeUnnamedPresets (const juce::String& manifest)
{
    juce::StringArray lines;
    lines.addLines (manifest);

    // Descriptions are separated by blank lines; a preset's holds "a pset:Preset".
    juce::StringArray out, block;

    auto flush = [&]
    {
        const auto text = block.joinIntoString ("\n");
        const bool unnamedPreset = text.contains ("a pset:Preset") && text.contains ("rdfs:label \"\"");

        if (! unnamedPreset)
            out.addArray (block);

        block.clear();
    };

    for (const auto& line : lines)
    {
        // The blank line joins the block it ends, so a dropped preset takes its separator along.
        block.add (line);

        if (line.trim().isEmpty())
            flush();
    }

    // The last block need not end in a blank line; without this flush it would be lost.
    flush();
    return out.joinIntoString ("\n").trimEnd() + "\n";
}

}
