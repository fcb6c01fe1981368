#include "module-editor/look-and-feels/ModuleLookAndFeels.h"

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

        return svg.getDrawable() != nullptr ? svg.getDrawable()->createCopy() : nullptr;
    }
}

juce::Font getInterBoldFont()
{
    static const juce::Font font =
        fontFrom (BuiltInData::moduleEditorInterBold, (size_t) BuiltInData::moduleEditorInterBoldSize);
    return font;
}

juce::Font getRobotoRegularFont()
{
    static const juce::Font font = [] {
        if (const auto* resource = BuiltInData::findCanvasResource ("RobotoRegular_ttf"))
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

void ComboBoxLAF::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                juce::ComboBox& box)
{
    const auto area = juce::Rectangle<float> ((float) width, (float) height);
    lastBoxHeight = height;

    if (! box.isEnabled())
    {
        backgroundNormal->drawWithin (g, area, juce::RectanglePlacement::stretchToFit, 0.5f);
        return;
    }

    auto& body = (isButtonDown || box.isPopupActive()) ? backgroundDown
               : box.isMouseOver (true)                ? backgroundOver
                                                       : backgroundNormal;
    body->drawWithin (g, area, juce::RectanglePlacement::stretchToFit, 1.0f);

    // The arrow at the right.
    const auto s = (float) height * 0.18f;
    const auto cx = (float) width - (float) height * 0.45f, cy = (float) height * 0.5f;
    juce::Path arrow;
    arrow.addTriangle (cx - s, cy - s * 0.5f, cx + s, cy - s * 0.5f, cx, cy + s * 0.6f);
    g.setColour (categoryStyle.colour1);
    g.fillPath (arrow);
}

juce::Font ComboBoxLAF::getComboBoxFont (juce::ComboBox& box)
{
    auto font = getInterBoldFont().withHeight (0.72f * (float) box.getHeight());

    // Every item fits the text's room whole: a long name takes a smaller font, never an
    // ellipsis (the label keeps two pixels of border on each side).
    const auto room = (float) (box.getWidth() - box.getHeight() * 3 / 4 - 6);
    auto widest = 0.0f;

    for (int i = 0; i < box.getNumItems(); ++i)
        widest = juce::jmax (widest, font.getStringWidthFloat (box.getItemText (i)));

    if (room > 0.0f && widest > room)
        font = font.withHeight (font.getHeight() * room / widest);

    return font;
}

void ComboBoxLAF::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (0, 0, juce::jmax (0, box.getWidth() - box.getHeight() * 3 / 4), box.getHeight());
    label.setMinimumHorizontalScale (1.0f);
    label.setBorderSize ({ 1, 2, 1, 2 });
    label.setFont (getComboBoxFont (box));
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, juce::Colour (0xffd9d9d9));
}

void ComboBoxLAF::drawPopupMenuBackground (juce::Graphics& g, int, int) { g.fillAll (juce::Colour (0xff1f1f1f)); }

void ComboBoxLAF::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool, bool,
                                     bool isHighlighted, bool isTicked, bool, const juce::String& text,
                                     const juce::String&, const juce::Drawable*, const juce::Colour*)
{
    if (isHighlighted)
    {
        g.setColour (categoryStyle.colour1);
        g.drawRect (area, 1);
    }

    g.setColour (isTicked ? categoryStyle.colour4 : categoryStyle.colour3);
    g.setFont (getInterBoldFont().withHeight (0.5f * (float) area.getHeight()));
    g.drawText (text, area.reduced (6, 0), juce::Justification::centred, true);
}

juce::PopupMenu::Options ComboBoxLAF::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    auto options = LookAndFeel_V4::getOptionsForComboBoxPopupMenu (box, label).withStandardItemHeight (box.getHeight());
    return options.withPreferredPopupDirection ((elementOrder & 1) != 0
                                                    ? juce::PopupMenu::Options::PopupDirection::upwards
                                                    : juce::PopupMenu::Options::PopupDirection::downwards);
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

    if (delegate == nullptr)
        delegate = std::make_unique<juce::LookAndFeel_V4>();
}

