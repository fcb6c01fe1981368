/*
 * Keeps the font, size, justification and capitals settings of an item and turns them into a
 * juce::Font. update takes one changed property, stores its value and schedules a single
 * asynchronous call to the owner's fontInfoChanged, after which the owner can ask getFont for the
 * result. The same four keys produce the editable entries of getSettableProperties, whose
 * justification menu comes from the table that update uses to translate names. The helpers at the
 * end find a default font, fill combo boxes and recognise preset menu groups.
 */
#include "canvas/core/FontInfo.h"
#include "canvas/core/CanvasState.h"
#include "canvas/core/GuiItem.h"
#include "platform/gui-kit/KitIds.h"

namespace Quorvex::TheOrlith
{

namespace
{
    // The numbers are combined juce::Justification flags: "top-left" is left 1 plus top 8, which
    // makes 9. The order of the table is also the order of the menu.
    const std::vector<std::pair<juce::String, int>>& justificationTable()
    {
        static const std::vector<std::pair<juce::String, int>> table { { "centred", 36 },      { "top-left", 9 },
                                                                       { "centred-left", 33 }, { "bottom-left", 17 },
                                                                       { "centred-top", 12 },  { "centred-bottom", 20 },
                                                                       { "top-right", 10 },    { "centred-right", 34 },
                                                                       { "bottom-right", 18 } };
        return table;
    }
}

FontInfo::FontInfo (GuiItem& ownerItem, juce::Identifier font, juce::Identifier size, juce::Identifier justificationId,
                    juce::Identifier caps)
    : owner (ownerItem),
      fontKey (font),
      fontSizeKey (size),
      justificationKey (justificationId),
      allCapsKey (caps)
{
}

// An update still pending would otherwise call into an object that is gone.
FontInfo::~FontInfo() { cancelPendingUpdate(); }

const juce::StringArray& FontInfo::getJustificationNames()
{
    static const juce::StringArray names = [] {
        juce::StringArray result;

        for (const auto& entry : justificationTable())
            result.add (entry.first);

        return result;
    }();
    return names;
}

int FontInfo::getJustificationFlags (const juce::String& name)
{
    for (const auto& entry : justificationTable())
        if (entry.first == name)
            return entry.second;

    // An unknown name gives 0, no flag at all. An empty text does not get this far, as update
    // takes it as centred.
    return 0;
}

bool FontInfo::update (const juce::Identifier& property)
{
    // A key of this object may itself be null when the item has no such setting, and a null
    // property would then match it.
    if (property.isNull())
        return false;

    const bool handled =
        property == fontKey || property == fontSizeKey || property == justificationKey || property == allCapsKey;

    if (! handled)
        return false;

    const auto value = owner.getStyleProperty (property, false);

    if (property == fontKey)
        fontAsset = owner.getCanvasState().findAsset (value.isVoid() ? juce::var() : juce::var (value.toString()));
    else if (property == fontSizeKey)
        fontSize = (float) (double) value;
    else if (property == justificationKey)
        justification =
            value.toString().isEmpty() ? juce::Justification::centred : getJustificationFlags (value.toString());
    else
        allCaps = (bool) value;

    // Several changes in a row are merged into one call of handleAsyncUpdate, so the owner
    // rebuilds its font once and not per property.
    triggerAsyncUpdate();
    return true;
}

juce::Font FontInfo::getFont (float contentHeight) const
{
    // A size up to 1 is a fraction of the content height: 0.5 in a height of 40 gives 20, while 12
    // stays 12. Without a content height the size is used as it stands.
    const auto height = (contentHeight > 0.0f && fontSize <= 1.0f) ? fontSize * contentHeight : fontSize;
    auto font = (fontAsset != nullptr && fontAsset->isFontAsset()) ? fontAsset->getFont() : juce::Font();
    return font.withHeight (height);
}

void FontInfo::handleAsyncUpdate() { owner.fontInfoChanged (*this); }

std::vector<foleys::SettableProperty> FontInfo::getSettableProperties (const juce::String& group,
                                                                       bool withAllCaps) const
{
    std::vector<foleys::SettableProperty> entries;

    auto add = [&] (const juce::Identifier& key, foleys::SettableProperty::PropertyType type, const juce::var& value,
                    const juce::String& caption) -> foleys::SettableProperty* {
        // A null key means the item lacks this setting, so no entry is made. The returned pointer
        // refers into the vector and is good only until the next entry is added.
        if (key.isNull())
            return nullptr;

        entries.push_back (foleys::SettableProperty::make (owner.getNode(), key, type, value, group, caption));
        return &entries.back();
    };

    auto defaultFont = getDefaultFontAsset (owner.getCanvasState());
    add (fontKey, foleys::SettableProperty::FontChoice, defaultFont != nullptr ? defaultFont->getKey() : juce::String(),
         "Font");

    if (auto* entry = add (justificationKey, foleys::SettableProperty::Choice, "centred", "Justification"))
    {
        std::vector<std::pair<juce::String, int>> items;

        for (const auto& name : getJustificationNames())
            items.emplace_back (name, (int) items.size() + 1);

        entry->menuCreator = Menu::createLambda (items, -1);
    }

    add (fontSizeKey, foleys::SettableProperty::Number, 12.0, "Font Size");

    if (withAllCaps)
        add (allCapsKey, foleys::SettableProperty::Toggle, false, "All Caps");

    return entries;
}

void FontInfo::addSettableProperties (std::vector<foleys::SettableProperty>& properties,
                                      const juce::String& group) const
{
    for (auto& entry : getSettableProperties (group, false))
        properties.push_back (std::move (entry));
}

AssetPtr getDefaultFontAsset (CanvasState& state)
{
    {
        auto& storage = state.getAssetStorage();
        // The lock covers only the search through the stored fonts and is released before the
        // fallback below is requested. A name match alone is not enough: the key must still lead
        // to an asset that holds a font.
        const juce::ScopedLock sl (storage.lock);

        for (const auto& [name, key] : storage.fontAssets)
        {
            if (! name.contains ("Regular"))
                continue;

            auto found = storage.assets.find (key);

            if (found != storage.assets.end() && found->second != nullptr && found->second->isFontAsset())
                return found->second;
        }
    }

    return state.getDefaultAsset (Ids::Fonts::robotoRegular, 0);
}

std::function<void (juce::ComboBox&)> Menu::createLambda (const std::vector<std::pair<juce::String, int>>& items,
                                                          int selectedId)
{
    // The items are captured by value, since the function may be called long after the caller's
    // list is gone.
    return [items, selectedId] (juce::ComboBox& combo) {
        combo.getProperties().set (foleys::IDs::useSelectedItemIdInComboboxLambda, true);

        for (const auto& [text, id] : items)
        {
            // An entry with id 0 cannot be a ComboBox item, but if it is the selected one its text
            // still shows as the placeholder. An id of -1, as the justification menu passes,
            // matches no entry there and sets no text.
            if (id == selectedId)
                combo.setTextWhenNothingSelected (text);

            if (id != 0)
                combo.addItem (text, id);
        }
    };
}

bool isPresetMenuGroup (const juce::ValueTree& node)
{
    if (! node.hasType (foleys::IDs::itemGroup))
        return false;

    // Only direct children count, so a group without children or with a preset menu nested deeper
    // gives false.
    for (const auto& child : node)
        if (child.hasType (Ids::ItemTypes::presetMenuV2) || child.hasType (Ids::ItemTypes::presetMenu))
            return true;

    return false;
}

juce::var getDefaultShowLoadPresetWarning() { return true; }

} // namespace Quorvex::TheOrlith
