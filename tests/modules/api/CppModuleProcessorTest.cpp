/*
 * Exercises the base class CppModuleProcessor through two small concrete modules, one that records
 * the arguments of process and one derived from it that works in processWithPosition. The tests
 * cover the answers the base gives by itself, the parsing of the JSON text handed to the
 * constructor, and the static helpers that fill fixed-size records. Many tests fill a record with
 * garbage before a call, so that a field the call leaves unwritten shows up. Several tests share
 * validDescription, so a change to its tooltips moves the counts and indices they expect.
 */
#include "modules/api/CppModuleProcessor.h"
#include "support/RecordBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace Quorvex;

using QeltaTest::fillWithGarbage;
using QeltaTest::isCleared;

/** A module that only answers what the base leaves to it, with a configurable
    gain-reduction output and description text.
*/
class MinimalModule : public CppModuleProcessor
{
public:
    // With no arguments the module has a null text of length 0 and a channel of -1, which stands
    // for no gain reduction.
    explicit MinimalModule (const char* json = nullptr, int length = 0, int grChannel = -1)
        : CppModuleProcessor (json, length),
          gainReductionChannel (grChannel)
    {
    }

    const char* getTypeId() const override    { return "qx_cppfx_minimal"; }
    const char* getName() const override      { return "Minimal"; }
    const char* getCategory() const override  { return "Utility"; }
    int getNumInputChannels() const override  { return 2; }
    int getNumOutputChannels() const override { return 2; }

    // One number drives both answers: a channel of 0 or more turns the output on, so 2 gives true
    // and channel 2, while -1 gives false.
    bool hasGainReductionOutput() const override { return gainReductionChannel >= 0; }
    int getGainReductionChannel() const override { return gainReductionChannel; }

    bool hasSidechainInput() const override       { return false; }
    int getSidechainLeftChannel() const override  { return -1; }
    int getSidechainRightChannel() const override { return -1; }

    int getNumParameters() const override { return 0; }
    bool getParameterInfo (int, CppModuleParameterInfo*) const override { return false; }

    void prepare (double, int) override {}
    void reset() override {}
    void setParameter (int, float) override {}

    // Leaves the samples alone and keeps only the arguments and a call count, so a test can tell
    // that a forwarded call arrived once and unchanged.
    void process (double** channels, int numChannels, int numSamples) override
    {
        processedChannels = channels;
        processedNumChannels = numChannels;
        processedNumSamples = numSamples;
        ++numProcessCalls;
    }

    /** Swaps the text after the fact, as nothing in the product does. */
    void replaceDescriptionJson (const char* json)
    {
        // Pointer and length have to change together, since the text is described by both. The
        // length comes from strlen, so a text holding a zero byte would end there.
        descriptionJson = json;
        descriptionJsonLength = (int) std::strlen (json);
    }

    int gainReductionChannel;
    double** processedChannels = nullptr;
    int processedNumChannels = 0, processedNumSamples = 0, numProcessCalls = 0;
};

/** A tempo-aware module: its work is in processWithPosition, its process forwards a
    default position.
*/
class PositionModule : public MinimalModule
{
public:
    // The base's processWithPosition forwards to process, and this process forwards the other way.
    // A class that takes over this process must therefore also override processWithPosition, or
    // the two would call each other without end.
    void process (double** channels, int numChannels, int numSamples) override
    {
        const CppModuleTimeInfo defaultPosition;
        processWithPosition (channels, numChannels, numSamples, &defaultPosition);
    }

    void processWithPosition (double**, int, int, const CppModuleTimeInfo* position) override
    {
        // Copies the whole record, because process passes the address of a local that is gone once
        // it returns. The pointer is read unchecked, so a caller must not pass null.
        seen = *position;
    }

    CppModuleTimeInfo seen {};
};

