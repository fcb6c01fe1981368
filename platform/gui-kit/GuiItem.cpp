/*
 * Keeps one on-screen component in step with one node of the GUI tree. Style values are read
 * through the builder's stylesheet, and the decoration is cached, so painting and the client area
 * depend on updateDecorator() having run after a change. initialise() applies the whole
 * configuration once; after that valueTreePropertyChanged() repeats just the part that a changed
 * key affects. Editing with the mouse runs the other way: a drag moves the component, and a
 * deferred update writes its bounds back to the node while the builder is marked as saving a
 * position.
 */
#include "platform/gui-kit/GuiItem.h"
#include "platform/gui-kit/KitIds.h"
#include "platform/gui-kit/MagicGUIBuilder.h"

namespace foleys
{

namespace
{
    // The fallback covers unset and blank values only. Other text goes through the var's number
    // conversion, so a word without digits gives 0 and not the fallback.
    float toFloat (const juce::var& value, float fallback)
    {
        if (value.isVoid() || (value.isString() && value.toString().trim().isEmpty()))
            return fallback;

        return (float) (double) value;
    }

    juce::Justification justificationFromName (const juce::String& name, juce::Justification fallback)
    {
        // Built once, on the first call. The lookup trims spaces but is case-sensitive, and an
        // unknown name gives the fallback.
        static const std::map<juce::String, int> names { { "centred", juce::Justification::centred },
                                                         { "top-left", juce::Justification::topLeft },
                                                         { "centred-left", juce::Justification::centredLeft },
                                                         { "bottom-left", juce::Justification::bottomLeft },
                                                         { "centred-top", juce::Justification::centredTop },
                                                         { "centred-bottom", juce::Justification::centredBottom },
                                                         { "top-right", juce::Justification::topRight },
                                                         { "centred-right", juce::Justification::centredRight },
                                                         { "bottom-right", juce::Justification::bottomRight } };

        auto found = names.find (name.trim());
        return found != names.end() ? juce::Justification (found->second) : fallback;
    }

    /** A position or size: a number, or a percentage of the reference length. */
    int readPosition (const juce::var& value, int reference, int fallback)
    {
        if (value.isVoid())
            return fallback;

        if (value.isString())
        {
            const auto text = value.toString().trim();

            if (text.isEmpty())
                return fallback;

            // A percentage is taken of the reference length: "25%" of 320 gives 80.
            if (text.endsWithChar ('%'))
                return juce::roundToInt (text.dropLastCharacters (1).getDoubleValue() * reference / 100.0);

            return juce::roundToInt (text.getDoubleValue());
        }

        return juce::roundToInt ((double) value);
    }

