/*
 * Checks how the canvas look-and-feel turns items into fonts, layouts and pixels. The look is
 * handed plain JUCE components; the small test items wrap such a component and supply its style,
 * images or bounds, while a component without such an item takes a fallback. Drawing tests render
 * into a cleared image, close the Graphics context and then read single pixels. The fill geometry
 * is tested through static functions that need no canvas.
 */
#include "canvas/core/CanvasItemBases.h"
#include "canvas/core/SliderImages.h"
#include "canvas/core/TheVelmoraLookAndFeel.h"

#include "support/CanvasTestSupport.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace Quorvex::TheOrlith;
using namespace QeltaTest;

namespace
{
    /** A list item as the look-and-feel sees it: a combo box inside, with colours and fonts. */
    struct TestList : GuiItem, ListItemStyle
    {
        // The combo covers the item and matches the default `content`, so a test can change
        // `content` alone and see which of the two the look follows.
        TestList (CanvasBuilder& b) : GuiItem (b, juce::ValueTree ("List"))
        {
            addAndMakeVisible (combo);
            setBounds (0, 0, 200, 40);
            combo.setBounds (getLocalBounds());
        }

        juce::Component* getWrappedComponent() override { return &combo; }
        juce::Colour getPopupMenuBackgroundColour() const override { return juce::Colour (0xff25252a); }
        juce::Colour getSelectedItemBackgroundColour() const override { return juce::Colour (0xff3a7040); }
        juce::Colour getPopupMenuTextColour() const override { return juce::Colour (0xffb0b0b0); }
        juce::Colour getPopupMenuBorderColour() const override { return border; }
        const FontInfo& getBoxFontInfo() const override { return boxFont; }
        const FontInfo& getPopupFontInfo() const override { return popupFont; }
        juce::Rectangle<int> getContentBounds() const override { return content; }
        int getPreferredPopupDirection() const override { return direction; }

        juce::ComboBox combo;
        FontInfo boxFont { *this }, popupFont { *this };
        juce::Rectangle<int> content { 0, 0, 200, 40 };
        int direction = 0;
        juce::Colour border;
    };

    /** A slider item with one asset set and a slider inside it. */
    struct TestSlider : SliderComponentBase
    {
        TestSlider (CanvasBuilder& b) : SliderComponentBase (b, juce::ValueTree ("Slider"))
        {
            // getAssetSet() returns this same object, so images a test adds later still reach the
            // look.
            set = createAssetSet (7);
            addAndMakeVisible (slider);
        }

        juce::Component* getWrappedComponent() override { return &slider; }
        AssetSet::Ptr getAssetSet() const override { return set; }

        AssetSet::Ptr set;
        juce::Slider slider;
    };

    struct LookFixture : CanvasFixtureBase, ::testing::Test
    {
        // look() dereferences `builder`, so the canvas is built before the test body runs.
        LookFixture() { build(); }
        TheVelmoraLookAndFeel& look() { return builder->getLookAndFeel(); }
    };
}

TEST_F (LookFixture, TickShapeAndPlainComboBoxes)
{
    // The tick is as wide as the height asked for, up to 8: 20 gives 8, 5 stays 5. It is centred
    // on the origin, so the drawing code has to move it into place.
    EXPECT_FLOAT_EQ (look().getTickShape (20.0f).getBounds().getWidth(), 8.0f);
    EXPECT_FLOAT_EQ (look().getTickShape (5.0f).getBounds().getWidth(), 5.0f);
    EXPECT_EQ (look().getTickShape (20.0f).getBounds().getCentre(), juce::Point<float> (0.0f, 0.0f));

    juce::ComboBox plain;
    plain.setSize (100, 30);
    // Outside a list item the font follows the box's height: 0.7 * 30 = 21.
    EXPECT_FLOAT_EQ (look().getComboBoxFont (plain).getHeight(), 21.0f);

    look().setOverrideCursor (juce::MouseCursor::CrosshairCursor);
    EXPECT_EQ (look().getMouseCursorFor (plain), juce::MouseCursor (juce::MouseCursor::CrosshairCursor));
    look().clearOverrideCursor();
    EXPECT_EQ (look().getMouseCursorFor (plain), plain.getMouseCursor());
}

