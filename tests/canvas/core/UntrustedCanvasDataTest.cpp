#include "canvas/core/CanvasDataSafety.h"
#include "canvas/core/RootContainer.h"
#include "data/BuiltInData.h"

#include "support/CanvasTestSupport.h"
#include "support/MessageLoop.h"
#include "support/DamagedBytes.h"
#include "support/TestWrapper.h"

#include <gtest/gtest.h>

using namespace Quorvex::TheOrlith;
using namespace QeltaTest;

/*  Canvas data from outside the program (a host project's chunk, a dropped "ui.bin") may be
    damaged, truncated or made to harm: it must never crash or hang the plug-in, and what
    cannot be used gives the default canvas and a message.
*/

namespace
{
    juce::MemoryBlock builtInCanvasBytes()
    {
        return { Quorvex::BuiltInData::canvasStateTree, (size_t) Quorvex::BuiltInData::canvasStateTreeSize };
    }

    juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    }

    juce::ValueTree canvasWithAsset (const juce::MemoryBlock& data)
    {
        juce::ValueTree assets ("Assets");
        juce::ValueTree child (juce::Identifier (Asset::computeKey (data.getData(), data.getSize())));
        child.setProperty ("Data", data, nullptr);
        child.setProperty ("Name", "hostile", nullptr);
        assets.appendChild (child, nullptr);

        juce::ValueTree tree ("CanvasState");
        tree.appendChild (assets, nullptr);
        return tree;
    }

    /** A builder that builds into a parent, so every load rebuilds the items. */
    struct LiveCanvas : CanvasFixtureBase
    {
        LiveCanvas() : CanvasFixtureBase (false) { state.loadCanvasState ({}, {}); build(); }

        bool showsTheDefaultCanvas()
        {
            return view().isValid() && view().getProperty ("id").toString() == "root" && view().getNumChildren() == 0;
        }
    };
}

TEST (UntrustedCanvasData, RandomDamageNeverCrashesOrHangs)
{
    CanvasMessageRecorder recorder;
    LiveCanvas canvas;
    const auto good = builtInCanvasBytes();
    const auto* goodBytes = static_cast<const juce::uint8*> (good.getData());

    juce::Random random (20241215);
    constexpr int rounds = 240;
    int refused = 0;

    for (int round = 0; round < rounds; ++round)
    {
        juce::MemoryBlock bytes;

        switch (round % 4)
        {
            case 0: // random bytes behind a plausible start
                bytes.append ("CanvasState", 12);
                bytes.setSize (12 + (size_t) random.nextInt (400), true);
                random.fillBitsRandomly (static_cast<char*> (bytes.getData()) + 12, bytes.getSize() - 12);
                break;

            case 1: bytes = DamagedBytes::truncated (random, good); break;
            case 2: bytes = DamagedBytes::withChangedBytes (random, good, 6); break;

            default: // a run of bytes repeated in the middle
            {
                const auto at = (size_t) random.nextInt ((int) good.getSize());
                const auto length = (size_t) random.nextInt (64);
                bytes.append (goodBytes, at);
                bytes.append (goodBytes + at, juce::jmin (length, good.getSize() - at));
                bytes.append (goodBytes + at, good.getSize() - at);
                break;
            }
        }

        const auto messagesBefore = recorder.messages.size();
        canvas.state.setStateInformation (bytes.getData(), (int) bytes.getSize());
        canvas.builder->deleteRetiredItems();

        ASSERT_TRUE (canvas.view().isValid()) << "round " << round;
        ASSERT_NE (canvas.builder->getRootItem(), nullptr) << "round " << round;

        if (recorder.messages.size() > messagesBefore)
        {
            ++refused;
            EXPECT_TRUE (canvas.showsTheDefaultCanvas()) << "round " << round;
        }
    }

    EXPECT_GT (refused, 0) << "damaged asset blocks are told";

    // The good canvas still loads afterwards.
    canvas.state.setStateInformation (good.getData(), (int) good.getSize());
    EXPECT_EQ (canvas.view().getProperty ("id").toString(), "root");
    EXPECT_GT (canvas.view().getNumChildren(), 0);
}

