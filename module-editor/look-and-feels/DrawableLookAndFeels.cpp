#include "module-editor/look-and-feels/DrawableLookAndFeels.h"
#include "core/Identifiers.h"

#include "module-editor/widgets/ThreadSafeSlider.h"

#include <cmath>

namespace
{
void drawIn (juce::Graphics& g, const juce::Drawable& drawable, juce::Rectangle<float> area,
             juce::RectanglePlacement placement, float opacity)
{
    drawable.drawWithin (g, area, placement, opacity);
}

/** The outline of a drawable's art mapped so that its bounds fill the area. */
juce::Path fitted (const juce::Path& shape, juce::Rectangle<float> area)
{
    const auto b = shape.getBounds();

    if (b.getWidth() <= 0.0f || b.getHeight() <= 0.0f)
        return {};

    const auto sx = area.getWidth() / b.getWidth(), sy = area.getHeight() / b.getHeight();
    auto p = shape;
    p.applyTransform (juce::AffineTransform::translation (-b.getX(), -b.getY())
                          .scaled (sx, sy)
                          .translated (area.getX(), area.getY()));
    return p;
}
}

//==============================================================================
DrawableButtonLAF::DrawableButtonLAF (std::unique_ptr<juce::Drawable> a, std::unique_ptr<juce::Drawable> b,
                                      std::unique_ptr<juce::Drawable> c, std::unique_ptr<juce::Drawable> d,
                                      std::unique_ptr<juce::Drawable> e, std::unique_ptr<juce::Drawable> f,
                                      std::unique_ptr<juce::Drawable> h, std::unique_ptr<juce::Drawable> i)
{
    drawables = { std::move (a), std::move (b), std::move (c), std::move (d),
                  std::move (e), std::move (f), std::move (h), std::move (i) };
}

juce::Rectangle<float> DrawableButtonLAF::sourceAreaOf (const juce::Drawable& drawable)
{
    if (auto* composite = dynamic_cast<const juce::DrawableComposite*> (&drawable))
    {
        const auto area = composite->getContentArea();

        if (area.getWidth() > 0.0f && area.getHeight() > 0.0f)
            return area;
    }

    return drawable.getDrawableBounds();
}

void DrawableButtonLAF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    const auto disabled = ! button.isEnabled();
    const auto on = button.getToggleState();
    const auto holdOnly =
        (bool) button.getProperties().getWithDefault (Quorvex::Ids::ModuleEditor::holdOnlyMomentaryRender, false);
    const auto bounds = button.getLocalBounds().toFloat();

    int state = 1;

    if (disabled)
        state = 0;
    else if (holdOnly)
        state = on ? 1 : (highlighted ? 2 : 1);
    else if (down)
        state = 3;
    else if (highlighted)
        state = 2;

    const auto& drawable = drawables[(size_t) ((on ? 4 : 0) + state)];

    if (drawable != nullptr)
    {
        if (button.getWidth() > 0 && button.getHeight() > 0)
        {
            const auto source = sourceAreaOf (*drawable);

            if (! source.isEmpty())
            {
                const auto transform = juce::RectanglePlacement (juce::RectanglePlacement::centred
                                                                 | juce::RectanglePlacement::onlyReduceInSize)
                                           .getTransformToFit (source, bounds);
                drawable->draw (g, 1.0f, transform);
            }
        }

        drawToggleButtonOverlay (g, button, highlighted, down, bounds);
        return;
    }

    if (! disabled)
    {
        g.setColour (on ? juce::Colour (0xffffffff) : juce::Colour (0x80ffffff));
        g.drawRect (bounds, 1.0f);
        g.setFont (g.getCurrentFont().withHeight (0.13f * (float) button.getHeight()));
        g.drawText (button.getName(), bounds, juce::Justification::centred, true);
        return;
    }

    // Disabled without an image of its own: the normal image, faded.
    if (const auto& normal = drawables[(size_t) ((on ? 4 : 0) + 1)]; normal != nullptr && ! bounds.isEmpty())
        drawIn (g, *normal, bounds, disabledPlacement, disabledOpacity);

    drawToggleButtonOverlay (g, button, highlighted, down, bounds);
}

void DrawableButtonLAF::drawToggleButtonOverlay (juce::Graphics&, juce::ToggleButton&, bool, bool,
                                                 juce::Rectangle<float>)
{
}

