/*
 * Draws three kinds of canvas item: a picture, a bar showing the tooltip of the control under the
 * mouse, and a button painted from nine colours. Node changes arrive through update(), which
 * refreshes what an item keeps or asks for a repaint; paint() then looks up images, colours and
 * mouse state afresh. In the tooltip bar, mouse enter and exit events lead to showTooltipFor(),
 * which decides whether the text of the wrapped TooltipText changes. That box builds a new
 * WrappedText for each paint with text to show, so no layout has to be kept in step with its size,
 * font or justification.
 */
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

    // Starts at the component itself and climbs to the top of the hierarchy, so one disabled
    // ancestor is enough to make an item look disabled.
    bool isDisabledAnywhere (const juce::Component& c)
    {
        for (auto* p = &c; p != nullptr; p = p->getParentComponent())
            if (! p->isEnabled())
                return true;

        return false;
    }

    // One row of the button's colour table. The key is held by address, so the table can be
    // initialised before the identifiers it points to are constructed.
    struct AlertColour
    {
        const juce::Identifier* key;
        juce::uint32 colour;
        const char* caption;
    };

    // The order matters: background, border and text, each as normal, over and down.
    // AlertButtonComponent::paint() adds the state to 0, 3 or 6, so the border while hovered is
    // entry 3 + 1 = 4. The values are ARGB, which makes the default normal background fully
    // transparent.
    const AlertColour alertColours[] = {
        { &Ids::Alert::buttonBackgroundColourNormal, 0x00000000, "Background Colour Normal" },
        { &Ids::Alert::buttonBackgroundColourOver, 0x14ffffff, "Background Colour Over" },
        { &Ids::Alert::buttonBackgroundColourDown, 0x24ffffff, "Background Colour Down" },
        { &Ids::Alert::buttonBorderColourNormal, 0xffb3a8a8, "Border Colour Normal" },
        { &Ids::Alert::buttonBorderColourOver, 0xffb3a8a8, "Border Colour Over" },
        { &Ids::Alert::buttonBorderColourDown, 0xffb3a8a8, "Border Colour Down" },
        { &Ids::Alert::buttonTextColourNormal, 0xffccc4c4, "Text Colour Normal" },
        { &Ids::Alert::buttonTextColourOver, 0xffccc4c4, "Text Colour Over" },
        { &Ids::Alert::buttonTextColourDown, 0xffccc4c4, "Text Colour Down" }
    };

    //==============================================================================
    // The read-only text box's geometry: border (top 1, left 1, bottom 1, right 3), the text
    // indented by 4 from the top and left, and 2 kept free at the right edge.
    constexpr int borderTop = 1, borderLeft = 1, borderBottom = 1, borderRight = 3;
    constexpr int leftIndent = 4, topIndent = 4, rightEdgeSpace = 2;

    /** Text of one font set in rows of a given width, as the read-only text box sets it.

        The text is read as words, gaps (runs of spaces) and line ends ("\r\n", "\n" or "\r").
        A word that does not fit the rest of its row opens the next row; a gap never does,
        it may hang past the row's end. A word wider than a whole row is cut between
        characters: it starts a row of its own (unless its row is still empty), each piece
        but the last fills a row, and the last piece shares its row with what follows.

        Each row moves right as the horizontal justification asks, by what its leading
        pieces measure (those that fit, trailing gaps included). When the text is not
        justified to the top and its last filled row starts within the height, the whole
        text moves down into the space left below it, all of it or half. */
    class WrappedText
    {
    public:
        struct Word
        {
            juce::String text;
            float x, baseline;
        };

        // The whole layout happens here: split() cuts the text into tokens, add() distributes them
        // over rows, place() positions the rows. Empty text leaves no words and a height of 0.
        WrappedText (const juce::String& text, const juce::Font& f, juce::Justification j, float wrapWidth,
                     float maxHeight)
            : font (f),
              width (wrapWidth)
        {
            if (text.isEmpty())
                return;

            for (const auto& token : split (text))
                add (token);

            // The open row is stored even when nothing is in it, so "a\n" yields two rows and the
            // blank second one counts towards the height.
            rows.push_back (std::move (row));
            place (j, maxHeight);
        }

        /** The words to draw, positioned for a text origin at the top left of the text area
            (before the vertical offset). */
        std::vector<Word> words;

        /** How far the text moves down for a vertical justification other than the top. */
        float yOffset = 0.0f;

        /** The height the rows cover, their offset included. */
        int totalHeight = 0;

    private:
        enum class Kind
        {
            word,
            gap,
            lineEnd
        };
        struct Token
        {
            Kind kind;
            juce::String text;
        };

        /** Something a row holds: a word, a piece of a cut word, or a gap (not drawn). */
        struct Piece
        {
            juce::String text;
            float width;
            bool drawn;
        };

        struct Row
        {
            std::vector<Piece> pieces;
            // Marks a row closed by a line end. A blank line between two line ends therefore
            // counts as filled in place(), while the empty row after a final line end does not.
            bool hasLineEnd = false;

            bool isEmpty() const noexcept { return pieces.empty() && ! hasLineEnd; }
        };

        // A little slack, so that a width measured a hair over the row's still fits.
        static constexpr float slack = 1.0e-4f;
        bool fits (float right) const noexcept { return right < width + slack; }

        // Returns the tokens in text order. "a  b\r\n" becomes a word, a gap, a word and one line
        // end; tabs count as gaps too.
        static std::vector<Token> split (const juce::String& text)
        {
            std::vector<Token> tokens;
            auto p = text.getCharPointer();
            const auto isLineEnd = [] (juce::juce_wchar c) { return c == '\r' || c == '\n'; };

            while (! p.isEmpty())
            {
                const auto start = p;

                if (isLineEnd (*p))
                {
                    // Only "\r" directly followed by "\n" is taken as a pair, so "\n\r" makes two
                    // line ends. Reading *p at the end of the text is fine because it yields the
                    // terminating null.
                    if (p.getAndAdvance() == '\r' && *p == '\n')
                        ++p;

                    tokens.push_back ({ Kind::lineEnd, {} });
                    continue;
                }

                const auto gap = juce::CharacterFunctions::isWhitespace (*p);

                // Line ends are whitespace as well, so without the separate test a gap would
                // swallow them and the line break would be lost.
                while (! p.isEmpty() && ! isLineEnd (*p) && juce::CharacterFunctions::isWhitespace (*p) == gap)
                    ++p;

                tokens.push_back ({ gap ? Kind::gap : Kind::word, juce::String (start, p) });
            }

            return tokens;
        }

        void startRow()
        {
            rows.push_back (std::move (row));
            // Moving from the row does not clear its hasLineEnd flag, so the row must be reset
            // explicitly before it is filled again.
            row = {};
            x = 0.0f;
        }

        void put (juce::String text, float pieceWidth, bool drawn)
        {
            row.pieces.push_back ({ std::move (text), pieceWidth, drawn });
            // Keeps x equal to the summed widths of the open row's pieces; add() relies on this to
            // judge whether the next word fits.
            x += pieceWidth;
        }

        void add (const Token& token)
        {
            if (token.kind == Kind::lineEnd)
            {
                row.hasLineEnd = true;
                startRow();
                return;
            }

            const auto tokenWidth = font.getStringWidthFloat (token.text);

            // A gap goes in whatever its width and may push x past the row's end, which forces the
            // next word onto a new row. With a width of 100, a word of 60 and a gap of 50 make x
            // 110, so even a narrow word that follows wraps.
            if (token.kind == Kind::gap || fits (x + tokenWidth))
            {
                put (token.text, tokenWidth, token.kind == Kind::word);
            }
            else if (fits (tokenWidth))
            {
                startRow();
                put (token.text, tokenWidth, true);
            }
            else
            {
                // A row that is still empty is used as it is; starting another would leave a blank
                // row above the cut word. A row holding only a gap is not empty.
                if (! row.isEmpty())
                    startRow();

                cut (token.text);
            }
        }

        /** Sets a word too wide for a row in pieces, each on a row of its own; the row of
            the last piece stays open. */
        void cut (juce::String rest)
        {
            for (;;)
            {
                juce::Array<int> glyphs;
                juce::Array<float> edges;
                font.getGlyphPositions (rest, glyphs, edges);

                // Characters up to the last whose right edge fits; at least one.
                int count = 0;

                // The edges hold one more entry than the glyphs, starting at the left edge, so
                // edges[count + 1] is the right edge of the character being tested. With edges 0,
                // 10, 20, 30 and a width of 25, count stops at 2 and the piece is 20 wide.
                while (count < glyphs.size() && fits (edges[count + 1]))
                    ++count;

                // Taking at least one character shortens the rest on each pass, so the loop ends
                // even when a single character is wider than the row.
                count = juce::jmax (1, count);
                put (rest.substring (0, count), glyphs.isEmpty() ? 0.0f : edges[count], true);
                rest = rest.substring (count);

                // Returning before startRow() leaves x at the width of the last piece, so
                // following tokens continue on the same row.
                if (rest.isEmpty())
                    return;

                startRow();
            }
        }

        /** What a row's leading pieces measure: the first, and those after it that still
            fit the row. */
        float measure (const Row& r) const
        {
            float measured = 0.0f;

            for (size_t i = 0; i < r.pieces.size(); ++i)
            {
                const auto next = measured + r.pieces[i].width;

                // The first piece counts even if it is too wide, but a trailing gap that hangs
                // over the end does not. In a width of 100, a word of 90 and a gap of 15 measure
                // 90, so centring indents the row by 5 and the gap does not shift it.
                if (i > 0 && ! fits (next))
                    break;

                measured = next;
            }

            return measured;
        }

        // A row measuring 60 in a width of 100 moves by 20 when centred and by 40 when
        // right-justified. The lower limit of 0 keeps an overlong row at the left edge instead of
        // pushing its start out of view.
        float indentFor (juce::Justification j, float measured) const
        {
            if (j.testFlags (juce::Justification::horizontallyCentred))
                return juce::jmax (0.0f, (width - measured) * 0.5f);

            if (j.testFlags (juce::Justification::right))
                return juce::jmax (0.0f, width - measured);

            return 0.0f;
        }

        void place (juce::Justification j, float maxHeight)
        {
            const auto rowHeight = font.getHeight();
            const auto descent = font.getDescent();
            float top = 0.0f, lastFilledTop = 0.0f, lastTop = 0.0f;

            for (const auto& r : rows)
            {
                auto left = indentFor (j, measure (r));

                for (const auto& piece : r.pieces)
                {
                    // Only the baseline is rounded, never the running top, so rounding errors do
                    // not add up. With a row height of 14.4 and a descent of 3, the baselines are
                    // 11, 26 and 40.
                    if (piece.drawn)
                        words.push_back ({ piece.text, left, (float) juce::roundToInt (top + rowHeight - descent) });

                    // Gaps are not drawn but still advance the position, which is what keeps the
                    // words apart.
                    left += piece.width;
                }

                if (! r.isEmpty())
                    lastFilledTop = top;

                lastTop = top;
                top += rowHeight;
            }

            // Text that runs past the bottom stays at the top.
            if (! j.testFlags (juce::Justification::top) && lastFilledTop < maxHeight)
            {
                // The space is what remains below all rows, a blank last one included. Three rows
                // of 20 in a height of 100 leave 40: the text moves down 40 for the bottom and 20
                // when centred, giving total heights of 100 and 80.
                const auto spaceBelow = juce::jmax (0.0f, maxHeight - lastTop - rowHeight);
                yOffset = j.testFlags (juce::Justification::bottom) ? spaceBelow : spaceBelow * 0.5f;
            }

            totalHeight = juce::roundToInt (top + yOffset);
        }

        const juce::Font font;
        const float width;

        std::vector<Row> rows;
        // The row being filled, with x as its width so far; it joins the finished rows through
        // startRow() or at the end of the constructor.
        Row row;
        float x = 0.0f;
    };
}