    // The keys whose change makes valueTreePropertyChanged() rebuild the cached decoration. A key
    // that updateDecorator() reads has to be listed here too, or a change to it leaves the old
    // decoration on screen.
    const juce::Array<juce::Identifier>& decoratorKeys()
    {
        static const juce::Array<juce::Identifier> keys {
            IDs::caption,          IDs::captionPlacement, IDs::captionColour,      IDs::captionSize,
            IDs::backgroundColour, IDs::backgroundAlpha,  IDs::backgroundGradient, IDs::backgroundImage,
            IDs::imagePlacement,   IDs::border,           IDs::borderColour,       IDs::radius,
            IDs::margin,           IDs::padding,          IDs::paddingX,           IDs::paddingY
        };
        return keys;
    }
}

// Only stores references and registers listeners. Everything that needs a virtual method, such as
// getWrappedComponent(), waits for initialise(), because a subclass does not exist yet while this
// constructor runs.
GuiItem::GuiItem (MagicGUIBuilder& builderToUse, juce::ValueTree node)
    : configNode (std::move (node)),
      magicBuilder (builderToUse)
{
    versionAdded = (int) configNode.getProperty (IDs::versionAdded, 0);
    configNode.addListener (this);
    visibilityValue.addListener (&visibilityListener);
}

GuiItem::~GuiItem()
{
    // The animator goes first, while the other members still exist. Clearing masterReference makes
    // weak references to this item read null, and cancelling the pending update prevents a late
    // savePosition() on a destroyed object. visibilityListener is declared after visibilityValue
    // and so is destroyed before it, which is why it has to be unregistered here.
    hoverAnimator.reset();
    masterReference.clear();
    cancelPendingUpdate();
    visibilityValue.removeListener (&visibilityListener);
    configNode.removeListener (this);
}

MagicProcessorState& GuiItem::getMagicState() const noexcept { return magicBuilder.getMagicState(); }

bool GuiItem::isListingProperties() const noexcept { return magicBuilder.isRegisteringFactories(); }

void GuiItem::initialise()
{
    // The order matters: updateVisibilityBinding() has to come before refreshItem(), which reads
    // the bound value. setEditMode() comes last and refreshes once more before it calls
    // editModeChanged().
    updateDecorator();
    updateColours();
    configureWrappedComponent();
    applyAllProperties();
    updateSettings();
    updateVisibilityBinding();
    refreshItem();
    setEditMode (magicBuilder.isEditModeOn());
}

//==============================================================================
juce::var GuiItem::getStyleProperty (const juce::Identifier& property, bool inherit) const
{
    return magicBuilder.getStylesheet().getStyleProperty (property, configNode, inherit);
}

void GuiItem::registerColour (const juce::Identifier& key, int colourId, const juce::String& caption,
                              juce::Colour defaultColour, const juce::String& group)
{
    // A repeated key overwrites its entry in place, so keys stay unique and keep their position in
    // getColourNames(). The wrapped component gets the new colour at the next updateColours().
    for (auto& entry : colours)
    {
        if (entry.key == key)
        {
            entry = { key, colourId, caption, defaultColour, group };
            return;
        }
    }

    colours.push_back ({ key, colourId, caption, defaultColour, group });
}

juce::Array<juce::Identifier> GuiItem::getColourNames() const
{
    juce::Array<juce::Identifier> names;

    for (const auto& entry : colours)
        names.add (entry.key);

    return names;
}

juce::String GuiItem::getColourCaption (const juce::Identifier& key) const
{
    for (const auto& entry : colours)
        if (entry.key == key)
            return entry.caption;

    return {};
}

void GuiItem::updateColours()
{
    auto* wrapped = getWrappedComponent();

    if (wrapped == nullptr)
        return;

    for (const auto& entry : colours)
    {
        // Unset and empty values both select the registered default, so removing a colour from the
        // style restores that default on the next pass. Parent nodes are consulted only if the
        // subclass says so through inheritsProperties().
        const auto value = getStyleProperty (entry.key, inheritsProperties());
        const auto text = value.toString();
        wrapped->setColour (entry.colourId,
                            value.isVoid() || text.isEmpty() ? entry.defaultColour : Stylesheet::parseColour (text));
    }
}

void GuiItem::configureWrappedComponent()
{
    auto* wrapped = getWrappedComponent();

    if (wrapped == nullptr)
        return;

    // Not every component accepts a tooltip, hence the cast. Here and for the title, an unset
    // property arrives as an empty string and so clears an earlier text.
    if (auto* tooltipClient = dynamic_cast<juce::SettableTooltipClient*> (wrapped))
        tooltipClient->setTooltip (getStyleProperty (IDs::tooltip).toString());

    wrapped->setTitle (getStyleProperty (IDs::title).toString());
    updateColours();
}

//==============================================================================
std::function<juce::ValueTree()> GuiItem::createTemplateNodeLambda (const juce::String&) const { return {}; }

juce::String GuiItem::getParameterId() const { return configNode.getProperty (IDs::parameter).toString(); }

juce::String GuiItem::getItemTypeName() const { return configNode.getType().toString(); }

// This and the other find methods test this item alone and return null on a mismatch; an item that
// holds children has to override them to search deeper.
GuiItem* GuiItem::findGuiItemWithId (const juce::String& id)
{
    return configNode.getProperty (IDs::id).toString() == id ? this : nullptr;
}

GuiItem* GuiItem::findGuiItemOfType (const juce::Identifier& type)
{
    return configNode.getType() == type ? this : nullptr;
}

GuiItem* GuiItem::findGuiItem (const juce::ValueTree& node) { return configNode == node ? this : nullptr; }

GuiItem* GuiItem::findGuiItemWithProperty (const juce::Identifier& property, const juce::var& value)
{
    // The hasProperty() test keeps a search for a void value from matching nodes that lack the
    // property.
    return configNode.hasProperty (property) && configNode.getProperty (property) == value ? this : nullptr;
}

//==============================================================================
juce::var GuiItem::getDecoratorValue (const juce::Identifier& key) const
{
    // Asks for the style without inheritance, then falls back to the builder's default for this
    // key and node type. The result can still be void, so callers supply their own last fallback.
    auto value = getStyleProperty (key, false);

    if (value.isVoid())
        value = magicBuilder.getPropertyDefault (key, configNode.getType());

    return value;
}

void GuiItem::updateDecorator()
{
    decorator.margin = toFloat (getDecoratorValue (IDs::margin), 0.0f);
    decorator.border = toFloat (getDecoratorValue (IDs::border), 0.0f);
    decorator.radius = toFloat (getDecoratorValue (IDs::radius), 0.0f);

    // The common padding serves as the fallback for each axis: padding 8 with a paddingX of 2
    // gives 2 horizontally and 8 vertically. The two axis keys are read from the style alone,
    // without the builder's defaults.
    const auto padding = toFloat (getDecoratorValue (IDs::padding), 0.0f);
    decorator.paddingX = toFloat (getStyleProperty (IDs::paddingX), padding);
    decorator.paddingY = toFloat (getStyleProperty (IDs::paddingY), padding);

    decorator.backgroundAlpha = toFloat (getDecoratorValue (IDs::backgroundAlpha), 1.0f);
    decorator.captionSize = toFloat (getDecoratorValue (IDs::captionSize), 20.0f);

    // An unset colour becomes transparent, which drawDecorator() takes as a reason to skip that
    // part.
    auto colourOf = [this] (const juce::Identifier& key) {
        const auto text = getDecoratorValue (key).toString();
        return text.isEmpty() ? juce::Colours::transparentBlack : Stylesheet::parseColour (text);
    };

    decorator.backgroundColour = colourOf (IDs::backgroundColour);
    decorator.borderColour = colourOf (IDs::borderColour);
    decorator.captionColour = colourOf (IDs::captionColour);
    decorator.caption = getStyleProperty (IDs::caption).toString();
    decorator.captionPlacement =
        justificationFromName (getDecoratorValue (IDs::captionPlacement).toString(), juce::Justification::centredTop);
    decorator.imagePlacement = getDecoratorValue (IDs::imagePlacement).toString();
    decorator.backgroundImage = magicBuilder.getStylesheet().getStyleImage (configNode);
}

juce::Rectangle<int> GuiItem::getClientBounds() const
{
    // Insets are applied from the outside in. For an item of 200 by 100 with margin 4, border 1,
    // padding 5 and a caption of 20, the first two leave 190 by 90 at (5, 5), the padding leaves
    // 180 by 80 at (10, 10), and the caption leaves 180 by 60 at (10, 30).
    auto bounds = getLocalBounds()
                      .toFloat()
                      .reduced (decorator.margin + decorator.border)
                      .reduced (decorator.paddingX, decorator.paddingY);

    if (decorator.caption.isNotEmpty())
        bounds.removeFromTop (decorator.captionSize);

    // Rounding goes outward to whole pixels, and the intersection then keeps the result within the
    // item.
    return bounds.getSmallestIntegerContainer().getIntersection (getLocalBounds());
}

// Paints from back to front: background colour, image, border, caption. It uses the cached values
// only, so updateDecorator() has to run before a repaint can show a change. The margin stays
// unpainted.
void GuiItem::drawDecorator (juce::Graphics& g, juce::Rectangle<int> area)
{
    auto box = area.toFloat().reduced (decorator.margin);

    if (box.isEmpty())
        return;

    if (! decorator.backgroundColour.isTransparent())
    {
        g.setColour (decorator.backgroundColour);

        if (decorator.radius > 0.0f)
            g.fillRoundedRectangle (box, decorator.radius);
        else
            g.fillRect (box);
    }

    if (decorator.backgroundImage.isValid())
    {
        // The opacity applies to the image alone and is set back to 1 afterwards.
        g.setOpacity (juce::jlimit (0.0f, 1.0f, decorator.backgroundAlpha));
        // Stretch ignores the image's proportions and fill covers the whole box; any other name,
        // or none, fits the entire image in the centre.
        const auto placement = decorator.imagePlacement == IDs::stretch ? juce::RectanglePlacement::stretchToFit
                             : decorator.imagePlacement == IDs::fill    ? juce::RectanglePlacement::fillDestination
                                                                        : juce::RectanglePlacement::centred;
        g.drawImage (decorator.backgroundImage, box, placement);
        g.setOpacity (1.0f);
    }

    if (decorator.border > 0.0f && ! decorator.borderColour.isTransparent())
    {
        g.setColour (decorator.borderColour);
        // A rounded outline is stroked along the middle of its path, so the path moves in by half
        // the thickness: a border of 4 is drawn on a path inset by 2 and covers 0 to 4. drawRect()
        // already draws inwards from the edge and takes the full box.
        const auto inner = box.reduced (decorator.border * 0.5f);

        if (decorator.radius > 0.0f)
            g.drawRoundedRectangle (inner, decorator.radius, decorator.border);
        else
            g.drawRect (box, decorator.border);
    }

    if (decorator.caption.isNotEmpty() && ! decorator.captionColour.isTransparent())
    {
        // The strip lies directly inside the border, above the vertical padding. With margin 4,
        // border 1 and a caption size of 20 it covers y 5 to 25, and the text in it is 16 high.
        auto strip = box.reduced (decorator.border).removeFromTop (decorator.captionSize);
        g.setColour (decorator.captionColour);
        g.setFont (decorator.captionSize * 0.8f);
        g.drawFittedText (decorator.caption, strip.toNearestInt(), decorator.captionPlacement, 1);
    }
}

void GuiItem::paint (juce::Graphics& g) { drawDecorator (g, getLocalBounds()); }

void GuiItem::paintOverChildren (juce::Graphics& g)
{
    // Painted after the children, so the text stays readable above the wrapped component. It is
    // empty except while something is dragged over the item.
    if (dragOverText.isNotEmpty())
    {
        g.setColour (juce::Colour (0xffff0000));
        g.drawFittedText (dragOverText, getLocalBounds(), juce::Justification::centred, 3);
    }
}

void GuiItem::resized()
{
    if (resizeBorder != nullptr)
        resizeBorder->setBounds (getLocalBounds());

    if (auto* wrapped = getWrappedComponent())
    {
        const auto client = getClientBounds();
        // Both sides need at least 3 pixels. Below that the wrapped component is hidden and keeps
        // its previous bounds, so it is not laid out in a degenerate area.
        const bool big = client.getWidth() > 2 && client.getHeight() > 2;
        wrapped->setVisible (big);

        if (big)
            wrapped->setBounds (client);
    }
}

//==============================================================================
void GuiItem::updateVisibilityBinding()
{
    const auto path = getStyleProperty (IDs::visibility).toString();

    // Referring to a fresh Value cuts the link to a previously bound property. Its void content
    // counts as visible in refreshItem().
    if (path.isEmpty())
        visibilityValue.referTo (juce::Value());
    else
        visibilityValue.referTo (getMagicState().getPropertyAsValue (path));
}

void GuiItem::refreshItem()
{
    const bool edit = magicBuilder.isEditModeOn();
    // Unset means shown, both for this property and for the bound value, so an item without any
    // visibility settings appears.
    const auto shownValue = getStyleProperty (IDs::shown);
    const bool shown = shownValue.isVoid() || (bool) shownValue;
    const auto visValue = visibilityValue.getValue();
    const bool visibleByValue = visValue.isVoid() || (bool) visValue;

    // Edit mode overrides "shown" but not the bound value: an item with shown set to false can
    // still be edited, while one whose bound value is false stays hidden.
    bool visible = visibleByValue && (shown || edit);
    float alpha = 1.0f;

    // Outside edit mode a disabled item takes the configured opacity, which is 0 when nothing is
    // set. It is then transparent but still a visible component, unless "disappearing" hides it
    // altogether. While editing it is only dimmed, so that it can still be found.
    if (! isEnabled())
    {
        alpha = edit ? 0.4f : getAlphaWhenDisabled();

        if (! edit && (bool) getStyleProperty (IDs::disappearing))
            visible = false;
    }

    setAlpha (juce::jlimit (0.0f, 1.0f, alpha));

    // A container in tabbed mode decides which of its pages are visible.
    bool pageHiddenByTabs = false;

    // Leaves an already hidden page alone, since showing it here would put it on top of the
    // selected tab. A page that is currently visible still passes through setVisible() and can be
    // hidden by its own settings.
    if (auto* parentItem = findParentComponentOfClass<GuiItem>())
        pageHiddenByTabs = parentItem->getStyleProperty (IDs::display).toString() == IDs::tabbed && ! isVisible();

    if (! pageHiddenByTabs)
        setVisible (visible);
}

float GuiItem::getAlphaWhenDisabled() const { return toFloat (getStyleProperty (IDs::alphaWhenDisabled, true), 0.0f); }

// JUCE also calls this when a parent is enabled or disabled, and isEnabled() takes the parents
// into account, so the opacity follows both.
void GuiItem::enablementChanged() { refreshItem(); }

//==============================================================================
void GuiItem::applyAllProperties()
{
    // The setter restores the flag on every way out of the method, so subclasses can tell this
    // pass from a single change.
    const juce::ScopedValueSetter<bool> bulk (applyingAllProperties, true);

    // Attached first, so that the propertyChanged() calls below already find the item bound to its
    // parameter.
    attachToParameter (getParameterId());

    // Shared by both loops so that no name is delivered twice. With settable properties a and b
    // and a node that stores b and c, the calls are a, b, c.
    juce::Array<juce::Identifier> visited;

    for (const auto& entry : getSettableProperties())
    {
        if (entry.name.isNull() || visited.contains (entry.name))
            continue;

        visited.add (entry.name);
        propertyChanged (entry.name);
    }

    // Picks up what the node stores beyond the declared properties. The count is read again on
    // each pass, because a propertyChanged() override may alter the node.
    for (int i = 0; i < configNode.getNumProperties(); ++i)
    {
        const auto name = configNode.getPropertyName (i);

        if (visited.contains (name))
            continue;

        visited.add (name);
        propertyChanged (name);
    }
}

bool GuiItem::isVisibilityKey (const juce::Identifier& key) const
{
    return key == IDs::shown || key == IDs::visibility || key == IDs::disappearing || key == IDs::alphaWhenDisabled;
}

bool GuiItem::isDecoratorKey (const juce::Identifier& key) const { return decoratorKeys().contains (key); }

// The keys that makeFlexItem() and getPositionIn() read. Those results place the item inside its
// parent, so a change has to lay out the parent and not this item. Keep the list in step with both
// methods.
bool GuiItem::isLayoutKey (const juce::Identifier& key) const
{
    return key == IDs::posX || key == IDs::posY || key == IDs::posWidth || key == IDs::posHeight || key == IDs::flexGrow
        || key == IDs::flexShrink || key == IDs::flexOrder || key == IDs::flexAlignSelf || key == IDs::minWidth
        || key == IDs::maxWidth || key == IDs::minHeight || key == IDs::maxHeight;
}

// The set is not fixed: it is whatever registerColour() has entered so far. A colour key that was
// not registered ends up in updateSettings() instead.
bool GuiItem::isColourKey (const juce::Identifier& key) const
{
    for (const auto& entry : colours)
        if (entry.key == key)
            return true;

    return false;
}

void GuiItem::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A ValueTree listener also hears changes in nodes below its own; those belong to other items.
    if (tree != configNode)
        return;

