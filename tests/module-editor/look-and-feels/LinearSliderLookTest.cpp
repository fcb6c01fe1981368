#include "module-editor/look-and-feels/ModuleLookAndFeels.h"
#include "module-editor/widgets/ThreadSafeSlider.h"

#include <gtest/gtest.h>

/*  A vertical slider drawn with the built-in art, at the sizes the editor gives it at
    600 x 300 and 900 x 450 and larger: the thumb stays on the track at every value, and the
    value fill never shows outside the track. */
namespace
{
    using namespace Quorvex::FxRack;
    using Rect = juce::Rectangle<int>;

    bool near (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) < 24;
    }

    /** The box of the opaque-enough pixels of a colour. */
    Rect boxOf (const juce::Image& image, juce::Colour colour, int minimumAlpha)
    {
        juce::RectangleList<int> found;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto c = image.getPixelAt (x, y); c.getAlpha() >= minimumAlpha && near (c, colour))
                    found.addWithoutMerging ({ x, y, 1, 1 });

        return found.getBounds();
    }
}

TEST (LinearSliderLook, VerticalThumbStaysOnItsTrackAndTheFillInsideIt)
{
    ModuleUiElementInfo info;
    info.isValid = true;
    info.hasStyleKey = true;
    info.styleKey = "sliderVertical";
    // Colours far apart: the thumb in colour 1, the fill in colour 2.
    const Quorvex::ModuleCategoryStyle style { "Test", juce::Colour (0xffff0000), juce::Colour (0xff00ff00),
                                               juce::Colour (0xff0000ff), juce::Colour (0xffff0000), juce::Colour (0xff00ff00) };
    SliderLAF laf (info, style);
    auto* vertical = dynamic_cast<VerticalSliderLAF*> (laf.delegate.get());
    ASSERT_NE (vertical, nullptr);

    const juce::Colour track (0xff2b3840);

    for (const auto height : { 120, 200, 344, 600 })
    {
        KT::ThreadSafeSlider slider ("Drive");
        slider.setLookAndFeel (&laf);
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setRange (0.0, 1.0);
        slider.setSize (vertical->getWidthForHeight (height), height);

        for (const auto value : { 0.0, 0.5, 1.0 })
        {
            SCOPED_TRACE (juce::String (height) + " high at " + juce::String (value));
            slider.setValue (value, juce::dontSendNotification);

            // The track alone (no thumb, no fill), then the slider as it is drawn.
            auto thumb = std::move (vertical->thumbDrawable);
            const auto fill = vertical->fillColour;
            vertical->fillColour = juce::Colours::transparentBlack;
            const auto trackOnly = slider.createComponentSnapshot (slider.getLocalBounds(), true, 1.0f);
            vertical->thumbDrawable = std::move (thumb);
            vertical->fillColour = fill;
            const auto image = slider.createComponentSnapshot (slider.getLocalBounds(), true, 1.0f);

            const auto trackBox = boxOf (trackOnly, track, 200);
            const auto thumbBox = boxOf (image, style.colour1, 200);
            ASSERT_FALSE (trackBox.isEmpty());
            ASSERT_FALSE (thumbBox.isEmpty());

            // The track spans the slider, and the thumb's centre lies on it: at the bottom
            // for the minimum, at the top for the maximum.
            EXPECT_GE (trackBox.getHeight(), height - 4);
            const auto centreY = thumbBox.getCentreY();
            EXPECT_GE (centreY, trackBox.getY());
            EXPECT_LE (centreY, trackBox.getBottom());
            const auto expected = trackBox.getBottom() - (float) value * (float) trackBox.getHeight();
            EXPECT_NEAR ((float) centreY, expected, (float) thumbBox.getHeight()) << thumbBox.toString() << " on " << trackBox.toString();

            // The value fill stays on the track.
            const auto fillBox = boxOf (image, style.colour2, 40);

            if (! fillBox.isEmpty())
                EXPECT_TRUE (trackBox.expanded (1).contains (fillBox)) << fillBox.toString() << " off " << trackBox.toString();
        }

        slider.setLookAndFeel (nullptr);
    }
}