//==============================================================================
ImageComponent::ImageComponent (CanvasBuilder& b, juce::ValueTree node) : GuiItem (b, std::move (node))
{
    assetSet = addAssetSet (
        new AssetSet (b, juce::StringArray { Roles::normalImageA.toString(), Roles::disabledImageA.toString() }));
}

// The picture depends on whether the item is enabled, so it has to be redrawn here. JUCE also
// passes this call down when a parent's enablement changes, which matches the walk in
// isDisabledAnywhere().
void ImageComponent::enablementChanged()
{
    GuiItem::enablementChanged();
    repaint();
}

void ImageComponent::paint (juce::Graphics& g)
{
    drawDecorator (g, getLocalBounds());

    // The three state arguments are fixed at false, so only the disabled state influences which
    // picture is chosen.
    if (auto image = AssetSet::getButtonImage (*assetSet, false, false, false, isDisabledAnywhere (*this)))
    {
        image->draw (g, getLocalBounds().toFloat());
    }
    else if (builder.isEditModeOn())
    {
        // A red cross marks an item without a picture, in edit mode only, so that it can still be
        // found on the canvas; otherwise just the decorator shows.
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
    // The repaint is tied to the result, so a property that is not reported as an asset change
    // causes no redraw.
    if (updateAssetProperty (assetSet, property, getStyleProperty (property, false)))
        repaint();
}

//==============================================================================
TooltipText::TooltipText() { setMouseCursor (juce::MouseCursor::NormalCursor); }

void TooltipText::setText (const juce::String& newText)
{
    // Mouse exits can set an empty text again and again; leaving early spares a repaint each time.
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
    // A parent that is not a GuiItem gives a null item here. A state image found here replaces the
    // background and, further down, the outline.
    const auto stateImage = TheVelmoraLookAndFeel::getStateImage (
        *this, dynamic_cast<const GuiItem*> (getParentComponent()), isMouseButtonDown (true));

    if (stateImage != nullptr)
        stateImage->draw (g, getLocalBounds().toFloat());
    else
        g.fillAll (findColour (juce::TextEditor::backgroundColourId));

    const auto textArea = juce::Rectangle<int> (borderLeft, borderTop, getWidth() - borderLeft - borderRight,
                                                getHeight() - borderTop - borderBottom);

    if (text.isNotEmpty() && ! textArea.isEmpty())
    {
        // A box 200 wide and 60 high has a text area of 196 by 58, which leaves 190 for wrapping
        // and 54 for the height. The minimum of 1 keeps both positive in a tiny box.
        const auto wrapWidth = juce::jmax (1, textArea.getWidth() - leftIndent - rightEdgeSpace);
        const auto maxHeight = juce::jmax (1, textArea.getHeight() - topIndent);
        const WrappedText layout (text, font, justification, (float) wrapWidth, (float) maxHeight);

        // Restores clip and origin afterwards, so that the outline below is drawn in the
        // component's own coordinates.
        juce::Graphics::ScopedSaveState state (g);

        // The clip is set before the origin moves because textArea is in component coordinates. It
        // cuts off overhanging text, and when nothing visible remains the drawing is skipped.
        if (g.reduceClipRegion (
                textArea.withHeight (juce::jmin (textArea.getHeight(), layout.totalHeight + topIndent))))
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
ToolTipComponent::ToolTipComponent (CanvasBuilder& b, juce::ValueTree node) : GuiItem (b, std::move (node))
{
    assetSet = createAssetSet (AssetSet::roleA);

    // Both handlers pass the component the event happened on, which may be any control in the
    // window, not a part of this item.
    mouseListener.onMouseEnter = [this] (const juce::MouseEvent& e) { showTooltipFor (e.eventComponent, true); };
    mouseListener.onMouseExit = [this] (const juce::MouseEvent& e) { showTooltipFor (e.eventComponent, false); };

    addAndMakeVisible (tipText);

    registerColour (Ids::TextStyle::textColour, juce::TextEditor::textColourId, "Colour", juce::Colours::white, "Text");
    registerColour (Ids::TextStyle::backgroundColour, juce::TextEditor::backgroundColourId, "Background Colour",
                    getLookAndFeel().findColour (juce::TextEditor::backgroundColourId));
    registerColour (Ids::TextStyle::outlineColour, juce::TextEditor::outlineColourId, "Outline Colour",
                    getLookAndFeel().findColour (juce::TextEditor::outlineColourId));
}

ToolTipComponent::~ToolTipComponent() { shownComponent = nullptr; }

// Entering an accepted control shows its tooltip and remembers the control; leaving that control
// clears the text. A component that is no tooltip client, or null, clears it as well, whether
// entered or left.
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
            // The control may sit directly in its canvas item or one level deeper, so both the
            // parent and the grandparent are tried.
            auto* parent = component->getParentComponent();
            auto* item = dynamic_cast<GuiItem*> (parent);

            if (item == nullptr && parent != nullptr)
                item = dynamic_cast<GuiItem*> (parent->getParentComponent());

            if (item != nullptr)
            {
                // Going through juce::Uuid brings the id into one spelling, 32 hex digits without
                // dashes. The entries of selectedItems must use the same form, as they are
                // compared as plain strings.
                const auto uuid =
                    juce::Uuid (item->getNode().getProperty (Ids::Canvas::itemUuid).toString()).toString();

                // An empty selection means no restriction: each canvas item's controls are
                // accepted.
                if (selectedItems.isEmpty() || selectedItems.contains (uuid))
                {
                    shownComponent = component;
                    tipText.setText (client->getTooltip());
                    return;
                }
            }
        }

        // Only the control whose tooltip is showing may clear it. If the mouse enters B before the
        // exit from A arrives, that late exit is ignored and B's text stays.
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
    // The box is hidden once either side is 2 or less, which includes the empty bounds
    // getClientBounds() returns for an asset without a drawable.
    tipText.setVisible (client.getWidth() > 2 && client.getHeight() > 2);

    // Sizes up to 1 are fractions of the height, so the font must be worked out again after a
    // resize; larger sizes do not depend on it.
    if (tooltipFont.fontSize <= 1.0f)
        fontInfoChanged (tooltipFont);
}

std::vector<foleys::SettableProperty> ToolTipComponent::getSettableProperties() const
{
    auto properties = GuiItem::getSettableProperties();
    assetSet->addSettableProperties (properties, configNode);
    tooltipFont.addSettableProperties (properties, "Text");
    auto selected =
        Property::make (configNode, CanvasIds::selectedItems, Property::MultiChoice, {}, {}, "Selected Items");
    // The menu writes through a Value bound to the node. The temporary ValueTree is needed because
    // configNode is const here, and it shares the node's data. With no undo manager passed, a
    // change made this way is not undoable.
    selected.menuCreator = builder.createGuiItemMenuLambda (
        juce::ValueTree (configNode).getPropertyAsValue (CanvasIds::selectedItems, nullptr));
    properties.push_back (selected);
    return properties;
}

// Without an asset the text takes the whole item. With an image it takes the area the image covers
// when fitted into the item, so text and picture stay aligned.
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

    // The smaller ratio keeps the proportions: an image of 200 by 50 in an item of 300 by 100 is
    // scaled by 1.5, not 2, and gives a centred area of 300 by 75.
    const auto scale = juce::jmin ((float) getWidth() / bounds.getWidth(), (float) getHeight() / bounds.getHeight());
    return juce::Rectangle<float> (bounds.getWidth() * scale, bounds.getHeight() * scale)
        .withCentre (getLocalBounds().toFloat().getCentre())
        .toNearestInt();
}

