/*
 * Gives the module editor's sliders, toggles, lists and step buttons their look. LAFBase picks and
 * builds a delegate once, in its constructor, from the element's kind, its type word and the
 * category's colours; SliderLAF, ToggleLAF and ListLAF then pass JUCE's drawing calls on to it.
 * ComboBoxLAF is the delegate for lists and does its own drawing, while the button-list and step
 * looks draw without a delegate. Text takes its typeface from getInterBoldFont() and its height
 * from the box it is drawn in.
 */
#include "module-editor/look-and-feels/ModuleLookAndFeels.h"
#include "core/Identifiers.h"

#include "data/BuiltInData.h"
#include "module-editor/look-and-feels/DynamicSvg.h"
#include "module-editor/look-and-feels/EditorArt.h"

#include <cstring>

namespace Quorvex::BuiltInData
{
extern const unsigned char moduleEditorInterBold[];
extern const int moduleEditorInterBoldSize;
}

namespace Quorvex::FxRack
{

namespace
{
    // Falls back to JUCE's default font when there is no data or no typeface can be made of it.
    juce::Font fontFrom (const void* data, size_t size)
    {
        if (data == nullptr || size == 0)
            return juce::Font();

        if (auto typeface = juce::Typeface::createSystemTypefaceFor (data, size))
            return juce::Font (typeface);

        return juce::Font();
    }

    /** A copy of the art with every dynamic colour set to the colour. */
    std::unique_ptr<juce::Drawable> svgWithColour (const juce::String& text, juce::Colour colour)
    {
        const auto utf8 = text.toUTF8();
        DynamicSvg svg (utf8.getAddress(), std::strlen (utf8.getAddress()));
        auto bindings = svg.getBindings();

        for (auto& binding : bindings)
        {
            binding.colour = colour;
            svg.setDynamicColour (binding);
        }

        // The copy belongs to the caller and outlasts the local svg, which is destroyed on return.
        // Without a drawable the result is null.
        return svg.getDrawable() != nullptr ? svg.getDrawable()->createCopy() : nullptr;
    }
}

const juce::Font& getInterBoldFont()
{
    // C++ runs the initialiser of a local static once, even when several threads make the first
    // call together. The kerning is added to the fallback font too.
    static const juce::Font font =
        fontFrom (BuiltInData::moduleEditorInterBold, (size_t) BuiltInData::moduleEditorInterBoldSize)
            .withExtraKerningFactor (0.02f);
    return font;
}

const juce::Font& getRobotoRegularFont()
{
    static const juce::Font font = [] {
        if (const auto* resource = BuiltInData::findCanvasResource (Ids::Fonts::robotoRegular.toRawUTF8()))
            return fontFrom (resource->data, (size_t) resource->size);

        return juce::Font();
    }();
    return font;
}

//==============================================================================
ComboBoxLAF::ComboBoxLAF (std::unique_ptr<juce::Drawable> normal, std::unique_ptr<juce::Drawable> over,
                          std::unique_ptr<juce::Drawable> down, int order, const ModuleCategoryStyle& style)
    : backgroundNormal (std::move (normal)),
      backgroundOver (std::move (over)),
      backgroundDown (std::move (down)),
      elementOrder (order),
      categoryStyle (style)
{
}

void ComboBoxLAF::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (juce::Colour (0xff334a55));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) juce::jmax (0, width), (float) juce::jmax (0, height), 2.0f);
}

// JUCE's separator, active, submenu, shortcut, icon and text colour arguments are ignored, so such
// items are drawn as plain centred text.
void ComboBoxLAF::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool, bool,
                                     bool isHighlighted, bool isTicked, bool, const juce::String& text,
                                     const juce::String&, const juce::Drawable*, const juce::Colour*)
{
    // The margins are equal on opposite sides: 0.03 + 0.94 + 0.03 of the width and 0.1 + 0.8 + 0.1
    // of the height. An item 100 by 25 gets a frame of 94 by 20 at (3, 2.5) and text 18 high.
    const auto a = area.toFloat();
    const juce::Rectangle<float> inner (a.getX() + 0.03f * a.getWidth(), a.getY() + 0.1f * a.getHeight(),
                                        juce::jmax (0.0f, 0.94f * a.getWidth()),
                                        juce::jmax (0.0f, 0.8f * a.getHeight()));

    if (isHighlighted)
    {
        g.setColour (categoryStyle.colour1);
        g.drawRoundedRectangle (inner, 0.08f * a.getHeight(), 1.5f);
    }

    g.setColour (isTicked ? categoryStyle.colour4 : categoryStyle.colour3);
    g.setFont (getInterBoldFont().withHeight (0.9f * inner.getHeight()));
    g.drawText (text,
                juce::Rectangle<float> (inner.getX() + 10.0f, inner.getY() - 0.9f,
                                        juce::jmax (0.0f, inner.getWidth() - 20.0f), inner.getHeight()),
                juce::Justification::centred, true);
}