//==============================================================================
RoundedRotaryArcLAF::RoundedRotaryArcLAF (std::unique_ptr<juce::Drawable> background,
                                          const std::unique_ptr<juce::Drawable>& trackShapeSource, int reservedValue,
                                          juce::Colour normal, juce::Colour mouseOver, juce::Colour disabled,
                                          bool fromStart, bool fromCentre, std::unique_ptr<juce::Drawable> pointer)
    : arcColourNormal (normal),
      arcColourMouseOver (mouseOver),
      arcColourDisabled (disabled),
      backgroundDrawable (std::move (background)),
      pointerDrawable (std::move (pointer)),
      reserved (reservedValue),
      arcFromStart (fromStart),
      arcFromCentre (fromCentre)
{
    if (trackShapeSource != nullptr)
        trackShape = trackShapeSource->getOutlineAsPath();
}

void RoundedRotaryArcLAF::drawRotarySlider (juce::Graphics& g, int, int, int, int, float sliderPos, float start,
                                            float end, juce::Slider& slider)
{
    const auto w = (float) slider.getWidth(), h = (float) slider.getHeight();
    const auto cx = w / 2.0f, cy = h / 2.0f;
    const auto angle = start + sliderPos * (end - start);
    const auto bounds = juce::Rectangle<float> (0.0f, 0.0f, w, h);

    auto* threadSafe = dynamic_cast<KT::ThreadSafeSlider*> (&slider);
    const auto mouseOver = threadSafe != nullptr && threadSafe->mouseOverFlag.load();
    const auto mouseDown = threadSafe != nullptr && threadSafe->mouseDownFlag.load();
    const auto disabled = ! slider.isEnabled();

    if (backgroundDrawable != nullptr)
        backgroundDrawable->drawWithin (g, bounds, juce::RectanglePlacement::stretchToFit, disabled ? 0.5f : 1.0f);

    if (trackShape.getLength() > 0.0f)
    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (fitted (trackShape, bounds));

        const auto d = 1.2f * h;
        const auto square = juce::Rectangle<float> (d, d).withCentre ({ cx, cy });
        juce::Path arc;

        if (arcFromStart)
        {
            arc.addPieSegment (square, start, angle, 0.1f);
        }
        else if (arcFromCentre)
        {
            const auto mid = start + (end - start) / 2.0f;

            if (angle != mid)
                arc.addPieSegment (square, juce::jmin (angle, mid), juce::jmax (angle, mid), 0.1f);
        }

        g.setColour (disabled ? arcColourDisabled : mouseOver ? arcColourMouseOver : arcColourNormal);

        if (shouldDrawPointerDot())
        {
            const auto dot = getPointerDotDiameterProportion() * h;
            const auto px = cx + getPointerDotRadiusXProportion() * h * std::sin (angle);
            const auto py = cy - getPointerDotRadiusYProportion() * h * std::cos (angle);
            g.fillEllipse (juce::Rectangle<float> (dot, dot).withCentre ({ px, py }));
        }

        if (! arc.isEmpty())
            g.fillPath (arc);
    }

    if (pointerDrawable != nullptr)
    {
        juce::Graphics::ScopedSaveState save (g);
        g.addTransform (juce::AffineTransform::rotation (angle, cx, cy));
        pointerDrawable->drawWithin (g, bounds, juce::RectanglePlacement::stretchToFit, 1.0f);
    }

    drawRotarySliderOverlay (g, slider, mouseOver, mouseDown, bounds, sliderPos, start, end);
}

void RoundedRotaryArcLAF::drawRotarySliderOverlay (juce::Graphics&, juce::Slider&, bool, bool, juce::Rectangle<float>,
                                                   float, float, float)
{
}

//==============================================================================
HorizontalSliderLAF::HorizontalSliderLAF (std::unique_ptr<juce::Drawable> track,
                                          const std::unique_ptr<juce::Drawable>& fillShapeSource, juce::Colour fill,
                                          std::unique_ptr<juce::Drawable> thumb)
    : trackDrawable (std::move (track)),
      thumbDrawable (std::move (thumb)),
      fillColour (fill)
{
    if (thumbDrawable != nullptr)
    {
        const auto b = thumbDrawable->getDrawableBounds();

        if (b.getWidth() > 0.0f && b.getHeight() > 0.0f)
        {
            thumbWidthToHeight = b.getWidth() / b.getHeight();
            thumbHeightToWidth = b.getHeight() / b.getWidth();
        }
    }

    if (fillShapeSource != nullptr)
        fillShape = fillShapeSource->getOutlineAsPath();
    else if (trackDrawable != nullptr)
        fillShape = trackDrawable->getOutlineAsPath();
}

