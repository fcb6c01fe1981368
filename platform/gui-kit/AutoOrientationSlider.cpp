/*
 * Chooses the slider style from the component's proportions on a resize, and replaces the normal
 * drawing with one picture of a filmstrip when one is set. getFilmstripFrame() turns the value's
 * proportion into an index, and paint() turns that index into a source rectangle.
 */
#include "platform/gui-kit/AutoOrientationSlider.h"

namespace foleys
{

juce::Slider::SliderStyle AutoOrientationSlider::styleForSize (int width, int height)
{
    // Exactly twice as wide is not enough: 200 by 100 stays rotary, 201 by 100 becomes horizontal.
    if (width > 2 * height)
        return juce::Slider::LinearHorizontal;

    if (height > 2 * width)
        return juce::Slider::LinearVertical;

    return juce::Slider::RotaryHorizontalVerticalDrag;
}

void AutoOrientationSlider::resized()
{
    if (autoOrientation)
    {
        const auto style = styleForSize (getWidth(), getHeight());

        // Comparing first keeps listeners quiet while the style stays the same.
        if (style != getSliderStyle())
        {
            setSliderStyle (style);
            styleListeners.call ([this, style] (StyleListener& l) { l.sliderStyleChanged (*this, style); });
        }
    }

    juce::Slider::resized();
}

int AutoOrientationSlider::getFilmstripFrame (double proportion) const
{
    if (! filmStrip.isValid() || numImages < 1)
        return -1;

    const auto p = juce::jlimit (0.0, 1.0, flipFilmStrip ? 1.0 - proportion : proportion);
    // Frames run from 0 to numImages - 1: with 5 images, 0.5 gives frame 2 and 1.0 gives frame 4.
    return juce::roundToInt ((numImages - 1) * p);
}

void AutoOrientationSlider::paint (juce::Graphics& g)
{
    if (! filmStrip.isValid() || numImages < 1)
    {
        juce::Slider::paint (g);
        return;
    }

    const auto frame = getFilmstripFrame (valueToProportionOfLength (getValue()));

    juce::Rectangle<int> source;

    if (horizontalFilmStrip)
    {
        const auto w = filmStrip.getWidth() / numImages;
        source = { frame * w, 0, w, filmStrip.getHeight() };
    }
    else
    {
        const auto h = filmStrip.getHeight() / numImages;
        source = { 0, frame * h, filmStrip.getWidth(), h };
    }

    // A strip with fewer pixels than frames gives a zero-sized frame, which would make the scale
    // below divide by zero.
    if (source.isEmpty())
        return;

    const auto area = getLookAndFeel().getSliderLayout (*this).sliderBounds.toFloat();
    const auto scale =
        juce::jmin (area.getWidth() / (float) source.getWidth(), area.getHeight() / (float) source.getHeight());
    const auto target = juce::Rectangle<float> ((float) source.getWidth() * scale, (float) source.getHeight() * scale)
                            .withCentre (area.getCentre());

    g.drawImage (filmStrip, target.getX(), target.getY(), target.getWidth(), target.getHeight(), source.getX(),
                 source.getY(), source.getWidth(), source.getHeight());
}

} // namespace foleys
