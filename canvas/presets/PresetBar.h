#pragma once

#include "canvas/core/AlertWindowLookAndFeelBase.h"
#include "presets/Presets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

namespace Quorvex::TheOrlith
{
class CanvasState;
}

namespace NubPresetMenu
{

namespace PresetBrowser
{
    class Browser;
    class Element;
    class ElementContainer;
}
class PresetsBgOverlay;

/** The preset menu's built-in images and font, looked up by name ("SaveNormal_svg" ...):
    the bytes and their size, or null and 0 for an unknown, null or empty name. */
const char* getNamedResource (const char* name, int& size);

/** A drawable of a built-in image; null for an unknown name. */
std::unique_ptr<juce::Drawable> createNamedDrawable (const char* name);

//==============================================================================
/** The dialogs the preset bar shows for the preset manager: questions, file choosers and
    failure messages, as JUCE's own alert windows and file choosers. Tests replace it with
    one that answers by script. Message thread only. */
class PresetDialogs
{
public:
    virtual ~PresetDialogs();

    /** Shows the question, associated with `parent` (may be null). */
    virtual void askQuestion (const Presets::Ui::Question& question, juce::Component* parent,
                              std::function<void (int result)> onAnswer);

    /** Opens the file chooser. The system's own dialog is used where there is one; else
        JUCE's, which opens inside `parent` (the editor view, when given), fitted into it and
        drawn in the look of the alerts raised there: its colours, fonts and buttons. */
    virtual void chooseFile (const Presets::Ui::FileRequest& request, juce::Component* parent,
                             std::function<void (const juce::File& chosen)> onChosen);

    virtual void showFailure (const juce::String& title, const juce::String& message, juce::Component* parent);

    /** JUCE's chooser dialog open inside the parent, or null. */
    juce::FileChooserDialogBox* getOpenChooserDialog() const;

private:
    std::unique_ptr<juce::LookAndFeel> chooserLook;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Component::SafePointer<juce::FileChooserDialogBox> chooserDialog;
};

//==============================================================================
/** The save and manage buttons at the ends of the preset box: an image each for normal,
    hover and pressed, drawn inset by a share of the height. */
class PresetBoxButton : public juce::ToggleButton
{
public:
    PresetBoxButton (const char* normalImageName, const char* hoverImageName, const juce::String& tooltip);

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    std::unique_ptr<juce::Drawable> normalImage, hoverImage, downImage;
    std::atomic<bool> isHovered { false };
    float imageInsetRatio = 0.23f;
};

class SavePresetButton : public PresetBoxButton
{
public:
    SavePresetButton() : PresetBoxButton ("SaveNormal_svg", "SaveHover_svg", "Save") {}
};

class ManagePresetsButton : public PresetBoxButton
{
public:
    ManagePresetsButton() : PresetBoxButton ("Manage_svg", "ManageHover_svg", "Manage Presets") {}
};

/** An arrow button of the bar. Kinds 2 (previous) and 3 (next) carry the bar's arrow
    images; kinds 0 and 1 (the circular arrows) carry none and would draw their outline and
    fallback label: the bar never shows them, so the product holds no art for them. */
class ArrowButton : public juce::Button
{
public:
    enum Kind
    {
        undoKind = 0,
        redoKind = 1,
        previousKind = 2,
        nextKind = 3
    };

    explicit ArrowButton (int kind);

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    std::atomic<bool> isHovered { false }, isDown { false };
    const int kind;
    std::unique_ptr<juce::Drawable> normalImage, overImage, downImage;
};

//==============================================================================
/** The preset bar: the current preset's name in a rounded box, with a manage button at
    the box's left end, a save button at its right end, and previous and next arrows to
    its right. A click on the box opens or closes the preset browser, which the bar lays
    over its host component (the editor view, else the bar's parent) above a darkening
    overlay.

    The bar is the preset manager's GUI: it attaches itself as the manager's Ui (questions,
    file choosers and failures go through its PresetDialogs) and follows the name the
    manager shows. The canvas keeps one bar per canvas state (findOrCreate); canvas items
    host it and restyle it. Message thread only.
*/
class PresetBar : public juce::Component, public Presets::Ui, public Presets::Listener, public juce::ComponentListener
{
public:
    PresetBar();
    ~PresetBar() override;

    /** The bar of a canvas state, made on first use and attached to the state's preset
        manager; null when the state has no preset manager. */
    static PresetBar* findOrCreate (Quorvex::TheOrlith::CanvasState& state);

    /** Attaches the bar to a manager (null detaches it). */
    void setPresets (Presets* presetsToUse);
    Presets* getPresets() const noexcept { return presets.get(); }

    void setDialogs (std::unique_ptr<PresetDialogs> newDialogs);
    PresetDialogs& getDialogs() noexcept { return *dialogs; }

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