void ComboBoxLAF::preparePopupMenuWindow (juce::Component& window)
{
    // One pixel right of and one above the place JUCE finds for it.
    window.setOpaque (false);
    window.setTransform (juce::AffineTransform::translation (1.0f, -1.0f));
}

int ComboBoxLAF::getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&)
{
    return getPopupMenuBorderSize();
}

void ComboBoxLAF::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto disabled = ! box.isEnabled();
    auto state = 0;

    // An open popup counts as down, so the box keeps its pressed body while the menu shows.
    // Pressed is tested before hovered because both can hold during a click. A disabled box stays
    // at state 0 and is drawn at half opacity.
    if (! disabled)
        state = box.isPopupActive() || box.isMouseButtonDown (true) ? 2 : box.isMouseOver (true) ? 1 : 0;

    // The chosen body is dereferenced directly, so the look needs three non-null drawables.
    const auto& body = state == 2 ? backgroundDown : state == 1 ? backgroundOver : backgroundNormal;
    body->drawWithin (g, { 0.0f, 0.0f, (float) width, (float) height }, juce::RectanglePlacement::stretchToFit,
                      disabled ? 0.5f : 1.0f);
}

juce::Font ComboBoxLAF::getComboBoxFont (juce::ComboBox& box)
{
    // Comes to 0.72 of the box's height, 18 for a box 25 high. Popup items use the same factors
    // and are given the box's height as standard, so their text matches the box's.
    const auto h = (float) box.getHeight();
    return getInterBoldFont().withHeight (0.9f * juce::jmax (0.0f, h - 2.0f * 0.1f * h));
}

void ComboBoxLAF::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Justification and font are compared first, so that a repeated layout with nothing changed
    // asks for no repaint in these two steps.
    if (label.getJustificationType() != juce::Justification::centred)
    {
        label.setJustificationType (juce::Justification::centred);
        label.repaint();
    }

    if (const auto font = getComboBoxFont (box); label.getFont() != font)
    {
        label.setFont (font);
        label.repaint();
    }

    // The label spans the whole box because drawComboBox() adds no arrow that would need room.
    label.setBounds (0, 0, box.getWidth(), box.getHeight());
    label.setColour (juce::Label::textColourId, categoryStyle.colour1);

    // Clicks on the text reach the box.
    label.setInterceptsMouseClicks (false, false);
}

juce::PopupMenu::Options ComboBoxLAF::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label&)
{
    // The low bit of the order picks the direction: order 3 opens upwards, order 4 downwards. The
    // selected item is scrolled into view and preselected. If the box isn't inside a
    // DocumentWindow the parent is null, and JUCE opens the popup as a desktop window of its own.
    return juce::PopupMenu::Options()
        .withTargetComponent (&box)
        .withItemThatMustBeVisible (box.getSelectedId())
        .withInitiallySelectedItem (box.getSelectedId())
        .withMinimumWidth (box.getWidth())
        .withMaximumNumColumns (1)
        .withStandardItemHeight (box.getHeight())
        .withPreferredPopupDirection ((elementOrder & 1) != 0 ? juce::PopupMenu::Options::PopupDirection::upwards
                                                              : juce::PopupMenu::Options::PopupDirection::downwards)
        .withParentComponent (box.findParentComponentOfClass<juce::DocumentWindow>());
}

//==============================================================================
juce::String LAFBase::typeWordOf (const ModuleUiElementInfo& info)
{
    if (info.hasStyleKey)
        return info.styleKey;

    switch (info.widgetKind)
    {
        case ModuleUiElementInfo::WidgetKind::list: return "list";
        case ModuleUiElementInfo::WidgetKind::toggle: return "toggle";
        default: return "knob";
    }
}

