#pragma once

#include "module-host/ModuleUiInfo.h"
#include "modules/api/CppModuleProcessor.h"

#include <memory>
#include <vector>

namespace Quorvex::FxRack
{

/** One module parameter as a node makes and binds its host parameter from it: the
    fields of the parameter's info record that a node reads, in a few bytes instead of
    the record's 75 kB. */
struct ModuleParameterEntry
{
    int index = -1;
    juce::String id, name, unit, style;
    float defaultValue = 0.0f, minimum = 0.0f, maximum = 0.0f, step = 0.0f;
    float skewCentre = 0.0f;
    bool hasSkewCentre = false;
    int order = 0;
    int latencyRole = CppModuleLatencyRole::none;
    bool auxiliaryFlag = false;

    static ModuleParameterEntry fromParameterInfo (int index, const CppModuleParameterInfo& info);
};

/** What a module type says of itself: its information record, its parameters and how the
    module editor shows them. The same for every module of the type, so read once from
    one module that is never prepared; immutable after that and shared by every node of
    the type. */
struct ModuleTypeRecords
{
    CppModuleInfo info {};                        // zero for an unknown type
    std::vector<ModuleParameterEntry> parameters; // the records that could be read, in index order
    ModuleUiInfo ui;

    /** The records of a type from its information record and a module of the type (null:
        the type's information only, no parameters). */
    static std::shared_ptr<const ModuleTypeRecords> read (const CppModuleInfo& info, CppModuleProcessor* module);

    /** The records of no type at all. */
    static std::shared_ptr<const ModuleTypeRecords> none();
};

} // namespace Quorvex::FxRack
