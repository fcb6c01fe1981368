/*
 * Takes trees through a loop of indented text, ValueTree and binary stream, and checks that types,
 * order and bytes survive it. parseOrFail or parseTreeText builds a tree from text, treeToBinary
 * and binaryToTree carry it through the stream, and textOf writes it back in one canonical form.
 * Two tables drive the value and error tests: valid forms with their expected type and canonical
 * spelling, and malformed texts with the line and message they must give. The tests share no
 * state; those that need files make their own temporary folder.
 */
#include "tests/tools/DataCompilerTestSupport.h"

#include <cmath>
#include <limits>

using namespace Quorvex::DataCompiler;
using namespace Quorvex::DataCompiler::Testing;

namespace
{
    enum class Kind { voidValue, boolValue, intValue, int64Value, doubleValue, stringValue, binaryValue, arrayValue, other };

    // Asks the var for its stored type, not for what it could convert to, so 1, 1L, 1.0 and true
    // land in four different kinds. Objects and whatever else the checks don't recognise end up as
    // other.
    Kind kindOf (const juce::var& v)
    {
        if (v.isVoid())       return Kind::voidValue;
        if (v.isBool())       return Kind::boolValue;
        if (v.isInt())        return Kind::intValue;
        if (v.isInt64())      return Kind::int64Value;
        if (v.isDouble())     return Kind::doubleValue;
        if (v.isString())     return Kind::stringValue;
        if (v.isBinaryData()) return Kind::binaryValue;
        if (v.isArray())      return Kind::arrayValue;
        return Kind::other;
    }

    /** Same type and same value; doubles compared bit for bit (so -0.0 differs from 0.0). */
    bool strictlyEqual (const juce::var& a, const juce::var& b)
    {
        // Comparing kinds first is what makes the check strict: juce::var's own == converts
        // between types, so it would accept an int 1 where a double 1.0 was expected.
        if (kindOf (a) != kindOf (b))
            return false;

        switch (kindOf (a))
        {
            case Kind::voidValue:   return true;
            case Kind::boolValue:   return (bool) a == (bool) b;
            case Kind::intValue:    return (int) a == (int) b;
            case Kind::int64Value:  return (juce::int64) a == (juce::int64) b;
            case Kind::doubleValue:
            {
                double x = a, y = b;
                // NaN is unequal to itself, so two NaNs match whatever their bits. For the rest
                // memcmp sees the sign bit that == ignores, which tells -0.0 from 0.0.
                return std::isnan (x) ? std::isnan (y) : std::memcmp (&x, &y, sizeof (double)) == 0;
            }
            case Kind::stringValue: return a.toString() == b.toString();
            case Kind::binaryValue: return *a.getBinaryData() == *b.getBinaryData();
            case Kind::arrayValue:
            {
                auto& x = *a.getArray();
                auto& y = *b.getArray();

                if (x.size() != y.size())
                    return false;

                // Elements are compared recursively, so a nested array must match in type at each
                // depth too. The sizes are equal by now, which keeps y[i] in range.
                for (int i = 0; i < x.size(); ++i)
                    if (! strictlyEqual (x[i], y[i]))
                        return false;

                return true;
            }
            // Not comparable, so two such values count as different and a test can't pass on a
            // type it doesn't understand.
            case Kind::other:       return false;
        }

        return false;
    }

    juce::var bytes (std::initializer_list<int> values)
    {
        juce::MemoryBlock block;

        // Appends one byte of the four-byte int. On a little-endian machine 255 is stored as ff 00
        // 00 00, so ff goes in; values are expected to lie between 0 and 255.
        for (auto v : values)
            block.append (&v, 1); // little-endian: the low byte

        return block;
    }

    // Names the array type outright so that the list becomes one var holding an array, which also
    // lets array() calls nest.
    juce::var array (std::initializer_list<juce::var> values) { return juce::Array<juce::var> (values); }

