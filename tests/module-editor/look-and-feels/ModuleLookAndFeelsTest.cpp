/*
 * Builds each look from a small element description and a style of strongly contrasting colours,
 * then calls its layout and drawing methods directly, without opening a window or a menu. Drawing
 * goes to a cleared image whose pixels are counted or sampled, so the colour that turns up tells
 * which part of the style was used. To test forwarding, the looks' delegates are replaced by ones
 * that count calls; the looks own them from then on. Where a look is set on a component, it is
 * taken off again before either is destroyed.
 */
#include "module-editor/look-and-feels/ModuleLookAndFeels.h"

#include <gtest/gtest.h>

#include <atomic>

/*  The module editor's own looks: the list look and its popup, the forwarding looks, the
    step buttons, the button lists' text and the two fonts. Drawings are checked by their
    pixels. */
namespace
{
    using namespace Quorvex::FxRack;

    // Any two of these colours differ by 255 in at least one channel, far beyond the tolerances
    // given to count, so a solid pixel of one is never counted as another.
    const Quorvex::ModuleCategoryStyle style { "Test",
                                               juce::Colour (0xffff0000),
                                               juce::Colour (0xff00ff00),
                                               juce::Colour (0xff0000ff),
                                               juce::Colour (0xffffff00),
                                               juce::Colour (0xff00ffff) };

    // The order is the part that varies between tests: its lowest bit decides which way the popup
    // opens. No style key is set.
    ModuleUiElementInfo listElement (int order)
    {
        ModuleUiElementInfo info;
        info.isValid = true;
        info.order = order;
        info.widgetKind = ModuleUiElementInfo::WidgetKind::list;
        return info;
    }

    // A pixel counts when its alpha is above 0xc0 and each channel is within the tolerance. This
    // leaves out thinly covered edges and anything drawn at about 0.7 alpha or less, while small
    // rounding errors in the colour are accepted.
    int count (const juce::Image& image, juce::Colour colour, int tolerance = 8)
    {
        int n = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto c = image.getPixelAt (x, y);
                    c.getAlpha() > 0xc0 && std::abs (c.getRed() - colour.getRed()) <= tolerance
                    && std::abs (c.getGreen() - colour.getGreen()) <= tolerance
                    && std::abs (c.getBlue() - colour.getBlue()) <= tolerance)
                    ++n;

        return n;
    }

    /** A look that counts which of its operations were asked for. */
    struct Recording : juce::LookAndFeel_V4
    {
        // The overrides only count and draw nothing. There is one for each kind of widget: toggle
        // button, list and rotary slider.
        void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool, bool) override { ++toggles; }
        juce::Font getComboBoxFont (juce::ComboBox&) override
        {
            ++fonts;
            return juce::Font (3.0f);
        }
        void drawRotarySlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&) override
        {
            ++rotaries;
        }

        int toggles = 0, fonts = 0, rotaries = 0;
    };
}

TEST (ModuleLookAndFeels, ListsOpenTheirPopupsByTheirRowInTheirOwnLook)
{
    // Two even and two odd orders: 0 and 2 open downwards, 1 and 7 upwards.
    for (const auto order : { 0, 1, 2, 7 })
    {
        ListLAF laf (listElement (order), style);
        auto* look = dynamic_cast<ComboBoxLAF*> (laf.delegate.get());
        ASSERT_NE (look, nullptr);

        juce::ComboBox box;
        // IDs are given from 1 upwards, so Two has ID 2. That is the selected ID, which the
        // options must name both as the item to keep visible and as the one selected at first.
        box.addItemList ({ "One", "Two", "Three" }, 1);
        box.setSelectedId (2, juce::dontSendNotification);
        // These sizes give the numbers below. The width 120 returns as the menu's minimum width
        // and the height 30 as its item height. For the font, a tenth off the top and bottom
        // leaves 30 - 3 - 3 = 24, and 0.9 of that is 21.6.
        box.setSize (120, 30);
        box.setLookAndFeel (&laf);

        juce::Label label;
        const auto options = laf.getOptionsForComboBoxPopupMenu (box, label);
        EXPECT_EQ (options.getPreferredPopupDirection(), (order & 1) != 0
                                                             ? juce::PopupMenu::Options::PopupDirection::upwards
                                                             : juce::PopupMenu::Options::PopupDirection::downwards)
            << order;
        EXPECT_EQ (options.getTargetComponent(), &box);
        EXPECT_EQ (options.getMinimumWidth(), 120);
        EXPECT_EQ (options.getStandardItemHeight(), 30);
        EXPECT_EQ (options.getMaximumNumColumns(), 1);
        EXPECT_EQ (options.getItemThatMustBeVisible(), 2);
        EXPECT_EQ (options.getInitiallySelectedItemId(), 2);

        // A box 30 high: the font 0.9 of its height less a tenth top and bottom; the text
        // across the whole box in colour 1, taking no clicks.
        EXPECT_FLOAT_EQ (laf.getComboBoxFont (box).getHeight(), 21.6f);
        laf.positionComboBoxText (box, label);
        EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (0, 0, 120, 30));
        EXPECT_EQ (label.findColour (juce::Label::textColourId), style.colour1);
        // In a combo box the label is a child lying over the box. As it refuses clicks, a press on
        // the text reaches the box beneath.
        bool clicks = true, childClicks = true;
        label.getInterceptsMouseClicks (clicks, childClicks);
        EXPECT_FALSE (clicks);
        EXPECT_FALSE (childClicks);
        EXPECT_EQ (laf.getPopupMenuBorderSizeWithOptions (options), 2);

        // The popup window is shifted one pixel right and one up, and not opaque.
        juce::Component window;
        // A component starts out not opaque, so it is made opaque first; otherwise the check below
        // would hold even if the look did nothing.
        window.setOpaque (true);
        laf.preparePopupMenuWindow (window);
        EXPECT_FALSE (window.isOpaque());
        EXPECT_EQ (window.getTransform(), juce::AffineTransform::translation (1.0f, -1.0f));

        // The box only points to the look and does not own it. JUCE expects components to let go
        // of a look before it is destroyed.
        box.setLookAndFeel (nullptr);
    }
}

