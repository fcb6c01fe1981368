/*
 * Checks the bytes of a tree stream in a first pass that builds nothing, and has them decoded only
 * if that pass succeeds. One position moves forward through the data: walkTree reads a type name,
 * properties and children, calls itself for each child and hands property values to walkVar, which
 * calls itself for array elements. A false at any depth ends the whole walk. Each step must
 * consume the same bytes as JUCE's reader, or counts would be checked at places where the reader
 * does not find them.
 */
#include "rack/RackTreeReader.h"

#include "core/TreeStreams.h"

#include <optional>

namespace Quorvex::FxRack
{

namespace
{
    /** Follows juce::ValueTree::readFromStream and juce::var::readFromStream over the
        bytes, consuming exactly what they would consume. */
    class StreamWalker
    {
    public:
        StreamWalker (const juce::uint8* d, size_t n) : data (d), size (n) {}

        bool walkTree (int depth)
        {
            if (depth > maxDepth)
                return false;

            if (readString().isEmpty())
                return true; // an invalid tree: the reader stops here

            const auto numProperties = readCompressedInt();

            // Each property takes at least one byte, so a count above the bytes left cannot be
            // met.
            if (! numProperties.has_value() || *numProperties > (int) remaining())
                return false;

            if (*numProperties < 0)
                return true; // the reader gives up on the tree and returns it as it is

            // An empty name has no value behind it, so walkVar is called for named properties
            // only.
            for (int i = 0; i < *numProperties; ++i)
                if (! readString().isEmpty() && ! walkVar (depth))
                    return false;

            const auto numChildren = readCompressedInt();

            if (! numChildren.has_value() || *numChildren > (int) remaining())
                return false;

            for (int i = 0; i < *numChildren; ++i)
            {
                const auto before = position;

                if (! walkTree (depth + 1))
                    return false;

                if (isInvalidTreeAt (before))
                    return true; // the reader returns the tree read so far
            }

            return true;
        }

    private:
        // The root has depth 0, so depth 64 still passes and 65 fails. Arrays count on from the
        // depth of their tree, which bounds the recursion of both kinds together.
        static constexpr int maxDepth = 64;

        enum Marker { intMarker = 1, trueMarker = 2, falseMarker = 3, doubleMarker = 4, stringMarker = 5,
                      int64Marker = 6, arrayMarker = 7, binaryMarker = 8, undefinedMarker = 9 };

        size_t remaining() const noexcept { return size - position; }

        bool isInvalidTreeAt (size_t start) const noexcept
        {
            // Matches the case in which readString finds an empty type name: a zero byte or the
            // end of the data.
            return start >= size || data[start] == 0;
        }

        juce::String readString()
        {
            const auto start = position;

            while (position < size && data[position] != 0)
                ++position;

            const auto length = position - start;

            if (position < size)
                ++position; // the terminating zero

            // Callers only ask whether the string is empty, so a placeholder stands for any text.
            return length > 0 ? juce::String ("x") : juce::String();
        }

        // The first byte holds the number of value bytes, with the sign in its top bit, and the
        // value follows with its low byte first: 02 2C 01 gives 300, 82 2C 01 gives -300. The end
        // of the data reads as 0.
        std::optional<int> readCompressedInt()
        {
            if (position >= size)
                return 0;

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
            // Compared with what is left, because adding a huge numBytes to position first could
            // wrap around.
            if (numBytes > remaining())
                return false;

            position += numBytes;
            return true;
        }

        bool walkVar (int depth)
        {
            if (depth > maxDepth)
                return false;

            const auto numBytes = readCompressedInt();

            if (! numBytes.has_value() || *numBytes > (int) remaining())
                return false;

            // A void value has no marker byte, just the length.
            if (*numBytes <= 0)
                return true;

            if (position >= size)
                return false;

            switch (data[position++])
            {
                // Numbers are skipped by the width of their type, whatever numBytes says.
                case intMarker:                    return skip (4);
                case trueMarker: case falseMarker: return true;
                case doubleMarker:                 return skip (8);
                case int64Marker:                  return skip (8);
                case stringMarker:
                // numBytes includes the marker already read, so a length of 5 leaves 4 bytes to
                // skip.
                case binaryMarker:                 return skip ((size_t) *numBytes - 1);

                case arrayMarker:
                {
                    const auto count = readCompressedInt();

                    if (! count.has_value() || *count > (int) remaining())
                        return false;

                    for (int i = 0; i < *count; ++i)
                        if (! walkVar (depth + 1))
                            return false;

                    return true;
                }

                case undefinedMarker:
                default:                           return skip ((size_t) *numBytes - 1);
            }
        }

        const juce::uint8* data;
        size_t size;
        size_t position = 0;
    };
}

bool isReadableTreeStream (const void* data, size_t sizeInBytes)
{
    if (data == nullptr || sizeInBytes == 0)
        return false;

    StreamWalker walker (static_cast<const juce::uint8*> (data), sizeInBytes);
    // Bytes after the root tree are not looked at and do not make the walk fail.
    return walker.walkTree (0);
}

juce::ValueTree readTreeFromUntrustedBytes (const void* data, int sizeInBytes)
{
    // The sign is tested before the cast, which would turn a negative size into a huge one.
    if (sizeInBytes <= 0 || ! isReadableTreeStream (data, (size_t) sizeInBytes))
        return {};

    return readTreeFromBytes (data, sizeInBytes);
}

} // namespace Quorvex::FxRack
