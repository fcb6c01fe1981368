#pragma once

#include "canvas/core/AlertWindowLookAndFeelBase.h"
#include "canvas/presets/PresetBar.h"
#include "canvas/widgets/ButtonComponent.h"

namespace Quorvex::TheOrlith
{

//==============================================================================
/** Node type "PresetMenuV2" or "PresetMenu". */
bool isPresetMenuNode (const juce::ValueTree& node);

/** The first preset-menu group of the tree, depth first, parents before children. */
juce::ValueTree findPresetMenuNode (const juce::ValueTree& tree);

/** The item group that configures the preset menu a node belongs to: the node or its
    nearest ancestor that is an "ItemGroup" holding a preset menu or sharing its group
    identifier with one, else the group named by the node's own group identifier when it is
    such a group; invalid when there is none. */
juce::ValueTree findPresetMenuGroup (const juce::ValueTree& tree, const juce::ValueTree& node);

/** The "ShowLoadPresetWarning" option of a preset item in no preset-menu group. */
std::vector<foleys::SettableProperty> createShowLoadPresetWarningProperty (const juce::ValueTree& node);

/** The nodes a new preset menu is made of: a group holding the box, the manage and save
    buttons inside its ends and the two arrows to its right. */
juce::ValueTree createPresetMenuTemplateNode();

/** Installs the preset bar's built-in images of the three names (normal, over, down; an
    empty or unknown name leaves its role without default) as the set's defaults. */
void addDefaultAssets (CanvasBuilder& builder, AssetSet& set, const char* normal, const char* over, const char* down);

//==============================================================================
/** The canvas preset buttons: the preset box (the current preset's name; a click opens or
    closes the preset browser) and the save, manage, next and previous buttons. They drive
    the canvas state's preset manager and keep its browser host, dialog parent and
    load-warning switch pointed at the editor view. Without a preset manager they do
    nothing. Message thread only. */
class PresetMenuButtonBase : public ButtonComponentBase,
                             public NubPresetMenu::Presets::Listener,
                             public FxRack::AlertWindowStyleProvider
{
public:
    enum Kind
    {
        presetBox = 0,
        save = 1,
        manage = 2,
        next = 3,
        previous = 4
    };

    PresetMenuButtonBase (CanvasBuilder& builder, juce::ValueTree node, int kind);
    ~PresetMenuButtonBase() override;

    int getKind() const noexcept { return kind; }
    NubPresetMenu::Presets* getPresets() const noexcept { return presets.get(); }

    void presetsChanged (NubPresetMenu::Presets* newPresets) override;
    void buttonClicked (juce::Button*) override;
    void update (const juce::Identifier& property) override;
    void updateButtonText() override;
    bool supportsDrawText() const override { return false; }
    bool supportsFilmstrips() const override { return false; }
    void updateSettings() override {}
    void parentHierarchyChanged() override;
    void editModeChanged (bool editMode) override;
    std::vector<foleys::SettableProperty> getSettableProperties() const override;
    std::function<juce::ValueTree()> createTemplateNodeLambda (const juce::String& type) const override;
    void currentPresetNameChanged (const juce::String& name) override;

    /** The node that configures the alerts and the load warning for this item, or invalid. */
    juce::ValueTree findSettingsNode() const;

    /** Alerts raised inside this item take their look from its settings node. */
    bool getAlertWindowStyle (FxRack::AlertWindowStyle& style) override;

    /** Preset box: the part of its text area (in the inner button) that the manage and
        save items of the same container leave free, equally on both sides. */
    juce::Rectangle<int> getNameArea (juce::Rectangle<int> area) const;

private:
    void updateBrowserHost();
    void updateAlertSettings();

    juce::WeakReference<NubPresetMenu::Presets> presets;
    const int kind;
};

class PresetMenuButtonComponent : public PresetMenuButtonBase
{
public:
    PresetMenuButtonComponent (CanvasBuilder& b, juce::ValueTree node)
        : PresetMenuButtonBase (b, std::move (node), presetBox)
    {
    }
};

class PresetMenuSaveButtonComponent : public PresetMenuButtonBase
{
public:
    PresetMenuSaveButtonComponent (CanvasBuilder& b, juce::ValueTree node)
        : PresetMenuButtonBase (b, std::move (node), save)
    {
    }
};

class PresetMenuManageButtonComponent : public PresetMenuButtonBase
{
public:
    PresetMenuManageButtonComponent (CanvasBuilder& b, juce::ValueTree node)
        : PresetMenuButtonBase (b, std::move (node), manage)
    {
    }
};

class PresetMenuNextButtonComponent : public PresetMenuButtonBase
{
public:
    PresetMenuNextButtonComponent (CanvasBuilder& b, juce::ValueTree node)
        : PresetMenuButtonBase (b, std::move (node), next)
    {
    }
};

class PresetMenuPreviousButtonComponent : public PresetMenuButtonBase
{
public:
    PresetMenuPreviousButtonComponent (CanvasBuilder& b, juce::ValueTree node)
        : PresetMenuButtonBase (b, std::move (node), previous)
    {
    }
};

namespace Legacy
{

    /** The all-in-one preset menu (node type "PresetMenu"): hosts the preset bar and restyles
    it from its node: colours, opacity, the images of its four buttons, the browser's top
    edge and the alert settings. Message thread only. */
    class PresetMenuComponent : public GuiItem, public FxRack::AlertWindowStyleProvider
    {
    public:
        PresetMenuComponent (CanvasBuilder& builder, juce::ValueTree node);
        ~PresetMenuComponent() override;

        void parentHierarchyChanged() override;
        juce::Component* getWrappedComponent() override;
        void updateSettings() override {}
        std::vector<foleys::SettableProperty> getSettableProperties() const override;
        void update (const juce::Identifier& property) override;
        juce::Rectangle<int> getDefaultBounds() const override { return { 0, 0, 400, 35 }; }
        void presetsChanged (NubPresetMenu::Presets* newPresets) override;

        juce::ValueTree findSettingsNode() const;
        NubPresetMenu::PresetBar* getBar() const;

        /** Alerts raised inside this item (the hosted bar included) take their look from its
        settings node. */
        bool getAlertWindowStyle (FxRack::AlertWindowStyle& style) override;

    private:
        void applyAssetSet (int index);
        void applyColours();
        void applyBrowserTop();
        void updateAlertSettings();

        juce::WeakReference<NubPresetMenu::Presets> presets;
        AssetSet::Ptr sets[4]; // previous, next, save, manage
    };

} // namespace Legacy
} // namespace Quorvex::TheOrlith
