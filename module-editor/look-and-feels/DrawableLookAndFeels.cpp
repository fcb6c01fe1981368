/*
 * Paints toggle buttons, rotary sliders and linear sliders from drawables supplied at
 * construction. A button picks one of eight images by its state. A rotary slider layers a
 * background, a value arc clipped to a track outline and a rotated pointer. The linear sliders
 * compute the thumb rectangle first, because both the track inset and the edge of the fill depend
 * on it, then paint track, fill and thumb in that order. Slider painting works from the slider's
 * full size, not from the rectangle JUCE passes in, and ends in an overlay hook that is empty
 * here.
 */
#include "module-editor/look-and-feels/DrawableLookAndFeels.h"
#include "core/Identifiers.h"

#include "module-editor/widgets/ThreadSafeSlider.h"

#include <cmath>
#include <utility>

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

    // A shape without width or height would divide by zero below; the empty path returned instead
    // clips everything away when used as a clip region.
    if (b.getWidth() <= 0.0f || b.getHeight() <= 0.0f)
        return {};

    // The axes scale independently, so proportions are not kept: bounds of 50 x 25 in a 100 x 100
    // area are stretched by 2 and by 4. The shape is moved to the origin first so that scaling
    // does not shift it.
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
    // The order is the index drawToggleButton computes: 0 to 3 are disabled, normal, highlighted
    // and down for a button that is off, 4 to 7 the same for one that is on.
    drawables = { std::move (a), std::move (b), std::move (c), std::move (d),
                  std::move (e), std::move (f), std::move (h), std::move (i) };
}

// Prefers a composite's content area, which may differ from the bounds of what is drawn, so
// margins laid out around the art count in the fit; an empty content area falls back to the
// bounds.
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

    // Disabled wins over everything else. A hold-only button has no down image: pressed while on
    // it uses index 4 + 1 = 5, where an ordinary button would use 4 + 3 = 7. Its highlight shows
    // only while it is off.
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

    // An enabled button whose image for this exact state is absent gets an outline and its name,
    // even if a normal image exists. The text is 13% of the button's height, so 13 pixels at 100.
    // This path returns without calling the overlay.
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
    // Only the outline is copied; the source drawable stays with the caller and is not needed
    // afterwards.
    if (trackShapeSource != nullptr)
        trackShape = trackShapeSource->getOutlineAsPath();
}

