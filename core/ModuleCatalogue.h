#pragma once

#include <unordered_map>

#include <juce_core/juce_core.h>

/*  The catalogue of the rack's module types: type ids in their fixed order, with a
    display name and a category per type. Positions are fixed by this table (the order
    of the module registry) and are what the index lookups return. Every type listed is
    available: the registry builds a module for each.
*/

namespace Quorvex
{

// clang-format off
/** The type id of every module. */
namespace ModuleTypeId
{
    inline const juce::String adaptiveHall        { "qx_cppfx_adaptiveHall" };
    inline const juce::String ambienceReducer     { "qx_cppfx_ambienceReducer" };
    inline const juce::String channelSplit        { "qx_cppfx_channelSplit" };
    inline const juce::String chorus              { "qx_cppfx_chorus" };
    inline const juce::String chorusWave          { "qx_cppfx_chorusWave" };
    inline const juce::String clipper             { "qx_cppfx_clipper" };
    inline const juce::String compressor          { "qx_cppfx_compressor" };
    inline const juce::String crunchBox           { "qx_cppfx_crunchBox" };
    inline const juce::String deesser             { "qx_cppfx_deesser" };
    inline const juce::String delay               { "qx_cppfx_delay" };
    inline const juce::String eqHighCut           { "qx_cppfx_eqHighCut" };
    inline const juce::String eqHighCutV2         { "qx_cppfx_eqHighCutV2" };
    inline const juce::String eqHighShelfV2       { "qx_cppfx_eqHighShelfV2" };
    inline const juce::String eqLowCut            { "qx_cppfx_eqLowCut" };
    inline const juce::String eqLowCutV2          { "qx_cppfx_eqLowCutV2" };
    inline const juce::String eqLowShelf          { "qx_cppfx_eqLowShelf" };
    inline const juce::String eqPeakV2            { "qx_cppfx_eqPeakV2" };
    inline const juce::String flanger             { "qx_cppfx_flanger" };
    inline const juce::String gain                { "qx_cppfx_gain" };
    inline const juce::String grainPitch          { "qx_cppfx_grainPitch" };
    inline const juce::String harmonicGenerator   { "qx_cppfx_harmonicGenerator" };
    inline const juce::String motionPan           { "qx_cppfx_motionPan" };
    inline const juce::String multiband4          { "qx_cppfx_multiband4" };
    inline const juce::String multisat4           { "qx_cppfx_multisat4" };
    inline const juce::String pan                 { "qx_cppfx_pan" };
    inline const juce::String parametricEq        { "qx_cppfx_parametricEq" };
    inline const juce::String phaser              { "qx_cppfx_phaser" };
    inline const juce::String pureVerb            { "qx_cppfx_pureVerb" };
    inline const juce::String receive             { "qx_cppfx_receive" };
    inline const juce::String sampleDelay         { "qx_cppfx_sampleDelay" };
    inline const juce::String saturator           { "qx_cppfx_saturator" };
    inline const juce::String saturatorMk2        { "qx_cppfx_saturatorMk2" };
    inline const juce::String send                { "qx_cppfx_send" };
    inline const juce::String simpleDelay         { "qx_cppfx_simpleDelay" };
    inline const juce::String trevane             { "qx_cppfx_trevane" };
    inline const juce::String tapeWarmer          { "qx_cppfx_tapeWarmer" };
    inline const juce::String timeOffset          { "qx_cppfx_timeOffset" };
    inline const juce::String transientSculptor   { "qx_cppfx_transientSculptor" };
    inline const juce::String width               { "qx_cppfx_width" };

    /** Prefix of every module type id. */
    inline const juce::String prefix { "qx_cppfx_" };

