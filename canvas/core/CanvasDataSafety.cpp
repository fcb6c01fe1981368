/*
 * Screens bytes, XML text and zlib streams so that image decoders and recursive parsers meet
 * bounded input. isSafeToDecode first asks readImageSize for a size stated in the header, and the
 * limits alone then decide. Other bytes are taken as text: the flat scan of measureXmlDepth runs
 * before the XML is parsed, because the parser and the SVG walks after it recurse once per level.
 * readGuiTreeFromXml reuses that scan with a tighter limit and then counts nodes, while
 * inflateZlib stands apart and caps what a stream may grow to. The functions share no state, only
 * the limits of the header.
 */
#include "canvas/core/CanvasDataSafety.h"

#include <map>

namespace Quorvex::TheOrlith::CanvasDataSafety
{

namespace
{
    juce::uint32 bigEndian32 (const juce::uint8* p)
    {
        // The casts come before the shifts because a byte promotes to a signed int, and a top byte
        // of 0x80 or more shifted by 24 would not fit in one.
        return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | p[3];
    }
    int bigEndian16 (const juce::uint8* p) { return (p[0] << 8) | p[1]; }
    int littleEndian16 (const juce::uint8* p) { return p[0] | (p[1] << 8); }

    bool isReasonable (juce::int64 w, juce::int64 h)
    {
        // The sides are tested before the product, and the 64-bit type keeps the product from
        // overflowing. 16384 x 4096 is exactly maxImagePixels and passes; 16384 x 4097 does not. A
        // side of zero passes here, though decodePngOrJpeg refuses it.
        return w >= 0 && h >= 0 && w <= maxImageSide && h <= maxImageSide && w * h <= maxImagePixels;
    }

    // Hops from segment to segment until a frame header gives the size. At the top of the loop pos
    // must stand on the 0xff of a marker; width and height are written only when the result is
    // true.
    bool readJpegSize (const juce::uint8* p, size_t size, int& width, int& height)
    {
        size_t pos = 2;

        while (pos + 4 <= size)
        {
            if (p[pos] != 0xff)
                return false;

            const auto marker = p[pos + 1];

            if (marker == 0xff)
            {
                ++pos;
                continue;
            } // fill byte
            // These markers stand alone, with no length field after them, so only their two bytes
            // are skipped.
            if (marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7) || marker == 0x01)
            {
                pos += 2;
                continue;
            }
            if (marker == 0xd9 || marker == 0xda) // end, or scan data before any frame
                return false;

            const auto length = (size_t) bigEndian16 (p + pos + 2);

            // The length counts its own two bytes, so a smaller value cannot be valid.
            if (length < 2)
                return false;

            // 0xc4, 0xc8 and 0xcc lie within the range of the frame markers but carry no frame
            // size.
            const bool isFrame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;

            if (isFrame)
            {
                // Marker (2), length (2), sample precision (1), height (2) and width (2) make the
                // nine bytes read here; the height comes first.
                if (pos + 9 > size)
                    return false;

                height = bigEndian16 (p + pos + 5);
                width = bigEndian16 (p + pos + 7);
                return true;
            }

            pos += 2 + length;
        }

        return false;
    }

    // Compares addresses, not contents, and an element does not count as its own ancestor, so
    // callers test for equality separately.
    bool isAncestorOf (const juce::XmlElement& ancestor, const juce::XmlElement& element)
    {
        for (auto* child : ancestor.getChildIterator())
            if (child == &element || isAncestorOf (*child, element))
                return true;

        return false;
    }

