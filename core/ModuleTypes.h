#pragma once

#include <iterator>

/*  Every module type of the rack, declared once. QELTA_MODULE_TYPES lists them in
    catalogue order, one line each:

        X (name, Module, "Display Name", "Category")

    - name: the type id after the prefix ("gain" is "qx_cppfx_gain"), which saved racks
      and presets name the module by, and the name of the type's constants
      (`ModuleType::gain`, `ModuleTypeId::gain`);
    - Module: the namespace below `Quorvex::CppFx` that implements the type: the module
      registry (module-host/ModuleRegistry.cpp) calls its `createProcessor()`; this layer
      never reads it;
    - the display name and the category the module answers with.

    Each reader expands the list with a macro of its own: this header the identities below,
    core/ModuleCatalogue.h the catalogue's tables, the registry its rows. A line's position
    is the position the catalogue lookups return: a new type goes at the end, and no line
    moves. Type ids, display names and categories are constant texts: nothing here is
    built at run time, so a module may name its identity from any static initialiser.
*/

// clang-format off
#define QELTA_MODULE_TYPES(X) \
    X (adaptiveHall,      AdaptiveHall,      "Adaptive Hall",      "Delay & Reverb") \
    X (ambienceReducer,   AmbienceReducer,   "Ambience Reducer",   "Dynamics") \
    X (channelSplit,      ChannelSplit,      "Channel Split",      "Utility") \
    X (chorus,            Chorus,            "Chorus",             "Move & Modulate") \
    X (chorusWave,        ChorusWave,        "Chorus Wave",        "Move & Modulate") \
    X (clipper,           Clipper,           "Clipper",            "Saturation & Crunch") \
    X (compressor,        Compressor,        "Compressor",         "Dynamics") \
    X (crunchBox,         CrunchBox,         "Crunch Box",         "Saturation & Crunch") \
    X (deesser,           Deesser,           "Deesser",            "Dynamics") \
    X (delay,             Delay,             "Delay",              "Delay & Reverb") \
    X (eqHighCut,         EqHighCut,         "Eq High Cut",        "EQ Kit") \
    X (eqHighCutV2,       EqHighCutV2,       "Eq High Cut V2",     "EQ Kit") \
    X (eqHighShelfV2,     EqHighShelfV2,     "Eq High Shelf V2",   "EQ Kit") \
    X (eqLowCut,          EqLowCut,          "Eq Low Cut",         "EQ Kit") \
    X (eqLowCutV2,        EqLowCutV2,        "Eq Low Cut V2",      "EQ Kit") \
    X (eqLowShelf,        EqLowShelf,        "Eq Low Shelf",       "EQ Kit") \
    X (eqPeakV2,          EqPeakV2,          "Eq Peak V2",         "EQ Kit") \
    X (flanger,           Flanger,           "Flanger",            "Move & Modulate") \
    X (gain,              Gain,              "Gain",               "Utility") \
    X (grainPitch,        GrainPitch,        "Grain Pitch",        "Pitch & Time") \
    X (harmonicGenerator, HarmonicGenerator, "Harmonic Generator", "Saturation & Crunch") \
    X (motionPan,         MotionPan,         "Motion Pan",         "Move & Modulate") \
    X (multiband4,        Multiband4,        "Multiband4",         "Dynamics") \
    X (multisat4,         Multisat4,         "Multisat4",          "Saturation & Crunch") \
    X (pan,               Pan,               "Pan",                "Utility") \
    X (parametricEq,      ParametricEq,      "Parametric Eq",      "Filters & EQ") \
    X (phaser,            Phaser,            "Phaser",             "Move & Modulate") \
    X (pureVerb,          PureVerb,          "Vudi Zuri",          "Delay & Reverb") \
    X (receive,           Receive,           "Receive",            "Routing") \
    X (sampleDelay,       SampleDelay,       "Sample Delay",       "System") \
    X (saturator,         Saturator,         "Saturator",          "Saturation & Crunch") \
    X (saturatorMk2,      SaturatorMk2,      "Saturator Mk2",      "Saturation & Crunch") \
    X (send,              Send,              "Send",               "Routing") \
    X (simpleDelay,       SimpleDelay,       "Simple Delay",       "Delay & Reverb") \
    X (trevane,           Trevane,           "Trevane",            "Delay & Reverb") \
    X (tapeWarmer,        TapeWarmer,        "Tape Warmer",        "Saturation & Crunch") \
    X (timeOffset,        TimeOffset,        "Time Offset",        "Delay & Reverb") \
    X (transientSculptor, TransientSculptor, "Transient Sculptor", "Dynamics") \
    X (width,             Width,             "Width",              "Utility")

/** The prefix of every module type id, as a literal the ids are joined from. */
#define QELTA_MODULE_TYPE_ID_PREFIX "qx_cppfx_"
// clang-format on

namespace Quorvex
{

/** Who a module type is: constant texts that live as long as the program. */
struct ModuleIdentity
{
    const char* typeId;
    const char* name;
    const char* category;
};

/** The identity of each module type, by its name: `ModuleType::gain`. */
namespace ModuleType
{
#define QELTA_MODULE_IDENTITY(name, Module, displayName, category) \
    inline constexpr ModuleIdentity name { QELTA_MODULE_TYPE_ID_PREFIX #name, displayName, category };

    QELTA_MODULE_TYPES (QELTA_MODULE_IDENTITY)

#undef QELTA_MODULE_IDENTITY
}

/** The identities in catalogue order. */
inline constexpr ModuleIdentity moduleTypes[] {
#define QELTA_MODULE_IDENTITY_ENTRY(name, Module, displayName, category) ModuleType::name,
    QELTA_MODULE_TYPES (QELTA_MODULE_IDENTITY_ENTRY)
#undef QELTA_MODULE_IDENTITY_ENTRY
};

/** The number of module types. */
inline constexpr int numModuleTypes = (int) std::size (moduleTypes);

} // namespace Quorvex
