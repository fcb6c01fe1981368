/*
 * Draws the preset browser and turns clicks and keys into calls on the preset manager, which is
 * reached through the PresetBar that owns the settings. ElementContainer builds a PresetTree and
 * one Element per entry; each row refers to its entry, so open state lives in the tree and not in
 * the row. Browser wraps the container in a viewport and sizes it from the count of visible rows,
 * while the bar decides the panel's area and places the rows. Clicking a folder flips its entry
 * and asks the bar to place the browser again; clicking a file loads it. The manager may be
 * absent, so callers test getPresets() before using it.
 */
#include "canvas/presets/PresetBrowser.h"

namespace NubPresetMenu
{

//==============================================================================
void PresetsBgOverlay::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds();
    // The two washes blend in this order: black at 0xcc leaves a fifth of what is beneath, then
    // white at 0x14 lifts it a little. A white pixel goes 255, 51, about 67, and a black one ends
    // at about 20.
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0xcc));
    g.fillAll (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x90), 4, {}).drawForRectangle (g, area);
}

void PresetsBgOverlay::mouseUp (const juce::MouseEvent&)
{
    if (onClick != nullptr)
        onClick();
}

namespace PresetBrowser
{

    //==============================================================================
    Element::Element (PresetTree::Entry& entryToShow, PresetBar& ownerToUse) : entry (entryToShow), owner (ownerToUse)
    {
        // Only the icons this kind of entry can show are created; the others stay null, so paint()
        // must choose by the same isFolder test.
        if (entry.isFolder)
        {
            closedIcon = createNamedDrawable ("PresetFolderClosed_svg");
            closedHoverIcon = createNamedDrawable ("PresetFolderClosedHover_svg");
            openIcon = createNamedDrawable ("PresetFolderOpen_svg");
            openHoverIcon = createNamedDrawable ("PresetFolderOpenHover_svg");
        }
        else
        {
            presetIcon = createNamedDrawable ("PresetFile_svg");
            presetHighlightIcon = createNamedDrawable ("PresetFileHighlight_svg");
        }
    }

    bool Element::isCurrentPreset() const
    {
        auto* presets = owner.getPresets();
        return ! entry.isFolder && presets != nullptr && presets->getCurrentPresetFile() == entry.file;
    }

    juce::Rectangle<int> Element::getIconArea() const
    {
        const int w = getWidth(), h = getHeight();
        // Each level of depth indents by 22 pixels after a margin of 5, and both margins shrink
        // rather than go negative in a narrow row. In a row of 200 by 20 at depth 1, x0 is 27,
        // available is 168 and s is 20, so the icon is 16 by 16 at (29, 2).
        const int x0 = juce::jmin (w, 22 * entry.depth + 5);
        const int available = (w - x0) - juce::jmin (w - x0, 5);
        const int s = juce::jmin (available, h);
        return { x0 + 2, 2, juce::jmax (s - 4, 0), juce::jmax (h - 4, 0) };
    }

    juce::Rectangle<int> Element::getTextArea() const
    {
        const int w = getWidth(), h = getHeight();
        // Repeats the arithmetic of getIconArea(), so the two must change together. For the same
        // 200 by 20 row the text starts at 27 + 20 + 5 = 52 and is 143 wide, ending 5 pixels
        // before the right edge.
        const int x0 = juce::jmin (w, 22 * entry.depth + 5);
        const int available = (w - x0) - juce::jmin (w - x0, 5);
        const int s = juce::jmin (available, h);
        const int x = x0 + s + juce::jmin (available - s, 5);
        return { x, 0, juce::jmax (0, x0 + available - x), h };
    }

    void Element::paint (juce::Graphics& g)
    {
        const bool hover = hovered.load();
        const bool current = isCurrentPreset();
        const auto& marked = owner.getBrowserStyle().getButtonColours (Quorvex::FxRack::AlertButtonRole::primary);

        // The current preset wears a filled mark in the colour of the dialogs' main button,
        // stronger than the hover's light wash, so that it is found at a glance.
        if (current)
        {
            g.setColour ((hover ? marked.backgroundOver : marked.backgroundNormal).withAlpha (1.0f));
            g.fillRect (getLocalBounds());
        }
        else if (hover)
        {
            g.fillAll (juce::Colours::white.withAlpha ((juce::uint8) 0x40));
        }

        const juce::Drawable* icon = nullptr;

        if (entry.isFolder)
            icon = entry.open ? (hover ? openHoverIcon.get() : openIcon.get())
                              : (hover ? closedHoverIcon.get() : closedIcon.get());
        else
            icon = hover && ! current ? presetHighlightIcon.get() : presetIcon.get(); // dark on the mark

        if (icon != nullptr)
            icon->drawWithin (g, getIconArea().toFloat(), juce::RectanglePlacement::centred, 1.0f);

        g.setColour (current ? marked.textNormal.withAlpha (1.0f)
                             : juce::Colours::white.withAlpha ((juce::uint8) (hover ? 0xe6 : 0x99)));
        g.setFont (12.0f * owner.browserScale);
        g.drawText (entry.getName(), getTextArea(), juce::Justification::left, true);
    }

