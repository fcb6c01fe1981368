/*
 * Loads the embedded Roboto files as typefaces and makes JUCE draw with them. The typefaces are
 * created together on first use and then shared by the lookups by style and by font.
 * EmbeddedFontsScope installs a shared look-and-feel as the default, whose getTypefaceForFont goes
 * through those same lookups, and the look takes itself out again when the last scope releases it.
 */
#include "canvas/core/EmbeddedFonts.h"

#include "core/Identifiers.h"
#include "data/BuiltInData.h"
#include "platform/TypefaceFromMemory.h"

#include <array>
#include <mutex>

namespace Quorvex::TheOrlith
{

namespace
{
    struct EmbeddedStyle
    {
        const char* style;
        // A reference and not a copy: the text is read when embedded() first runs, not while
        // static objects are still being set up.
        const juce::String& resource;
    };

    // Regular has to stay first, because getEmbeddedTypeface falls back to index 0. The typefaces
    // array uses the same indices.
    const std::array<EmbeddedStyle, 7> embeddedStyles { {
        { "Regular", Ids::Fonts::robotoRegular },
        { "Thin", Ids::Fonts::robotoThin },
        { "Light", Ids::Fonts::robotoLight },
        { "Italic", Ids::Fonts::robotoItalic },
        { "Medium", Ids::Fonts::robotoMedium },
        { "Bold", Ids::Fonts::robotoBold },
        { "Black", Ids::Fonts::robotoBlack },
    } };

    struct EmbeddedTypefaces
    {
        EmbeddedTypefaces()
        {
            for (size_t i = 0; i < embeddedStyles.size(); ++i)
                if (const auto* resource = BuiltInData::findCanvasResource (embeddedStyles[i].resource))
                    typefaces[i] = Platform::createTypefaceFromMemory (resource->data, (size_t) resource->size);
        }

        std::array<juce::Typeface::Ptr, embeddedStyles.size()> typefaces;
    };

    const EmbeddedTypefaces& embedded()
    {
        static const EmbeddedTypefaces instance;
        return instance;
    }
} // namespace

juce::Typeface::Ptr getEmbeddedTypeface (const juce::String& style)
{
    const auto& typefaces = embedded().typefaces;
    // Anything containing "bold" becomes Bold, so "Bold Italic" does not fall through to Regular.
    const auto wanted = style.containsIgnoreCase ("bold") ? juce::String ("Bold") : style.trim();

    for (size_t i = 0; i < embeddedStyles.size(); ++i)
        if (wanted.equalsIgnoreCase (embeddedStyles[i].style) && typefaces[i] != nullptr)
            return typefaces[i];

    return typefaces[0];
}

juce::Typeface::Ptr getEmbeddedTypefaceFor (const juce::Font& font)
{
    return getEmbeddedTypeface (font.getTypefaceStyle());
}

//==============================================================================
EmbeddedFontsScope::Look::Look() = default;

EmbeddedFontsScope::Look::~Look()
{
    // Another look-and-feel may have become the default since, and that one must stay. If this one
    // still is, JUCE must not keep a pointer to it.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

juce::Typeface::Ptr EmbeddedFontsScope::Look::getTypefaceForFont (const juce::Font& font)
{
    if (auto typeface = getEmbeddedTypefaceFor (font))
        return typeface;

    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

EmbeddedFontsScope::EmbeddedFontsScope()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (&juce::LookAndFeel::getDefaultLookAndFeel() != &look.get())
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look.get());
        // Fonts resolved from now on ask the new default, not what JUCE's own answered before.
        juce::Typeface::clearTypefaceCache();
    }
}

EmbeddedFontsScope::~EmbeddedFontsScope() = default;

} // namespace Quorvex::TheOrlith
