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

} // namespace Quorvex
