/*
 * Checks the module registry against the catalogue and tries the functions that look up, create,
 * describe or set modules by a type id given as text. Row i of the registry is taken to be entry i
 * of the catalogue's ids, display names and categories, so the tests walk them with one shared
 * index. A row with a null create is a type that is known but cannot be created, and both kinds of
 * row are covered. Info records are filled with garbage before getModuleInfo, so that a cleared or
 * complete record can only be the work of the call.
 */
#include "module-host/ModuleRegistry.h"
#include "support/RecordBytes.h"
#include "modules/dynamics/gain/Gain.h"
#include "core/ModuleCatalogue.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
using namespace Quorvex;
using namespace Quorvex::CppFx;

using QeltaTest::fillWithGarbage;
using QeltaTest::isCleared;

TEST (ModuleRegistry, HasOneRowPerCatalogueTypeInCatalogueOrder)
{
    // Asserted, since the loop indexes the registry up to the catalogue's size and would run past
    // the end of a shorter one.
    ASSERT_EQ ((int) moduleRegistry.size(), moduleTypeIds.size());

    for (int i = 0; i < moduleTypeIds.size(); ++i)
    {
        EXPECT_STREQ (moduleRegistry[(size_t) i].getTypeId(), moduleTypeIds[i].toRawUTF8()) << i;
        // Compares addresses: the lookup must return the row in the table itself, and two rows
        // sharing an id would fail at one of them.
        EXPECT_EQ (findModuleRegistryRow (moduleTypeIds[i].toRawUTF8()), &moduleRegistry[(size_t) i]) << i;
    }
}

TEST (ModuleRegistry, UnknownIdsCreateNothing)
{
    // Near misses such as the bare prefix, capitals, a trailing space or the display name: an id
    // has to match in full and in case.
    for (const char* id : { "", "qx_cppfx_", "qx_cppfx_nothing", "QX_CPPFX_GAIN", "qx_cppfx_gain ", "qx_rnbofx_gain", "Gain" })
    {
        EXPECT_FALSE (isRegistryTypeId (id)) << id;
        EXPECT_EQ (findModuleRegistryRow (id), nullptr) << id;
        EXPECT_EQ (createModule (id), nullptr) << id;

        CppModuleInfo info;
        fillWithGarbage (info);
        EXPECT_FALSE (getModuleInfo (id, &info)) << id;
        EXPECT_TRUE (isCleared (info)) << id;
    }

    EXPECT_FALSE (isRegistryTypeId (nullptr));
    EXPECT_EQ (createModule ((const char*) nullptr), nullptr);
}

TEST (ModuleRegistry, TypesWhoseModuleIsNotBuiltAreKnownButCreateNothing)
{
    for (const auto& row : moduleRegistry)
    {
        // Here the built types are skipped, the reverse of the next test.
        if (row.create != nullptr)
            continue;

        EXPECT_TRUE (isRegistryTypeId (row.getTypeId())) << row.getTypeId();
        EXPECT_EQ (createModule (row.getTypeId()), nullptr) << row.getTypeId();

        CppModuleInfo info;
        fillWithGarbage (info);
        EXPECT_FALSE (getModuleInfo (*row.typeId, &info)) << row.getTypeId();
        EXPECT_TRUE (isCleared (info)) << row.getTypeId();
    }
}