namespace
{
    /** A 10 x 10 square drawable (its component sized to its art). */
    std::unique_ptr<juce::Drawable> square (float w, float h, juce::Colour colour)
    {
        auto path = std::make_unique<juce::DrawablePath>();
        juce::Path p;
        p.addRectangle (0.0f, 0.0f, w, h);
        path->setPath (p);
        path->setFill (colour);
        return path;
    }
}

TEST (LinearSliderLook, ThumbsFollowValueRangeSkewAndInsets)
{
    struct Case
    {
        bool vertical, inset;
        float xInset, yInset;
        int w, h;
        double skew, value;
        juce::Rectangle<float> thumb;
        int centre;
    };

    // Thumb art 20 x 10: width over height 2. Range 0 to 10.
    const Case cases[] = {
        // Horizontal, 200 x 20: thumb 2 x 20 - 1 = 39 wide; inset by round (19.5) = 20 at each end.
        { false, true, 0.0f, 0.0f, 200, 20, 1.0, 0.0, { 0.5f, 0.0f, 39.0f, 20.0f }, 20 },
        { false, true, 0.0f, 0.0f, 200, 20, 1.0, 10.0, { 160.5f, 0.0f, 39.0f, 20.0f }, 180 },
        // The x inset pads the travel by a share of its length (160 x 0.1 = 16).
        { false, true, 0.1f, 0.0f, 200, 20, 1.0, 0.0, { 16.5f, 0.0f, 39.0f, 20.0f }, 36 },
        { false, true, 0.1f, 0.0f, 200, 20, 1.0, 10.0, { 144.5f, 0.0f, 39.0f, 20.0f }, 164 },
        // No inset: the whole width; an odd height puts the thumb half a pixel up.
        { false, false, 0.0f, 0.0f, 200, 21, 1.0, 5.0, { 100.0f - 20.5f, -0.5f, 41.0f, 21.0f }, 100 },
        // A skew follows the power law: a quarter of the range at skew 0.5 is half way.
        { false, false, 0.0f, 0.0f, 200, 20, 0.5, 2.5, { 100.0f - 19.5f, 0.0f, 39.0f, 20.0f }, 100 },
        // Vertical, 20 x 200: thumb 20 x 10 (height over width 0.5), inset by 5 at each end, the
        // minimum at the bottom; the y inset pads the travel by 190 x 0.1 = 19.
        { true, true, 0.0f, 0.0f, 20, 200, 1.0, 0.0, { 0.0f, 195.0f - 5.0f, 20.0f, 10.0f }, 195 },
        { true, true, 0.0f, 0.1f, 20, 200, 1.0, 10.0, { 0.0f, 24.0f - 5.0f, 20.0f, 10.0f }, 24 },
        { true, false, 0.0f, 0.0f, 20, 200, 1.0, 10.0, { 0.0f, -5.0f, 20.0f, 10.0f }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.vertical ? "vertical " : "horizontal ") + juce::String (c.w) + " x " + juce::String (c.h)
                      + " at " + juce::String (c.value));
        std::unique_ptr<HorizontalSliderLAF> laf;
        auto thumbArt = c.vertical ? square (20.0f, 10.0f, juce::Colours::red) : square (20.0f, 10.0f, juce::Colours::red);

        if (c.vertical)
            laf = std::make_unique<VerticalSliderLAF> (nullptr, nullptr, juce::Colours::green, std::move (thumbArt));
        else
            laf = std::make_unique<HorizontalSliderLAF> (nullptr, nullptr, juce::Colours::green, std::move (thumbArt));

        laf->insetTrackByHalfThumb = c.inset;
        laf->xInsetProportion = c.xInset;
        laf->yInsetProportion = c.yInset;

        KT::ThreadSafeSlider slider ("s");
        slider.setRange (0.0, 10.0);
        slider.setSkewFactor (c.skew);
        slider.setSize (c.w, c.h);
        slider.setValue (c.value, juce::dontSendNotification);

        int centre = -1;
        const auto thumb = laf->getThumbBounds (slider, centre);
        EXPECT_NEAR (thumb.getX(), c.thumb.getX(), 0.01f);
        EXPECT_NEAR (thumb.getY(), c.thumb.getY(), 0.01f);
        EXPECT_NEAR (thumb.getWidth(), c.thumb.getWidth(), 0.01f);
        EXPECT_NEAR (thumb.getHeight(), c.thumb.getHeight(), 0.01f);
        EXPECT_EQ (centre, c.centre);
    }

    // Without thumb art: a vertical thumb is empty and leaves the centre alone; a horizontal
    // one takes the default ratio (0.1 x 20 - 1 = 1 wide).
    VerticalSliderLAF bare (nullptr, nullptr, juce::Colours::green, nullptr);
    HorizontalSliderLAF bareHorizontal (nullptr, nullptr, juce::Colours::green, nullptr);
    KT::ThreadSafeSlider slider ("s");
    slider.setSize (20, 200);
    int centre = 7;
    EXPECT_TRUE (bare.getThumbBounds (slider, centre).isEmpty());
    EXPECT_EQ (centre, 7);
    slider.setSize (200, 20);
    EXPECT_NEAR (bareHorizontal.getThumbBounds (slider, centre).getWidth(), 1.0f, 1.0e-5f);

    // Without a track, sizes keep their argument; with one, its proportions.
    EXPECT_EQ (bare.getHeightForWidth (37), 37);
    EXPECT_EQ (bare.getWidthForHeight (37), 37);
    HorizontalSliderLAF tracked (square (198.0f, 26.0f, juce::Colours::grey), nullptr, juce::Colours::green, nullptr);
    EXPECT_EQ (tracked.getHeightForWidth (396), 52);
    EXPECT_EQ (tracked.getWidthForHeight (13), 99);
}

