/*
 * Checks the popup menu's look and feel by drawing into off-screen images and reading back single
 * pixels; only the last test asks for a display. Each fixture test gets a new look and feel from
 * the factory, draws items with paintItem() and asks for sizes with idealItemSize(). Section
 * headers take a detour: JUCE enlarges the size it is given for them, so the look and feel answers
 * with a smaller one and the tests compare the grown value. The last test opens a real menu and
 * checks the resulting row heights.
 */
#include "macros/ParameterMappingPopupLookAndFeel.h"
#include "platform/PopupMenuSectionHeaderSize.h"

#include "support/Display.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Quorvex::FxRack;
namespace Colours = Quorvex::FxRack::ParameterMappingPopupColours;

namespace
{
    // A canvas that starts fully transparent, so alpha 0 at a pixel means nothing was painted
    // there. Many checks below depend on that.
    struct Painter
    {
        Painter (int w, int h) : image (juce::Image::ARGB, w, h, true) {}

        juce::Colour at (int x, int y) const  { return image.getPixelAt (x, y); }

        // Compares exact colours, so blended edge pixels do not count and at least one fully
        // covered pixel is needed.
        bool contains (juce::Colour colour, juce::Rectangle<int> area) const
        {
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    if (image.getPixelAt (x, y) == colour)
                        return true;

            return false;
        }

        /** Rows (in the column) whose pixel has the colour. */
        int countInColumn (juce::Colour colour, int x) const
        {
            int n = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                n += image.getPixelAt (x, y) == colour ? 1 : 0;
            return n;
        }

        juce::Image image;
    };

    juce::PopupMenu::Item makeItem (const juce::String& text)
    {
        juce::PopupMenu::Item item (text);
        item.itemID = 1;
        return item;
    }

    struct LookAndFeelFixture : public ::testing::Test
    {
        std::unique_ptr<juce::LookAndFeel> lookAndFeel = createParameterMappingPopupLookAndFeel();
        // Declared after lookAndFeel because members are initialised in declaration order and this
        // dereferences it.
        juce::LookAndFeel& lf = *lookAndFeel;
        juce::PopupMenu::Options options;

        Painter paintItem (const juce::PopupMenu::Item& item, bool highlighted, int w = 200, int h = 25)
        {
            Painter p (w, h);
            juce::Graphics g (p.image);
            lf.drawPopupMenuItemWithOptions (g, { 0, 0, w, h }, highlighted, item, options);
            return p;
        }

        // The default standardHeight of 0 asks for an ordinary item. Passing
        // headerRequestItemHeight turns the same call into a request for a section header, whose
        // result still has to go through grownWidth() and grownHeight().
        juce::Point<int> idealItemSize (const juce::String& text, bool separator = false, int standardHeight = 0)
        {
            int w = 0, h = 0;
            lf.getIdealPopupMenuItemSizeWithOptions (text, separator, standardHeight, w, h, options);
            return { w, h };
        }
    };
}

TEST_F (LookAndFeelFixture, FixedColoursAndMetrics)
{
    EXPECT_EQ (lf.findColour (juce::PopupMenu::backgroundColourId), Colours::popupBackground);
    EXPECT_EQ (lf.findColour (juce::PopupMenu::textColourId), Colours::popupText);
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId), Colours::popupAccent);
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedTextColourId), Colours::popupTextBright);

    EXPECT_FLOAT_EQ (lf.getPopupMenuFont().getHeight(), 10.0f);
    EXPECT_EQ (lf.getPopupMenuBorderSizeWithOptions (options), 6);

    juce::Component window;
    // A new component is not opaque, so the flag is set first; otherwise the check below would
    // pass even if preparePopupMenuWindow() did nothing.
    window.setOpaque (true);
    lf.preparePopupMenuWindow (window);
    EXPECT_FALSE (window.isOpaque());
    EXPECT_TRUE (window.isPaintingUnclipped());
}