TEST (ModuleLookAndFeels, PopupItemsAndBackgroundsTakeTheCategoryColours)
{
    ListLAF laf (listElement (0), style);
    const auto item = [&laf] (bool highlighted, bool ticked) {
        juce::Image image (juce::Image::ARGB, 200, 30, true);
        juce::Graphics g (image);
        // The flags in order are: separator, active, highlighted, ticked, has a submenu. The last
        // null is the text colour, which leaves the choice to the look. The wide strokes of MMMM
        // give enough fully covered pixels for count to find.
        laf.drawPopupMenuItem (g, { 0, 0, 200, 30 }, false, true, highlighted, ticked, false, "MMMM", {}, nullptr,
                               nullptr);
        return image;
    };

    // Unticked text in colour 3, ticked in colour 4; only a highlighted item is outlined, in
    // colour 1.
    const auto plain = item (false, false), ticked = item (false, true), highlighted = item (true, false);
    EXPECT_GT (count (plain, style.colour3), 50);
    EXPECT_EQ (count (plain, style.colour4), 0);
    EXPECT_GT (count (ticked, style.colour4), 50);
    EXPECT_EQ (count (plain, style.colour1), 0);
    EXPECT_GT (count (highlighted, style.colour1), 10);

    juce::Image background (juce::Image::ARGB, 50, 40, true);
    {
        juce::Graphics g (background);
        laf.drawPopupMenuBackground (g, 50, 40);
    }
    // The background is a fixed colour and not one of the style's.
    EXPECT_EQ (background.getPixelAt (25, 20), juce::Colour (0xff334a55));
    EXPECT_LT (background.getPixelAt (0, 0).getAlpha(), 0xff);   // rounded corners
}

TEST (ModuleLookAndFeels, EachForwardingLookForwardsOnlyItsWidgetKind)
{
    // One default description serves all three looks, because the delegates they make from it are
    // replaced before any call.
    ModuleUiElementInfo info;
    ToggleLAF toggle (info, style);
    ListLAF list (info, style);
    SliderLAF slider (info, style);
    auto* toggleRecord = new Recording();
    auto* listRecord = new Recording();
    auto* sliderRecord = new Recording();
    // reset destroys the look's own delegate and takes ownership of the recorder. The raw pointers
    // stay usable because the looks live to the end of the test.
    toggle.delegate.reset (toggleRecord);
    list.delegate.reset (listRecord);
    slider.delegate.reset (sliderRecord);

    juce::ComboBox box;
    box.setSize (100, 30);
    juce::ToggleButton button;
    button.setSize (20, 20);
    juce::Slider knob;
    knob.setSize (20, 20);
    juce::Image image (juce::Image::ARGB, 20, 20, true);
    juce::Graphics g (image);

    // Every look is asked for all three operations through the base class, as a component would do
    // it. A recorder that ends with one call of its own kind and none of the others shows that the
    // other two were held back.
    for (juce::LookAndFeel* look : std::initializer_list<juce::LookAndFeel*> { &toggle, &list, &slider })
    {
        look->getComboBoxFont (box);
        look->drawToggleButton (g, button, false, false);
        look->drawRotarySlider (g, 0, 0, 20, 20, 0.5f, 0.0f, 1.0f, knob);
    }

    EXPECT_EQ (toggleRecord->toggles, 1);
    EXPECT_EQ (toggleRecord->fonts + toggleRecord->rotaries, 0);
    EXPECT_EQ (listRecord->fonts, 1);
    EXPECT_EQ (listRecord->toggles + listRecord->rotaries, 0);
    EXPECT_EQ (sliderRecord->rotaries, 1);
    EXPECT_EQ (sliderRecord->toggles + sliderRecord->fonts, 0);
}

