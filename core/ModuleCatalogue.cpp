/*
 * Answers lookups over the header's module type tables: text to position, display name to type id,
 * legacy id to current id, and whether a newer version of a type exists. The hash maps are filled
 * once, in the constructor of the shared index object. The free functions get a position from it
 * and use that to index the parallel tables, so those must keep one common order.
 */
#include "core/ModuleCatalogue.h"

namespace Quorvex
{

// The tables read here are declared above moduleTypeIndexMaps in the header and so are built
// before it; moving that object above them would break this.
ModuleTypeIndexMaps::ModuleTypeIndexMaps()
{
    for (int i = 0; i < moduleTypeIds.size(); ++i)
    {
        // emplace keeps the first entry, so a repeated id or name would resolve to its lowest
        // position.
        typeIdToIndex.emplace (moduleTypeIds.getReference (i), i);
        displayNameToIndex.emplace (moduleDisplayNames[i], i);
    }
}

int ModuleTypeIndexMaps::indexOfTypeId (const juce::String& typeId) const
{
    const auto it = typeIdToIndex.find (typeId);
    return it != typeIdToIndex.end() ? it->second : -1;
}

int ModuleTypeIndexMaps::indexOfDisplayName (const juce::String& displayName) const
{
    const auto it = displayNameToIndex.find (displayName);
    return it != displayNameToIndex.end() ? it->second : -1;
}

//==============================================================================
juce::String getModuleTypeIdForName (const juce::String& displayName)
{
    const auto index = moduleTypeIndexMaps.indexOfDisplayName (displayName);
    return index >= 0 ? moduleTypeIds[index] : juce::String();
}

juce::String normaliseModuleTypeId (const juce::String& typeId)
{
    if (typeId.startsWith (ModuleTypeId::legacyPrefix))
    {
        const auto candidate = ModuleTypeId::prefix + typeId.substring (ModuleTypeId::legacyPrefix.length());

        // "qx_rnbofx_gain" becomes "qx_cppfx_gain", which is listed; a legacy id whose tail is not
        // listed comes back as it was.
        if (moduleTypeIndexMaps.indexOfTypeId (candidate) >= 0)
            return candidate;
    }

    return typeId;
}

//==============================================================================
namespace
{
    struct VersionedName
    {
        juce::String base;
        int version = 1;
    };

    // "Eq High Cut V2" is version 2 of "Eq High Cut"; "Saturator Mk2" is version 1 of itself.
    VersionedName splitVersion (const juce::String& displayName)
    {
        const auto lastSpace = displayName.lastIndexOfChar (' ');

        if (lastSpace >= 0)
        {
            const auto lastWord = displayName.substring (lastSpace + 1);
            const auto number = lastWord.substring (1);

            // A bare "V" and "V2b" both fail here and the name stays whole; "V0" passes but is
            // turned down by the range check below.
            if ((lastWord.startsWithChar ('V') || lastWord.startsWithChar ('v')) && number.isNotEmpty()
                && number.containsOnly ("0123456789"))
            {
                const auto version = number.getIntValue();

                if (version >= 1)
                    return { displayName.substring (0, lastSpace), version };
            }
        }

        return { displayName, 1 };
    }
}

bool isOutdatedModuleType (const juce::String& typeId) { return isOutdatedModuleType (typeId, moduleAvailableFlags); }

bool isOutdatedModuleType (const juce::String& typeId, const juce::Array<bool>& availableFlags)
{
    const auto index = moduleTypeIndexMaps.indexOfTypeId (typeId);

    if (index < 0)
        return false;

    const auto own = splitVersion (moduleDisplayNames[index]);
    const auto& category = moduleCategories[index];

    for (int i = 0; i < moduleTypeIds.size(); ++i)
    {
        if (! availableFlags[i] || moduleCategories[i] != category)
            continue;

        const auto other = splitVersion (moduleDisplayNames[i]);

        // A type never outdates itself, as its own version is not higher. "Eq High Cut" (version
        // 1) is outdated by "Eq High Cut V2", while "Eq Low Shelf" shares its base with no other
        // type.
        if (other.base == own.base && other.version > own.version)
            return true;
    }

    return false;
}

} // namespace Quorvex
