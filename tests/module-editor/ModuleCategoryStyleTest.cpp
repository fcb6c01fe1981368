#include "module-editor/ModuleCategoryStyle.h"

#include "core/ModuleCatalogue.h"

#include <gtest/gtest.h>

namespace
{
using Quorvex::findModuleCategoryStyle;
using Quorvex::moduleCategoryStyles;

TEST (ModuleCategoryStyle, EveryModuleCategoryHasAStyleOfItsOwn)
{
    // Not the fallback: a category spelt differently here would draw its editor in the
    // first style's colours.
    for (int i = 0; i < Quorvex::moduleTypeIds.size(); ++i)
        EXPECT_EQ (findModuleCategoryStyle (Quorvex::moduleCategories[i]).name, Quorvex::moduleCategories[i]) << Quorvex::moduleTypeIds[i];
}

TEST (ModuleCategoryStyle, CategoriesAreFoundByExactNameElseTheFirstStyle)
{
    const auto& dynamics = findModuleCategoryStyle ("Dynamics");
    EXPECT_EQ (dynamics.name, "Dynamics");
    EXPECT_EQ (dynamics.colour2, juce::Colour (0xfffbd119));

    // Styles of categories no module uses can still be found by name.
    EXPECT_EQ (findModuleCategoryStyle ("Texture").name, "Texture");

    for (const auto* unknown : { "", "dynamics", "Reverb" })
    {
        const auto& style = findModuleCategoryStyle (unknown);
        EXPECT_EQ (&style, &moduleCategoryStyles[0]) << unknown;
        EXPECT_EQ (style.name, "Delay & Reverb");
    }

    // "Utility", "Routing" and "System" share colours but keep their own styles.
    const auto& utility = findModuleCategoryStyle ("Utility");
    const auto& routing = findModuleCategoryStyle ("Routing");
    const auto& system = findModuleCategoryStyle ("System");
    EXPECT_EQ (system.name, "System");
    EXPECT_NE (&system, &utility);
    EXPECT_NE (&system, &routing);
    EXPECT_NE (&utility, &routing);
    EXPECT_EQ (system.colour1, utility.colour1);
    EXPECT_EQ (routing.colour2, utility.colour2);
}

TEST (ModuleCategoryStyle, EveryStyleNameIsUniqueAndTheTableKeepsItsOrder)
{
    // A second row of one name could never be found.
    for (const auto& style : moduleCategoryStyles)
        EXPECT_EQ (&findModuleCategoryStyle (style.name), &style) << style.name;

    // Lookups go in table order; the rows no module category uses keep their places.
    const juce::StringArray names { "Delay & Reverb", "Saturation & Crunch", "Dynamics",   "Filters & EQ",
                                    "EQ Kit",         "Modulation UNUSED",   "Move & Modulate", "Texture",
                                    "Pitch & Time",   "Routing",             "Spatial & Stereo", "Time UNUSED",
                                    "Utility",        "System" };
    ASSERT_EQ ((int) std::size (moduleCategoryStyles), names.size());

    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ (moduleCategoryStyles[i].name, names[i]) << i;

    const auto& modulation = findModuleCategoryStyle ("Modulation UNUSED");
    EXPECT_EQ (modulation.colour1, juce::Colour (0xffda76dd));
    EXPECT_EQ (modulation.colour3, juce::Colour (0xffca84cd));
    const auto& time = findModuleCategoryStyle ("Time UNUSED");
    EXPECT_EQ (time.colour2, juce::Colour (0xff0685e0));
    EXPECT_EQ (time.colour5, juce::Colour (0xff0685e0));
}
} // namespace
