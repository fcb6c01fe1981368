/*
 * Ties one canvas item to its configuration node, to the parameter, macro or tree node it is bound
 * to, and to the images it shows. A changed node property arrives in propertyChanged, which
 * handles filmstrip, binding and lock settings and hands the rest to update; a bulk apply skips
 * the per-property filmstrip refresh and does it once at the end. Binding goes through
 * attachToParameter, which also runs when the processor changes, when the bound tree node moves
 * and before removal. In edit mode the mouse handlers turn presses into selections of items and
 * groups, with the press state kept from mouseDown until mouseUp. A dropped canvas file is checked
 * before it replaces the canvas.
 */
#include "canvas/core/GuiItem.h"
#include "canvas/core/CanvasBuilder.h"
#include "canvas/core/CanvasDataSafety.h"
#include "canvas/core/CanvasIds.h"
#include "canvas/core/CanvasMessages.h"
#include "canvas/core/FontInfo.h"
#include "canvas/core/ItemGroupHelper.h"
#include "canvas/core/VisibilityController.h"
#include "core/Identifiers.h"
#include "core/TreeStreams.h"
#include "platform/gui-kit/KitIds.h"

namespace Quorvex::TheOrlith
{

namespace
{
    namespace Film = Ids::Filmstrip;

    /** Largest "ui.bin" the canvas reads. */
    constexpr juce::int64 maxUiFileSize = 512 * 1024 * 1024;

    // Judges a drag by its first path alone; further files in the same drag are ignored. A folder
    // of the right name fails, because existsAsFile is false for it.
    bool isUiFile (const juce::StringArray& files)
    {
        if (files.isEmpty())
            return false;

        const juce::File file (files[0]);
        return file.existsAsFile() && file.getFileName() == CanvasIds::uiFileName;
    }

    namespace Types = Ids::ItemTypes;

    // A flat list of pairs, type name then display name, which getItemTypeName walks in steps of
    // two. Entries have to be added as pairs: one odd string would shift each later pair, and
    // types would then be compared with display names.
    const juce::StringArray& displayNames()
    {
        static const juce::StringArray names { "View",
                                               "View",
                                               Types::slider.toString(),
                                               "Slider",
                                               Types::button.toString(),
                                               "Button",
                                               Types::alertButton.toString(),
                                               "Alert Button",
                                               Types::list.toString(),
                                               "List",
                                               Types::image.toString(),
                                               "Image",
                                               Types::toolTipBar.toString(),
                                               "Tooltip Bar",
                                               Types::meter.toString(),
                                               "Meter",
                                               Types::text.toString(),
                                               "Text",
                                               Types::gainReductionMeter.toString(),
                                               "Gain Reduction Meter",
                                               Types::manualButton.toString(),
                                               "Manual Button",
                                               Types::quorvexUrlButton.toString(),
                                               "Quorvex URL Button",
                                               Types::mappableImage.toString(),
                                               "Mappable Image",
                                               Types::guiButtonComponent.toString(),
                                               "GUI Button",
                                               Types::oscilloscope.toString(),
                                               "Oscilloscope",
                                               Types::impulseResponseLoader.toString(),
                                               "IR Loader",
                                               Types::presetMenu.toString(),
                                               "Preset Menu",
                                               Types::presetMenuV2.toString(),
                                               "Preset Menu",
                                               Types::presetMenuManage.toString(),
                                               "Preset Menu Manage",
                                               Types::presetMenuSave.toString(),
                                               "Preset Menu Save",
                                               Types::presetMenuNext.toString(),
                                               "Preset Menu Next",
                                               Types::presetMenuPrevious.toString(),
                                               "Preset Menu Previous",
                                               Types::listButton.toString(),
                                               "List Button",
                                               Types::cycleListButton.toString(),
                                               "Cycle List Button",
                                               Types::sliderListButton.toString(),
                                               "Slider List Button",
                                               Types::sliderListSlider.toString(),
                                               "Slider List Slider",
                                               Types::meterValueBoxDisplay.toString(),
                                               "Meter Value Box",
                                               Types::nameLabel.toString(),
                                               "Name Label",
                                               Types::valueBox.toString(),
                                               "Value Box",
                                               "ItemGroup",
                                               "Item Group",
                                               Types::inOutGainLinkButton.toString(),
                                               "I/O Gain Link Button" };
        return names;
    }

    // Look properties that copyStyleFrom transfers whatever the item type. Settings that belong to
    // one type reach the copy through getSettableProperties and getColourNames instead.
    const juce::Array<juce::Identifier>& copyStyleKeys()
    {
        static const juce::Array<juce::Identifier> keys { "background-alpha",
                                                          "background-color",
                                                          "background-gradient",
                                                          "border",
                                                          "border-color",
                                                          "caption",
                                                          "caption-color",
                                                          "caption-placement",
                                                          "caption-size",
                                                          "image-placement",
                                                          "margin",
                                                          "padding",
                                                          "paddingX",
                                                          "paddingY",
                                                          "radius",
                                                          "tab-caption",
                                                          "tab-color" };
        return keys;
    }

