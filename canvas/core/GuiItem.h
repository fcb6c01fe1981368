#pragma once

#include "canvas/core/AssetSet.h"
#include "canvas/core/CanvasIds.h"
#include "canvas/core/CanvasState.h"
#include "macros/MacroParameter.h"
#include "module-editor/widgets/AsyncHelper.h"
#include "platform/gui-kit/GuiItem.h"
#include "platform/gui-kit/Lambdas.h"

#include <memory>

namespace Quorvex::TheOrlith
{

class CanvasBuilder;
class FontInfo;
class ItemGroupHelper;
class VisibilityController;

/** The base of every canvas item: containers and item groups, the widgets, meters, plots
    and preset items. A factory registered with the CanvasBuilder makes one item for one
    node of the canvas GUI tree.

    How to write an item class:
    - Derive from GuiItem (or from a base such as SliderComponentBase) and construct it with
      (CanvasBuilder&, node); register a factory for its node type in the builder's
      registration table (CanvasItemFactories.cpp). The builder first builds a sample item on
      an empty node to learn its settable properties, so the constructor must cope with a
      node without parameter, assets or editor (isListingProperties() is true then).
    - Return the wrapped JUCE component from getWrappedComponent (or null, and paint).
    - Make the item's asset sets in the constructor (createAssetSet) and give them their
      built-in defaults; call setRequiredParameterKind when the item binds a parameter.
    - List the node properties it reads in getSettableProperties (call the base first) and
      react to them in update(property); updateAssetProperty handles "<set>:<role>" keys.
    - Bind controls in updateParameter(id); undo that in detachFromParameter(previousId).

    What the base does:
    - Binding: attachToParameter looks the node's "parameter" up in the canvas state's
      parameter map (or resolves a "__value_tree_path_identifier__" path to a node) and lays
      a WarningOverlay over the item when the binding fails ("Parameter missing", "Item
      missing") or the parameter is of another kind than the item needs ("Parameter type
      mismatch").
    - Enabling: its VisibilityController enables or disables it from a controlling
      parameter or GUI state; the kit's refresh then shows a disabled item at its
      "alpha-when-disabled" opacity.
    - Filmstrip settings ("UseFilmstrips", "Filmstrip", "NumImagesInFilmstrip",
      "FlipFilmstrip"), the connected value ("ConnectedValue"), "CreatedByValue" and "locked".
    - Dropping a "ui.bin" file on an item replaces the whole canvas.
    - Edit mode: group-aware selection, outlines, the "locked" rule, copy style.

    Message thread only.
*/
class GuiItem : public foleys::GuiItem,
                public juce::FileDragAndDropTarget,
                public CanvasState::Listener,
                public MacroAssignment::Listener
{
public:
    /** The kind of parameter an item needs. */
    enum ParameterKind
    {
        anyKind = 0,
        knobKind = 1,
        listKind = 2,
        buttonKind = 3
    };

    /** A translucent dark-red layer with a text, over an item whose binding failed. It
        takes no mouse clicks. */
    class WarningOverlay : public juce::Component
    {
    public:
        explicit WarningOverlay (const juce::String& text);
        const juce::String& getText() const noexcept { return text; }
        void paint (juce::Graphics& g) override;

    private:
        juce::String text;
    };

    GuiItem (CanvasBuilder& builder, juce::ValueTree node);
    ~GuiItem() override;

    CanvasBuilder& getCanvasBuilder() const noexcept { return builder; }
    CanvasState& getCanvasState() const noexcept;

    /** The kind of parameter the given parameter is for binding: a macro in use its type + 1,
        an unused macro 0, a bool parameter (or "bypass") 3, a choice 2, a float or int 1. */
    static int getParameterKind (juce::RangedAudioParameter* parameter);

    //==============================================================================
    std::vector<foleys::SettableProperty> getSettableProperties() const override;
    juce::String getItemTypeName() const override;
    juce::String getParameterId() const override;
    int getParameterIndex() const override { return parameterIndex; }
    float getAlphaWhenDisabled() const override;
    void setEditMode (bool shouldEdit) override;
    void applyAllProperties() override;
    void attachToParameter (const juce::String& id) override;
    bool isInterestedInDragSource (const SourceDetails&) override { return false; }
    juce::String getDragDescription (const juce::MouseEvent& e) override;
    void prepareForRemoval() override;
    bool isResizable() const override;
    void propertyChanged (const juce::Identifier& property) override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeParentChanged (juce::ValueTree& tree) override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray&, int, int) override {}
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    //==============================================================================
    /** Copies the style of another item of the same type onto this item's node, through
        the undo manager: a fixed list of decoration keys, this item's settable properties
        (but "parameter") and the colours both items declare. */
    virtual void copyStyleFrom (GuiItem& source, juce::UndoManager* undoManager);

    /** The item's main asset set (the first one made); null when it has none. */
    virtual AssetSet::Ptr getAssetSet() const;

    /** The assets of the item's sets (and its filmstrip); containers add their children's. */
    virtual juce::Array<AssetPtr> getAssets (bool includeChildren) const;

