/*
 * Turns list parameters into canvas controls: a drop-down box, buttons bound to one entry, and a
 * button that steps through the entries, plus a toggle tied to a GUI setting. updateParameter
 * drops the old attachment and builds a new one, which carries values both ways: parameter changes
 * arrive in show, user actions leave as a gesture around setValueNotifyingHost. Without a
 * parameter, the drop-down fills itself from node properties and keeps its choice in
 * connectedValue. Programmatic updates are silent or guarded by a flag, so showing a value does
 * not write it back.
 */
#include "canvas/widgets/ListComponents.h"

#include "canvas/core/CanvasBuilder.h"
#include "canvas/core/CanvasIds.h"
#include "core/Identifiers.h"
#include "platform/gui-kit/KitIds.h"

#include <cmath>

namespace Quorvex::TheOrlith
{

namespace
{
    using Property = foleys::SettableProperty;
    namespace Roles = Ids::Assets;


    // For example 1.4 gives 1, 2.5 gives 2 and 3.5 gives 4.
    int nearestEven (float v)
    {
        return (int) std::nearbyint (v); // the default rounding mode takes halves to even
    }

    // The hex digits are read as ARGB, alpha first: "ff0000" without an alpha pair becomes
    // 0x00ff0000, which is fully transparent.
    juce::Colour colourFromText (const juce::var& value)
    {
        return juce::Colour ((juce::uint32) value.toString().getHexValue32());
    }

