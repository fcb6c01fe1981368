#pragma once

#include "core/ModuleTypes.h"
#include "modules/api/CppModuleProcessor.h"

#include <array>
#include <memory>

/** The module registry: one row per module type of core/ModuleTypes.h, in its order,
    naming the function that creates the module. Lookups scan the rows from the first on
    and compare C strings, so they allocate nothing and may run on the audio thread.
*/
namespace Quorvex::CppFx
{

/** Makes a new module with its initial values. */
using ModuleCreator = std::unique_ptr<CppModuleProcessor> (*)();

struct ModuleRegistryRow
{
    const juce::String* typeId; // the catalogue's entry
    ModuleCreator create;       // the createProcessor of the type's module

    const char* getTypeId() const noexcept { return typeId->toRawUTF8(); }
};

constexpr int numRegisteredModuleTypes = numModuleTypes;

/** The rows, in the order of `Quorvex::moduleTypeIds`. */
extern const std::array<ModuleRegistryRow, numRegisteredModuleTypes> moduleRegistry;

/** The first row whose type id equals the text, or null for an unknown (or null) id. */
const ModuleRegistryRow* findModuleRegistryRow (const char* typeId) noexcept;

/** Whether the text is one of the registry's type ids. */
bool isRegistryTypeId (const char* typeId) noexcept;

/** A new module of the given type, or null when the id is unknown or its module does
    not exist.
*/
std::unique_ptr<CppModuleProcessor> createModule (const char* typeId);
std::unique_ptr<CppModuleProcessor> createModule (const juce::String& typeId);

/** Fills the module-info record of a type from a temporary instance. The record is
    cleared first; returns false (leaving it cleared) for an empty or unknown id or a
    type whose module does not exist.
*/
bool getModuleInfo (const juce::String& typeId, CppModuleInfo* info);

/** Fills a module-info record from what a module instance says of itself (the record is
    cleared first). Also what test module factories use.
*/
void fillModuleInfo (CppModuleProcessor& module, CppModuleInfo& info);

/** Calls the module's setParameter when the type id is a registry id, the module is not
    null and the index is 0 or more; does nothing otherwise.
*/
void setModuleParameterByTypeId (const char* typeId, CppModuleProcessor* module, int index, float value);

} // namespace Quorvex::CppFx
