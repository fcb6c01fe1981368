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