    // The same order as in applyAllProperties(): the binding is renewed before propertyChanged()
    // sees the key.
    if (property == IDs::parameter)
        attachToParameter (getParameterId());

    propertyChanged (property);

    // propertyChanged() has run for every key; from here on exactly one branch applies the change.
    if (isDecoratorKey (property))
    {
        // The cache has to be renewed first, because resized() takes its client area from it. A
        // new margin or caption thus moves the wrapped component as well as the painted frame.
        updateDecorator();
        resized();
        updateLayout();
        repaint();
    }
    else if (isColourKey (property))
    {
        updateColours();
    }
    else if (isVisibilityKey (property))
    {
        // Rebinding comes before the refresh, which would otherwise read the value of the old
        // path.
        if (property == IDs::visibility)
            updateVisibilityBinding();

        refreshItem();
    }
    else if (property == IDs::tooltip || property == IDs::title)
    {
        configureWrappedComponent();
    }
    else if (isLayoutKey (property))
    {
        // While savePosition() writes its four keys the component already is where it belongs, so
        // the parent must not lay it out in between.
        if (! magicBuilder.isSavingPosition())
            if (auto* parentItem = findParentComponentOfClass<GuiItem>())
                parentItem->updateLayout();
    }
    else
    {
        updateSettings();
    }
}

