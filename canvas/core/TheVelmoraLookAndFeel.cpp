/*
 * Paints JUCE's standard widgets with the images, fonts and colours of the canvas item that is
 * their direct parent. Each call looks up that parent and its asset set again, so a changed
 * property or mouse state shows at the next repaint. The slider methods depend on one another: the
 * layout fixes the range along which JUCE places the thumb, using the same image fit as the track
 * drawing, and track, fill and thumb are then painted in that order. The fill is clipped to the
 * item's mask, and the clip is undone before the thumb is drawn.
 */
#include "canvas/core/TheVelmoraLookAndFeel.h"
#include "canvas/core/CanvasBuilder.h"
#include "canvas/core/CanvasItemBases.h"
#include "canvas/core/SliderImages.h"
#include "platform/gui-kit/AutoOrientationSlider.h"

namespace Quorvex::TheOrlith
{

namespace
{
    ListItemStyle* listOf (const juce::Component* widget)
    {
        // Null is allowed because a popup menu may have been opened without a target component.
        return widget != nullptr ? dynamic_cast<ListItemStyle*> (widget->getParentComponent()) : nullptr;
    }

    GuiItem* itemOf (const juce::Component* widget)
    {
        return widget != nullptr ? dynamic_cast<GuiItem*> (widget->getParentComponent()) : nullptr;
    }

    /** The item font rule: a size of 1 or less is a proportion of the content height. */
    juce::Font itemFont (const FontInfo& info, juce::Rectangle<int> content)
    {
        // With content 40 high, a size of 0.5 passes 40 to getFont as the height to scale by,
        // while a size of 14 passes 0. Empty content also passes 0.
        const bool proportional = content.getWidth() > 0 && content.getHeight() > 0 && info.fontSize <= 1.0f;
        return info.getFont (proportional ? (float) content.getHeight() : 0.0f);
    }

    /** "FillType" and "FillValue" of the slider's item, and the colour the fill takes. */
    struct FillSettings
    {
        // 0 draws no fill; 1 to 4 choose where the fill begins and ends.
        int type = 0;
        // Where the item's fill value lies along the slider, from 0 to 1; fill type 4 starts
        // there.
        float valueProportion = 0.0f;
        juce::Colour colour;
    };

    FillSettings fillSettingsOf (juce::Slider& slider, const AssetPtr& imageB)
    {
        FillSettings fill;

        if (auto* item = dynamic_cast<SliderComponentBase*> (slider.getParentComponent()))
        {
            fill.type = (int) item->getStyleProperty (Ids::Item::fillType, false);

            const auto value = item->getStyleProperty (Ids::Item::fillValue, false);
            const auto number = value.isString() ? value.toString().getDoubleValue() : (double) value;
            // The value is held to the slider's range before conversion, as a skewed range cannot
            // map values outside it. On a plain range of 0 to 10, a fill value of 15 counts as 10
            // and gives 1. An absent one reads as 0, which is the middle of a range from -20 to
            // 20.
            fill.valueProportion = (float) juce::jlimit (
                0.0, 1.0,
                slider.valueToProportionOfLength (juce::jlimit (slider.getMinimum(), slider.getMaximum(), number)));
        }

        // A colour set on the slider wins over the main colour of the thumb image. With neither,
        // the fill is transparent and the drawing methods skip it.
        if (slider.isColourSpecified (juce::Slider::rotarySliderFillColourId))
            fill.colour = slider.findColour (juce::Slider::rotarySliderFillColourId);
        else if (imageB != nullptr)
            fill.colour = juce::Colour (imageB->getMainColour());
        else
            fill.colour = juce::Colours::transparentBlack;

        return fill;
    }

