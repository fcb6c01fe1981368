/*
 * Feeds damaged, oversized and malformed canvas data to the code that takes in host chunks,
 * dropped files and assets, and checks what is left afterwards. Trees are serialised to bytes
 * first, so they go through the same reading as real data. Host chunks go to setStateInformation
 * and files to an item's drop callbacks, with a recorder collecting the messages shown. Asset
 * bytes are also tried directly, against the checks that run before decoding and against the
 * decoders' results. The two entrances differ on refusal: a chunk gives the default canvas, a
 * dropped file changes nothing.
 */
#include "canvas/core/CanvasDataSafety.h"
#include "canvas/core/RootContainer.h"
#include "data/BuiltInData.h"

#include "support/CanvasTestSupport.h"
#include "support/MessageLoop.h"
#include "support/DamagedBytes.h"
#include "support/TestWrapper.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Quorvex::TheOrlith;
using namespace QeltaTest;

/*  Canvas data from outside the program (a host project's chunk, a dropped "ui.bin") may be
    damaged, truncated or made to harm: it must never crash or hang the plug-in, and what
    cannot be used gives a message and the default canvas (a host's chunk) or leaves the
    canvas as it was (a dropped file).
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

    // The key is the true digest of the data, so the asset passes the key check and can be dropped
    // just for what its bytes contain. It sits directly in "Assets", the uncompressed form.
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
        // The default canvas is loaded first so that build() finds a view to make items from.
        LiveCanvas() : CanvasFixtureBase (false) { state.loadCanvasState ({}, {}); build(); }

        // The id alone is not enough, because the built-in canvas has a view called "root" too.
        // The default one is told apart by having no children.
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

    // A fixed seed, so a failing round number leads to the same bytes on the next run.
    juce::Random random (20241215);
    constexpr int rounds = 240;
    int refused = 0;

    for (int round = 0; round < rounds; ++round)
    {
        juce::MemoryBlock bytes;

        // Takes the four kinds of damage in turn, 60 rounds each out of 240.
        switch (round % 4)
        {
            case 0: // random bytes behind a plausible start
                // The eleven letters and their terminating zero make 12 bytes, the form in which a
                // stored tree's type name begins. The reader therefore gets past the name and
                // meets the noise behind it.
                bytes.append ("CanvasState", 12);
                bytes.setSize (12 + (size_t) random.nextInt (400), true);
                random.fillBitsRandomly (static_cast<char*> (bytes.getData()) + 12, bytes.getSize() - 12);
                break;

            case 1: bytes = DamagedBytes::truncated (random, good); break;
            case 2: bytes = DamagedBytes::withChangedBytes (random, good, 6); break;

            default: // a run of bytes repeated in the middle
            {
                // Copies everything before this offset, then up to 63 bytes from it, then
                // everything from it again, so a run appears twice. The jmin keeps the extra copy
                // inside the block: 10 bytes before the end, a length of 63 is reduced to 10.
                const auto at = (size_t) random.nextInt ((int) good.getSize());
                const auto length = (size_t) random.nextInt (64);
                bytes.append (goodBytes, at);
                bytes.append (goodBytes + at, juce::jmin (length, good.getSize() - at));
                bytes.append (goodBytes + at, good.getSize() - at);
                break;
            }
        }

        // Messages pile up over the rounds, so a refusal in this round shows as growth against
        // this count.
        const auto messagesBefore = recorder.messages.size();
        canvas.state.setStateInformation (bytes.getData(), (int) bytes.getSize());
        // Every load rebuilds the items and retires the old ones. No messages run in this loop, so
        // they are deleted by hand.
        canvas.builder->deleteRetiredItems();

        // Holds for every round, refused or not: there is always a view and an item built from it.
        // Stopping here keeps the checks that follow from using an invalid canvas.
        ASSERT_TRUE (canvas.view().isValid()) << "round " << round;
        ASSERT_NE (canvas.builder->getRootItem(), nullptr) << "round " << round;

        // A round without a message has no further demands on it, since small damage may leave a
        // canvas that still loads.
        if (recorder.messages.size() > messagesBefore)
        {
            ++refused;
            EXPECT_TRUE (canvas.showsTheDefaultCanvas()) << "round " << round;
        }
    }

    // Makes sure that the refusing path was reached at least once; otherwise the expectation
    // inside the loop might never have run.
    EXPECT_GT (refused, 0) << "damaged asset blocks are told";

    // The good canvas still loads afterwards.
    canvas.state.setStateInformation (good.getData(), (int) good.getSize());
    EXPECT_EQ (canvas.view().getProperty ("id").toString(), "root");
    // The children show that the real canvas came back, since the default one has the same id but
    // none.
    EXPECT_GT (canvas.view().getNumChildren(), 0);
}

TEST (UntrustedCanvasData, HostileTreesAndBlobsGiveTheDefaultCanvas)
{
    CanvasMessageRecorder recorder;
    LiveCanvas canvas;

    auto hugeView = juce::ValueTree::readFromData (Quorvex::BuiltInData::canvasStateTree, (size_t) Quorvex::BuiltInData::canvasStateTreeSize);
    // Getting a child gives a handle to the same node, so this changes hugeView itself. The rest
    // of the canvas stays intact, which leaves the width as the one reason for refusal.
    hugeView.getChildWithName ("magic").getChildWithName ("View").setProperty ("width", 1.0e9, nullptr);

    juce::ValueTree manyNodes ("CanvasState");
    juce::ValueTree magic ("magic");
    juce::ValueTree flood ("View");

    // Ten nodes more than the limit allows. Tying the number to the constant keeps the case valid
    // if the limit changes.
    for (int i = 0; i < CanvasDataSafety::maxGuiNodes + 10; ++i)
        flood.appendChild (juce::ValueTree ("Image"), nullptr);

    magic.appendChild (flood, nullptr);
    manyNodes.appendChild (magic, nullptr);

    juce::ValueTree badZip ("CanvasState");
    juce::ValueTree assets ("Assets");
    // Starts with a proper zlib header, so the failure comes from inflating the rest and not from
    // the first two bytes. The size of 18 leaves out the terminating zero.
    assets.setProperty ("ZippedAssets", juce::MemoryBlock ("\x78\x5e not zlib at all", 18), nullptr);
    badZip.appendChild (assets, nullptr);

    juce::ValueTree notBinary ("CanvasState");
    juce::ValueTree textAssets ("Assets");
    // A string where binary data belongs, so no block can be taken from the property at all.
    textAssets.setProperty ("ZippedAssets", "text", nullptr);
    notBinary.appendChild (textAssets, nullptr);

    for (const auto& tree : { hugeView, manyNodes, badZip, notBinary })
    {
        // Cleared for each tree, so the count below means exactly one message per refusal, neither
        // silence nor repeats.
        recorder.messages.clear();
        const auto bytes = bytesOf (tree);
        canvas.state.setStateInformation (bytes.getData(), (int) bytes.getSize());
        EXPECT_EQ (recorder.messages.size(), 1);
        EXPECT_TRUE (canvas.showsTheDefaultCanvas());
    }

    // Streams whose counts the bytes cannot hold, or nested without end, are no canvas at all.
    const juce::uint8 hugeCount[] = { 'C', 0, 4, 0xff, 0xff, 0xff, 0x7f };
    // Read as a stored tree, the seven bytes are the name "C", then a 4 announcing four length
    // bytes, then 0x7fffffff in little-endian order: 2147483647 properties in a stream that ends
    // right there.
    canvas.state.setStateInformation (hugeCount, (int) sizeof (hugeCount));

    juce::MemoryOutputStream deep;

    // Each level writes a name, zero properties and one child, so the next level is that child.
    // After 5000 levels the innermost still announces a child that the stream does not contain.
    for (int i = 0; i < 5000; ++i)
    {
        deep.writeString (i == 0 ? "CanvasState" : "magic");
        deep.writeCompressedInt (0);
        deep.writeCompressedInt (1);
    }

    canvas.state.setStateInformation (deep.getData(), (int) deep.getDataSize());
    // Here it is enough that both calls return and a view is still there.
    EXPECT_TRUE (canvas.view().isValid());
}

TEST (UntrustedCanvasData, AssetBlobsTheDecodersCannotBeTrustedWith)
{
    // An image header stating a size no canvas needs.
    auto png = pngData (4, 4);
    auto* bytes = static_cast<juce::uint8*> (png.getData());
    // A PNG has 8 signature bytes, then 4 for the chunk length and 4 for its type, so the width
    // starts at offset 16, highest byte first: 0x000186a0 is 100000.
    bytes[16] = 0x00; bytes[17] = 0x01; bytes[18] = 0x86; bytes[19] = 0xa0;   // width 100000
    EXPECT_FALSE (CanvasDataSafety::isSafeToDecode (png.getData(), png.getSize()));
    // An asset object is still made from refused bytes; it just has no content.
    EXPECT_FALSE (assetFrom (png)->hasContent());

    // SVG nested deeper than any drawing.
    juce::String deep ("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">");

    // The groups are opened and never closed, so a parser that calls itself for each level would
    // go 20000 calls deep.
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
        // The three bodies close the circle in different ways: a link to itself, two links to each
        // other, and a link to the element that contains it.
        auto svg = svgData (10, 10, body);
        EXPECT_FALSE (CanvasDataSafety::isSafeToDecode (svg.getData(), svg.getSize())) << body;
    }

    // Keeps the check from simply refusing every "use": this link points at a path that leads
    // nowhere further.
    auto linked = svgData (10, 10, "<defs><path id=\"p\" d=\"M0 0 L5 5 L0 5 Z\"/></defs><use xlink:href=\"#p\"/>");
    EXPECT_TRUE (CanvasDataSafety::isSafeToDecode (linked.getData(), linked.getSize())) << "an ordinary link is fine";

    // Bytes that start like a font but are none, and random bytes.
    juce::MemoryBlock fakeFont ("\x00\x01\x00\x00 not really a font", 23);
    EXPECT_FALSE (assetFrom (fakeFont)->hasContent());

    juce::Random random (7);

    for (int i = 0; i < 50; ++i)
    {
        // Between 1 and 300 bytes, so the block is never empty.
        juce::MemoryBlock noise ((size_t) (1 + random.nextInt (300)));
        random.fillBitsRandomly (noise.getData(), noise.getSize());
        // Nothing is expected of the result, because random bytes have no required outcome; the
        // call just has to return.
        assetFrom (noise);
    }

    // A hostile asset in a stored canvas is dropped; the canvas loads.
    CanvasTestProcessor processor;
    CanvasState state (processor);
    CanvasState::LoadOptions options;
    options.loadAssets = true;
    options.fromOutside = true;
    // The load is accepted even though its one asset is unusable. The expectation after it shows
    // that the asset was left out and not registered empty.
    EXPECT_TRUE (state.loadCanvasState (canvasWithAsset (deepSvg), options).accepted);
    EXPECT_EQ (state.getAsset (Asset::computeKey (deepSvg.getData(), deepSvg.getSize()), false), nullptr);

    // A zlib stream that would unpack beyond the limit is refused part way.
    juce::MemoryBlock zeros ((size_t) 4 * 1024 * 1024, true);
    juce::MemoryOutputStream zipped;

    {
        // The inner block matters: the compressor writes its last bytes when it is destroyed, so
        // the zipped stream is complete only after the closing brace.
        juce::GZIPCompressorOutputStream zip (zipped, 9);
        zip.write (zeros.getData(), zeros.getSize());
    }

    juce::MemoryBlock unzipped;
    // The 4 MB of zeros lie between the two limits: 1 MB must refuse them and 8 MB must let them
    // through. The stream is the same both times, so the limit alone makes the difference.
    EXPECT_FALSE (CanvasDataSafety::inflateZlib (zipped.getData(), zipped.getDataSize(), unzipped, 1024 * 1024));
    EXPECT_TRUE (CanvasDataSafety::inflateZlib (zipped.getData(), zipped.getDataSize(), unzipped, 8 * 1024 * 1024));
    // The same block was used for the refused attempt, so an exact size also shows that nothing
    // from it is left in front of the result.
    EXPECT_EQ (unzipped.getSize(), zeros.getSize());
}

/** Every cut of a real image, each in an allocation of exactly its size (so that under
    AddressSanitizer a read past its end is caught): the checks read within the bytes, and
    what they let through decodes or is dropped without harm. */
