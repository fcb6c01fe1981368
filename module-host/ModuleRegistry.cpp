/*
 * Finds a module type by its id string in a fixed table, creates modules from it, and describes a
 * module in a fixed-size record. Creating by id, checking an id and setting a parameter by id all
 * rest on the one table lookup. Asking for information by id builds a temporary module, questions
 * it and drops it, whereas fillModuleInfo questions a module the caller already has. An unknown id
 * is an ordinary outcome, answered with null, false or no action.
 */
#include "module-host/ModuleRegistry.h"

#include "core/ModuleCatalogue.h"
#include "modules/dynamics/ambiencereducer/AmbienceReducer.h"
#include "modules/dynamics/channelsplit/ChannelSplit.h"
#include "modules/dynamics/clipper/Clipper.h"
#include "modules/dynamics/compressor/Compressor.h"
#include "modules/dynamics/crunchbox/CrunchBox.h"
#include "modules/dynamics/deesser/Deesser.h"
#include "modules/dynamics/gain/Gain.h"
#include "modules/dynamics/grainpitch/GrainPitch.h"
#include "modules/dynamics/harmonicgenerator/HarmonicGenerator.h"
#include "modules/dynamics/multiband4/Multiband4.h"
#include "modules/dynamics/multisat4/Multisat4.h"
#include "modules/dynamics/pan/Pan.h"
#include "modules/dynamics/receive/Receive.h"
#include "modules/dynamics/saturator/Saturator.h"
#include "modules/dynamics/saturatormk2/SaturatorMk2.h"
#include "modules/dynamics/send/Send.h"
#include "modules/dynamics/tapewarmer/TapeWarmer.h"
#include "modules/dynamics/transientsculptor/TransientSculptor.h"
#include "modules/dynamics/width/Width.h"
#include "modules/eq/highcut/EqHighCut.h"
#include "modules/eq/highcutv2/EqHighCutV2.h"
#include "modules/eq/highshelfv2/EqHighShelfV2.h"
#include "modules/eq/lowcut/EqLowCut.h"
#include "modules/eq/lowcutv2/EqLowCutV2.h"
#include "modules/eq/lowshelf/EqLowShelf.h"
#include "modules/eq/parametriceq/ParametricEq.h"
#include "modules/eq/peakv2/EqPeakV2.h"
#include "modules/space/adaptivehall/AdaptiveHall.h"
#include "modules/space/chorus/Chorus.h"
#include "modules/space/choruswave/ChorusWave.h"
#include "modules/space/delay/Delay.h"
#include "modules/space/flanger/Flanger.h"
#include "modules/space/motionpan/MotionPan.h"
#include "modules/space/phaser/Phaser.h"
#include "modules/space/pureverb/PureVerb.h"
#include "modules/space/sampledelay/SampleDelay.h"
#include "modules/space/simpledelay/SimpleDelay.h"
#include "modules/space/timeoffset/TimeOffset.h"
#include "modules/space/trevane/Trevane.h"

#include <algorithm>
#include <cstring>