    // False for zero, infinite, NaN and denormal sizes, none of which can serve as a divisor when
    // fitting an image.
    bool isNormal (float v) { return std::isnormal (v); }
}

//==============================================================================
TheVelmoraLookAndFeel::TheVelmoraLookAndFeel (CanvasBuilder& builderToUse) : builder (builderToUse) {}

TheVelmoraLookAndFeel::~TheVelmoraLookAndFeel() { overrideCursor.reset(); }

void TheVelmoraLookAndFeel::setOverrideCursor (const juce::MouseCursor& cursor)
{
    // The cursor is copied, so the caller's object need not outlive the call.
    overrideCursor = std::make_unique<juce::MouseCursor> (cursor);
}

void TheVelmoraLookAndFeel::clearOverrideCursor() { overrideCursor.reset(); }

// The pressed state is a parameter because a combo box is told of it by its caller, while labels
// and editors ask the widget. Null means no owner, no asset set or no image, and callers then
// choose their own fallback.
AssetPtr TheVelmoraLookAndFeel::getStateImage (const juce::Component& widget, const GuiItem* owner, bool isMouseDown)
{
    if (owner == nullptr)
        return {};

    auto set = owner->getAssetSet();

    if (set == nullptr)
        return {};

    return AssetSet::getButtonImage (*set, widget.isMouseOver (true), isMouseDown, false, ! widget.isEnabled());
}

juce::Path TheVelmoraLookAndFeel::getTickShape (float height)
{
    // The circle is centred on the origin, for the caller to move into place. It grows with the
    // height up to 8: a height of 5 gives 5, a height of 20 gives 8.
    const auto diameter = juce::jmin (height, 8.0f);
    juce::Path path;
    path.addEllipse (-diameter * 0.5f, -diameter * 0.5f, diameter, diameter);
    return path;
}

juce::MouseCursor TheVelmoraLookAndFeel::getMouseCursorFor (juce::Component& component)
{
    // While set, this cursor replaces the own cursor of any component using this look and feel.
    if (overrideCursor != nullptr)
        return *overrideCursor;

    return component.getMouseCursor();
}

//==============================================================================
void TheVelmoraLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height,
                                                      juce::TextEditor& editor)
{
    if (auto image = getStateImage (editor, itemOf (&editor), editor.isMouseButtonDown (true)))
    {
        image->draw (g, { 0.0f, 0.0f, (float) width, (float) height });
        return;
    }

    juce::LookAndFeel_V4::fillTextEditorBackground (g, width, height, editor);
}

void TheVelmoraLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // The same test as for the background: once an image has been drawn there, JUCE's outline
    // would be painted over it.
    if (getStateImage (editor, itemOf (&editor), editor.isMouseButtonDown (true)) != nullptr)
        return;

    juce::LookAndFeel_V4::drawTextEditorOutline (g, width, height, editor);
}

//==============================================================================
void TheVelmoraLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                                const juce::PopupMenu::Options& options)
{
    if (auto* list = listOf (options.getTargetComponent()))
    {
        g.fillAll (list->getPopupMenuBackgroundColour());

        // The frame sets the menu off from the panels behind it: two pixels at the size
        // the menu is shown at.
        if (const auto border = list->getPopupMenuBorderColour(); ! border.isTransparent())
        {
            // At a physical scale of 2 the line is 1 unit thick. The lower limit of 0.25 keeps it
            // to at most 8 units and rules out a division by zero.
            const auto scale = juce::jmax (0.25f, g.getInternalContext().getPhysicalPixelScaleFactor());
            g.setColour (border);
            g.drawRect (juce::Rectangle<float> ((float) width, (float) height), 2.0f / scale);
        }

        return;
    }

    drawPopupMenuBackground (g, width, height);
}

void TheVelmoraLookAndFeel::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                          bool isHighlighted, const juce::PopupMenu::Item& item,
                                                          const juce::PopupMenu::Options& options)
{
    auto* list = listOf (options.getTargetComponent());

    if (list == nullptr)
        return;

    const auto selected = list->getSelectedItemBackgroundColour();
    // A ticked row keeps the full selection colour even under the mouse. Other rows show the same
    // colour at about half opacity, whatever opacity the selection colour itself has.
    const auto background =
        item.isTicked   ? selected
        : isHighlighted ? juce::Colour (selected.getRed(), selected.getGreen(), selected.getBlue(), (juce::uint8) 0x80)
                        : juce::Colours::transparentBlack;
    g.setColour (background);
    g.fillRect (area);

    const auto& popup = list->getPopupFontInfo();
    g.setColour (list->getPopupMenuTextColour());
    // Proportional sizes follow the list item's content height, not the height of the menu row.
    g.setFont (itemFont (popup, list->getContentBounds()));
    g.drawFittedText (item.text, area, juce::Justification (popup.justification), 1);
}