    /** Whether JUCE's SVG parser can follow every "use" link of the document to an end: no
        link may name the link itself or one of its ancestors, and chains of links to
        further links end within maxSvgUseChain steps. */
    bool svgUseLinksAreSafe (const juce::XmlElement& root)
    {
        std::map<juce::String, const juce::XmlElement*> byId;
        juce::Array<const juce::XmlElement*> uses;

        std::function<void (const juce::XmlElement&)> collect = [&] (const juce::XmlElement& e) {
            const auto id = e.getStringAttribute ("id");

            // When an id occurs twice, the first element in document order keeps it.
            if (id.isNotEmpty() && byId.find (id) == byId.end())
                byId[id] = &e;

            if (e.hasTagNameIgnoringNamespace ("use"))
                uses.add (&e);

            for (auto* child : e.getChildIterator())
                collect (*child);
        };

        collect (root);

        for (auto* use : uses)
        {
            const auto* current = use;

            for (int step = 0;; ++step)
            {
                // Steps 0 to 15 may run, so a chain of 16 "use" elements ending at another kind of
                // element passes and a 17th fails. This also ends a circle that the start only
                // leads into, such as a to b to c to b.
                if (step >= maxSvgUseChain)
                    return false;

                const auto link = current->getStringAttribute ("xlink:href");

                if (! link.startsWithChar ('#'))
                    break;

                auto found = byId.find (link.substring (1));

                if (found == byId.end())
                    break;

                const auto* target = found->second;

                // The target is compared with the link being followed and with the one the walk
                // began at, so a circle back to the start is found at once rather than at the step
                // limit.
                if (target == current || isAncestorOf (*target, *current) || target == use
                    || isAncestorOf (*target, *use))
                    return false;

                if (! target->hasTagNameIgnoringNamespace ("use"))
                    break;

                current = target;
            }
        }

        return true;
    }

    /** Whether an image link of an SVG is safe for JUCE's SVG parser, which decodes
        embedded PNG and JPEG data with JUCE's loaders and opens the file any other link
        names: only no link, embedded data JUCE does not take, or embedded data that
        decodePngOrJpeg reads whole (or a GIF of a reasonable size) pass. */
    bool isSafeImageLink (const juce::String& link)
    {
        if (link.isEmpty())
            return true;

        if (! link.startsWith ("data:"))
            return false;

        // Read as JUCE's SVG parser reads it.
        const auto comma = link.indexOf (",");
        // For "data:image/png;base64,AAAA" the comma is at 21, so format is "image/png;base64",
        // the semicolon is at 9 in it and type is "image/png".
        const auto format = link.substring (5, comma).trim();
        const auto semicolon = format.indexOf (";");
        const auto type = format.substring (0, semicolon).trim();

        if (! format.substring (semicolon + 1).trim().equalsIgnoreCase ("base64")
            || ! (type.equalsIgnoreCase ("image/png") || type.equalsIgnoreCase ("image/jpeg")))
            return true;

        juce::MemoryOutputStream bytes;

        if (! juce::Base64::convertFromBase64 (bytes, link.substring (comma + 1).removeCharacters ("\t\n\r ")))
            return true;

        // JUCE picks the loader by the bytes, whatever the type says.
        if (isPng (bytes.getData(), bytes.getDataSize()) || isJpeg (bytes.getData(), bytes.getDataSize()))
            return decodePngOrJpeg (bytes.getData(), bytes.getDataSize()).isValid();

        int width = 0, height = 0;

        // PNG and JPEG data has returned above, so a size found here comes from a GIF header. Data
        // that begins with "GIF" but gives no size is refused below.
        if (readImageSize (bytes.getData(), bytes.getDataSize(), width, height))
            return isReasonable (width, height);

        return bytes.getDataSize() < 3 || std::memcmp (bytes.getData(), "GIF", 3) != 0;
    }

    bool svgImagesAreSafe (const juce::XmlElement& element)
    {
        if (element.hasTagNameIgnoringNamespace ("image")
            && ! isSafeImageLink (element.getStringAttribute ("xlink:href")))
            return false;

        for (auto* child : element.getChildIterator())
            if (! svgImagesAreSafe (*child))
                return false;

        return true;
    }

