#include "tools/lv2ttl/Lv2Ttl.h"

#include "shell/Lv2ControlPorts.h"

// The parameters' control ports: apart from the rest of the tool, which qelta-host shares
// without the product's libraries.

namespace QeltaLv2Ttl
{
namespace
{
    /** The turtle of one control port, the lines inside its brackets. */
    juce::StringArray describePort (juce::RangedAudioParameter& parameter, int index, juce::StringArray& problems)
    {
        const auto& range = parameter.getNormalisableRange();
        const auto plain = [&] (float normalised) { return range.snapToLegalValue (range.convertFrom0to1 (normalised)); };

        juce::StringArray lines { "\t\ta lv2:InputPort , lv2:ControlPort ;",
                                  "\t\tlv2:index " + juce::String (index) + " ;",
                                  "\t\tlv2:symbol " + quoted (Quorvex::Lv2ControlPorts::symbolFor (parameter)) + " ;",
                                  "\t\tlv2:name " + quoted (parameter.getName (1024)) + " ;",
                                  "\t\tlv2:default " + number (plain (parameter.getDefaultValue())) + " ;",
                                  "\t\tlv2:minimum " + number (range.start) + " ;",
                                  "\t\tlv2:maximum " + number (range.end) + " ;" };

        if (const auto unit = unitForLabel (parameter.getLabel()); unit.isNotEmpty())
            lines.add ("\t\tunits:unit " + unit + " ;");

        // A knob whose travel is skewed (Low Cut: 80 Hz at the centre of 20..300 Hz) tells a
        // host its scale, or the host's generic control and automation lane would spread its
        // values evenly and one normalised value would play another frequency than in the
        // VST3. LV2 names one scale besides the linear one: logarithmic, which puts the
        // geometric mean at the centre (77.5 Hz for Low Cut), near the knob's own.
        if (! parameter.isDiscrete() && range.skew != 1.0f)
        {
            if (range.start > 0.0f)
                lines.add ("\t\tlv2:portProperty pprop:logarithmic ;");
            else
                problems.add (parameter.getName (1024) + " is skewed over " + number (range.start) + ".." + number (range.end)
                              + ": a logarithmic port needs a range above 0");
        }

        // A list: each item at the value a host sets to choose it (as the wrapper lists them).
        const auto numSteps = parameter.getNumSteps();

        if (parameter.isDiscrete() && numSteps >= 2 && numSteps < 1000)
        {
            lines.add (juce::String ("\t\tlv2:portProperty lv2:enumeration") + (parameter.isBoolean() ? " , lv2:toggled" : "") + " ;");

            juce::StringArray points;

            for (int i = 0; i < numSteps; ++i)
            {
                const auto normalised = (float) i / (float) (numSteps - 1);
                points.add ("[ rdfs:label " + quoted (parameter.getText (normalised, 1024)) + " ; rdf:value " + number (plain (normalised)) + " ]");
            }

            lines.add ("\t\tlv2:scalePoint " + points.joinIntoString (" , ") + " ;");
        }

        return lines;
    }

    /** The index a port of the wrapper's description gives itself, found by its designation. */
    int indexOfDesignatedPort (const juce::StringArray& lines, const juce::String& designation)
    {
        int index = -1;
        bool designated = false;

        for (const auto& line : lines)
        {
            const auto trimmed = line.trim();

            if (trimmed.startsWith ("]") || trimmed.startsWith ("lv2:port ["))
            {
                if (designated)
                    return index;

                index = -1;
            }

            if (trimmed.startsWith ("lv2:designation " + designation))
                designated = true;
            else if (trimmed.startsWith ("lv2:index "))
                index = trimmed.fromFirstOccurrenceOf ("lv2:index ", false, false).getIntValue();
        }

        return -1;
    }
}

juce::String describeControlPorts (const juce::String& ttl, juce::AudioProcessor& processor, juce::StringArray& problems)
{
    juce::StringArray lines;
    lines.addLines (ttl);

    const auto first = Quorvex::Lv2ControlPorts::firstPortIndex (processor);

    // The port properties' prefix the ports' scales are written with.
    if (! lines.contains ("@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> ."))
        problems.add ("the wrapper's description declares no prefix pprop: for port properties");

    if (indexOfDesignatedPort (lines, "lv2:enabled") != first - 1)
        problems.add ("the wrapper's enabled port is not the last before index " + juce::String (first));

    juce::StringArray out;
    bool inParameter = false, inList = false, inPorts = false, portsAdded = false;
    int parametersRemoved = 0;

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        const auto trimmed = line.trim();

        // A parameter's description: "plug:<id>" then "a lv2:Parameter", up to its " .".
        if (line.startsWith ("plug:") && ! line.containsChar (' ') && lines[i + 1].trim().startsWith ("a lv2:Parameter"))
        {
            inParameter = true;
            ++parametersRemoved;
        }

        if (inParameter)
        {
            inParameter = ! trimmed.endsWith (" .");

            // The blank line after it goes too.
            if (! inParameter && i + 1 < lines.size() && lines[i + 1].trim().isEmpty())
                ++i;

            continue;
        }

        // The plug-in's lists of the properties a host may write and read.
        if (trimmed.startsWith ("patch:writable") || trimmed.startsWith ("patch:readable"))
            inList = true;

        if (inList)
        {
            inList = ! trimmed.endsWith (" ;");
            continue;
        }

        if (trimmed.startsWith ("lv2:port ["))
            inPorts = true;

        // The end of the port list: the parameters' ports come last.
        if (inPorts && ! portsAdded && trimmed == "] ;")
        {
            auto index = first;

            for (auto* parameter : Quorvex::Lv2ControlPorts::parametersWithPorts (processor))
            {
                out.add ("\t] , [");
                out.addArray (describePort (*parameter, index++, problems));
            }

            portsAdded = true;
        }

        out.add (line);
    }

    if (! portsAdded)
        problems.add ("no port list found");

    if (parametersRemoved != processor.getParameters().size())
        problems.add ("described " + juce::String (parametersRemoved) + " parameters, the processor has "
                      + juce::String (processor.getParameters().size()));

    return out.joinIntoString ("\n") + "\n";
}
}