TEST (LinearSliderLook, FillsFromTheStartInTheFillColourAndNoneWithoutOne)
{
    // Track 100 x 20 in grey, fill shape the whole track, thumb art 20 x 20 in red.
    const juce::Colour grey (0xff808080), fillColour (0xff00ff00), red (0xffff0000);

    for (const auto withFill : { true, false })
    {
        HorizontalSliderLAF laf (square (100.0f, 20.0f, grey), nullptr,
                                 withFill ? fillColour : juce::Colour (0x00000000), square (20.0f, 20.0f, red));
        laf.insetTrackByHalfThumb = false;
        laf.yInsetProportion = 0.1f;

        KT::ThreadSafeSlider slider ("s");
        slider.setLookAndFeel (&laf);
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);   // drawn as a linear slider
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        slider.setRange (0.0, 1.0);
        slider.setSize (100, 20);
        slider.setValue (0.75, juce::dontSendNotification);
        const auto image = slider.createComponentSnapshot (slider.getLocalBounds(), true, 1.0f);

        // The thumb (19 wide) centred at 0.75 of the travel; the fill from x 0 to its centre,
        // between the y insets (2 from each edge), at alpha 0xb2 while not hovered.
        EXPECT_EQ (image.getPixelAt (75, 10), red);
        EXPECT_EQ (image.getPixelAt (97, 10), grey);

        if (withFill)
        {
            const auto filled = image.getPixelAt (30, 10);
            const auto expected = grey.overlaidWith (fillColour.withAlpha ((juce::uint8) 0xb2));
            EXPECT_NEAR (filled.getGreen(), expected.getGreen(), 2);
            EXPECT_NEAR (filled.getRed(), expected.getRed(), 2);
            EXPECT_EQ (image.getPixelAt (30, 0), grey);   // above the fill
        }
        else
        {
            EXPECT_EQ (image.getPixelAt (30, 10), grey);
        }

        // Under the mouse the fill is opaque.
        if (withFill)
        {
            slider.mouseOverFlag = true;
            const auto hovered = slider.createComponentSnapshot (slider.getLocalBounds(), true, 1.0f);
            EXPECT_EQ (hovered.getPixelAt (30, 10), fillColour);
        }

        slider.setLookAndFeel (nullptr);
    }
}