void ToolTipComponent::setEditMode (bool shouldEdit)
{
    GuiItem::setEditMode (shouldEdit);
    // Takes the same path as a mouse exit, so that when the builder reports edit mode the preview
    // text appears without waiting for the mouse to move.
    showTooltipFor (juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse(), false);
}

void ToolTipComponent::update (const juce::Identifier& property)
{
    if (tooltipFont.update (property))
        return;

    if (assetSet->getAssetForProperty (*this, property).isValid())
        return;

    // The list is kept split because showTooltipFor() consults it on mouse enter. An empty
    // property gives an empty list, and text already showing is not re-evaluated.
    if (property == CanvasIds::selectedItems)
        selectedItems = juce::StringArray::fromTokens (getStyleProperty (property, false).toString(), ";", {});
}

void ToolTipComponent::fontInfoChanged (FontInfo& info)
{
    const auto client = getClientBounds();
    juce::Font font;

    if (info.fontAsset != nullptr && info.fontAsset->isFontAsset())
    {
        // In a client area 40 high, a size of 0.5 gives a font height of 20 and a size of 14 stays
        // 14. While the area is empty the fraction is used as it is, and resized() calls again
        // later.
        const auto size = info.fontSize <= 1.0f && client.getWidth() >= 1 && client.getHeight() >= 1
                            ? (float) client.getHeight() * info.fontSize
                            : info.fontSize;
        font = info.fontAsset->getFont().withHeight (juce::jmax (0.1f, size));
    }

    tipText.setFont (font);
    tipText.setJustification (juce::Justification (info.justification));
}