//==============================================================================
TEST (CppModuleProcessor, OutputParametersOfAModuleWithoutGainReduction)
{
    MinimalModule module;

    EXPECT_EQ (module.getNumOutputParameters(), 0);
    EXPECT_FALSE (module.hasOutputParameters());
    EXPECT_EQ (module.getOutputParameterChannel (0), -1);

    CppModuleOutputParameterInfo info;
    // The call below fails, yet must still clear the record; starting from garbage proves that the
    // call did it.
    fillWithGarbage (info);
    EXPECT_FALSE (module.getOutputParameterInfo (0, &info));
    EXPECT_TRUE (isCleared (info));
    // A null record is accepted: the answer is false and nothing is written.
    EXPECT_FALSE (module.getOutputParameterInfo (0, nullptr));
}

TEST (CppModuleProcessor, OutputParametersOfAModuleWithGainReductionOnChannel2)
{
    MinimalModule module (nullptr, 0, 2);  // gain reduction on channel 2

    EXPECT_EQ (module.getNumOutputParameters(), 1);
    EXPECT_TRUE (module.hasOutputParameters());
    EXPECT_EQ (module.getOutputParameterChannel (0), 2);
    // The argument is the index of an output, not a channel. Index 0 maps to channel 2, and index
    // 1 is already past the only output.
    EXPECT_EQ (module.getOutputParameterChannel (1), -1);

    CppModuleOutputParameterInfo info;
    fillWithGarbage (info);
    ASSERT_TRUE (module.getOutputParameterInfo (0, &info));
    EXPECT_STREQ (info.paramId, "gainReduction");
    EXPECT_STREQ (info.name, "Gain Reduction");
    EXPECT_EQ (info.isSecondaryMeter, 0);
    EXPECT_EQ (info.meterGroup, -1);
    EXPECT_EQ (info.channel, 2);
    // "gainReduction" takes 13 bytes and its terminator, so byte 200 would still hold garbage if
    // only the text itself were written.
    EXPECT_EQ (info.paramId[200], 0) << "the rest of a text field is cleared";

    for (int index : { 1, -1 })
    {
        // Filled again on each pass, because the pass before leaves the record cleared and would
        // hide a call that wrote nothing.
        fillWithGarbage (info);
        EXPECT_FALSE (module.getOutputParameterInfo (index, &info)) << index;
        EXPECT_TRUE (isCleared (info)) << index;
    }
}