    // Scales the asset's drawing to the largest size that fits the area with its proportions kept,
    // and centres it. A 50 x 20 drawing in a 200 x 40 area gets min (4, 2) = 2 and becomes 100 x
    // 40.
    juce::Rectangle<int> fittedContent (const AssetPtr& asset, juce::Rectangle<int> area, juce::Rectangle<int> fallback)
    {
        if (asset == nullptr)
            return fallback;

        // An asset without a drawable yields an empty rectangle, unlike a null asset, which yields
        // the fallback.
        if (asset->getDrawable() == nullptr)
            return {};

        const auto bounds = asset->getTransformedBounds();
        const auto w = bounds.getWidth(), h = bounds.getHeight();

        // Bounds without width or height are returned unscaled, because the scale below divides by
        // both.
        if (w <= 0.0f || h <= 0.0f)
            return bounds.toNearestInt();

        const auto scale = juce::jmin ((float) area.getWidth() / w, (float) area.getHeight() / h);
        return juce::Rectangle<float> (w * scale, h * scale).withCentre (area.toFloat().getCentre()).toNearestInt();
    }
}

//==============================================================================
ListComponent::ListAttachment::ListAttachment (juce::RangedAudioParameter& p, juce::ComboBox& b)
    : parameter (p),
      box (b),
      link (p, [this] (float plain) { show (parameter.convertTo0to1 (plain)); })
{
    // Construction leaves the box's entries alone; the owner calls refillItems afterwards to fill
    // it and select the current value.
    box.addListener (this);
}

// The box is held by reference, so it must still exist when the attachment is destroyed.
ListComponent::ListAttachment::~ListAttachment() { box.removeListener (this); }

// Converting to the plain value and back moves the input onto a legal step of the parameter. show
// and comboBoxChanged both pass through here, so they work with the same legal values.
float ListComponent::ListAttachment::snapped (float normalised) const
{
    return parameter.convertTo0to1 (parameter.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
}

// Rebuilds the entries from the parameter's own step texts. A continuous parameter or one with a
// single step leaves the box empty, and show then does nothing.
void ListComponent::ListAttachment::refillItems()
{
    // Held until the method returns, so neither the clearing nor the selection made by show at the
    // end is taken for a user's choice.
    const juce::ScopedValueSetter<bool> ignore (ignoreCallbacks, true);
    box.clear (juce::dontSendNotification);

    const int n = parameter.getNumSteps();

    if (parameter.isDiscrete() && n > 1)
    {
        for (int i = 0; i < n; ++i)
        {
            // Step i sits at i / (n - 1) in the normalised range: with 5 steps, entry 2 asks for
            // the text at 0.5. The n > 1 test above keeps the divisor from being zero.
            auto text = parameter.getText ((float) i / (float) (n - 1), 128);

            if (parameter.getLabel().isNotEmpty())
                text << " " << parameter.getLabel();

            // Ids start at 1 because a ComboBox reserves id 0 for "nothing selected".
            box.addItem (text, i + 1);
        }
    }

    show (parameter.getValue());
}

void ListComponent::ListAttachment::show (float normalised)
{
    const int n = box.getNumItems();

    if (n == 0)
        return;

    const auto v = snapped (normalised);
    // The inverse of the mapping in refillItems: with 5 entries, 0.5 becomes 4 * 0.5 = index 2.
    // The clamp keeps the index inside the list.
    const auto index = juce::jlimit (0, n - 1, nearestEven ((float) (n - 1) * v));

    if (index != box.getSelectedItemIndex())
    {
        // The setter restores the previous value, so when refillItems has already raised the flag
        // it stays raised after this block.
        const juce::ScopedValueSetter<bool> ignore (ignoreCallbacks, true);
        // The notification has to be synchronous: it reaches comboBoxChanged while the flag is up.
        // An asynchronous one would arrive after the flag was restored and be handled as a user's
        // choice.
        box.setSelectedItemIndex (index, juce::sendNotificationSync);
    }
}

void ListComponent::ListAttachment::comboBoxChanged (juce::ComboBox*)
{
    const int n = box.getNumItems();
    const int index = box.getSelectedItemIndex();

    // A negative index means that the box's text belongs to no entry, so there is no value to
    // send.
    if (ignoreCallbacks || n == 0 || index < 0)
        return;

    // The entry's place in the list, never outside [0, 1] even when the list changed.
    const auto v = snapped (n > 1 ? juce::jlimit (0.0f, 1.0f, (float) index / (float) (n - 1)) : 0.0f);
    const auto current = parameter.getValue();

    // Choosing the value the parameter already has sends nothing, so the host sees no empty
    // gesture.
    if (! juce::approximatelyEqual (v, current))
    {
        // The begin and end calls frame the change, so that the host can treat it as one user
        // edit.
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (v);
        parameter.endChangeGesture();
    }
}

//==============================================================================
ListComponent::ListComponent (CanvasBuilder& b, juce::ValueTree node) : GuiItem (b, std::move (node))
{
    assetSet = createAssetSet (AssetSet::roleA);
    registerColour ("ListComponentTextColourId", juce::ComboBox::textColourId, "Text Colour", juce::Colours::white,
                    "Box");
    addAndMakeVisible (comboBox);

    assetSet->roleCaptions = Ids::Assets::backgroundRoles;
    setDefaultAssets (*assetSet, getCanvasState(),
                      { { Roles::normalImageA, "List_Default_Normal_svg" },
                        { Roles::overImageA, "List_Default_Hover_svg" },
                        { Roles::downImageA, "List_Default_Click_svg" } });

    // Registered once here: a juce::Value keeps its listeners when referTo points it at another
    // source, so setConnectedValue need not register again.
    connectedValue.addListener (this);
    setRequiredParameterKind (listKind);
}

ListComponent::~ListComponent()
{
    connectedValue.removeListener (this);
    // The attachment's destructor unregisters from comboBox, so it has to run while the box is
    // alive.
    attachment.reset();
}

// The number corresponds to popupDirectionChoices: 0 for no preference, 1 for upwards, 2 for
// downwards.
int ListComponent::getPreferredPopupDirection() const
{
    return (int) getStyleProperty (Ids::Item::preferredPopupDirection, false);
}

std::vector<foleys::SettableProperty> ListComponent::getSettableProperties() const
{
    auto properties = GuiItem::getSettableProperties();

    auto parameter = Property::make (configNode, foleys::IDs::parameter, Property::Choice);
    parameter.menuCreator = builder.createParameterMenuLambda();
    properties.push_back (parameter);
    boxFont.addSettableProperties (properties, "Box");
    itemFont.addSettableProperties (properties, "Popup");

    auto direction =
        Property::make (configNode, Ids::Item::preferredPopupDirection, Property::Choice, 0, "Popup", "Direction");
    direction.menuCreator = Menu::createLambda (popupDirectionChoices, getPreferredPopupDirection());
    properties.push_back (direction);
    properties.push_back (Property::make (configNode, Ids::Item::popupMenuBackgroundColour, Property::Colour,
                                          Ids::Canvas::listPopupBackgroundColour.toString(), "Popup",
                                          "Background Colour"));
    properties.push_back (Property::make (configNode, Ids::Item::selectedItemBackgroundColour, Property::Colour,
                                          Ids::Canvas::listPopupHighlightColour.toString(), "Popup",
                                          "Selected Background Colour"));
    properties.push_back (Property::make (configNode, Ids::Item::popupMenuTextColour, Property::Colour,
                                          Ids::Canvas::listPopupTextColour.toString(), "Popup", "Text Colour"));
    // Beyond the three pop-up colours: a frame around the open list (none by default), which
    // the built-in canvas uses to set its menus off from the knobs beneath them.
    properties.push_back (Property::make (configNode, Ids::Item::popupMenuBorderColour, Property::Colour, "00000000",
                                          "Popup", "Border Colour"));
    assetSet->addSettableProperties (properties, configNode);
    return properties;
}

// The box's area follows the drawing of the first role's asset, scaled to the item, and falls back
// to the base class's bounds when there is no such asset. getContentBounds returns the same
// rectangle.
juce::Rectangle<int> ListComponent::getClientBounds() const
{
    return fittedContent (assetSet->getFirstRoleAsset(), getLocalBounds(), GuiItem::getClientBounds());
}

void ListComponent::update (const juce::Identifier& property)
{
    const auto value = getStyleProperty (property, false);

    // Asset properties are tried first; a property the asset set accepts goes no further.
    if (updateAssetProperty (assetSet, property, value))
        return;

    if (property == Ids::Item::popupMenuBackgroundColour)
        popupBackgroundColour = colourFromText (value);
    else if (property == Ids::Item::selectedItemBackgroundColour)
        selectedItemBackgroundColour = colourFromText (value);
    else if (property == Ids::Item::popupMenuTextColour)
        popupTextColour = colourFromText (value);
    else if (property == Ids::Item::popupMenuBorderColour)
        popupBorderColour = colourFromText (value);
    else if (property == Ids::Item::listItems)
        updateComboBoxItems();
    else if (! boxFont.update (property))
        itemFont.update (property);
}

// Dropping the old attachment first unregisters it from the box before a new one is added. With an
// unknown id the attachment stays null, and updateComboBoxItems then builds the list from the
// node's own items.
void ListComponent::updateParameter (const juce::String& id)
{
    attachment.reset();

    if (auto* parameter = getMagicState().getParameter (id))
    {
        attachment = std::make_unique<ListAttachment> (*parameter, comboBox);
        attachment->refillItems();
    }
}

void ListComponent::fontInfoChanged (FontInfo& info)
{
    if (&info == &boxFont)
    {
        // The look-and-feel lays the box's label out from the font's justification.
        comboBox.setJustificationType (juce::Justification (boxFont.justification));
        comboBox.repaint();
    }

    // ComboBox::resized positions the label through the look-and-feel, so calling it directly lays
    // the text out again although the size is unchanged.
    comboBox.resized();
}

void ListComponent::setConnectedValue (juce::Value& value, bool isConnected)
{
    connectedValue.referTo (value);

    // Refilling also selects the entry for the new value and installs the handler that writes
    // choices back.
    if (isConnected)
        updateComboBoxItems();
}

void ListComponent::valueChanged (juce::Value& value)
{
    // Compared by source, not by address, because JUCE may pass the listener a copy of the
    // registered Value.
    if (value.refersToSameSourceAs (connectedValue))
        selectFromConnectedValue();
}

void ListComponent::updateComboBoxItems()
{
    // A bound parameter takes precedence over the node's item list.
    if (attachment != nullptr)
    {
        attachment->refillItems();
        return;
    }

    // With a handler left from an earlier call, a synchronous notification would write the empty
    // selection into connectedValue. The asynchronous one runs after the list has been refilled
    // and the selection restored below.
    comboBox.clear (juce::sendNotificationAsync);

    // Entries are separated by semicolons, trimmed, and dropped when blank: "Low; Mid ;;High"
    // gives Low, Mid and High.
    juce::StringArray entries;
    entries.addTokens (getStyleProperty (Ids::Item::listItems, false).toString(), ";", {});
    entries.trim();
    entries.removeEmptyStrings (true);

    const auto ids = getStyleProperty (Ids::Item::listItemIds, false);
    const auto* idArray = ids.getArray();

    // The ids are used only when there is exactly one per entry; otherwise the entries are
    // numbered by position. The pointer refers into ids, which therefore has to stay in scope.
    if (idArray != nullptr && idArray->size() == entries.size())
    {
        // Id 0 is reserved by ComboBox, so a list whose first id is 0 is shifted up by one: ids 0,
        // 1, 2 become 1, 2, 3 in the box, and idOffset is subtracted again when a choice is
        // stored. Ids 5, 7 stay as they are. The isEmpty test must come first, as it guards the
        // access to element 0.
        idOffset = idArray->isEmpty() || (int) idArray->getReference (0) == 0 ? 1 : 0;

        for (int i = 0; i < entries.size(); ++i)
            comboBox.addItem (entries[i], (int) idArray->getReference (i) + idOffset);
    }
    else
    {
        // Without matching ids the stored number is the position counted from 1, so the third
        // entry stores 3.
        idOffset = 0;

        for (int i = 0; i < entries.size(); ++i)
            comboBox.addItem (entries[i], i + 1);
    }

    selectFromConnectedValue();

    comboBox.onChange = [this] {
        // The type already held by the connected value decides what is stored: text stays text,
        // anything else receives the id with the offset removed.
        if (connectedValue.getValue().isString())
            connectedValue = comboBox.getText().trim();
        else
            connectedValue = comboBox.getSelectedId() - idOffset;
    };
}

// The counterpart of the onChange handler: text is matched by content, a number by id after adding
// idOffset. Both calls are silent, so a change of the value does not come back as a new choice.
void ListComponent::selectFromConnectedValue()
{
    const auto value = connectedValue.getValue();

    if (value.isString())
        comboBox.setText (value.toString(), juce::dontSendNotification);
    else
        comboBox.setSelectedId ((int) value + idOffset, juce::dontSendNotification);
}

//==============================================================================
ButtonListAttachment::ButtonListAttachment (ListButtonComponentBase& i, juce::RangedAudioParameter& p, juce::Button& b,
                                            int index)
    : item (&i),
      parameter (&p),
      button (&b),
      itemIndex (index),
      link (p, [this] (float plain) { show (parameter->convertTo0to1 (plain)); })
{
    // The raw pointers to item, parameter and button are not owned; all three must outlive the
    // attachment.
    button->addListener (this);
}

ButtonListAttachment::~ButtonListAttachment() { button->removeListener (this); }

// Entry 2 of 5 gives 2 / 4 = 0.5. A list of one step gives 0, which also avoids dividing by zero,
// and a negative index is clamped to 0.
float ButtonListAttachment::valueForEntry (int index, int numSteps)
{
    return numSteps > 1 ? juce::jlimit (0.0f, 1.0f, (float) index / (float) (numSteps - 1)) : 0.0f;
}

void ButtonListAttachment::show (float normalised)
{
    // A toggling button compares its index with the rounded plain value, so the parameter's plain
    // values must be the entry numbers, counted from 0. Other buttons redraw through the virtual
    // updateButtonText, which for the cycle button also renews the images.
    if (button->getClickingTogglesState())
        button->setToggleState (itemIndex == nearestEven (parameter->convertFrom0to1 (normalised)),
                                juce::dontSendNotification);
    else
        item->updateButtonText();
}

void ButtonListAttachment::buttonClicked (juce::Button*)
{
    if (button->getClickingTogglesState())
    {
        // JUCE has already flipped the toggle state when this is called, so "on" means the user
        // has just picked this entry.
        if (button->getToggleState())
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (valueForEntry (itemIndex, parameter->getNumSteps()));
            parameter->endChangeGesture();
        }
        else
        {
            // Clicking the entry that is already selected has just switched it off. The parameter
            // has not changed, so showing its value switches the button on again.
            show (parameter->getValue());
        }

        return;
    }

    auto range = parameter->getNormalisableRange();
    const auto v = range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue()));
    // Advances by one interval and wraps past the end. With the range 0 to 3 and interval 1, 1
    // gives fmod (2, 4) = 2 and 3 gives fmod (4, 4) = 0. The extra interval in the divisor makes
    // the end value a stop of its own instead of wrapping onto the start.
    auto next = range.start + std::fmod (v - range.start + range.interval, (range.end - range.start) + range.interval);

    // A range of zero width with no interval makes the divisor 0 and fmod returns NaN; the start
    // value is used instead.
    if (! std::isfinite (next))
        next = range.start;

    next = range.snapToLegalValue (next);
    const auto value = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (next));

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (value);
    parameter->endChangeGesture();
}