//==============================================================================
AlertButtonComponent::AlertButtonComponent (CanvasBuilder& b, juce::ValueTree node) : GuiItem (b, std::move (node))
{
    // paint() picks its colours from the mouse state, so the button must be redrawn when the mouse
    // enters, leaves, presses or releases.
    setRepaintsOnMouseActivity (true);
}

// The index must be 0 to 8. The node stores a colour as ARGB hex text such as "ffb3a8a8"; the cast
// to unsigned keeps the bits when the alpha is 80 or more.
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
    // The half-pixel inset centres the 1-wide outline on the edge pixels, so it stays inside the
    // item: 100 by 30 gives a box of 99 by 29.
    const auto box = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f));
    const auto factor = isDisabledAnywhere (*this) ? 0.45f : 1.0f;
    // A press outranks hovering, since the mouse is normally over the button in both cases.
    const int state = isMouseButtonDown (true) ? 2 : (isMouseOver (true) ? 1 : 0);

    auto scaled = [factor] (juce::Colour c) {
        // Dims by alpha alone and leaves the hue untouched: disabled, an alpha of 255 becomes 115
        // and one of 20 becomes 9.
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
        // A size up to 1 is a fraction of the box height, which is one less than the item's: at 31
        // high, 0.5 gives 15. An empty box uses the size as it is, which avoids a font height of
        // 0.
        font = fontInfo.fontAsset->getFont().withHeight (s > 1.0f || box.isEmpty() ? s : box.getHeight() * s);
    }

    g.setColour (scaled (text));
    g.setFont (font);
    // The label keeps 10 free at each side and 2 above and below; text that is too long ends in an
    // ellipsis.
    g.drawText (label, juce::Rectangle<int> (10, 2, juce::jmax (0, getWidth() - 20), juce::jmax (0, getHeight() - 4)),
                juce::Justification::centred, true);
}

// Starts from an empty list instead of GuiItem's, so the editor offers just the text, the font
// settings and the colours for this item.
std::vector<foleys::SettableProperty> AlertButtonComponent::getSettableProperties() const
{
    std::vector<foleys::SettableProperty> properties;
    properties.push_back (
        Property::make (configNode, Ids::TextStyle::text, Property::Text, {}, "Text", "Display Text"));
    fontInfo.addSettableProperties (properties, "Text");

    // The count must match the table. Each default is the colour currently in effect, written as
    // the hex text that getColour() reads back.
    for (int i = 0; i < 9; ++i)
        properties.push_back (Property::make (configNode, *alertColours[i].key, Property::Colour,
                                              juce::String::toHexString ((juce::int64) getColour (i).getARGB()),
                                              "Colours", alertColours[i].caption));

    return properties;
}

void AlertButtonComponent::update (const juce::Identifier& property)
{
    if (fontInfo.update (property))
        return;

    if (property == Ids::TextStyle::text)
        repaint();

    // Colours are not cached, so a repaint is enough to make a new value show.
    for (auto& entry : alertColours)
        if (property == *entry.key)
            repaint();
}

} // namespace Quorvex::TheOrlith
