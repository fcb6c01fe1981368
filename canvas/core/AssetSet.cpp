/*
 * Keeps one asset for each role of a named set and reports changes to its owner. A property is the
 * set's name, a colon and a role; getAssetForProperty() reads its value from an item, finds the
 * asset and stores it through setAssetForProperty(). Storing calls roleChanged at once and
 * assetsChanged later from the async update, so a burst of changes leads to one call. Reading goes
 * through lookUp(), which prefers a role's own asset to its default.
 */
#include "canvas/core/AssetSet.h"
#include "canvas/core/CanvasIds.h"
#include "canvas/core/GuiItem.h"
#include "platform/gui-kit/MagicGUIBuilder.h"

namespace Quorvex::TheOrlith
{

namespace
{
    namespace Roles = Ids::Assets;

    // Flags can be combined, and the order is fixed: roleA with roleMask gives the four A names
    // and then the mask. getFirstRoleAsset() and the captions depend on this order.
    juce::StringArray rolesForFlags (int flags)
    {
        juce::StringArray names;

        if ((flags & AssetSet::roleA) != 0)
            names.addArray ({ Roles::normalImageA.toString(), Roles::overImageA.toString(),
                              Roles::downImageA.toString(), Roles::disabledImageA.toString() });

        if ((flags & AssetSet::roleB) != 0)
            names.addArray ({ Roles::normalImageB.toString(), Roles::overImageB.toString(),
                              Roles::downImageB.toString(), Roles::disabledImageB.toString() });

        if ((flags & AssetSet::roleMask) != 0)
            names.add (Roles::mask.toString());

        return names;
    }