    struct ValueCase
    {
        const char* text;        // as written after "v = "
        juce::var expected;
        // UTF-8. It may differ from text, as several spellings can stand for one value: int64(-5)
        // is written back as -5L.
        const char* canonical;   // as the decompiler writes it
    };

    const ValueCase valueCases[] = {
        { "true",                   true,                                           "true" },
        { "false",                  false,                                          "false" },
        { "0",                      0,                                              "0" },
        { "-3",                     -3,                                             "-3" },
        { "+7",                     7,                                              "7" },
        { "2147483647",             std::numeric_limits<int>::max(),                "2147483647" },
        { "-2147483648",            std::numeric_limits<int>::min(),                "-2147483648" },
        { "42L",                    (juce::int64) 42,                               "42L" },
        { "int64(-5)",              (juce::int64) -5,                               "-5L" },
        { "int64( 7 )",             (juce::int64) 7,                                "7L" },
        { "9223372036854775807L",   std::numeric_limits<juce::int64>::max(),        "9223372036854775807L" },
        { "-9223372036854775808L",  std::numeric_limits<juce::int64>::min(),        "-9223372036854775808L" },
        { "0.5",                    0.5,                                            "0.5" },
        { "2.0",                    2.0,                                            "2.0" },
        { "1e3",                    1000.0,                                         "1000.0" },
        { "-0.0",                   -0.0,                                           "-0.0" },
        { "0.7727687954902649",     0.7727687954902649,                             "0.7727687954902649" },
        { "0.49999994039535522",    (double) 0.49999994f,                           "0.4999999403953552" },
        { "-16.123",                -16.123,                                        "-16.123" },
        { "5e-324",                 std::numeric_limits<double>::denorm_min(),      "5e-324" },
        { "1e300",                  1e300,                                          "1e+300" },
        { "123456789012345678.0",   123456789012345678.0,                           "123456789012345680.0" },
        { "inf",                    std::numeric_limits<double>::infinity(),        "inf" },
        { "-inf",                   -std::numeric_limits<double>::infinity(),       "-inf" },
        { "nan",                    std::numeric_limits<double>::quiet_NaN(),       "nan" },
        { "\"text\"",               "text",                                         "\"text\"" },
        { "\"\"",                   "",                                             "\"\"" },
        { "\"# not a comment\"",    "# not a comment",                              "\"# not a comment\"" },
        { R"("q\"b\\s\/n\nt\tr\r")", "q\"b\\s/n\nt\tr\r",                           R"("q\"b\\s/n\nt\tr\r")" },
        { R"("\u00e9\ud83d\ude00")", juce::String::fromUTF8 ("\xc3\xa9\xf0\x9f\x98\x80"), "\"\xc3\xa9\xf0\x9f\x98\x80\"" },
        { R"("\u0001\u007f")",      juce::String::fromUTF8 ("\x01\x7f"),            R"("\u0001\u007f")" },
        { "base64(\"AAEC/w==\")",   bytes ({ 0, 1, 2, 255 }),                       "base64(\"AAEC/w==\")" },
        { "base64(\"\")",           juce::MemoryBlock(),                            "base64(\"\")" },
        { "[]",                     juce::Array<juce::var>(),                       "[]" },
        { "[1,2L , 0.5,\"x\",[true, void, []]]",
          array ({ 1, (juce::int64) 2, 0.5, "x", array ({ true, {}, juce::Array<juce::var>() }) }),
          "[1, 2L, 0.5, \"x\", [true, void, []]]" },
        { "void",                   {},                                             "void" },
    };
}

