#pragma once

#include "canvas/core/CanvasItemBases.h"
#include "canvas/widgets/ButtonComponent.h"
#include "platform/ParameterAttachments.h"


namespace Quorvex::TheOrlith
{

/** Node type "List": a drop-down list that drives a list parameter (its steps are the
    entries) or stores the choice among the node's "ListItems" in a connected value.
    Parameter changes from any thread reach the box on the message thread. */
class ListComponent : public GuiItem, public ListItemStyle, private juce::Value::Listener
{
public:
    /** Binds the box to a parameter; changes from any thread reach the box on the message
        thread: at once when made there, else with the parameter attachment's next poll
        (nothing is posted from the audio thread). */
    class ListAttachment : public juce::ComboBox::Listener
    {
    public:
        ListAttachment (juce::RangedAudioParameter& parameter, juce::ComboBox& box);
        ~ListAttachment() override;

        /** Selects the entry of a normalised value. */
        void show (float normalised);
        void comboBoxChanged (juce::ComboBox*) override;
        void refillItems();

    private:
        float snapped (float normalised) const;

        juce::RangedAudioParameter& parameter;
        juce::ComboBox& box;
        Quorvex::Platform::ParameterAttachment link;
        bool ignoreCallbacks = false;
    };

    /** The box: repaints when the mouse enters or leaves it. */
    struct List : juce::ComboBox
    {
        void mouseEnter (const juce::MouseEvent& e) override
        {
            juce::ComboBox::mouseEnter (e);
            repaint();
        }
        void mouseExit (const juce::MouseEvent& e) override
        {
            juce::ComboBox::mouseExit (e);
            repaint();
        }
    };

    ListComponent (CanvasBuilder& builder, juce::ValueTree node);
    ~ListComponent() override;

    void lookAndFeelChanged() override {}
    juce::Component* getWrappedComponent() override { return &comboBox; }
    std::vector<foleys::SettableProperty> getSettableProperties() const override;
    juce::Rectangle<int> getClientBounds() const override;
    void update (const juce::Identifier& property) override;
    void updateParameter (const juce::String& id) override;
    void fontInfoChanged (FontInfo& info) override;
    void setConnectedValue (juce::Value& value, bool isConnected) override;

    void updateComboBoxItems();
    void selectFromConnectedValue();

    juce::Colour getPopupMenuBackgroundColour() const override { return popupBackgroundColour; }
    juce::Colour getSelectedItemBackgroundColour() const override { return selectedItemBackgroundColour; }
    juce::Colour getPopupMenuTextColour() const override { return popupTextColour; }
    juce::Colour getPopupMenuBorderColour() const override { return popupBorderColour; }
    const FontInfo& getBoxFontInfo() const override { return boxFont; }
    const FontInfo& getPopupFontInfo() const override { return itemFont; }
    juce::Rectangle<int> getContentBounds() const override { return getClientBounds(); }
    int getPreferredPopupDirection() const override;

    juce::ComboBox& getComboBox() noexcept { return comboBox; }
    int getIdOffset() const noexcept { return idOffset; }

private:
    void valueChanged (juce::Value& value) override;

    std::vector<std::pair<juce::String, int>> popupDirectionChoices { { "No Preference", 0 },
                                                                      { "Upwards", 1 },
                                                                      { "Downwards", 2 } };
    juce::Colour popupBackgroundColour, selectedItemBackgroundColour, popupTextColour, popupBorderColour;
    FontInfo boxFont { *this };
    FontInfo itemFont { *this, Ids::Item::itemFont, Ids::Item::itemFontSize, Ids::Item::itemJustification };
    List comboBox;
    std::unique_ptr<ListAttachment> attachment;
    juce::Value connectedValue;
    int idOffset = 0;
    AssetSet::Ptr assetSet;
};

class ListButtonComponentBase;

/** The link between a list parameter and one list button: the button stands for one entry
    (or, for a cycle button, steps through them). Changes from any thread reach the button on
    the message thread: through the parameter attachment, at once when made there, else with
    the attachment's next poll (nothing is posted from the audio thread). */
class ButtonListAttachment : public juce::Button::Listener
{
public:
    ButtonListAttachment (ListButtonComponentBase& item, juce::RangedAudioParameter& parameter, juce::Button& button,
                          int itemIndex);
    ~ButtonListAttachment() override;

