/*
 * Checks JSON text in stages, each relying on the one before: encoding, NUL characters, JUCE's
 * parser, the kind of top-level value and finally what follows it. The parsed value only tells
 * whether the top level is an object; the end of that object is found by scanning the raw bytes
 * again. Offsets in the raw text are turned into line and column by located, while the parser's
 * own errors already carry a position.
 */
#include "tools/datac/JsonCheck.h"
#include "tools/datac/TreeText.h"

namespace Quorvex::DataCompiler
{
    namespace
    {
        juce::String located (const juce::String& sourceName, const char* text, size_t offset, const juce::String& message)
        {
            int line = 1, column = 1;

            for (size_t i = 0; i < offset; ++i)
            {
                auto b = (uint8_t) text[i];

                if (b == '\n')      { ++line; column = 1; }
                else if ((b & 0xc0) != 0x80) ++column; // count characters, not UTF-8 continuation bytes
            }

            return sourceName + ":" + juce::String (line) + ":" + juce::String (column) + ": error: " + message;
        }

        bool isJsonSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

        size_t skipSpace (const char* text, size_t size, size_t pos)
        {
            while (pos < size && isJsonSpace (text[pos]))
                ++pos;

            return pos;
        }

        /** The offset just after the value that starts at 'start' (an object or array that
            the parser has accepted), found by matching brackets outside strings. JUCE's
            parser also takes single-quoted strings. */
        size_t endOfValue (const char* text, size_t size, size_t start)
        {
            // Depth returns to 0 at the bracket closing the first one: in {"a":[1]} that is index
            // 8, so 9 is returned. Brackets of both kinds share one counter, which suffices
            // because the parser has already accepted their pairing.
            int depth = 0;
            char quote = 0;

            for (size_t i = start; i < size; ++i)
            {
                auto c = text[i];

                if (quote != 0)
                {
                    // The character after a backslash is skipped, so an escaped quote does not end
                    // the string.
                    if (c == '\\')      ++i;
                    else if (c == quote) quote = 0;
                    continue;
                }

                if (c == '"' || c == '\'')        quote = c;
                else if (c == '{' || c == '[')    ++depth;
                else if ((c == '}' || c == ']') && --depth == 0)
                    return i + 1;
            }

            return size;
        }
    }

    juce::String checkJsonObject (const juce::MemoryBlock& utf8Text, const juce::String& sourceName)
    {
        auto text = static_cast<const char*> (utf8Text.getData());
        auto size = utf8Text.getSize();

        if (size == 0)
            return sourceName + ":1:1: error: the text is empty; it must hold a JSON object";

        // This comes before the conversion to juce::String below, which expects valid UTF-8.
        auto invalid = findInvalidUtf8 (text, size);

        if (invalid >= 0)
            return located (sourceName, text, (size_t) invalid, "the text is not valid UTF-8");

        // A juce::String ends at a NUL, so without this check the parser would not see the text
        // behind one.
        auto firstNul = std::find (text, text + size, '\0');

        if (firstNul != text + size)
            return located (sourceName, text, (size_t) (firstNul - text), "NUL character in the text");

        juce::var parsed;
        auto result = juce::JSON::parse (juce::String::fromUTF8 (text, (int) size), parsed);

        if (result.failed())
            return sourceName + ":" + result.getErrorMessage(); // "<line>:<column>: error: <message>"

        auto start = skipSpace (text, size, 0);

        // The test of start against size must precede text[start], since text made only of white
        // space gives start equal to size.
        if (! parsed.isObject() || start >= size || text[start] != '{')
            return located (sourceName, text, std::min (start, size),
                            juce::String ("the top level must be a JSON object") + (parsed.isArray() ? ", not an array" : ""));

        auto end = skipSpace (text, size, endOfValue (text, size, start));

        if (end < size)
            return located (sourceName, text, end, "unexpected text after the JSON object");

        return {};
    }
}