TEST (UntrustedCanvasData, HostileTreesAndBlobsGiveTheDefaultCanvas)
{
    CanvasMessageRecorder recorder;
    LiveCanvas canvas;

    auto hugeView = juce::ValueTree::readFromData (Quorvex::BuiltInData::canvasStateTree, (size_t) Quorvex::BuiltInData::canvasStateTreeSize);
    hugeView.getChildWithName ("magic").getChildWithName ("View").setProperty ("width", 1.0e9, nullptr);

    juce::ValueTree manyNodes ("CanvasState");
    juce::ValueTree magic ("magic");
    juce::ValueTree flood ("View");

    for (int i = 0; i < CanvasDataSafety::maxGuiNodes + 10; ++i)
        flood.appendChild (juce::ValueTree ("Image"), nullptr);

    magic.appendChild (flood, nullptr);
    manyNodes.appendChild (magic, nullptr);

    juce::ValueTree badZip ("CanvasState");
    juce::ValueTree assets ("Assets");
    assets.setProperty ("ZippedAssets", juce::MemoryBlock ("\x78\x5e not zlib at all", 18), nullptr);
    badZip.appendChild (assets, nullptr);

    juce::ValueTree notBinary ("CanvasState");
    juce::ValueTree textAssets ("Assets");
    textAssets.setProperty ("ZippedAssets", "text", nullptr);
    notBinary.appendChild (textAssets, nullptr);

    for (const auto& tree : { hugeView, manyNodes, badZip, notBinary })
    {
        recorder.messages.clear();
        const auto bytes = bytesOf (tree);
        canvas.state.setStateInformation (bytes.getData(), (int) bytes.getSize());
        EXPECT_EQ (recorder.messages.size(), 1);
        EXPECT_TRUE (canvas.showsTheDefaultCanvas());
    }

    // Streams whose counts the bytes cannot hold, or nested without end, are no canvas at all.
    const juce::uint8 hugeCount[] = { 'C', 0, 4, 0xff, 0xff, 0xff, 0x7f };
    canvas.state.setStateInformation (hugeCount, (int) sizeof (hugeCount));

    juce::MemoryOutputStream deep;

    for (int i = 0; i < 5000; ++i)
    {
        deep.writeString (i == 0 ? "CanvasState" : "magic");
        deep.writeCompressedInt (0);
        deep.writeCompressedInt (1);
    }

    canvas.state.setStateInformation (deep.getData(), (int) deep.getDataSize());
    EXPECT_TRUE (canvas.view().isValid());
}

