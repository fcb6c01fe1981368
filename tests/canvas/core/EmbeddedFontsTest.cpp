/*
 * Compares typefaces made from embedded font data with the ones JUCE makes from the same bytes,
 * then checks which typeface a font resolves to while an EmbeddedFontsScope is alive. The scope
 * replaces JUCE's default look and feel, which is state shared by the whole process, so the second
 * test records the old one first and expects it back at the end. The last test opens a complete
 * editor in a child process, because it changes the environment and may crash.
 */
#include "canvas/core/EmbeddedFonts.h"

#include "data/BuiltInData.h"
#include "platform/TypefaceFromMemory.h"
#include "shell/EditorTestSupport.h"

#include "support/Display.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Quorvex;

/*  The fonts the editor draws with: the embedded font files read by the product's own
    FreeType typeface (the shapes, widths and kerning JUCE's own reading of the same files
    gives), every font of an open editor resolved to them, and an editor that opens with a
    HOME JUCE's list of the system's fonts could never expand. */

namespace
{
    // Resource names for BuiltInData::findCanvasResource(). There is a bold and an italic file but
    // no bold italic one, which matters for the style cases further down.
    const char* const robotoFiles[] = { "RobotoRegular_ttf", "RobotoThin_ttf",   "RobotoLight_ttf", "RobotoItalic_ttf",
                                        "RobotoMedium_ttf",  "RobotoBold_ttf",   "RobotoBlack_ttf" };

    // Maps the character to a glyph number first, since outlines are fetched by glyph. A typeface
    // that returns no glyph gives an empty rectangle, which the caller has to check for.
    juce::Rectangle<float> outlineBounds (juce::Typeface& typeface, juce::juce_wchar character)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface.getGlyphPositions (juce::String::charToString (character), glyphs, offsets);

        juce::Path path;

        if (! glyphs.isEmpty())
            typeface.getOutlineForGlyph (glyphs[0], path);

        return path.getBounds();
    }
} // namespace

TEST (EmbeddedFonts, ReadsEachFontFileAsJuceDoes)
{
    // Pairs such as "AV", "To" and "LT" are usually kerned, so a reader that ignored kerning would
    // give other widths here.
    const juce::String texts[] = { "Qelta", "AVATAR To Ty LT", "-24 dB", "Verb + Echo + Double", "0.0 dB  100 %" };
    const juce::juce_wchar glyphs[] = { 'A', 'g', 'Q', '%', '0', 0x00e9, 0x2264 };

    for (const auto* name : robotoFiles)
    {
        SCOPED_TRACE (name);
        const auto* file = BuiltInData::findCanvasResource (name);
        // An assertion, because file is dereferenced next; a missing resource ends the whole test,
        // not just this pass of the loop.
        ASSERT_NE (file, nullptr);

        const auto ours = Platform::createTypefaceFromMemory (file->data, (size_t) file->size);
        const auto juces = juce::Typeface::createSystemTypefaceFor (file->data, (size_t) file->size);
        ASSERT_NE (ours, nullptr);
        ASSERT_NE (juces, nullptr);

        EXPECT_EQ (ours->getName(), juces->getName());
        EXPECT_EQ (ours->getStyle(), juces->getStyle());
        // The metrics are floats computed by two separate readers, so they are compared within a
        // tolerance and not for equality.
        EXPECT_NEAR (ours->getAscent(), juces->getAscent(), 1.0e-6f);
        EXPECT_NEAR (ours->getDescent(), juces->getDescent(), 1.0e-6f);

        for (const auto& text : texts)
            EXPECT_NEAR (ours->getStringWidth (text), juces->getStringWidth (text), 1.0e-5f) << text;

        for (auto c : glyphs)
        {
            const auto a = outlineBounds (*ours, c), b = outlineBounds (*juces, c);
            // Without this check, two typefaces that both lack the glyph would give equal empty
            // bounds and pass.
            EXPECT_FALSE (a.isEmpty()) << (int) c;
            EXPECT_NEAR (a.getX(), b.getX(), 1.0e-4f) << (int) c;
            EXPECT_NEAR (a.getY(), b.getY(), 1.0e-4f) << (int) c;
            EXPECT_NEAR (a.getRight(), b.getRight(), 1.0e-4f) << (int) c;
            EXPECT_NEAR (a.getBottom(), b.getBottom(), 1.0e-4f) << (int) c;
        }
    }

    // sizeof counts the terminating zero too, so 18 bytes are passed; data that is no font must
    // give null.
    const char notAFont[] = "not a font at all";
    EXPECT_EQ (Platform::createTypefaceFromMemory (notAFont, sizeof (notAFont)), nullptr);
}