void GuiItem::valueTreeChildAdded (juce::ValueTree& parentNode, juce::ValueTree& child)
{
    if (parentNode == configNode)
        addChildItem (child);
}

void GuiItem::valueTreeChildRemoved (juce::ValueTree& parentNode, juce::ValueTree& child, int)
{
    if (parentNode == configNode)
        removeChildItem (child);
}

void GuiItem::valueTreeChildOrderChanged (juce::ValueTree& parentNode, int, int)
{
    // The indices are ignored; a container rebuilds its children in the node's current order.
    if (parentNode == configNode)
        createSubComponents();
}

void GuiItem::valueTreeParentChanged (juce::ValueTree& tree)
{
    // Inherited style values depend on the node's ancestors, so everything styled is read again
    // after a move.
    if (tree == configNode)
        restyle();
}

void GuiItem::restyle()
{
    updateDecorator();
    updateColours();
    refreshItem();
    repaint();
}

//==============================================================================
void GuiItem::setEditMode (bool shouldEdit)
{
    // The second argument stays true, so nested items and the resize border receive clicks in both
    // modes. The wrapped component loses clicks for itself and its children while editing, which
    // lets them reach mouseDown() here.
    setInterceptsMouseClicks (shouldEdit, true);

    if (auto* wrapped = getWrappedComponent())
        wrapped->setInterceptsMouseClicks (! shouldEdit, ! shouldEdit);

    refreshItem();
    editModeChanged (shouldEdit);
}

