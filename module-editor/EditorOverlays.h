#pragma once

#include "module-editor/look-and-feels/DrawableLookAndFeels.h"
#include "module-host/FxModuleProcessor.h"
#include "module-host/sidechain/SidechainInput.h"

namespace Quorvex::FxRack
{

class CppFxModuleEditor;

/**
    A panel over the whole module editor: a dark translucent panel with a title, opened
    and closed with a toggle in the editor's meter column (when it has one). A closed
    overlay shows only its toggle and lets clicks through. Message thread only.
*/
class FxModuleEditorOverlay : public juce::Component, public juce::Button::Listener
{
public:
    FxModuleEditorOverlay (CppFxModuleEditor& editor, bool hasToggleButton);
    ~FxModuleEditorOverlay() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    virtual void updateToggleButtonState();
    virtual void toggleShown();
    virtual juce::String getTitle() const = 0;

    /** Where a derived panel puts its content (the name field, the source selector). */
    juce::Rectangle<int> getContentBox() const;

    /** The toggle's width over its height, from its first off-state icon: 2 when its look
        has none of them, 1 without a look. */
    float getToggleAspectRatio() const;

    CppFxModuleEditor& editor;
    juce::ToggleButton toggleButton;
    const bool hasToggleButton;
    std::unique_ptr<DrawableButtonLAF> toggleLookAndFeel;
    juce::Rectangle<int> panelArea, titleArea;
    bool isShown = false;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (FxModuleEditorOverlay)
};

/** Asks for a new send name while the send carries a forced one ("Send <uuid>"); "OK"
    shows only for a non-empty name other than the forced one. */
class ForcedSendNameChangeOverlay : public FxModuleEditorOverlay
{
public:
    ForcedSendNameChangeOverlay (CppFxModuleEditor& editor, extdsp_Send& send);
    ~ForcedSendNameChangeOverlay() override;

    void resized() override;
    void toggleShown() override;
    juce::String getTitle() const override { return "Enter Name"; }

    void updateOkButtonVisibility();

    /** Renames the send and hides the overlay. Renaming can make the editor replace (and
        delete) this overlay on the way: nothing of it is touched once that happened. */
    void applySendName();

    extdsp_Send& send;
    juce::String forcedName;
    juce::TextEditor nameEditor;
    juce::TextButton okButton { "OK" };
};

//==============================================================================
/** The sidechain source list of a module: "No Input", "Ext. Sidechain" and the sends of
    the rack, with the module's own sidechain enable button at its right. Each item keeps
    the id of its source, so a choice selects that source whatever its name. */
class SidechainInputSelector : public juce::Component, public SidechainInput::Listener, public juce::ComboBox::Listener
{
public:
    SidechainInputSelector (FxModuleProcessor& node, CppFxModuleEditor& editor);
    ~SidechainInputSelector() override;

    void resized() override;
    void availableSourcesChanged (const SidechainInput::SourceMap&) override { updateInputList(); }
    void selectedSourceChanged (const SidechainInput::SourceEntry&) override;
    void comboBoxChanged (juce::ComboBox*) override;

    void updateInputList();

    /** The ids of the items, in item order (item id i + 1 at index i). */
    juce::Array<juce::Uuid> itemSourceIds;

    juce::WeakReference<FxModuleProcessor> processor;
    /** The node's sidechain input, or null once the node is gone. */
    SidechainInput* getInput() const { return processor != nullptr ? processor->getSidechainInput() : nullptr; }

    juce::ComboBox comboBox;
    juce::Button* enableButton = nullptr;
    DrawableButtonLAF enableButtonLookAndFeel;

private:
    void showSelection (const juce::Uuid& id);
    JUCE_DECLARE_WEAK_REFERENCEABLE (SidechainInputSelector)
};

/** The editor's sidechain panel: the selector under the title "Sidechain", opened with a
    toggle that is green while a real source is selected (and the module's own enable
    switch, where it has one, is on). */
class SidechainInputOverlay : public FxModuleEditorOverlay, public SidechainInput::Listener
{
public:
    SidechainInputOverlay (FxModuleProcessor& node, CppFxModuleEditor& editor);
    ~SidechainInputOverlay() override;

    void resized() override;
    void updateToggleButtonState() override;
    juce::String getTitle() const override { return "Sidechain"; }
    void selectedSourceChanged (const SidechainInput::SourceEntry&) override;
    void availableSourcesChanged (const SidechainInput::SourceMap&) override;

    class SidechainToggleLAF : public DrawableButtonLAF
    {
    public:
        SidechainToggleLAF();
    };

    FxModuleProcessor& processor;
    SidechainInputSelector selector;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (SidechainInputOverlay)
};

} // namespace Quorvex::FxRack
