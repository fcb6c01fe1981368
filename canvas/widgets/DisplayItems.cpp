#include "canvas/widgets/DisplayItems.h"

#include "canvas/core/CanvasBuilder.h"
#include "core/Identifiers.h"
#include "platform/gui-kit/KitIds.h"

namespace Quorvex::TheOrlith
{

namespace
{
    using Property = foleys::SettableProperty;
    namespace Roles = Ids::Assets;

    bool isDisabledAnywhere (const juce::Component& c)
    {
        for (auto* p = &c; p != nullptr; p = p->getParentComponent())
            if (! p->isEnabled())
                return true;

        return false;
    }

    struct AlertColour { const juce::Identifier* key; juce::uint32 colour; const char* caption; };

    const AlertColour alertColours[] = {
        { &Ids::Alert::buttonBackgroundColourNormal, 0x00000000, "Background Colour Normal" },
        { &Ids::Alert::buttonBackgroundColourOver,   0x14ffffff, "Background Colour Over" },
        { &Ids::Alert::buttonBackgroundColourDown,   0x24ffffff, "Background Colour Down" },
        { &Ids::Alert::buttonBorderColourNormal,     0xffb3a8a8, "Border Colour Normal" },
        { &Ids::Alert::buttonBorderColourOver,       0xffb3a8a8, "Border Colour Over" },
        { &Ids::Alert::buttonBorderColourDown,       0xffb3a8a8, "Border Colour Down" },
        { &Ids::Alert::buttonTextColourNormal,       0xffccc4c4, "Text Colour Normal" },
        { &Ids::Alert::buttonTextColourOver,         0xffccc4c4, "Text Colour Over" },
        { &Ids::Alert::buttonTextColourDown,         0xffccc4c4, "Text Colour Down" } };
}

//==============================================================================
ImageComponent::ImageComponent (CanvasBuilder& b, juce::ValueTree node)
    : GuiItem (b, std::move (node))
{
    assetSet = addAssetSet (new AssetSet (b, juce::StringArray { Roles::normalImageA.toString(), Roles::disabledImageA.toString() }));
}

void ImageComponent::enablementChanged()
{
    GuiItem::enablementChanged();
    repaint();
}

void ImageComponent::paint (juce::Graphics& g)
{
    drawDecorator (g, getLocalBounds());

    if (auto image = AssetSet::getButtonImage (*assetSet, false, false, false, isDisabledAnywhere (*this)))
    {
        image->draw (g, getLocalBounds().toFloat());
    }
    else if (builder.isEditModeOn())
    {
        g.setColour (juce::Colour (0xffff0000));
        g.drawLine (0.0f, 0.0f, (float) getWidth(), (float) getHeight(), 1.0f);
        g.drawLine ((float) getWidth(), 0.0f, 0.0f, (float) getHeight(), 1.0f);
    }
}

std::vector<foleys::SettableProperty> ImageComponent::getSettableProperties() const
{
    auto properties = GuiItem::getSettableProperties();
    assetSet->addSettableProperties (properties, configNode);
    return properties;
}

void ImageComponent::update (const juce::Identifier& property)
{
    if (updateAssetProperty (assetSet, property, getStyleProperty (property, false)))
        repaint();
}

//==============================================================================
ToolTipComponent::ToolTipComponent (CanvasBuilder& b, juce::ValueTree node)
    : GuiItem (b, std::move (node))
{
    assetSet = createAssetSet (AssetSet::roleA);

    mouseListener.onMouseEnter = [this] (const juce::MouseEvent& e) { showTooltipFor (e.eventComponent, true); };
    mouseListener.onMouseExit  = [this] (const juce::MouseEvent& e) { showTooltipFor (e.eventComponent, false); };

    textEditor.setReadOnly (true);
    textEditor.setMultiLine (true, true);
    textEditor.setCaretVisible (false);
    textEditor.setScrollbarsShown (false);
    textEditor.setMouseCursor (juce::MouseCursor::NormalCursor);
    addAndMakeVisible (textEditor);

    registerColour (Ids::TextStyle::textColour, juce::TextEditor::textColourId, "Colour", juce::Colours::white, "Text");
    registerColour (Ids::TextStyle::backgroundColour, juce::TextEditor::backgroundColourId, "Background Colour",
                    getLookAndFeel().findColour (juce::TextEditor::backgroundColourId));
    registerColour (Ids::TextStyle::outlineColour, juce::TextEditor::outlineColourId, "Outline Colour",
                    getLookAndFeel().findColour (juce::TextEditor::outlineColourId));
}

ToolTipComponent::~ToolTipComponent()
{
    shownComponent = nullptr;
}

void ToolTipComponent::showTooltipFor (juce::Component* component, bool entering)
{
    if (builder.isEditModeOn())
    {
        textEditor.setText (editModePreviewText, true);
        return;
    }

    auto* client = dynamic_cast<juce::TooltipClient*> (component);

    if (component != nullptr && client != nullptr)
    {
        if (entering)
        {
            auto* parent = component->getParentComponent();
            auto* item = dynamic_cast<GuiItem*> (parent);

            if (item == nullptr && parent != nullptr)
                item = dynamic_cast<GuiItem*> (parent->getParentComponent());

            if (item != nullptr)
            {
                const auto uuid = juce::Uuid (item->getNode().getProperty ("Uuid").toString()).toString();

                if (selectedItems.isEmpty() || selectedItems.contains (uuid))
                {
                    shownComponent = component;
                    textEditor.setText (client->getTooltip(), true);
                    return;
                }
            }
        }

        if (shownComponent == nullptr || shownComponent.getComponent() != component)
            return;
    }

    textEditor.clear();
    textEditor.repaint();
}

void ToolTipComponent::resized()
{
    GuiItem::resized();
    const auto client = getClientBounds();
    textEditor.setBounds (client);
    textEditor.setVisible (client.getWidth() > 2 && client.getHeight() > 2);

    if (tooltipFont.fontSize <= 1.0f)
        fontInfoChanged (tooltipFont);
}

std::vector<foleys::SettableProperty> ToolTipComponent::getSettableProperties() const
{
    auto properties = GuiItem::getSettableProperties();
    assetSet->addSettableProperties (properties, configNode);
    tooltipFont.addSettableProperties (properties, "Text");
    auto selected = Property::make (configNode, CanvasIds::selectedItems, Property::MultiChoice, {}, {}, "Selected Items");
    selected.menuCreator = builder.createGuiItemMenuLambda (juce::ValueTree (configNode).getPropertyAsValue (CanvasIds::selectedItems, nullptr));
    properties.push_back (selected);
    return properties;
}

juce::Rectangle<int> ToolTipComponent::getClientBounds() const
{
    auto asset = assetSet->getFirstRoleAsset();

    if (asset == nullptr)
        return getLocalBounds();

    if (asset->getDrawable() == nullptr)
        return {};

    const auto bounds = asset->getTransformedBounds();

    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
        return bounds.toNearestInt();

    const auto scale = juce::jmin ((float) getWidth() / bounds.getWidth(), (float) getHeight() / bounds.getHeight());
    return juce::Rectangle<float> (bounds.getWidth() * scale, bounds.getHeight() * scale)
               .withCentre (getLocalBounds().toFloat().getCentre()).toNearestInt();
}

void ToolTipComponent::setEditMode (bool shouldEdit)
{
    GuiItem::setEditMode (shouldEdit);
    showTooltipFor (juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse(), false);
}

void ToolTipComponent::update (const juce::Identifier& property)
{
    if (tooltipFont.update (property))
        return;

    if (assetSet->getAssetForProperty (*this, property).isValid())
        return;

    if (property == CanvasIds::selectedItems)
        selectedItems = juce::StringArray::fromTokens (getStyleProperty (property, false).toString(), ";", {});
}

void ToolTipComponent::fontInfoChanged (FontInfo& info)
{
    const auto client = getClientBounds();
    juce::Font font;

    if (info.fontAsset != nullptr && info.fontAsset->isFontAsset())
    {
        const auto size = info.fontSize <= 1.0f && client.getWidth() >= 1 && client.getHeight() >= 1
                              ? (float) client.getHeight() * info.fontSize : info.fontSize;
        font = info.fontAsset->getFont().withHeight (juce::jmax (0.1f, size));
    }

    textEditor.setFont (font);
    textEditor.applyFontToAllText (font);
    textEditor.applyColourToAllText (textEditor.findColour (juce::TextEditor::textColourId));
    textEditor.repaint();

    if (textEditor.getJustificationType().getFlags() != info.justification)
        textEditor.setJustification (juce::Justification (info.justification));
}

//==============================================================================
AlertButtonComponent::AlertButtonComponent (CanvasBuilder& b, juce::ValueTree node)
    : GuiItem (b, std::move (node))
{
    setRepaintsOnMouseActivity (true);
}

juce::Colour AlertButtonComponent::getColour (int index) const
{
    const auto& entry = alertColours[index];

    if (configNode.hasProperty (*entry.key))
        return juce::Colour ((juce::uint32) configNode.getProperty (*entry.key).toString().getHexValue32());

    return juce::Colour (entry.colour);
}

void AlertButtonComponent::paint (juce::Graphics& g)
{
    drawDecorator (g, getLocalBounds());

    const auto w = (float) juce::jmax (0, getWidth()), h = (float) juce::jmax (0, getHeight());
    const auto box = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f));
    const auto factor = isDisabledAnywhere (*this) ? 0.45f : 1.0f;
    const int state = isMouseButtonDown (true) ? 2 : (isMouseOver (true) ? 1 : 0);

    auto scaled = [factor] (juce::Colour c)
    {
        return c.withAlpha ((juce::uint8) juce::jmin (255, (int) std::nearbyint ((float) c.getAlpha() * factor)));
    };

    const auto background = getColour (state), border = getColour (3 + state), text = getColour (6 + state);

    if (background.getAlpha() > 0)
    {
        g.setColour (scaled (background));
        g.fillRoundedRectangle (box, 12.0f);
    }

    if (border.getAlpha() > 0)
    {
        g.setColour (scaled (border));
        g.drawRoundedRectangle (box, 12.0f, 1.0f);
    }

    const auto label = getStyleProperty (Ids::TextStyle::text, false).toString();

    if (label.isEmpty())
        return;

    juce::Font font;

    if (fontInfo.fontAsset != nullptr && fontInfo.fontAsset->isFontAsset())
    {
        const auto s = fontInfo.fontSize;
        font = fontInfo.fontAsset->getFont().withHeight (s > 1.0f || box.isEmpty() ? s : box.getHeight() * s);
    }

    g.setColour (scaled (text));
    g.setFont (font);
    g.drawText (label, juce::Rectangle<int> (10, 2, juce::jmax (0, getWidth() - 20), juce::jmax (0, getHeight() - 4)),
                juce::Justification::centred, true);
}

std::vector<foleys::SettableProperty> AlertButtonComponent::getSettableProperties() const
{
    std::vector<foleys::SettableProperty> properties;
    properties.push_back (Property::make (configNode, Ids::TextStyle::text, Property::Text, {}, "Text", "Display Text"));
    fontInfo.addSettableProperties (properties, "Text");

    for (int i = 0; i < 9; ++i)
        properties.push_back (Property::make (configNode, *alertColours[i].key, Property::Colour,
                                              juce::String::toHexString ((juce::int64) getColour (i).getARGB()), "Colours",
                                              alertColours[i].caption));

    return properties;
}

void AlertButtonComponent::update (const juce::Identifier& property)
{
    if (fontInfo.update (property))
        return;

    if (property == Ids::TextStyle::text)
        repaint();

    for (auto& entry : alertColours)
        if (property == *entry.key)
            repaint();
}

} // namespace Quorvex::TheOrlith
