#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Quorvex::Platform
{

/** A typeface made from the bytes of a font file; null when the bytes hold no font the
    platform can read.

    JUCE 7's Linux font loader dereferences the face FreeType failed to make, so bytes that
    are no font crash it: on Linux the bytes are tried with FreeType first. */
juce::Typeface::Ptr createTypefaceFromMemory (const void* data, size_t size);

/** How many typefaces createTypefaceFromMemory has made in this process. */
int getNumTypefacesMadeFromMemory() noexcept;

} // namespace Quorvex::Platform