TEST_F (LookFixture, ListFontsPopupItemsAndDirection)
{
    TestList list (*builder);

    struct Case { float size; juce::Rectangle<int> content; float height; };
    // The size 0.5 is a fraction of the content height, 0.5 * 40 = 20, while 14 is taken as it is.
    // With a content height of 0 there is nothing to scale by, and 0.5 comes back unchanged.
    const Case cases[] = { { 0.5f, { 0, 0, 100, 40 }, 20.0f }, { 14.0f, { 0, 0, 100, 40 }, 14.0f }, { 0.5f, { 0, 0, 100, 0 }, 0.5f } };

    for (const auto& c : cases)
    {
        list.boxFont.fontSize = c.size;
        list.content = c.content;
        EXPECT_FLOAT_EQ (look().getComboBoxFont (list.combo).getHeight(), c.height);
    }

    juce::Label label;
    list.boxFont.fontSize = 0.5f;
    list.content = { 0, 0, 200, 40 };
    look().positionComboBoxText (list.combo, label);
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 20.0f);

    // The text keeps clear of the arrow at the right end of the list's image: it stands in
    // the field left of the last 0.55 of the image's height, a little in from its left end.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (8, 0, 200 - 8 - 22, 40));
    // The combo box itself stays 200 wide, so a text width of 120 - 8 - 22 = 90 shows that the
    // text follows the content bounds, not the component.
    list.content = { 0, 0, 120, 40 };
    look().positionComboBoxText (list.combo, label);
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (8, 0, 120 - 8 - 22, 40));

    // Ticked items take the selection colour, hovered ones its colour at alpha 0x80.
    const auto options = juce::PopupMenu::Options().withTargetComponent (&list.combo);
    // Cleared to transparent, so a pixel nobody draws keeps alpha 0 and the hover colour's own
    // alpha can be read unmixed.
    juce::Image image (juce::Image::ARGB, 100, 60, true);

    {
        juce::Graphics g (image);
        juce::PopupMenu::Item ticked ("A"), hovered ("B");
        ticked.isTicked = true;
        look().drawPopupMenuItemWithOptions (g, { 0, 0, 100, 20 }, false, ticked, options);
        look().drawPopupMenuItemWithOptions (g, { 0, 20, 100, 20 }, true, hovered, options);
        look().drawPopupMenuItemWithOptions (g, { 0, 40, 100, 20 }, false, hovered, juce::PopupMenu::Options());
    }

    // The samples lie near the right edge, 2 px below the top of each 20 px row, to read the
    // background rather than the text.
    EXPECT_EQ (image.getPixelAt (95, 2), juce::Colour (0xff3a7040));
    const auto hovered = image.getPixelAt (95, 22);
    EXPECT_EQ (hovered.getAlpha(), 0x80);
    // ARGB images hold colours multiplied by their alpha, which costs precision at 0x80, so the
    // values read back may be off by a step or two.
    EXPECT_NEAR (hovered.getRed(), 0x3a, 2);
    EXPECT_NEAR (hovered.getGreen(), 0x70, 2);
    EXPECT_NEAR (hovered.getBlue(), 0x40, 2);
    EXPECT_TRUE (image.getPixelAt (95, 42).isTransparent()) << "items of other menus are not drawn";

    juce::Label comboLabel;

    for (auto [direction, expected] : { std::pair { 1, juce::PopupMenu::Options::PopupDirection::upwards },
                                        std::pair { 2, juce::PopupMenu::Options::PopupDirection::downwards } })
    {
        list.direction = direction;
        EXPECT_EQ (look().getOptionsForComboBoxPopupMenu (list.combo, comboLabel).getPreferredPopupDirection(), expected);
    }
}

