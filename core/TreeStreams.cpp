/*
 * Walks the bytes of a ValueTree stream without building anything, so that
 * readTreeFromUntrustedBytes hands JUCE's reader only bytes that have passed the check. walkTree
 * takes a tree's type, properties and children in stream order, calling walkVar for the values and
 * itself for the children. Both move one shared position forward, and a false from either ends the
 * whole walk. The strict flag, set for wholeTree, settles the cases where JUCE's reader tolerates
 * odd input: leniently the walk follows the reader, strictly it refuses.
 */
#include "core/TreeStreams.h"

#include <cstring>
#include <optional>

namespace Quorvex
{

namespace
{
    /** Follows juce::ValueTree::readFromStream and juce::var::readFromStream over the
        bytes, consuming exactly what they would consume. */
    class StreamWalker
    {
    public:
        StreamWalker (const juce::uint8* d, size_t n, TreeStreamCheck c)
            : data (d),
              size (n),
              strict (c == TreeStreamCheck::wholeTree)
        {
        }

        bool walkWholeStream()
        {
            if (! walkTree (0))
                return false;

            // Leniently, bytes after the root are ignored, since the reader takes one tree and
            // stops.
            return ! strict || (rootWasValid && position == size);
        }

    private:
        // Bounds the recursion here and so in the reader. The root has depth 0, so depth 64 is
        // still walked and 65 refused. Values start at the depth of their tree, so arrays and
        // trees share the limit.
        static constexpr int maxDepth = 64;

        // The byte after a value's size, which tells how the rest is laid out. The numbers belong
        // to the stream format and must match JUCE's.
        enum Marker
        {
            intMarker = 1,
            trueMarker = 2,
            falseMarker = 3,
            doubleMarker = 4,
            stringMarker = 5,
            int64Marker = 6,
            arrayMarker = 7,
            binaryMarker = 8,
            undefinedMarker = 9
        };

        bool walkTree (int depth)
        {
            if (depth > maxDepth)
                return false;

            const auto type = readString();

            if (! type.has_value())
                return false;

            if (*type == 0)
                return ! strict; // an invalid tree: the reader stops here

            if (depth == 0)
                rootWasValid = true;

            const auto numProperties = readCompressedInt();

            // A property takes at least one byte, so with 10 bytes left a count of 11 is refused
            // before the loop starts. Child and element counts are bounded the same way.
            if (! numProperties.has_value() || *numProperties > (int) remaining())
                return false;

            if (*numProperties < 0)
                return ! strict; // the reader gives up on the tree and returns it as it is

            for (int i = 0; i < *numProperties; ++i)
            {
                const auto name = readString();

                if (! name.has_value())
                    return false;

                if (*name == 0)
                {
                    if (strict)
                        return false; // the reader would take the value for the next name

                    // The reader reads no value after an empty name, so walking one here would put
                    // the two out of step.
                    continue;
                }

                if (! walkVar (depth))
                    return false;
            }

            const auto numChildren = readCompressedInt();

            if (! numChildren.has_value() || *numChildren > (int) remaining())
                return false;

            // Leniently a negative count passes: the loop below does not run and the tree has no
            // children.
            if (*numChildren < 0 && strict)
                return false;

            for (int i = 0; i < *numChildren; ++i)
            {
                // Leniently walkTree returns true for an invalid child too, so the start is kept
                // to tell that case apart afterwards.
                const auto before = position;

                if (! walkTree (depth + 1))
                    return false;

                if (isInvalidTreeAt (before))
                    return true; // the reader returns the tree read so far
            }

            return true;
        }

        size_t remaining() const noexcept { return size - position; }

        bool isInvalidTreeAt (size_t start) const noexcept { return start >= size || data[start] == 0; }

        /** Whether bytes are text as JUCE writes it: UTF-8 without a zero inside. */
        static bool isCleanText (const juce::uint8* text, size_t length)
        {
            return std::memchr (text, 0, length) == nullptr
                && juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (text), (int) length);
        }

        /** The length of a zero-terminated string; none when strict and the zero is
            missing or the text is not UTF-8 (it would not be written back as it was read). */
        std::optional<size_t> readString()
        {
            const auto start = position;

            while (position < size && data[position] != 0)
                ++position;

            const auto length = position - start;

            if (position < size)
                ++position; // the terminating zero
            else if (strict)
                return std::nullopt;

            if (strict && ! isCleanText (data + start, length))
                return std::nullopt;

            return length;
        }

