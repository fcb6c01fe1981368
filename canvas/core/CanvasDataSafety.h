#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

/*  Checks for canvas data that comes from outside the program (a host project's chunk, a
    dropped "ui.bin"): bytes are looked at before the JUCE decoders see them, so that
    damaged or hostile data can neither crash the decoders nor make them allocate or loop
    beyond reason. Data that fails a check is treated as holding nothing.
*/
namespace Quorvex::TheOrlith::CanvasDataSafety
{
    /** Limits of what the canvas accepts from outside. */
    constexpr int maxImageSide = 16384;
    constexpr juce::int64 maxImagePixels = 64 * 1024 * 1024;
    constexpr int maxXmlDepth = 200;
    constexpr int maxSvgUseChain = 16;
    constexpr size_t maxUnzippedAssetBytes = (size_t) 512 * 1024 * 1024;
    constexpr int maxGuiNodes = 20000;

    /** The pixel size a PNG, JPEG or GIF header states; false when the bytes are none of them. */
    bool readImageSize (const void* data, size_t size, int& width, int& height);

    /** Whether juce::Drawable::createFromImageData may be given the bytes: an image whose
        header states a reasonable size, or text whose XML nests at most maxXmlDepth deep
        and whose SVG "use" references form no chain longer than maxSvgUseChain (nor a
        circle). */
    bool isSafeToDecode (const void* data, size_t size);

    /** The maximum element nesting of an XML text (comments, CDATA, declarations and
        quoted attribute values skipped); stops counting once it passes the limit. */
    int measureXmlDepth (const char* text, size_t size, int limit);

    /** Inflates a zlib stream into 'out', giving up (false) when the stream is damaged or
        would inflate to more than maxBytes. */
    bool inflateZlib (const void* data, size_t size, juce::MemoryBlock& out, size_t maxBytes = maxUnzippedAssetBytes);

    /** Counts the nodes of a tree (the root included), stopping once the count passes limit. */
    int countNodes (const juce::ValueTree& tree, int limit);
}