//==============================================================================
ListButtonComponentBase::ListButtonComponentBase (CanvasBuilder& b, juce::ValueTree node, bool withDefaults)
    : ButtonComponentBase (b, std::move (node))
{
    setRequiredParameterKind (listKind);
    // Defaults already in the set are discarded, so the off/on images are present only when the
    // subclass asks for them through withDefaults. The button images are rebuilt last, once the
    // set is final.
    assetSet->defaultAssets.clear();
    assetSet->inheritProperties = true;

    if (withDefaults)
        setOffOnDefaultAssets (*assetSet, getCanvasState(), "ListButton_Default");

    updateButtonImages();
}

ListButtonComponentBase::~ListButtonComponentBase() { attachment.reset(); }

std::vector<foleys::SettableProperty> ListButtonComponentBase::getSettableProperties() const
{
    std::vector<foleys::SettableProperty> properties;
    addButtonProperties (properties, true, true);
    return properties;
}

void ListButtonComponentBase::updateParameter (const juce::String& id)
{
    attachment.reset();
    auto* parameter = getMagicState().getParameter (id);

    if (parameter == nullptr)
        return;

    // Without an index property the button stands for no single entry, and -1 makes
    // updateButtonText show the parameter's current value.
    const int index = configNode.hasProperty (Ids::Item::listButtonItemIndex)
                        ? (int) configNode.getProperty (Ids::Item::listButtonItemIndex)
                        : -1;

    // Entries count from 0, so a list of 4 steps accepts up to 3. A refused index leaves the
    // attachment null, and the button stays unbound and draggable.
    if (index >= parameter->getNumSteps())
    {
        showWarning ("Out of range");
        resized();
        return;
    }

    showWarning ({});
    resized();
    attachment = std::make_unique<ButtonListAttachment> (*this, *parameter, button, index);
    // Shows the present value straight away instead of waiting for the parameter's next change.
    attachment->show (parameter->getValue());
}

