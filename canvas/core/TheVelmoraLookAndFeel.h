#pragma once

#include "canvas/core/AlertWindowLookAndFeelBase.h"
#include "canvas/core/Asset.h"

#include <memory>

namespace Quorvex::TheOrlith
{

class CanvasBuilder;
class GuiItem;

/** The look-and-feel of the canvas: it paints the JUCE widgets that canvas items wrap (text
    editors, labels, combo boxes and their pop-up menus, sliders) from the item's image
    assets. For every paint it finds the canvas item that owns the widget (the widget's
    parent), asks the item's main asset set for the image of the widget's state (normal,
    over, down, disabled) and draws it fitted over the widget. Widgets without a canvas
    owner, or whose item has no image for the state, get JUCE's drawing.

    Sliders inside slider items are drawn from three roles: the track or background (A),
    the thumb or knob (B) and the "Mask" inside which the value fill ("FillType": 1 from the
    minimum, 2 to the maximum, 3 from the centre, 4 from "FillValue") is painted.

    One per canvas builder, which owns it; the editor takes it as its own. Message thread.
*/
class TheVelmoraLookAndFeel : public FxRack::AlertWindowLookAndFeelBase
{
public:
    explicit TheVelmoraLookAndFeel (CanvasBuilder& builder);
    ~TheVelmoraLookAndFeel() override;

    /** A cursor every component drawn with this look-and-feel shows while it is set. */
    void setOverrideCursor (const juce::MouseCursor& cursor);
    void clearOverrideCursor();
    bool hasOverrideCursor() const noexcept { return overrideCursor != nullptr; }

    /** The image of a widget's state from the asset set of its owning item. */
    static AssetPtr getStateImage (const juce::Component& widget, const GuiItem* owner, bool isMouseDown);

    juce::Path getTickShape (float height) override;
    juce::MouseCursor getMouseCursorFor (juce::Component& component) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height,
                                             const juce::PopupMenu::Options&) override;
    void drawPopupMenuItemWithOptions (juce::Graphics&, const juce::Rectangle<int>& area, bool isHighlighted,
                                       const juce::PopupMenu::Item& item, const juce::PopupMenu::Options&) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderBackground (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                     float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                     juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    /** The rectangle an image of the given size takes when fitted (proportions kept,
        centred) into the bounds; the image's own size at the origin when a side is not a
        normal number. */
    static juce::Rectangle<double> fitImage (juce::Rectangle<float> imageBounds, juce::Rectangle<int> bounds);

    /** The area the value fill covers on a linear track, by "FillType"; empty for none. */
    static juce::Rectangle<float> getLinearFillArea (int fillType, bool horizontal, juce::Rectangle<float> innerTrack,
                                                     float position, float fillValueProportion);

    /** The angles of a rotary value fill, by "FillType"; false for none. */
    static bool getRotaryFillAngles (int fillType, float start, float end, float angle, float fillValueProportion,
                                     float& from, float& to);

private:
    [[maybe_unused]] CanvasBuilder& builder;
    std::unique_ptr<juce::MouseCursor> overrideCursor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TheVelmoraLookAndFeel)
};

} // namespace Quorvex::TheOrlith
