#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

namespace Quorvex::DataCompiler
{
    /** Compiles a canvas source tree into the stored form the product loads.

        The source is a tree "CanvasState" (usually written as tree text) with the children
        "magic", "state" and "Editor" as they are to be stored, and a child "Assets" whose
        children are the canvas's files:

            Assets
              Counted = true
              Asset
                Name = "Qelta mark"
                Data = file("art/mark.svg")
                Layout = 0          # optional: 0 derive, 1 vertical, 2 horizontal
                Default = false     # optional

        A string value "asset:<Name>" anywhere below "magic" stands for the key of the asset
        of that name (the Whirlpool digest of its bytes, 128 lower-case hex digits).

        The result holds the same "magic" (with the keys put in), "state" and "Editor", and an
        "Assets" node with "Counted" and "ZippedAssets": the asset tree (one child per asset,
        typed by its key, in key order, with "Data", "Name", "Layout", "Default") as a binary
        tree stream compressed as a zlib stream at level 5. Fails with a message for a source
        of another type, an asset without data or name, two assets of one name or of equal
        bytes, and a reference to an unknown asset. */
    juce::Result compileCanvas (const juce::ValueTree& source, juce::ValueTree& compiled);

    /** The key of a block of bytes: its Whirlpool digest as 128 lower-case hex digits. */
    juce::String assetKeyOf (const juce::MemoryBlock& data);
}
