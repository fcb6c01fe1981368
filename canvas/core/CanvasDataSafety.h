#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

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

/** As deep as a canvas tree from outside may nest: the limit its binary stream is
        checked against (Quorvex::TreeStreamCheck), so a canvas document given as XML
        text gets no more room than the same document stored. */
constexpr int maxGuiDepth = 64;

/** The pixel size a PNG, JPEG or GIF header states; false when the bytes are none of them. */
bool readImageSize (const void* data, size_t size, int& width, int& height);

/** Whether the bytes may be decoded: an image whose header states a reasonable size,
        or text whose XML nests at most maxXmlDepth deep, whose SVG "use" references form
        no chain longer than maxSvgUseChain (nor a circle), and whose SVG images are
        embedded PNG or JPEG data that decodePngOrJpeg reads whole (JUCE's SVG parser
        would decode them with its own loaders, or open the file a link names). A PNG or
        a JPEG that passes still goes to decodePngOrJpeg, not to JUCE's loaders. */
bool isSafeToDecode (const void* data, size_t size);

/** Whether the bytes begin like a PNG / a JPEG, as JUCE's image loaders tell. */
bool isPng (const void* data, size_t size);
bool isJpeg (const void* data, size_t size);

/** Decodes a PNG or a JPEG from outside with the system's libpng and libjpeg, used so
        that an error in the data ends the decode, not the process: JUCE's own PNG and JPEG
        loaders, built against these libraries here, crash on the first error they meet
        (a file cut short, a wrong checksum). Gives what JUCE's loaders make of whole data:
        an RGB image, or a premultiplied ARGB one for a PNG with transparency. Data that is
        damaged or cut short, an image beyond the size limits and anything else give an
        invalid image. */
juce::Image decodePngOrJpeg (const void* data, size_t size);

/** The maximum element nesting of an XML text (comments, CDATA, declarations and
        quoted attribute values skipped); stops counting once it passes the limit. */
int measureXmlDepth (const char* text, size_t size, int limit);

/** Inflates a zlib stream into 'out', giving up (false) when the stream is damaged or
        would inflate to more than maxBytes. */
bool inflateZlib (const void* data, size_t size, juce::MemoryBlock& out, size_t maxBytes = maxUnzippedAssetBytes);

/** Counts the nodes of a tree (the root included), stopping once the count passes limit. */
int countNodes (const juce::ValueTree& tree, int limit);

/** Reads a canvas document from XML text (juce::ValueTree::fromXml), with the limits
        of a stored canvas: text whose elements nest deeper than maxGuiDepth is not given
        to the XML parser (which recurses once per level, at a cost that grows with the
        square of the depth), and a document of more than maxGuiNodes nodes is refused.
        Refused or unreadable text gives an invalid tree. */
juce::ValueTree readGuiTreeFromXml (const juce::String& text);
}