TEST (UntrustedCanvasData, EveryCutOfARealImageIsCheckedWithinItsBytes)
{
    juce::Image picture (juce::Image::ARGB, 5, 3, true);
    picture.clear ({ 0, 0, 5, 3 }, juce::Colours::orange);
    picture.setPixelAt (2, 1, juce::Colours::blue);

    juce::MemoryOutputStream jpeg;
    juce::JPEGImageFormat().writeImageToStream (picture, jpeg);

    // Made by ImageMagick: a 3 x 2 GIF89a with a global colour table, a graphic control
    // extension (one colour transparent) and one image.
    const juce::uint8 gif[] = { 0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x03, 0x00, 0x02, 0x00, 0xf1, 0x00, 0x00, 0xff, 0x00, 0x00,
                                0x33, 0x66, 0x99, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x02,
                                0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x02, 0x00, 0x00, 0x02, 0x04, 0x4c, 0x14, 0x10,
                                0x05, 0x00, 0x3b };

    juce::MemoryBlock svg;
    // Must stop the test on failure: an empty block has no cuts, and the loop over its lengths
    // would do nothing.
    ASSERT_TRUE (juce::File (QELTA_SOURCE_DIR).getChildFile ("tests/canvas/fixtures/art/qelta-mark.svg").loadFileAsData (svg));

    // A width of 0 marks a format with no pixel size to read from a header. For the SVG,
    // readImageSize is expected to return false.
    const struct { const char* what; juce::MemoryBlock bytes; int width, height; } images[] {
        { "PNG",  pngData (5, 3),                                  5, 3 },
        { "JPEG", jpeg.getMemoryBlock(),                           5, 3 },
        { "GIF",  juce::MemoryBlock (gif, sizeof (gif)),           3, 2 },
        { "SVG",  svg,                                             0, 0 },
    };

    for (const auto& image : images)
    {
        SCOPED_TRACE (image.what);

        // The whole image is read and decoded.
        int width = -1, height = -1;
        // Both variables start at -1, which no image has, so values that were never written cannot
        // pass the comparison below.
        EXPECT_EQ (CanvasDataSafety::readImageSize (image.bytes.getData(), image.bytes.getSize(), width, height), image.width > 0);

        if (image.width > 0)
        {
            EXPECT_EQ (width, image.width);
            EXPECT_EQ (height, image.height);
        }

        EXPECT_TRUE (CanvasDataSafety::isSafeToDecode (image.bytes.getData(), image.bytes.getSize()));
        // Shows that the checks let real images through, which a check refusing everything would
        // fail.
        EXPECT_TRUE (assetFrom (image.bytes)->hasContent());

        // Runs from the empty block up to one byte short of the whole image.
        for (size_t length = 0; length < image.bytes.getSize(); ++length)
        {
            SCOPED_TRACE (juce::String ((int) length) + " bytes");
            const juce::MemoryBlock cut (image.bytes.getData(), length);

            int w = 0, h = 0;
            // The results are dropped on purpose. A PNG cut at 24 bytes has its full width and
            // height but no picture data, so the right answer depends on the cut; what counts is
            // that the calls stay within the bytes.
            CanvasDataSafety::readImageSize (cut.getData(), cut.getSize(), w, h);
            CanvasDataSafety::isSafeToDecode (cut.getData(), cut.getSize());
            assetFrom (cut);
        }
    }
}

