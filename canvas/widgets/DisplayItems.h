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

/** A read-only box of wrapped text, drawn as JUCE's read-only juce::TextEditor draws its text:
    the same border (1 at the top, left and bottom, 3 at the right) and indents (4, 4), word wrap, justification, clipping and
    colours (juce::TextEditor's background, outline and text colour ids), and the state image of
    its owning item in place of background and outline where the item has one. It keeps no
    desktop mouse listener (each JUCE 7 text editor keeps one, which makes the desktop poll the
    mouse ten times a second). Message thread only. */
class TooltipText : public juce::Component
{
public:
    TooltipText();

    void setText (const juce::String& newText);
    const juce::String& getText() const noexcept { return text; }

    void setFont (const juce::Font& newFont);
    const juce::Font& getFont() const noexcept { return font; }

    void setJustification (juce::Justification newJustification);
    juce::Justification getJustification() const noexcept { return justification; }

    void paint (juce::Graphics& g) override;
    void colourChanged() override { repaint(); }

private:
    juce::String text;
    juce::Font font;
    juce::Justification justification { juce::Justification::topLeft };
};

/** Node type "ToolTipBar": shows the tooltip of the canvas control under the mouse,
    optionally only of the items whose Uuids "SelectedItems" lists. */
class ToolTipComponent : public GuiItem
{
public:
    ToolTipComponent (CanvasBuilder& builder, juce::ValueTree node);
    ~ToolTipComponent() override;

    void resized() override;
    juce::Component* getWrappedComponent() override { return &tipText; }
    std::vector<foleys::SettableProperty> getSettableProperties() const override;
    juce::Rectangle<int> getClientBounds() const override;
    void setEditMode (bool shouldEdit) override;
    void update (const juce::Identifier& property) override;
    void fontInfoChanged (FontInfo& info) override;

    void showTooltipFor (juce::Component* component, bool entering);
    juce::String getText() const { return tipText.getText(); }

    static inline const juce::String editModePreviewText { "... edit mode preview text ..." };

private:
    AssetSet::Ptr assetSet;
    FontInfo tooltipFont { *this };
    juce::StringArray selectedItems;
    Tools::WindowMouseListener mouseListener { *this };
    TooltipText tipText;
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