TEST_F (LookAndFeelFixture, FontsAreTheBuiltInRobotoFacesMadeOncePerProcess)
{
    const auto regular = getRobotoRegularTypeface();
    const auto strong = getRobotoSemiBoldTypeface();
    ASSERT_NE (regular, nullptr);
    ASSERT_NE (strong, nullptr);

    EXPECT_EQ (regular, getRobotoRegularTypeface());
    EXPECT_EQ (strong, getRobotoSemiBoldTypeface());
    EXPECT_EQ (regular->getName(), "Roboto");
    EXPECT_EQ (regular->getStyle(), "Regular");
    EXPECT_EQ (strong->getName(), "Roboto");
    EXPECT_EQ (strong->getStyle(), "Medium"); // the embedded faces' nearest to SemiBold

    const auto menuFont = lf.getPopupMenuFont();
    EXPECT_EQ (menuFont.getTypefacePtr(), regular);
    EXPECT_FLOAT_EQ (menuFont.getHeight(), 10.0f);

    // A header is measured in the strong face: a text too long for the smallest width
    // comes out at its width in that face, plus 26 (as near as JUCE's growing lets it).
    using HeaderSize = Quorvex::Platform::PopupMenuSectionHeaderSize;
    const juce::String header ("Assign to the rack's output gain and every parallel row");
    const auto strongWidth = (int) std::ceil (juce::Font (strong).withHeight (10.0f).getStringWidthFloat (header));
    // The smallest header width is 190, which is 164 of text plus 26. A narrower text would get
    // 190 anyway, and the checks below would say nothing about the face it was measured in.
    ASSERT_GT (strongWidth, 164);
    const auto grown = HeaderSize::grownWidth (idealItemSize (header, false, HeaderSize::headerRequestItemHeight).x);
    EXPECT_GE (grown, strongWidth + 26);
    EXPECT_LE (grown, strongWidth + 27); // JUCE grows the answer: the smallest one that reaches it
}

TEST_F (LookAndFeelFixture, IdealItemSizes)
{
    EXPECT_EQ (idealItemSize ({}, true), juce::Point<int> (120, 9));
    EXPECT_EQ (idealItemSize ("Macro 1"), juce::Point<int> (190, 25));
    EXPECT_EQ (idealItemSize ("Macro 1", false, 40), juce::Point<int> (190, 25));   // standard height ignored

    const juce::String longText ("Assign to the rack's output gain and every parallel row mix");
    const auto textWidth = (int) std::ceil (lf.getPopupMenuFont().getStringWidthFloat (longText));
    // 132 + 58 is the minimum of 190, so only a wider text can show the width following the text.
    ASSERT_GT (textWidth, 132);
    EXPECT_EQ (idealItemSize (longText), juce::Point<int> (textWidth + 58, 25));
}

TEST_F (LookAndFeelFixture, SectionHeaderSizeThroughTheHeaderRequest)
{
    using HeaderSize = Quorvex::Platform::PopupMenuSectionHeaderSize;

    const auto shortHeader = idealItemSize ("Mappings", false, HeaderSize::headerRequestItemHeight);
    // JUCE adds a quarter to the width and half to the height, so an answer of 152 by 16 becomes
    // 152 + 38 = 190 by 16 + 8 = 24.
    EXPECT_EQ (HeaderSize::grownWidth (shortHeader.x), 190);
    EXPECT_EQ (HeaderSize::grownHeight (shortHeader.y), 24);

    const auto longHeader = idealItemSize ("Assign to the rack's output gain and every parallel row",
                                           false, HeaderSize::headerRequestItemHeight);
    EXPECT_GT (HeaderSize::grownWidth (longHeader.x), 190);
    EXPECT_EQ (HeaderSize::grownHeight (longHeader.y), 24);
}

