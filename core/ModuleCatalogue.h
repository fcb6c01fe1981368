#pragma once

#include "core/ModuleTypes.h"

#include <unordered_map>

#include <juce_core/juce_core.h>

/*  The catalogue of the rack's module types, as the rest of the system reads it: the type
    ids, display names and categories of core/ModuleTypes.h in its order, and the lookups
    by type id and by display name. Positions are those of that list (the order of the
    module registry) and are what the index lookups return. Every type listed is
    available: the registry builds a module for each.
*/

namespace Quorvex
{

/** The type id of every module, by its name in core/ModuleTypes.h. */
namespace ModuleTypeId
{
#define QELTA_MODULE_TYPE_ID(name, Module, displayName, category) \
    inline const juce::String name { ModuleType::name.typeId };
    QELTA_MODULE_TYPES (QELTA_MODULE_TYPE_ID)
#undef QELTA_MODULE_TYPE_ID

    /** Prefix of every module type id. */
    inline const juce::String prefix { QELTA_MODULE_TYPE_ID_PREFIX };

    /** Prefix of type ids written by older versions; read as `prefix`. */
    inline const juce::String legacyPrefix { "qx_rnbofx_" };
}

/** The type ids in catalogue order. */
inline const juce::Array<juce::String> moduleTypeIds {
#define QELTA_MODULE_TYPE_ID_ENTRY(name, Module, displayName, category) ModuleTypeId::name,
    QELTA_MODULE_TYPES (QELTA_MODULE_TYPE_ID_ENTRY)
#undef QELTA_MODULE_TYPE_ID_ENTRY
};

/** Display names; entry i belongs to moduleTypeIds[i]. */
inline const juce::StringArray moduleDisplayNames = [] {
    juce::StringArray names;

    for (const auto& type : moduleTypes)
        names.add (type.name);

    return names;
}();

/** Categories; entry i belongs to moduleTypeIds[i]. */
inline const juce::StringArray moduleCategories = [] {
    juce::StringArray categories;

    for (const auto& type : moduleTypes)
        categories.add (type.category);

    return categories;
}();

/** Whether each type counts as an available version when a node looks for a newer version
    of its module; entry i belongs to moduleTypeIds[i]. Every type is available: the
    registry builds a module for each. */
inline const juce::Array<bool> moduleAvailableFlags = [] {
    juce::Array<bool> flags;

    for (int i = 0; i < numModuleTypes; ++i)
        flags.add (true);

    return flags;
}();

//==============================================================================
/** Position lookups into the catalogue, by type id and by display name. */
class ModuleTypeIndexMaps
{
public:
    ModuleTypeIndexMaps();

    /** The position of a type id, or -1 when the text is no catalogue type id. */
    int indexOfTypeId (const juce::String& typeId) const;

    /** The position of a display name, or -1 when the text is no display name. */
    int indexOfDisplayName (const juce::String& displayName) const;

private:
    struct StringHash
    {
        size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hash(); }
    };

    std::unordered_map<juce::String, int, StringHash> typeIdToIndex, displayNameToIndex;
};

inline const ModuleTypeIndexMaps moduleTypeIndexMaps;

/** The type id of the latency-compensation module. */
inline const juce::String sampleDelayTypeId { ModuleTypeId::sampleDelay };

/** The type id whose display name is given (exact, case-sensitive), or an empty
    text when the name is no module's display name.
*/
juce::String getModuleTypeIdForName (const juce::String& displayName);

/** Maps a type id with the legacy prefix to the current prefix when the result is a
    catalogue type id; returns every other text unchanged.
*/
juce::String normaliseModuleTypeId (const juce::String& typeId);

/** True when a newer version of the given module is available: another type whose
    availability flag is set, of the same category and base name, has a higher "V" version.
    A display name whose last word is "V" or "v" followed by a number of at least 1 carries
    that version and has the text before it as base name; any other name is version 1 of
    itself. Type ids outside the catalogue are never outdated. The flags are
    moduleAvailableFlags unless others are given (one per catalogue entry; a missing entry
    counts as not available).
*/
bool isOutdatedModuleType (const juce::String& typeId);
bool isOutdatedModuleType (const juce::String& typeId, const juce::Array<bool>& availableFlags);

} // namespace Quorvex
