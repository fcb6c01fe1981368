#include "tests/tools/DataCompilerTestSupport.h"
#include "tools/datac/Commands.h"

using namespace Quorvex::DataCompiler;
using namespace Quorvex::DataCompiler::Testing;


TEST_F (CompilerRun, TreeCompilesAndDecompileGivesTheCanonicalText)
{
    folder.write ("in.qtree", "root   # comment\n    a = 1\n    kid\n        b = [1.5, \"x\"]\n");

    // The folder "out" does not exist yet: the command has to make it.
    ASSERT_EQ (run ({ "tree", "in.qtree", "out/tree.bin" }), 0) << err;
    EXPECT_TRUE (err.isEmpty());
    auto binary = read ("out/tree.bin");
    // The expected bytes come from parsing the canonical text directly, so they depend on the tree
    // alone and not on how the input was laid out.
    EXPECT_TRUE (sameBytes (binary, treeToBinary (parseOrFail ("root\n  a = 1\n  kid\n    b = [1.5, \"x\"]\n"))));

    // To the output stream without a file name, to a file with one.
    ASSERT_EQ (run ({ "decompile", "out/tree.bin" }), 0) << err;
    EXPECT_EQ (out, "root\n  a = 1\n  kid\n    b = [1.5, \"x\"]\n");

    ASSERT_EQ (run ({ "decompile", "out/tree.bin", "back.qtree" }), 0) << err;
    EXPECT_EQ (folder.file ("back.qtree").loadFileAsString(), "root\n  a = 1\n  kid\n    b = [1.5, \"x\"]\n");

    ASSERT_EQ (run ({ "tree", "back.qtree", "again.bin" }), 0) << err;
    EXPECT_TRUE (sameBytes (read ("again.bin"), binary));
}

TEST_F (CompilerRun, ErrorsNameTheInputAndLeaveOutputsAlone)
{
    folder.write ("bad.qtree", "root\n  a = 1\n  a = 2\n");
    folder.write ("bad.json", "{\n  \"a\" 1\n}\n");
    folder.write ("junk.bin", "not a tree");
    // Stands for the result of an earlier, successful run, which a failed run must not touch.
    folder.write ("old.out", "previous content");

    const struct { juce::StringArray args; const char* message; } cases[] = {
        { { "tree", "bad.qtree", "new.out" },          "bad.qtree:3: error: duplicate property 'a'" },
        { { "tree", "bad.qtree", "old.out" },          "bad.qtree:3: error: duplicate property 'a'" },
        { { "tree", "missing.qtree", "new.out" },      "missing.qtree:1: error: cannot read the file" },
        { { "json", "bad.json", "old.out" },           "bad.json:2:" },
        { { "json", "missing.json", "new.out" },       "missing.json: error: cannot read the file" },
        { { "decompile", "junk.bin", "old.out" },      "junk.bin: error: " },
        { { "embed", "old.out", "x=missing.bin" },     "missing.bin: error: cannot read the file" },
        { { "embed", "old.out", "bad-name=junk.bin" }, "qelta-datac: error: 'bad-name' is not a C++ identifier" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        EXPECT_EQ (run (c.args), 1);
        EXPECT_TRUE (err.startsWith (c.message)) << err;
        // Checked after every case, even those that write to old.out, so nothing may create
        // new.out along the way.
        EXPECT_FALSE (folder.file ("new.out").exists());
        EXPECT_EQ (folder.file ("old.out").loadFileAsString(), "previous content");
    }
}

TEST_F (CompilerRun, JsonIsCopiedUnchangedWhenItIsAnObject)
{
    // The odd spacing, the tab and the 1.50 would not survive parsing and writing again, so they
    // show that the bytes are copied as they are.
    const std::string text = "{\n  \"name\" : \"Qelta\",\t\"n\": 1.50\n}\n";
    folder.write ("product.json", text);

    ASSERT_EQ (run ({ "json", "product.json", "checked/product.json" }), 0) << err;
    EXPECT_EQ (bytesOf (read ("checked/product.json")), text);

    // Valid JSON, but an array: well-formed input is not enough.
    folder.write ("list.json", "[1]");
    EXPECT_EQ (run ({ "json", "list.json", "checked/list.json" }), 1);
    EXPECT_TRUE (err.startsWith ("list.json:1:1: error: the top level must be a JSON object")) << err;
}

TEST_F (CompilerRun, EmbedWritesTheSourceOnlyWhenItChanges)
{
    folder.write ("a.json", "{}");
    folder.write ("b.bin", std::string ("\x01\x02", 2));
    const juce::StringArray args { "embed", "gen/BuiltInData.cpp", "productJson=a.json", "rackProcessorSaveTree=b.bin" };

    ASSERT_EQ (run (args), 0) << err;
    auto generated = folder.file ("gen/BuiltInData.cpp");
    auto source = generated.loadFileAsString();
    EXPECT_TRUE (source.contains ("namespace Quorvex::BuiltInData"));
    // The size counts the two bytes of "{}" and not the zero that follows them in the array.
    EXPECT_TRUE (source.contains ("const int productJsonSize = 2;"));
    EXPECT_TRUE (source.contains ("const int rackProcessorSaveTreeSize = 2;"));
    EXPECT_TRUE (source.contains ("123,125,0")); // "{}" and the zero after it

    // An old time makes a rewrite visible, since writing would set the current one. The month
    // counts from 0.
    const juce::Time stamp (2001, 0, 1, 12, 0);
    generated.setLastModificationTime (stamp);
    // The same input again: the file must keep its time, so a build that goes by times does not
    // compile it anew.
    ASSERT_EQ (run (args), 0) << err;
    EXPECT_EQ (generated.getLastModificationTime(), stamp);

    // Only the last byte differs and the size stays 2, so the change can be found only by
    // comparing content.
    folder.write ("b.bin", std::string ("\x01\x03", 2));
    ASSERT_EQ (run (args), 0) << err;
    EXPECT_NE (generated.getLastModificationTime(), stamp);
    EXPECT_TRUE (generated.loadFileAsString().contains ("1,3,0"));
}

TEST_F (CompilerRun, WrongUsageIsAnsweredWithTheUsageText)
{
    // No command, an unknown one, too few and too many arguments, then embed without a pair,
    // without an equals sign and with no name before it. The last gives 2, whereas a name that is
    // present but no identifier gives 1, as tested above.
    const juce::StringArray cases[] = {
        {},
        { "frobnicate" },
        { "tree", "only-one" },
        { "json", "a", "b", "c" },
        { "embed", "out.cpp" },
        { "embed", "out.cpp", "noequals" },
        { "embed", "out.cpp", "=file" },
        { "decompile" },
    };

    for (const auto& args : cases)
    {
        SCOPED_TRACE (args.joinIntoString (" "));
        EXPECT_EQ (run (args), 2);
        EXPECT_TRUE (err.contains ("usage: qelta-datac")) << err;
    }

    // Help that was asked for is no error: status 0, and the text goes to out instead of err.
    EXPECT_EQ (run ({ "--help" }), 0);
    EXPECT_TRUE (out.contains ("qelta-datac tree <in.qtree> <out.bin>"));
}
