#include "tools/rackc/PresetSource.h"
#include "tools/rackc/RackSource.h"

namespace Quorvex::RackCompiler
{

namespace
{
    /** The quoted name of a "folder" or "preset" line; empty when the line is not that shape. */
    juce::String nameAfterKeyword (const juce::String& text, const juce::String& keyword)
    {
        juce::StringArray words;
        juce::String ignored;

        if (! splitWords (text, words, ignored) || words.size() != 2 || words[0] != keyword
             || ! words[1].startsWithChar ('"') || ! words[1].endsWithChar ('"'))
            return {};

        return unquote (words[1]);
    }

    /** A folder or preset name must make a plain file name on every system. */
    bool isUsableName (const juce::String& name)
    {
        return name.trim() == name && name.isNotEmpty() && name.length() <= 64
            && ! name.containsAnyOf ("/\\:*?\"<>|") && ! name.startsWithChar ('.');
    }
}

PresetSource parsePresetSource (const std::string& utf8Text, const juce::String& sourceName, juce::String& error)
{
    PresetSource source;
    source.sourceName = sourceName;

    const auto fail = [&] (int line, const juce::String& message)
    {
        error = sourceName + ":" + juce::String (line) + ": error: " + message;
        return PresetSource();
    };

    std::vector<SourceLine> lines;
    int errorLine = 0;
    juce::String lineError;

    if (! readSourceLines (utf8Text, lines, errorLine, lineError))
        return fail (errorLine, lineError);

    juce::String folder;
    int settingIndent = -1;

    for (const auto& line : lines)
    {
        if (line.indent == 0)
        {
            settingIndent = -1;

            if (line.text.startsWith ("folder"))
            {
                folder = nameAfterKeyword (line.text, "folder");

                if (! isUsableName (folder))
                    return fail (line.number, "write: folder \"<name>\" (a name that can be a file name)");
            }
            else if (line.text.startsWith ("preset"))
            {
                PresetDefinition preset;
                preset.name = nameAfterKeyword (line.text, "preset");
                preset.folder = folder;
                preset.line = line.number;

                if (! isUsableName (preset.name))
                    return fail (line.number, "write: preset \"<name>\" (a name that can be a file name)");

                if (folder.isEmpty())
                    return fail (line.number, "a preset needs a folder statement above it");

                for (const auto& other : source.presets)
                    if (other.name.equalsIgnoreCase (preset.name))
                        return fail (line.number, "a second preset named \"" + preset.name + "\"");

                source.presets.push_back (preset);
            }
            else
            {
                return fail (line.number, "expected folder or preset, found '" + line.text + "'");
            }

            continue;
        }

        if (source.presets.empty())
            return fail (line.number, "a setting outside a preset");

        if (settingIndent < 0)
            settingIndent = line.indent;
        else if (line.indent != settingIndent)
            return fail (line.number, "indentation does not line up with the line above");

        const auto colon = line.text.indexOfChar (':');

        if (colon <= 0)
            return fail (line.number, "write: <macro name>: <value>");

        PresetSetting setting { line.text.substring (0, colon).trim(), line.text.substring (colon + 1).trim(), line.number };

        if (setting.value.isEmpty())
            return fail (line.number, "no value for " + setting.macro);

        auto& settings = source.presets.back().settings;

        for (const auto& other : settings)
            if (other.macro == setting.macro)
                return fail (line.number, setting.macro + " set twice");

        settings.push_back (setting);
    }

    if (source.presets.empty())
        return fail (lines.empty() ? 1 : lines.front().number, "no preset");

    return source;
}

} // namespace Quorvex::RackCompiler
