#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

/** The fixed-layout records that modules and their host exchange.

    Modules and host share no heap objects: everything crosses the module API as plain
    values, constant C strings and the records below. Text fields are 256-byte arrays
    holding at most 255 bytes of UTF-8 and a terminating zero; a longer text is cut at
    the last whole character that fits. A record is cleared to zero bytes before
    it is filled, so every field a filler leaves alone reads as 0 or an empty text.
*/
namespace Quorvex
{

/** Size of every text field of the records, terminator included. */
constexpr int cppModuleTextSize = 256;

// clang-format off
/** Limits that the receiver of a record applies to the counts a module reports. */
constexpr int cppModuleMaxChoices               = 32;
constexpr int cppModuleMaxVisibilityEntries     = 16;
constexpr int cppModuleMaxIdsPerVisibilityEntry = 16;
constexpr int cppModuleMaxOutputParameters      = 8;
constexpr int cppModuleMaxOversamplingFactors   = 8;
constexpr int cppModuleMaxAuxiliaryNames        = 8;

/** Copies a C string into a text field, cut to at most 255 bytes and always terminated.
    A text that does not fit is cut before the character that would cross the limit, so
    a UTF-8 sequence is never split. A null source leaves an empty text.
*/
inline void copyModuleText (char (&destination)[cppModuleTextSize], const char* source) noexcept
{
    if (source == nullptr)
    {
        destination[0] = 0;
        return;
    }

    constexpr int maximumLength = cppModuleTextSize - 1;
    int length = 0;
    bool isCut = false;

    for (; source[length] != 0; ++length)
    {
        if (length == maximumLength)
        {
            isCut = true;
            break;
        }

        destination[length] = source[length];
    }

    if (isCut)
    {
        // Cut: step back over the continuation bytes (10xxxxxx) to the lead byte of the
        // last character and drop that character when its sequence is not complete.
        const auto byteAt = [&] (int i) { return (unsigned char) destination[i]; };
        int lead = length - 1;

        while (lead > length - 4 && lead > 0 && (byteAt (lead) & 0xc0) == 0x80)
            --lead;

        const auto first = byteAt (lead);
        const int sequenceLength = (first & 0xe0) == 0xc0 ? 2
                                 : (first & 0xf0) == 0xe0 ? 3
                                 : (first & 0xf8) == 0xf0 ? 4
                                 : 1;

        if (sequenceLength > 1 && lead + sequenceLength > length)
            length = lead;
    }

    destination[length] = 0;
}

/** Clears a record to all zero bytes. */
template <typename Record>
void clearModuleRecord (Record& record) noexcept
{
    static_assert (std::is_trivially_copyable_v<Record> && std::is_standard_layout_v<Record>);
    std::memset (static_cast<void*> (&record), 0, sizeof (Record));
}

//==============================================================================
/** The host's transport position, handed to a module with every block.

    A default-constructed record is the position a module sees when the host has none:
    version 1, its own size, tempo 120, 4/4, frame-rate code 99, no validity flags.
*/
struct CppModuleTimeInfo
{
    /** Bits of `flags`. */
    enum Flags : uint64_t
    {
        hasPositionFlag             = 0x1,
        hasTimeInSamplesFlag        = 0x2,
        hasTimeInSecondsFlag        = 0x4,
        hasBpmFlag                  = 0x8,
        hasTimeSignatureFlag        = 0x10,
        hasLoopPointsFlag           = 0x20,
        hasBarCountFlag             = 0x40,
        hasLastBarStartFlag         = 0x80,
        hasFrameRateFlag            = 0x100,
        hasPpqPositionFlag          = 0x200,
        hasEditOriginTimeFlag       = 0x400,
        hasHostTimeFlag             = 0x800,
        isMonoLayoutFlag            = 0x1000
    };

    /** Codes of `frameRateType`. */
    enum FrameRateCode : int32_t
    {
        fps23976     = 0,
        fps24        = 1,
        fps25        = 2,
        fps2997      = 3,
        fps30        = 4,
        fps2997Drop  = 5,
        fps30Drop    = 6,
        fps60        = 7,
        fps60Drop    = 8,
        fpsUnknown   = 99
    };