    /** The size of the first image a GIF holds, read the way JUCE's GIF reader finds it. */
    bool readGifFrameSize (const juce::uint8* p, size_t size, int& width, int& height)
    {
        // The screen descriptor (bytes 6 to 12) must be whole: its flags say how long the
        // colour table after it is.
        if (size < 13)
            return false;

        size_t pos = 13;

        // The top flag bit says that a colour table follows, and the low three bits give its
        // length. With flags 0xf7 it has 2 << 7 = 256 entries of 3 bytes, so pos becomes 13 + 768
        // = 781.
        if ((p[10] & 0x80) != 0)
            pos += (size_t) 3 * (size_t) (2 << (p[10] & 7));

        while (pos < size)
        {
            const auto c = p[pos++];

            if (c == ';')
                return false;

            if (c == '!')
            {
                ++pos; // the extension's label

                // An extension is a run of blocks, each led by its length, and a length of zero
                // ends it. A length may carry pos past the data, which the loop conditions then
                // catch.
                while (pos < size)
                {
                    const auto n = p[pos++];

                    if (n == 0)
                        break;

                    pos += n;
                }

                continue;
            }

            if (c != ',')
                continue;

            // Left, top, width and height take two bytes each and the flags one; all nine must be
            // present.
            if (pos + 9 > size)
                return false;

            width = littleEndian16 (p + pos + 4);
            height = littleEndian16 (p + pos + 6);
            return true;
        }

        return false;
    }
}

bool readImageSize (const void* data, size_t size, int& width, int& height)
{
    const auto* p = static_cast<const juce::uint8*> (data);

    if (p == nullptr)
        return false;

    static const juce::uint8 pngSignature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };

    // 24 bytes reach to the end of the height: signature (8), chunk length (4), chunk type (4),
    // width (4) and height (4).
    if (size >= 24 && std::memcmp (p, pngSignature, 8) == 0)
    {
        if (std::memcmp (p + 12, "IHDR", 4) != 0)
            return false;

        const auto w = bigEndian32 (p + 16), h = bigEndian32 (p + 20);
        // Values too large for an int are clamped, not wrapped to negative, so they still fail the
        // side limit as huge sizes.
        width = w > (juce::uint32) std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : (int) w;
        height = h > (juce::uint32) std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : (int) h;
        return true;
    }

    if (size >= 10 && (std::memcmp (p, "GIF87a", 6) == 0 || std::memcmp (p, "GIF89a", 6) == 0))
    {
        int frameWidth = 0, frameHeight = 0;
        width = littleEndian16 (p + 6);
        height = littleEndian16 (p + 8);

        // The first frame may be larger than the screen the header states, so the larger of each
        // side counts: a 10 x 10 screen with a 5000 x 20 frame gives 5000 x 20. Without a readable
        // frame the screen size stands.
        if (readGifFrameSize (p, size, frameWidth, frameHeight))
        {
            width = juce::jmax (width, frameWidth);
            height = juce::jmax (height, frameHeight);
        }

        return true;
    }

    if (size >= 4 && p[0] == 0xff && p[1] == 0xd8)
        return readJpegSize (p, size, width, height);

    return false;
}

// Counts open elements in one pass without recursion or allocation. A self-closing element adds no
// level, so "<a><b/></a>" measures 1.
int measureXmlDepth (const char* text, size_t size, int limit)
{
    int depth = 0, maxDepth = 0;
    size_t i = 0;

    auto startsWith = [&] (size_t at, const char* s) {
        const auto n = std::strlen (s);
        return at + n <= size && std::memcmp (text + at, s, n) == 0;
    };

    auto skipTo = [&] (size_t from, const char* terminator) -> size_t {
        const auto n = std::strlen (terminator);

        for (auto j = from; j + n <= size; ++j)
            if (std::memcmp (text + j, terminator, n) == 0)
                return j + n;

        // A missing terminator swallows the rest of the text, which ends the scan.
        return size;
    };

    while (i < size)
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }

        // The longer openings must be tested before the plain "<!", which would match them too and
        // stop at the first ">" inside.
        if (startsWith (i, "<!--"))
        {
            i = skipTo (i + 4, "-->");
            continue;
        }
        if (startsWith (i, "<![CDATA["))
        {
            i = skipTo (i + 9, "]]>");
            continue;
        }
        if (startsWith (i, "<?"))
        {
            i = skipTo (i + 2, "?>");
            continue;
        }
        if (startsWith (i, "<!"))
        {
            i = skipTo (i + 2, ">");
            continue;
        }

        const bool closing = startsWith (i, "</");
        char quote = 0;
        size_t j = i + 1;

        // Finds the end of the tag; a ">" inside a quoted value does not count.
        for (; j < size; ++j)
        {
            const auto c = text[j];

            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                break;
        }

        // A tag cut off by the end of the text is not taken as self-closing, so it counts as an
        // opening one.
        const bool selfClosing = j < size && j > i && text[j - 1] == '/';

        // Clamped at zero, so that stray closing tags cannot offset the nesting that follows them.
        if (closing)
            depth = juce::jmax (0, depth - 1);
        else if (! selfClosing)
            maxDepth = juce::jmax (maxDepth, ++depth);

        if (maxDepth > limit)
            return maxDepth;

        i = j + 1;
    }

    return maxDepth;
}

