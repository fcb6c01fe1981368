/*
 * Holds the defaults of the optional module operations, the lookup of tool tips in the description
 * text, and the helpers that fill parameter records. A derived class overrides just the operations
 * it has an answer for; the output-parameter defaults call one another virtually, so one override
 * can change several answers. The description getters first go through parseDescriptionJson, which
 * points the instance at a parsed result shared across the process under a mutex. The record
 * helpers have an order: copyParameterInfo clears the record, so visibility entries are appended
 * after it.
 */
#include "modules/api/CppModuleProcessor.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Quorvex
{

// Only keeps the pointer; the text is read at the first parse, so the buffer must stay valid until
// then.
CppModuleProcessor::CppModuleProcessor (const char* descriptionJsonText, int descriptionJsonTextLength) noexcept
    : descriptionJson (descriptionJsonText),
      descriptionJsonLength (descriptionJsonTextLength)
{
}

CppModuleProcessor::~CppModuleProcessor() = default;

//==============================================================================
bool CppModuleProcessor::hasGainReductionOutput() const { return false; }
// -1 means no output channel. A module that overrides only hasGainReductionOutput still gets one
// output parameter, with its value read from outputParameterValues instead of a channel.
int CppModuleProcessor::getGainReductionChannel() const { return -1; }

int CppModuleProcessor::getNumOutputParameters() const { return hasGainReductionOutput() ? 1 : 0; }

bool CppModuleProcessor::hasOutputParameters() const { return getNumOutputParameters() > 0; }

int CppModuleProcessor::getOutputParameterChannel (int index) const
{
    if (index != 0 || ! hasGainReductionOutput())
        return -1;

    return getGainReductionChannel();
}

bool CppModuleProcessor::getOutputParameterInfo (int index, CppModuleOutputParameterInfo* info) const
{
    if (info == nullptr)
        return false;

    // Cleared before the index is checked, so a refused index leaves an empty record rather than
    // the caller's old contents.
    clearModuleRecord (*info);

    // Index 0 is the one output described here; a module that reports more must override this
    // method as well.
    if (index != 0 || getNumOutputParameters() < 1)
        return false;

    copyModuleText (info->paramId, "gainReduction");
    copyModuleText (info->name, "Gain Reduction");
    info->isSecondaryMeter = 0;
    info->meterGroup = -1;
    info->channel = getOutputParameterChannel (0);
    return true;
}

//==============================================================================
bool CppModuleProcessor::supportsOversampling() const { return false; }
int CppModuleProcessor::getNumOversamplingFactors() const { return 0; }
int CppModuleProcessor::getOversamplingFactor (int) const { return 1; }

int CppModuleProcessor::getNumAuxiliaryNames() const { return 0; }
const char* CppModuleProcessor::getAuxiliaryName (int) const { return nullptr; }

//==============================================================================
int CppModuleProcessor::getNumParameterDescriptions()
{
    parseDescriptionJson();
    return (int) parsedDescription->parameters.size();
}

bool CppModuleProcessor::getParameterDescription (int index, CppModuleParameterDescription* out)
{
    if (out != nullptr)
        clearModuleRecord (*out);

    // parsedDescription is null until the first parse, so this has to come before the dereference
    // below.
    parseDescriptionJson();

    const auto& records = parsedDescription->parameters;

    // The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295, which is past
    // the last record.
    if ((size_t) (unsigned int) index >= records.size() || out == nullptr)
        return false;

    *out = records[(size_t) index];
    return true;
}

//==============================================================================
void CppModuleProcessor::processWithPosition (double** channels, int numChannels, int numSamples,
                                              const CppModuleTimeInfo*)
{
    // Drops the position, so a module that doesn't follow the transport implements process alone.
    process (channels, numChannels, numSamples);
}

bool CppModuleProcessor::hasOutputCeiling() const { return false; }
void CppModuleProcessor::applyOutputCeiling (double**, int, int, double) {}

int CppModuleProcessor::getProcessingLatencySamples() const { return 0; }
int CppModuleProcessor::getLatencySamples() const { return 0; }
double CppModuleProcessor::getTailLengthSeconds() const { return 0.0; }

int CppModuleProcessor::getCustomStateSize (const char*) const { return 0; }
bool CppModuleProcessor::getCustomState (const char*, void*, int) const { return false; }
void CppModuleProcessor::setCustomState (const char*, const void*, int) {}
int CppModuleProcessor::getNumCustomStates() const { return 0; }
bool CppModuleProcessor::getCustomStateId (int, char*, int) const { return false; }

bool CppModuleProcessor::isPresetParameter (const char*) const { return true; }
void CppModuleProcessor::setNonRealtime (bool) {}
void CppModuleProcessor::reserveForParameter (int, float) {}
bool CppModuleProcessor::passesBlocksUnchanged() const noexcept { return false; }

//==============================================================================
std::shared_ptr<const CppModuleProcessor::ParsedDescription> CppModuleProcessor::parseDescriptionText (const char* text,
                                                                                                       int length)
{
    // Every failure below returns this empty object, never null: the getters dereference the
    // result unchecked, and the cache takes null to mean "not parsed yet".
    auto parsed = std::make_shared<ParsedDescription>();

    if (text == nullptr || length <= 0 || text[0] == 0)
        return parsed;

    juce::var root;

    // Valid JSON whose top level is not an object, such as [1, 2], also counts as having no
    // description.
    if (juce::JSON::parse (juce::String::fromUTF8 (text, length), root).failed() || ! root.isObject())
        return parsed;

    parsed->description = root.getProperty ("description", {}).toString();

    // getArray gives null when the property is missing or not an array; the description read above
    // is still kept.
    if (const auto* tooltips = root.getProperty ("tooltips", {}).getArray())
    {
        for (const auto& tooltip : *tooltips)
        {
            // Properties of anything but an object read as void, hence as empty texts.
            const auto paramId = tooltip.getProperty ("paramId", {}).toString();
            const auto tip = tooltip.getProperty ("description", {}).toString();

            // Skipped entries take no index: if the second of three has no tip, the third becomes
            // record 1. A missing displayName doesn't drop an entry.
            if (paramId.isEmpty() || tip.isEmpty())
                continue;

            CppModuleParameterDescription record;
            clearModuleRecord (record);
            copyModuleText (record.paramId, paramId.toRawUTF8());
            copyModuleText (record.description, tip.toRawUTF8());
            copyModuleText (record.displayName, tooltip.getProperty ("displayName", {}).toString().toRawUTF8());
            parsed->parameters.push_back (record);
        }
    }

    return parsed;
}

void CppModuleProcessor::parseDescriptionJson()
{
    if (descriptionParsed)
        return;

    // This flag is outside the mutex, which guards the cache and not the instance, so first calls
    // on one instance must not overlap.
    descriptionParsed = true;

    // Keyed by the text itself, not by where it is: a module may be given any buffer.
    const auto key = descriptionJson != nullptr && descriptionJsonLength > 0
                       ? std::string (descriptionJson, (size_t) descriptionJsonLength)
                       : std::string();

    static std::mutex cacheLock;
    static std::unordered_map<std::string, std::shared_ptr<const ParsedDescription>> cache;

    // Held during the parse too, so a second module with the same text waits for the result
    // instead of parsing it again. This can block and allocate, so keep it off the audio thread.
    const std::lock_guard<std::mutex> lock (cacheLock);
    // Inserts a null pointer for a new text. Null and zero-length texts share the empty key.
    auto& entry = cache[key];

    if (entry == nullptr)
        entry = parseDescriptionText (key.data(), (int) key.size());

    parsedDescription = entry;
}

const juce::String& CppModuleProcessor::getModuleDescription()
{
    parseDescriptionJson();
    return parsedDescription->description;
}

//==============================================================================
void CppModuleProcessor::copyParameterInfo (CppModuleParameterInfo* info, const CppModuleParameterRow* row) noexcept
{
    if (info == nullptr || row == nullptr)
        return;

    clearModuleRecord (*info);

    copyModuleText (info->paramId, row->paramId);
    copyModuleText (info->name, row->name);
    copyModuleText (info->unit, row->unit);
    copyModuleText (info->style, row->style);
    copyModuleText (info->styleKey, row->styleKey);

    info->defaultValue = (float) row->defaultValue;
    info->minimum = (float) row->minimum;
    info->maximum = (float) row->maximum;
    info->step = (float) row->step;
    info->skewCentre = (float) row->skewCentre;

    info->order = row->order;
    info->latencyRole = row->latencyRole;
    info->hasSkewCentre = row->hasSkewCentre ? 1 : 0;
    info->isHidden = row->isHidden ? 1 : 0;
    info->auxiliaryFlag = row->auxiliaryFlag ? 1 : 0;

    int numChoices = 0;

    // The limit is tested before the pointer, so a full row needs no terminating null. Choices
    // "A", "B", null give numChoices 2.
    while (numChoices < cppModuleMaxChoices && row->choices[numChoices] != nullptr)
    {
        copyModuleText (info->choices[numChoices], row->choices[numChoices]);
        ++numChoices;
    }

    info->numChoices = numChoices;
}

void CppModuleProcessor::appendVisibilityEntry (CppModuleParameterInfo* info, const char* paramId) noexcept
{
    // The count doubles as the next write index: the 16th entry goes to index 15, and a 17th call
    // finds 16 and returns.
    if (info == nullptr || info->numVisibilityEntries < 0
        || info->numVisibilityEntries >= cppModuleMaxVisibilityEntries)
        return;

    auto& entry = info->visibilityEntries[info->numVisibilityEntries];
    clearModuleRecord (entry);
    copyModuleText (entry.paramIds[0], paramId);
    entry.count = 1;
    ++info->numVisibilityEntries;
}

void CppModuleProcessor::appendVisibilityList (CppModuleParameterInfo* info, const char* const* paramIds,
                                               int numIds) noexcept
{
    if (info == nullptr || info->numVisibilityEntries < 0
        || info->numVisibilityEntries >= cppModuleMaxVisibilityEntries)
        return;

    auto& entry = info->visibilityEntries[info->numVisibilityEntries];
    clearModuleRecord (entry);
    // 20 ids are cut to 16. A negative count becomes 0, yet the empty entry is still counted
    // below, so later entries stay matched to their values.
    entry.count = std::clamp (numIds, 0, cppModuleMaxIdsPerVisibilityEntry);

    for (int i = 0; i < entry.count; ++i)
        copyModuleText (entry.paramIds[i], paramIds[i]);

    ++info->numVisibilityEntries;
}

} // namespace Quorvex
