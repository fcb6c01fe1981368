#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace Quorvex::FxRack
{

/** Reads one tree in JUCE's binary ValueTree stream format from bytes that come from
    outside (a host chunk, a preset file), without copying them.

    The bytes are walked first the way juce::ValueTree::readFromStream reads them: every
    count must fit into the bytes that are left, and trees nest at most 64 deep. Bytes
    that fail the walk give an invalid tree, so that damaged data can neither make the
    reader loop over counts it cannot satisfy nor allocate what the bytes do not hold.
*/
juce::ValueTree readTreeFromUntrustedBytes (const void* data, int sizeInBytes);

/** Whether the bytes pass the walk described above. */
bool isReadableTreeStream (const void* data, size_t sizeInBytes);

} // namespace Quorvex::FxRack