    // Both masks are compared with the raw flags for equality, so they match just this
    // combination. Shift and right button with Alt held as well, for example, counts as an
    // ordinary press.
    constexpr int shiftAndRightButton = juce::ModifierKeys::shiftModifier | juce::ModifierKeys::rightButtonModifier;
    constexpr int copyLookModifiers = juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier
                                    | juce::ModifierKeys::commandModifier;
}

//==============================================================================
GuiItem::WarningOverlay::WarningOverlay (const juce::String& textToShow) : text (textToShow)
{
    // Clicks pass through the overlay, so an item under a warning can still be selected and
    // dragged in edit mode.
    setInterceptsMouseClicks (false, false);
}

void GuiItem::WarningOverlay::paint (juce::Graphics& g)
{
    const auto warning = juce::Colour (0xff8b0000);
    // The tint is the warning colour at alpha 0x33, which is 51 of 255 or a fifth, so the item
    // stays recognisable below it.
    g.fillAll (warning.withAlpha ((juce::uint8) 0x33));

    // A weighted brightness from 0 to 1 picks a text colour that contrasts with the warning
    // colour. For 0x8b0000 red is 139 / 255 = 0.545, so the result is sqrt (0.241 * 0.297), about
    // 0.27; that is below 0.5 and the text is white.
    const auto brightness = std::sqrt (0.241f * warning.getFloatRed() * warning.getFloatRed()
                                       + 0.691f * warning.getFloatGreen() * warning.getFloatGreen()
                                       + 0.068f * warning.getFloatBlue() * warning.getFloatBlue());
    g.setColour (brightness >= 0.5f ? juce::Colours::black : juce::Colours::white);
    g.drawFittedText (text, 2, 2, juce::jmax (0, getWidth() - 4), juce::jmax (0, getHeight() - 4),
                      juce::Justification::centred, 10, 0.0f);
}

//==============================================================================
GuiItem::GuiItem (CanvasBuilder& builderToUse, juce::ValueTree nodeToUse)
    : foleys::GuiItem (builderToUse, std::move (nodeToUse)),
      builder (builderToUse)
{
    // The helper runs this later on the message thread, so several asset changes can end in one
    // refresh. The lambda holds a bare this, which is why the destructor clears the callback and
    // cancels a pending call.
    assetsUpdatedAsyncHelper.setCallback ([this] {
        assetsUpdated();
        lookAndFeelChanged();
    });

    getCanvasState().addListener (this);

    mouseLambdas.onMouseEnter = [this] (const juce::MouseEvent&) { repaint(); };
    mouseLambdas.onMouseExit = [this] (const juce::MouseEvent&) { repaint(); };
    addMouseListener (&mouseLambdas, false);

    // The listener stays with this Value object when propertyChanged points it at another source
    // with referTo, so it is registered once here and not again for each new path.
    connectedValueListener.onValueChange = [this] (juce::Value& value) { itemValueChanged (value); };
    connectedValue.addListener (&connectedValueListener);

    setRepaintsOnMouseActivity (true);

    visibilityController = std::make_unique<VisibilityController> (builder, *this);
    // The node may still be invalid here. JUCE keeps listeners with the ValueTree object and not
    // with the node it refers to, so this registration follows each later assignment to
    // connectedNode.
    connectedNode.addListener (this);
}

GuiItem::~GuiItem()
{
    // The group is told first, while this is still a whole GuiItem, so that it drops its reference
    // before the members go.
    if (itemGroup != nullptr)
        itemGroup->forgetMember (*this);

    getCanvasState().removeListener (this);

    // The macro is held weakly because it can be deleted before the item; a null result means
    // there is nothing left to unregister from.
    if (auto* macro = boundMacro.get())
        macro->MacroAssignment::removeListener (this);

    connectedNode.removeListener (this);
    warningOverlay.reset();
    // Clearing the callback comes before the members it uses are released, so a late trigger finds
    // nothing to call.
    assetsUpdatedAsyncHelper.setCallback ({});
    assetsUpdatedAsyncHelper.cancelPendingUpdate();
    filmstripAsset = nullptr;
    connectedValue.removeListener (&connectedValueListener);
    removeMouseListener (&mouseLambdas);
    visibilityController.reset();
    assetSets.clear();
}

CanvasState& GuiItem::getCanvasState() const noexcept { return builder.getCanvasState(); }

//==============================================================================
int GuiItem::getParameterKind (juce::RangedAudioParameter* parameter)
{
    if (parameter == nullptr)
        return anyKind;

    // Macros are tested before the plain parameter classes, so a macro is judged by its assigned
    // type and not by its own class.
    if (auto* macro = dynamic_cast<MacroParameter*> (parameter))
    {
        if (! macro->isInUse())
            return anyKind;

        const auto type = macro->getType();
        // Maps macro types 0, 1 and 2 to kinds 1, 2 and 3. A type outside that range, such as -1,
        // gives anyKind. The kind constants have to keep this order for the + 1 to hold.
        return type >= 0 && type < 3 ? type + 1 : anyKind;
    }

    if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
        return buttonKind;

    if (dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr)
        return listKind;

    if (dynamic_cast<juce::AudioParameterFloat*> (parameter) != nullptr
        || dynamic_cast<juce::AudioParameterInt*> (parameter) != nullptr)
        return knobKind;

    // The bypass parameter is recognised by its ID, so it counts as a button even when its class
    // is none of those tested above.
    return parameter->getParameterID() == Ids::Parameters::bypassId.getParamID() ? buttonKind : anyKind;
}

// Shows the text over the item, or takes the overlay away when the text is empty. Clearing an item
// that has no warning does nothing, so attachToParameter can call this on each binding without
// causing a layout.
void GuiItem::showWarning (const juce::String& text)
{
    if (text.isEmpty())
    {
        if (warningOverlay != nullptr)
        {
            warningOverlay.reset();
            resized();
        }

        return;
    }

    // Assigning the new overlay deletes the old one, and a JUCE component leaves its parent when
    // it is destroyed, so at most one overlay is attached.
    warningOverlay = std::make_unique<WarningOverlay> (text);
    addAndMakeVisible (warningOverlay.get());
    warningOverlay->toFront (false);
    // A new overlay has no size until resized() gives it the item's bounds.
    resized();
}

// Rebinds the item to a parameter ID, to a path that starts with the tree-path token, or to
// nothing when the ID is empty. It can be called again with the same ID to look the target up
// afresh. The steps are ordered: judge the new ID, release the old binding, store the new one,
// then refresh, and last tell the macros on both sides.
void GuiItem::attachToParameter (const juce::String& id)
{
    auto& state = getCanvasState();
    auto* parameter = state.getParameter (id);
    const bool isPath = id.startsWith (Ids::Binding::valueTreePathToken);
    juce::ValueTree resolved;

    if (isPath)
        resolved = CanvasState::findTreeForPath (state, id, false);

    juce::String warning;

    // The first match decides. An empty ID is a deliberate lack of binding and gives no warning, a
    // path needs an existing node, and a parameter needs to exist before its kind is compared. The
    // kind is compared only where the item asks for a particular one.
    if (id.isEmpty() || resolved.isValid())
        warning = {};
    else if (isPath)
        warning = CanvasIds::itemMissing;
    else if (parameter == nullptr)
        warning = Ids::Item::parameterMissing;
    else if (requiredParameterKind != anyKind && getParameterKind (parameter) != requiredParameterKind)
        warning = Ids::Item::parameterTypeMismatch;

    showWarning (warning);

    // The old ID and macro are saved because the members are overwritten below, while detaching
    // and the closing notifications still need them.
    const auto previousId = parameterId;
    juce::WeakReference<MacroParameter> previousMacro = boundMacro;

    if (auto* macro = previousMacro.get())
        macro->MacroAssignment::removeListener (this);

    detachFromParameter (previousId);

    // A non-empty ID that finds no node leaves the previous node connected. Its parent changes
    // therefore still reach valueTreeParentChanged, which tries the binding again when the node is
    // put back, for example by an undo.
    if (resolved.isValid())
        connectedNode = resolved;
    else if (id.isEmpty())
        connectedNode = juce::ValueTree();

    parameterId = id;
    // The index stays -1 for an empty ID, a path or an unknown parameter, so code that uses it has
    // to allow for that.
    parameterIndex = -1;

    if (parameter != nullptr)
        parameterIndex = getCanvasState().getProcessor()->getParameters().indexOf (parameter);

    boundMacro = dynamic_cast<MacroParameter*> (parameter);

    if (auto* macro = boundMacro.get())
    {
        // Removing before adding keeps a single registration even if this item was already on the
        // macro's list.
        macro->MacroAssignment::removeListener (this);
        macro->MacroAssignment::addListener (this);
    }

    // Runs after boundMacro and connectedNode are set, so the refresh works on the new binding.
    updateEnablement();
    updateParameter (id);

    // Both macros are told only after the switch is complete: the old one may have lost its last
    // user and the new one gained its first, and a listener that looks at this item sees its final
    // binding. The weak pointer covers a macro deleted in the meantime.
    if (auto* macro = previousMacro.get())
        macro->callTypeListeners (
            [macro] (MacroParameter::TypeListener& l) { l.macroUsedInFinalProductChanged (macro); });

    if (auto* macro = boundMacro.get())
        macro->callTypeListeners (
            [macro] (MacroParameter::TypeListener& l) { l.macroUsedInFinalProductChanged (macro); });
}

// A negative answer from the controller disables the item here; this call does not hide it. The
// group's state counts only for an item without a controller.
void GuiItem::updateEnablement()
{
    if (visibilityController != nullptr)
        setEnabled (visibilityController->shouldBeVisible());
    else if (itemGroup != nullptr)
        setEnabled (itemGroup->isEnabled());
}

// Reads the ID from the node. The parameterId member is the ID last attached, so the two can
// differ between a property change and the next attachToParameter.
juce::String GuiItem::getParameterId() const { return configNode.getProperty (foleys::IDs::parameter).toString(); }

void GuiItem::audioProcessorChanged (const juce::AudioProcessorListener::ChangeDetails&)
{
    // Binds again even when the ID is unchanged, because the parameter behind it, its kind or its
    // index may be different after the change. This also brings the warning up to date.
    attachToParameter (getStyleProperty (foleys::IDs::parameter, false).toString());

    if (visibilityController != nullptr)
        visibilityController->updateAttachment();
}

void GuiItem::macroAssignmentChanged (MacroAssignment*, MacroParameter*)
{
    if (visibilityController != nullptr)
        setEnabled (visibilityController->shouldBeVisible());
}

//==============================================================================
void GuiItem::propertyChanged (const juce::Identifier& property)
{
    const auto value = getStyleProperty (property, false);
    // During a bulk apply the filmstrip branches only store their values; applyAllProperties then
    // refreshes the strip once, with the image, count and flip settings all in place.
    const bool bulk = isApplyingAllProperties();

    if (property == Film::filmstrip)
    {
        filmstripAsset = getOrCreateAsset (value.isVoid() ? juce::var (juce::String()) : juce::var (value.toString()));

        if (! bulk)
            updateFilmstrip();
    }
    else if (property == Film::numImagesInFilmstrip)
    {
        numImagesInFilmstrip = (int) value;

        if (! bulk)
            updateFilmstrip();
    }
    else if (property == Film::flipFilmstrip)
    {
        flipFilmstrip = (bool) value;

        if (! bulk)
            updateFilmstrip();
    }
    else if (property == Film::useFilmstrips)
    {
        if (! bulk)
            updateFilmstrip();
    }
    else if (property == Ids::Binding::connectedValue)
    {
        connectedValuePath = value.toString();

        // An empty path points the value at a fresh, unshared Value, so the item stops following
        // the property it was connected to before.
        if (connectedValuePath.isNotEmpty())
            connectedValue.referTo (getCanvasState().getPropertyAsValue (connectedValuePath, false));
        else
            connectedValue.referTo (juce::Value());

        setConnectedValue (connectedValue, connectedValuePath.isNotEmpty());
    }
    else if (property == Ids::Binding::createdByValue)
    {
        createdByPath = value.toString();
    }
    else if (property == Ids::Canvas::locked)
    {
        locked = (bool) value;
    }
    else
    {
        update (property);
    }
}

void GuiItem::applyAllProperties()
{
    foleys::GuiItem::applyAllProperties();

    // The filmstrip refresh skipped by the single properties happens here, after the base class
    // has applied the whole set, and only with filmstrips switched on.
    if ((bool) getStyleProperty (Film::useFilmstrips, false))
        updateFilmstrip();

    assetsUpdated();
    lookAndFeelChanged();
}

void GuiItem::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The item listens to its own node and to the connected one through the same callback, so the
    // tree is compared to tell them apart. The base class is called in both cases.
    if (connectedNode.isValid() && tree == connectedNode)
        connectedNodePropertyChanged (tree, property);