TEST (UntrustedCanvasData, AssetBlobsTheDecodersCannotBeTrustedWith)
{
    // An image header stating a size no canvas needs.
    auto png = pngData (4, 4);
    auto* bytes = static_cast<juce::uint8*> (png.getData());
    bytes[16] = 0x00; bytes[17] = 0x01; bytes[18] = 0x86; bytes[19] = 0xa0;   // width 100000
    EXPECT_FALSE (CanvasDataSafety::isSafeToDecode (png.getData(), png.getSize()));
    EXPECT_FALSE (assetFrom (png)->hasContent());

    // SVG nested deeper than any drawing.
    juce::String deep ("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">");

    for (int i = 0; i < 20000; ++i)
        deep << "<g>";

    juce::MemoryBlock deepSvg (deep.toRawUTF8(), deep.getNumBytesAsUTF8());
    EXPECT_FALSE (CanvasDataSafety::isSafeToDecode (deepSvg.getData(), deepSvg.getSize()));
    EXPECT_FALSE (assetFrom (deepSvg)->hasContent());

    // "use" links that expand without end.
    for (const auto* body : { "<path id=\"p\" d=\"M0 0 L5 5\"/><use id=\"u\" xlink:href=\"#u\"/>",
                              "<use id=\"a\" xlink:href=\"#b\"/><use id=\"b\" xlink:href=\"#a\"/>",
                              "<text id=\"t\"><use xlink:href=\"#t\"/></text>" })
    {
        auto svg = svgData (10, 10, body);
        EXPECT_FALSE (CanvasDataSafety::isSafeToDecode (svg.getData(), svg.getSize())) << body;
    }

    auto linked = svgData (10, 10, "<defs><path id=\"p\" d=\"M0 0 L5 5 L0 5 Z\"/></defs><use xlink:href=\"#p\"/>");
    EXPECT_TRUE (CanvasDataSafety::isSafeToDecode (linked.getData(), linked.getSize())) << "an ordinary link is fine";

    // Bytes that start like a font but are none, and random bytes.
    juce::MemoryBlock fakeFont ("\x00\x01\x00\x00 not really a font", 23);
    EXPECT_FALSE (assetFrom (fakeFont)->hasContent());

    juce::Random random (7);

    for (int i = 0; i < 50; ++i)
    {
        juce::MemoryBlock noise ((size_t) (1 + random.nextInt (300)));
        random.fillBitsRandomly (noise.getData(), noise.getSize());
        assetFrom (noise);
    }

    // A hostile asset in a stored canvas is dropped; the canvas loads.
    CanvasTestProcessor processor;
    CanvasState state (processor);
    CanvasState::LoadOptions options;
    options.loadAssets = true;
    options.fromOutside = true;
    EXPECT_TRUE (state.loadCanvasState (canvasWithAsset (deepSvg), options).accepted);
    EXPECT_EQ (state.getAsset (Asset::computeKey (deepSvg.getData(), deepSvg.getSize()), false), nullptr);

    // A zlib stream that would unpack beyond the limit is refused part way.
    juce::MemoryBlock zeros ((size_t) 4 * 1024 * 1024, true);
    juce::MemoryOutputStream zipped;

    {
        juce::GZIPCompressorOutputStream zip (zipped, 9);
        zip.write (zeros.getData(), zeros.getSize());
    }

    juce::MemoryBlock unzipped;
    EXPECT_FALSE (CanvasDataSafety::inflateZlib (zipped.getData(), zipped.getDataSize(), unzipped, 1024 * 1024));
    EXPECT_TRUE (CanvasDataSafety::inflateZlib (zipped.getData(), zipped.getDataSize(), unzipped, 8 * 1024 * 1024));
    EXPECT_EQ (unzipped.getSize(), zeros.getSize());
}

namespace
{
    struct DropFixture : ::testing::Test
    {
        DropFixture()
        {
            canvas.state.loadCanvasState ({}, {});
            juce::ValueTree image ("Image", { { "id", "target" } });
            canvas.view().appendChild (image, nullptr);
            canvas.builder->updateComponents();
            canvas.builder->deleteRetiredItems();
            item = canvas.itemFor (image);
        }

        juce::File write (const juce::String& name, const juce::MemoryBlock& bytes)
        {
            auto file = folder.folder.getChildFile (name);
            file.replaceWithData (bytes.getData(), bytes.getSize());
            return file;
        }

        CanvasMessageRecorder recorder;
        LiveCanvas canvas;
        TemporaryFolder folder;
        GuiItem* item = nullptr;
    };
}

TEST_F (DropFixture, OnlyAFileNamedUiBinIsTaken)
{
    ASSERT_NE (item, nullptr);
    const auto good = builtInCanvasBytes();

    EXPECT_TRUE (item->isInterestedInFileDrag ({ write ("ui.bin", good).getFullPathName() }));
    EXPECT_FALSE (item->isInterestedInFileDrag ({ write ("UI.bin", good).getFullPathName() }));
    EXPECT_FALSE (item->isInterestedInFileDrag ({ folder.folder.getChildFile ("missing/ui.bin").getFullPathName() }));

    auto folderNamedLikeIt = folder.folder.getChildFile ("dir").getChildFile ("ui.bin");
    folderNamedLikeIt.createDirectory();
    EXPECT_FALSE (item->isInterestedInFileDrag ({ folderNamedLikeIt.getFullPathName() }));

    item->fileDragEnter ({ write ("ui.bin", good).getFullPathName() }, 0, 0);
    EXPECT_TRUE (canvas.builder->getDraggedFileText().endsWith ("ui.bin"));
    item->fileDragExit ({ write ("ui.bin", good).getFullPathName() });
    EXPECT_TRUE (canvas.builder->getDraggedFileText().isEmpty());
}

TEST_F (DropFixture, ADroppedCanvasReplacesTheItemsLater)
{
    juce::ValueTree other ("Something");
    item->filesDropped ({ write ("ui.bin", bytesOf (other)).getFullPathName() }, 0, 0);
    EXPECT_EQ (recorder.messages, juce::StringArray ({ "Error: Invalid UI file" }));
    EXPECT_EQ (canvas.view().getChild (0).getProperty ("id").toString(), "target") << "the canvas is unchanged";

    recorder.messages.clear();
    juce::Component::SafePointer<juce::Component> dropped (item);
    item->filesDropped ({ write ("ui.bin", builtInCanvasBytes()).getFullPathName() }, 0, 0);
    EXPECT_TRUE (recorder.messages.isEmpty());
    EXPECT_NE (dropped.getComponent(), nullptr) << "the item that took the drop lives on until later";
    EXPECT_NE (canvas.view().getChild (0).getProperty ("id").toString(), "target");

    EXPECT_TRUE (pumpMessagesUntil ([&] { return dropped == nullptr; }));
}