    /** Prefix of type ids written by older versions; read as `prefix`. */
    inline const juce::String legacyPrefix { "qx_rnbofx_" };
}

/** The type ids in catalogue order. */
inline const juce::Array<juce::String> moduleTypeIds
{
    ModuleTypeId::adaptiveHall,  ModuleTypeId::ambienceReducer, ModuleTypeId::channelSplit,
    ModuleTypeId::chorus,        ModuleTypeId::chorusWave,      ModuleTypeId::clipper,
    ModuleTypeId::compressor,    ModuleTypeId::crunchBox,       ModuleTypeId::deesser,
    ModuleTypeId::delay,         ModuleTypeId::eqHighCut,       ModuleTypeId::eqHighCutV2,
    ModuleTypeId::eqHighShelfV2, ModuleTypeId::eqLowCut,        ModuleTypeId::eqLowCutV2,
    ModuleTypeId::eqLowShelf,    ModuleTypeId::eqPeakV2,        ModuleTypeId::flanger,
    ModuleTypeId::gain,          ModuleTypeId::grainPitch,      ModuleTypeId::harmonicGenerator,
    ModuleTypeId::motionPan,     ModuleTypeId::multiband4,      ModuleTypeId::multisat4,
    ModuleTypeId::pan,           ModuleTypeId::parametricEq,    ModuleTypeId::phaser,
    ModuleTypeId::pureVerb,      ModuleTypeId::receive,         ModuleTypeId::sampleDelay,
    ModuleTypeId::saturator,     ModuleTypeId::saturatorMk2,    ModuleTypeId::send,
    ModuleTypeId::simpleDelay,   ModuleTypeId::trevane,         ModuleTypeId::tapeWarmer,
    ModuleTypeId::timeOffset,    ModuleTypeId::transientSculptor, ModuleTypeId::width
};

/** Display names; entry i belongs to moduleTypeIds[i]. */
inline const juce::StringArray moduleDisplayNames
{
    "Adaptive Hall", "Ambience Reducer", "Channel Split", "Chorus", "Chorus Wave",
    "Clipper", "Compressor", "Crunch Box", "Deesser", "Delay",
    "Eq High Cut", "Eq High Cut V2", "Eq High Shelf V2", "Eq Low Cut", "Eq Low Cut V2",
    "Eq Low Shelf", "Eq Peak V2", "Flanger", "Gain", "Grain Pitch",
    "Harmonic Generator", "Motion Pan", "Multiband4", "Multisat4", "Pan",
    "Parametric Eq", "Phaser", "Vudi Zuri", "Receive", "Sample Delay",
    "Saturator", "Saturator Mk2", "Send", "Simple Delay", "Trevane",
    "Tape Warmer", "Time Offset", "Transient Sculptor", "Width"
};

/** Categories; entry i belongs to moduleTypeIds[i]. */
inline const juce::StringArray moduleCategories
{
    "Delay & Reverb", "Dynamics", "Utility", "Move & Modulate", "Move & Modulate",
    "Saturation & Crunch", "Dynamics", "Saturation & Crunch", "Dynamics", "Delay & Reverb",
    "EQ Kit", "EQ Kit", "EQ Kit", "EQ Kit", "EQ Kit",
    "EQ Kit", "EQ Kit", "Move & Modulate", "Utility", "Pitch & Time",
    "Saturation & Crunch", "Move & Modulate", "Dynamics", "Saturation & Crunch", "Utility",
    "Filters & EQ", "Move & Modulate", "Delay & Reverb", "Routing", "System",
    "Saturation & Crunch", "Saturation & Crunch", "Routing", "Delay & Reverb", "Delay & Reverb",
    "Saturation & Crunch", "Delay & Reverb", "Dynamics", "Utility"
};
// clang-format on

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

/** True when a newer version of the given module is available: another type of the
    same category and base name has a higher "V" version. A display name whose
    last word is "V" or "v" followed by a number of at least 1 carries that version and
    has the text before it as base name; any other name is version 1 of itself.
    Type ids outside the catalogue are never outdated.
*/
bool isOutdatedModuleType (const juce::String& typeId);

} // namespace Quorvex
