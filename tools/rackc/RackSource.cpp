/*
 * Turns rack source text into a RackSource, rows with their nodes and macros with their mappings,
 * checking the form of statements but not whether a module or parameter exists. parseRackSource
 * first has readSourceLines drop comments and blank lines and measure the indentation. It then
 * cuts each remaining line into words with splitWords and files them by indentation and by the
 * statement still open. Quotes and backslashes stay in the words until unquote removes them, so
 * stripComment, splitWords and unquote must keep the same escape rule. The first error ends the
 * parse and discards what was read.
 */
#include "tools/rackc/RackSource.h"

namespace Quorvex::RackCompiler
{

namespace
{
    /** The text of a line without its comment; false for a string left open. */
    bool stripComment (const juce::String& line, juce::String& result)
    {
        // The state starts afresh for each line, so a string cannot run on to the next one. A #
        // inside quotes is text: in name="A#1" # lead, the cut comes at the second #.
        bool inString = false;

        for (int i = 0; i < line.length(); ++i)
        {
            const auto c = line[i];

            if (inString)
            {
                // Skipping the escaped character keeps \" from closing the string.
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    inString = false;
            }
            else if (c == '"')
            {
                inString = true;
            }
            else if (c == '#')
            {
                result = line.substring (0, i);
                return true;
            }
        }

        result = line;
        return ! inString;
    }

    bool isSetting (const juce::String& word)
    {
        // The key must not be empty, so =5 is no setting. A word that opens with a quote is plain
        // text even if it holds an equals sign, which lets a row be named "a=b".
        const auto equals = word.indexOfChar ('=');
        return equals > 0 && ! word.startsWithChar ('"');
    }

