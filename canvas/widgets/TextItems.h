#pragma once

#include "canvas/core/FontInfo.h"
#include "canvas/core/GuiItem.h"
#include "canvas/core/tools/MouseListenerTools.h"
#include "platform/ParameterAttachments.h"

namespace Quorvex::TheOrlith
{

class TextItemComponent;

/** A label whose text editor takes the label's font and justification when it opens. */
class BetterLabel : public juce::Label
{
public:
    void editorShown (juce::TextEditor* editor) override;
};

/** Lets through only what a number of a parameter can hold: digits, "-" when the range
    starts below 0, "." when the parameter is not discrete. */
class InputRestrictions : public juce::TextEditor::InputFilter
{
public:
    InputRestrictions (float start, float end, bool isDiscrete);
    juce::String filterNewText (juce::TextEditor& editor, const juce::String& newInput) override;

private:
    juce::String allowed;
};

/** A value label and a unit label side by side, split by a divider. Bound to a parameter,
    the value label shows the parameter's value text, typing into it sets the parameter and
    dragging on either label changes it through an invisible slider (the Controller). */
class LabelContainer : public juce::Component, public juce::SettableTooltipClient, public juce::AsyncUpdater
{
public:
    /** The value label's share of the width when the node does not set "LabelContainerRatioId". */
    static constexpr float defaultRatio = 0.75f;

    /** The labels' font height, as a share of their height, when the node sets none. */
    static constexpr float defaultFontSize = 0.5f;

    explicit LabelContainer (TextItemComponent& owner);
    ~LabelContainer() override;

    /** The invisible slider that turns drags on the labels into parameter changes. */
    class Controller : public juce::Slider
    {
    public:
        Controller (LabelContainer& container, juce::RangedAudioParameter& parameter);

        LabelContainer& container;
        juce::RangedAudioParameter& parameter;
        Quorvex::Platform::SliderParameterAttachment attachment;
        Tools::MouseListenerBase mouseListener;
    };

    void paint (juce::Graphics& g) override;
    void resized() override;
    void colourChanged() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void setTooltip (const juce::String& text) override;
    void handleAsyncUpdate() override {}

    void updateControllerAndAttachment();
    void updateLayout();
    void updateFontHeights();
    void setValueText (const juce::String& text);
    void setUnitSeparated (bool separated);

    /** Applies typed text to the parameter. Text the parameter cannot read keeps the value,
        and the value is shown outlined in red until the mouse leaves it (or for a few seconds). */
    void applyTypedText();
    /** Starts or ends the red outline of a text that was not taken. */
    void showRejectedText (bool rejected);
    bool isShowingRejectedText() const noexcept { return rejectedTextShown; }

    static constexpr int rejectedShownMs = 3000;
    static inline const juce::Colour rejectedColour { 0xffef5350 };

    TextItemComponent& owner;
    /** The owner's hooks: after typed text has gone to the bound parameter, when the editor
        opens, when it closes. The container itself never sets or clears them. */
    std::function<void()> onValueTextChanged, onEditorShown, onEditorHidden;
    juce::StretchableLayoutManager layout;
    juce::StretchableLayoutResizerBar divider { &layout, 1, true };
    BetterLabel valueLabel, unitLabel;
    juce::RangedAudioParameter* parameter = nullptr;
    bool dragChangesValue = true;
    float valueFontSize = defaultFontSize, unitFontSize = defaultFontSize;
    bool editMode = false;
    bool unitSeparated = true;
    bool valueLabelFirst = true;
    float ratio = defaultRatio;
    std::unique_ptr<Controller> controller;
    std::unique_ptr<Quorvex::Platform::ParameterAttachment> attachment;

private:
    /** Ends the red outline a few seconds after a refused text; owned, so nothing is left
        pending once the label is gone. */
    struct RejectedTextTimer : juce::Timer
    {
        explicit RejectedTextTimer (LabelContainer& c) : container (c) {}
        void timerCallback() override { container.showRejectedText (false); }
        LabelContainer& container;
    };

    bool rejectedTextShown = false;
    RejectedTextTimer rejectedTextTimer { *this };
};

/** The base of the text items ("Text", "ValueBox", "NameLabel"): a LabelContainer over an
    optional background image, with fonts for value and unit and a hover highlight. */
class TextItemComponent : public GuiItem, public juce::ComponentListener
{
public:
    TextItemComponent (CanvasBuilder& builder, juce::ValueTree node);
    ~TextItemComponent() override;

    void paint (juce::Graphics& g) override;
    juce::Component* getWrappedComponent() override { return &container; }
    void updateSettings() override;
    juce::Rectangle<int> getClientBounds() const override;
    void setEditMode (bool shouldEdit) override;
    void update (const juce::Identifier& property) override;
    bool keepsVisible() const override { return container.valueLabel.isBeingEdited(); }
    Quorvex::Platform::ValueAnimatorBuilder createAnimatorBuilder (bool highlighted) override;
    bool wantsHoverAnimation() const override { return true; }
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void updateParameter (const juce::String& id) override;
    void fontInfoChanged (FontInfo& info) override;

    virtual bool isValueBox() const { return false; }
    virtual juce::String getDisplayText() const;
    virtual bool isHighlighted() const;
    virtual void saveLabelContainerRatio() {}

    void refreshText();
    void setText (const juce::String& text);
    void updateEditable();

    /** The hover highlight follows the mouse over the whole item, its labels and divider
        included: the labels cover the item and take the mouse, so the item hears their
        events through its container. Entering any part starts the highlight once; it fades
        only when the mouse leaves the item altogether, not when it moves from one label to
        the other. */
    void mouseEnteredPart (const juce::MouseEvent& e);
    void mouseLeftPart (const juce::MouseEvent& e);

    LabelContainer& getContainer() noexcept { return container; }
    float getHighlightAmount() const noexcept { return highlightAmount; }

protected:
    AssetSet::Ptr assetSet;
    float highlightAmount = 0.0f;
    bool hoverShown = false;
    FontInfo textFont { *this };
    FontInfo unitFont { *this, "unit-font", "unit-font-size", "unit-justification" };
    LabelContainer container { *this };

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (TextItemComponent)
};

/** Node type "Text": a label with fixed text, editable in place in edit mode. */
class LabelComponent : public TextItemComponent
{
public:
    using TextItemComponent::TextItemComponent;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paintOverChildren (juce::Graphics& g) override;
    std::vector<foleys::SettableProperty> getSettableProperties() const override;
    std::function<juce::ValueTree()> createTemplateNodeLambda (const juce::String& type) const override;
};

/** Node type "ValueBox": the value of a parameter, typed or dragged. */
class ValueBoxComponent : public TextItemComponent
{
public:
    using TextItemComponent::TextItemComponent;
    bool isValueBox() const override { return true; }
    bool isHighlighted() const override;
    void saveLabelContainerRatio() override;
    bool canConnectTo (juce::Component* other) const override;
    std::vector<foleys::SettableProperty> getSettableProperties() const override;
};

/** Node type "NameLabel": the name of a parameter. */
class NameLabelComponent : public TextItemComponent
{
public:
    using TextItemComponent::TextItemComponent;
    void updateParameter (const juce::String& id) override;
    juce::String getDisplayText() const override;
    std::vector<foleys::SettableProperty> getSettableProperties() const override;

private:
    juce::String parameterId;
};

} // namespace Quorvex::TheOrlith