    foleys::GuiItem::valueTreePropertyChanged (tree, property);
}

void GuiItem::valueTreeParentChanged (juce::ValueTree& tree)
{
    // The connected node was moved, removed or put back. Looking the same ID up again either finds
    // it or shows the missing-item warning.
    if (connectedNode.isValid() && tree == connectedNode)
    {
        attachToParameter (parameterId);
        return;
    }

    if (tree == configNode)
    {
        // A new position in the tree can change inherited style, so the parent item restyles along
        // with its children; an item without a parent item restyles itself.
        if (auto* parentItem = dynamic_cast<foleys::GuiItem*> (getParentComponent()))
            parentItem->restyle();
        else
            restyle();
    }
}

// Releases the binding, then deletes the property that createdByPath names. The property goes
// through the builder's undo manager, so undoing the removal can bring it back too.
void GuiItem::prepareForRemoval()
{
    attachToParameter ({});

    if (createdByPath.isEmpty())
        return;

    auto node = CanvasState::findTreeForPath (getCanvasState(), createdByPath, true);
    // The property name is the part after the last colon: "outer:inner:gain" gives "gain". A path
    // without a colon is used whole, since JUCE returns the full string when the separator is not
    // found.
    const juce::Identifier property (createdByPath.fromLastOccurrenceOf (":", false, false).isNotEmpty()
                                         ? createdByPath.fromLastOccurrenceOf (":", false, false)
                                         : createdByPath);

    if (node.isValid() && node.hasProperty (property))
        node.removeProperty (property, &builder.getUndoManager());
}

