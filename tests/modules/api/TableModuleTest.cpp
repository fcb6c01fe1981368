/*
 * Checks what a TableModule answers from its constructor arguments alone: identity, channel
 * layout, parameter records and snapped values. The module points into the row table it is given,
 * and lookups by index go from there to a copied record, a row address or an optional value. A bad
 * index is reported as false, null or an empty optional, depending on the method. The built-in
 * description is the exception, as it is found by type id and not through the rows.
 */
#include "modules/api/TableModule.h"
#include "support/RecordBytes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using namespace Quorvex;
using namespace Quorvex::CppFx;

// The first row omits the trailing fields, which take their defaults, and the second sets them, so
// the record comparison covers both forms.
const CppModuleParameterRow rows[]
{
    { "a/level", "Level", "dB", -6.0, -24.0, 12.0, 0.5, 1, "slider", "knobCenterFill", 0.0, true, CppModuleLatencyRole::none, {} },
    { "a/mode",  "Mode",  "",    0.0,   0.0,  2.0, 1.0, 0, "list", "", 0.0, false, CppModuleLatencyRole::none, { "One", "Two", "Three" }, false, true },
};

/** The smallest module: a table and nothing else. */
class Module final : public TableModule
{
public:
    using TableModule::TableModule;
    using TableModule::getParameterRow;
    using TableModule::snapParameterValue;

    // The audio and lifecycle methods do nothing, since no test here runs audio.
    void prepare (double, int) override {}
    void reset() override {}
    void setParameter (int, float) override {}
    void process (double**, int, int) override {}
};

TEST (TableModule, AnswersIdentityAndTheDefaultStereoLayout)
{
    // With no layout argument the module is stereo without a sidechain, and -1 stands for a
    // sidechain channel that does not exist.
    Module module ({ "qx_cppfx_gain", "Some Name", "Some Category" }, rows);

    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_gain");
    EXPECT_STREQ (module.getName(), "Some Name");
    EXPECT_STREQ (module.getCategory(), "Some Category");
    EXPECT_EQ (module.getNumInputChannels(), 2);
    EXPECT_EQ (module.getNumOutputChannels(), 2);
    EXPECT_FALSE (module.hasSidechainInput());
    EXPECT_EQ (module.getSidechainLeftChannel(), -1);
    EXPECT_EQ (module.getSidechainRightChannel(), -1);
}

TEST (TableModule, AnswersTheLayoutItIsGiven)
{
    // The layout lists inputs, outputs, the sidechain flag, then its left and right channel.
    // Channels count from 0, so 2 and 3 are the last two of the four inputs.
    Module module ({ "qx_test_none", "N", "C" }, rows, { 4, 3, true, 2, 3 });

    EXPECT_EQ (module.getNumInputChannels(), 4);
    EXPECT_EQ (module.getNumOutputChannels(), 3);
    EXPECT_TRUE (module.hasSidechainInput());
    EXPECT_EQ (module.getSidechainLeftChannel(), 2);
    EXPECT_EQ (module.getSidechainRightChannel(), 3);
}

TEST (TableModule, LoadsTheBuiltInDescriptionOfItsTypeId)
{
    Module known ({ "qx_cppfx_gain", "Gain", "Utility" }, rows);
    EXPECT_TRUE (known.getModuleDescription().isNotEmpty());
    EXPECT_GT (known.getNumParameterDescriptions(), 0);

    // Same rows as the known module: the number of parameter descriptions depends on the type id,
    // not on the table.
    Module unknown ({ "qx_test_unknown", "N", "C" }, rows);
    EXPECT_TRUE (unknown.getModuleDescription().isEmpty());
    EXPECT_EQ (unknown.getNumParameterDescriptions(), 0);
}

TEST (TableModule, ParameterRecordsAreTheRowsCopied)
{
    Module module ({ "qx_test_none", "N", "C" }, rows);
    ASSERT_EQ (module.getNumParameters(), 2);

    for (int i = 0; i < 2; ++i)
    {
        CppModuleParameterInfo info, expected;
        // Garbage first, so that a byte getParameterInfo fails to write shows up in the comparison
        // of the whole record.
        QeltaTest::fillWithGarbage (info);
        CppModuleProcessor::copyParameterInfo (&expected, &rows[i]);

        ASSERT_TRUE (module.getParameterInfo (i, &info));
        EXPECT_EQ (std::memcmp (&info, &expected, sizeof (info)), 0) << i;
        // The address is compared, not the content: the module refers to the caller's rows, so the
        // table must outlive it.
        EXPECT_EQ (module.getParameterRow (i), &rows[i]);
    }

    CppModuleParameterInfo untouched;
    QeltaTest::fillWithGarbage (untouched);
    auto info = untouched;

    EXPECT_FALSE (module.getParameterInfo (2, &info));
    EXPECT_FALSE (module.getParameterInfo (-1, &info));
    EXPECT_FALSE (module.getParameterInfo (0, nullptr));
    // A refused request leaves the caller's record as it was, byte for byte.
    EXPECT_EQ (std::memcmp (&info, &untouched, sizeof (info)), 0);
    EXPECT_EQ (module.getParameterRow (2), nullptr);
    EXPECT_EQ (module.getParameterRow (-1), nullptr);
}

TEST (TableModule, SingleRowAndEmptyTables)
{
    // One row converts to a table of its own, in which a/mode has index 0 instead of 1.
    Module single ({ "qx_test_none", "N", "C" }, rows[1]);
    ASSERT_EQ (single.getNumParameters(), 1);
    CppModuleParameterInfo info;
    ASSERT_TRUE (single.getParameterInfo (0, &info));
    EXPECT_STREQ (info.paramId, "a/mode");
    EXPECT_FALSE (single.getParameterInfo (1, &info));

    Module empty ({ "qx_test_none", "N", "C" }, ParameterTable {});
    EXPECT_EQ (empty.getNumParameters(), 0);
    EXPECT_FALSE (empty.getParameterInfo (0, &info));
    EXPECT_FALSE (empty.snapParameterValue (0, 1.0f).has_value());

    // A null pointer or a negative count makes an empty table, whatever the other argument says.
    EXPECT_EQ (ParameterTable (nullptr, 3).getNumRows(), 0);
    EXPECT_EQ (ParameterTable (rows, -1).getNumRows(), 0);
    EXPECT_EQ (ParameterTable (rows, 1).getNumRows(), 1);
}

TEST (TableModule, SnapsValuesToTheRowOfTheIndex)
{
    Module module ({ "qx_test_none", "N", "C" }, rows);

    EXPECT_EQ (module.snapParameterValue (0, 3.3f), 3.5);
    EXPECT_EQ (module.snapParameterValue (0, 40.0f), 12.0);
    EXPECT_EQ (module.snapParameterValue (0, -40.0f), -24.0);
    EXPECT_EQ (module.snapParameterValue (1, 1.4f), 1.0);
    // Halfway between two steps goes up, so 1.5 gives 2 while 1.4 gives 1.
    EXPECT_EQ (module.snapParameterValue (1, 1.5f), 2.0);
    // No value is returned rather than 0.0, which would be a legal setting for either row.
    EXPECT_FALSE (module.snapParameterValue (2, 1.0f).has_value());
    EXPECT_FALSE (module.snapParameterValue (-1, 1.0f).has_value());
}

} // namespace
