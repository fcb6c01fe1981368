#include "tools/lv2ttl/Lv2Ttl.h"

#include <map>

namespace QeltaLv2Ttl
{
namespace
{
    juce::String iriOf (juce::AudioProcessorParameter& parameter)
    {
        juce::String id;

        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (&parameter))
            id = withId->paramID;
        else if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter))
            id = hosted->getParameterID();
        else
            id = juce::String (parameter.getParameterIndex());

        return juce::URL::addEscapeChars (id, true);
    }

    /** Labels the LV2 units ontology names; the first label of a unit is the one read back. */
    struct KnownUnit { const char* label; const char* unit; };

    constexpr KnownUnit knownUnits[] {
        { "dB", "units:db" }, { "%", "units:pc" }, { "Hz", "units:hz" }, { "kHz", "units:khz" },
        { "ms", "units:ms" }, { "s", "units:s" }, { "st", "units:semitone12TET" },
        { "ct", "units:cent" }, { "cents", "units:cent" }, { "bpm", "units:bpm" } };

    juce::String quoted (const juce::String& text)
    {
        return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
    }

    /** The number written as turtle reads it back exactly enough: integers plainly. */
    juce::String number (double value)
    {
        if (std::abs (value - std::round (value)) < 1.0e-9)
            return juce::String ((juce::int64) std::llround (value));

        return juce::String (value, 9).trimCharactersAtEnd ("0");
    }
}

juce::String unitForLabel (const juce::String& label)
{
    const auto trimmed = label.trim();

    if (trimmed.isEmpty())
        return {};

    for (const auto& known : knownUnits)
        if (trimmed == known.label)
            return known.unit;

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
        block.add (line);

        if (line.trim().isEmpty())
            flush();
    }

    flush();
    return out.joinIntoString ("\n").trimEnd() + "\n";
}

juce::String completeParameterDescriptions (const juce::String& ttl, juce::AudioProcessor& processor,
                                            juce::StringArray& problems)
{
    std::map<juce::String, juce::AudioProcessorParameter*> byIri;

    for (auto* parameter : processor.getParameters())
        byIri[iriOf (*parameter)] = parameter;

    juce::StringArray lines;
    lines.addLines (ttl);

    juce::StringArray out;
    juce::AudioProcessorParameter* current = nullptr;
    int scalePoint = 0;

    for (const auto& line : lines)
    {
        // A description starts with its subject at the start of a line and ends with " .".
        if (line.startsWith ("plug:") && ! line.containsChar (' ') && ! line.containsChar ('\t'))
        {
            const auto iri = line.fromFirstOccurrenceOf ("plug:", false, false);
            const auto found = byIri.find (iri);
            current = found != byIri.end() ? found->second : nullptr;
            scalePoint = 0;
            out.add (line);
            continue;
        }

        if (current == nullptr)
        {
            out.add (line);
            continue;
        }

        const auto trimmed = line.trim();

        if (trimmed == "a lv2:Parameter ;" || trimmed.startsWith ("a lv2:Parameter"))
        {
            out.add (line);
            continue;
        }

        if (trimmed == "rdfs:range atom:Float ;")
        {
            out.add (line);

            if (const auto unit = unitForLabel (current->getLabel()); unit.isNotEmpty())
                out.add ("\tunits:unit " + unit + " ;");

            continue;
        }

        if (trimmed.startsWith ("rdf:value "))
        {
            const auto numSteps = current->getNumSteps();
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (current);

            if (ranged == nullptr || numSteps < 2 || scalePoint >= numSteps)
            {
                problems.add ("unexpected scale point in " + current->getName (256));
                out.add (line);
            }
            else
            {
                const auto normalised = (float) scalePoint / (float) (numSteps - 1);
                const auto& range = ranged->getNormalisableRange();
                const auto plain = range.snapToLegalValue (range.convertFrom0to1 (normalised));
                out.add (line.upToFirstOccurrenceOf ("rdf:value", true, false) + " " + number (plain) + " ;");
            }

            ++scalePoint;
            continue;
        }

        out.add (line);

        if (trimmed.endsWith (" ."))
            current = nullptr;
    }

    for (const auto& [iri, parameter] : byIri)
        if (! ttl.contains ("plug:" + iri + "\n") && ! ttl.contains ("plug:" + iri + "\r\n"))
            problems.add ("no description of " + iri);

    return out.joinIntoString ("\n") + "\n";
}
}
