#include "platform/TypefaceFromMemory.h"

#if JUCE_LINUX || JUCE_BSD
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

#include <atomic>

namespace Quorvex::Platform
{

namespace
{
    std::atomic<int> typefacesMade { 0 };
}

int getNumTypefacesMadeFromMemory() noexcept { return typefacesMade.load(); }

juce::Typeface::Ptr createTypefaceFromMemory (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

#if JUCE_LINUX || JUCE_BSD
    FT_Library library = nullptr;

    if (FT_Init_FreeType (&library) != 0)
        return {};

    FT_Face face = nullptr;
    const bool readable =
        FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), (FT_Long) size, 0, &face) == 0
        && face != nullptr;

    if (face != nullptr)
        FT_Done_Face (face);

    FT_Done_FreeType (library);

    if (! readable)
        return {};
#endif

    auto typeface = juce::Typeface::createSystemTypefaceFor (data, size);

    if (typeface == nullptr || typeface->getName().isEmpty())
        return {};

    ++typefacesMade;
    return typeface;
}

} // namespace Quorvex::Platform