        /** A string value: its text and the terminating zero. */
        bool skipStringValue (size_t numBytes)
        {
            if (numBytes > remaining())
                return false;

            // The size includes the zero: "abc" arrives here as 4 bytes, of which the first 3 must
            // be clean text.
            if (strict
                && (numBytes == 0 || data[position + numBytes - 1] != 0
                    || ! isCleanText (data + position, numBytes - 1)))
                return false;

            position += numBytes;
            return true;
        }

        // Reads a size byte, whose low seven bits give the number of bytes that follow and whose
        // top bit gives the sign, then the value with its lowest byte first. The bytes 02 2C 01
        // give 0x2C + 0x01 * 256 = 300, and 82 2C 01 gives -300. A lone 00 is zero. At the end of
        // the data the lenient walk takes zero, the strict one fails.
        std::optional<int> readCompressedInt()
        {
            if (position >= size)
                return strict ? std::nullopt : std::optional<int> (0);

            const auto sizeByte = data[position++];
            const auto numBytes = (size_t) (sizeByte & 0x7f);

            if (numBytes > 4)
                return std::nullopt;

            if (numBytes > remaining())
                return std::nullopt;

            juce::uint32 value = 0;

            for (size_t i = 0; i < numBytes; ++i)
                value |= (juce::uint32) data[position + i] << (8 * i);

            position += numBytes;
            const auto number = (int) value;
            return (sizeByte >> 7) != 0 ? -number : number;
        }

        bool skip (size_t numBytes)
        {
            if (numBytes > remaining())
                return false;

            position += numBytes;
            return true;
        }

        /** Strictly, a value's size must be the one its type writes. */
        bool hasSize (int numBytes, int expected) const noexcept { return ! strict || numBytes == expected; }

        // Walks one value: its size, a marker and the payload. The size counts the marker, so an
        // int has 1 + 4 = 5 and a double 1 + 8 = 9.
        bool walkVar (int depth)
        {
            if (depth > maxDepth)
                return false;

            const auto numBytes = readCompressedInt();

            if (! numBytes.has_value() || *numBytes > (int) remaining())
                return false;

            // Size 0 is a void value, which has no marker byte. A negative size passes only
            // leniently.
            if (*numBytes <= 0)
                return ! strict || *numBytes == 0;

            if (position >= size)
                return false;

            // Taken before the marker is consumed, because the size counts it.
            const auto end = position + (size_t) *numBytes;

            switch (data[position++])
            {
                case intMarker: return hasSize (*numBytes, 5) && skip (4);
                case trueMarker:
                case falseMarker: return hasSize (*numBytes, 1);
                case doubleMarker:
                case int64Marker: return hasSize (*numBytes, 9) && skip (8);
                case stringMarker: return skipStringValue ((size_t) *numBytes - 1);
                case binaryMarker: return skip ((size_t) *numBytes - 1);

                case arrayMarker:
                {
                    const auto count = readCompressedInt();

                    if (! count.has_value() || *count > (int) remaining())
                        return false;

                    if (*count < 0 && strict)
                        return false;

                    for (int i = 0; i < *count; ++i)
                        if (! walkVar (depth + 1))
                            return false;

                    // Leniently the elements decide where the array ends, whatever its size said.
                    return ! strict || position == end;
                }

                case undefinedMarker: return hasSize (*numBytes, 1) && skip ((size_t) *numBytes - 1);
                // An unknown marker is no failure in either mode: its payload is stepped over by
                // size.
                default: return skip ((size_t) *numBytes - 1);
            }
        }

        const juce::uint8* data;
        size_t size;
        size_t position = 0;
        bool strict = false;
        bool rootWasValid = false;
    };
}

bool isReadableTreeStream (const void* data, size_t sizeInBytes, TreeStreamCheck check)
{
    if (data == nullptr || sizeInBytes == 0)
        return false;

    StreamWalker walker (static_cast<const juce::uint8*> (data), sizeInBytes, check);
    return walker.walkWholeStream();
}

juce::ValueTree readTreeFromUntrustedBytes (const void* data, int sizeInBytes, TreeStreamCheck check)
{
    // The sign is tested before the cast, which would turn a negative size into a huge one.
    if (sizeInBytes <= 0 || ! isReadableTreeStream (data, (size_t) sizeInBytes, check))
        return {};

    return readTreeFromBytes (data, sizeInBytes);
}

} // namespace Quorvex