    void Element::mouseEnter (const juce::MouseEvent&)
    {
        hovered = true;
        repaint();
    }

    void Element::mouseExit (const juce::MouseEvent&)
    {
        hovered = false;
        repaint();
    }

    void Element::mouseUp (const juce::MouseEvent&)
    {
        if (entry.isFolder && entry.file.isDirectory())
        {
            // The flag is written to the tree's entry, which is where rebuild() finds the open
            // folders again after the rows have been deleted.
            entry.open = ! entry.open;
            owner.placeBrowser();
            return;
        }

        if (auto* presets = owner.getPresets())
            presets->processLoadCurrentStateFromPreset (entry.file, false, nullptr);
    }

    void Element::mouseDoubleClick (const juce::MouseEvent&)
    {
        // JUCE sends mouseUp for both clicks of a double click as well, so a folder has already
        // been toggled twice and needs nothing more here.
        if (entry.isFolder && entry.file.isDirectory())
            return;

        if (auto* presets = owner.getPresets())
        {
            presets->processLoadCurrentStateFromPreset (entry.file, false, nullptr);
            presets->showPresetBrowser (false);
        }
    }

    //==============================================================================
    ElementContainer::ElementContainer (PresetBar& ownerToUse) : owner (ownerToUse) { setWantsKeyboardFocus (true); }

    void ElementContainer::addElements (PresetTree::Entry& entry, juce::Array<Element*>& into)
    {
        for (auto& child : entry.children)
        {
            // The row keeps a reference to child, so the entries must stay where they are in
            // memory while rows exist. The elements array owns the row; `into` only points to it.
            // Nested rows are also added to this component, not to their folder's row.
            auto* element = elements.add (new Element (child, owner));
            into.add (element);
            addAndMakeVisible (element);

            if (child.isFolder)
                addElements (child, element->children);
        }
    }

    void ElementContainer::rebuild()
    {
        auto* presets = owner.getPresets();
        // Read before the tree is replaced, as the old entries are the only record of which
        // folders are open.
        const auto openFolders = tree.getOpenFolders();

        // Rows go before the tree is reassigned, because they hold references into it, and the
        // plain pointers in topLevel go before the rows they point to.
        topLevel.clear();
        elements.clear();

        if (presets == nullptr)
            tree = {};
        else
            tree = PresetTree::build (presets->getPresetFolder(), presets->getPresetFiles(), openFolders);

        addElements (tree.root, topLevel);
        // Called by hand because a rebuilt tree does not change this component's size, and JUCE
        // calls resized() by itself only on such a change.
        resized();
    }

    Element* ElementContainer::findElement (const juce::File& file) const
    {
        for (auto* element : elements)
            if (element->getFile() == file)
                return element;

        return nullptr;
    }

    void ElementContainer::resized()
    {
        juce::Rectangle<int> area (0, 0, getWidth(), getHeight());
        owner.layoutElements (*this, nullptr, area);
    }

    void ElementContainer::visibilityChanged()
    {
        if (isShowing())
            grabKeyboardFocus();
    }

    bool ElementContainer::keyPressed (const juce::KeyPress& key)
    {
        const auto mods = key.getModifiers();

        // With a modifier held the key is left unhandled, so that JUCE can offer it to the parent
        // components.
        if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
            return false;

        auto* presets = owner.getPresets();

        if (key.getKeyCode() == juce::KeyPress::downKey)
        {
            if (presets != nullptr)
                presets->loadNextPreset();

            // The arrow is consumed even without a manager; otherwise it would travel on to the
            // viewport, which scrolls on the same keys.
            return true;
        }

        if (key.getKeyCode() == juce::KeyPress::upKey)
        {
            if (presets != nullptr)
                presets->loadPreviousPreset();

            return true;
        }

        return false;
    }