TEST (TreeTextValues, EveryValueFormKeepsItsTypeThroughTextBinaryAndBack)
{
    for (const auto& c : valueCases)
    {
        SCOPED_TRACE (c.text);
        auto tree = parseOrFail (std::string ("root\n  v = ") + c.text + "\n");
        // A failed ASSERT leaves the whole test, so the rows after a broken one aren't run; a
        // failed EXPECT lets the loop go on.
        ASSERT_TRUE (tree.isValid());

        auto parsed = tree.getProperty ("v");
        EXPECT_TRUE (strictlyEqual (parsed, c.expected));

        // The binary stream keeps the type.
        juce::ValueTree reread;
        auto result = binaryToTree (treeToBinary (tree), reread);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_TRUE (strictlyEqual (reread.getProperty ("v"), c.expected));

        // The decompiler writes the canonical form, which reads back to the same bytes.
        auto text = textOf (reread);
        // fromUTF8 is needed because some canonical forms hold non-ASCII characters, which
        // juce::String's plain char constructor doesn't accept.
        EXPECT_EQ (text, juce::String ("root\n  v = ") + juce::String::fromUTF8 (c.canonical) + "\n");
        // Compares streams rather than texts, so a value whose text looks right but reads back as
        // another type or another double still fails.
        EXPECT_TRUE (sameBytes (treeToBinary (parseOrFail (text.toStdString())), treeToBinary (tree)));
    }
}

TEST (TreeTextValues, FileValueReadsBytesRelativeToTheSourceFolder)
{
    TemporaryFolder folder;
    // The length is given because the data starts with a zero byte; without it the string would
    // end there and the file would be empty.
    folder.write ("blobs/data.bin", std::string ("\x00\x01\xfe", 3));
    // The path in file(...) is relative to the folder of main.qtree, not to the working directory
    // of the test.
    auto source = folder.write ("main.qtree", "root\n  blob = file(\"blobs/data.bin\")\n");

    auto result = parseTreeFile (source, "main.qtree");
    ASSERT_TRUE (result.ok()) << result.error;
    auto blob = result.tree.getProperty ("blob");
    ASSERT_TRUE (blob.isBinaryData());
    EXPECT_EQ (bytesOf (*blob.getBinaryData()), std::string ("\x00\x01\xfe", 3));

    // The decompiler shows the bytes themselves.
    EXPECT_EQ (textOf (result.tree), "root\n  blob = base64(\"AAH+\")\n");
}

TEST (TreeTextStructure, PropertyOrderNestingAndChildOrderAreKept)
{
    // A line with "=" is a property and a line with just a name is a node, its depth given by the
    // indentation. The input indents by four spaces and mixes in comments and blank lines, none of
    // which may show in the tree or in the text written from it.
    auto tree = parseOrFail (
        "# leading comment\n"
        "\n"
        "top\n"
        "    zeta = 1      # trailing comment\n"
        "    alpha = 2\n"
        "\n"
        "    mid = 3\n"
        "    second\n"
        "        inner = \"x\"\n"
        "        leaf\n"
        "    first\n"
        "    \"Numbers Placement\"\n"
        "        \"spaced name\" = true\n");

    ASSERT_EQ (tree.getType().toString(), "top");
    // The names are out of alphabetical order on purpose of the check: a parser or writer that
    // sorted them would put alpha first.
    ASSERT_EQ (tree.getNumProperties(), 3);
    EXPECT_EQ (tree.getPropertyName (0).toString(), "zeta");
    EXPECT_EQ (tree.getPropertyName (1).toString(), "alpha");
    EXPECT_EQ (tree.getPropertyName (2).toString(), "mid");

    // The count is asserted before the children are indexed; getChild gives an invalid tree for an
    // index out of range, which would make the later failures hard to read.
    ASSERT_EQ (tree.getNumChildren(), 3);
    EXPECT_EQ (tree.getChild (0).getType().toString(), "second");
    EXPECT_EQ (tree.getChild (1).getType().toString(), "first");
    EXPECT_EQ (tree.getChild (2).getType().toString(), "Numbers Placement");
    EXPECT_EQ (tree.getChild (0).getProperty ("inner").toString(), "x");
    EXPECT_EQ (tree.getChild (0).getChild (0).getType().toString(), "leaf");
    EXPECT_EQ (tree.getChild (0).getChild (0).getNumChildren(), 0);
    EXPECT_TRUE ((bool) tree.getChild (2).getProperty ("spaced name"));

    // Canonical text: two spaces per level, names quoted only when needed.
    EXPECT_EQ (textOf (tree),
               "top\n"
               "  zeta = 1\n"
               "  alpha = 2\n"
               "  mid = 3\n"
               "  second\n"
               "    inner = \"x\"\n"
               "    leaf\n"
               "  first\n"
               "  \"Numbers Placement\"\n"
               "    \"spaced name\" = true\n");
}

