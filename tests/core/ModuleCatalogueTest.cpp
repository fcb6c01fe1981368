/*
 * Checks the module tables and the functions that search them. One index refers to the same module
 * in the type id, display name, category and availability tables, so the first test establishes
 * equal sizes and distinct entries. The later tests build on that: they look up positions, turn
 * names into ids, convert legacy ids and find modules with a newer version. Expected positions are
 * written as numbers, so reordering the tables makes these tests fail.
 */
#include <set>

#include <gtest/gtest.h>

#include "core/ModuleCatalogue.h"

namespace Quorvex
{
namespace
{

TEST (ModuleCatalogueTest, TablesAreParallelAndTypeIdsDistinct)
{
    // A wrong size here ends the test, since the loop below walks this table by index.
    ASSERT_EQ (moduleTypeIds.size(), numModuleTypes);
    EXPECT_EQ (moduleDisplayNames.size(), moduleTypeIds.size());
    EXPECT_EQ (moduleCategories.size(), moduleTypeIds.size());
    ASSERT_EQ (moduleAvailableFlags.size(), moduleTypeIds.size());
    // An empty table would pass this too, so it relies on the size check above.
    EXPECT_FALSE (moduleAvailableFlags.contains (false));

    std::set<juce::String> typeIds, displayNames;

    for (int i = 0; i < moduleTypeIds.size(); ++i)
    {
        const auto& typeId = moduleTypeIds.getReference (i);
        EXPECT_TRUE (typeId.startsWith ("qx_cppfx_")) << typeId;
        // insert() returns false in second when the text is already in the set, which exposes a
        // repeated id.
        EXPECT_TRUE (typeIds.insert (typeId).second) << "duplicate " << typeId;
        EXPECT_TRUE (displayNames.insert (moduleDisplayNames[i]).second) << "duplicate " << moduleDisplayNames[i];
    }

    EXPECT_EQ (moduleTypeIds.indexOf (sampleDelayTypeId), 29);
}

TEST (ModuleCatalogueTest, IndexOfTypeId)
{
    struct Case { const char* text; int expected; };

    // Matching is exact and case-sensitive. A legacy qx_rnbofx_ id is not found either, so it has
    // to go through normaliseModuleTypeId before a lookup.
    for (const auto& c : { Case { "qx_cppfx_width", 38 },
                           Case { "qx_cppfx_adaptiveHall", 0 },
                           Case { "qx_cppfx_trevane", 34 },
                           Case { "qx_cppfx_tapeWarmer", 35 },
                           Case { "", -1 },
                           Case { "Width", -1 },
                           Case { "qx_cppfx_widht", -1 },
                           Case { "qx_cppfx_Width", -1 },
                           Case { "qx_rnbofx_width", -1 } })
    {
        EXPECT_EQ (moduleTypeIndexMaps.indexOfTypeId (c.text), c.expected) << c.text;
    }

    // Every position maps back to itself, whichever way it is looked up.
    const ModuleTypeIndexMaps maps;

    // This holds only while ids and names are distinct: if two positions shared a text, at least
    // one could not map back to itself.
    for (int i = 0; i < moduleTypeIds.size(); ++i)
    {
        EXPECT_EQ (maps.indexOfTypeId (moduleTypeIds[i]), i);
        EXPECT_EQ (maps.indexOfDisplayName (moduleDisplayNames[i]), i);
    }
}

TEST (ModuleCatalogueTest, TypeIdForDisplayName)
{
    struct Case { const char* name; const char* expected; };

    // The id can't be derived from the name, as "Vudi Zuri" shows. A different case, a trailing
    // space or a type id in place of a name gives an empty string.
    for (const auto& c : { Case { "Trevane", "qx_cppfx_trevane" },
                           Case { "Vudi Zuri", "qx_cppfx_pureVerb" },
                           Case { "Eq High Cut V2", "qx_cppfx_eqHighCutV2" },
                           Case { "trevane", "" },
                           Case { "Trevane ", "" },
                           Case { "qx_cppfx_trevane", "" },
                           Case { "", "" } })
    {
        EXPECT_EQ (getModuleTypeIdForName (c.name), juce::String (c.expected)) << c.name;
    }
}

TEST (ModuleCatalogueTest, LegacyTypeIdsAreMappedOnlyToKnownModules)
{
    struct Case { const char* text; const char* expected; };

    // The prefix is swapped only at the start of the text and only if the result is in the table.
    // "qx_rnbofx_unknown" would become "qx_cppfx_unknown", which no module has, so it comes back
    // unchanged.
    for (const auto& c : { Case { "qx_rnbofx_gain", "qx_cppfx_gain" },
                           Case { "qx_rnbofx_eqLowCutV2", "qx_cppfx_eqLowCutV2" },
                           Case { "qx_rnbofx_unknown", "qx_rnbofx_unknown" },
                           Case { "qx_rnbofx_", "qx_rnbofx_" },
                           Case { "qx_cppfx_gain", "qx_cppfx_gain" },
                           Case { "xqx_rnbofx_gain", "xqx_rnbofx_gain" },
                           Case { "", "" } })
    {
        EXPECT_EQ (normaliseModuleTypeId (c.text), juce::String (c.expected)) << c.text;
    }
}

TEST (ModuleCatalogueTest, OnlyModulesWithANewerVersionAreOutdated)
{
    // "Saturator Mk2" is no version of "Saturator", and "Eq High Shelf V2" is no
    // version of "Eq Low Shelf": only the two cut filters have newer versions.
    juce::StringArray outdated;

    for (const auto& typeId : moduleTypeIds)
        if (isOutdatedModuleType (typeId))
            outdated.add (typeId);

    // The comparison includes order, so the high cut filter must precede the low cut filter in the
    // table.
    EXPECT_EQ (outdated, juce::StringArray ({ "qx_cppfx_eqHighCut", "qx_cppfx_eqLowCut" }));

    EXPECT_FALSE (isOutdatedModuleType ("qx_cppfx_unknown"));
    EXPECT_FALSE (isOutdatedModuleType ({}));

    // Only a newer version whose availability flag is set counts.
    auto flags = moduleAvailableFlags;
    // Changes a local copy, at the position the V2 id has in the type id table; the shared flags
    // stay as they are.
    flags.set (moduleTypeIds.indexOf ("qx_cppfx_eqHighCutV2"), false);
    EXPECT_FALSE (isOutdatedModuleType ("qx_cppfx_eqHighCut", flags));
    EXPECT_TRUE (isOutdatedModuleType ("qx_cppfx_eqLowCut", flags));
    // With no flags at all, no newer version counts as available, so the older filter is not
    // outdated.
    EXPECT_FALSE (isOutdatedModuleType ("qx_cppfx_eqLowCut", juce::Array<bool>()));
}

} // namespace
} // namespace Quorvex