bool GuiItem::isDraggable() const { return configNode != magicBuilder.getGuiRootNode(); }

juce::String GuiItem::getDragDescription (const juce::MouseEvent&) { return IDs::selected; }

void GuiItem::setDraggable (bool shouldBeDraggable)
{
    // A request to make the GUI's root draggable is ignored, whatever the caller passes.
    draggable = shouldBeDraggable && isDraggable();

    if (draggable && isResizable())
    {
        // Created only once, so repeated calls keep the existing border. It gets its bounds right
        // away because resized() may not run until the size next changes.
        if (resizeBorder == nullptr)
        {
            resizeBorder = std::make_unique<juce::ResizableBorderComponent> (this, nullptr);
            addAndMakeVisible (resizeBorder.get());
            resizeBorder->setBounds (getLocalBounds());
        }
    }
    else
    {
        resizeBorder.reset();
    }
}

void GuiItem::mouseDown (const juce::MouseEvent& e)
{
    if (! magicBuilder.isEditModeOn())
        return;

    if (configNode.isValid())
    {
        // Shift adds this node to the selection. A plain press replaces the selection only if the
        // node is not part of it yet, so pressing one of several selected items keeps the group
        // together.
        if (e.mods.isShiftDown())
        {
            auto nodes = magicBuilder.getSelectedNodes();

            if (! nodes.contains (configNode))
                nodes.add (configNode);

            magicBuilder.setSelectedNodes (nodes);
        }
        else if (! magicBuilder.isSelected (configNode))
        {
            magicBuilder.setSelectedNodes ({ configNode });
        }
    }

    if (draggable)
    {
        dragging = true;
        // Cleared on each press that starts a drag, so a click without movement does not lead to a
        // save in mouseUp().
        movedByDrag = false;
        dragger.startDraggingComponent (this, e);
    }
}