TEST (CppModuleProcessor, OptionalOperationsKeepNeutralAnswers)
{
    MinimalModule module;

    EXPECT_FALSE (module.supportsOversampling());
    EXPECT_EQ (module.getNumOversamplingFactors(), 0);
    // The factor is 1 rather than 0 although the module lists no factors, so a caller that
    // multiplies by it keeps its rate.
    EXPECT_EQ (module.getOversamplingFactor (0), 1);
    EXPECT_EQ (module.getNumAuxiliaryNames(), 0);
    EXPECT_EQ (module.getAuxiliaryName (0), nullptr);
    EXPECT_FALSE (module.hasOutputCeiling());
    EXPECT_EQ (module.getProcessingLatencySamples(), 0);
    EXPECT_EQ (module.getLatencySamples(), 0);
    EXPECT_EQ (module.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (module.getNumCustomStates(), 0);
    EXPECT_EQ (module.getCustomStateSize ("any"), 0);
    char buffer[256] = {};
    EXPECT_FALSE (module.getCustomState ("any", buffer, (int) sizeof (buffer)));
    EXPECT_FALSE (module.getCustomStateId (0, buffer, (int) sizeof (buffer)));
    // The one yes among these defaults. The module has no parameters at all, so the answer does
    // not depend on the id being known.
    EXPECT_TRUE (module.isPresetParameter ("gain/gain"));

    // Read before any process call, so this checks the values a new module starts with.
    for (auto value : module.outputParameterValues)
        EXPECT_EQ (value, 0.0);
}

//==============================================================================
TEST (CppModuleProcessor, ProcessWithPositionForwardsToProcessByDefault)
{
    MinimalModule module;
    std::vector<double> left (16, 0.5), right (16, 0.5);
    double* channels[] = { left.data(), right.data() };
    const CppModuleTimeInfo position;

    module.processWithPosition (channels, 2, 16, &position);

    EXPECT_EQ (module.numProcessCalls, 1);
    // Compares the address of the channel array, not its samples: the forwarding has to hand on
    // the caller's own pointers.
    EXPECT_EQ (module.processedChannels, channels);
    EXPECT_EQ (module.processedNumChannels, 2);
    EXPECT_EQ (module.processedNumSamples, 16);
}

TEST (CppModuleProcessor, ProcessHandsATempoAwareModuleTheDefaultPosition)
{
    PositionModule module;
    std::vector<double> left (8), right (8);
    double* channels[] = { left.data(), right.data() };

    // Runs through process, which makes a default position, to processWithPosition, which stores
    // it in seen. The values below are thus the defaults of CppModuleTimeInfo, and a changed
    // default fails here.
    module.process (channels, 2, 8);

    EXPECT_EQ (module.seen.version, 1);
    EXPECT_EQ (module.seen.structSize, 144);
    EXPECT_EQ (module.seen.flags, 0u);
    EXPECT_EQ (module.seen.bpm, 120.0);
    EXPECT_EQ (module.seen.timeSignatureNumerator, 4);
    EXPECT_EQ (module.seen.timeSignatureDenominator, 4);
    EXPECT_EQ (module.seen.frameRateType, 99);
    EXPECT_EQ (module.seen.ppqPosition, 0.0);
    EXPECT_EQ (module.seen.isPlaying, 0);
}

//==============================================================================
const std::string longDescription (300, 'd');
// At 400 characters this is longer than a text field holds, so its copy in a record is cut. The
// 300 characters of longDescription are expected back whole, as getModuleDescription does not go
// through such a field. Both strings must be defined before validDescription, which is built from
// them.
const std::string longTooltip (400, 't');

// Of the six tooltip entries three count. Those without a description, with an empty id or that
// are no object are dropped, while a missing displayName is allowed. The remaining ones close up,
// so index 0 is device/enabled, 1 is x/noDisplayName and 2 is x/long. The raw literal is closed
// and reopened around the two long strings.
const std::string validDescription = R"({
  "moduleName": "Ignored",
  "category": "Ignored",
  "description": ")" + longDescription + R"(",
  "tooltips": [
    { "paramId": "device/enabled", "description": "Enables or disables the entire plugin device.", "displayName": "Enabled" },
    { "paramId": "x/noDescription", "displayName": "Skipped" },
    { "paramId": "", "description": "No id", "displayName": "Skipped" },
    "not an object",
    { "paramId": "x/noDisplayName", "description": "Kept without a caption." },
    { "paramId": "x/long", "description": ")" + longTooltip + R"(", "displayName": "Long" }
  ]
}
)";

// Must differ from every length a case wants passed on as it is, such as the -5 of negativeLength.
constexpr int wholeText = -1000;   // length: the text's size

struct ParseCase
{
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    // A std::string rather than a pointer, so that a text can hold a zero byte and still know its
    // size.
    std::string text;
    int length;
    // Passes a null pointer in place of the text but keeps the length, which gives the pair null
    // and 7.
    bool nullText;
    std::string expectedDescription;
    int expectedTooltips;

    // GoogleTest finds this by argument-dependent lookup and prints the short name instead of the
    // contents of the case.
    friend void PrintTo (const ParseCase& c, std::ostream* os) { *os << c.name; }
};

class DescriptionParsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P (DescriptionParsing, YieldsTheDescriptionAndTooltips)
{
    const auto& c = GetParam();
    // Only the marker is replaced by the text's size; zero, negative and too short lengths reach
    // the constructor unchanged.
    MinimalModule module (c.nullText ? nullptr : c.text.c_str(),
                          c.length == wholeText ? (int) c.text.size() : c.length);

    EXPECT_EQ (module.getNumParameterDescriptions(), c.expectedTooltips);
    EXPECT_EQ (module.getModuleDescription().toStdString(), c.expectedDescription);
}