TEST (PopupMenuSectionHeaderSize, AnswersGrowToTheWantedSizeOrJustAbove)
{
    using HeaderSize = Quorvex::Platform::PopupMenuSectionHeaderSize;

    // Mixes widths that can and cannot be reached. In whole numbers 207 grows to exactly 258, but
    // 799 grows to 998 and 800 to 1000, so 999 can only be met by 1000.
    for (const int wanted : { 0, 1, 2, 5, 24, 190, 196, 197, 258, 999 })
    {
        int w = 0, h = 0;
        HeaderSize::toHeaderRequestAnswer (wanted, wanted, w, h);

        // JUCE grows a width by a quarter: 4 of every 5 widths are reachable exactly.
        EXPECT_GE (HeaderSize::grownWidth (w), wanted);
        EXPECT_LE (HeaderSize::grownWidth (w), wanted + 1);
        // The answer has to be the smallest that reaches the wanted size, so one less must fall
        // short. Zero is let through first because there is no smaller answer to try.
        EXPECT_TRUE (w == 0 || HeaderSize::grownWidth (w - 1) < wanted);
        EXPECT_GE (HeaderSize::grownHeight (h), wanted);
        EXPECT_TRUE (h == 0 || HeaderSize::grownHeight (h - 1) < wanted);
    }

    int w = 0, h = 0;
    HeaderSize::toHeaderRequestAnswer (196, 24, w, h);
    EXPECT_EQ (HeaderSize::grownWidth (w), 196);
    EXPECT_EQ (HeaderSize::grownHeight (h), 24);

    EXPECT_TRUE (HeaderSize::isHeaderRequest (false, -1));
    EXPECT_FALSE (HeaderSize::isHeaderRequest (true, -1));
    EXPECT_FALSE (HeaderSize::isHeaderRequest (false, 0));
}

TEST_F (LookAndFeelFixture, BackgroundIsRoundedAndOutlined)
{
    Painter p (100, 60);
    {
        juce::Graphics g (p.image);
        lf.drawPopupMenuBackgroundWithOptions (g, 100, 60, options);
    }

    EXPECT_EQ (p.at (50, 30), Colours::popupBackground);
    EXPECT_EQ (p.at (0, 30).getAlpha(), 0);     // outside the rounded body
    EXPECT_EQ (p.at (1, 1).getAlpha(), 0);      // a rounded corner
    EXPECT_GT (p.at (1, 30).getAlpha(), 0);     // the outline
    EXPECT_NE (p.at (1, 30), Colours::popupBackground);

    for (const auto size : { juce::Point<int> (2, 2), juce::Point<int> (1, 40), juce::Point<int> (0, 0) })
    {
        // The image is kept at least one pixel each way so that there is something to draw into,
        // while the look and feel still receives the real size, including 0 by 0.
        Painter tiny (juce::jmax (1, size.x), juce::jmax (1, size.y));
        juce::Graphics g (tiny.image);
        lf.drawPopupMenuBackgroundWithOptions (g, size.x, size.y, options);   // nothing negative, no assertion
    }
}

TEST_F (LookAndFeelFixture, ItemHighlightAndTextColours)
{
    // bar is kept apart from highlighted because the two differ for a disabled item, which can be
    // highlighted but gets no bar.
    struct Case { bool enabled, highlighted, ticked; bool bar; juce::Colour text; };

    const Case cases[] {
        { true,  false, false, false, Colours::popupText },
        { true,  true,  false, true,  Colours::popupTextBright },
        { true,  false, true,  false, Colours::popupTextBright },
        { false, true,  false, false, Colours::popupAccent },   // disabled: no bar even when highlighted
    };

    for (const auto& c : cases)
    {
        // Wide capitals leave fully covered pixels, which the exact match in contains() needs.
        auto item = makeItem ("MMMMMMMM");
        item.isEnabled = c.enabled;
        item.isTicked = c.ticked;

        const auto p = paintItem (item, c.highlighted);
        const auto label = juce::String ("enabled ") + (c.enabled ? "1" : "0") + " highlighted " + (c.highlighted ? "1" : "0")
                         + " ticked " + (c.ticked ? "1" : "0");

        // The bar spans (5, 2, w - 10, h - 4): compare inside and outside it, away from the text.
        EXPECT_EQ (p.at (190, 12) == Colours::popupAccent, c.bar) << label;
        // At 200 by 25 the bar covers columns 5 to 194 and rows 2 to 22, so x = 195 is the first
        // column past it and y = 1 the last row above it.
        EXPECT_EQ (p.at (195, 12).getAlpha(), 0) << label;
        EXPECT_EQ (p.at (190, 1).getAlpha(), 0) << label;

        // Text starts at x = 24 and is drawn in the text colour (fully covered glyph pixels).
        EXPECT_TRUE (p.contains (c.text, { 24, 0, 100, 25 })) << label;
        EXPECT_FALSE (p.contains (c.text, { 0, 0, 5, 25 })) << label;
    }
}