TEST_F (LookFixture, SliderGeometryFromItsImages)
{
    TestSlider item (*builder);
    item.set->setAssetForProperty ("Assets:NormalImageA", assetFrom (svgRectangle (20, 100, "#202020")));
    item.set->setAssetForProperty ("Assets:NormalImageB", assetFrom (svgRectangle (20, 10, "#e0e0e0"), "thumb", 1));
    item.set->setAssetForProperty ("Assets:Mask", assetFrom (svgRectangle (20, 100, "#ffffff")));
    item.setBounds (0, 0, 40, 200);
    item.slider.setSliderStyle (juce::Slider::LinearVertical);
    item.slider.setBounds (0, 0, 40, 200);

    EXPECT_EQ (look().getSliderThumbRadius (item.slider), 5);
    // The thumb's travel leaves 10 px free at each end: 200 - 2 * 10 = 180.
    EXPECT_EQ (look().getSliderLayout (item.slider).sliderBounds, juce::Rectangle<int> (0, 10, 40, 180));
    EXPECT_TRUE (look().getSliderLayout (item.slider).textBoxBounds.isEmpty());

    // "FillType" 1 with the thumb at y = 120 fills from 120 to the inner bottom, inside the mask.
    item.getNode().setProperty ("FillType", 1, nullptr);
    item.slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::red);
    juce::Image image (juce::Image::ARGB, 40, 200, true);

    {
        juce::Graphics g (image);
        look().drawLinearSliderBackground (g, 0, 0, 40, 200, 120.0f, 0.0f, 200.0f, juce::Slider::LinearVertical, item.slider);
    }

    // The slider bounds cover rows 10 to 189, so red in row 190 shows that the fill goes on past
    // them.
    EXPECT_EQ (image.getPixelAt (20, 150), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (20, 190), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (20, 100), juce::Colour (0xff202020)) << "above the value: the track";

    // A slider outside a canvas slider item draws nothing of its own.
    juce::Slider loose;
    // `loose` has no parent and so no slider item around it; callers must accept a null image and
    // an empty path.
    EXPECT_EQ (getSliderImageA (loose), nullptr);
    EXPECT_TRUE (getSliderMaskPath (loose, { 0, 0, 10, 10 }).isEmpty());
}

