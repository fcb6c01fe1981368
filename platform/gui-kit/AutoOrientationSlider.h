#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace foleys
{

/** A slider that picks its style from its shape and can draw a filmstrip.

    With autoOrientation on, resized() makes it LinearHorizontal when it is more than twice
    as wide as high, LinearVertical when more than twice as high as wide, and
    RotaryHorizontalVerticalDrag otherwise; StyleListeners hear each change of style.
    With a filmstrip image and numImages of 1 or more it paints one frame of the strip
    (frame round ((numImages - 1) * p), p the value's proportion, flipped when asked),
    fitted into the slider area of its look-and-feel's layout; otherwise the look-and-feel
    paints it.
*/
class AutoOrientationSlider : public juce::Slider
{
public:
    AutoOrientationSlider() = default;

    struct StyleListener
    {
        virtual ~StyleListener() = default;
        virtual void sliderStyleChanged (juce::Slider& slider, juce::Slider::SliderStyle newStyle) = 0;
    };

    void addStyleListener (StyleListener* l) { styleListeners.add (l); }
    void removeStyleListener (StyleListener* l) { styleListeners.remove (l); }

    /** The style resized() would give a slider of this size. */
    static juce::Slider::SliderStyle styleForSize (int width, int height);

    bool autoOrientation = true;
    juce::Image filmStrip;
    int numImages = 0;
    bool horizontalFilmStrip = false;
    bool flipFilmStrip = false;

    /** The frame paint() draws for a value proportion; -1 without a filmstrip. */
    int getFilmstripFrame (double proportion) const;

    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    juce::ListenerList<StyleListener> styleListeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoOrientationSlider)
};

} // namespace foleys