float GuiItem::getAlphaWhenDisabled() const
{
    // A group's opacity overrides the item's own as soon as the group or one of its ancestors is
    // disabled. Otherwise the item's own property applies, and an unset one gives 0.
    if (itemGroup != nullptr)
        for (juce::Component* c = itemGroup; c != nullptr; c = c->getParentComponent())
            if (! c->isEnabled())
                return itemGroup->getAlphaWhenDisabled();

    const auto value = getStyleProperty (foleys::IDs::alphaWhenDisabled, false);
    return value.isVoid() ? 0.0f : (float) value.toString().getDoubleValue();
}

juce::String GuiItem::getItemTypeName() const
{
    const auto& names = displayNames();
    const auto type = configNode.getType().toString();

    // The first match wins. A type that is not in the table falls through to the base class's
    // name.
    for (int i = 0; i + 1 < names.size(); i += 2)
        if (names[i] == type)
            return names[i + 1];

    return foleys::GuiItem::getItemTypeName();
}

//==============================================================================
AssetSet::Ptr GuiItem::getAssetSet() const { return assetSets.isEmpty() ? AssetSet::Ptr() : assetSets.getFirst(); }

// Collects the assets from the sets and adds the filmstrip last. Empty slots are skipped, but an
// asset used by two sets appears twice.
juce::Array<AssetPtr> GuiItem::getAssets (bool) const
{
    juce::Array<AssetPtr> assets;

    for (const auto& set : assetSets)
        for (juce::HashMap<juce::String, AssetPtr>::Iterator it (set->assets); it.next();)
            if (it.getValue() != nullptr)
                assets.add (it.getValue());

    if (filmstripAsset != nullptr)
        assets.add (filmstripAsset);

    return assets;
}