// A text that fails to parse gives nothing at all, not the part that was readable: truncatedObject
// has a complete description "cut", yet an empty one is expected. In lengthCutsTheText the text
// has 25 characters and the length 20 ends it inside "kept". A wrong type under tooltips costs
// only the tooltips, so the description "d" stays. The leadingZeroByte text needs its explicit
// size of 3, as the string would otherwise end at the zero.
INSTANTIATE_TEST_SUITE_P (CppModuleProcessor, DescriptionParsing, ::testing::Values (
    ParseCase { "valid", validDescription, wholeText, false, longDescription, 3 },
    ParseCase { "emptyArray", "[]", wholeText, false, "", 0 },
    ParseCase { "startsWithALetter", "description: none", wholeText, false, "", 0 },
    ParseCase { "truncatedObject", R"({ "description": "cut", "tooltips": [)", wholeText, false, "", 0 },
    ParseCase { "emptyText", "", 0, false, "", 0 },
    ParseCase { "zeroLength", R"({ "description": "unseen" })", 0, false, "", 0 },
    ParseCase { "negativeLength", R"({ "description": "unseen" })", -5, false, "", 0 },
    ParseCase { "leadingZeroByte", std::string ("\0{}", 3), wholeText, false, "", 0 },
    ParseCase { "nullText", "", 7, true, "", 0 },
    ParseCase { "lengthCutsTheText", R"({ "description": "kept" })", 20, false, "", 0 },
    ParseCase { "tooltipsNotAnArray", R"({ "description": "d", "tooltips": { "paramId": "a", "description": "b" } })", wholeText, false, "d", 0 },
    ParseCase { "whitespaceBeforeObject", "\n  { \"description\": \"spaced\" }", wholeText, false, "spaced", 0 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (CppModuleProcessor, ParameterDescriptionsMapIdsToTooltips)
{
    MinimalModule module (validDescription.c_str(), (int) validDescription.size());
    ASSERT_EQ (module.getNumParameterDescriptions(), 3);

    CppModuleParameterDescription record;

    ASSERT_TRUE (module.getParameterDescription (0, &record));
    EXPECT_STREQ (record.paramId, "device/enabled");
    EXPECT_STREQ (record.displayName, "Enabled");
    EXPECT_STREQ (record.description, "Enables or disables the entire plugin device.");

    ASSERT_TRUE (module.getParameterDescription (1, &record));
    EXPECT_STREQ (record.paramId, "x/noDisplayName");
    EXPECT_STREQ (record.displayName, "");

    ASSERT_TRUE (module.getParameterDescription (2, &record));
    // The 400 characters are cut to 255, which leaves the last byte of the field for the
    // terminator.
    EXPECT_EQ (std::string (record.description), longTooltip.substr (0, 255));
}

TEST (CppModuleProcessor, ParameterDescriptionOutsideTheRangeYieldsAClearedRecord)
{
    MinimalModule module (validDescription.c_str(), (int) validDescription.size());
    CppModuleParameterDescription record;

    // With three descriptions 3 is the first index past the end, and -1 the nearest one below the
    // range.
    for (int index : { -1, 3, 1000 })
    {
        fillWithGarbage (record);
        EXPECT_FALSE (module.getParameterDescription (index, &record)) << index;
        EXPECT_TRUE (isCleared (record)) << index;
    }

    // Index 0 is valid, so the refusal comes from the null record alone.
    EXPECT_FALSE (module.getParameterDescription (0, nullptr));
}

TEST (CppModuleProcessor, DescriptionIsParsedOnlyOnce)
{
    MinimalModule module ("not json", 8);
    // Asking here makes sure the first text has been parsed before it is swapped; otherwise the
    // new text could be the first one read.
    EXPECT_EQ (module.getNumParameterDescriptions(), 0);

    module.replaceDescriptionJson (validDescription.c_str());

    // The new text would give 3, so 0 shows that a failed parse is remembered just like a good
    // one.
    EXPECT_EQ (module.getNumParameterDescriptions(), 0);
    EXPECT_TRUE (module.getModuleDescription().isEmpty());
}

TEST (CppModuleProcessor, ModulesWithOneTextShareItsParseAndABufferIsReadForWhatItHolds)
{
    // Two modules of one text share what it parses to (each text is parsed once).
    MinimalModule first (validDescription.c_str(), (int) validDescription.size());
    // Same contents at another address, so the two modules can only be matched by what the text
    // says.
    const std::string copy = validDescription;
    MinimalModule second (copy.c_str(), (int) copy.size());

    // Compares the addresses of the returned references: both modules must refer to one stored
    // description, not to equal copies.
    EXPECT_EQ (&first.getModuleDescription(), &second.getModuleDescription());
    EXPECT_EQ (second.getNumParameterDescriptions(), 3);

    // One buffer given new contents between two modules: each reads what it held when
    // it was parsed, not what an earlier module found at the same address.
    std::string buffer = R"({ "description": "before", "tooltips": [ { "paramId": "a", "description": "x" } ] })";
    MinimalModule before (buffer.c_str(), (int) buffer.size());
    EXPECT_EQ (before.getModuleDescription().toStdString(), "before");

    // Shorter than the first text, so it fits the storage the string already has and the address
    // normally stays the same. A lookup by address would then wrongly find "before".
    buffer = R"({ "description": "after!", "tooltips": [] })";
    MinimalModule after (buffer.c_str(), (int) buffer.size());

    EXPECT_EQ (after.getModuleDescription().toStdString(), "after!");
    EXPECT_EQ (after.getNumParameterDescriptions(), 0);
    // The first module keeps its result although the buffer it was read from has been overwritten.
    EXPECT_EQ (before.getModuleDescription().toStdString(), "before");
    EXPECT_EQ (before.getNumParameterDescriptions(), 1);
}

//==============================================================================
CppModuleParameterRow makeRow()
{
    CppModuleParameterRow row {};
    row.paramId = "delay/delaySync";
    row.name = "Delay Sync";
    row.unit = nullptr;
    row.defaultValue = 0.1;
    row.minimum = -1.5;
    row.maximum = 3.0;
    row.step = 1.0;
    row.order = 4;
    row.style = "list";
    row.styleKey = "buttonListVertical";
    row.skewCentre = 0.25;
    row.hasSkewCentre = true;
    row.latencyRole = CppModuleLatencyRole::lookaheadMs;
    row.choices[0] = "Time";
    row.choices[1] = "Beats";
    row.choices[2] = "Triplets";
    // Slot 3 stays null from the empty initialiser, so this entry lies behind the end of the list
    // and must not be copied. The expected count is 3.
    row.choices[4] = "after a gap";
    row.isHidden = true;
    return row;
}

TEST (CppModuleProcessor, CopyParameterInfoCopiesARow)
{
    const auto row = makeRow();
    CppModuleParameterInfo info;
    fillWithGarbage (info);

    CppModuleProcessor::copyParameterInfo (&info, &row);

    EXPECT_STREQ (info.paramId, "delay/delaySync");
    EXPECT_STREQ (info.name, "Delay Sync");
    EXPECT_STREQ (info.unit, "") << "a null unit gives an empty text";
    // The row holds doubles and the record floats, so the expected value is 0.1 rounded to float,
    // which differs from the double 0.1.
    EXPECT_EQ (info.defaultValue, 0.1f);
    EXPECT_EQ (info.minimum, -1.5f);
    EXPECT_EQ (info.maximum, 3.0f);
    EXPECT_EQ (info.step, 1.0f);
    EXPECT_EQ (info.order, 4);
    EXPECT_STREQ (info.style, "list");
    EXPECT_STREQ (info.styleKey, "buttonListVertical");
    EXPECT_EQ (info.skewCentre, 0.25f);
    EXPECT_EQ (info.hasSkewCentre, 1);
    EXPECT_EQ (info.latencyRole, 1);
    EXPECT_EQ (info.isHidden, 1);
    EXPECT_EQ (info.auxiliaryFlag, 0);
    ASSERT_EQ (info.numChoices, 3) << "the list ends at the first null pointer";
    EXPECT_STREQ (info.choices[2], "Triplets");
    EXPECT_EQ (info.choices[4][0], 0);
    // A row carries no visibility entries; they are appended to the record afterwards, so the copy
    // has to leave the count at zero.
    EXPECT_EQ (info.numVisibilityEntries, 0);
    EXPECT_EQ (info.hasAlternativeText, 0);
    EXPECT_EQ (info.alternativeText[0], 0);
}

TEST (CppModuleProcessor, CopyParameterInfoLimitsChoicesAndTexts)
{
    const std::string longId (300, 'p');
    static const char* const manyChoices = "choice";

    CppModuleParameterRow row {};
    row.paramId = longId.c_str();

    // Fills every slot, so there is no null pointer to end the list and the copy has to stop at
    // the array's 32 entries.
    for (auto& choice : row.choices)
        choice = manyChoices;

    CppModuleParameterInfo info;
    CppModuleProcessor::copyParameterInfo (&info, &row);

    EXPECT_EQ (info.numChoices, 32);
    EXPECT_STREQ (info.choices[31], "choice");
    EXPECT_EQ (std::string (info.paramId), longId.substr (0, 255));
    EXPECT_STREQ (info.name, "");
}

TEST (CppModuleProcessor, VisibilityEntriesStopAtSixteen)
{
    CppModuleParameterInfo info;
    // Appending continues from the count already in the record, so that count has to be zero
    // first.
    clearModuleRecord (info);

    // Calls 1 to 16 fill entries 0 to 15; the last four find no room and change nothing.
    for (int i = 0; i < 20; ++i)
        CppModuleProcessor::appendVisibilityEntry (&info, i == 0 ? "NONE" : "motionPan/time/lfoHz");

    EXPECT_EQ (info.numVisibilityEntries, 16);
    EXPECT_EQ (info.visibilityEntries[0].count, 1);
    EXPECT_STREQ (info.visibilityEntries[0].paramIds[0], "NONE");
    EXPECT_STREQ (info.visibilityEntries[15].paramIds[0], "motionPan/time/lfoHz");
    EXPECT_EQ (info.visibilityEntries[15].paramIds[1][0], 0);
}

TEST (CppModuleProcessor, VisibilityListsKeepSixteenIdsAndStopAtSixteenEntries)
{
    CppModuleParameterInfo info;
    clearModuleRecord (info);

    std::vector<std::string> ids;
    for (int i = 0; i < 20; ++i)
        ids.push_back ("id" + std::to_string (i));

    std::vector<const char*> pointers;
    // The pointers are gathered only after ids is complete. Growing the vector moves its strings,
    // which could leave earlier pointers dangling.
    for (const auto& id : ids)
        pointers.push_back (id.c_str());

    // Of the 20 ids the first 16 are kept, so the last one is id15.
    CppModuleProcessor::appendVisibilityList (&info, pointers.data(), (int) pointers.size());
    CppModuleProcessor::appendVisibilityList (&info, { "a", "b" });
    // An empty list still takes up an entry, with a count of 0.
    CppModuleProcessor::appendVisibilityList (&info, {});

    EXPECT_EQ (info.numVisibilityEntries, 3);
    EXPECT_EQ (info.visibilityEntries[0].count, 16);
    EXPECT_STREQ (info.visibilityEntries[0].paramIds[15], "id15");
    EXPECT_EQ (info.visibilityEntries[1].count, 2);
    EXPECT_STREQ (info.visibilityEntries[1].paramIds[1], "b");
    EXPECT_EQ (info.visibilityEntries[2].count, 0);

    // Three entries are in use, so 13 of these 20 calls succeed and the other seven are dropped.
    for (int i = 0; i < 20; ++i)
        CppModuleProcessor::appendVisibilityList (&info, { "x" });

    EXPECT_EQ (info.numVisibilityEntries, 16);
    CppModuleProcessor::appendVisibilityList (nullptr, { "x" });
}

TEST (CppModuleProcessor, TextFieldsAreCutAt255Bytes)
{
    char field[cppModuleTextSize];

    for (const auto length : { 0, 1, 254, 255, 256, 1000 })
    {
        const std::string text ((size_t) length, 'x');
        // The fill holds no zero byte, so strlen can only stop at a terminator that the copy
        // wrote.
        std::memset (field, 0x7f, sizeof (field));

        copyModuleText (field, text.c_str());

        EXPECT_EQ (std::strlen (field), (size_t) std::min (length, 255)) << length;
    }

    // The field still holds 255 characters from the last pass, so a null text has to overwrite it,
    // not just return.
    copyModuleText (field, nullptr);
    EXPECT_STREQ (field, "");
}

} // namespace