    virtual bool supportsFilmstrips() const { return false; }
    /** The item's assets changed; items that keep drawables rebuild them. */
    virtual void assetsUpdated() {}
    /** Whether this item connects to another item of its group (a value box to a slider). */
    virtual bool canConnectTo (juce::Component* other) const
    {
        juce::ignoreUnused (other);
        return false;
    }
    /** The binding before attachToParameter changed it. */
    virtual void detachFromParameter (const juce::String& previousId) { juce::ignoreUnused (previousId); }
    /** The new binding is in place: bind the item's controls to the parameter. */
    virtual void updateParameter (const juce::String& id) { juce::ignoreUnused (id); }
    /** A FontInfo of the item changed (asynchronously); lays the wrapped component out again. */
    virtual void fontInfoChanged (FontInfo& fontInfo);
    /** "ConnectedValue" names a new value (isConnected false for an empty path). */
    virtual void setConnectedValue (juce::Value& value, bool isConnected) { juce::ignoreUnused (value, isConnected); }
    /** The item's own value (the one "ConnectedValue" names) changed; given a copy of it. */
    virtual void itemValueChanged (juce::Value value) { juce::ignoreUnused (value); }
    /** A filmstrip setting changed. */
    virtual void updateFilmstrip() {}
    /** A property of the node a value-tree-path binding resolved to changed. */
    virtual void connectedNodePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
    {
        juce::ignoreUnused (node, property);
    }
    virtual void connectTo (GuiItem& other) { juce::ignoreUnused (other); }
    virtual void disconnectFrom (GuiItem& other) { juce::ignoreUnused (other); }

    void audioProcessorChanged (const juce::AudioProcessorListener::ChangeDetails& details) override;
    void macroAssignmentChanged (MacroAssignment* source, MacroParameter* macro) override;

    //==============================================================================
    /** Makes an asset set with the item's builder and adds it (the first is the main set). */
    AssetSet::Ptr createAssetSet (int roleFlags, const juce::String& name = AssetSet::defaultName);
    AssetSet::Ptr addAssetSet (AssetSet::Ptr set);
    const juce::Array<AssetSet::Ptr>& getAssetSets() const noexcept { return assetSets; }

    /** Applies an item property to an asset set when it is one of the set's "<name>:<role>"
        properties; false (nothing done) otherwise. */
    bool updateAssetProperty (AssetSet::Ptr set, const juce::Identifier& property, const juce::var& value);

    /** The registered asset named by a text value, registering an empty one under the name
        when there is none; null for other values. */
    AssetPtr getOrCreateAsset (const juce::var& value);

    bool isFilmstripEnabled() const;
    int getNumFilmstripImages() const;
    AssetPtr getFilmstripAsset() const noexcept { return filmstripAsset; }
    /** One frame of the filmstrip bitmap (frames side by side when it is wider than high,
        else stacked); a null image for a frame outside the strip or without a bitmap. */
    juce::Image getFilmstripFrameImage (int frame) const;
    bool isFilmstripFlipped() const noexcept { return flipFilmstrip; }

    //==============================================================================
    ItemGroupHelper* getItemGroup() const noexcept { return itemGroup; }
    /** Set by the item group that takes the item, cleared when it lets it go. */
    void setItemGroup (ItemGroupHelper* group) noexcept { itemGroup = group; }

    int getRequiredParameterKind() const noexcept { return requiredParameterKind; }
    void setRequiredParameterKind (int kind) noexcept { requiredParameterKind = kind; }

    VisibilityController* getVisibilityController() const noexcept { return visibilityController.get(); }
    /** Enables or disables the item by its visibility rule. */
    void updateEnablement();

    WarningOverlay* getWarningOverlay() const noexcept { return warningOverlay.get(); }
    juce::ValueTree getConnectedNode() const { return connectedNode; }
    juce::Value& getConnectedValue() noexcept { return connectedValue; }
    bool isLocked() const noexcept { return locked; }

    /** The mouse hooks of the item (enter and exit repaint it); item groups attach them to
        connected partners. */
    foleys::MouseLambdas& getMouseLambdas() noexcept { return mouseLambdas; }

    /** Items this item connected to (weak). */
    void addLinkedComponent (GuiItem& other);
    juce::Array<GuiItem*> getLinkedComponents() const;

    /** Ends an edit-mode drag: items that moved are refreshed. */
    void endDrag();

protected:
    /** Lays a warning overlay with the text over the item; an empty text removes it. */
    void showWarning (const juce::String& text);

    CanvasBuilder& builder;
    juce::Array<AssetSet::Ptr> assetSets;

private:
    juce::Array<juce::ValueTree> getGroupNodes() const;

    foleys::MouseLambdas mouseLambdas;
    std::unique_ptr<VisibilityController> visibilityController;
    juce::ValueTree connectedNode;
    ItemGroupHelper* itemGroup = nullptr;
    juce::String parameterId;
    int parameterIndex = -1;
    juce::WeakReference<MacroParameter> boundMacro;
    juce::String connectedValuePath;
    juce::Value connectedValue;
    foleys::ValueLambda connectedValueListener;
    juce::String createdByPath;
    bool locked = false;
    AssetPtr filmstripAsset;
    int numImagesInFilmstrip = 0;
    bool flipFilmstrip = false;
    bool multiSelectionPress = false;
    KT::AsyncHelper assetsUpdatedAsyncHelper;
    std::unique_ptr<WarningOverlay> warningOverlay;
    int requiredParameterKind = anyKind;
    juce::Array<juce::WeakReference<foleys::GuiItem>> linkedComponents;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuiItem)
};

} // namespace Quorvex::TheOrlith