void LAFBase::drawRotarySlider (juce::Graphics& g, int x, int y, int w, int h, float p, float s, float e,
                                juce::Slider& sl)
{
    delegate->drawRotarySlider (g, x, y, w, h, p, s, e, sl);
}

void LAFBase::drawLinearSlider (juce::Graphics& g, int x, int y, int w, int h, float p, float mn, float mx,
                                juce::Slider::SliderStyle st, juce::Slider& sl)
{
    delegate->drawLinearSlider (g, x, y, w, h, p, mn, mx, st, sl);
}

void LAFBase::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool hi, bool down)
{
    delegate->drawToggleButton (g, b, hi, down);
}

void LAFBase::drawComboBox (juce::Graphics& g, int w, int h, bool d, int bx, int by, int bw, int bh,
                            juce::ComboBox& box)
{
    delegate->drawComboBox (g, w, h, d, bx, by, bw, bh, box);
}

juce::Font LAFBase::getComboBoxFont (juce::ComboBox& box) { return delegate->getComboBoxFont (box); }
void LAFBase::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    delegate->positionComboBoxText (box, label);
}
void LAFBase::drawPopupMenuBackground (juce::Graphics& g, int w, int h) { delegate->drawPopupMenuBackground (g, w, h); }

void LAFBase::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& a, bool sep, bool act, bool hi,
                                 bool tick, bool sub, const juce::String& text, const juce::String& keys,
                                 const juce::Drawable* icon, const juce::Colour* colour)
{
    delegate->drawPopupMenuItem (g, a, sep, act, hi, tick, sub, text, keys, icon, colour);
}

juce::PopupMenu::Options LAFBase::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    return delegate->getOptionsForComboBoxPopupMenu (box, label);
}

//==============================================================================
ButtonListBaseLAF::ButtonListBaseLAF (const ModuleCategoryStyle& style)
    : DrawableButtonLAF (nullptr, EditorArt::drawableFromSvg (EditorArt::buttonListIcon (2), style.colour1),
                         EditorArt::drawableFromSvg (EditorArt::buttonListIcon (3), style.colour1),
                         EditorArt::drawableFromSvg (EditorArt::buttonListIcon (4), style.colour1), nullptr,
                         EditorArt::drawableFromSvg (EditorArt::buttonListIcon (6), style.colour2),
                         EditorArt::drawableFromSvg (EditorArt::buttonListIcon (7), style.colour2),
                         EditorArt::drawableFromSvg (EditorArt::buttonListIcon (8), style.colour2)),
      categoryStyle (style)
{
}

void ButtonListBaseLAF::drawToggleButtonOverlay (juce::Graphics& g, juce::ToggleButton& button, bool, bool,
                                                 juce::Rectangle<float> bounds)
{
    const auto on = button.getToggleState();
    g.setColour (on ? categoryStyle.colour2 : categoryStyle.colour1.withAlpha (0.7f));
    g.setFont (getInterBoldFont().withHeight (0.45f * bounds.getHeight()));
    g.drawText (button.getName(),
                bounds.withTrimmedLeft (bounds.getHeight() * 1.1f).withTrimmedRight (bounds.getHeight() * 0.4f),
                juce::Justification::centred, true);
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
    const auto area = button.getLocalBounds().toFloat().reduced (1.0f);
    const auto isCurrent = currentStep != nullptr && currentStep->load() == stepIndex;

    if (button.getToggleState())
    {
        g.setColour (highlighted ? categoryStyle.colour2 : categoryStyle.colour1);
        g.fillEllipse (area);
    }

    g.setColour (isCurrent ? juce::Colours::white : juce::Colour (0xff808080).withAlpha (highlighted ? 1.0f : 0.6f));
    g.drawEllipse (area, 1.0f);
}

} // namespace Quorvex::FxRack