void ListButtonComponentBase::updateButtonText()
{
    if (attachment != nullptr && (bool) getStyleProperty (CanvasIds::drawText, true))
    {
        auto& p = attachment->getParameter();
        const auto index = attachment->getItemIndex();
        // A button for a fixed entry keeps that entry's name whatever the parameter's value; an
        // index below 0 follows the value.
        const auto v = index < 0 ? p.getValue() : ButtonListAttachment::valueForEntry (index, p.getNumSteps());
        const auto text = p.getText (v, 128);

        if (text != button.getButtonText())
        {
            button.setButtonText (text);
            button.repaint();
        }

        return;
    }

    // Unbound, or with text drawing turned off, the button loses any text left from before.
    if (button.getButtonText().isNotEmpty())
    {
        button.setButtonText ({});
        button.repaint();
    }
}

//==============================================================================
CycleListButtonComponent::CycleListButtonComponent (CanvasBuilder& b, juce::ValueTree node)
    : ListButtonComponentBase (b, std::move (node), false)
{
    // Not toggling is what selects the stepping branch in ButtonListAttachment::buttonClicked and
    // the text and image refresh in its show.
    button.setClickingTogglesState (false);
    assetSets.removeFirstMatchingValue (assetSet);
}

CycleListButtonComponent::~CycleListButtonComponent()
{
    // The link goes before the sets, because its callback calls updateButtonText on this item.
    attachment.reset();
    entryAssetSets.clear();
}

