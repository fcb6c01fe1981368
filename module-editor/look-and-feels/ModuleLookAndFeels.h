#pragma once

#include "module-editor/ModuleCategoryStyle.h"
#include "module-editor/look-and-feels/DrawableLookAndFeels.h"
#include "module-host/ModuleUiInfo.h"

#include <atomic>

namespace Quorvex::FxRack
{

/** Inter Bold (with an extra kerning factor of 0.02) and Roboto Regular, made once from
    the font data in the program. Callers copy the font and set the height they need. Any
    thread. */
const juce::Font& getInterBoldFont();
const juce::Font& getRobotoRegularFont();

//==============================================================================
/** The look of a list element: one of three bodies (normal, over, down) stretched over the
    box, the selected text centred in Inter Bold in colour 1; its popup, in the category's
    colours, opens upwards for an element of the lower grid row (an odd order). */
class ComboBoxLAF : public juce::LookAndFeel_V4
{
public:
    ComboBoxLAF (std::unique_ptr<juce::Drawable> normal, std::unique_ptr<juce::Drawable> over,
                 std::unique_ptr<juce::Drawable> down, int elementOrder, const ModuleCategoryStyle& style);

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void preparePopupMenuWindow (juce::Component& window) override;
    int getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int, int, int, int,
                       juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

    std::unique_ptr<juce::Drawable> backgroundNormal, backgroundOver, backgroundDown;
    int elementOrder = 0;
    ModuleCategoryStyle categoryStyle;
};

//==============================================================================
/** The look of every module widget: draws nothing itself; its subclass forwards the
    drawing of its widget kind to one owned delegate, chosen from the element's kind and
    type word and built in its category's colours. */
class LAFBase : public juce::LookAndFeel_V4
{
public:
    LAFBase (const ModuleUiElementInfo& info, const ModuleCategoryStyle& style);
    ~LAFBase() override;

    /** The type word the delegate was chosen by. */
    static juce::String typeWordOf (const ModuleUiElementInfo& info);

    /** Never empty: a plain look for elements without one of their own. */
    std::unique_ptr<juce::LookAndFeel> delegate;
};

/** Forwards slider drawing to its delegate. */
class SliderLAF : public LAFBase
{
public:
    using LAFBase::LAFBase;

    void drawLinearSlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider::SliderStyle,
                           juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&) override;

    /** The knob: never shows the pointer dot. */
    class Rotary : public RoundedRotaryArcLAF
    {
    public:
        using RoundedRotaryArcLAF::RoundedRotaryArcLAF;
        float getPointerDotDiameterProportion() override { return 0.17f; }
        float getPointerDotRadiusXProportion() override { return 0.37f; }
        float getPointerDotRadiusYProportion() override { return 0.37f; }
        bool shouldDrawPointerDot() override { return false; }
    };
};

/** Forwards toggle-button drawing to its delegate. */
class ToggleLAF : public LAFBase
{
public:
    using LAFBase::LAFBase;

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool, bool) override;
};

/** Forwards combo-box and popup-menu drawing to its delegate. */
class ListLAF : public LAFBase
{
public:
    using LAFBase::LAFBase;

    void drawPopupMenuBackground (juce::Graphics&, int, int) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>&, bool, bool, bool, bool, bool,
                            const juce::String&, const juce::String&, const juce::Drawable*,
                            const juce::Colour*) override;
    void preparePopupMenuWindow (juce::Component&) override;
    int getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&) override;
    void drawComboBox (juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;
};

//==============================================================================
/** The buttons of a button list: the list's capsule icons with the button's name over
    them, in colour 1 at alpha 0.7 while off and colour 2 while on. */
class ButtonListBaseLAF : public DrawableButtonLAF
{
public:
    /** The eight icons in the order of DrawableButtonLAF, and the category's colours. */
    ButtonListBaseLAF (std::array<std::unique_ptr<juce::Drawable>, 8> icons, const ModuleCategoryStyle& style);

    void drawToggleButtonOverlay (juce::Graphics&, juce::ToggleButton&, bool, bool, juce::Rectangle<float>) override;

    ModuleCategoryStyle categoryStyle;
};

//==============================================================================
/** A step of the circular step sequencer: a disc filled in colour 1 (colour 2 while
    hovered) when on, outlined white while it is the current step, else grey. */
class CircularStepButtonLAF : public juce::LookAndFeel_V4
{
public:
    CircularStepButtonLAF (int stepIndex, const ModuleCategoryStyle& style, const std::atomic<int>* currentStep);

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;

    int stepIndex = 0;
    ModuleCategoryStyle categoryStyle;
    const std::atomic<int>* currentStep = nullptr;
};

} // namespace Quorvex::FxRack