namespace
{
    // Mixes three alpha values, 0x80 for the ground, 0xff for the red pixel and 0x20 for the green
    // one, so a mistake in handling transparency shows up when pixels are compared.
    juce::MemoryBlock pngWithTransparency()
    {
        juce::Image image (juce::Image::ARGB, 6, 4, true);
        image.clear ({ 0, 0, 6, 4 }, juce::Colour (0x80336699));
        image.setPixelAt (1, 1, juce::Colours::red);
        image.setPixelAt (4, 2, juce::Colour (0x2000ff00));
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    // JPEG works in blocks of 8 by 8 pixels. At 9 by 7 the picture fills no whole number of them,
    // so the padding at the right and bottom edges is covered, and the dark area adds sharp
    // borders.
    juce::MemoryBlock jpegData()
    {
        juce::Image image (juce::Image::RGB, 9, 7, true);
        image.clear ({ 0, 0, 9, 7 }, juce::Colours::orange);
        image.clear ({ 2, 2, 4, 3 }, juce::Colours::darkblue);
        juce::MemoryOutputStream out;
        juce::JPEGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    // Made by ImageMagick: an interlaced 4 x 3 palette PNG, and a 3 x 2 16-bit grey one.
    const juce::uint8 palettePng[] = { 0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
        0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x03, 0x08, 0x03, 0x00, 0x00, 0x01, 0xf4, 0x2d, 0x6e, 0x62, 0x00, 0x00, 0x00,
        0x09, 0x50, 0x4c, 0x54, 0x45, 0x33, 0x66, 0x99, 0x00, 0xff, 0x00, 0x99, 0x32, 0x4c, 0x52, 0xb7, 0x92, 0x3d, 0x00, 0x00,
        0x00, 0x11, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0x60, 0x60, 0x60, 0x64, 0x40, 0x00, 0x26, 0x06, 0x06, 0x00, 0x00,
        0x27, 0x00, 0x04, 0xc9, 0x8e, 0x91, 0xdd, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82 };
    const juce::uint8 grey16Png[] = { 0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
        0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x10, 0x00, 0x00, 0x00, 0x00, 0xe8, 0x8f, 0xe5, 0x85, 0x00, 0x00, 0x00,
        0x16, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0x60, 0x60, 0x60, 0x60, 0x60, 0x60, 0x60, 0xfc, 0xff, 0x9f, 0x81, 0x81,
        0x81, 0x01, 0x00, 0x0b, 0x0a, 0x02, 0x00, 0x69, 0xfd, 0x45, 0xa0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae,
        0x42, 0x60, 0x82 };

    // Takes the block by value, so the caller's bytes stay intact. The xor with a non-zero number
    // always gives a different byte. The index must lie inside the block.
    juce::MemoryBlock withByteChanged (juce::MemoryBlock block, size_t index)
    {
        static_cast<juce::uint8*> (block.getData())[index] ^= 0x5a;
        return block;
    }

    // The length must not exceed the block's size, since that many bytes are copied from it.
    juce::MemoryBlock cut (const juce::MemoryBlock& block, size_t length)
    {
        return { block.getData(), length };
    }

    // The filled rectangle could be drawn without the image. An SVG built here that ends up with
    // no content has therefore been dropped as a whole, not just lost its picture. The link goes
    // into the text unescaped.
    juce::MemoryBlock svgWithImage (const juce::String& link)
    {
        const juce::String text ("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                                 "viewBox=\"0 0 10 10\"><rect width=\"10\" height=\"10\" style=\"fill:#123456\"/>"
                                 "<image x=\"0\" y=\"0\" width=\"6\" height=\"4\" xlink:href=\"" + link + "\"/></svg>");
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    // The type is taken as given and not compared with the bytes, which lets a test label a PNG as
    // a JPEG.
    juce::String embedded (const juce::String& type, const juce::MemoryBlock& bytes)
    {
        return "data:" + type + ";base64," + juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
    }
}

/** Whole PNGs and JPEGs decode to the very pixels JUCE's own loaders give them. */
TEST (UntrustedCanvasData, WholePngsAndJpegsDecodeAsJuceDecodesThem)
{
    const struct { const char* what; juce::MemoryBlock bytes; } images[] {
        { "PNG with transparency",     pngWithTransparency() },
        { "opaque PNG",                pngData (5, 3, juce::Colours::teal) },
        { "interlaced palette PNG",    juce::MemoryBlock (palettePng, sizeof (palettePng)) },
        { "16-bit grey PNG",           juce::MemoryBlock (grey16Png, sizeof (grey16Png)) },
        { "JPEG",                      jpegData() },
    };

    for (const auto& image : images)
    {
        SCOPED_TRACE (image.what);
        // Both decoders get the same bytes, so no expected pixels need to be kept here; JUCE's
        // result is the measure.
        const auto ours = CanvasDataSafety::decodePngOrJpeg (image.bytes.getData(), image.bytes.getSize());
        const auto juces = juce::ImageFileFormat::loadFrom (image.bytes.getData(), image.bytes.getSize());
        ASSERT_TRUE (ours.isValid());
        ASSERT_TRUE (juces.isValid());
        EXPECT_EQ (ours.getFormat(), juces.getFormat());
        // Stops on a mismatch because the loops below use one set of coordinates for both images.
        ASSERT_EQ (ours.getBounds(), juces.getBounds());

        // Counted instead of expected one by one, so a wrong decoder gives one failure and not one
        // per pixel.
        int different = 0;

        for (int y = 0; y < ours.getHeight(); ++y)
            for (int x = 0; x < ours.getWidth(); ++x)
                different += ours.getPixelAt (x, y) != juces.getPixelAt (x, y) ? 1 : 0;

        EXPECT_EQ (different, 0);
        EXPECT_TRUE (assetFrom (image.bytes)->hasContent());
    }
}

/** Damaged PNGs and JPEGs, and SVG images that JUCE would decode with its own loaders or
    read from a file, give no picture: they neither crash nor hang the plug-in. */
TEST (UntrustedCanvasData, DamagedPicturesAndSvgImagesThatWouldReachJucesLoadersGiveNothing)
{
    TemporaryFolder folder;
    const auto png = pngWithTransparency();
    const auto jpeg = jpegData();

    const auto pipe = folder.folder.getChildFile ("pipe.png");
    // Opening a pipe for reading waits until somebody writes to it, and nobody does here. A loader
    // that followed the link would hang the test.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto file = folder.folder.getChildFile ("picture.png");
    // A good picture, so if the SVG linking to it gives nothing, the link is the reason and not
    // the content.
    ASSERT_TRUE (file.replaceWithData (png.getData(), png.getSize()));

    // The letters PNG stand at offsets 1 to 3, as in a real file, but the first byte is an x and
    // not 0x89.
    juce::MemoryBlock notReallyPng ("xPNG and then nothing that libpng could read at all", 51);

    // Offset 30 lies in the header's checksum: 8 signature bytes, 4 of length, 4 of type and 13 of
    // data put it at 29 to 32. Counting from the end, 12 bytes of end chunk and 4 of checksum come
    // after the image data, so 20 back is still data. The cut at 40 keeps the 33 bytes up to the
    // end of the header and 7 of what follows.
    const struct { const char* what; juce::MemoryBlock bytes; bool pictured; } cases[] {
        { "a PNG",                                  png,                                              true },
        { "a PNG with a wrong header checksum",    withByteChanged (png, 30),                        false },
        { "a PNG with damaged image data",         withByteChanged (png, png.getSize() - 20),        false },
        { "bytes that JUCE takes for a PNG",       notReallyPng,                                     false },
        { "a JPEG cut in its image data",          cut (jpeg, jpeg.getSize() - 10),                  false },
        { "an SVG with a PNG in it",               svgWithImage (embedded ("image/png", png)),       true },
        { "an SVG with a cut PNG in it",           svgWithImage (embedded ("image/png", cut (png, 40))), false },
        { "an SVG with a cut JPEG in it",          svgWithImage (embedded ("image/jpeg", cut (jpeg, 200))), false },
        { "an SVG with a PNG called a JPEG",       svgWithImage (embedded ("image/jpeg", withByteChanged (png, 30))), false },
        { "an SVG with an image from a file",      svgWithImage (file.getFullPathName()),            false },
        { "an SVG with an image from a pipe",      svgWithImage (pipe.getFullPathName()),            false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The two cases that must have content keep this from passing with a loader that refuses
        // every picture.
        EXPECT_EQ (assetFrom (c.bytes)->hasContent(), c.pictured);
    }
}

namespace
{
    // Gives each test a built canvas with one image item to drop files on. The item is looked up
    // last, after the update and the deletion of retired items, so the pointer refers to one that
    // is still in use.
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

        // Replaces an earlier file of the same name, so a test can write "ui.bin" again with other
        // content.
        juce::File write (const juce::String& name, const juce::MemoryBlock& bytes)
        {
            auto file = folder.folder.getChildFile (name);
            file.replaceWithData (bytes.getData(), bytes.getSize());
            return file;
        }

        // Declared before the canvas, so it is already recording while the canvas is built and
        // outlives it.
        CanvasMessageRecorder recorder;
        LiveCanvas canvas;
        TemporaryFolder folder;
        // Not owned. It stays null if no item was found, and it dangles once a loaded canvas has
        // replaced the items.
        GuiItem* item = nullptr;
    };
}

TEST_F (DropFixture, OnlyAFileNamedUiBinIsTaken)
{
    ASSERT_NE (item, nullptr);
    const auto good = builtInCanvasBytes();

    EXPECT_TRUE (item->isInterestedInFileDrag ({ write ("ui.bin", good).getFullPathName() }));
    // Same content in a file that exists, so the difference in letter case alone decides.
    EXPECT_FALSE (item->isInterestedInFileDrag ({ write ("UI.bin", good).getFullPathName() }));
    // The name is right but the file was never written, so the name by itself is not enough.
    EXPECT_FALSE (item->isInterestedInFileDrag ({ folder.folder.getChildFile ("missing/ui.bin").getFullPathName() }));

    auto folderNamedLikeIt = folder.folder.getChildFile ("dir").getChildFile ("ui.bin");
    // Also makes the parent "dir". The path then exists and has the right name, but it is a
    // folder.
    folderNamedLikeIt.createDirectory();
    EXPECT_FALSE (item->isInterestedInFileDrag ({ folderNamedLikeIt.getFullPathName() }));

    item->fileDragEnter ({ write ("ui.bin", good).getFullPathName() }, 0, 0);
    EXPECT_TRUE (canvas.builder->getDraggedFileText().endsWith ("ui.bin"));
    // Leaving without a drop has to clear the text that entering has set.
    item->fileDragExit ({ write ("ui.bin", good).getFullPathName() });
    EXPECT_TRUE (canvas.builder->getDraggedFileText().isEmpty());
}

TEST_F (DropFixture, ADroppedCanvasReplacesTheItemsLater)
{
    // A readable tree of another type, so it is refused for what it is and not for damage.
    juce::ValueTree other ("Something");
    item->filesDropped ({ write ("ui.bin", bytesOf (other)).getFullPathName() }, 0, 0);
    EXPECT_EQ (recorder.messages, juce::StringArray ({ "Error: Invalid UI file" }));
    EXPECT_EQ (canvas.view().getChild (0).getProperty ("id").toString(), "target") << "the canvas is unchanged";

    recorder.messages.clear();
    // Becomes null when the component is deleted, so its end can be watched. The plain item
    // pointer would dangle without a sign.
    juce::Component::SafePointer<juce::Component> dropped (item);
    item->filesDropped ({ write ("ui.bin", builtInCanvasBytes()).getFullPathName() }, 0, 0);
    EXPECT_TRUE (recorder.messages.isEmpty());
    // The drop is handled in a method of this very item. Deleting it along with the old canvas
    // would destroy the object while its own code is still running.
    EXPECT_NE (dropped.getComponent(), nullptr) << "the item that took the drop lives on until later";
    EXPECT_NE (canvas.view().getChild (0).getProperty ("id").toString(), "target");

    // The deletion comes with a later message, so the loop has to run before the pointer turns
    // null.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return dropped == nullptr; }));
}

TEST_F (DropFixture, ADamagedDroppedCanvasIsRefusedAndTheCanvasStays)
{
    ASSERT_NE (item, nullptr);

    auto canvasWithView = [] (const juce::var& width) {
        juce::ValueTree tree ("CanvasState");
        juce::ValueTree magic ("magic");
        magic.appendChild (juce::ValueTree ("View", { { "width", width } }), nullptr);
        tree.appendChild (magic, nullptr);
        return tree;
    };

    auto canvasWithAssets = [&] (const juce::var& zipped) {
        // An ordinary width, so the assets are the one thing in these trees that can cause the
        // refusal.
        auto tree = canvasWithView (800);
        tree.appendChild (juce::ValueTree ("Assets", { { "ZippedAssets", zipped } }), nullptr);
        return tree;
    };

    const struct { const char* what; juce::ValueTree tree; } cases[] {
        { "a view wider than any screen", canvasWithView (1.0e9) },
        { "assets that are not a block", canvasWithAssets ("not a block") },
        { "assets that do not unpack", canvasWithAssets (juce::var (juce::MemoryBlock ("\x78\x5e garbage", 10))) },
    };

    const auto registered = canvas.state.getAssetStorage().assets.size();
    // With an empty storage, an unchanged count would prove nothing.
    ASSERT_GT (registered, 0u);

    // All cases share one canvas and one item. That works because a refused drop rebuilds nothing,
    // so the item pointer stays valid and each case starts from the same state.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        recorder.messages.clear();

        item->filesDropped ({ write ("ui.bin", bytesOf (c.tree)).getFullPathName() }, 0, 0);

        EXPECT_EQ (recorder.messages, juce::StringArray ({ "Error: Invalid UI file" }));
        EXPECT_EQ (canvas.view().getChild (0).getProperty ("id").toString(), "target") << "the canvas is unchanged";
        EXPECT_EQ (canvas.state.getAssetStorage().assets.size(), registered) << "no asset was dropped";
    }
}