// Entry 0 is "Assets 01" and entry 9 is "Assets 10". getStateImage builds node property keys from
// this name, so a different format would no longer match properties stored under the old one.
juce::String CycleListButtonComponent::entrySetName (int entry)
{
    return "Assets " + juce::String (entry + 1).paddedLeft ('0', 2);
}

int CycleListButtonComponent::getCurrentEntry() const
{
    if (attachment == nullptr)
        return 0;

    auto& p = attachment->getParameter();
    return nearestEven (p.convertFrom0to1 (p.getValue()));
}

std::vector<foleys::SettableProperty> CycleListButtonComponent::getSettableProperties() const
{
    std::vector<foleys::SettableProperty> properties;
    addButtonProperties (properties, false, true);

    // With filmstrips in use the per-entry images are not offered for editing.
    if (! (bool) getStyleProperty (Ids::Filmstrip::useFilmstrips, false))
        for (auto* set : entryAssetSets)
            set->addSettableProperties (properties, configNode);

    return properties;
}

void CycleListButtonComponent::update (const juce::Identifier& property)
{
    const auto value = getStyleProperty (property, true);

    for (auto* set : entryAssetSets)
        if (updateAssetProperty (set, property, value))
            return;

    ButtonComponentBase::update (property);
}

// Replaces the base version: the index is fixed at -1, and the number of entry sets is matched to
// the parameter's steps.
void CycleListButtonComponent::updateParameter (const juce::String& id)
{
    attachment.reset();
    auto* parameter = getMagicState().getParameter (id);

    if (parameter == nullptr)
        return;

    showWarning ({});
    resized();
    attachment = std::make_unique<ButtonListAttachment> (*this, *parameter, button, -1);
    attachment->show (parameter->getValue());

    // One set per entry of a discrete parameter only: a continuous one has 2^31 "steps".
    const int steps = parameter->isDiscrete() ? juce::jmin (parameter->getNumSteps(), maxEntrySets) : 0;
    const int existing = entryAssetSets.size();

    // Surplus sets leave the item's list but remain in entryAssetSets. Going from 5 entries to 3
    // removes sets 4 and 3 from assetSets, and their images are still there if a longer list is
    // bound later.
    for (int k = existing - 1; k >= steps; --k)
        assetSets.removeFirstMatchingValue (entryAssetSets[k]);

    // Sets an earlier, shorter binding took out of the item's list come back when the list
    // grows again, so the item reports the images of every entry it shows.
    for (int k = 0; k < juce::jmin (steps, existing); ++k)
        assetSets.addIfNotAlreadyThere (entryAssetSets[k]);

    auto& state = getCanvasState();

    while (entryAssetSets.size() < steps)
    {
        // The current size is the index of the set about to be added, so the name must be formed
        // before the add below.
        auto set = createAssetSet (AssetSet::roleA, entrySetName (entryAssetSets.size()));
        set->roleCaptions = Ids::Assets::buttonRoles;
        setDefaultAssets (*set, state,
                          { { Roles::normalImageA, "ListButton_Default_Off_Normal_svg" },
                            { Roles::overImageA, "ListButton_Default_Off_Hover_svg" },
                            { Roles::downImageA, "ListButton_Default_Off_Click_svg" } });
        entryAssetSets.add (set);

        // A set made after the node's properties were applied takes its images now.
        for (auto& role : set->roles)
            updateAssetProperty (set, set->getPropertyFor (role), getStyleProperty (set->getPropertyFor (role), true));
    }
}

