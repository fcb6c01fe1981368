/*
 * Runs the compiler's canvas and resources commands on small files in a temporary folder and
 * checks what they write. A compiled canvas has two layers: CanvasRun reads the outer ValueTree
 * back from the file, and unzip opens the compressed tree held in its Assets node. The Whirlpool
 * hash of an asset's bytes links the parts, as it names the zipped node, replaces "asset:"
 * references and stands in the resource table. The tests work out that hash themselves from the
 * source bytes. Bad input has to give status 1, a telling message and no output file.
 */
#include "tests/tools/DataCompilerTestSupport.h"
#include "tools/datac/CanvasCompiler.h"
#include "tools/datac/Commands.h"

#include <juce_cryptography/juce_cryptography.h>

using namespace Quorvex::DataCompiler;
using namespace Quorvex::DataCompiler::Testing;

namespace
{
    // Adds reading of compiled trees to the common fixture; as a fixture of its own it also gives
    // these tests their suite name.
    struct CanvasRun : CompilerRun
    {
        juce::ValueTree compiledTree (const juce::String& name)
        {
            // A file that can't be read leaves the block empty, and that gives an invalid tree, so
            // the caller's check of the type fails.
            juce::MemoryBlock data;
            folder.file (name).loadFileAsData (data);
            return juce::ValueTree::readFromData (data.getData(), data.getSize());
        }
    };

    juce::ValueTree unzip (const juce::ValueTree& compiled)
    {
        // Null when the property is missing or not binary. The pointer refers to data owned by the
        // tree's property, so it is good only while the tree keeps it.
        auto* block = compiled.getChildWithName ("Assets").getProperty ("ZippedAssets").getBinaryData();

        if (block == nullptr)
            return {};

        // With false the stream reads the block in place instead of copying it; the caller's tree
        // outlives this function and keeps the bytes alive.
        juce::MemoryInputStream source (*block, false);
        juce::GZIPDecompressorInputStream unzipped (source);
        return juce::ValueTree::readFromStream (unzipped);
    }
}

TEST_F (CanvasRun, CompilesAssetsUnderTheirKeysAndPutsTheKeysIn)
{
    folder.write ("art/a.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 4 4\"><rect width=\"4\" height=\"4\"/></svg>");
    folder.write ("art/b.txt", "second file");
    // The image refers to asset A before the Assets node appears, so references must work
    // forwards. A leaves out Layout and Default, while B sets them.
    folder.write ("canvas.qtree",
                  "CanvasState\n"
                  "  RevealedProperties = \"extern:x\"\n"
                  "  magic\n"
                  "    View\n"
                  "      Image\n"
                  "        \"Assets:NormalImageA\" = \"asset:A\"\n"
                  "  Editor\n"
                  "    presentationMode = false\n"
                  "  Assets\n"
                  "    Counted = true\n"
                  "    Asset\n"
                  "      Name = \"A\"\n"
                  "      Data = file(\"art/a.svg\")\n"
                  "    Asset\n"
                  "      Name = \"B\"\n"
                  "      Data = file(\"art/b.txt\")\n"
                  "      Layout = 2\n"
                  "      Default = true\n");

    ASSERT_EQ (run ({ "canvas", "canvas.qtree", "out/canvas.bin" }), 0) << err;
    const auto compiled = compiledTree ("out/canvas.bin");
    ASSERT_EQ (compiled.getType().toString(), "CanvasState");
    EXPECT_EQ (compiled.getProperty ("RevealedProperties").toString(), "extern:x");
    EXPECT_EQ (compiled.getChild (0).getType().toString(), "magic");
    EXPECT_EQ (compiled.getChild (1).getType().toString(), "Editor");

    auto* block = compiled.getChildWithName ("Assets").getProperty ("ZippedAssets").getBinaryData();
    ASSERT_NE (block, nullptr);
    // The two bytes are a zlib header: 0x785e is 30814, a multiple of 31 as the format demands.
    // This is also what GZIPDecompressorInputStream expects when no format is given, as in unzip.
    EXPECT_EQ ((juce::uint8) (*block)[0], 0x78);
    EXPECT_EQ ((juce::uint8) (*block)[1], 0x5e);
    // Properties of the Assets node other than the assets themselves pass through compilation.
    EXPECT_TRUE ((bool) compiled.getChildWithName ("Assets").getProperty ("Counted"));

    const auto assets = unzip (compiled);
    ASSERT_EQ (assets.getNumChildren(), 2);
    // The assets are ordered by key, not by their place in the source. Strictly less also means
    // that the two keys differ.
    EXPECT_LT (assets.getChild (0).getType().toString(), assets.getChild (1).getType().toString());

    juce::MemoryBlock svg;
    folder.file ("art/a.svg").loadFileAsData (svg);
    // The key is taken from the raw bytes of the file; neither its path nor the asset's name goes
    // into it.
    const auto keyA = juce::Whirlpool (svg.getData(), svg.getSize()).toHexString();
    const auto a = assets.getChildWithName (keyA);
    ASSERT_TRUE (a.isValid());
    EXPECT_EQ (a.getProperty ("Name").toString(), "A");
    // What the source left out reads as 0 and false.
    EXPECT_EQ ((int) a.getProperty ("Layout"), 0);
    EXPECT_FALSE ((bool) a.getProperty ("Default"));
    EXPECT_EQ (*a.getProperty ("Data").getBinaryData(), svg);

    // The reference "asset:A" named the asset; the compiled canvas holds its key instead, which
    // leads straight to the node in the zipped tree.
    EXPECT_EQ (compiled.getChildWithName ("magic").getChildWithName ("View").getChild (0).getProperty ("Assets:NormalImageA").toString(), keyA);
}

