/*
 * Checks the description texts compiled into the program, from the raw bytes up to what a module
 * reports. getModuleDescription gives a pointer and a size for a type id; the text must be sound
 * UTF-8 and JSON and agree with the catalogue, and a stand-alone module built on it must report
 * the same content. The registry's modules are then checked the other way round, from their
 * parameters back to the descriptions. Near-miss ids must give null and a size of zero.
 */
#include "data/ModuleDescriptions.h"
#include "modules/api/CppModuleProcessor.h"
#include "module-host/ModuleRegistry.h"
#include "core/ModuleCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

namespace
{
using namespace Quorvex;

/** A module that carries a given description text and nothing else. */
class DescribedModule final : public CppModuleProcessor
{
public:
    // The base class does the parsing; the test then reads the result back through its description
    // getters.
    DescribedModule (const char* json, int length) : CppModuleProcessor (json, length) {}

    // The overrides from here on make the class concrete. The test calls none of them, so their
    // fixed answers have no effect on what it checks.
    const char* getTypeId() const override              { return "qx_cppfx_described"; }
    const char* getName() const override                { return "Described"; }
    const char* getCategory() const override            { return "Utility"; }
    int getNumInputChannels() const override            { return 2; }
    int getNumOutputChannels() const override           { return 2; }
    bool hasSidechainInput() const override             { return false; }
    int getSidechainLeftChannel() const override        { return -1; }
    int getSidechainRightChannel() const override       { return -1; }
    // Zero parameters while the text describes some: the description count has to come from the
    // text, not from the parameter list.
    int getNumParameters() const override               { return 0; }
    bool getParameterInfo (int, CppModuleParameterInfo*) const override { return false; }
    void prepare (double, int) override                 {}
    void reset() override                               {}
    void setParameter (int, float) override             {}
    void process (double**, int, int) override          {}
};

// The text of a type, or an empty string for an unknown one. The size is passed on so that the
// string covers exactly the bytes reported.
juce::String builtInText (const juce::String& typeId)
{
    int size = -1;
    const auto* text = BuiltInData::getModuleDescription (typeId.toRawUTF8(), size);
    return text != nullptr ? juce::String::fromUTF8 (text, size) : juce::String();
}

TEST (ModuleDescriptions, EveryCatalogueTypeHasAWellFormedText)
{
    // One index runs through the type ids, display names and categories, so the three lists must
    // keep the same order.
    for (int i = 0; i < moduleTypeIds.size(); ++i)
    {
        const auto& typeId = moduleTypeIds[i];
        SCOPED_TRACE (typeId);

        // Starts below zero so that the size check fails if the call leaves it untouched.
        int size = -1;
        const auto* text = BuiltInData::getModuleDescription (typeId.toRawUTF8(), size);
        ASSERT_NE (text, nullptr);
        ASSERT_GT (size, 0);
        EXPECT_EQ ((int) std::strlen (text), size) << "the text is followed by its terminator and holds no zero byte";
        // Comes before the text is turned into a String, as fromUTF8 expects valid UTF-8.
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text, size));

        juce::var parsed;
        // This form of parse returns a Result, so malformed JSON is reported as such and not just
        // seen as an empty value.
        ASSERT_TRUE (juce::JSON::parse (juce::String::fromUTF8 (text, size), parsed).wasOk());
        ASSERT_TRUE (parsed.isObject());

        EXPECT_EQ (parsed["moduleName"].toString(), moduleDisplayNames[i]);
        EXPECT_EQ (parsed["category"].toString(), moduleCategories[i]);
        EXPECT_TRUE (parsed["description"].toString().isNotEmpty());

        const auto* tooltips = parsed["tooltips"].getArray();
        ASSERT_NE (tooltips, nullptr);

        std::set<juce::String> ids;

        for (const auto& tooltip : *tooltips)
        {
            const auto id = tooltip["paramId"].toString();
            EXPECT_TRUE (id.isNotEmpty());
            EXPECT_TRUE (tooltip["description"].toString().isNotEmpty()) << id;
            EXPECT_TRUE (tooltip["displayName"].toString().isNotEmpty()) << id;
            EXPECT_TRUE (ids.insert (id).second) << id << " is described twice";
        }

        EXPECT_EQ (ids.count ("device/enabled"), 1u) << "the node's enable switch is described";

