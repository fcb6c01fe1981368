#pragma once

#include "platform/ValueAnimator.h"
#include "platform/gui-kit/SettableProperty.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace foleys
{

class MagicGUIBuilder;
class MagicProcessorState;

/** The GUI kit's item: one component of a data-driven GUI, made by a factory of the
    builder for one node of the GUI tree, that shows that node.

    What every item gets from the kit:
    - Node listening: a change of one of the node's own properties runs propertyChanged
      (and, for "parameter", attachToParameter first); then the kit applies it by kind of
      key: decoration keys redraw, colour keys re-colour the wrapped component, visibility
      keys run the whole-item refresh, "tooltip"/"title" configure the wrapped component,
      position and flex keys lay the parent container out again, and any other key runs
      updateSettings. Children added to, removed from or reordered in the node itself reach
      addChildItem, removeChildItem and createSubComponents; changes further down the tree
      are ignored.
    - The all-properties pass (applyAllProperties): with isApplyingAllProperties() true,
      "parameter" goes to attachToParameter, then every property of getSettableProperties()
      and every other property stored on the node reaches propertyChanged once. Unset keys
      read as void: defaults of the settable properties are never substituted.
    - The decorator: margin, border, padding, caption and background, drawn by paint();
      getClientBounds() is the area inside them, where resized() places the wrapped
      component (hidden unless it is wider and higher than 2 pixels).
    - The colour table (registerColour): style keys whose colours updateColours writes to
      the wrapped component, the registered default where the style sets none.
    - The whole-item refresh (refreshItem): visibility from "shown", the "visibility" value
      and edit mode; opacity from the enabled state ("alpha-when-disabled", 0.4 in edit mode)
      and "disappearing".
    - Edit-mode support: selection by mouse, moving with a dragger, a resize border while
      draggable, drag and drop with shift held, and savePosition.

    After the builder made an item it calls initialise() once. Message thread only.
*/
class GuiItem : public juce::Component,
                public juce::ValueTree::Listener,
                public juce::DragAndDropTarget,
                public juce::AsyncUpdater
{
public:
    GuiItem (MagicGUIBuilder& builder, juce::ValueTree node);
    ~GuiItem() override;

    MagicGUIBuilder& getMagicBuilder() const noexcept { return magicBuilder; }
    MagicProcessorState& getMagicState() const noexcept;

    /** The node this item shows. */
    juce::ValueTree& getNode() noexcept { return configNode; }
    const juce::ValueTree& getNode() const noexcept { return configNode; }

    /** The node's "version-added" as read at construction; 0 when absent. */
    int getVersionAdded() const noexcept { return versionAdded; }

    /** The kit's initial configuration of a new item: colours, the wrapped component's
        set-up, the all-properties pass, updateSettings, the whole-item refresh and the
        builder's edit mode. */
    void initialise();

    //==============================================================================
    /** The component the item wraps; null for items that paint themselves. */
    virtual juce::Component* getWrappedComponent() = 0;

    /** Re-reads the item's whole configuration. */
    virtual void updateSettings() {}

    /** Writes the item's bounds into "pos-x", "pos-y", "pos-width", "pos-height". */
    virtual void savePosition();

    /** Writes the colour table to the wrapped component. */
    virtual void updateColours();

    /** The node properties this item reads, for the all-properties pass and inspectors. */
    virtual std::vector<SettableProperty> getSettableProperties() const { return {}; }

    /** A function that makes a ready-made node for a new item of a type; empty here. */
    virtual std::function<juce::ValueTree()> createTemplateNodeLambda (const juce::String& type) const;

    virtual juce::String getColourCaption (const juce::Identifier& key) const;
    virtual bool isColourUsed (const juce::Identifier&) const { return true; }

    virtual int getParameterIndex() const { return -1; }
    /** The node's own "parameter" as text. */
    virtual juce::String getParameterId() const;
    /** The display name of the node's type; the type's own name here. */
    virtual juce::String getItemTypeName() const;

    virtual GuiItem* findGuiItemWithId (const juce::String& id);
    virtual GuiItem* findGuiItemOfType (const juce::Identifier& type);
    virtual GuiItem* findGuiItem (const juce::ValueTree& node);
    virtual GuiItem* findGuiItemWithProperty (const juce::Identifier& property, const juce::var& value);

    virtual bool isContainer() const { return false; }
    virtual void createSubComponents() {}
    virtual void addChildItem (const juce::ValueTree&) {}
    virtual void removeChildItem (const juce::ValueTree&) {}
    virtual void updateLayout() {}

    /** The area inside the decoration (margin, border, padding, caption), in local
        coordinates. */
    virtual juce::Rectangle<int> getClientBounds() const;

    /** Switches edit mode: clicks go to the item (not its wrapped component) while editing;
        then the whole-item refresh and editModeChanged. */
    virtual void setEditMode (bool shouldEdit);
    virtual void editModeChanged (bool) {}

    /** The all-properties pass (see the class comment). */
    virtual void applyAllProperties();

    /** An item class's reaction to one changed property; empty here. */
    virtual void update (const juce::Identifier&) {}

    /** A property of the node changed (or is applied by the all-properties pass). */
    virtual void propertyChanged (const juce::Identifier& property) { update (property); }

    /** Binds the item to the parameter the node names; empty here. */
    virtual void attachToParameter (const juce::String&) {}

    /** The opacity while disabled: "alpha-when-disabled", looked up with inheritance,
        0 when set nowhere. */
    virtual float getAlphaWhenDisabled() const;

    virtual juce::String getDragDescription (const juce::MouseEvent&);
    /** False only for the GUI's root node. */
    virtual bool isDraggable() const;
    virtual bool isResizable() const { return true; }
    /** Undoes what the item set up in the tree before it is removed for good; empty here. */
    virtual void prepareForRemoval() {}
    /** Whether style reads of the item fall back to parent nodes. */
    virtual bool inheritsProperties() const { return false; }
    /** The size of an item whose node gives none. */
    virtual juce::Rectangle<int> getDefaultBounds() const { return { 0, 0, 100, 100 }; }

    /** The hover animation: when wantsHoverAnimation(), entering the item runs
        createAnimatorBuilder (true) and leaving it createAnimatorBuilder (false), unless
        keepsVisible() holds (an item being edited, say). The default builder animates nothing. */
    virtual Quorvex::Platform::ValueAnimatorBuilder createAnimatorBuilder (bool on)
    {
        juce::ignoreUnused (on);
        return {};
    }
    virtual bool wantsHoverAnimation() const { return false; }
    virtual bool keepsVisible() const { return false; }

    /** Whether another item belongs with this one (a display and the meter it follows). */
    virtual bool belongsToSameGroup (const GuiItem&) const { return false; }

    bool isInterestedInDragSource (const SourceDetails&) override { return false; }
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    //==============================================================================
    /** A style property of the node through the builder's stylesheet; void when unset. */
    juce::var getStyleProperty (const juce::Identifier& property, bool inherit = false) const;

    /** Adds or replaces an entry of the colour table. */
    void registerColour (const juce::Identifier& key, int colourId, const juce::String& caption,
                         juce::Colour defaultColour, const juce::String& group = {});
    /** The colour table's keys, in registration order. */
    juce::Array<juce::Identifier> getColourNames() const;

    /** True while applyAllProperties runs. */
    bool isApplyingAllProperties() const noexcept { return applyingAllProperties; }
    /** True for the sample item the builder makes when a factory is registered. */
    bool isListingProperties() const noexcept;

    /** The whole-item refresh (see the class comment). */
    void refreshItem();

    /** Decoration, colours, "tooltip" and "title" onto the wrapped component. */
    void configureWrappedComponent();

    /** Draws the decoration into the given area. */
    void drawDecorator (juce::Graphics& g, juce::Rectangle<int> bounds);
    juce::Colour getDecoratorBackgroundColour() const noexcept { return decorator.backgroundColour; }

    /** The flex-box entry of this item ("flex-grow", "flex-shrink", "flex-order",
        "flex-align-self" and the size limits). */
    juce::FlexItem makeFlexItem();

    /** The item's bounds inside a container's client area, from "pos-x", "pos-y",
        "pos-width", "pos-height": numbers, or percentages ("50%") of the client's width or
        height; a missing position is 0, a missing size the default bounds' size. */
    juce::Rectangle<int> getPositionIn (juce::Rectangle<int> client) const;

    /** Edit mode: gives the item a dragger and, when isResizable(), a resize border. */
    void setDraggable (bool shouldBeDraggable);
    bool isDraggableNow() const noexcept { return draggable; }
    juce::Component* getEditOverlay() noexcept { return resizeBorder.get(); }

    const juce::String& getDragOverText() const noexcept { return dragOverText; }

    /** The edit-mode drag state: set on a press in edit mode, moved once the item moved. */
    bool isBeingDragged() const noexcept { return dragging; }
    bool wasMovedByDrag() const noexcept { return movedByDrag; }
    void clearDragState() noexcept
    {
        dragging = false;
        movedByDrag = false;
    }

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void enablementChanged() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    /** The running hover animation, or null. */
    Quorvex::Platform::ValueAnimator* getHoverAnimator() const noexcept { return hoverAnimator.get(); }

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;
    void valueTreeParentChanged (juce::ValueTree& tree) override;

    /** Stores the item's position and size in its node (deferred from a mouse release). */
    void handleAsyncUpdate() override;

    /** Re-reads the decoration keys. */
    void updateDecorator();

    /** Restyle after the node moved: decoration, colours and the whole-item refresh. */
    void restyle();

protected:
    juce::ValueTree configNode;

private:
    struct Decorator
    {
        float margin = 0, border = 0, radius = 0, paddingX = 0, paddingY = 0;
        float backgroundAlpha = 1.0f, captionSize = 20.0f;
        juce::Colour backgroundColour, borderColour, captionColour;
        juce::String caption;
        juce::Justification captionPlacement { juce::Justification::centredTop };
        juce::String imagePlacement;
        juce::Image backgroundImage;
    };

    struct ColourEntry
    {
        juce::Identifier key;
        int colourId = 0;
        juce::String caption;
        juce::Colour defaultColour;
        juce::String group;
    };

    juce::var getDecoratorValue (const juce::Identifier& key) const;
    void updateVisibilityBinding();
    bool isVisibilityKey (const juce::Identifier& key) const;
    bool isDecoratorKey (const juce::Identifier& key) const;
    bool isLayoutKey (const juce::Identifier& key) const;
    bool isColourKey (const juce::Identifier& key) const;

    MagicGUIBuilder& magicBuilder;
    int versionAdded = 0;
    bool applyingAllProperties = false;
    bool draggable = false, dragging = false, movedByDrag = false;

    Decorator decorator;
    std::vector<ColourEntry> colours;

    juce::Value visibilityValue;
    struct VisibilityListener : juce::Value::Listener
    {
        explicit VisibilityListener (GuiItem& o) : owner (o) {}
        void valueChanged (juce::Value&) override { owner.refreshItem(); }
        GuiItem& owner;
    } visibilityListener { *this };

    void runHoverAnimation (bool on);

    std::unique_ptr<Quorvex::Platform::ValueAnimator> hoverAnimator;
    juce::ComponentDragger dragger;
    std::unique_ptr<juce::ResizableBorderComponent> resizeBorder;
    juce::String dragOverText;

    JUCE_DECLARE_WEAK_REFERENCEABLE (GuiItem)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuiItem)
};

} // namespace foleys