void GuiItem::fontInfoChanged (FontInfo&)
{
    // The component's size has not changed, so JUCE would not lay it out by itself; calling
    // resized() directly lets it apply the new font settings.
    if (auto* wrapped = getWrappedComponent())
        wrapped->resized();
}

AssetSet::Ptr GuiItem::createAssetSet (int roleFlags, const juce::String& name)
{
    return addAssetSet (new AssetSet (builder, roleFlags, name));
}

// Sets stay in the order they were added, and getAssetSet returns the first, so the set an item
// adds first acts as its main one.
AssetSet::Ptr GuiItem::addAssetSet (AssetSet::Ptr set)
{
    assetSets.add (set);
    return set;
}

// Returns false when the set is null or does not own the property, which lets a caller with
// several sets try the next one.
bool GuiItem::updateAssetProperty (AssetSet::Ptr set, const juce::Identifier& property, const juce::var& value)
{
    if (set == nullptr || ! set->isAssetProperty (property))
        return false;

    auto effective = value;

    // A value that is empty or not a string is replaced by the styled value, which is looked up in
    // parent items too when the set inherits.
    if (! (effective.isString() && effective.toString().isNotEmpty()))
        effective = getStyleProperty (property, set->inheritProperties);

    set->setAssetForProperty (property, getOrCreateAsset (effective));

    // In a bulk apply these two calls are left to the end of applyAllProperties, so the look is
    // not rebuilt for each image.
    if (! isApplyingAllProperties())
    {
        assetsUpdated();
        lookAndFeelChanged();
    }

    repaint();
    return true;
}

AssetPtr GuiItem::getOrCreateAsset (const juce::var& value)
{
    if (! value.isString())
        return {};

    auto& state = getCanvasState();
    const auto name = value.toString();

    if (auto existing = state.getAsset (name, false))
        return existing;

    if (name.isEmpty())
        return {};

    // An empty entry under the name, which a later load fills.
    auto& storage = state.getAssetStorage();
    // The lock covers both the lookup and the filling of the slot. The entry is tested again
    // because another thread may have added it since the search above; callers asking for the same
    // name then share one asset.
    const juce::ScopedLock sl (storage.lock);
    auto& entry = storage.assets[name];

    if (entry == nullptr)
        entry = Asset::createEmpty();

    return entry;
}

bool GuiItem::isFilmstripEnabled() const
{
    if (! (bool) getStyleProperty (Film::useFilmstrips, false) || filmstripAsset == nullptr)
        return false;

    // An entry that exists but holds no image yet counts as disabled, so the filmstrip is not
    // drawn until its picture is there.
    return filmstripAsset->getImage().isValid();
}

int GuiItem::getNumFilmstripImages() const
{
    // A count set by hand wins. Without one the frames are taken as square and laid along the
    // longer side: 640 x 64 gives 10, 64 x 640 gives 10, and a square image gives 1. A remainder
    // is dropped, so 100 x 64 gives 1.
    if (numImagesInFilmstrip >= 1)
        return numImagesInFilmstrip;

    const auto image = filmstripAsset != nullptr ? filmstripAsset->getImage() : juce::Image();

    if (! image.isValid())
        return 0;

    const auto w = image.getWidth(), h = image.getHeight();

    if (h < 1 || w <= h)
        return w < 1 ? 0 : h / w;

    return w / h;
}

juce::Image GuiItem::getFilmstripFrameImage (int frame) const
{
    const int n = getNumFilmstripImages();

    // Rejects negative and too large frame numbers. It also rejects each frame when the count is
    // 0, which keeps the divisions by n below from dividing by zero.
    if (! juce::isPositiveAndBelow (frame, n) || filmstripAsset == nullptr)
        return {};

    const auto image = filmstripAsset->getImage();

    if (! image.isValid())
        return {};

    const int w = image.getWidth(), h = image.getHeight();
    // Multiplying before dividing keeps rounding from adding up. With a width of 100 and 8 frames
    // each frame is 12 wide, and frame 2 starts at 200 / 8 = 25 and not at 24. A square image with
    // several frames is read from top to bottom.
    const auto area =
        h < w ? juce::Rectangle<int> (frame * w / n, 0, w / n, h) : juce::Rectangle<int> (0, frame * h / n, w, h / n);
    // The clipped image shares its pixels with the strip, so nothing is copied; drawing into it
    // would change the strip.
    return image.getClippedImage (area);
}