TEST (TreeTextStructure, DedentingReturnsToTheRightParentAndCrlfIsAccepted)
{
    // From d at six spaces, e drops back to two, which closes d, c and b at once and makes e the
    // second child of a. A carriage return left on a line would end up in the node name, and "d"
    // would not match.
    auto tree = parseOrFail ("a\r\n  b\r\n    c\r\n      d\r\n  e\r\n    f = 1\r\n");
    ASSERT_EQ (tree.getNumChildren(), 2);
    EXPECT_EQ (tree.getChild (0).getChild (0).getChild (0).getType().toString(), "d");
    EXPECT_EQ (tree.getChild (1).getType().toString(), "e");
    EXPECT_EQ ((int) tree.getChild (1).getProperty ("f"), 1);
}

TEST (TreeTextStructure, TextToBinaryToTextToBinaryIsIdentical)
{
    // 5000000000 is beyond the 32-bit range, so it needs the L suffix. The comment line isn't part
    // of the tree, which is why the text can't be compared with this source and the binary streams
    // are.
    const std::string source =
        "rackProcessorSaveTree\n"
        "  # mixed content at several depths\n"
        "  FxRack\n"
        "    RackNode\n"
        "      FxNodes\n"
        "        ConnectionFlow = 0\n"
        "        NodeMix = 1.0\n"
        "        NodeName = \"MAIN\"\n"
        "        FxNode\n"
        "          FxNodeType = \"qx_cppfx_gain\"\n"
        "          FxNodeParams\n"
        "            size = 5000000000L\n"
        "            map = [0.0, 1.0, 0.0, 1.0]\n"
        "            data = base64(\"c2VuZA==\")\n"
        "  empty\n";

    auto first = treeToBinary (parseOrFail (source));
    juce::ValueTree tree;
    // Goes on with the tree read from the stream, not the one parsed above, so the text shows what
    // the binary really holds.
    ASSERT_TRUE (binaryToTree (first, tree).wasOk());
    auto text = textOf (tree);
    auto second = treeToBinary (parseOrFail (text.toStdString()));
    EXPECT_TRUE (sameBytes (first, second));

    // The canonical text is a fixed point.
    EXPECT_EQ (textOf (parseOrFail (text.toStdString())), text);
}

namespace
{
    struct MalformedCase
    {
        const char* text;
        int line;
        const char* message; // a part of the message
    };