//==============================================================================
void TheVelmoraLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX,
                                          int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    if (listOf (&box) != nullptr)
    {
        if (auto image = getStateImage (box, itemOf (&box), isButtonDown))
            image->draw (g, { 0.0f, 0.0f, (float) width, (float) height });

        // Returns even when there was no image, so JUCE's own box never shows inside a list item.
        return;
    }

    juce::LookAndFeel_V4::drawComboBox (g, width, height, isButtonDown, buttonX, buttonY, buttonW, buttonH, box);
}

juce::Font TheVelmoraLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    if (auto* list = listOf (&box))
        return itemFont (list->getBoxFontInfo(), list->getContentBounds());

    return juce::Font (0.7f * (float) box.getHeight());
}

void TheVelmoraLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const auto font = getComboBoxFont (box);

    if (label.getFont() != font)
    {
        label.setFont (font);
        label.repaint();
    }

    auto area = box.getLocalBounds();

    // A list's text keeps clear of the arrow at the right end of its image: it is centred
    // in the field left of the arrow.
    if (auto* list = listOf (&box))
    {
        // The list's content bounds are shifted into the box's coordinates, because the label is a
        // child of the box.
        const auto content = list->getContentBounds() - box.getPosition();

        // The margins follow the height, not the width. Content of 100 by 20 loses 4 on the left
        // and 11 on the right, leaving 85 for the text. The intersection keeps the label within
        // the box.
        if (! content.isEmpty())
            area = content.withTrimmedLeft (juce::roundToInt (0.2 * content.getHeight()))
                       .withTrimmedRight (juce::roundToInt (0.55 * content.getHeight()))
                       .getIntersection (area);
    }

    label.setBounds (area);
}

juce::PopupMenu::Options TheVelmoraLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    auto options = juce::LookAndFeel_V4::getOptionsForComboBoxPopupMenu (box, label);

    if (auto* list = listOf (&box))
    {
        const auto direction = list->getPreferredPopupDirection();

        // Zero or less leaves the side to JUCE; 1 asks for above, any higher number for below.
        if (direction > 0)
            options = options.withPreferredPopupDirection (direction == 1
                                                               ? juce::PopupMenu::Options::PopupDirection::upwards
                                                               : juce::PopupMenu::Options::PopupDirection::downwards);
    }

    return options;
}

//==============================================================================
void TheVelmoraLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    auto* owner = dynamic_cast<TextItemComponent*> (label.getParentComponent());
    // The owner is null for a label outside a text item, which yields no image and so JUCE's own
    // drawing.
    auto image = getStateImage (label, owner, label.isMouseButtonDown (true));

    if (image == nullptr)
    {
        juce::LookAndFeel_V4::drawLabel (g, label);
        return;
    }

    image->draw (g, label.getLocalBounds().toFloat());

    // During editing the label's text editor shows the text; drawing it here as well would double
    // it.
    if (label.isBeingEdited())
        return;

    const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
    const auto font = getLabelFont (label);
    const auto colour = label.findColour (juce::Label::textColourId);
    // Disabling halves the colour's own opacity rather than replacing it: 200 becomes 100.
    g.setColour (colour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (colour.getAlpha() * alpha))));
    g.setFont (font);

    const auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    // As many lines as fit in whole: an area 50 high with a font 16 high allows 3. A label lower
    // than its font still gets one.
    g.drawFittedText (label.getText(), area, label.getJustificationType(),
                      juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())),
                      label.getMinimumHorizontalScale());
}

//==============================================================================
juce::Rectangle<double> TheVelmoraLookAndFeel::fitImage (juce::Rectangle<float> imageBounds,
                                                         juce::Rectangle<int> bounds)
{
    const auto aw = imageBounds.getWidth(), ah = imageBounds.getHeight();

    // An image without a usable size is handed back as it is, before the divisions below.
    if (! isNormal (aw) || ! isNormal (ah))
        return imageBounds.toDouble();

    // The smaller ratio keeps the whole image visible. An image of 200 by 100 in bounds of 100 by
    // 100 gets 0.5 and lands at 0, 25 with a size of 100 by 50. The position of the bounds is not
    // added, so callers pass local bounds that start at 0, 0.
    const auto s = juce::jmin ((double) bounds.getWidth() / aw, (double) bounds.getHeight() / ah);
    return { (bounds.getWidth() - aw * s) / 2.0, (bounds.getHeight() - ah * s) / 2.0, aw * s, ah * s };
}

