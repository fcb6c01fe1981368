#pragma once

#include "canvas/presets/PresetBar.h"
#include "presets/PresetTree.h"

namespace NubPresetMenu
{

/** The darkening layer behind the open browser; a click on it closes the browser. */
class PresetsBgOverlay : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void resized() override {}

    std::function<void()> onClick;
};

namespace PresetBrowser
{

    /** One row of the browser: a folder of the preset tree (a click opens or closes it) or a
    preset file (a click loads it, a double click loads it and closes the browser). Every
    row is a direct child of the ElementContainer; `children` are the rows inside a folder. */
    class Element : public juce::Component
    {
    public:
        Element (PresetTree::Entry& entry, PresetBar& owner);

        void paint (juce::Graphics& g) override;
        void mouseEnter (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void mouseDoubleClick (const juce::MouseEvent& e) override;

        bool isFolder() const noexcept { return entry.isFolder; }
        bool isOpen() const noexcept { return entry.open; }
        void setOpen (bool shouldBeOpen) noexcept { entry.open = shouldBeOpen; }
        const juce::File& getFile() const noexcept { return entry.file; }
        int getDepth() const noexcept { return entry.depth; }
        juce::String getName() const { return entry.getName(); }

        /** Where the icon and the text are drawn in a row of this size. */
        juce::Rectangle<int> getIconArea() const;
        juce::Rectangle<int> getTextArea() const;

        juce::Array<Element*> children;
        std::atomic<bool> hovered { false };

    private:
        bool isCurrentPreset() const;

        PresetTree::Entry& entry;
        PresetBar& owner;
        std::unique_ptr<juce::Drawable> closedIcon, closedHoverIcon, openIcon, openHoverIcon, presetIcon,
            presetHighlightIcon;
    };

    /** The scrolled content of the browser: the rows of the preset tree. The up and down keys
    load the previous and next preset of the manager's list. */
    class ElementContainer : public juce::Component
    {
    public:
        explicit ElementContainer (PresetBar& owner);

        /** Reads the preset folder again, keeping open folders open. */
        void rebuild();

        void resized() override;
        void visibilityChanged() override;
        bool keyPressed (const juce::KeyPress& key) override;

        int countVisibleRows() const { return tree.countVisibleRows(); }
        const juce::Array<Element*>& getTopLevelElements() const noexcept { return topLevel; }
        const juce::OwnedArray<Element>& getElements() const noexcept { return elements; }
        Element* findElement (const juce::File& file) const;
        PresetTree& getTree() noexcept { return tree; }

    private:
        void addElements (PresetTree::Entry& entry, juce::Array<Element*>& into);

        PresetBar& owner;
        PresetTree tree;
        juce::OwnedArray<Element> elements;
        juce::Array<Element*> topLevel;
    };

    /** The browser: an opaque panel holding the rows in a vertical scroller, its scroll bar
        beside them, and a close button. Laid over its host below the preset bar, it either
        fills itself, or (given an anchor, PresetBar::browserAnchor) hangs below the anchor as
        wide as it, and lets clicks beside it through to the dimming overlay beneath. */
    class Browser : public juce::Component
    {
    public:
        explicit Browser (PresetBar& owner);
        ~Browser() override;

        void paint (juce::Graphics& g) override;
        void resized() override;
        bool hitTest (int x, int y) override;

        /** The panel inside the browser (PresetBar::getBrowserPanelArea). */
        juce::Rectangle<int> getPanelArea() const noexcept { return panel; }

        /** A panel below an anchor: the strip above its rows that holds the close button, and
            the room between its edge and what it holds. */
        static constexpr int headerHeight = 28;
        static constexpr int panelPadding = 6;

        /** Closes the browser through the manager, from the message loop. */
        void close();

        class CloseButton : public juce::Button
        {
        public:
            explicit CloseButton (Browser& owner);
            void clicked() override;
            void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

        private:
            Browser& browser;
            std::unique_ptr<juce::Drawable> normal, highlight;
        };

        PresetBar& owner;
        ElementContainer container;
        juce::Viewport viewport;
        std::unique_ptr<CloseButton> closeButton;

    private:
        bool isAnchored() const { return panel != getLocalBounds(); }

        juce::Rectangle<int> panel;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Browser)
    };

} // namespace PresetBrowser
} // namespace NubPresetMenu