TEST (ModuleLookAndFeels, StepButtonsOutlineTheCurrentStep)
{
    // Both looks read the same atomic through a pointer, so storing a new step changes what they
    // draw next without telling them. It is declared before them and therefore outlives them. Here
    // second, step 1, is the current one.
    std::atomic<int> current { 1 };
    CircularStepButtonLAF first (0, style, &current), second (1, style, &current);
    juce::ToggleButton button;
    button.setSize (40, 40);

    // The hover state is passed in as an argument, so no mouse is needed; only the toggle state is
    // read from the button itself.
    const auto drawn = [&button] (CircularStepButtonLAF& laf, bool on, bool highlighted) {
        button.setToggleState (on, juce::dontSendNotification);
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (image);
        laf.drawToggleButton (g, button, highlighted, false);
        return image;
    };

    // The current step white, the others grey (fainter unless hovered); an on step filled in
    // colour 1, colour 2 under the mouse; an off step not filled.
    const auto currentOff = drawn (second, false, false);
    const auto otherOff = drawn (first, false, false);
    const auto otherHovered = drawn (first, false, true);
    EXPECT_GT (count (currentOff, juce::Colours::white, 40), 10);
    EXPECT_EQ (count (otherOff, juce::Colours::white, 40), 0);
    EXPECT_EQ (currentOff.getPixelAt (20, 20).getAlpha(), 0);
    // The outline lies on the edge (half of it outside): compare its coverage with and
    // without the mouse.
    const auto faint = (float) otherOff.getPixelAt (20, 0).getAlpha();
    // Both images cover this pixel to the same degree, so the coverage cancels out in the ratio.
    // With half coverage, full would be about 128 and faint about 89, and 89 / 128 is close to
    // 0xb2 / 255, or 0.70.
    const auto full = (float) otherHovered.getPixelAt (20, 0).getAlpha();
    EXPECT_GT (full, 0.0f);
    EXPECT_NEAR (faint / full, (float) 0xb2 / 255.0f, 0.05f);
    EXPECT_EQ (drawn (first, true, false).getPixelAt (20, 20), style.colour1);
    EXPECT_EQ (drawn (first, true, true).getPixelAt (20, 20), style.colour2);

    // -1 equals neither step 0 nor step 1, so the step that was white before loses its white
    // outline.
    current = -1;
    EXPECT_EQ (count (drawn (second, false, false), juce::Colours::white, 40), 0);
}

TEST (ModuleLookAndFeels, ButtonListTextAndTheFontsTakeTheirColoursAndKerning)
{
    // Eight null icons: only the text overlay is drawn in this test, so no art is needed. The
    // array has to be moved into the look because unique_ptr cannot be copied.
    std::array<std::unique_ptr<juce::Drawable>, 8> none;
    ButtonListBaseLAF laf (std::move (none), style);
    juce::ToggleButton button ("MMMMMM");
    button.setSize (120, 30);

    const auto drawn = [&] (bool on) {
        button.setToggleState (on, juce::dontSendNotification);
        juce::Image image (juce::Image::ARGB, 120, 30, true);
        juce::Graphics g (image);
        laf.drawToggleButtonOverlay (g, button, false, false, { 0.0f, 0.0f, 120.0f, 30.0f });
        return image;
    };

    // Off: colour 1 at alpha 0.7; on: colour 2 at full alpha.
    const auto off = drawn (false), on = drawn (true);
    // The off text cannot be checked with count, whose alpha limit of 0xc0 lies above 0.7 x 255,
    // about 179 or 0xb3. The strongest alpha is taken instead: glyph edges are weaker, but a fully
    // covered pixel shows the text colour's own alpha.
    auto strongestAlpha = 0;

    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x)
            strongestAlpha = juce::jmax (strongestAlpha, (int) off.getPixelAt (x, y).getAlpha());

    EXPECT_NEAR (strongestAlpha, 0xb3, 2);
    EXPECT_GT (count (on, style.colour2), 50);
    EXPECT_EQ (count (on, style.colour1), 0);

    // The fonts are made once; a caller's copy may change its height.
    EXPECT_EQ (&getInterBoldFont(), &getInterBoldFont());
    EXPECT_EQ (&getRobotoRegularFont(), &getRobotoRegularFont());
    // The kerning factor is a share of the font height: at 14 high, 0.02 adds 0.28 of a pixel
    // after each character.
    EXPECT_FLOAT_EQ (getInterBoldFont().getExtraKerningFactor(), 0.02f);
    EXPECT_FLOAT_EQ (getRobotoRegularFont().getExtraKerningFactor(), 0.0f);
    auto copy = getInterBoldFont();
    copy.setHeight (40.0f);
    EXPECT_FLOAT_EQ (getInterBoldFont().getHeight(), 14.0f);
}