    //==============================================================================
    /** The component the browser is laid into: the browser host when set and alive, else
        the bar's parent. */
    juce::Component* getBrowserHost() const;

    /** Gives the open browser and its overlay their bounds in the host. */
    void placeBrowser();

    /** Where the browser's panel lies inside the browser: below the anchor area when there
        is one (as wide as the anchor, as high as its rows need, down to the host's bottom at
        most), else the whole browser. */
    juce::Rectangle<int> getBrowserPanelArea (const PresetBrowser::Browser& browserToUse) const;

    /** The look of the open browser: the alert style of its host (the editor view's). */
    const Quorvex::FxRack::AlertWindowStyle& getBrowserStyle() const noexcept { return browserStyle; }

    /** Opens the folders above the preset's entry in the open browser and scrolls the entry
        into view. */
    void revealPresetInBrowser (PresetBrowser::Browser& browserToUse, const juce::File& file);

    /** Stacks the rows below `element` (the top-level rows for a null element) into `area`,
        20 pixels each (times the browser scale); rows in closed folders get empty bounds. */
    void layoutElements (PresetBrowser::ElementContainer& container, PresetBrowser::Element* element,
                         juce::Rectangle<int>& area) const;

    /** The height the preset name is drawn at, given the box and the save button: lowered in
        steps of 0.1 from min(0.55 x height, 23) until the name fits the box less both
        buttons and 25 pixels, but never below minimumTextHeight. */
    float getPresetNameHeight() const;

    static constexpr float minimumTextHeight = 6.0f;

    /** Where the preset name is drawn: the middle of the box, clear of the manage and save
        buttons and of the 25 pixels the height rule keeps free. A name that does not fit
        even at the lowest height ends in an ellipsis there. */
    juce::Rectangle<int> getPresetNameArea() const;

    PresetBrowser::Browser* getBrowser() const noexcept { return browser.get(); }
    PresetsBgOverlay* getBrowserOverlay() const noexcept { return browserOverlay.get(); }

    //==============================================================================
    // Presets::Ui
    void askQuestion (const Question& question, std::function<void (int result)> onAnswer) override;
    void chooseFile (const FileRequest& request, std::function<void (const juce::File& chosen)> onChosen) override;
    void showFailure (const juce::String& title, const juce::String& message) override;
    void showBrowser (bool show) override;
    bool isBrowserOpen() const override { return browser != nullptr; }
    void presetListRefreshed() override;
    void presetShown (const juce::File& file) override;

    // Presets::Listener
    void currentPresetNameChanged (const juce::String& name) override;

    //==============================================================================
    juce::Rectangle<int> boxBounds;
    bool boxHovered = false, boxPressed = false;
    float backgroundOpacity = 1.0f;
    juce::Colour backgroundColour { 0xff1a1a1a }, outlineColour { 0xffb3b3b3 };
    juce::String currentPresetName { "PRESETS" };

    SavePresetButton saveButton;
    ManagePresetsButton manageButton;
    juce::OwnedArray<ArrowButton> arrowButtons; // by kind

    /** Where the browser is laid out, and the component the questions belong to. */
    juce::Component::SafePointer<juce::Component> browserHost, alertParent;

    /** The component the dialogs belong to: alertParent, or without one the nearest plug-in
        editor the bar sits in (none when it sits in none). */
    juce::Component* getDialogParent() const;

    /** The browser's top edge: below the top of the bar's parent (relative), or in the host;
        there in the coordinates of the reference component when one is set (the canvas, so
        that the edge stays at its place on the canvas at every editor size). */
    int browserTop = 0;
    bool browserTopRelativeToBar = true;
    juce::Component::SafePointer<juce::Component> browserTopReference;
    float browserScale = 1.0f;

    /** The area (in the host) below which the browser's panel hangs, as wide as it; empty
        for a panel across the whole browser. */
    std::function<juce::Rectangle<int> (juce::Component& host)> browserAnchor;

    ArrowButton& getPreviousButton() noexcept { return *arrowButtons[ArrowButton::previousKind]; }
    ArrowButton& getNextButton() noexcept { return *arrowButtons[ArrowButton::nextKind]; }

private:
    juce::Font getBarFont (float height) const;

    juce::WeakReference<Presets> presets;
    std::unique_ptr<PresetDialogs> dialogs;
    std::unique_ptr<PresetBrowser::Browser> browser;
    std::unique_ptr<PresetsBgOverlay> browserOverlay;
    juce::Component::SafePointer<juce::Component> listenedHost;
    Quorvex::FxRack::AlertWindowStyle browserStyle;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetBar)
    JUCE_DECLARE_NON_COPYABLE (PresetBar)
};

} // namespace NubPresetMenu