    // A role that is present but holds null falls through to its default, which is the state each
    // role starts in.
    AssetPtr lookUp (const AssetSet& set, const juce::String& role)
    {
        if (set.assets.contains (role))
            if (auto asset = set.assets[role])
                return asset;

        return set.defaultAssets.contains (role) ? set.defaultAssets[role] : AssetPtr();
    }
}

AssetSet::AssetSet (foleys::MagicGUIBuilder& builderToUse, int roleFlags, const juce::String& setName)
    : builder (&builderToUse),
      name (setName)
{
    addRoles (rolesForFlags (roleFlags));
}

AssetSet::AssetSet (foleys::MagicGUIBuilder& builderToUse, const juce::StringArray& roleNames,
                    const juce::String& setName)
    : builder (&builderToUse),
      name (setName)
{
    addRoles (roleNames);
}

AssetSet::~AssetSet()
{
    // Clears through the setter so that roleChanged still hears of each role that held an asset.
    // The bare role name works as a property here.
    for (const auto& role : roles)
        setAssetForProperty (role, nullptr);

    // Must follow the loop, since clearing a role triggers a new update.
    cancelPendingUpdate();
}

void AssetSet::addRoles (const juce::StringArray& roleNames)
{
    for (const auto& role : roleNames)
    {
        roles.add (role);
        // With the null entry in place, setting null on a fresh role counts as no change and
        // triggers no callback.
        assets.set (role, nullptr);
    }
}

bool AssetSet::isAssetProperty (const juce::Identifier& property) const
{
    const auto text = property.toString();
    // In a set named "button", "button:mask" matches if mask is one of its roles; a bare "mask"
    // does not.
    const auto prefix = name + ":";
    return text.startsWith (prefix) && roles.contains (text.substring (prefix.length()));
}

juce::Identifier AssetSet::setAssetForProperty (const juce::Identifier& property, AssetPtr asset)
{
    const auto text = property.toString();
    // Accepts both forms: "button:mask" gives "mask", and text without the set's prefix is taken
    // as the role itself.
    auto role = text.fromFirstOccurrenceOf (name + ":", false, false);

    if (role.isEmpty())
        role = text;

    // Storing the same asset again stays silent, which spares the owner needless updates.
    if (assets.contains (role) && assets[role] == asset)
        return role;

    assets.set (role, asset);

    // Called after the asset is stored, so the callback can already read the new one.
    if (roleChanged != nullptr)
        roleChanged (role);

    triggerAsyncUpdate();
    return role;
}

juce::Identifier AssetSet::getAssetForProperty (GuiItem& item, const juce::Identifier& property)
{
    // A null identifier tells the caller that the property belongs elsewhere; nothing has changed
    // then.
    if (! isAssetProperty (property))
        return {};

    const auto value = item.getStyleProperty (property, inheritProperties);
    AssetPtr asset;

    // A missing or non-text value leaves the asset null, which clears the role and brings its
    // default back into view.
    if (value.isString())
        asset = item.getCanvasState().findAsset (value);

    return setAssetForProperty (property, asset);
}

AssetPtr AssetSet::getRoleAsset (const juce::String& role) const { return lookUp (*this, role); }

const juce::Drawable* AssetSet::findAssetByReference (const juce::String& reference) const
{
    const auto [setName, role] = splitRoleReference (reference);

    // A reference without a set name matches any set, while one naming another set finds nothing
    // here.
    if (setName.isNotEmpty() && setName != name)
        return nullptr;

    auto asset = lookUp (*this, role);
    // The drawable belongs to the asset and the local reference ends here, so the pointer is good
    // only while the set or someone else holds that asset.
    return asset != nullptr ? asset->getDrawable() : nullptr;
}

AssetPtr AssetSet::getFirstRoleAsset() const { return roles.isEmpty() ? AssetPtr() : lookUp (*this, roles[0]); }

std::pair<juce::String, juce::String> AssetSet::splitRoleReference (const juce::String& reference)
{
    // "button:mask" gives both parts and "mask" gives an empty set name; empty text or more than
    // one colon gives two empty strings.
    const auto tokens = juce::StringArray::fromTokens (reference, ":", {});

    if (tokens.size() == 1)
        return { {}, tokens[0] };

    if (tokens.size() == 2)
        return { tokens[0], tokens[1] };

    return { {}, {} };
}

AssetPtr AssetSet::getButtonImage (const AssetSet& set, bool isMouseOver, bool isMouseDown, bool toggledOn,
                                   bool isDisabled)
{
    // Disabled beats pressed, and pressed beats hover: a disabled button that is toggled on asks
    // for disabledImageB even while the mouse is down.
    const auto& role = isDisabled  ? (toggledOn ? Roles::disabledImageB : Roles::disabledImageA)
                     : isMouseDown ? (toggledOn ? Roles::downImageB : Roles::downImageA)
                     : isMouseOver ? (toggledOn ? Roles::overImageB : Roles::overImageA)
                                   : (toggledOn ? Roles::normalImageB : Roles::normalImageA);

    // A default for the exact state wins over the set's own normal image, because lookUp() tries
    // both maps before the fallback. The fallback stays on the same toggle side, so B never falls
    // back to A.
    if (auto asset = lookUp (set, role.toString()))
        return asset;

    return lookUp (set, (toggledOn ? Roles::normalImageB : Roles::normalImageA).toString());
}

void AssetSet::addSettableProperties (std::vector<foleys::SettableProperty>& properties,
                                      const juce::ValueTree& node) const
{
    // Roles and captions are paired by index, so both lists must keep the same order.
    for (int i = 0; i < roles.size(); ++i)
    {
        const auto& role = roles[i];
        auto entry = foleys::SettableProperty::make (node, getPropertyFor (role), foleys::SettableProperty::AssetFile,
                                                     {}, name, roleCaptions[i]);
        entry.filePatterns = Ids::Assets::imageFilePatterns;
        // A normal image or the mask gets 2 + 1 = 3 and the other roles 2, before the inheritance
        // flag is added.
        entry.flags = 2
                    + ((role == Roles::normalImageA.toString() || role == Roles::normalImageB.toString()
                        || role == Roles::mask.toString())
                           ? 1
                           : 0)
                    + (inheritProperties ? foleys::SettableProperty::mayInherit : 0);

        // The default is given as the asset's key, not its name; a role without one leaves
        // defaultValue untouched.
        if (defaultAssets.contains (role))
            if (auto asset = defaultAssets[role])
                entry.defaultValue = asset->getKey();

        properties.push_back (std::move (entry));
    }
}

void AssetSet::handleAsyncUpdate()
{
    if (assetsChanged != nullptr)
        assetsChanged();
}

} // namespace Quorvex::TheOrlith