void CycleListButtonComponent::updateButtonText()
{
    // Showing a new value can mean a new current entry, so the images are renewed along with the
    // text.
    updateButtonImages();
    ListButtonComponentBase::updateButtonText();
}

std::unique_ptr<juce::Drawable> CycleListButtonComponent::getStateImage (int i)
{
    // The index splits into a state (0 normal, 1 over, 2 down, 3 disabled) and a half: 0 to 3 and
    // 4 to 7 run through the same four states.
    const int r = i % 4;
    const int e = getCurrentEntry();

    if (i < 4 && r > 0)
    {
        const auto set = entrySetName (e);
        static const juce::Identifier* roles[] = { &Roles::normalImageA, &Roles::overImageA, &Roles::downImageA,
                                                   &Roles::disabledImageA };

        // When the node sets its own normal image for this entry but none for the requested state,
        // null is returned, so a default hover or click image is not mixed with the custom one.
        if (configNode.hasProperty (set + ":" + roles[0]->toString())
            && ! configNode.hasProperty (set + ":" + roles[r]->toString()))
            return nullptr;
    }

    // The entry can lie beyond the sets, as with a continuous parameter or entry 130 of a long
    // list; the item's general image for the state is then used. The caller receives a copy
    // because the set keeps its own drawable.
    if (juce::isPositiveAndBelow (e, entryAssetSets.size()))
        if (auto image = AssetSet::getButtonImage (*entryAssetSets[e], r == 1, r == 2, i > 3, r == 3))
            if (image->getDrawable() != nullptr)
                return image->getDrawable()->createCopy();

    return getAssetDrawable (roleForIndex (i));
}