TEST_F (LookAndFeelFixture, TickDotIsSixWideAndSevenHighForOddHeights)
{
    auto item = makeItem ("Ticked");
    item.isTicked = true;

    // A dot 7 high in 25 rows leaves 9 above and below, and one 6 high in 24 rows does too, so
    // both can be centred on whole pixels.
    struct Case { int height; int dotHeight; };

    for (const auto c : { Case { 25, 7 }, Case { 24, 6 } })
    {
        const auto p = paintItem (item, false, 200, c.height);
        const auto colour = Colours::popupTextBright;

        EXPECT_EQ (p.countInColumn (colour, 9), c.dotHeight - 2) << c.height;   // anti-aliased rim
        EXPECT_EQ (p.at (9, c.height / 2), colour) << c.height;
        EXPECT_EQ (p.at (5, c.height / 2).getAlpha(), 0) << c.height;
        EXPECT_EQ (p.at (13, c.height / 2).getAlpha(), 0) << c.height;

        // The same text without the tick leaves this pixel empty, so the dot and not the label
        // painted it.
        const auto unticked = paintItem (makeItem ("Ticked"), false, 200, c.height);
        EXPECT_EQ (unticked.at (9, c.height / 2).getAlpha(), 0);
    }
}

TEST_F (LookAndFeelFixture, SubMenuChevronAndNarrowerText)
{
    auto withSubMenu = makeItem ("Sub");
    juce::PopupMenu sub;
    sub.addItem (1, "Inner");
    withSubMenu.subMenu = std::make_unique<juce::PopupMenu> (sub);

    const auto enabled = paintItem (withSubMenu, false);
    const juce::Rectangle<int> chevron { 184, 8, 7, 10 };   // around r = 188, c = 12
    EXPECT_TRUE (enabled.contains (Colours::popupText, chevron) || enabled.contains (Colours::popupText.withAlpha (1.0f), chevron));
    EXPECT_GT (enabled.at (191, 12).getAlpha(), 0);

    withSubMenu.isEnabled = false;
    const auto disabled = paintItem (withSubMenu, false);
    // A disabled item keeps its chevron in another colour, hence no exact match although the pixel
    // at (191, 12) is painted.
    EXPECT_FALSE (disabled.contains (Colours::popupText, chevron));
    EXPECT_GT (disabled.at (191, 12).getAlpha(), 0);

    EXPECT_EQ (paintItem (makeItem ("Sub"), false).at (191, 12).getAlpha(), 0);

    // A long text is cut 12 pixels earlier with a sub-menu: the text area ends at
    // w - 24 - 17 instead of w - 24 - 5.
    auto longWith = makeItem (juce::String::repeatedString ("W", 60));
    longWith.subMenu = std::make_unique<juce::PopupMenu> (sub);
    const auto plain = paintItem (makeItem (longWith.text), false);
    const auto cut = paintItem (longWith, false);

    // Finds the rightmost painted column, or -1 if nothing was painted; x only grows, so the last
    // assignment wins. Columns from 180 on are left out because the chevron, around x = 184 and
    // beyond, would be taken for text.
    auto lastTextColumn = [] (const Painter& p)
    {
        int last = -1;
        for (int x = 0; x < 180; ++x)
            for (int y = 3; y < 22; ++y)
                if (p.at (x, y).getAlpha() > 0)
                    last = x;
        return last;
    };

    // The bounds work out as 166 to 171 for the plain item and 154 to 159 with a sub-menu. The
    // slack of six columns allows for text that does not end right at the edge, and the ranges do
    // not overlap, so a missing shift would fail.
    EXPECT_LE (lastTextColumn (plain), 200 - 24 - 5);
    EXPECT_GT (lastTextColumn (plain), 200 - 24 - 5 - 6);
    EXPECT_LE (lastTextColumn (cut), 200 - 24 - 17);
    EXPECT_GT (lastTextColumn (cut), 200 - 24 - 17 - 6);
}