juce::Rectangle<float> TheVelmoraLookAndFeel::getLinearFillArea (int fillType, bool horizontal,
                                                                 juce::Rectangle<float> inner, float p, float f)
{
    // Turns two ends in either order into a start and a length, since the thumb may lie on either
    // side of the fill's origin.
    auto span = [] (float a, float b) {
        return std::make_pair (juce::jmin (a, b), juce::jmax (0.0f, juce::jmax (a, b) - juce::jmin (a, b)));
    };
    const auto x0 = inner.getX(), y0 = inner.getY(), iw = inner.getWidth(), ih = inner.getHeight();
    std::pair<float, float> range;

    switch (fillType)
    {
        // Types 1 and 2 run from the low end to the thumb and from the thumb to the high end. A
        // vertical slider has its low end at the bottom, so there the two swap their y ranges.
        case 1: range = horizontal ? span (x0, p) : span (p, y0 + ih); break;
        case 2: range = horizontal ? span (p, x0 + iw) : span (y0, p); break;
        // Measured from the middle of the track, whatever value lies there.
        case 3: range = horizontal ? span (x0 + iw / 2.0f, p) : span (y0 + ih / 2.0f, p); break;
        // The start is the fill value's place. With a track from 10 to 110, a proportion of 0.25
        // and the thumb at 60, the fill starts at 35 and is 25 wide. Vertically the proportion is
        // flipped, because y grows downwards.
        case 4: range = horizontal ? span (x0 + f * iw, p) : span (y0 + (1.0f - f) * ih, p); break;
        // Type 0 and unknown types give an empty area, which the caller does not paint.
        default: return {};
    }

    return horizontal ? juce::Rectangle<float> (range.first, y0, range.second, ih)
                      : juce::Rectangle<float> (x0, range.first, iw, range.second);
}

bool TheVelmoraLookAndFeel::getRotaryFillAngles (int fillType, float start, float end, float angle, float f,
                                                 float& from, float& to)
{
    constexpr auto twoPi = juce::MathConstants<float>::twoPi;
    constexpr auto pi = juce::MathConstants<float>::pi;

    switch (fillType)
    {
        case 1:
            from = start;
            to = angle;
            return true;
        case 2:
            from = angle;
            to = end;
            return true;

        case 3:
        {
            // Angles count clockwise from the top. With a travel from 1.2 pi to 2.8 pi, an angle
            // of 2.5 pi reduces to 0.5 pi and fills from 0 to there. An angle of 1.5 pi lies left
            // of the top and fills from 1.5 pi up to 2 pi.
            const auto g = std::fmod (angle, twoPi);
            from = g <= pi ? 0.0f : g;
            to = g <= pi ? g : twoPi;
            return true;
        }

        case 4:
        {
            const auto c = std::fmod (start + f * (end - start), twoPi);
            const auto g = std::fmod (angle, twoPi);
            // The fill value lies right of the top and the pointer left of it, so the arc has to
            // cross the top. With the fill value at 0.16 pi and the pointer at 1.5 pi, it runs
            // from 1.5 pi to 2.16 pi instead of down through the bottom.
            const bool wraps = c <= pi && g > pi;
            from = wraps ? g : c;
            to = wraps ? c + twoPi : g;
            return true;
        }

        // The outputs are left untouched, so callers must test the result before using them.
        default: return false;
    }
}

void TheVelmoraLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                              float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                              juce::Slider& slider)
{
    // The thumb comes second so that it covers the track and the end of the fill.
    drawLinearSliderBackground (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
    drawLinearSliderThumb (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

void TheVelmoraLookAndFeel::drawLinearSliderBackground (juce::Graphics& g, int x, int y, int width, int height,
                                                        float sliderPos, float minSliderPos, float maxSliderPos,
                                                        juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (dynamic_cast<SliderComponentBase*> (slider.getParentComponent()) == nullptr)
        return;

    auto imageA = getSliderImageA (slider);

    // An item without a track image gets JUCE's plain track, and no fill.
    if (imageA == nullptr)
    {
        juce::LookAndFeel_V3::drawLinearSliderBackground (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos,
                                                          style, slider);
        return;
    }

    const auto imageBounds = imageA->getTransformedBounds();
    const auto drawn = fitImage (imageBounds, slider.getLocalBounds()).toFloat();
    imageA->draw (g, drawn);

    // The scale from image to screen. The fill is inset by one image unit on each side: an image
    // 200 wide drawn 100 wide gives 0.5, so the inset is half a pixel.
    const auto k = imageBounds.getWidth() > 0.0f ? drawn.getWidth() / imageBounds.getWidth() : 0.0f;
    const juce::Rectangle<float> inner (drawn.getX() + k, drawn.getY() + k,
                                        juce::jmax (0.0f, drawn.getWidth() - 2.0f * k),
                                        juce::jmax (0.0f, drawn.getHeight() - 2.0f * k));

    const auto fill = fillSettingsOf (slider, getSliderImageB (slider));
    const auto orientation = getSliderOrientation (style);

    // These tests come before the mask because tracing its outline costs more.
    if (fill.type == 0 || fill.colour.getAlpha() == 0 || orientation == SliderOrientation::rotary)
        return;

    // Fitted to the drawn image rather than to the slider, so the mask stays on the image when
    // there are empty margins around it.
    const auto mask = getSliderMaskPath (slider, drawn);

    if (mask.isEmpty())
        return;

    const auto area = getLinearFillArea (fill.type, orientation == SliderOrientation::horizontal, inner, sliderPos,
                                         fill.valueProportion);

    // Restores the clip on leaving, or the thumb drawn afterwards would be cut to the mask.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (mask);

    if (! g.getClipBounds().isEmpty() && ! area.isEmpty())
    {
        g.setColour (fill.colour);
        g.fillRect (area);
    }
}

void TheVelmoraLookAndFeel::drawLinearSliderThumb (juce::Graphics& g, int x, int y, int width, int height,
                                                   float sliderPos, float, float, juce::Slider::SliderStyle style,
                                                   juce::Slider& slider)
{
    auto imageA = getSliderImageA (slider);
    auto imageB = getSliderImageB (slider);

    // The track image is needed even though only the thumb is drawn, because its width sets the
    // scale.
    if (imageA == nullptr || imageB == nullptr)
        return;

    const auto aWidth = imageA->getTransformedBounds().getWidth();

    if (aWidth <= 0.0f)
        return;

    // The thumb keeps its size relative to the track image: with a track image of 200 and a width
    // of 100, a thumb image of 40 by 40 is drawn at 20 by 20.
    const auto k = (float) width / aWidth;
    const auto b = imageB->getTransformedBounds();
    const auto w = b.getWidth() * k, h = b.getHeight() * k;

    if (w <= 0.0f || h <= 0.0f)
        return;

    const bool horizontal = getSliderOrientation (style) == SliderOrientation::horizontal;
    // The slider position is a pixel coordinate along the direction of travel; across it, the
    // thumb is centred.
    const juce::Point<float> centre = horizontal ? juce::Point<float> (sliderPos, (float) y + (float) height / 2.0f)
                                                 : juce::Point<float> ((float) x + (float) width / 2.0f, sliderPos);
    imageB->draw (g, juce::Rectangle<float> (w, h).withCentre (centre));
}

void TheVelmoraLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float proportion,
                                              float startAngle, float endAngle, juce::Slider& slider)
{
    if (dynamic_cast<SliderComponentBase*> (slider.getParentComponent()) == nullptr)
        return;

    const juce::Rectangle<float> area ((float) x, (float) y, (float) width, (float) height);
    // With a travel from 1.2 pi to 2.8 pi, a proportion of 0.5 gives 2 pi, which points straight
    // up.
    const auto angle = startAngle + proportion * (endAngle - startAngle);

    auto imageA = getSliderImageA (slider);
    auto imageB = getSliderImageB (slider);
    // Stays 1 without a background image, so the knob is then drawn at its image's own size.
    float k = 1.0f;

    if (imageA != nullptr)
    {
        imageA->draw (g, area);
        const auto aWidth = imageA->getTransformedBounds().getWidth();
        k = aWidth > 0.0f ? (float) width / aWidth : 0.0f;
    }

    const auto fill = fillSettingsOf (slider, imageB);
    float from = 0.0f, to = 0.0f;

    if (fill.type != 0 && fill.colour.getAlpha() != 0
        && getRotaryFillAngles (fill.type, startAngle, endAngle, angle, fill.valueProportion, from, to))
    {
        const auto mask = getSliderMaskPath (slider, area);

        if (! mask.isEmpty())
        {
            // Limits the mask's clip to the fill; the knob below is drawn unclipped.
            juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (mask);

            juce::Path pie;
            // One pixel is left free all round, and the last argument cuts a hole of half the
            // diameter, so the fill is a ring segment rather than a full pie.
            pie.addPieSegment ((float) x + 1.0f, (float) y + 1.0f, juce::jmax (0.0f, (float) width - 2.0f),
                               juce::jmax (0.0f, (float) height - 2.0f), from, to, 0.5f);
            g.setColour (fill.colour);
            g.fillPath (pie);
        }
    }

    if (imageB != nullptr)
    {
        const auto b = imageB->getTransformedBounds();
        const auto drawn = juce::Rectangle<float> (b.getWidth() * k, b.getHeight() * k).withCentre (area.getCentre());
        // The knob turns about its own centre, so at an angle of 0 or 2 pi its image appears as it
        // was drawn.
        imageB->draw (g, drawn, juce::AffineTransform::rotation (angle, drawn.getCentreX(), drawn.getCentreY()));
    }
}

int TheVelmoraLookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    auto imageB = getSliderImageB (slider);

    if (imageB == nullptr)
        return 0;

    const auto b = imageB->getTransformedBounds();
    // Half of the thumb image's extent along the direction of travel, at image scale and rounded
    // up: 15 gives 8. Rotary styles use the height.
    const auto size =
        getSliderOrientation (slider.getSliderStyle()) == SliderOrientation::horizontal ? b.getWidth() : b.getHeight();
    return (int) std::ceil (size / 2.0f);
}

juce::Slider::SliderLayout TheVelmoraLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    juce::Slider::SliderLayout layout;
    // The text box stays empty: the slider area takes up the whole layout.
    layout.textBoxBounds = {};

    if (auto* kitSlider = dynamic_cast<foleys::AutoOrientationSlider*> (&slider))
    {
        auto* item = dynamic_cast<SliderComponentBase*> (slider.getParentComponent());

        // A kit slider that shows a valid film strip gets its full bounds, without the track
        // fitting below. This holds only for items of the slider type whose added version reaches
        // the limit.
        if (kitSlider->filmStrip.isValid() && kitSlider->numImages > 0 && item != nullptr
            && item->getNode().hasType (Ids::ItemTypes::slider) && item->getVersionAdded() >= 6916)
        {
            layout.sliderBounds = slider.getLocalBounds();
            return layout;
        }
    }

    auto imageA = getSliderImageA (slider);

    if (imageA == nullptr)
    {
        layout.sliderBounds = slider.getLocalBounds();
        return layout;
    }

    const auto imageBounds = imageA->getTransformedBounds();
    // The same fit as in the background drawing, so the thumb's range lines up with the track
    // image on screen.
    const auto r = fitImage (imageBounds, slider.getLocalBounds());
    const auto k = imageBounds.getWidth() > 0.0f ? r.getWidth() / imageBounds.getWidth() : 0.0;
    const auto orientation = getSliderOrientation (slider.getSliderStyle());
    double t = 0.0;

    if (auto imageB = getSliderImageB (slider); imageB != nullptr && orientation != SliderOrientation::rotary)
    {
        const auto b = imageB->getTransformedBounds();
        // Half the thumb as drawn, cut from both ends so that the thumb stays on the image at its
        // extremes. An image of 200 by 40 in a slider of 100 by 20 has a scale of 0.5; a thumb 30
        // wide then gives 7.5, rounded up to 8, and the range runs from 8 to 92.
        t = std::ceil (k * (orientation == SliderOrientation::horizontal ? b.getWidth() : b.getHeight()) / 2.0);
    }

    auto left = r.getX(), top = r.getY(), right = r.getRight(), bottom = r.getBottom();

    if (orientation == SliderOrientation::horizontal)
    {
        left += t;
        right -= t;
    }
    else if (orientation == SliderOrientation::vertical)
    {
        top += t;
        bottom -= t;
    }

    // The edges are rounded, not the size, so each side is off by no more than half a pixel. A
    // thumb longer than the track would give a negative length, which is held at 0.
    const auto x = juce::roundToInt (left), y = juce::roundToInt (top);
    layout.sliderBounds = { x, y, juce::jmax (0, juce::roundToInt (right) - x),
                            juce::jmax (0, juce::roundToInt (bottom) - y) };
    return layout;
}

} // namespace Quorvex::TheOrlith
