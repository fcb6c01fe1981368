/*
 * Feeds JSON texts to checkJsonObject and compares the message it returns: an empty string for a
 * valid object, otherwise the file, line, column and fault. Both tests go through one helper that
 * turns a string into the bytes and file name the checker takes.
 */
#include "tools/datac/JsonCheck.h"

#include <gtest/gtest.h>

#include <string>

using Quorvex::DataCompiler::checkJsonObject;

namespace
{
    juce::String check (const std::string& text)
    {
        return checkJsonObject (juce::MemoryBlock (text.data(), text.size()), "product/product.json");
    }
}

TEST (JsonCheck, ObjectsPassWhateverTheirContentAndLayout)
{
    // The third text holds braces and escaped quotes inside strings, which must not count as the
    // end of the object.
    const char* valid[] = {
        "{}",
        "{ \"name\": \"Qelta\", \"version\": \"1.0.7\" }\n",
        "\n  {\n    \"nested\": { \"list\": [1, 2.5, true, null, \"}\"] },\n    \"q\": \"say \\\"{\\\"\"\n  }\n\n",
        "{\"text\": \"caf\xc3\xa9\"}",
    };

    for (auto text : valid)
        EXPECT_EQ (check (text), juce::String()) << text;
}

TEST (JsonCheck, FaultsAreReportedWithFileLineAndColumn)
{
    // Columns count from 1: in the "// note" row the object fills columns 1 to 10 and the stray
    // text starts at 12.
    const struct { const char* text; const char* expected; } cases[] = {
        { "",                           "product/product.json:1:1: error: the text is empty" },
        { "{\n  \"a\": 1,\n  \"b\" 2\n}",  "product/product.json:3:" },                       // JUCE's parser: "Expected ':'"
        { "{\n  \"a\": [1, 2\n}",        "product/product.json:3:" },
        { "{ \"a\": \"open }",          "product/product.json:1:" },
        { "\n\n  [1, 2]",               "product/product.json:3:3: error: the top level must be a JSON object, not an array" },
        { "42",                         "product/product.json:1:1: error: " },
        { "{\"a\": 1}\n  {\"b\": 2}",    "product/product.json:2:3: error: unexpected text after the JSON object" },
        { "{\"a\": \"x\"} // note",     "product/product.json:1:12: error: unexpected text after the JSON object" },
        { "{\"a\":\n \"\xc3\"}",         "product/product.json:2:3: error: the text is not valid UTF-8" },
        { "\xef\xbb\xbf{}",             "product/product.json:1:1: error: " },                // a byte-order mark
    };

    for (const auto& c : cases)
    {
        auto message = check (c.text);
        // Just the start is compared, because some rows leave the wording after the position open.
        EXPECT_TRUE (message.startsWith (c.expected)) << "text: " << c.text << "\nmessage: " << message;
        EXPECT_TRUE (message.contains (": error: ")) << message;
    }
}