TEST_F (LookAndFeelFixture, SeparatorAndSectionHeader)
{
    juce::PopupMenu::Item separator;
    separator.isSeparator = true;
    // Drawn as highlighted: an item's bar would begin at row 2, so the blank pixel there shows
    // that a separator gets none. The line itself is looked for in row 4, the middle of 9.
    const auto line = paintItem (separator, true, 100, 9);
    EXPECT_GT (line.at (50, 4).getAlpha(), 0);
    EXPECT_EQ (line.at (5, 4).getAlpha(), 0);
    EXPECT_EQ (line.at (50, 2).getAlpha(), 0);

    auto header = makeItem ("Macros");
    header.isSectionHeader = true;
    const auto drawn = paintItem (header, false, 200, 24);
    EXPECT_EQ (drawn.at (190, 12), Colours::popupAccent);
    EXPECT_EQ (drawn.at (197, 12).getAlpha(), 0);
    EXPECT_TRUE (drawn.contains (Colours::popupTextHeader, { 9, 2, 60, 20 }));
}

TEST_F (LookAndFeelFixture, PopupUsesTheItemAndHeaderSizes)
{
    if (! QeltaTest::hasDisplay())
        GTEST_SKIP() << QeltaTest::noDisplay;

    juce::PopupMenu menu;
    menu.setLookAndFeel (&lf);
    menu.addSectionHeader ("Mappings");
    menu.addItem (1, "Macro 1");
    menu.addSeparator();
    menu.addItem (2, "Macro 2", true, true);

    // Starts at -1 because 0 is the real answer for a dismissed menu, which the end of the test
    // waits for.
    int result = -1;
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ 100, 100, 1, 1 }),
                        [&result] (int r) { result = r; });

    juce::Component* window = nullptr;
    // The menu opens asynchronously and showMenuAsync() returns no window, so messages are pumped
    // while the desktop's components are searched. The window is recognised by the address of its
    // look and feel, which belongs to this fixture.
    const auto shown = QeltaTest::pumpMessagesUntil ([this, &window]
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* c = juce::Desktop::getInstance().getComponent (i); c != nullptr && c->isShowing() && &c->getLookAndFeel() == &lf)
                window = c;
        return window != nullptr;
    }, 5000);

    // Has to end the test on failure, since window would still be null and is dereferenced next.
    ASSERT_TRUE (shown);
    EXPECT_FALSE (window->isOpaque());

    juce::Array<int> heights;
    for (auto* child : window->getChildren())
    {
        heights.add (child->getHeight());
        EXPECT_EQ (child->getWidth(), 190 + 2 * 6);   // JUCE widens the column by the border on each side
    }

    // The header gets 24, items 25, the separator 9, whatever JUCE does to header sizes.
    EXPECT_EQ (heights, (juce::Array<int> { 24, 25, 9, 25 }));

    juce::PopupMenu::dismissAllActiveMenus();
    // Dismissal arrives as a result of 0 through the message loop. The callback refers to the
    // local result, so it has to run before the test returns.
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&result] { return result == 0; }, 5000));
    EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), false);
}