void RoundedRotaryArcLAF::drawRotarySlider (juce::Graphics& g, int, int, int, int, float sliderPos, float start,
                                            float end, juce::Slider& slider)
{
    const auto w = (float) slider.getWidth(), h = (float) slider.getHeight();
    const auto cx = w / 2.0f, cy = h / 2.0f;
    // JUCE measures rotary angles in radians clockwise from twelve o'clock; a position of 0.25
    // between 4 and 8 gives an angle of 5.
    const auto angle = start + sliderPos * (end - start);
    const auto bounds = juce::Rectangle<float> (0.0f, 0.0f, w, h);

    // Hover and press are known only for a ThreadSafeSlider; any other slider is drawn as if the
    // mouse were elsewhere.
    auto* threadSafe = dynamic_cast<KT::ThreadSafeSlider*> (&slider);
    const auto mouseOver = threadSafe != nullptr && threadSafe->mouseOverFlag.load();
    const auto mouseDown = threadSafe != nullptr && threadSafe->mouseDownFlag.load();
    const auto disabled = ! slider.isEnabled();

    if (backgroundDrawable != nullptr)
        backgroundDrawable->drawWithin (g, bounds, juce::RectanglePlacement::stretchToFit, disabled ? 0.5f : 1.0f);

    if (trackShape.getLength() > 0.0f)
    {
        // The clip gives the arc its visible form, so the segment itself can be coarse. The saved
        // state ends with this block, leaving pointer and overlay unclipped.
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (fitted (trackShape, bounds));

        // The circle is larger than the slider is high, so its outer edge passes the top and
        // bottom: a height of 100 gives a diameter of 120. The 0.1 below leaves a central hole a
        // tenth of that size.
        const auto d = 1.2f * h;
        const auto square = juce::Rectangle<float> (d, d).withCentre ({ cx, cy });
        juce::Path arc;

        if (arcFromStart)
        {
            arc.addPieSegment (square, start, angle, 0.1f);
        }
        else if (arcFromCentre)
        {
            // The arc runs between the middle of the travel and the value, on whichever side that
            // is: from 4 to 8 the middle is 6, so an angle of 5 fills 5 to 6. At the middle itself
            // there is no arc.
            const auto mid = start + (end - start) / 2.0f;

            if (angle != mid)
                arc.addPieSegment (square, juce::jmin (angle, mid), juce::jmax (angle, mid), 0.1f);
        }

        g.setColour (disabled ? arcColourDisabled : mouseOver ? arcColourMouseOver : arcColourNormal);

        if (shouldDrawPointerDot())
        {
            // Sine goes to x and negated cosine to y because angle 0 points up and y grows
            // downwards: at 0 the dot is straight above the centre, at a quarter turn to its
            // right. Distances are fractions of the height, and the track clip applies to the dot
            // too.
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
        // The pointer art as drawn stands for angle 0 and turns about the slider's centre.
        g.addTransform (juce::AffineTransform::rotation (angle, cx, cy));
        pointerDrawable->drawWithin (g, bounds, juce::RectanglePlacement::stretchToFit, 1.0f);
    }

    drawRotarySliderOverlay (g, slider, mouseOver, mouseDown, bounds, sliderPos, start, end);
}

// Runs last and with the graphics state restored, so additions are neither clipped to the track
// nor rotated.
void RoundedRotaryArcLAF::drawRotarySliderOverlay (juce::Graphics&, juce::Slider&, bool, bool, juce::Rectangle<float>,
                                                   float, float, float)
{
}

//==============================================================================
namespace
{
/** A drawable's size as its component has it; its art's bounds while it has none. */
juce::Rectangle<float> componentSizeOf (const juce::Drawable& d)
{
    // A zero origin is enough, since callers use only the width and height.
    if (d.getWidth() > 0 && d.getHeight() > 0)
        return { (float) d.getWidth(), (float) d.getHeight() };

    return d.getDrawableBounds().withZeroOrigin();
}

struct SliderFlags
{
    bool mouseOver = false, mouseDown = false;
};

SliderFlags flagsOf (juce::Slider& slider)
{
    if (auto* threadSafe = dynamic_cast<KT::ThreadSafeSlider*> (&slider))
        return { threadSafe->mouseOverFlag.load(), threadSafe->mouseDownFlag.load() };

    return {};
}
}

HorizontalSliderLAF::HorizontalSliderLAF (std::unique_ptr<juce::Drawable> track,
                                          std::unique_ptr<juce::Drawable> fillShapeSource, juce::Colour fill,
                                          std::unique_ptr<juce::Drawable> thumb)
    : fillColour (fill)
{
    trackDrawable = std::move (track);

    if (thumb != nullptr)
    {
        thumbDrawable = std::move (thumb);
        const auto size = componentSizeOf (*thumbDrawable);

        if (size.getWidth() > 0.0f && size.getHeight() > 0.0f)
        {
            // Both ratios are kept because the horizontal form derives the thumb's width from the
            // slider's height and the vertical form its height from the width. A 20 x 40 thumb
            // gives 0.5 and 2.
            thumbWidthToHeight = size.getWidth() / size.getHeight();
            thumbHeightToWidth = size.getHeight() / size.getWidth();
        }
    }

    // Without a shape of its own the fill takes the track's outline, which is why the track has to
    // be stored before this point.
    if (fillShapeSource != nullptr)
        fillShape = fillShapeSource->getOutlineAsPath();
    else if (trackDrawable != nullptr)
        fillShape = trackDrawable->getOutlineAsPath();
}

// Keeps the track's proportions: a 200 x 20 track at a width of 300 needs a height of 30. Without
// a track, or with one of no width, the result is a square.
int HorizontalSliderLAF::getHeightForWidth (int width) const
{
    if (trackDrawable == nullptr)
        return width;

    const auto size = componentSizeOf (*trackDrawable);
    return size.getWidth() > 0.0f ? juce::roundToInt ((float) width * size.getHeight() / size.getWidth()) : width;
}

// The inverse of getHeightForWidth: the same 200 x 20 track at a height of 30 gives 300.
int HorizontalSliderLAF::getWidthForHeight (int height) const
{
    if (trackDrawable == nullptr)
        return height;

    const auto size = componentSizeOf (*trackDrawable);
    return size.getHeight() > 0.0f ? juce::roundToInt ((float) height * size.getWidth() / size.getHeight()) : height;
}

double HorizontalSliderLAF::proportionOf (juce::Slider& slider)
{
    const auto minimum = slider.getMinimum();
    const auto span = juce::jmax (slider.getMaximum(), minimum) - minimum;

    // An empty range has no travel: its thumb stays at the minimum.
    if (span <= 0.0)
        return 0.0;

    // Applies the slider's skew to the linear position: 25 in a range of 0 to 100 with a skew of
    // 0.5 gives the square root of 0.25, so the thumb stands at 0.5.
    return std::pow ((slider.getValue() - minimum) / span, slider.getSkewFactor());
}

void HorizontalSliderLAF::clipToFillShape (juce::Graphics& g, juce::Rectangle<float> area) const
{
    const auto shape = fillShape.getBounds();
    auto transform = juce::AffineTransform();

    // One scale serves both axes, so the shape keeps its proportions: 100 x 10 in an area of 200 x
    // 40 doubles to 200 x 20 and is centred from y = 10 to 30. If either is empty the shape is
    // used unscaled.
    if (shape.getWidth() > 0.0f && shape.getHeight() > 0.0f && area.getWidth() > 0.0f && area.getHeight() > 0.0f)
        transform = juce::RectanglePlacement (juce::RectanglePlacement::centred).getTransformToFit (shape, area);

    g.reduceClipRegion (fillShape, transform);
}

juce::Colour HorizontalSliderLAF::fillColourFor (bool mouseOver) const
{
    // Replaces whatever alpha the fill colour had: opaque under the mouse, about 70% (178 of 255)
    // otherwise.
    return fillColour.withAlpha (mouseOver ? (juce::uint8) 0xff : (juce::uint8) 0xb2);
}

namespace
{
/** Where a slider's thumb centre travels along an extent of `extent` pixels: from 0 over
        the whole extent, or, inset by half the thumb (rounded), from that inset to as far
        before the end. */
std::pair<float, float> thumbTravel (int extent, float halfThumb, bool insetByHalfThumb)
{
    if (! insetByHalfThumb)
        return { 0.0f, (float) extent };

    // The pair is a start and a length. An extent of 100 and a half thumb of 7.6 round to an inset
    // of 8 and a length of 84; an extent of 10 leaves 8 and 0, as the limits stop the length from
    // going negative.
    const auto r = juce::roundToInt (halfThumb);
    const auto s = juce::jmin (extent, r);
    return { (float) s, (float) (extent - s - juce::jmin (extent - s, r)) };
}

/** Where a slider's track area lies along an extent: over the whole extent, or inset by
    half the thumb at either end, as far as the extent allows. */
std::pair<float, float> trackSpan (float extent, float halfThumb, bool insetByHalfThumb)
{
    if (! insetByHalfThumb)
        return { 0.0f, extent };

    // Unlike thumbTravel this does not round: 100 and 7.6 give a start of 7.6 and a length of
    // 84.8.
    const auto s = juce::jmin (extent, halfThumb);
    return { s, extent - s - juce::jmin (extent - s, halfThumb) };
}
} // namespace

juce::Rectangle<float> HorizontalSliderLAF::getThumbBounds (juce::Slider& slider, int& thumbCentre)
{
    const auto w = slider.getWidth(), h = slider.getHeight();
    const auto H = (float) h;
    const auto thumbW = thumbWidthToHeight * H - 1.0f;
    const auto half = thumbW / 2.0f;

    const auto [start, length] = thumbTravel (w, half, insetTrackByHalfThumb);
    // The padding shortens the travel at both ends. For a travel starting at 10 with length 180
    // and a proportion of 0.05 it is 9, so a slider halfway has its centre at 10 + 9 + 0.5 * 162 =
    // 100.
    const auto pad = xInsetProportion * length;
    const auto c = start + pad + (float) proportionOf (slider) * (length - 2.0f * pad);
    // The centre is handed out in whole pixels, while the returned rectangle keeps the fraction.
    thumbCentre = juce::roundToInt (c);
    return { c - half, (float) (h / 2) - 0.5f * H, thumbW, H };
}

juce::Rectangle<float> VerticalSliderLAF::getThumbBounds (juce::Slider& slider, int& thumbCentre)
{
    // thumbCentre is not written on this path, so the caller has to give it a value beforehand.
    if (thumbDrawable == nullptr)
        return {};

    const auto w = slider.getWidth(), h = slider.getHeight();
    const auto W = (float) w;
    const auto thumbH = thumbHeightToWidth * W;
    const auto half = thumbH / 2.0f;

    const auto [start, length] = thumbTravel (h, half, insetTrackByHalfThumb);
    const auto pad = yInsetProportion * length;
    // Counted back from the lower end, since y grows downwards and the maximum is at the top: over
    // 200 pixels without padding, a proportion of 0.25 puts the centre at 150.
    const auto c = start + length - pad - (float) proportionOf (slider) * (length - 2.0f * pad);
    thumbCentre = juce::roundToInt (c);
    return { (float) (w / 2) - 0.5f * W, c - half, W, thumbH };
}

void HorizontalSliderLAF::drawLinearSlider (juce::Graphics& g, int, int, int, int, float, float, float,
                                            juce::Slider::SliderStyle, juce::Slider& slider)
{
    const auto flags = flagsOf (slider);
    const auto minimum = slider.getMinimum();
    const auto maximum = juce::jmax (slider.getMaximum(), minimum);
    const auto W = (float) slider.getWidth(), H = (float) slider.getHeight();

    int thumbCentre = 0;
    const auto thumb = getThumbBounds (slider, thumbCentre);

    if (trackDrawable != nullptr)
        trackDrawable->drawWithin (g, { 0.0f, 0.0f, W, H }, trackPlacement, 1.0f);

    const auto [left, width] = trackSpan (W, thumb.getWidth() / 2.0f, insetTrackByHalfThumb);
    const auto area = juce::Rectangle<float> (left, 0.0f, width, H);

    // A fill colour of zero ARGB switches the fill off, as does a shape without an outline.
    if (fillColour.getARGB() != 0 && fillShape.getLength() > 0.0f)
    {
        juce::Graphics::ScopedSaveState save (g);
        clipToFillShape (g, { 0.0f, 0.0f, W, H });

        // The inset is shared between the two edges: 0.2 of a height of 40 is 8, so the fill
        // starts 4 down and is 32 high.
        const auto v = yInsetProportion * area.getHeight();
        const auto top = area.getY() + v / 2.0f, height = area.getHeight() - v;
        juce::Rectangle<float> fill;

        if (shouldFillFromOrigin())
        {
            // From -12 to 12 an origin of 0 lies at 0.5, so x = 100 in an area from 0 to 200. With
            // the thumb at 60 the fill covers 60 to 100; the two cases keep its width from going
            // negative. An empty range puts the origin at the start.
            const auto span = maximum - minimum;
            const auto o = span > 0.0 ? (float) ((getFillOriginValue() - minimum) / span) : 0.0f;
            const auto ox = area.getX() + o * area.getWidth();
            const auto c = (float) thumbCentre;
            fill = c >= ox ? juce::Rectangle<float> (ox, top, c - ox, height)
                           : juce::Rectangle<float> (c, top, ox - c, height);
        }
        else if (shouldFillTowardsMaximum())
        {
            const auto c = thumb.getX() + thumb.getWidth() / 2.0f;
            fill = { c, top, area.getWidth() - c, height };
        }
        else
        {
            fill = { 0.0f, top, thumb.getX() + thumb.getWidth() / 2.0f, height };
        }

        g.setColour (fillColourFor (flags.mouseOver));
        g.fillRect (fill);
    }

    // Drawn after the fill and outside its clip, so the whole thumb stays visible on top.
    if (thumbDrawable != nullptr)
        thumbDrawable->drawWithin (g, thumb, thumbPlacement, 1.0f);

    drawLinearSliderOverlay (g, slider, flags.mouseOver, flags.mouseDown, area, thumb);
}

void VerticalSliderLAF::drawLinearSlider (juce::Graphics& g, int, int, int, int, float, float, float,
                                          juce::Slider::SliderStyle, juce::Slider& slider)
{
    const auto flags = flagsOf (slider);
    const auto W = (float) slider.getWidth(), H = (float) slider.getHeight();

    int thumbCentre = 0;
    const auto thumb = getThumbBounds (slider, thumbCentre);

    if (trackDrawable != nullptr)
        trackDrawable->drawWithin (g, { 0.0f, 0.0f, W, H }, trackPlacement, 1.0f);

    const auto [top, height] = trackSpan (H, thumb.getHeight() / 2.0f, insetTrackByHalfThumb);
    const auto area = juce::Rectangle<float> (0.0f, top, W, height);

    // A fill from an origin has no upright form: nothing is filled then.
    if (fillColour.getARGB() != 0 && fillShape.getLength() > 0.0f && ! shouldFillFromOrigin())
    {
        juce::Graphics::ScopedSaveState save (g);
        clipToFillShape (g, { 0.0f, 0.0f, W, H });

        // The vertical inset counts only when the track is inset by the thumb; the horizontal one
        // trims both sides, so 0.1 of a width of 40 leaves 32 starting at 4.
        const auto a = insetTrackByHalfThumb ? yInsetProportion : 0.0f;
        const auto b = xInsetProportion;
        const auto c = (float) thumbCentre;
        const auto x = area.getX() + b * area.getWidth(), width = area.getWidth() * (1.0f - 2.0f * b);
        juce::Rectangle<float> fill;

        // Without a track inset and with the thumb centre at 150 of 200, filling towards the
        // maximum covers 0 to 150, and the ordinary fill covers 150 down to 200.
        if (shouldFillTowardsMaximum())
            fill = { x, area.getY(), width, c + a * area.getHeight() };
        else
            fill = { x, c + (area.getY() + a * area.getHeight()) / 2.0f, width,
                     area.getY() + area.getHeight() - a * area.getHeight() - c };

        g.setColour (fillColourFor (flags.mouseOver));
        g.fillRect (fill);
    }

    if (thumbDrawable != nullptr)
        thumbDrawable->drawWithin (g, thumb, thumbPlacement, 1.0f);

    drawLinearSliderOverlay (g, slider, flags.mouseOver, flags.mouseDown, area, thumb);
}

void HorizontalSliderLAF::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                            float, float, juce::Slider& slider)
{
    // Lets a slider with a rotary style look like a bar. The position and the limits passed on are
    // not used by the drawing, which reads the value from the slider; the call is virtual, so a
    // subclass draws its own form.
    drawLinearSlider (g, x, y, width, height, sliderPos, 0.0f, 1.0f, juce::Slider::RotaryHorizontalDrag, slider);
}

// Receives the track area and the thumb rectangle as just painted, so additions can line up with
// them.
void HorizontalSliderLAF::drawLinearSliderOverlay (juce::Graphics&, juce::Slider&, bool, bool, juce::Rectangle<float>,
                                                   juce::Rectangle<float>)
{
}