//==============================================================================
void GuiItem::addLinkedComponent (GuiItem& other)
{
    for (auto& existing : linkedComponents)
        if (existing.get() == &other)
            return;

    linkedComponents.add (&other);
}

juce::Array<GuiItem*> GuiItem::getLinkedComponents() const
{
    juce::Array<GuiItem*> result;

    // The cast also yields null for a null entry, so the caller gets valid items only.
    for (auto& linked : linkedComponents)
        if (auto* item = dynamic_cast<GuiItem*> (linked.get()))
            result.add (item);

    return result;
}

void GuiItem::resized()
{
    foleys::GuiItem::resized();

    // The overlay is outside the base class's layout and has to be stretched over the item here.
    if (warningOverlay != nullptr)
        warningOverlay->setBounds (getLocalBounds());
}

//==============================================================================
bool GuiItem::isInterestedInFileDrag (const juce::StringArray& files) { return isUiFile (files); }

void GuiItem::fileDragEnter (const juce::StringArray& files, int, int)
{
    if (isUiFile (files))
        builder.setDraggedFileText (juce::File (files[0]).getFullPathName());
}

void GuiItem::fileDragExit (const juce::StringArray& files)
{
    if (isUiFile (files))
        builder.setDraggedFileText ({});
}

void GuiItem::filesDropped (const juce::StringArray& files, int, int)
{
    if (! isUiFile (files))
        return;

    // The drag has ended without a fileDragExit, so the hint that fileDragEnter set is cleared
    // here, before the file is judged.
    builder.setDraggedFileText ({});

    const juce::File file (files[0]);
    juce::String message;

    {
        // The stream lives in its own block, so the file is closed again by the time a message is
        // shown.
        juce::FileInputStream stream (file);

        if (! stream.openedOk())
        {
            message = CanvasIds::couldNotOpenFile;
        }
        else
        {
            juce::MemoryBlock bytes;

            // A longer file is not read and leaves the block empty. The limit of 536,870,912 bytes
            // also fits an int, which the size is cast to below.
            if (stream.getTotalLength() <= maxUiFileSize)
                stream.readIntoMemoryBlock (bytes);

            const auto tree = Quorvex::readTreeFromUntrustedBytes (bytes.getData(), (int) bytes.getSize(),
                                                                   TreeStreamCheck::wholeTree);

            // A damaged canvas is refused like any other file that holds none: the canvas
            // on screen stays as it is.
            if (tree.hasType (Ids::Rack::canvasState) && CanvasState::findDamageFromOutside (tree).isEmpty())
            {
                CanvasState::LoadOptions options;
                options.loadAssets = true;
                options.clearAssetStorage = true;
                options.fromOutside = true;

                // The load rebuilds the items, this one among them; the builder deletes
                // the old items later, so this call finishes on a living item.
                const auto result = getCanvasState().loadCanvasState (tree, options);

                // The load may still refuse a tree that passed the checks above; the user then
                // gets the same message as for a file without a canvas.
                if (! result.accepted)
                    message = CanvasIds::invalidUiFile;
            }
            else
            {
                message = CanvasIds::invalidUiFile;
            }
        }
    }

    if (message.isNotEmpty())
        showCanvasMessage (CanvasIds::errorTitle, message);
}

//==============================================================================
// Edit mode

juce::Array<juce::ValueTree> GuiItem::getGroupNodes() const
{
    return ItemGroups::findGroupNodes (getCanvasState(), ItemGroups::getItemGroupIdentifier (configNode));
}