    //==============================================================================
    Browser::Browser (PresetBar& ownerToUse) : owner (ownerToUse), container (ownerToUse)
    {
        // The false keeps ownership here: the container is a member, and the viewport must not
        // delete it.
        viewport.setViewedComponent (&container, false);
        viewport.setScrollBarsShown (true, false);
        viewport.setScrollBarThickness (10);
        // The focus belongs to the container, whose keyPressed() steps through the presets.
        viewport.setWantsKeyboardFocus (false);

        const auto& style = owner.getBrowserStyle();
        const auto& secondary = style.getButtonColours (Quorvex::FxRack::AlertButtonRole::secondary);
        viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId,
                                                   secondary.borderOver.withAlpha (1.0f));
        viewport.getVerticalScrollBar().setColour (juce::ScrollBar::trackColourId,
                                                   juce::Colours::white.withAlpha (0.06f));
        addAndMakeVisible (viewport);

        closeButton = std::make_unique<CloseButton> (*this);
        addAndMakeVisible (*closeButton);
    }

    // Clears the weak references first, so that a callback still queued by close() finds null
    // instead of a half-destroyed browser.
    Browser::~Browser() { masterReference.clear(); }

    void Browser::paint (juce::Graphics& g)
    {
        // Opaque: nothing of the GUI beneath shows through the list.
        const auto& style = owner.getBrowserStyle();
        g.setColour (style.backgroundColourBottom.withAlpha (1.0f));

        if (! isAnchored())
        {
            g.fillRect (panel);
            return;
        }

        // Half a pixel inwards, so that the outline, one pixel thick and centred on its path,
        // stays inside the panel.
        const auto area = panel.toFloat().reduced (0.5f);
        g.fillRoundedRectangle (area, 6.0f);
        g.setColour (
            style.getButtonColours (Quorvex::FxRack::AlertButtonRole::secondary).borderNormal.withAlpha (1.0f));
        g.drawRoundedRectangle (area, 6.0f, 1.0f);
    }

    bool Browser::hitTest (int x, int y)
    {
        // Beside the panel a click reaches the overlay, which closes the browser.
        return panel.contains (x, y);
    }

    void Browser::resized()
    {
        // The panel must be set first, since isAnchored() compares it with the local bounds and
        // decides the rest of the layout.
        panel = owner.getBrowserPanelArea (*this);
        const int rowHeight = (int) (20.0f * owner.browserScale);

        if (isAnchored())
        {
            auto inside = panel.reduced (panelPadding);
            // Taking 28 - 6 = 22 after the padding of 6 makes the rows start exactly headerHeight
            // below the panel's top. The close button, 18 by 18, is centred in the 22 pixel square
            // at the right end.
            auto header = inside.removeFromTop (headerHeight - panelPadding);
            viewport.setBounds (inside);
            closeButton->setBounds (header.removeFromRight (header.getHeight()).withSizeKeepingCentre (18, 18));
        }
        else
        {
            viewport.setBounds (panel);
            closeButton->setBounds (getWidth() - 44, 16, 28, 28);
        }

        // The rows take the width the scroll bar leaves: it sits beside them, not over them.
        const int rows = container.countVisibleRows();
        // A browser that fills itself gets two rows of extra height: with 10 rows of 20 pixels the
        // container is 240 high, against 200 below an anchor.
        const int height = isAnchored() ? rowHeight * rows : rowHeight + rowHeight * (1 + rows);
        const bool scrolls = height > viewport.getHeight();
        const int width = viewport.getWidth() - (scrolls ? viewport.getScrollBarThickness() : 0);
        // Only the size changes; the position is kept because it is the viewport's scroll offset.
        const auto target = container.getBounds().withSize (juce::jmax (0, width), height);

        // Setting equal bounds would not trigger resized(), and rows whose order or visibility has
        // changed would then keep their old places.
        if (container.getBounds() == target)
            container.resized();
        else
            container.setBounds (target);

        if (container.isShowing())
            container.grabKeyboardFocus();

        repaint();
    }

    void Browser::close()
    {
        // Posted to the message loop so that the browser is not closed while its own button is
        // still handling the click. The weak reference covers a browser deleted before the message
        // arrives.
        juce::MessageManager::callAsync ([weakThis = juce::WeakReference<Browser> (this)] {
            if (auto* self = weakThis.get())
                if (auto* presets = self->owner.getPresets())
                    presets->showPresetBrowser (false);
        });
    }

    //==============================================================================
    Browser::CloseButton::CloseButton (Browser& ownerToUse)
        : juce::Button ("PresetBrowserCloseButton"),
          browser (ownerToUse),
          normal (createNamedDrawable ("PresetBrowserClose_svg")),
          highlight (createNamedDrawable ("PresetBrowserCloseHover_svg"))
    {
    }

    void Browser::CloseButton::clicked() { browser.close(); }

    void Browser::CloseButton::paintButton (juce::Graphics& g, bool highlighted, bool)
    {
        if (auto* image = highlighted ? highlight.get() : normal.get())
            image->drawWithin (g, getLocalBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }

} // namespace PresetBrowser
} // namespace NubPresetMenu