    // A dedent must return to a level already open: with levels 0, 2 and 6 in use, a line at 4
    // fits none of them. A property after a child node is refused because a ValueTree keeps
    // properties apart from children and could not reproduce that order. A repeated property would
    // silently replace the first value. In "AB==" the bits left over after the one decoded byte
    // are not zero, so it isn't the exact encoding of that byte.
    const MalformedCase malformedCases[] = {
        { "",                                           1, "no root node" },
        { "# only a comment\n\n",                       1, "no root node" },
        { "root\n\tx = 1\n",                            2, "tab in the indentation" },
        { "root\n  \tkid\n",                            2, "tab in the indentation" },
        { "  root\n",                                   1, "root node must not be indented" },
        { "root\nother\n",                              2, "second root node 'other'" },
        { "x = 1\nroot\n",                              1, "before the root node" },
        { "root\n  kid\nx = 1\n",                       3, "not indented under a node" },
        { "root\n  x = 1\n  y = 2\n  x = 3\n",          4, "duplicate property 'x' on 'root'" },
        { "root\n  kid\n  x = 1\n",                     3, "after a child node" },
        { "root\n    a = 1\n  b = 2\n",                 3, "inconsistent indentation" },
        { "root\n  kid\n      deep\n    odd\n",         4, "inconsistent indentation" },
        { "root\n  a = 1\n    b = 2\n",                 3, "inconsistent indentation" },
        { "root extra\n",                               1, "expected '=' or the end of the line" },
        { "root\n  a/b = 1\n",                          2, "expected '=' or the end of the line after 'a'" },
        { "root\n  = 1\n",                              2, "expected a name" },
        { "root\n  \"\" = 1\n",                         2, "empty name" },
        { "root\n  x =\n",                              2, "expected a value" },
        { "root\n  x = == 1\n",                         2, "expected a value" },
        { "root\n  x = 1 2\n",                          2, "unexpected text after the value" },
        { "root\n  x = \"abc\n",                        2, "unterminated string" },
        { "root\n  \"abc = 1\n",                        2, "unterminated string" },
        { "root\n  x = \"a\\q\"\n",                     2, "unknown escape" },
        { "root\n  x = \"\\u12\"\n",                    2, "four hexadecimal digits" },
        { "root\n  x = \"\\u0000\"\n",                  2, "\\u0000" },
        { "root\n  x = \"\\ud800\"\n",                  2, "high surrogate" },
        { "root\n  x = \"\\udc00\"\n",                  2, "low surrogate" },
        { "root\n  x = \"\xff\"\n",                     2, "not valid UTF-8" },
        { "root\n  x = abc\n",                          2, "unknown value 'abc'" },
        { "root\n  x = True\n",                         2, "unknown value 'True'" },
        { "root\n  x = 2147483648\n",                   2, "out of range for a 32-bit int" },
        { "root\n  x = -2147483649\n",                  2, "out of range for a 32-bit int" },
        { "root\n  x = 9223372036854775808L\n",         2, "out of range for a 64-bit int" },
        { "root\n  x = int64(1.5)\n",                   2, "not an integer" },
        { "root\n  x = int64(3\n",                      2, "expected ')'" },
        { "root\n  x = 1e999\n",                        2, "out of range for a double" },
        { "root\n  x = 1.2.3\n",                        2, "not a number" },
        { "root\n  x = [1, 2\n",                        2, "unterminated array" },
        { "root\n  x = [1 2]\n",                        2, "expected ',' or ']'" },
        { "root\n  x = [1,]\n",                         2, "expected a value" },
        { "root\n  x = base64(\"!!!!\")\n",             2, "not valid base64" },
        { "root\n  x = base64(\"AB==\")\n",             2, "not valid base64" },
        { "root\n  x = base64(AAEC)\n",                 2, "double-quoted string" },
        { "root\n  x = blob(\"a\")\n",                  2, "unknown value form 'blob(...)'" },
        { "root\n  x = file(\"no-such-file.bin\")\n",   2, "file not found: no-such-file.bin" },
        { "root\n  x = file(\"\")\n",                   2, "needs a path" },
        { "root\n  ok = 1\n  kid\n    y = nope\n",      4, "unknown value 'nope'" },
    };
}

TEST (TreeTextErrors, EveryMalformedInputIsRejectedNamingFileAndLine)
{
    // Stays empty, so the file named in the file(...) row can't exist by chance.
    TemporaryFolder folder;

    for (const auto& c : malformedCases)
    {
        SCOPED_TRACE (c.text);
        auto result = parseTreeText (c.text, "dir/input.qtree", folder.folder);

        EXPECT_FALSE (result.ok());
        // A failure must not hand out a half-built tree along with the error.
        EXPECT_FALSE (result.tree.isValid());
        EXPECT_TRUE (result.error.startsWith ("dir/input.qtree:" + juce::String (c.line) + ": error: ")) << result.error;
        EXPECT_TRUE (result.error.contains (c.message)) << result.error;
    }
}