void GuiItem::mouseDrag (const juce::MouseEvent& e)
{
    if (! magicBuilder.isEditModeOn() || ! draggable)
        return;

    // With shift held the gesture becomes a drag and drop and the item stays where it is.
    // mouseDrag() is called repeatedly, so the container is asked first whether a drag is already
    // running. Without a drag container among the parents nothing happens.
    if (e.mods.isShiftDown())
    {
        if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
            if (! container->isDragAndDropActive())
                container->startDragging (getDragDescription (e), this);

        return;
    }

    dragger.dragComponent (this, e, nullptr);
    movedByDrag = true;
}

void GuiItem::mouseUp (const juce::MouseEvent&)
{
    // The write is deferred until the mouse callback has returned, because changing the node
    // notifies listeners. Several triggers before that result in a single savePosition().
    if (magicBuilder.isEditModeOn() && movedByDrag)
        triggerAsyncUpdate();
}

void GuiItem::mouseEnter (const juce::MouseEvent&) { runHoverAnimation (true); }

void GuiItem::mouseExit (const juce::MouseEvent&) { runHoverAnimation (false); }

void GuiItem::runHoverAnimation (bool on)
{
    if (! wantsHoverAnimation() || keepsVisible())
        return;

    // Assigning drops the previous animator, so leaving the item halfway through the enter
    // animation replaces that one. The member keeps the new animator alive while it runs.
    hoverAnimator = createAnimatorBuilder (on).build();
    hoverAnimator->start();
}