    Setting makeSetting (const juce::String& word, int line)
    {
        // Splits at the first equals sign, so later ones belong to the value. The value keeps its
        // quotes.
        const auto equals = word.indexOfChar ('=');
        return { word.substring (0, equals), word.substring (equals + 1), line };
    }
}

bool splitWords (const juce::String& line, juce::StringArray& words, juce::String& error)
{
    // Blanks separate words only outside strings and brackets: map=[1, 2] curve=1 gives the two
    // words map=[1, 2] and curve=1. On failure, words may hold the part read so far.
    words.clear();
    juce::String current;
    bool inString = false;
    int depth = 0;

    for (int i = 0; i < line.length(); ++i)
    {
        const auto c = line[i];

        if (inString)
        {
            current += c;

            // Copies the backslash and the character after it together, so an escaped quote does
            // not end the string and unquote still finds the escape.
            if (c == '\\' && i + 1 < line.length())
                current += line[++i];
            else if (c == '"')
                inString = false;

            continue;
        }

        if (c == '"')
            inString = true;
        else if (c == '[')
            ++depth;
        else if (c == ']' && --depth < 0)
        {
            error = "']' without '['";
            return false;
        }

        if ((c == ' ' || c == '\t') && depth == 0)
        {
            if (current.isNotEmpty())
                words.add (current);

            current.clear();
            continue;
        }

        current += c;
    }

    // Lines from readSourceLines have already passed this test in stripComment; it matters to
    // callers that bring their own text.
    if (inString)
    {
        error = "string not closed";
        return false;
    }

    // Only an excess of opening brackets gets here. Each line is split on its own, so a bracketed
    // list must close on the line where it opens.
    if (depth != 0)
    {
        error = "'[' not closed";
        return false;
    }

    if (current.isNotEmpty())
        words.add (current);

    return true;
}

juce::String unquote (const juce::String& word)
{
    // Bare words come back unchanged, so callers can pass a name whether or not it was quoted.
    if (word.length() < 2 || ! word.startsWithChar ('"') || ! word.endsWithChar ('"'))
        return word;

    juce::String result;
    const auto inner = word.substring (1, word.length() - 1);

    for (int i = 0; i < inner.length(); ++i)
    {
        // Drops the backslash and keeps the next character as it is; there are no control escapes,
        // so \n becomes n.
        if (inner[i] == '\\' && i + 1 < inner.length())
            ++i;

        result += inner[i];
    }

    return result;
}

bool readSourceLines (const std::string& utf8Text, std::vector<SourceLine>& lines, int& errorLine, juce::String& error)
{
    lines.clear();

    if (! juce::CharPointer_UTF8::isValidString (utf8Text.data(), (int) utf8Text.size()))
    {
        errorLine = 1;
        error = "the text is not valid UTF-8";
        return false;
    }

    const auto all = juce::StringArray::fromLines (juce::String::fromUTF8 (utf8Text.data(), (int) utf8Text.size()));

    for (int i = 0; i < all.size(); ++i)
    {
        juce::String text;

        if (! stripComment (all[i], text))
        {
            errorLine = i + 1;
            error = "string not closed";
            return false;
        }

        text = text.trimEnd();

        // Skipped lines still count in i, so reported line numbers match the source text.
        if (text.trim().isEmpty())
            continue;

        int indent = 0;

        while (indent < text.length() && text[indent] == ' ')
            ++indent;

        // Only the indentation is barred from holding tabs, since its width is compared in spaces;
        // between words splitWords accepts them.
        if (text[indent] == '\t')
        {
            errorLine = i + 1;
            error = "tab in the indentation (use spaces)";
            return false;
        }

        lines.push_back ({ i + 1, indent, text.substring (indent) });
    }

    return true;
}

RackSource parseRackSource (const std::string& utf8Text, const juce::String& sourceName,
                            const juce::File& baseDirectory, juce::String& error)
{
    RackSource source;
    source.sourceName = sourceName;
    source.baseDirectory = baseDirectory;

    // Sets the message, such as name:12: error: text, and returns an empty source. As error is
    // written only here, it keeps its earlier content when the parse succeeds.
    const auto fail = [&] (int line, const juce::String& message)
    {
        error = sourceName + ":" + juce::String (line) + ": error: " + message;
        return RackSource();
    };

    std::vector<SourceLine> lines;
    {
        int errorLine = 0;
        juce::String lineError;

        if (! readSourceLines (utf8Text, lines, errorLine, lineError))
            return fail (errorLine, lineError);
    }

    // Appends words[first...] as settings: the problem with the first word that is not
    // key=value, or an empty string.
    const auto appendSettings = [] (const juce::StringArray& words, int first, int lineNumber,
                                    std::vector<Setting>& settings) -> juce::String
    {
        for (int i = first; i < words.size(); ++i)
        {
            if (! isSetting (words[i]))
                return "expected key=value, found '" + words[i] + "'";

            // Each setting carries its own line number, so one on a continuation line can be
            // reported there.
            settings.push_back (makeSetting (words[i], lineNumber));
        }

        return {};
    };

    // The statement a line at some indentation belongs to.
    enum class Open { none, row, node, macro, mapping };
    Open open = Open::none;
    // The indentation of the first child under the open row or macro, which its siblings must
    // match; -1 until that child is read.
    int childIndent = -1;

    for (const auto& line : lines)
    {
        juce::StringArray words;
        juce::String wordError;

        if (! splitWords (line.text, words, wordError))
            return fail (line.number, wordError);

        // A continuation: deeper than the node or mapping it continues, settings only.
        if ((open == Open::node || open == Open::mapping) && line.indent > childIndent)
        {
            // Settings go into the stored element, not the local copy that was pushed. This branch
            // must precede the alignment check, which would refuse the deeper line. With nodes at
            // 4 spaces, a line at 8 continues the node and one at 2 is an error.
            auto& settings = open == Open::node ? source.rows.back().nodes.back().settings
                                                : source.macros.back().mappings.back().settings;

            if (const auto problem = appendSettings (words, 0, line.number, settings); problem.isNotEmpty())
                return fail (line.number, problem);

            continue;
        }

        if (line.indent == 0)
        {
            const auto& keyword = words[0];
            open = Open::none;
            childIndent = -1;

            if (keyword == "frame" || keyword == "product")
            {
                auto& file = keyword == "frame" ? source.frame : source.product;
                auto& fileLine = keyword == "frame" ? source.frameLine : source.productLine;

                if (words.size() != 2 || ! words[1].startsWithChar ('"'))
                    return fail (line.number, "write: " + keyword + " \"<file>\"");

                if (file.isNotEmpty())
                    return fail (line.number, "a second " + keyword);

                file = unquote (words[1]);
                fileLine = line.number;
            }
            else if (keyword == "row")
            {
                if (words.size() < 2 || isSetting (words[1]))
                    return fail (line.number, "write: row <name> <settings>");

                RowSource row;
                row.name = unquote (words[1]);
                row.line = line.number;

                if (const auto problem = appendSettings (words, 2, line.number, row.settings); problem.isNotEmpty())
                    return fail (line.number, problem);

                source.rows.push_back (row);
                open = Open::row;
            }
            else if (keyword == "macro")
            {
                if (words.size() < 4 || ! words[1].containsOnly ("0123456789") || ! words[2].startsWithChar ('"')
                     || isSetting (words[3]))
                    return fail (line.number, "write: macro <NN> \"<name>\" <knob|list|button> <settings>");

                MacroSource macro;
                // The index was checked to be digits only, so 07 gives 7 and a sign is refused.
                macro.index = words[1].getIntValue();
                macro.name = unquote (words[2]);
                macro.type = words[3];
                macro.line = line.number;

                if (const auto problem = appendSettings (words, 4, line.number, macro.settings); problem.isNotEmpty())
                    return fail (line.number, problem);

                source.macros.push_back (macro);
                open = Open::macro;
            }
            else
            {
                return fail (line.number, "expected frame, product, row or macro, found '" + keyword + "'");
            }

            continue;
        }

        // A child: a node of the open row or a mapping of the open macro.
        const auto inRow = open == Open::row || open == Open::node;
        const auto inMacro = open == Open::macro || open == Open::mapping;

        if (! inRow && ! inMacro)
            return fail (line.number, "indented line outside a row or a macro");

        if (childIndent < 0)
            childIndent = line.indent;
        else if (line.indent != childIndent)
            return fail (line.number, "indentation does not line up with the line above");

        if (inRow)
        {
            if (words.size() < 2 || isSetting (words[0]) || isSetting (words[1]))
                return fail (line.number, "write: <module> <label> <settings>");

            NodeSource node;
            node.type = words[0];
            // Unlike a row name, the label is stored as written, with any quotes.
            node.label = words[1];
            node.line = line.number;

            if (const auto problem = appendSettings (words, 2, line.number, node.settings); problem.isNotEmpty())
                return fail (line.number, problem);

            source.rows.back().nodes.push_back (node);
            open = Open::node;
        }
        else
        {
            if (words.size() < 3 || words[0] != "->" || isSetting (words[1]) || isSetting (words[2]))
                return fail (line.number, "write: -> <target> <parameter> <settings>");

            MappingSource mapping;
            mapping.target = words[1];
            mapping.parameter = words[2];
            mapping.line = line.number;

            if (const auto problem = appendSettings (words, 3, line.number, mapping.settings); problem.isNotEmpty())
                return fail (line.number, problem);

            source.macros.back().mappings.push_back (mapping);
            open = Open::mapping;
        }
    }

    // Tested after the loop, so the frame may stand anywhere among the statements; a product is
    // optional.
    if (source.frame.isEmpty())
        return fail (lines.empty() ? 1 : lines.front().number, "no frame statement");

    return source;
}

} // namespace Quorvex::RackCompiler
