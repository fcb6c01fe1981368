#pragma once

#include "canvas/core/FontInfo.h"
#include "canvas/core/GuiItem.h"
#include "canvas/core/tools/MouseListenerTools.h"

namespace Quorvex::TheOrlith
{

/** Node type "Image": a picture over the item's whole area ("Assets:NormalImageA"), with an
    optional picture while disabled ("Assets:DisabledImageA"). */
class ImageComponent : public GuiItem
{
public:
    ImageComponent (CanvasBuilder& builder, juce::ValueTree node);

    void enablementChanged() override;
    void paint (juce::Graphics& g) override;
    juce::Component* getWrappedComponent() override { return nullptr; }
    std::vector<foleys::SettableProperty> getSettableProperties() const override;
    void update (const juce::Identifier& property) override;

private:
    AssetSet::Ptr assetSet;
};

/** Node type "ToolTipBar": shows the tooltip of the canvas control under the mouse,
    optionally only of the items whose Uuids "SelectedItems" lists. */
class ToolTipComponent : public GuiItem
{
public:
    ToolTipComponent (CanvasBuilder& builder, juce::ValueTree node);
    ~ToolTipComponent() override;

    void resized() override;
    juce::Component* getWrappedComponent() override { return &textEditor; }
    std::vector<foleys::SettableProperty> getSettableProperties() const override;
    juce::Rectangle<int> getClientBounds() const override;
    void setEditMode (bool shouldEdit) override;
    void update (const juce::Identifier& property) override;
    void fontInfoChanged (FontInfo& info) override;

    void showTooltipFor (juce::Component* component, bool entering);
    juce::String getText() const { return textEditor.getText(); }

    static inline const juce::String editModePreviewText { "... edit mode preview text ..." };

private:
    AssetSet::Ptr assetSet;
    FontInfo tooltipFont { *this };
    juce::StringArray selectedItems;
    Tools::WindowMouseListener mouseListener { *this };
    juce::TextEditor textEditor;
    juce::Component::SafePointer<juce::Component> shownComponent;
};

/** Node type "AlertButton": a button drawn as the alert windows draw theirs, from nine
    colours of its node; it binds nothing and does nothing when clicked. */
class AlertButtonComponent : public GuiItem
{
public:
    AlertButtonComponent (CanvasBuilder& builder, juce::ValueTree node);

    void paint (juce::Graphics& g) override;
    juce::Component* getWrappedComponent() override { return nullptr; }
    std::vector<foleys::SettableProperty> getSettableProperties() const override;
    void update (const juce::Identifier& property) override;
    void fontInfoChanged (FontInfo&) override { repaint(); }

    /** The colour of a key: the node's own value, else the default. */
    juce::Colour getColour (int index) const;

private:
    FontInfo fontInfo { *this };
};

} // namespace Quorvex::TheOrlith
