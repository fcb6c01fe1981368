#include "canvas/widgets/DisplayItems.h"

#include "canvas/core/CanvasBuilder.h"
#include "canvas/core/TheVelmoraLookAndFeel.h"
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

    //==============================================================================
    // The read-only text box's geometry: border (top 1, left 1, bottom 1, right 3), the text
    // indented by 4 from the top and left, and 2 kept free at the right edge.
    constexpr int borderTop = 1, borderLeft = 1, borderBottom = 1, borderRight = 3;
    constexpr int leftIndent = 4, topIndent = 4, rightEdgeSpace = 2;

    /** Lays out wrapped text of one font word by word: runs of whitespace, line breaks and
        words are atoms; a word that does not fit the rest of a line starts the next one, a
        word wider than a whole line is split between characters. */
    class WrappedText
    {
    public:
        struct Word { juce::String text; float x, baseline; };

        WrappedText (const juce::String& text, const juce::Font& f, juce::Justification j, float wrapWidth, float maxHeight)
            : font (f), justification (j), width (wrapWidth), height (maxHeight)
        {
            splitIntoAtoms (text);
            run();
        }

        /** The words to draw, positioned for a text origin at the top left of the text area. */
        std::vector<Word> words;

        /** How far the text moves down for a vertical justification other than the top. */
        float yOffset = 0.0f;

        /** The height the laid-out text covers, including its offset. */
        int totalHeight = 0;

    private:
        struct Atom { juce::String text; float width = 0.0f; int numChars = 0; };

        static bool isNewLine (const Atom& a) { return a.text[0] == '\r' || a.text[0] == '\n'; }
        static bool isWhitespace (const Atom& a) { return juce::CharacterFunctions::isWhitespace (a.text[0]); }

        void splitIntoAtoms (const juce::String& textToSplit)
        {
            auto t = textToSplit.getCharPointer();

            while (! t.isEmpty())
            {
                int numChars = 0;
                auto start = t;

                if (t.isWhitespace() && *t != '\r' && *t != '\n')
                {
                    do { ++t; ++numChars; } while (t.isWhitespace() && *t != '\r' && *t != '\n');
                }
                else if (*t == '\r')
                {
                    ++t;
                    ++numChars;

                    if (*t == '\n')
                    {
                        ++start;
                        ++t;
                    }
                }
                else if (*t == '\n')
                {
                    ++t;
                    ++numChars;
                }
                else
                {
                    while (! (t.isEmpty() || t.isWhitespace())) { ++t; ++numChars; }
                }

                Atom atom;
                atom.text = juce::String (start, (size_t) numChars);
                atom.width = isNewLine (atom) ? 0.0f : font.getStringWidthFloat (atom.text);
                atom.numChars = numChars;
                atoms.push_back (atom);
            }
        }

        bool shouldWrap (float x) const noexcept { return x - 0.0001f >= width; }

        float offsetX (float lineWidth) const
        {
            if (justification.testFlags (juce::Justification::horizontallyCentred)) return juce::jmax (0.0f, (width - lineWidth) * 0.5f);
            if (justification.testFlags (juce::Justification::right))               return juce::jmax (0.0f, width - lineWidth);
            return 0.0f;
        }

        void beginNewLine()
        {
            lineY += lineHeight;
            lineHeight = font.getHeight();
            maxDescent = font.getDescent();

            float lineWidth = 0.0f, nextWidth = atom != nullptr ? atom->width : 0.0f;

            for (auto index = atomIndex; ! shouldWrap (nextWidth); ++index)
            {
                lineWidth = nextWidth;

                if (index >= atoms.size())
                    break;

                nextWidth += atoms[index].width;

                if (shouldWrap (nextWidth) || isNewLine (atoms[index]))
                    break;
            }

            atomX = offsetX (lineWidth);
        }

        bool chunkLongAtom (bool startNewLine)
        {
            const auto remaining = longAtom.text.length() - longAtom.numChars;

            if (remaining <= 0)
                return false;

            longAtom.text = longAtom.text.substring (longAtom.numChars);

            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText (font, longAtom.text, 0.0f, 0.0f);

            int split = 0;
            while (split < glyphs.getNumGlyphs() && ! shouldWrap (glyphs.getGlyph (split).getRight()))
                ++split;

            longAtom.numChars = juce::jmax (1, split);
            longAtom.width = glyphs.getNumGlyphs() > 0 ? glyphs.getGlyph (longAtom.numChars - 1).getRight() : 0.0f;
            atomX = offsetX (longAtom.width);

            if (startNewLine)
            {
                if (split == remaining)
                    beginNewLine();
                else
                    lineY += lineHeight;
            }

            atomRight = atomX + longAtom.width;
            return true;
        }

        bool next()
        {
            if (atom == &longAtom && chunkLongAtom (true))
                return true;

            if (atomIndex >= atoms.size())
            {
                if (atom != nullptr)
                {
                    atomX = atomRight;

                    if (isNewLine (*atom))
                    {
                        atomX = offsetX (0.0f);
                        lineY += lineHeight;
                    }
                }

                return false;
            }

            bool continuesLine = false;

            if (atom != nullptr)
            {
                atomX = atomRight;

                if (isNewLine (*atom))
                    beginNewLine();
                else
                    continuesLine = true;
            }

            atom = &atoms[atomIndex++];
            atomRight = atomX + atom->width;

            if (shouldWrap (atomRight))
            {
                if (isWhitespace (*atom))
                {
                    atomRight = juce::jmin (atomRight, width);
                }
                else if (shouldWrap (atom->width))
                {
                    longAtom = *atom;
                    longAtom.numChars = 0;
                    atom = &longAtom;
                    chunkLongAtom (continuesLine);
                }
                else
                {
                    beginNewLine();
                    atomRight = atomX + atom->width;
                }
            }

            return true;
        }

        void restart()
        {
            atom = nullptr;
            atomIndex = 0;
            atomX = atomRight = lineY = lineHeight = maxDescent = 0.0f;

            if (! atoms.empty())
                beginNewLine();

            lineHeight = font.getHeight();
        }

        void run()
        {
            if (atoms.empty())
                return;

            // The vertical offset comes from a first pass over the whole text.
            restart();

            if (! justification.testFlags (juce::Justification::top))
            {
                bool overflows = false;

                while (next())
                    overflows = overflows || lineY >= height;

                if (! overflows)
                {
                    const auto bottom = juce::jmax (0.0f, height - lineY - lineHeight);
                    yOffset = justification.testFlags (juce::Justification::bottom) ? bottom : bottom * 0.5f;
                }
            }

            restart();

            while (next())
            {
                if (isWhitespace (*atom))
                    continue;

                words.push_back ({ atom->text.substring (0, atom->numChars), atomX,
                                   (float) juce::roundToInt (lineY + lineHeight - maxDescent) });
            }

            totalHeight = juce::roundToInt (lineY + lineHeight + yOffset + (isNewLine (*atom) ? lineHeight : 0.0f));
        }

        juce::Font font;
        juce::Justification justification;
        float width, height;

        std::vector<Atom> atoms;
        Atom longAtom;
        const Atom* atom = nullptr;
        size_t atomIndex = 0;
        float atomX = 0.0f, atomRight = 0.0f, lineY = 0.0f, lineHeight = 0.0f, maxDescent = 0.0f;
    };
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
TooltipText::TooltipText()
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void TooltipText::setText (const juce::String& newText)
{
    if (newText == text)
        return;

    text = newText;
    repaint();
}