        // The module's own parser keeps every entry.
        DescribedModule module (text, size);
        // Equal counts show that the parser drops no entry and adds none.
        EXPECT_EQ (module.getNumParameterDescriptions(), tooltips->size());
        EXPECT_EQ (module.getModuleDescription(), parsed["description"].toString());
    }
}

TEST (ModuleDescriptions, DescribeEveryParameterOfTheBuiltModules)
{
    for (const auto& row : CppFx::moduleRegistry)
    {
        auto module = CppFx::createModule (row.getTypeId());

        // A registry row may yield no module; such rows are skipped, so the test covers the
        // modules that can be created.
        if (module == nullptr)
            continue;

        SCOPED_TRACE (row.getTypeId());

        EXPECT_GT (module->getNumParameterDescriptions(), 0) << "the module carries its built-in text";

        std::set<std::string> described;

        for (int i = 0; i < module->getNumParameterDescriptions(); ++i)
        {
            // A fresh record on each pass; the id is copied into the set as a std::string and so
            // outlives it.
            CppModuleParameterDescription description;
            ASSERT_TRUE (module->getParameterDescription (i, &description));
            described.insert (description.paramId);
        }

        for (int i = 0; i < module->getNumParameters(); ++i)
        {
            auto info = std::make_unique<CppModuleParameterInfo>();

            // A parameter that reports no info is passed over, not counted as a failure.
            if (module->getParameterInfo (i, info.get()))
            {
                // The check runs one way: each reported parameter needs a description, but a text
                // may describe more, such as the node's enable switch.
                EXPECT_EQ (described.count (info->paramId), 1u) << info->paramId;
            }
        }
    }
}

TEST (ModuleDescriptions, ModulesWithLongParagraphsAndSpecialIds)
{
    // Longer than a record's text field: kept whole by the module, cut in the info record.
    EXPECT_GT (juce::JSON::parse (builtInText ("qx_cppfx_saturatorMk2"))["description"].toString().getNumBytesAsUTF8(), 255u);
    // The counterpart that fits the field. The limit is in UTF-8 bytes without the terminator, so
    // an em dash uses three of the 255.
    EXPECT_LE (juce::JSON::parse (builtInText ("qx_cppfx_adaptiveHall"))["description"].toString().getNumBytesAsUTF8(), 255u);

    const auto compressor = juce::JSON::parse (builtInText ("qx_cppfx_compressor"));
    const auto* tooltips = compressor["tooltips"].getArray();
    ASSERT_NE (tooltips, nullptr);
    // 1 + 12 + 1 = 14. It is an assertion because entry 0 is read next.
    ASSERT_EQ (tooltips->size(), 14);   // the enable switch, the twelve parameters and the hidden make-up switch
    EXPECT_EQ ((*tooltips)[0]["paramId"].toString(), "device/enabled");
    EXPECT_TRUE (std::any_of (tooltips->begin(), tooltips->end(), [] (const juce::var& t)
                              { return t["paramId"].toString() == "compressor/dsp_sidechaintoggle/enableSidechain"; }));

    // The sample delay's paragraph, word for word.
    EXPECT_EQ (juce::JSON::parse (builtInText ("qx_cppfx_sampleDelay"))["description"].toString(),
               "The DelaySamples module is an internal component used to apply precise sample delays for latency "
               "compensation.");

    // Non-ASCII text survives the build pipeline.
    EXPECT_TRUE (juce::JSON::parse (builtInText ("qx_cppfx_delay"))["description"].toString()
                     .contains (juce::String (juce::CharPointer_UTF8 ("feedback\xe2\x80\x94" "featuring"))));
}

TEST (ModuleDescriptions, UnknownTypesHaveNone)
{
    // The ids cover an empty id, a bare prefix, an unknown name, a missing or different prefix, a
    // trailing space and upper case: the lookup must match the whole id, case included.
    for (const char* id : { "", "qx_cppfx_", "qx_cppfx_nothing", "gain", "qx_rnbofx_gain", "qx_cppfx_gain ", "QX_CPPFX_GAIN" })
    {
        // Starts at 99 so that the 0 expected below proves the call wrote it on a miss.
        int size = 99;
        EXPECT_EQ (BuiltInData::getModuleDescription (id, size), nullptr) << id;
        EXPECT_EQ (size, 0) << id;
    }

    int size = 99;
    // A null id must be answered like an unknown one, not dereferenced.
    EXPECT_EQ (BuiltInData::getModuleDescription (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

} // namespace
