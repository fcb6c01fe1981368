#include "canvas/presets/PresetBrowser.h"

namespace NubPresetMenu
{

//==============================================================================
void PresetsBgOverlay::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds();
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
    Element::Element (PresetTree::Entry& entryToShow, PresetBar& ownerToUse)
        : entry (entryToShow), owner (ownerToUse)
    {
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
        const int x0 = juce::jmin (w, 22 * entry.depth + 5);
        const int available = (w - x0) - juce::jmin (w - x0, 5);
        const int s = juce::jmin (available, h);
        return { x0 + 2, 2, juce::jmax (s - 4, 0), juce::jmax (h - 4, 0) };
    }

    juce::Rectangle<int> Element::getTextArea() const
    {
        const int w = getWidth(), h = getHeight();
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

        if (hover)
            g.fillAll (juce::Colours::white.withAlpha ((juce::uint8) 0x40));

        const juce::Drawable* icon = nullptr;

        if (entry.isFolder)
            icon = entry.open ? (hover ? openHoverIcon.get() : openIcon.get()) : (hover ? closedHoverIcon.get() : closedIcon.get());
        else
            icon = current || hover ? presetHighlightIcon.get() : presetIcon.get();

        if (icon != nullptr)
            icon->drawWithin (g, getIconArea().toFloat(), juce::RectanglePlacement::centred, 1.0f);

        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (hover || current ? 0xe6 : 0x99)));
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
            entry.open = ! entry.open;
            owner.placeBrowser();
            return;
        }

        if (auto* presets = owner.getPresets())
            presets->processLoadCurrentStateFromPreset (entry.file, false, nullptr);
    }

    void Element::mouseDoubleClick (const juce::MouseEvent&)
    {
        if (entry.isFolder && entry.file.isDirectory())
            return;

        if (auto* presets = owner.getPresets())
        {
            presets->processLoadCurrentStateFromPreset (entry.file, false, nullptr);
            presets->showPresetBrowser (false);
        }
    }

    //==============================================================================
    ElementContainer::ElementContainer (PresetBar& ownerToUse)
        : owner (ownerToUse)
    {
        setWantsKeyboardFocus (true);
    }

    void ElementContainer::addElements (PresetTree::Entry& entry, juce::Array<Element*>& into)
    {
        for (auto& child : entry.children)
        {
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
        const auto openFolders = tree.getOpenFolders();

        topLevel.clear();
        elements.clear();

        if (presets == nullptr)
            tree = {};
        else
            tree = PresetTree::build (presets->getPresetFolder(), presets->getPresetFiles(), openFolders);

        addElements (tree.root, topLevel);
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

        if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
            return false;

        auto* presets = owner.getPresets();

        if (key.getKeyCode() == juce::KeyPress::downKey)
        {
            if (presets != nullptr)
                presets->loadNextPreset();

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
    Browser::Browser (PresetBar& ownerToUse)
        : owner (ownerToUse), container (ownerToUse)
    {
        viewport.setViewedComponent (&container, false);
        viewport.setScrollBarsShown (true, false);
        viewport.setWantsKeyboardFocus (false);
        addAndMakeVisible (viewport);

        closeButton = std::make_unique<CloseButton> (*this);
        addAndMakeVisible (*closeButton);
    }

    Browser::~Browser()
    {
        masterReference.clear();
    }

    void Browser::resized()
    {
        const int rowHeight = (int) (20.0f * owner.browserScale);
        const int height = rowHeight + rowHeight * (1 + container.countVisibleRows());
        const auto target = container.getBounds().withSize (getWidth(), height);

        if (container.getBounds() == target)
            container.resized();
        else
            container.setBounds (target);

        viewport.setBounds (getLocalBounds());

        if (container.isShowing())
            container.grabKeyboardFocus();

        closeButton->setBounds (getWidth() - 44, 16, 28, 28);
    }

    void Browser::close()
    {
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

    void Browser::CloseButton::clicked()
    {
        browser.close();
    }

    void Browser::CloseButton::paintButton (juce::Graphics& g, bool highlighted, bool)
    {
        if (auto* image = highlighted ? highlight.get() : normal.get())
            image->drawWithin (g, getLocalBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }

} // namespace PresetBrowser
} // namespace NubPresetMenu