int HorizontalSliderLAF::getHeightForWidth (int width) const
{
    if (trackDrawable == nullptr)
        return width;

    const auto b = trackDrawable->getDrawableBounds();
    return b.getWidth() > 0.0f ? juce::roundToInt ((float) width * b.getHeight() / b.getWidth()) : width;
}

int HorizontalSliderLAF::getWidthForHeight (int height) const
{
    if (trackDrawable == nullptr)
        return height;

    const auto b = trackDrawable->getDrawableBounds();
    return b.getHeight() > 0.0f ? juce::roundToInt ((float) height * b.getWidth() / b.getHeight()) : height;
}

juce::Rectangle<float> HorizontalSliderLAF::getThumbBounds (juce::Slider& slider, int& thumbCentre)
{
    const auto w = (float) slider.getWidth(), h = (float) slider.getHeight();
    const auto thumbH = h * (1.0f - 2.0f * yInsetProportion);
    const auto thumbW = thumbDrawable != nullptr ? thumbH * thumbWidthToHeight : 0.0f;
    const auto start = xInsetProportion * w;
    const auto length = w - 2.0f * start;
    const auto pad = thumbW / 2.0f;
    const auto proportion = (float) slider.valueToProportionOfLength (slider.getValue());
    const auto centre = start + pad + proportion * (length - 2.0f * pad);
    thumbCentre = (int) centre;

    if (thumbDrawable == nullptr)
        return {};

    return { centre - pad, (h - thumbH) / 2.0f, thumbW, thumbH };
}

juce::Rectangle<float> VerticalSliderLAF::getThumbBounds (juce::Slider& slider, int& thumbCentre)
{
    const auto w = (float) slider.getWidth(), h = (float) slider.getHeight();

    if (thumbDrawable == nullptr)
    {
        thumbCentre = 0;
        return {};
    }

    const auto thumbW = w * (1.0f - 2.0f * xInsetProportion);
    const auto thumbH = thumbW * thumbHeightToWidth;
    const auto start = yInsetProportion * h;
    const auto length = h - 2.0f * start;
    const auto pad = thumbH / 2.0f;
    const auto proportion = (float) slider.valueToProportionOfLength (slider.getValue());
    const auto centre = start + length - pad - proportion * (length - 2.0f * pad);
    thumbCentre = (int) centre;
    return { (w - thumbW) / 2.0f, centre - pad, thumbW, thumbH };
}

void HorizontalSliderLAF::drawLinear (juce::Graphics& g, juce::Slider& slider)
{
    const auto area = slider.getLocalBounds().toFloat();
    int thumbCentre = 0;
    const auto thumb = getThumbBounds (slider, thumbCentre);
    auto trackArea = area;

    if (insetTrackByHalfThumb)
        trackArea =
            isVertical() ? area.reduced (0.0f, thumb.getHeight() / 2.0f) : area.reduced (thumb.getWidth() / 2.0f, 0.0f);

    const auto disabled = ! slider.isEnabled();

    if (trackDrawable != nullptr)
        trackDrawable->drawWithin (g, trackArea, trackPlacement, disabled ? 0.5f : 1.0f);

    if (! fillColour.isTransparent() && ! fillShape.isEmpty())
    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (fitted (fillShape, trackArea));
        g.setColour (fillColour);

        if (isVertical())
            g.fillRect (juce::Rectangle<float> (0.0f, (float) thumbCentre, area.getWidth(),
                                                area.getHeight() - (float) thumbCentre));
        else if (shouldFillTowardsMaximum())
            g.fillRect (juce::Rectangle<float> ((float) thumbCentre, 0.0f, area.getWidth() - (float) thumbCentre,
                                                area.getHeight()));
        else
            g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, (float) thumbCentre, area.getHeight()));
    }

    if (thumbDrawable != nullptr && ! thumb.isEmpty())
        thumbDrawable->drawWithin (g, thumb, thumbPlacement, 1.0f);

    drawLinearSliderOverlay (g, slider, area);
}

void HorizontalSliderLAF::drawLinearSlider (juce::Graphics& g, int, int, int, int, float, float, float,
                                            juce::Slider::SliderStyle, juce::Slider& slider)
{
    drawLinear (g, slider);
}

void HorizontalSliderLAF::drawRotarySlider (juce::Graphics& g, int, int, int, int, float, float, float,
                                            juce::Slider& slider)
{
    drawLinear (g, slider);
}
