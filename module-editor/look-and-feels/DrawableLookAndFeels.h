#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

/**
    Draws toggle buttons from up to eight drawables, found by toggle state (off 0, on 1)
    times four plus button state (disabled 0, normal 1, over 2, down 3). A missing
    drawable falls back to a white frame with the button's component name. A button
    whose "holdOnlyMomentaryRender" property is set is drawn as a hold-only button.
*/
class DrawableButtonLAF : public juce::LookAndFeel_V4
{
public:
    DrawableButtonLAF (std::unique_ptr<juce::Drawable> offDisabled, std::unique_ptr<juce::Drawable> offNormal,
                       std::unique_ptr<juce::Drawable> offOver, std::unique_ptr<juce::Drawable> offDown,
                       std::unique_ptr<juce::Drawable> onDisabled, std::unique_ptr<juce::Drawable> onNormal,
                       std::unique_ptr<juce::Drawable> onOver, std::unique_ptr<juce::Drawable> onDown);

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;

    /** Called last on the drawable paths, with the button's local bounds. */
    virtual void drawToggleButtonOverlay (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down,
                                          juce::Rectangle<float> bounds);

    /** The area a drawable's art covers: an SVG's view box, else its drawable bounds. */
    static juce::Rectangle<float> sourceAreaOf (const juce::Drawable& drawable);

    std::array<std::unique_ptr<juce::Drawable>, 8> drawables;
    float disabledOpacity = 0.5f;
    juce::RectanglePlacement disabledPlacement { juce::RectanglePlacement::stretchToFit };
};

//==============================================================================
/**
    Draws a rotary slider (which must be a KT::ThreadSafeSlider) as a background drawable,
    a value arc clipped to a track shape, an optional pointer dot and a pointer drawable
    turned with the value. Always draws over the slider's whole component.
*/
class RoundedRotaryArcLAF : public juce::LookAndFeel_V4
{
public:
    RoundedRotaryArcLAF (std::unique_ptr<juce::Drawable> background,
                         const std::unique_ptr<juce::Drawable>& trackShapeSource, int reserved, juce::Colour normal,
                         juce::Colour mouseOver, juce::Colour disabled, bool arcFromStart, bool arcFromCentre,
                         std::unique_ptr<juce::Drawable> pointer);

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    virtual void drawRotarySliderOverlay (juce::Graphics&, juce::Slider&, bool mouseOver, bool mouseDown,
                                          juce::Rectangle<float> bounds, float sliderPos, float start, float end);
    virtual float getPointerDotDiameterProportion() { return 0.12f; }
    virtual float getPointerDotRadiusXProportion() { return 0.38f; }
    virtual float getPointerDotRadiusYProportion() { return 0.38f; }
    virtual bool shouldDrawPointerDot() { return true; }

    juce::Colour arcColourNormal, arcColourMouseOver, arcColourDisabled;
    juce::Path trackShape;
    std::unique_ptr<juce::Drawable> backgroundDrawable, pointerDrawable;
    int reserved = 0;
    bool arcFromStart = true, arcFromCentre = false;
};

//==============================================================================
/**
    Draws a linear slider (which must be a KT::ThreadSafeSlider) as a track drawable over
    the whole component, a value fill clipped to a fill shape, and a thumb drawable. The
    thumb follows the slider's value, range and skew (not the positions JUCE passes);
    rotary-style sliders are drawn as linear ones. Travel along x, the minimum at the left.
    Nothing is dimmed for a disabled slider.
*/
class HorizontalSliderLAF : public juce::LookAndFeel_V4
{
public:
    /** The fill shape is the outline of fillShapeSource (which is then deleted), else of
        the track; a fill colour of 0 draws no fill. */
    HorizontalSliderLAF (std::unique_ptr<juce::Drawable> track, std::unique_ptr<juce::Drawable> fillShapeSource,
                         juce::Colour fillColour, std::unique_ptr<juce::Drawable> thumb);

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    /** The thumb's rectangle in the slider, and the thumb centre (rounded) along the travel. */
    virtual juce::Rectangle<float> getThumbBounds (juce::Slider&, int& thumbCentre);
    virtual bool shouldFillTowardsMaximum() { return false; }
    virtual bool shouldFillFromOrigin() { return false; }
    /** In the slider's value units. */
    virtual double getFillOriginValue() { return 0.0; }
    /** Called last, with the track area and the thumb's rectangle. */
    virtual void drawLinearSliderOverlay (juce::Graphics&, juce::Slider&, bool mouseOver, bool mouseDown,
                                          juce::Rectangle<float> trackArea, juce::Rectangle<float> thumbArea);

    /** The height that keeps the track drawable's proportions at a width, and the reverse;
        the argument itself without a track. */
    int getHeightForWidth (int width) const;
    int getWidthForHeight (int height) const;

    float thumbWidthToHeight = 0.1f, thumbHeightToWidth = 0.1f;
    bool insetTrackByHalfThumb = true;
    std::unique_ptr<juce::Drawable> trackDrawable, thumbDrawable;
    juce::Path fillShape;
    juce::Colour fillColour;
    juce::RectanglePlacement trackPlacement { juce::RectanglePlacement::onlyReduceInSize };
    juce::RectanglePlacement thumbPlacement { juce::RectanglePlacement::onlyReduceInSize };
    float xInsetProportion = 0.0f, yInsetProportion = 0.0f;

protected:
    /** The slider's value as a proportion of its range, raised to the range's skew. */
    static double proportionOf (juce::Slider&);

    /** Clips to the fill shape fitted into the area, keeping its proportions, centred. */
    void clipToFillShape (juce::Graphics&, juce::Rectangle<float> area) const;

    /** The fill colour at full alpha under the mouse, else at alpha 0xb2. */
    juce::Colour fillColourFor (bool mouseOver) const;
};

/** The same drawn upright: travel along y, the minimum at the bottom. */
class VerticalSliderLAF : public HorizontalSliderLAF
{
public:
    using HorizontalSliderLAF::HorizontalSliderLAF;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    juce::Rectangle<float> getThumbBounds (juce::Slider&, int& thumbCentre) override;
};