TEST (CanvasLookAndFeel, FillAreasAndAngles)
{
    const juce::Rectangle<float> inner (2.0f, 2.0f, 36.0f, 196.0f);

    struct LinearCase { int type; bool horizontal; float p, f; juce::Rectangle<float> area; };
    // At 120 in a vertical slider, type 1 fills down to the bottom edge, 198 - 120 = 78, type 2
    // from the top, 120 - 2 = 118, and type 3 from the middle, 2 + 98 = 100, which gives 20.
    // Horizontally, type 1 starts at the left edge: 20 - 2 = 18.
    const LinearCase linear[] =
    {
        { 1, false, 120.0f, 0.0f, { 2.0f, 120.0f, 36.0f, 78.0f } },
        { 2, false, 120.0f, 0.0f, { 2.0f, 2.0f, 36.0f, 118.0f } },
        { 3, false, 120.0f, 0.0f, { 2.0f, 100.0f, 36.0f, 20.0f } },
        { 1, true, 20.0f, 0.0f, { 2.0f, 2.0f, 18.0f, 196.0f } },
        { 4, true, 20.0f, 0.0f, { 2.0f, 2.0f, 18.0f, 196.0f } },   // from the minimum: as type 1
        { 0, true, 20.0f, 0.0f, {} },
    };

    for (const auto& c : linear)
        EXPECT_EQ (TheVelmoraLookAndFeel::getLinearFillArea (c.type, c.horizontal, inner, c.p, c.f), c.area) << c.type;

    const float pi = juce::MathConstants<float>::pi;
    struct RotaryCase { int type; float angle; float from, to; };
    // The range 1.25 pi to 2.75 pi has its middle at 2 pi, where type 3 starts. From there upwards
    // its angles come back less one full turn, 2.25 pi as 0.25 pi; below it the fill runs from the
    // angle to 2 pi. Type 1 starts at the beginning of the range and keeps 2 pi as it is.
    const RotaryCase rotary[] =
    {
        { 3, 2.0f * pi, 0.0f, 0.0f },
        { 3, 2.25f * pi, 0.0f, 0.25f * pi },
        { 3, 1.5f * pi, 1.5f * pi, 2.0f * pi },
        { 1, 2.0f * pi, 1.25f * pi, 2.0f * pi },
    };

    for (const auto& c : rotary)
    {
        // No case expects -1, so an output left unwritten fails the test.
        float from = -1.0f, to = -1.0f;
        ASSERT_TRUE (TheVelmoraLookAndFeel::getRotaryFillAngles (c.type, 1.25f * pi, 2.75f * pi, c.angle, 0.0f, from, to));
        EXPECT_NEAR (from, c.from, 1.0e-4f) << c.type << " " << c.angle;
        EXPECT_NEAR (to, c.to, 1.0e-4f) << c.type << " " << c.angle;
    }

    float from, to;
    // Type 5 gives no angles: the result is false, and the two outputs, uninitialised here, must
    // not be read.
    EXPECT_FALSE (TheVelmoraLookAndFeel::getRotaryFillAngles (5, 0.0f, 1.0f, 0.5f, 0.0f, from, to));

    // The image is scaled evenly and centred: 50 x 50 in 200 x 100 grows to 100 x 100, with (200 -
    // 100) / 2 = 50 to its left. A zero width cannot be scaled, so that rectangle comes back as it
    // was.
    EXPECT_EQ (TheVelmoraLookAndFeel::fitImage ({ 0, 0, 20, 100 }, { 0, 0, 40, 200 }), juce::Rectangle<double> (0, 0, 40, 200));
    EXPECT_EQ (TheVelmoraLookAndFeel::fitImage ({ 0, 0, 50, 50 }, { 0, 0, 200, 100 }), juce::Rectangle<double> (50, 0, 100, 100));
    EXPECT_EQ (TheVelmoraLookAndFeel::fitImage ({ 3, 4, 0, 10 }, { 0, 0, 200, 100 }), juce::Rectangle<double> (3, 4, 0, 10));
}

TEST_F (LookFixture, TextItemLabelsDrawTheirImageAndDimWhenDisabled)
{
    struct TestText : TextItemComponent
    {
        TestText (CanvasBuilder& b) : TextItemComponent (b, juce::ValueTree ("Text"))
        {
            set = getAssetSet();
            addAndMakeVisible (label);
            setBounds (0, 0, 100, 30);
            label.setBounds (getLocalBounds());
        }

        juce::Component* getWrappedComponent() override { return &label; }
        AssetSet::Ptr set;
        juce::Label label;
    };

    TestText text (*builder);
    text.set->setAssetForProperty ("Assets:NormalImageA", assetFrom (svgRectangle (100, 30, "#0000ff")));
    text.set->setAssetForProperty ("Assets:DisabledImageA", assetFrom (svgRectangle (100, 30, "#00ff00")));
    text.label.setColour (juce::Label::textColourId, juce::Colours::white);

    juce::Image enabled (juce::Image::ARGB, 100, 30, true);
    { juce::Graphics g (enabled); look().drawLabel (g, text.label); }
    // The label has no text, so the pixel shows the image alone.
    EXPECT_EQ (enabled.getPixelAt (2, 2), juce::Colours::blue);

    // The item is disabled, not the label; in JUCE a component also counts as disabled when its
    // parent is.
    text.setEnabled (false);
    juce::Image disabled (juce::Image::ARGB, 100, 30, true);
    { juce::Graphics g (disabled); look().drawLabel (g, text.label); }
    EXPECT_EQ (disabled.getPixelAt (2, 2), juce::Colour (0xff00ff00)) << "the Disabled image";
}