TEST (TreeTextErrors, TabsAndCommentsOnOtherwiseBlankLinesAreHarmless)
{
    auto tree = parseOrFail ("root\n\t\n\t# a note\n  x = 1\t# tab before a comment\n");
    EXPECT_EQ ((int) tree.getProperty ("x"), 1);
}

TEST (TreeTextErrors, AnUnreadableFileIsReportedByName)
{
    TemporaryFolder folder;
    auto result = parseTreeFile (folder.file ("absent.qtree"), "absent.qtree");
    EXPECT_EQ (result.error, "absent.qtree:1: error: cannot read the file");
}

TEST (TreeTextBinary, StreamsThatAreNotExactlyOneTreeAreRejected)
{
    // A property and a child give the stream enough parts to be damaged below.
    auto good = treeToBinary (parseOrFail ("root\n  x = 1\n  kid\n"));

    auto withTrailing = good;
    withTrailing.append ("x", 1);

    // The last three bytes are the terminator of "kid" and its zero property and child counts.
    // Reads past the end give zeros, so a tree still comes out; the loss shows because writing
    // that tree gives three bytes more than were read.
    juce::MemoryBlock truncated (good.getData(), good.getSize() - 3);

    juce::MemoryBlock undefinedMarker; // a property holding a value that reads back differently
    {
        // This scope matters: the stream trims the block to the bytes written when it is
        // destroyed. Written by hand are the type name, the property count, the property name, the
        // length of its value, that value as the single byte 9, and the child count.
        juce::MemoryOutputStream out (undefinedMarker, false);
        out.writeString ("root");
        out.writeCompressedInt (1);
        out.writeString ("x");
        out.writeCompressedInt (1);
        out.writeByte (9);
        out.writeCompressedInt (0);
    }

    // An empty stream and one of three zero bytes both give an empty type name, which no valid
    // tree has. The explicit length 3 keeps those zeros from ending the data.
    const struct { const char* name; juce::MemoryBlock data; const char* message; } cases[] = {
        { "empty",            {},                                       "not a binary tree stream" },
        { "text",             juce::MemoryBlock ("\0\0\0", 3),          "not a binary tree stream" },
        { "trailing bytes",   withTrailing,                             "1 bytes after the end" },
        { "truncated",        truncated,                                "does not write back" },
        { "undefined marker", undefinedMarker,                          "does not write back" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Declared inside the loop so that each case starts with an invalid tree and can't see one
        // left by the case before.
        juce::ValueTree tree;
        auto result = binaryToTree (c.data, tree);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (c.message)) << result.getErrorMessage();
        EXPECT_FALSE (tree.isValid());
    }

    juce::ValueTree tree;
    // The undamaged stream is accepted, which shows that the rejections above come from the
    // changes made to it.
    EXPECT_TRUE (binaryToTree (good, tree).wasOk());
}

TEST (TreeTextBinary, ValuesThatNoStreamHoldsCannotBeWritten)
{
    juce::ValueTree tree ("root");
    // A var can hold an object in memory, but neither the text nor the stream has a form for one.
    // The var takes ownership of the new object, so nothing has to delete it.
    tree.setProperty ("object", new juce::DynamicObject(), nullptr);

    juce::String text;
    auto result = writeTreeText (tree, text);
    EXPECT_TRUE (result.failed());
    // The message must name the property, as a large tree would otherwise give no hint where the
    // value sits.
    EXPECT_TRUE (result.getErrorMessage().contains ("'object'"));
    // An invalid tree has no root node to write, so it fails instead of giving empty text.
    EXPECT_TRUE (writeTreeText ({}, text).failed());
}