namespace Quorvex::CppFx
{

// One row per line of core/ModuleTypes.h, naming the type's id and its module's creator
// (each module's header is included above). Constant-initialised (addresses only), so it
// is usable from any static initialiser.
#define QELTA_MODULE_REGISTRY_ROW(name, Module, displayName, category) \
    { &ModuleTypeId::name, &Module::createProcessor },

// The rows follow the order of the type list, and their number must match the declared size: a
// surplus row does not compile, and a shortfall would leave empty rows at the end for the lookup
// to run into. The second pair of braces belongs to the array inside std::array.
const std::array<ModuleRegistryRow, numRegisteredModuleTypes> moduleRegistry { { QELTA_MODULE_TYPES (
    QELTA_MODULE_REGISTRY_ROW) } };

#undef QELTA_MODULE_REGISTRY_ROW

const ModuleRegistryRow* findModuleRegistryRow (const char* typeId) noexcept
{
    if (typeId == nullptr)
        return nullptr;

    // Compares characters rather than addresses, so an id read from text matches as well as the
    // constant does. The match is exact and case-sensitive, and the first row found wins.
    for (const auto& row : moduleRegistry)
        if (std::strcmp (row.getTypeId(), typeId) == 0)
            return &row;

    return nullptr;
}

bool isRegistryTypeId (const char* typeId) noexcept { return findModuleRegistryRow (typeId) != nullptr; }

std::unique_ptr<CppModuleProcessor> createModule (const char* typeId)
{
    // A row without a creator ends in the same null as an unknown id, so callers have one result
    // to test.
    if (const auto* row = findModuleRegistryRow (typeId))
        if (row->create != nullptr)
            return row->create();

    return nullptr;
}

std::unique_ptr<CppModuleProcessor> createModule (const juce::String& typeId)
{
    // The raw pointer belongs to typeId, which outlives the call.
    return createModule (typeId.toRawUTF8());
}

//==============================================================================
bool getModuleInfo (const juce::String& typeId, CppModuleInfo* info)
{
    if (info == nullptr)
        return false;

    // Cleared before the id is looked at, so after a false result the caller finds a cleared
    // record and not the details of an earlier module.
    clearModuleRecord (*info);

    if (typeId.isEmpty())
        return false;

    // A whole module is constructed for each query and destroyed on return, so callers that ask
    // often do better to keep the answer.
    const auto module = createModule (typeId);

    if (module == nullptr)
        return false;

    fillModuleInfo (*module, *info);
    return true;
}

void fillModuleInfo (CppModuleProcessor& module, CppModuleInfo& info)
{
    // Cleared here as well, because this can be called directly with a used record. The entries
    // skipped below rely on it.
    clearModuleRecord (info);
    copyModuleText (info.typeId, module.getTypeId());
    copyModuleText (info.name, module.getName());
    copyModuleText (info.category, module.getCategory());
    copyModuleText (info.description, module.getModuleDescription().toRawUTF8());

    info.numInputChannels = module.getNumInputChannels();
    info.numOutputChannels = module.getNumOutputChannels();
    info.hasGainReductionOutput = module.hasGainReductionOutput() ? 1 : 0;
    info.gainReductionChannel = module.getGainReductionChannel();
    info.hasSidechainInput = module.hasSidechainInput() ? 1 : 0;
    info.sidechainLeftChannel = module.getSidechainLeftChannel();
    info.sidechainRightChannel = module.getSidechainRightChannel();

    const auto numOutputParameters = module.getNumOutputParameters();
    // The yes/no field comes from the module's own count, but the stored count is limited to what
    // the array holds: a module with more than the maximum lists only the first ones, and a
    // negative count becomes 0.
    info.hasOutputParameters = numOutputParameters > 0 ? 1 : 0;
    info.numOutputParameters = std::clamp (numOutputParameters, 0, cppModuleMaxOutputParameters);

    for (int i = 0; i < info.numOutputParameters; ++i)
    {
        // Filled aside and copied only on success, so an index the module declines keeps its
        // cleared entry and later ones stay at their own index. The channel is set last, from its
        // own query, and replaces whatever the module wrote there.
        CppModuleOutputParameterInfo output;
        clearModuleRecord (output);

        if (module.getOutputParameterInfo (i, &output))
        {
            output.channel = module.getOutputParameterChannel (i);
            info.outputParameters[i] = output;
        }
    }

    info.supportsOversampling = module.supportsOversampling() ? 1 : 0;
    info.hasOutputCeiling = module.hasOutputCeiling() ? 1 : 0;
    // The limited count also bounds the loop, which keeps its index inside the record's fixed
    // array.
    info.numAuxiliaryNames = std::clamp (module.getNumAuxiliaryNames(), 0, cppModuleMaxAuxiliaryNames);

    for (int i = 0; i < info.numAuxiliaryNames; ++i)
        copyModuleText (info.auxiliaryNames[i], module.getAuxiliaryName (i));

    // For a module without oversampling the count and the factors stay as cleared above, whatever
    // the module would answer.
    if (info.supportsOversampling != 0)
    {
        info.numOversamplingFactors =
            std::clamp (module.getNumOversamplingFactors(), 0, cppModuleMaxOversamplingFactors);

        for (int i = 0; i < info.numOversamplingFactors; ++i)
            info.oversamplingFactors[i] = module.getOversamplingFactor (i);
    }
}

void setModuleParameterByTypeId (const char* typeId, CppModuleProcessor* module, int index, float value)
{
    // The id only decides whether the call goes ahead: it has to name a registered type, and it is
    // not compared with the module's own id. A null id fails the same check, as the lookup returns
    // null for it.
    if (module == nullptr || index < 0 || ! isRegistryTypeId (typeId))
        return;

    module->setParameter (index, value);
}

} // namespace Quorvex::CppFx
