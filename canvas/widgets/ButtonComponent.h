#pragma once

#include "canvas/core/FontInfo.h"
#include "canvas/core/GuiItem.h"
#include "platform/ParameterAttachments.h"

namespace Quorvex::TheOrlith
{

/** A built-in image a set falls back on for one role. */
struct DefaultAsset
{
    const juce::Identifier& role;
    const char* resource;
};

/** Sets a set's fallback images from built-in resources. */
void setDefaultAssets (AssetSet& set, CanvasState& state, std::initializer_list<DefaultAsset> defaults);

/** Sets the six off and on images of a button set from the built-in resources named
    prefix + "_Off_Normal_svg", "_Off_Hover_svg", "_Off_Click_svg" and the same for "_On". */
void setOffOnDefaultAssets (AssetSet& set, CanvasState& state, const juce::String& prefix);

/** The image button of the button items: eight state images, a text drawn over them in
    the colours of its state, and a hold mode in which the button is on only while pressed. */
class DrawableButton : public juce::DrawableButton
{
public:
    /** Colour id of the text while the mouse is over the button. */
    static constexpr int textColourOverId = 0x1000104;

    DrawableButton() : juce::DrawableButton ({}, juce::DrawableButton::ImageFitted) {}

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paintOverChildren (juce::Graphics& g) override;
    void colourChanged() override;

    /** The colour the text is drawn in for the current state. */
    juce::Colour getCurrentTextColour() const;

    std::function<void (bool)> onHoldStateChange;

    /** Where the text is drawn, given the image bounds; unset, the text takes them whole. */
    std::function<juce::Rectangle<int> (juce::Rectangle<int> imageBounds)> getTextArea;

    juce::uint32 textColours[3] = { 0, 0, 0 }; // off, on, hover
    juce::Font font;
    int justification = juce::Justification::centred;
    bool holdOnly = false;
    bool isHeld = false;
};

/** The base of every button item. It wraps a DrawableButton whose images come from the
    item's roles ("Assets:NormalImageA" ... "Assets:DisabledImageB": the off states, then the
    on states) or a filmstrip, whose text is the node's "text" or the bound parameter's
    value text (shown when "DrawText" is on), and whose state follows a host parameter. A
    button macro with its hold-only option makes it a momentary button; otherwise it toggles.
    Derived items override the hooks (update, updateButtonText, buttonClicked ...).
    Message thread only.
*/
class ButtonComponentBase : public GuiItem, public juce::Button::Listener, public MacroParameter::TypeListener
{
public:
    ButtonComponentBase (CanvasBuilder& builder, juce::ValueTree node);
    ~ButtonComponentBase() override;

    void lookAndFeelChanged() override;
    void resized() override;
    juce::Component* getWrappedComponent() override { return &button; }
    std::vector<foleys::SettableProperty> getSettableProperties() const override;
    juce::String getColourCaption (const juce::Identifier& key) const override;
    bool isColourUsed (const juce::Identifier& key) const override;
    void update (const juce::Identifier& property) override;
    bool supportsFilmstrips() const override { return true; }
    void updateParameter (const juce::String& id) override;
    void fontInfoChanged (FontInfo& info) override;
    void updateFilmstrip() override { lookAndFeelChanged(); }

    virtual void updateButtonText();
    virtual bool getDefaultDrawText() const { return false; }
    virtual bool supportsDrawText() const { return true; }
    virtual std::unique_ptr<juce::Drawable> createFilmstripImage (int stateIndex);
    virtual std::unique_ptr<juce::Drawable> getStateImage (int stateIndex);
    void buttonClicked (juce::Button*) override {}

    void macroTypeChanged (MacroParameter* macro, int newType) override;
    void macroSettingsChanged (MacroParameter* macro) override;

    void updateButtonAttachment (juce::RangedAudioParameter& parameter);
    void updateButtonImages();
    std::unique_ptr<juce::Drawable> getAssetDrawable (const juce::String& role);
    std::unique_ptr<juce::Drawable> getFilmstripFrame (int frame) const;
    void applyFont();
    void addButtonProperties (std::vector<foleys::SettableProperty>& properties, bool withImages,
                              bool withDrawText) const;

    DrawableButton& getButton() noexcept { return button; }
    const juce::String& getParameterText() const noexcept { return parameterText; }

    /** The role of a state index 0 to 7 (off normal, over, down, disabled, then on); any
        other index is NormalImageA. */
    static juce::String roleForIndex (int stateIndex);

protected:
    DrawableButton button;
    AssetSet::Ptr assetSet;
    FontInfo fontInfo { *this };
    std::unique_ptr<Quorvex::Platform::ButtonParameterAttachment> buttonAttachment;
    std::unique_ptr<Quorvex::Platform::ParameterAttachment> holdAttachment;
    std::unique_ptr<Quorvex::Platform::ParameterAttachment> textAttachment;
    juce::WeakReference<MacroParameter> macro;
    juce::String parameterText;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ButtonComponentBase)
};

/** Node type "Button". */
class ButtonComponent : public ButtonComponentBase
{
public:
    using ButtonComponentBase::ButtonComponentBase;
};

} // namespace Quorvex::TheOrlith