TEST_F (CanvasRun, ErrorsNameTheProblem)
{
    // A readable file, so that the cases naming it fail for the reason under test and not for
    // missing data.
    folder.write ("x.bin", "bytes");

    struct Case { const char* source; const char* message; };
    // Each source has one fault. In the fifth, two names share the same bytes: both would get the
    // same key, so the compiler refuses them.
    const Case cases[] =
    {
        { "Other\n", "tree of type CanvasState" },
        { "CanvasState\n  magic\n    View\n      Image\n        a = \"asset:nothing\"\n", "unknown asset 'nothing'" },
        { "CanvasState\n  Assets\n    Asset\n      Name = \"n\"\n", "has no Data" },
        { "CanvasState\n  Assets\n    Asset\n      Data = file(\"x.bin\")\n", "has no Name" },
        { "CanvasState\n  Assets\n    Asset\n      Name = \"a\"\n      Data = file(\"x.bin\")\n    Asset\n      Name = \"b\"\n      Data = file(\"x.bin\")\n", "hold the same bytes" },
        { "CanvasState\n  Assets\n    Thing\n", "only Asset nodes" },
    };

    for (const auto& c : cases)
    {
        folder.write ("bad.qtree", c.source);
        EXPECT_EQ (run ({ "canvas", "bad.qtree", "bad.bin" }), 1) << c.source;
        EXPECT_TRUE (err.contains (c.message)) << err;
        // The folder is shared by all cases, so output left by one of them would be noticed here.
        EXPECT_FALSE (folder.file ("bad.bin").exists());
    }
}

TEST_F (CanvasRun, ResourceTablesCarryTheKeysOfTheirBytes)
{
    // Six bytes without a line end, which is why the hash below is taken over a length of 6 and
    // leaves out the literal's closing zero.
    folder.write ("one.svg", "<svg/>");
    ASSERT_EQ (run ({ "resources", "out/resources.cpp", "One_svg=one.svg" }), 0) << err;
    const auto source = folder.file ("out/resources.cpp").loadFileAsString();
    EXPECT_TRUE (source.contains ("namespace Quorvex::BuiltInData::CanvasResourceData"));
    // One row of the table: the name as text, the array, its size constant and the key.
    EXPECT_TRUE (source.contains ("{ \"One_svg\", CanvasResourceData::One_svg, CanvasResourceData::One_svgSize, \""
                                  + juce::Whirlpool ("<svg/>", 6).toHexString() + "\" }"));
    EXPECT_TRUE (source.contains ("const int numCanvasResources = 1;"));
}