void GuiItem::setEditMode (bool shouldEdit)
{
    foleys::GuiItem::setEditMode (shouldEdit);

    // In edit mode an item can be dragged only while it is selected, so this has to be applied
    // again when the selection changes.
    if (shouldEdit)
        setDraggable (configNode.isValid() && builder.isSelected (configNode));

    if (! builder.isEditModeOn())
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

// Settles the selection in two stages around the base call. A press without Shift on a grouped
// item selects before it, so the base class starts with the new selection; a Shift press on a
// grouped item is applied after it. An active style copy is handled last.
void GuiItem::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.getRawFlags() == shiftAndRightButton)
        return;

    multiSelectionPress = false;

    const auto groupId = ItemGroups::getItemGroupIdentifier (configNode);
    // A snapshot from before the press. The Shift branch further down builds on this list,
    // whatever the base call does to the selection in between.
    const auto selection = builder.getSelectedNodes();
    const bool edit = builder.isEditModeOn();
    const bool shift = e.mods.isShiftDown();
    const bool command = e.mods.isCommandDown();

    // A plain press on one of several selected items leaves the selection alone, since it may be
    // the start of a drag of them all. mouseUp narrows the selection if no drag followed.
    multiSelectionPress =
        edit && ! shift && ! command && configNode.isValid() && selection.contains (configNode) && selection.size() > 1;

    // Command reaches through the group and selects the single item; a plain press takes the whole
    // group.
    if (! multiSelectionPress && edit && groupId.isNotEmpty() && ! shift)
    {
        if (command)
            builder.setSelectedNodes ({ configNode });
        else
            builder.setSelectedNodes (getGroupNodes());
    }

    foleys::GuiItem::mouseDown (e);

    if (edit && groupId.isNotEmpty() && shift)
    {
        auto list = selection;

        if (command)
        {
            if (selection.contains (configNode))
            {
                list.removeFirstMatchingValue (configNode);
                const auto parent = configNode.getParent();

                // The enclosing group node leaves the selection too, so that it does not stay
                // selected with one of its members taken out.
                if (parent.hasType (foleys::IDs::itemGroup))
                    list.removeFirstMatchingValue (parent);
            }
            else
            {
                list.add (configNode);
            }
        }
        else
        {
            const auto group = getGroupNodes();
            // An empty group does not count as fully selected, although the loop below would find
            // nothing against it.
            bool allSelected = ! group.isEmpty();

            for (const auto& node : group)
                allSelected = allSelected && selection.contains (node);

            // Shift toggles the group as a whole. With members A and B and only A selected, the
            // first press adds B; the next finds both selected and removes both.
            if (allSelected)
            {
                for (const auto& node : group)
                {
                    list.removeFirstMatchingValue (node);
                    const auto parent = node.getParent();

                    if (parent.hasType (foleys::IDs::itemGroup))
                        list.removeFirstMatchingValue (parent);
                }
            }
            else
            {
                for (const auto& node : group)
                    list.addIfNotAlreadyThere (node);
            }
        }

        // Written after the base call, so this list replaces any selection made there.
        builder.setSelectedNodes (list);
    }

    if (builder.isCopyStyleActive())
    {
        auto source = builder.getCopyStyleSource();

        // The first press picks the source and returns, leaving the mode on. The second press
        // applies the style to the pressed item, and the mode then ends whether or not the copy
        // succeeded.
        if (! source.isValid())
        {
            builder.setCopyStyleSource (configNode);
            return;
        }

        if (source.getType() == configNode.getType())
        {
            auto* root = builder.getRootItem();
            auto* sourceItem = root != nullptr ? dynamic_cast<GuiItem*> (root->findGuiItem (source)) : nullptr;
            auto* thisItem = root != nullptr ? dynamic_cast<GuiItem*> (root->findGuiItem (configNode)) : nullptr;

            if (sourceItem != nullptr && thisItem != nullptr)
            {
                // A transaction of its own lets one undo step take back the whole style copy
                // without touching the edit before it.
                builder.getUndoManager().beginNewTransaction (CanvasIds::copyStyleTransaction);
                copyStyleFrom (*sourceItem, &builder.getUndoManager());
            }
            else
            {
                showCanvasMessage (CanvasIds::errorTitle, CanvasIds::couldNotFindComponents);
            }
        }
        else
        {
            showCanvasMessage (CanvasIds::errorTitle, CanvasIds::cannotCopyStyle);
        }

        builder.endCopyStyle();
    }
}