LAFBase::LAFBase (const ModuleUiElementInfo& info, const ModuleCategoryStyle& style)
{
    using namespace EditorArt;
    // The widget kind selects the group of looks and the type word the look within it. A style key
    // replaces the kind's default word, so a toggle with the key "knob" matches nothing in its
    // group and ends up with the plain look below.
    const auto t = typeWordOf (info);

    switch (info.widgetKind)
    {
        case ModuleUiElementInfo::WidgetKind::list:
            if (t == "list")
                delegate = std::make_unique<ComboBoxLAF> (
                    drawableFromSvg (comboBodyNormal, style.colour1), drawableFromSvg (comboBodyOver, style.colour1),
                    drawableFromSvg (comboBodyDown, style.colour1), info.order, style);
            break;

        case ModuleUiElementInfo::WidgetKind::toggle:
            // Off icons take colour 1 and on icons colour 2; the first and fifth slots stay empty.
            if (t == "toggle" || t == "button")
                delegate = std::make_unique<DrawableButtonLAF> (
                    nullptr, svgWithColour (buttonOffNormal, style.colour1),
                    svgWithColour (buttonOffOver, style.colour1), svgWithColour (buttonOffClick, style.colour1),
                    nullptr, svgWithColour (buttonOnNormal, style.colour2), svgWithColour (buttonOnOver, style.colour2),
                    svgWithColour (buttonOnClick, style.colour2));
            break;

        case ModuleUiElementInfo::WidgetKind::plain:
        default:
        {
            const auto centreFill = t.contains ("CenterFill");

            // These tests look for a part of the word, with case, and the first hit wins:
            // "knobCenterFill" gives a knob with centreFill set. A word that contains none of the
            // three parts leaves the delegate empty.
            if (t.contains ("knob"))
            {
                const auto mask = drawableFromSvg (knobMask);
                delegate = std::make_unique<SliderLAF::Rotary> (
                    drawableFromSvg (knobBackground), mask, 0, style.colour1, style.colour2, juce::Colour (0x00000000),
                    ! centreFill, centreFill, svgWithColour (knobHandle, juce::Colour (0xff998d8d)));
            }
            else if (t.contains ("sliderHorizontal"))
            {
                auto laf = std::make_unique<HorizontalSliderLAF> (drawableFromSvg (horizontalTrack),
                                                                  drawableFromSvg (horizontalFill), style.colour2,
                                                                  drawableFromSvg (sliderThumb, style.colour1));
                laf->insetTrackByHalfThumb = false;
                laf->yInsetProportion = 0.1f;
                delegate = std::move (laf);
            }
            else if (t.contains ("sliderVertical"))
            {
                auto laf = std::make_unique<VerticalSliderLAF> (drawableFromSvg (verticalTrack),
                                                                drawableFromSvg (verticalFill), style.colour2,
                                                                drawableFromSvg (sliderThumb, style.colour1));
                laf->insetTrackByHalfThumb = false;
                laf->xInsetProportion = 0.1f;
                delegate = std::move (laf);
            }
            break;
        }
    }

    // The forwarding methods use the delegate without a null test, so the constructor must not end
    // without one.
    if (delegate == nullptr)
        delegate = std::make_unique<juce::LookAndFeel_V4>();
}

LAFBase::~LAFBase() { delegate.reset(); }

// juce::LookAndFeel includes the drawing methods of the standard widgets, so the forwarders need
// no cast. With the plain delegate the slider gets JUCE's own V4 drawing.
void SliderLAF::drawLinearSlider (juce::Graphics& g, int x, int y, int w, int h, float p, float mn, float mx,
                                  juce::Slider::SliderStyle st, juce::Slider& sl)
{
    delegate->drawLinearSlider (g, x, y, w, h, p, mn, mx, st, sl);
}

void SliderLAF::drawRotarySlider (juce::Graphics& g, int x, int y, int w, int h, float p, float s, float e,
                                  juce::Slider& sl)
{
    delegate->drawRotarySlider (g, x, y, w, h, p, s, e, sl);
}

void ToggleLAF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool hi, bool down)
{
    delegate->drawToggleButton (g, b, hi, down);
}

