#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace Quorvex
{

/** Appends a tree in JUCE's binary ValueTree stream format to the block, after the bytes
    it already holds; the block ends where the stream ends. */
inline void appendTreeToBlock (const juce::ValueTree& tree, juce::MemoryBlock& block)
{
    juce::MemoryOutputStream stream (block, true);
    tree.writeToStream (stream);
}

/** Reads one tree from bytes in JUCE's binary ValueTree stream format without copying
    them; anything that is not a tree gives an invalid tree. */
inline juce::ValueTree readTreeFromBytes (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return {};

    juce::MemoryInputStream stream (data, (size_t) sizeInBytes, false);
    return juce::ValueTree::readFromStream (stream);
}

/** How bytes from outside are checked before they are read as a tree.

    Both walk the bytes the way juce::ValueTree::readFromStream reads them: every count
    must fit into the bytes that are left, and trees and arrays nest at most 64 deep, so
    that damaged data can neither make the reader loop over counts it cannot satisfy nor
    allocate what the bytes do not hold.
*/
enum class TreeStreamCheck
{
    /** What JUCE's reader makes something of is taken: a host chunk that ends early gives
        the part of the tree it holds, as it always has. */
    asJuceReads,

    /** The bytes must be exactly one whole tree, every value of the size its type has and
        every text in UTF-8, with nothing missing and nothing after it: a file that is cut
        short or has been written over is refused instead of being read in part, and what
        is taken is written back as it was read. */
    wholeTree
};

/** Whether the bytes pass the check. */
bool isReadableTreeStream (const void* data, size_t sizeInBytes, TreeStreamCheck check = TreeStreamCheck::asJuceReads);

/** Reads one tree from bytes that come from outside (a host chunk, a preset file),
    without copying them; bytes that fail the check give an invalid tree. */
juce::ValueTree readTreeFromUntrustedBytes (const void* data, int sizeInBytes,
                                            TreeStreamCheck check = TreeStreamCheck::asJuceReads);

} // namespace Quorvex