    /** Shows a normalised value: the toggle state of an entry's button, or the cycle button's text. */
    void show (float normalised);
    void buttonClicked (juce::Button*) override;

    juce::RangedAudioParameter& getParameter() const noexcept { return *parameter; }
    int getItemIndex() const noexcept { return itemIndex; }

    /** The normalised value of an entry of a list of n steps, clamped to [0, 1]. */
    static float valueForEntry (int index, int numSteps);

private:
    ListButtonComponentBase* item;
    juce::RangedAudioParameter* parameter;
    juce::Button* button;
    int itemIndex;
    Quorvex::Platform::ParameterAttachment link;
};

/** A button for a list parameter: the list button and slider-list button stand for one entry
    ("ListButtonItemIndex"), the cycle button steps through the entries. */
class ListButtonComponentBase : public ButtonComponentBase
{
public:
    ListButtonComponentBase (CanvasBuilder& builder, juce::ValueTree node, bool withDefaults);
    ~ListButtonComponentBase() override;

    std::vector<foleys::SettableProperty> getSettableProperties() const override;
    bool isDraggable() const override { return attachment == nullptr; }
    bool inheritsProperties() const override { return true; }
    void updateParameter (const juce::String& id) override;
    void updateButtonText() override;
    bool getDefaultDrawText() const override { return true; }

    ButtonListAttachment* getAttachment() const noexcept { return attachment.get(); }

protected:
    std::unique_ptr<ButtonListAttachment> attachment;
};

/** Node type "ListButton". */
class ListButtonComponent : public ListButtonComponentBase
{
public:
    ListButtonComponent (CanvasBuilder& b, juce::ValueTree node) : ListButtonComponentBase (b, std::move (node), true)
    {
    }
};

/** Node type "SliderListButton". */
class SliderListButtonComponent : public ListButtonComponentBase
{
public:
    SliderListButtonComponent (CanvasBuilder& b, juce::ValueTree node)
        : ListButtonComponentBase (b, std::move (node), false)
    {
    }
};

/** Node type "CycleListButton": each click steps the parameter to its next value; the
    images are those of the current entry's set ("Assets 01", "Assets 02", ...). Entry sets
    are made for discrete parameters only, at most maxEntrySets of them. */
class CycleListButtonComponent : public ListButtonComponentBase
{
public:
    static constexpr int maxEntrySets = 128;

    CycleListButtonComponent (CanvasBuilder& builder, juce::ValueTree node);
    ~CycleListButtonComponent() override;

    std::vector<foleys::SettableProperty> getSettableProperties() const override;
    void update (const juce::Identifier& property) override;
    void updateParameter (const juce::String& id) override;
    void updateButtonText() override;
    std::unique_ptr<juce::Drawable> createFilmstripImage (int stateIndex) override;
    std::unique_ptr<juce::Drawable> getStateImage (int stateIndex) override;

    static juce::String entrySetName (int entry);
    int getCurrentEntry() const;
    const juce::ReferenceCountedArray<AssetSet>& getEntryAssetSets() const noexcept { return entryAssetSets; }

private:
    juce::ReferenceCountedArray<AssetSet> entryAssetSets;
};

/** Node type "InOutGainLinkButton": toggles the GUI-state setting that links the input and
    output gain. */
class InOutGainLinkButtonComponent : public ButtonComponentBase
{
public:
    InOutGainLinkButtonComponent (CanvasBuilder& builder, juce::ValueTree node);

    /** Leaves the GUI state as it is: the link setting outlives the button (the rack's gain
        manager follows it), so "CreatedByValue" never takes it away. */
    void prepareForRemoval() override {}
};

} // namespace Quorvex::TheOrlith