// JUCE calls these methods on the look set on the widget, not on the delegate. An override added
// to ComboBoxLAF has no effect for module lists until ListLAF forwards it as well, because the V4
// version in the base class would run instead.
void ListLAF::drawPopupMenuBackground (juce::Graphics& g, int w, int h) { delegate->drawPopupMenuBackground (g, w, h); }

void ListLAF::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& a, bool sep, bool act, bool hi,
                                 bool tick, bool sub, const juce::String& text, const juce::String& keys,
                                 const juce::Drawable* icon, const juce::Colour* colour)
{
    delegate->drawPopupMenuItem (g, a, sep, act, hi, tick, sub, text, keys, icon, colour);
}

void ListLAF::preparePopupMenuWindow (juce::Component& window) { delegate->preparePopupMenuWindow (window); }

int ListLAF::getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options& options)
{
    return delegate->getPopupMenuBorderSizeWithOptions (options);
}

void ListLAF::drawComboBox (juce::Graphics& g, int w, int h, bool d, int bx, int by, int bw, int bh,
                            juce::ComboBox& box)
{
    delegate->drawComboBox (g, w, h, d, bx, by, bw, bh, box);
}

juce::Font ListLAF::getComboBoxFont (juce::ComboBox& box) { return delegate->getComboBoxFont (box); }

void ListLAF::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    delegate->positionComboBoxText (box, label);
}

juce::PopupMenu::Options ListLAF::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    return delegate->getOptionsForComboBoxPopupMenu (box, label);
}

//==============================================================================
ButtonListBaseLAF::ButtonListBaseLAF (std::array<std::unique_ptr<juce::Drawable>, 8> icons,
                                      const ModuleCategoryStyle& style)
    : DrawableButtonLAF (std::move (icons[0]), std::move (icons[1]), std::move (icons[2]), std::move (icons[3]),
                         std::move (icons[4]), std::move (icons[5]), std::move (icons[6]), std::move (icons[7])),
      categoryStyle (style)
{
}

void ButtonListBaseLAF::drawToggleButtonOverlay (juce::Graphics& g, juce::ToggleButton& button, bool, bool,
                                                 juce::Rectangle<float> bounds)
{
    const auto on = button.getToggleState();
    const auto w = bounds.getWidth(), h = bounds.getHeight();
    // withAlpha() replaces the category colour's own alpha, so the result is 1.0 or 0.7 whatever
    // the style holds.
    g.setColour (on ? categoryStyle.colour2.withAlpha (1.0f) : categoryStyle.colour1.withAlpha (0.7f));
    g.setFont (getInterBoldFont().withHeight (0.9f * juce::jmax (0.0f, h - 2.0f * 0.1f * h)));

    // Right of the icon's indicator; the box reaches 0.06 of the width past the right edge.
    const juce::Rectangle<float> text (bounds.getX() + 0.03f * w + 0.09f * w, bounds.getY() + 0.1f * h,
                                       juce::jmax (0.0f, 0.94f * w), juce::jmax (0.0f, 0.8f * h));
    // Draws the component's name rather than its button text, so the name must be the wording to
    // show. With bounds 100 wide starting at 0, the text box runs from 12 to 106.
    g.drawText (button.getName(), text, juce::Justification::centred, true);
}

//==============================================================================
CircularStepButtonLAF::CircularStepButtonLAF (int index, const ModuleCategoryStyle& style,
                                              const std::atomic<int>* current)
    : stepIndex (index),
      categoryStyle (style),
      currentStep (current)
{
}

void CircularStepButtonLAF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    const auto bounds = button.getLocalBounds().toFloat();
    // The pointer isn't owned and must outlive this look; null means that no step is current. The
    // value is read at paint time, so a change of step shows after the next repaint.
    const auto isCurrent = currentStep != nullptr && currentStep->load() == stepIndex;

    if (button.getToggleState())
    {
        g.setColour (highlighted ? categoryStyle.colour2 : categoryStyle.colour1);
        g.fillEllipse (bounds);
    }

    const juce::Colour grey (0xff808080);
    // White for the current step takes precedence over hovering. The cast picks the withAlpha()
    // overload that counts from 0 to 255, where 0xb2 is about 0.7.
    g.setColour (isCurrent ? juce::Colour (0xffffffff) : highlighted ? grey : grey.withAlpha ((juce::uint8) 0xb2));
    g.drawEllipse (bounds, 1.0f);
}

} // namespace Quorvex::FxRack
