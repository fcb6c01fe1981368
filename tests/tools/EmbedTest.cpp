/*
 * Tests the generator that turns named blocks of bytes into C++ source, and the writer that leaves
 * a file alone when its content would stay the same. The generator is checked by reading its text
 * back: arrayBytes collects the numbers of one array, to be compared with the bytes that went in
 * through entry plus a closing zero. The writer is checked through its outcome, the file's content
 * and its modification time, in a sequence where each step builds on the content the last one
 * left.
 */
#include "tests/tools/DataCompilerTestSupport.h"
#include "tools/datac/Embed.h"

using namespace Quorvex::DataCompiler;
using namespace Quorvex::DataCompiler::Testing;

namespace
{
    /** The numbers between the braces of "<name>[] =", as written in the source. */
    std::vector<int> arrayBytes (const juce::String& source, const juce::String& name)
    {
        // The " =" at the end picks the definition; the extern declaration of the same array ends
        // in "[];" and is passed over.
        auto start = source.indexOf ("const unsigned char " + name + "[] =");

        // An empty list can't be mistaken for a match, as the expected list holds at least the
        // closing zero.
        if (start < 0)
            return {};

        auto open = source.indexOf (start, "{");
        auto close = source.indexOf (open, "}");
        std::vector<int> values;

        // Comma, space and line end each separate, so ", " yields an empty token in between, which
        // is skipped: "1, 2,\n0" gives 1, 2, 0.
        for (auto& token : juce::StringArray::fromTokens (source.substring (open + 1, close), ", \n", ""))
            if (token.isNotEmpty())
                values.push_back (token.getIntValue());

        return values;
    }

    EmbeddedData entry (const char* name, const std::string& bytes)
    {
        // The length comes from the string, so zero bytes inside it are kept.
        return { name, juce::String (name) + ".src", juce::MemoryBlock (bytes.data(), bytes.size()) };
    }
}

TEST (EmbedSource, DefinesEachArrayAndSizeWithTheBytesAndAZeroAfterThem)
{
    std::string binary;

    // The values wrap at 256: i = 36 gives 252 and i = 37 gives 3. As 7 is odd, the first 256
    // steps reach every byte value once, zero and those above 127 included.
    for (int i = 0; i < 300; ++i)
        binary += (char) (i * 7);

    juce::String source;
    // The empty entry tests the edge: C++ has no arrays of length zero, and the added zero gives
    // this one an element.
    auto result = makeEmbedSource ({ entry ("productJson", "{\"a\":1}"), entry ("rackProcessorSaveTree", binary), entry ("nothing", "") },
                                   "Quorvex::BuiltInData", source);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    EXPECT_TRUE (source.contains ("namespace Quorvex::BuiltInData\n{"));
    EXPECT_TRUE (source.trimEnd().endsWith ("}"));

    const struct { const char* name; std::string bytes; } expected[] = {
        { "productJson", "{\"a\":1}" }, { "rackProcessorSaveTree", binary }, { "nothing", "" }
    };

    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.name);
        juce::String name (e.name);
        EXPECT_TRUE (source.contains ("extern const unsigned char " + name + "[];"));
        EXPECT_TRUE (source.contains ("extern const int " + name + "Size;"));
        EXPECT_TRUE (source.contains ("alignas (16) const unsigned char " + name + "[] ="));
        // The size leaves out the added zero: 7 for the JSON text, 0 for the empty entry.
        EXPECT_TRUE (source.contains ("const int " + name + "Size = " + juce::String ((int) e.bytes.size()) + ";"));

        std::vector<int> want;

        // Where char is signed, a byte such as 133 would come out as -123 without the cast, while
        // the source holds unsigned numbers.
        for (auto c : e.bytes)
            want.push_back ((uint8_t) c);

        want.push_back (0);
        EXPECT_EQ (arrayBytes (source, name), want);
    }

    // Only the file name of a source goes into the text, so the output does not depend
    // on where the build tree is.
    EXPECT_TRUE (source.contains ("// productJson.src, 7 bytes"));
}

TEST (EmbedSource, RejectsNamesThatCannotBeCppNames)
{
    // The last case clashes less plainly: entry "a" also defines the constant "aSize", which is
    // the array name of the second entry.
    const struct { std::vector<EmbeddedData> entries; const char* message; } cases[] = {
        { { entry ("9lives", "x") },                         "not a C++ identifier" },
        { { entry ("has-dash", "x") },                       "not a C++ identifier" },
        { { entry ("", "x") },                               "not a C++ identifier" },
        { { entry ("same", "x"), entry ("same", "y") },      "used twice" },
        { { entry ("a", "x"), entry ("aSize", "y") },        "used twice" },
    };

    for (const auto& c : cases)
    {
        juce::String source;
        auto result = makeEmbedSource (c.entries, "Quorvex::BuiltInData", source);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (c.message)) << result.getErrorMessage();
        // A refused list leaves no partial source behind.
        EXPECT_TRUE (source.isEmpty());
    }
}

TEST (EmbedOutput, WritesOnlyWhenTheContentChanges)
{
    TemporaryFolder folder;
    auto file = folder.file ("generated/out.cpp"); // the folder is made on demand
    const juce::Time stamp (2001, 0, 1, 12, 0);    // a fixed, recognisable time
    juce::String error;

    // Neither the file nor its folder exists yet, which counts as a change.
    EXPECT_EQ (writeIfChanged (file, "abc", 3, error), WriteOutcome::written);
    EXPECT_EQ (file.loadFileAsString(), "abc");

    file.setLastModificationTime (stamp);
    // The fixed time set just before must survive, which shows that the file was not written again
    // with equal bytes.
    EXPECT_EQ (writeIfChanged (file, "abc", 3, error), WriteOutcome::unchanged);
    EXPECT_EQ (file.getLastModificationTime(), stamp);

    // Each text is compared with the one before it. "ab" is the start of "abd", and "abcd" starts
    // with "ab", so comparing only the shared length would miss both changes.
    for (const auto* content : { "abd", "ab", "abcd" }) // same size, shorter, longer
    {
        // Set anew in each round, because the write before it moved the time on.
        file.setLastModificationTime (stamp);
        auto size = std::strlen (content);
        EXPECT_EQ (writeIfChanged (file, content, size, error), WriteOutcome::written);
        EXPECT_EQ (file.loadFileAsString(), content);
        EXPECT_NE (file.getLastModificationTime(), stamp);
    }

    // A null pointer is allowed with size 0 and empties the file, which held "abcd"; the same call
    // again finds nothing to change.
    EXPECT_EQ (writeIfChanged (file, nullptr, 0, error), WriteOutcome::written);
    EXPECT_EQ (file.getSize(), 0);
    EXPECT_EQ (writeIfChanged (file, nullptr, 0, error), WriteOutcome::unchanged);

    // The target is an existing folder, which can't be replaced by a file, so the writer has to
    // report a failure and fill in the error text.
    EXPECT_EQ (writeIfChanged (folder.folder, "x", 1, error), WriteOutcome::failed);
    EXPECT_TRUE (error.contains (": error: ")) << error;
}