void TooltipText::setFont (const juce::Font& newFont)
{
    font = newFont;
    repaint();
}

void TooltipText::setJustification (juce::Justification newJustification)
{
    justification = newJustification;
    repaint();
}

void TooltipText::paint (juce::Graphics& g)
{
    const auto stateImage = TheVelmoraLookAndFeel::getStateImage (*this, dynamic_cast<const GuiItem*> (getParentComponent()),
                                                                  isMouseButtonDown (true));

    if (stateImage != nullptr)
        stateImage->draw (g, getLocalBounds().toFloat());
    else
        g.fillAll (findColour (juce::TextEditor::backgroundColourId));

    const auto textArea = juce::Rectangle<int> (borderLeft, borderTop, getWidth() - borderLeft - borderRight,
                                                getHeight() - borderTop - borderBottom);

    if (text.isNotEmpty() && ! textArea.isEmpty())
    {
        const auto wrapWidth = juce::jmax (1, textArea.getWidth() - leftIndent - rightEdgeSpace);
        const auto maxHeight = juce::jmax (1, textArea.getHeight() - topIndent);
        const WrappedText layout (text, font, justification, (float) wrapWidth, (float) maxHeight);

        juce::Graphics::ScopedSaveState state (g);

        if (g.reduceClipRegion (textArea.withHeight (juce::jmin (textArea.getHeight(), layout.totalHeight + topIndent))))
        {
            g.setOrigin (textArea.getPosition() + juce::Point<int> (leftIndent, topIndent));
            g.setColour (findColour (juce::TextEditor::textColourId));
            g.setFont (font);
            const auto transform = layout.yOffset > 0.0f ? juce::AffineTransform::translation (0.0f, layout.yOffset)
                                                         : juce::AffineTransform();

            for (const auto& word : layout.words)
            {
                juce::GlyphArrangement glyphs;
                glyphs.addLineOfText (font, word.text, word.x, word.baseline);
                glyphs.draw (g, transform);
            }
        }
    }

    if (stateImage == nullptr && isEnabled())
    {
        g.setColour (findColour (juce::TextEditor::outlineColourId));
        g.drawRect (getLocalBounds());
    }
}

//==============================================================================
ToolTipComponent::ToolTipComponent (CanvasBuilder& b, juce::ValueTree node)
    : GuiItem (b, std::move (node))
{
    assetSet = createAssetSet (AssetSet::roleA);

    mouseListener.onMouseEnter = [this] (const juce::MouseEvent& e) { showTooltipFor (e.eventComponent, true); };
    mouseListener.onMouseExit  = [this] (const juce::MouseEvent& e) { showTooltipFor (e.eventComponent, false); };

    addAndMakeVisible (tipText);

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
        tipText.setText (editModePreviewText);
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
                    tipText.setText (client->getTooltip());
                    return;
                }
            }
        }

        if (shownComponent == nullptr || shownComponent.getComponent() != component)
            return;
    }

    tipText.setText ({});
}

void ToolTipComponent::resized()
{
    GuiItem::resized();
    const auto client = getClientBounds();
    tipText.setBounds (client);
    tipText.setVisible (client.getWidth() > 2 && client.getHeight() > 2);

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

    tipText.setFont (font);
    tipText.setJustification (juce::Justification (info.justification));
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