TEST (EmbeddedFonts, EveryFontOfAnOpenEditorDrawsWithAnEmbeddedTypeface)
{
    // A font as a caller might ask for it, and the style of the embedded typeface it must end up
    // with.
    struct Case
    {
        juce::Font font;
        const char* style;
    };

    // Unknown and generic family names keep their style but land in the embedded family. Bold wins
    // when bold and italic are asked for together.
    const Case cases[] = {
        { juce::Font(), "Regular" },
        { juce::Font (juce::Font::getDefaultSerifFontName(), 14.0f, juce::Font::plain), "Regular" },
        { juce::Font (juce::Font::getDefaultMonospacedFontName(), 14.0f, juce::Font::plain), "Regular" },
        { juce::Font (juce::Font::getFallbackFontName(), 14.0f, juce::Font::plain), "Regular" },
        { juce::Font ("No Such Family", 14.0f, juce::Font::bold), "Bold" },
        { juce::Font (14.0f, juce::Font::italic), "Italic" },
        { juce::Font (14.0f, juce::Font::bold | juce::Font::italic), "Bold" },
        { juce::Font ("Roboto", "Medium", 14.0f), "Medium" },
        { juce::Font ("Roboto", "Light", 14.0f), "Light" },
    };

    // Taken before the scope starts, as the reference for "replaced" inside the scope and
    // "restored" after it.
    auto& juceDefault = juce::LookAndFeel::getDefaultLookAndFeel();

    {
        TheOrlith::EmbeddedFontsScope scope;
        EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), &juceDefault);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.font.toString());
            auto font = c.font; // resolved afresh, now
            const auto typeface = font.getTypefacePtr();
            ASSERT_NE (typeface, nullptr);
            // Compares the objects themselves, so another typeface with the same family name would
            // not pass.
            EXPECT_EQ (typeface.get(), TheOrlith::getEmbeddedTypeface (c.style).get());
            EXPECT_EQ (typeface->getName(), "Roboto");
        }

        // A second scope (a second editor) shares the look; the first one's end keeps it.
        auto second = std::make_unique<TheOrlith::EmbeddedFontsScope>();
        auto& shared = juce::LookAndFeel::getDefaultLookAndFeel();
        // Ends the inner scope while the outer one is still alive, so the look must stay in place.
        second.reset();
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &shared);
    }

    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &juceDefault) << "JUCE's own default once no editor is open";
}

TEST (EmbeddedFonts, TheEditorOpensWithAHomeThatStartsWithTilde)
{
    if (! QeltaTest::hasDisplay())
        GTEST_SKIP() << QeltaTest::noDisplay;

    // In a process of its own, so that no font of an earlier test has made JUCE's list of
    // the system's fonts yet: with HOME "~" making it never returns (the stack runs out).
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // The exit code tells what happened: 2 means no editor opened, 3 an invalid snapshot, 0
    // success. HOME is set before the processor exists, so everything after it sees the odd value.
    // The inner block destroys the editor and the processor before the final _Exit, so closing
    // them has to work as well. The text drawn with the fallback font has characters outside
    // ASCII, to exercise the font lookup beyond plain letters.
    EXPECT_EXIT (
        {
            ::setenv ("HOME", "~", 1);
            {
                TheDrovaneProcessor processor;
                auto editor = QeltaTest::EditorFixture::open (processor);

                if (editor == nullptr)
                    std::_Exit (2);

                const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds());
                juce::Image text (juce::Image::ARGB, 200, 40, true);
                juce::Graphics g (text);
                g.setColour (juce::Colours::white);
                g.setFont (juce::Font (juce::Font::getFallbackFontName(), 20.0f, juce::Font::plain));
                g.drawText (juce::String::fromUTF8 ("Qelta \xe2\x86\x92 \xe6\xbc\xa2"), text.getBounds(),
                            juce::Justification::centred);

                if (! snapshot.isValid())
                    std::_Exit (3);
            }
            std::_Exit (0);
        },
        ::testing::ExitedWithCode (0), "");
}
