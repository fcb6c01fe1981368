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

#if JUCE_LINUX || JUCE_BSD
    /** A typeface whose glyphs FreeType reads from the font file's bytes, one glyph the first
        time it is asked for.

        JUCE's own Linux typeface from memory builds JUCE's list of the system's fonts first,
        reading fontconfig's folders, some of them under "~": with a HOME that itself starts
        with "~", JUCE's expansion of it never ends and the host's stack runs out. This one
        never touches that list, nor any folder.

        Outlines are read unscaled and unhinted, in units of the font's height (ascender minus
        descender), y downwards from the baseline. A character the font lacks takes the font's
        own missing-glyph shape. */
    class OutlineTypeface final : public juce::CustomTypeface
    {
    public:
        static juce::Typeface::Ptr create (const void* data, size_t size)
        {
            juce::Typeface::Ptr typeface (new OutlineTypeface (data, size));
            auto* made = static_cast<OutlineTypeface*> (typeface.get());
            return made->face != nullptr && made->getName().isNotEmpty() ? typeface : nullptr;
        }

        ~OutlineTypeface() override
        {
            if (face != nullptr)
                FT_Done_Face (face);

            if (library != nullptr)
                FT_Done_FreeType (library);
        }

    protected:
        bool loadGlyphIfPossible (juce::juce_wchar character) override
        {
            if (face == nullptr)
                return false;

            const auto index = FT_Get_Char_Index (face, (FT_ULong) character);
            constexpr auto flags = FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING | FT_LOAD_IGNORE_TRANSFORM;

            if (FT_Load_Glyph (face, index, flags) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
                return false;

            const auto path = outlineOf (face->glyph->outline);
            addGlyph (character, path, (float) face->glyph->metrics.horiAdvance * unitScale);
            addKerningAfter (character, index);
            return true;
        }

    private:
        OutlineTypeface (const void* data, size_t size) : bytes (data, size)
        {
            if (FT_Init_FreeType (&library) != 0)
            {
                library = nullptr;
                return;
            }

            if (FT_New_Memory_Face (library, static_cast<const FT_Byte*> (bytes.getData()), (FT_Long) bytes.getSize(),
                                    0, &face)
                != 0)
            {
                face = nullptr;
                return;
            }

            const auto height = (float) (face->ascender - face->descender);

            if (! FT_IS_SCALABLE (face) || height <= 0.0f || face->family_name == nullptr)
            {
                FT_Done_Face (face);
                face = nullptr;
                return;
            }

            unitScale = 1.0f / height;
            setCharacteristics (juce::String (juce::CharPointer_UTF8 (face->family_name)),
                                face->style_name != nullptr ? juce::String (juce::CharPointer_UTF8 (face->style_name))
                                                            : juce::String ("Regular"),
                                (float) face->ascender * unitScale, L' ');
        }

        /** Kerning of the pairs that start with this character, against every character of
            the font, so that the first measurement of a text already has them. */
        void addKerningAfter (juce::juce_wchar first, FT_UInt firstIndex)
        {
            if (! FT_HAS_KERNING (face))
                return;

            FT_UInt secondIndex = 0;

            for (auto second = FT_Get_First_Char (face, &secondIndex); secondIndex != 0;
                 second = FT_Get_Next_Char (face, second, &secondIndex))
            {
                FT_Vector kerning {};

                if (FT_Get_Kerning (face, firstIndex, secondIndex, FT_KERNING_UNSCALED, &kerning) == 0
                    && kerning.x != 0)
                    addKerningPair (first, (juce::juce_wchar) second, (float) kerning.x * unitScale);
            }
        }

        /** A glyph's outline as a path, y downwards. Each contour is a closed loop of points,
            on the curve or its control points: a quadratic (TrueType) control point between
            two others stands for the on-curve point halfway between them, taken here in the
            path's own units; cubic (CFF) control points come in pairs. */
        juce::Path outlineOf (const FT_Outline& outline) const
        {
            juce::Path path;
            int first = 0;

            for (int c = 0; c < outline.n_contours; ++c)
            {
                const int last = outline.contours[c];
                addContour (path, outline, first, last);
                first = last + 1;
            }

            return path;
        }

        void addContour (juce::Path& path, const FT_Outline& outline, int first, int last) const
        {
            const int n = last - first + 1;

            if (n < 2)
                return;

            const auto pointAt = [&] (int i) {
                const auto& v = outline.points[first + i % n];
                return juce::Point<float> ((float) v.x * unitScale, (float) -v.y * unitScale);
            };
            const auto tagAt = [&] (int i) { return FT_CURVE_TAG (outline.tags[first + i % n]); };

            int s = 0;

            while (s < n && tagAt (s) != FT_CURVE_TAG_ON)
                ++s;

            if (s == n)
            {
                // Control points only: the loop runs through the points halfway between them.
                const auto start = (pointAt (n - 1) + pointAt (0)) * 0.5f;
                path.startNewSubPath (start);

                for (int k = 0; k < n; ++k)
                    path.quadraticTo (pointAt (k), k == n - 1 ? start : (pointAt (k) + pointAt (k + 1)) * 0.5f);

                path.closeSubPath();
                return;
            }

            // From the first point on the curve round to it again (index s + n).
            path.startNewSubPath (pointAt (s));

            for (int k = s + 1; k <= s + n;)
            {
                const auto tag = tagAt (k);
                const auto p = pointAt (k);

                if (tag == FT_CURVE_TAG_ON)
                {
                    if (k < s + n) // the line back to the start is the path's own closing line
                        path.lineTo (p);

                    ++k;
                }
                else if (tag == FT_CURVE_TAG_CONIC)
                {
                    if (tagAt (k + 1) == FT_CURVE_TAG_ON)
                    {
                        path.quadraticTo (p, pointAt (k + 1));
                        k += 2;
                    }
                    else
                    {
                        path.quadraticTo (p, (p + pointAt (k + 1)) * 0.5f);
                        ++k;
                    }
                }
                else
                {
                    path.cubicTo (p, pointAt (k + 1), pointAt (k + 2));
                    k += 3;
                }
            }

            path.closeSubPath();
        }

        juce::MemoryBlock bytes;
        FT_Library library = nullptr;
        FT_Face face = nullptr;
        float unitScale = 1.0f;
    };
#endif
} // namespace

int getNumTypefacesMadeFromMemory() noexcept { return typefacesMade.load(); }

juce::Typeface::Ptr createTypefaceFromMemory (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

#if JUCE_LINUX || JUCE_BSD
    auto typeface = OutlineTypeface::create (data, size);
#else
    auto typeface = juce::Typeface::createSystemTypefaceFor (data, size);
#endif

    if (typeface == nullptr || typeface->getName().isEmpty())
        return {};

    ++typefacesMade;
    return typeface;
}

} // namespace Quorvex::Platform