void GuiItem::handleAsyncUpdate() { savePosition(); }

void GuiItem::savePosition()
{
    if (! configNode.isValid())
        return;

    // Marks the builder as saving for the whole method, because each setProperty() calls
    // valueTreePropertyChanged() at once. For an item dragged from (10, 10) to (50, 60), a layout
    // after the first write could put it at (50, 10), and getY() would then store 10. The values
    // written are plain pixel numbers, so a percentage stored before is replaced.
    const MagicGUIBuilder::ScopedSavingPosition saving (magicBuilder);
    auto* undo = &magicBuilder.getUndoManager();
    configNode.setProperty (IDs::posX, getX(), undo);
    configNode.setProperty (IDs::posY, getY(), undo);
    configNode.setProperty (IDs::posWidth, getWidth(), undo);
    configNode.setProperty (IDs::posHeight, getHeight(), undo);
}

void GuiItem::itemDragEnter (const SourceDetails& details)
{
    // Reached only in subclasses that accept the source, as isInterestedInDragSource() refuses it
    // by default. The text stays until the drag leaves or drops, and both clear it.
    dragOverText = details.description.toString();
    repaint();
}

void GuiItem::itemDragExit (const SourceDetails&)
{
    dragOverText.clear();
    repaint();
}

void GuiItem::itemDropped (const SourceDetails&)
{
    dragOverText.clear();
    repaint();
}

//==============================================================================
juce::FlexItem GuiItem::makeFlexItem()
{
    // Tied to this component, so performing the flex layout sets its bounds directly. Grow and
    // shrink default to 1, which makes unconfigured items share the space equally.
    juce::FlexItem item (*this);
    item.flexGrow = toFloat (getStyleProperty (IDs::flexGrow), 1.0f);
    item.flexShrink = toFloat (getStyleProperty (IDs::flexShrink), 1.0f);
    item.order = (int) toFloat (getStyleProperty (IDs::flexOrder), 0.0f);

    const auto alignSelf = getStyleProperty (IDs::flexAlignSelf).toString();
    // An unknown or missing name leaves the alignment to the container.
    item.alignSelf = alignSelf == IDs::start   ? juce::FlexItem::AlignSelf::flexStart
                   : alignSelf == IDs::end     ? juce::FlexItem::AlignSelf::flexEnd
                   : alignSelf == IDs::center  ? juce::FlexItem::AlignSelf::center
                   : alignSelf == IDs::stretch ? juce::FlexItem::AlignSelf::stretch
                                               : juce::FlexItem::AlignSelf::autoAlign;

    item.minWidth = toFloat (getStyleProperty (IDs::minWidth), 0.0f);
    item.minHeight = toFloat (getStyleProperty (IDs::minHeight), 0.0f);
    // notAssigned means no upper limit; a 0 here would be a real limit.
    item.maxWidth = toFloat (getStyleProperty (IDs::maxWidth), (float) juce::FlexItem::notAssigned);
    item.maxHeight = toFloat (getStyleProperty (IDs::maxHeight), (float) juce::FlexItem::notAssigned);
    return item;
}

juce::Rectangle<int> GuiItem::getPositionIn (juce::Rectangle<int> client) const
{
    const auto defaults = getDefaultBounds();
    // Positions come straight from the node, not from the stylesheet, so style rules do not move
    // an item. In a client area of 400 by 200 at (10, 10), a pos-x of "25%" gives 100 and a left
    // edge of 110.
    const auto x = readPosition (configNode.getProperty (IDs::posX), client.getWidth(), 0);
    const auto y = readPosition (configNode.getProperty (IDs::posY), client.getHeight(), 0);
    const auto w = readPosition (configNode.getProperty (IDs::posWidth), client.getWidth(), defaults.getWidth());
    const auto h = readPosition (configNode.getProperty (IDs::posHeight), client.getHeight(), defaults.getHeight());
    // Negative sizes become 0, while negative positions are kept and may place the item partly
    // outside the client area.
    return { client.getX() + x, client.getY() + y, juce::jmax (0, w), juce::jmax (0, h) };
}

} // namespace foleys