bool isSafeToDecode (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return false;

    int width = 0, height = 0;

    if (readImageSize (data, size, width, height))
        return isReasonable (width, height);

    // Bytes that begin like an image but whose header cannot be read would reach the
    // image decoders with a size nobody checked.
    const auto* bytes = static_cast<const juce::uint8*> (data);

    if ((size >= 2 && bytes[0] == 0xff && bytes[1] == 0xd8) || (size >= 4 && std::memcmp (bytes, "\x89PNG", 4) == 0)
        || (size >= 3 && std::memcmp (bytes, "GIF", 3) == 0))
        return false;

    const auto* text = static_cast<const char*> (data);

    if (measureXmlDepth (text, size, maxXmlDepth) > maxXmlDepth)
        return false;

    // JUCE's SVG parser follows "use" links and reads images; a document that holds one
    // is checked whole.
    const auto asText =
        juce::String::createStringFromData (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));

    if (asText.contains ("<use") || asText.contains ("image"))
        if (auto xml = juce::parseXML (asText))
            if (! svgUseLinksAreSafe (*xml) || ! svgImagesAreSafe (*xml))
                return false;

    return true;
}

bool inflateZlib (const void* data, size_t size, juce::MemoryBlock& out, size_t maxBytes)
{
    out.reset();

    if (data == nullptr || size == 0)
        return false;

    juce::MemoryInputStream source (data, size, false);
    // The inflater does not own source, so source must be declared first and outlive it.
    juce::GZIPDecompressorInputStream inflater (&source, false, juce::GZIPDecompressorInputStream::zlibFormat);
    juce::MemoryOutputStream sink (out, false);

    char buffer[16384];

    for (;;)
    {
        const auto read = inflater.read (buffer, (int) sizeof (buffer));

        if (read < 0)
            return false;

        if (read == 0)
            break;

        // Tested before the write, so the output stays within maxBytes; exactly maxBytes is
        // accepted. After a false result out may hold part of the data and must not be used.
        if (sink.getDataSize() + (size_t) read > maxBytes)
            return false;

        sink.write (buffer, (size_t) read);
    }

    sink.flush();

    // A stream that stopped before its end (truncated or damaged) reads as damaged.
    if (! inflater.isExhausted())
        return false;

    // Makes the block exactly as long as the bytes written. A whole stream that inflates to
    // nothing still returns false.
    out.setSize (sink.getDataSize());
    return out.getSize() > 0;
}

int countNodes (const juce::ValueTree& tree, int limit)
{
    if (! tree.isValid())
        return 0;

    int count = 1;

    for (const auto& child : tree)
    {
        if (count > limit)
            break;

        // The child gets only what is left of the limit, so one large branch stops early too. With
        // limit 3 and five leaf children the count ends at 4: a result above the limit means "too
        // many", not the true total.
        count += countNodes (child, limit - count);
    }

    return count;
}

juce::ValueTree readGuiTreeFromXml (const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();

    if (measureXmlDepth (utf8, text.getNumBytesAsUTF8(), maxGuiDepth) > maxGuiDepth)
        return {};

    auto tree = juce::ValueTree::fromXml (text);

    // Text that could not be read gives an invalid tree, which counts as 0 nodes and is returned
    // as it is.
    if (countNodes (tree, maxGuiNodes) > maxGuiNodes)
        return {};

    return tree;
}

} // namespace Quorvex::TheOrlith::CanvasDataSafety
