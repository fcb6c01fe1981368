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

    static const std::map<juce::String, juce::String> known {
        { "dB", "units:db" }, { "%", "units:pc" }, { "Hz", "units:hz" }, { "kHz", "units:khz" },
        { "ms", "units:ms" }, { "s", "units:s" }, { "st", "units:semitone12TET" },
        { "ct", "units:cent" }, { "cents", "units:cent" }, { "bpm", "units:bpm" } };

    if (const auto found = known.find (trimmed); found != known.end())
        return found->second;

    return "[ a units:Unit ; rdfs:label " + quoted (trimmed) + " ; units:symbol " + quoted (trimmed)
         + " ; units:render " + quoted ("%f " + trimmed.replace ("%", "%%")) + " ]";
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
