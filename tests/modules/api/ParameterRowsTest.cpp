/*
 * Checks the builder functions slider, list and toggle by comparing the rows they produce with
 * rows written out by hand. The comparison goes field by field and covers the defaults a builder
 * fills in as well as the values set through the chained calls. One row is also built and checked
 * at compile time, so a builder that can no longer run there breaks the build instead of a test.
 */
#include "modules/api/ParameterRows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
using namespace Quorvex;
using namespace Quorvex::CppFx;

// Lets rows be compared by their characters instead of their pointers, and keeps a null pointer
// distinct from an empty text. A builder that leaves a unit null where "" is expected therefore
// fails.
std::string text (const char* t) { return t == nullptr ? "<null>" : t; }

/** Every field of the two rows, named, so that a failure says which one differs. */
void expectSameRow (const CppModuleParameterRow& built, const CppModuleParameterRow& expected)
{
    // Adds the row's id to each failure below, since all cases of the table run through this one
    // function.
    SCOPED_TRACE (text (expected.paramId));
    EXPECT_EQ (text (built.paramId), text (expected.paramId));
    EXPECT_EQ (text (built.name), text (expected.name));
    EXPECT_EQ (text (built.unit), text (expected.unit));
    // Exact comparison is fine here, because both sides come from the same literals with no
    // arithmetic between them.
    EXPECT_EQ (built.defaultValue, expected.defaultValue);
    EXPECT_EQ (built.minimum, expected.minimum);
    EXPECT_EQ (built.maximum, expected.maximum);
    EXPECT_EQ (built.step, expected.step);
    EXPECT_EQ (built.order, expected.order);
    EXPECT_EQ (text (built.style), text (expected.style));
    EXPECT_EQ (text (built.styleKey), text (expected.styleKey));
    EXPECT_EQ (built.skewCentre, expected.skewCentre);
    EXPECT_EQ (built.hasSkewCentre, expected.hasSkewCentre);
    EXPECT_EQ (built.latencyRole, expected.latencyRole);
    EXPECT_EQ (built.isHidden, expected.isHidden);
    EXPECT_EQ (built.auxiliaryFlag, expected.auxiliaryFlag);

    // Goes through all slots, not just the used ones, so a stray entry behind the last choice is
    // found too.
    for (int i = 0; i < cppModuleMaxChoices; ++i)
        EXPECT_EQ (text (built.choices[i]), text (expected.choices[i])) << "choice " << i;
}

// Built at compile time: a table written with the builder needs no code to run first.
constexpr CppModuleParameterRow releaseRow = slider ("c/release", "Release", "ms").range (1.0, 3000.0, 0.01)
                                                 .defaultValue (30.0).order (5).skewCentre (500.0);
static_assert (releaseRow.maximum == 3000.0 && releaseRow.hasSkewCentre && releaseRow.skewCentre == 500.0);

TEST (ParameterRows, EachNamedFieldLandsWhereTheRecordKeepsIt)
{
    struct Case
    {
        CppModuleParameterRow built, expected;
    };

    // The expected rows are filled by position, so they depend on the order of the fields in
    // CppModuleParameterRow; fields left out at the end take their defaults. A list derives its
    // range from its choices: three names give 0 to 2 in steps of 1. The empty list has none to
    // count and sets its range itself. unskewedCentre stores the centre but leaves hasSkewCentre
    // false.
    const Case cases[]
    {
        { releaseRow,
          { "c/release", "Release", "ms", 30.0, 1.0, 3000.0, 0.01, 5, "slider", "", 500.0, true, CppModuleLatencyRole::none, {} } },
        { slider ("c/gain", "Gain", "dB").range (-24.0, 24.0, 0.01).order (1).styleKey ("knobCenterFill").skewCentre (0.0),
          { "c/gain", "Gain", "dB", 0.0, -24.0, 24.0, 0.01, 1, "slider", "knobCenterFill", 0.0, true, CppModuleLatencyRole::none, {} } },
        { slider ("c/width", "Width", "%").range (0.0, 200.0, 1.0).defaultValue (100.0).unskewedCentre (100.0),
          { "c/width", "Width", "%", 100.0, 0.0, 200.0, 1.0, 0, "slider", "", 100.0, false, CppModuleLatencyRole::none, {} } },
        { slider ("delaySamples", "Delay Samples").range (0.0, 96000.0, 1.0).order (-1).styleKey ("valueBox")
              .latencyRole (CppModuleLatencyRole::delaySamples).hidden(),
          { "delaySamples", "Delay Samples", "", 0.0, 0.0, 96000.0, 1.0, -1, "slider", "valueBox", 0.0, false,
            CppModuleLatencyRole::delaySamples, {}, true } },
        { list ("c/mode", "Mode", { "Peak", "Rms", "Hold" }).defaultValue (1.0).order (8).styleKey ("buttonListVertical"),
          { "c/mode", "Mode", "", 1.0, 0.0, 2.0, 1.0, 8, "list", "buttonListVertical", 0.0, false, CppModuleLatencyRole::none,
            { "Peak", "Rms", "Hold" } } },
        { list ("c/type", "Type", {}).range (0.0, 2.0, 1.0).order (3),
          { "c/type", "Type", "", 0.0, 0.0, 2.0, 1.0, 3, "list", "", 0.0, false, CppModuleLatencyRole::none, {} } },
        { toggle ("c/power", "Power").defaultValue (1.0).order (13),
          { "c/power", "Power", "", 1.0, 0.0, 1.0, 1.0, 13, "toggle", "", 0.0, false, CppModuleLatencyRole::none, { "Off", "On" } } },
        { toggle ("c/sync", "Sync", { "off", "on" }),
          { "c/sync", "Sync", "", 0.0, 0.0, 1.0, 1.0, 0, "toggle", "", 0.0, false, CppModuleLatencyRole::none, { "off", "on" } } },
    };

    for (const auto& c : cases)
        expectSameRow (c.built, c.expected);
}

TEST (ParameterRows, ChoicesBeyondTheRecordsRoomAreDropped)
{
    // Passes 34 names, "0" to "33", for 32 slots, so "31" is the last one kept and the final two
    // are dropped.
    const CppModuleParameterRow many = slider ("c/many", "Many").choices ({
        "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16",
        "17", "18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "28", "29", "30", "31", "32", "33" });

    static_assert (cppModuleMaxChoices == 32);
    EXPECT_STREQ (many.choices[cppModuleMaxChoices - 1], "31");
    EXPECT_EQ (many.isHidden, false);   // the field after the choices is untouched
}

} // namespace