/** Holds for every module that the registry can create. */
TEST (ModuleRegistry, CreatedModulesAnswerTheirCatalogueIdentity)
{
    // Guards against a loop that skips each row and so passes without having checked a module.
    int numBuilt = 0;

    for (int i = 0; i < (int) moduleRegistry.size(); ++i)
    {
        const auto& row = moduleRegistry[(size_t) i];

        if (row.create == nullptr)
            continue;

        ++numBuilt;
        SCOPED_TRACE (row.getTypeId());

        const auto module = createModule (*row.typeId);
        ASSERT_NE (module, nullptr);
        EXPECT_STREQ (module->getTypeId(), moduleTypeIds[i].toRawUTF8());
        EXPECT_STREQ (module->getName(), moduleDisplayNames[i].toRawUTF8());
        EXPECT_STREQ (module->getCategory(), moduleCategories[i].toRawUTF8());

        // Every description text names the node's enable switch among its tool tips.
        EXPECT_TRUE (module->getModuleDescription().isNotEmpty());
        CppModuleParameterDescription description;
        bool namesEnableSwitch = false;

        // The number of descriptions is not asked for; the loop ends at the first index for which
        // the call returns false.
        for (int d = 0; module->getParameterDescription (d, &description); ++d)
            namesEnableSwitch = namesEnableSwitch || std::string (description.paramId) == "device/enabled";

        EXPECT_TRUE (namesEnableSwitch);

        for (int p = 0; p < module->getNumParameters(); ++p)
        {
            CppModuleParameterInfo info;
            ASSERT_TRUE (module->getParameterInfo (p, &info)) << p;
            EXPECT_NE (info.paramId[0], 0) << p;
            EXPECT_LE (info.minimum, info.defaultValue) << info.paramId;
            EXPECT_LE (info.defaultValue, info.maximum) << info.paramId;
        }
    }

    EXPECT_GE (numBuilt, 1);
}

TEST (ModuleRegistry, ModuleInfoOfGain)
{
    CppModuleInfo info;
    fillWithGarbage (info);
    ASSERT_TRUE (getModuleInfo ("qx_cppfx_gain", &info));

    EXPECT_STREQ (info.typeId, "qx_cppfx_gain");
    EXPECT_STREQ (info.name, "Gain");
    EXPECT_STREQ (info.category, "Utility");
    EXPECT_STREQ (info.description, "The Gain module provides straightforward gain control for effective gain staging in your effect chain.");
    EXPECT_EQ (info.numInputChannels, 2);
    EXPECT_EQ (info.numOutputChannels, 2);
    EXPECT_EQ (info.hasGainReductionOutput, 0);
    // -1 means no such channel, because 0 is a real channel index.
    EXPECT_EQ (info.gainReductionChannel, -1);
    EXPECT_EQ (info.hasSidechainInput, 0);
    EXPECT_EQ (info.sidechainLeftChannel, -1);
    EXPECT_EQ (info.sidechainRightChannel, -1);
    EXPECT_EQ (info.hasOutputParameters, 0);
    EXPECT_EQ (info.numOutputParameters, 0);
    // The count of 0 is not enough: the unused entries must have been cleared of the garbage too.
    EXPECT_TRUE (isCleared (info.outputParameters));
    EXPECT_EQ (info.supportsOversampling, 0);
    EXPECT_EQ (info.numOversamplingFactors, 0);
    EXPECT_EQ (info.hasOutputCeiling, 0);
    EXPECT_EQ (info.numAuxiliaryNames, 0);
}

TEST (ModuleRegistry, SetParameterByTypeIdChecksItsArguments)
{
    Gain::Processor gain;

    // Four calls with one bad argument each: index, unknown id, null id, null module. One check
    // afterwards covers the first three, since a call that got through would have left -6 dB; the
    // fourth just has to return.
    setModuleParameterByTypeId ("qx_cppfx_gain", &gain, -1, -6.0f);
    setModuleParameterByTypeId ("qx_cppfx_nothing", &gain, 0, -6.0f);
    setModuleParameterByTypeId (nullptr, &gain, 0, -6.0f);
    setModuleParameterByTypeId ("qx_cppfx_gain", nullptr, 0, -6.0f);
    EXPECT_EQ (gain.getGainDb(), 0.0);

    setModuleParameterByTypeId ("qx_cppfx_gain", &gain, 0, -6.0f);
    // Exact comparison works because -6 has an exact float value.
    EXPECT_EQ (gain.getGainDb(), -6.0);
}

TEST (ModuleRegistry, LookupsAreRealtimeSafe)
{
    Gain::Processor gain;
    // The last id and an unknown one make a front-to-back search pass over the whole table.
    const auto* lastId = moduleRegistry.back().getTypeId();

    QeltaTest::expectRealtimeSafe ([&]
    {
        EXPECT_TRUE (isRegistryTypeId (lastId));
        EXPECT_FALSE (isRegistryTypeId ("qx_cppfx_nothing"));
        setModuleParameterByTypeId ("qx_cppfx_gain", &gain, 0, 1.0f);
    }, "registry lookups");
}

} // namespace
