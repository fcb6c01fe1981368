#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace Quorvex::DataCompiler
{
    /** One block of bytes to embed as a C++ array. */
    struct EmbeddedData
    {
        juce::String name;        // the C++ name of the array, e.g. "productJson"
        juce::String sourceName;  // noted in a comment beside the array
        juce::MemoryBlock data;
    };

    /** True for a plain C++ identifier: a letter or '_', then letters, digits or '_'. */
    bool isCppIdentifier (const juce::String& name);

    /** The text of a C++ source that defines, in the given namespace, for each entry:

            alignas (16) const unsigned char <name>[]   (the bytes, then one zero byte
                                                         that the size does not count)
            const int <name>Size                         (the number of bytes)

        both with external linkage. Names must be distinct identifiers and each block
        smaller than 2 GiB; otherwise the result fails with a message. */
    juce::Result makeEmbedSource (const std::vector<EmbeddedData>& entries,
                                  const juce::String& namespaceName,
                                  juce::String& source);

    /** The text of a C++ source that embeds named resources (as makeEmbedSource does, in
        the namespace Quorvex::BuiltInData::CanvasResourceData) and lists them in the table

            const Quorvex::BuiltInData::CanvasResource canvasResources[]   { name, data, size, key }
            const int numCanvasResources

        declared in data/BuiltInData.h, where the key is the resource's Whirlpool digest. */
    juce::Result makeResourceTableSource (const std::vector<EmbeddedData>& entries, juce::String& source);

    enum class WriteOutcome
    {
        written,    // the file was created or its content replaced
        unchanged,  // the file already held exactly these bytes and was not touched
        failed
    };

    /** Writes bytes to a file only when its content differs, so that an unchanged output
        keeps its time stamp and nothing after it in the build runs again. The new
        content goes to a temporary file first, so a failed write leaves the old file. */
    WriteOutcome writeIfChanged (const juce::File& file, const void* data, size_t size, juce::String& error);
}