void GuiItem::mouseDrag (const juce::MouseEvent& e)
{
    // A lock on the item or on its direct parent stops the drag; locks further up are not looked
    // at. For a node without a parent the lookup gives false.
    if (e.mods.getRawFlags() == shiftAndRightButton || locked
        || (bool) configNode.getParent().getProperty (Ids::Canvas::locked, false) || ! isVisible())
        return;

    foleys::GuiItem::mouseDrag (e);

    if (builder.isEditModeOn())
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

// Stores the result of a drag only if the item really moved, so a plain click does not refresh it.
// The moved state is read before clearDragState runs, and a call without a drag does nothing.
void GuiItem::endDrag()
{
    if (! isBeingDragged())
        return;

    if (wasMovedByDrag())
        refreshItem();

    clearDragState();
}

void GuiItem::mouseUp (const juce::MouseEvent& e)
{
    // mouseDown and mouseDrag ignore this combination as well, so the matching release has no drag
    // to finish.
    if (e.mods.getRawFlags() == shiftAndRightButton)
    {
        multiSelectionPress = false;
        return;
    }

    endDrag();
    foleys::GuiItem::mouseUp (e);

    // The mouse-up of a press that moved the item stores its position now; no deferred
    // store follows.
    if (isUpdatePending())
        handleUpdateNowIfNeeded();

    cancelPendingUpdate();

    // The press turned out to be a click and not a drag, so the selection mouseDown had kept
    // shrinks to the item, or to its whole group if it has one.
    if (multiSelectionPress && ! e.mouseWasDraggedSinceMouseDown())
    {
        const auto groupId = ItemGroups::getItemGroupIdentifier (configNode);

        if (groupId.isNotEmpty())
            builder.setSelectedNodes (getGroupNodes());
        else
            builder.setSelectedNodes ({ configNode });
    }

    multiSelectionPress = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

// In edit mode this draws the outline of a single item and skips the base class. A fully selected
// group, a multiple selection and a hovered group member get no outline from the item itself.
void GuiItem::paintOverChildren (juce::Graphics& g)
{
    if (builder.isEditModeOn())
    {
        const auto selection = builder.getSelectedNodes();
        const bool selected = configNode.isValid() && selection.contains (configNode);
        const bool hovered = isMouseOverOrDragging (true);
        const auto groupId = ItemGroups::getItemGroupIdentifier (configNode);
        const auto n = selection.size();

        if (groupId.isNotEmpty())
        {
            const auto group = getGroupNodes();
            bool allSelected = ! group.isEmpty();

            for (const auto& node : group)
                allSelected = allSelected && selection.contains (node);

            if (allSelected)
                return;
        }

        if (selected && n > 1)
            return;

        // With Command held the hovered member does get an outline, which matches mouseDown, where
        // Command picks the single item out of its group.
        if (! selected && hovered && groupId.isNotEmpty() && ! juce::ModifierKeys::currentModifiers.isCommandDown())
            return;

        if ((selected || hovered) && getWidth() > 0 && getHeight() > 0)
        {
            // Light blue marks a selected item and light grey one that is only hovered; selection
            // wins when both apply.
            g.setColour (selected ? juce::Colour (0xffadd8e6) : juce::Colour (0xffd3d3d3));
            g.drawRect (getLocalBounds().toFloat(), 1.0f);
        }

        return;
    }

    foleys::GuiItem::paintOverChildren (g);
}

juce::String GuiItem::getDragDescription (const juce::MouseEvent& e)
{
    // The description tells the drop target what is dragged. Left button, Shift and Command
    // together mean the look is copied; with one more modifier held it is an ordinary drag of the
    // selection.
    return e.mods.getRawFlags() == copyLookModifiers ? Ids::Canvas::copyLook : juce::String (foleys::IDs::selected);
}

bool GuiItem::isResizable() const
{
    if (! builder.isEditModeOn() || ! configNode.isValid())
        return true;

    const auto selection = builder.getSelectedNodes();
    // An item that is part of a selection of two or more cannot be resized alone. Outside edit
    // mode this function sets no limit.
    return ! (selection.contains (configNode) && selection.size() >= 2);
}

std::vector<foleys::SettableProperty> GuiItem::getSettableProperties() const
{
    std::vector<foleys::SettableProperty> properties;

    if (visibilityController != nullptr)
        visibilityController->addSettableProperties (properties, "Visibility");

    using Property = foleys::SettableProperty;
    properties.push_back (Property::make (configNode, foleys::IDs::tooltip, Property::Text, {}, "Description"));

    if (supportsFilmstrips())
    {
        auto use = Property::make (configNode, Film::useFilmstrips, Property::Toggle, false, "Assets");
        use.flags = 4;

        // The entry can be kept by an inspector longer than the builder lives, so the callback
        // holds the builder weakly and does nothing once it is gone.
        juce::WeakReference<foleys::MagicGUIBuilder> weak (&builder);
        use.onChange = [weak] (const juce::var&) {
            // The list below depends on this switch, so the selected node is updated for the
            // filmstrip entries to appear or go.
            if (auto* b = weak.get())
                b->updateSelectedNode (false);
        };

        properties.push_back (use);

        // The detail entries are listed while filmstrips are on, and also for a node without a
        // parent or during a bulk apply, where the full set of properties is wanted whatever the
        // switch says.
        if ((bool) getStyleProperty (Film::useFilmstrips, false) || ! configNode.getParent().isValid()
            || isApplyingAllProperties())
        {
            properties.push_back (
                Property::make (configNode, Film::filmstrip, Property::AssetFile, {}, "Assets", "Filmstrip"));
            properties.push_back (
                Property::make (configNode, Film::numImagesInFilmstrip, Property::Number, 0, "Assets", "Num Images"));
            properties.push_back (
                Property::make (configNode, Film::flipFilmstrip, Property::Toggle, false, "Assets", "Flip"));
        }
    }

    return properties;
}

// Makes this item's look match the source by writing to its own node, from which the changes come
// back through propertyChanged. With a null undo manager the changes are made but cannot be
// undone.
void GuiItem::copyStyleFrom (GuiItem& source, juce::UndoManager* undoManager)
{
    const auto& sourceNode = source.getNode();

    auto copy = [&] (const juce::Identifier& key) {
        if (sourceNode.hasProperty (key))
            configNode.setProperty (key, sourceNode.getProperty (key), undoManager);
        else
            configNode.removeProperty (key, undoManager);
    };

    for (const auto& key : copyStyleKeys())
        copy (key);

    // The list is built once, before the loop starts writing. The parameter is left out so that
    // the item keeps its own binding; other entries, such as the tooltip, are copied.
    for (const auto& entry : getSettableProperties())
        if (entry.name != foleys::IDs::parameter)
            copy (entry.name);

    const auto sourceColours = source.getColourNames();

    // Only colours that both items name are copied, so no colour is written that this item does
    // not use.
    for (const auto& key : getColourNames())
        if (sourceColours.contains (key))
            copy (key);
}

} // namespace Quorvex::TheOrlith