std::unique_ptr<juce::Drawable> CycleListButtonComponent::createFilmstripImage (int i)
{
    if (attachment == nullptr)
        return nullptr;

    const int n = attachment->getParameter().getNumSteps();

    if (n <= 0)
        return nullptr;

    // The strip is divided evenly among the entries. With 12 frames and 4 entries each has 3, so
    // state 1 of entry 2 is frame 1 + 3 * 2 = 7, while state 3 has no frame and gives null. A
    // strip with fewer frames than entries gives 0 here, and so null for each state.
    const int f = getNumFilmstripImages() / n;

    if (i % 4 < f)
        return getFilmstripFrame (i % 4 + f * getCurrentEntry());

    return nullptr;
}

//==============================================================================
InOutGainLinkButtonComponent::InOutGainLinkButtonComponent (CanvasBuilder& b, juce::ValueTree node)
    : ButtonComponentBase (b, std::move (node))
{
    assetSet->defaultAssets.clear();
    // clang-format off
    setDefaultAssets (*assetSet, getCanvasState(), { { Roles::normalImageA, "ButtonLincMeters_Off_Click_svg" },
                                                     { Roles::overImageA, "ButtonLincMeters_Off_Normal_svg" },
                                                     { Roles::downImageA, "ButtonLincMeters_Off__Over_svg" },
                                                     { Roles::normalImageB, "ButtonLincMeters_On_Normal_svg" },
                                                     { Roles::overImageB, "ButtonLincMeters_On_Over_svg" },
                                                     { Roles::downImageB, "ButtonLincMeters_On_Click_svg" } });
    // clang-format on

    updateButtonImages();
    // The toggle state and the GUI-state property now share one value source, so a click writes
    // the setting and an outside change moves the button, with no attachment needed.
    button.getToggleStateValue().referTo (getMagicState().getPropertyAsValue (Ids::Binding::inOutGainLinked));
}

} // namespace Quorvex::TheOrlith