    int32_t  version = 1;
    int32_t  structSize = (int32_t) sizeof (CppModuleTimeInfo);
    uint64_t flags = 0;
    int64_t  timeInSamples = 0;
    double   timeInSeconds = 0.0;
    double   bpm = 120.0;
    int32_t  timeSignatureNumerator = 4;
    int32_t  timeSignatureDenominator = 4;
    double   loopStartPpq = 0.0;
    double   loopEndPpq = 0.0;
    int64_t  barCount = 0;
    double   ppqPositionOfLastBarStart = 0.0;
    double   ppqPosition = 0.0;
    double   editOriginTime = 0.0;
    uint64_t hostTimeNs = 0;
    int32_t  frameRateType = fpsUnknown;
    int32_t  frameRateBase = 0;
    int32_t  isDropFrame = 0;
    int32_t  isPullDown = 0;
    double   effectiveFrameRate = 0.0;
    int32_t  isPlaying = 0;
    int32_t  isRecording = 0;
    int32_t  isLooping = 0;
};

static_assert (sizeof (CppModuleTimeInfo) == 144);
static_assert (std::is_trivially_copyable_v<CppModuleTimeInfo> && std::is_standard_layout_v<CppModuleTimeInfo>);

//==============================================================================
/** The parameters shown while a list or toggle parameter has one particular value. */
struct CppModuleVisibilityEntry
{
    int32_t count;
    char    paramIds[cppModuleMaxIdsPerVisibilityEntry][cppModuleTextSize];
};

/** One module parameter, as `getParameterInfo` describes it. About 75 kB: keep it off
    the audio thread.
*/
struct CppModuleParameterInfo
{
    char    paramId[cppModuleTextSize];
    char    name[cppModuleTextSize];
    char    unit[cppModuleTextSize];
    float   defaultValue;
    float   minimum;
    float   maximum;
    float   step;
    int32_t order;
    char    style[cppModuleTextSize];
    char    styleKey[cppModuleTextSize];
    int32_t numChoices;
    char    choices[cppModuleMaxChoices][cppModuleTextSize];
    float   skewCentre;
    int32_t hasSkewCentre;
    int32_t numVisibilityEntries;
    CppModuleVisibilityEntry visibilityEntries[cppModuleMaxVisibilityEntries];
    int32_t latencyRole;
    int32_t hasAlternativeText;
    char    alternativeText[cppModuleTextSize];
    int32_t isHidden;
    int32_t auxiliaryFlag;
};

/** Values of `CppModuleParameterInfo::latencyRole` and `CppModuleParameterRow::latencyRole`. */
namespace CppModuleLatencyRole
{
    constexpr int32_t none         = 0;   // an ordinary parameter
    constexpr int32_t lookaheadMs  = 1;   // a lookahead time in milliseconds
    constexpr int32_t delaySamples = 2;   // a delay in samples
}

/** A module's compiled-in description of one parameter; a module keeps a table of these
    in parameter-index order. Rows may stop after any field: the rest stays zero.
*/
struct CppModuleParameterRow
{
    const char* paramId;
    const char* name;
    const char* unit;
    double      defaultValue;
    double      minimum;
    double      maximum;
    double      step;
    int32_t     order;
    const char* style;
    const char* styleKey;
    double      skewCentre;
    bool        hasSkewCentre;
    int32_t     latencyRole;
    const char* choices[cppModuleMaxChoices];   // ends at the first null pointer
    bool        isHidden;
    bool        auxiliaryFlag;
};

/** One read-only value that a module reports after each block (a meter). */
struct CppModuleOutputParameterInfo
{
    char    paramId[cppModuleTextSize];
    char    name[cppModuleTextSize];
    int32_t isSecondaryMeter;
    int32_t meterGroup;
    int32_t channel;   // output channel carrying the value, or -1 for `outputParameterValues`
};

/** One tool tip from a module's description text. */
struct CppModuleParameterDescription
{
    char paramId[cppModuleTextSize];
    char displayName[cppModuleTextSize];
    char description[cppModuleTextSize];
};

/** What the host knows about a module type, filled by `CppFx::getModuleInfo`. */
struct CppModuleInfo
{
    char    typeId[cppModuleTextSize];
    char    name[cppModuleTextSize];
    char    category[cppModuleTextSize];
    char    description[cppModuleTextSize];
    int32_t numInputChannels;
    int32_t numOutputChannels;
    int32_t hasGainReductionOutput;
    int32_t gainReductionChannel;
    int32_t hasSidechainInput;
    int32_t sidechainLeftChannel;
    int32_t sidechainRightChannel;
    int32_t hasOutputParameters;
    int32_t numOutputParameters;
    CppModuleOutputParameterInfo outputParameters[cppModuleMaxOutputParameters];
    int32_t supportsOversampling;
    int32_t numOversamplingFactors;
    int32_t oversamplingFactors[cppModuleMaxOversamplingFactors];
    int32_t hasOutputCeiling;
    int32_t numAuxiliaryNames;
    char    auxiliaryNames[cppModuleMaxAuxiliaryNames][cppModuleTextSize];
};
// clang-format on

static_assert (
    std::is_trivially_copyable_v<CppModuleParameterInfo> && std::is_standard_layout_v<CppModuleParameterInfo>);
static_assert (std::is_trivially_copyable_v<
                   CppModuleOutputParameterInfo> && std::is_standard_layout_v<CppModuleOutputParameterInfo>);
static_assert (std::is_trivially_copyable_v<
                   CppModuleParameterDescription> && std::is_standard_layout_v<CppModuleParameterDescription>);
static_assert (std::is_trivially_copyable_v<CppModuleInfo> && std::is_standard_layout_v<CppModuleInfo>);

} // namespace Quorvex
