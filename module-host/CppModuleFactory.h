#pragma once

#include "module-host/ModuleTypeRecords.h"
#include "modules/api/CppModuleProcessor.h"

#include <functional>
#include <memory>

namespace Quorvex::FxRack
{

/** Where module nodes get their modules from.

    In the product this is the module registry. A node asks it whether its type id is
    known, creates its own module and reads what the type says of itself (its records).
    The members are plain function pointers, so asking about a type id allocates nothing.

    A factory that keeps each type's records (the registry keeps them for the process)
    hands out the same records to every node; any other reads them from a fresh module
    each time they are asked for.
*/
struct CppModuleFactory
{
    bool (*isKnownTypeId) (const char* typeId) noexcept = nullptr;
    std::unique_ptr<CppModuleProcessor> (*createModule) (const char* typeId) = nullptr;
    bool (*getModuleInfo) (const juce::String& typeId, CppModuleInfo* info) = nullptr;
    std::shared_ptr<const ModuleTypeRecords> (*findKeptRecords) (const char* typeId) = nullptr;

    /** True when the type id is not empty and names one of the factory's module types. */
    bool knows (const juce::String& typeId) const noexcept;

    /** A new module of the type, or null for an unknown type (or one whose module is not built). */
    std::unique_ptr<CppModuleProcessor> create (const juce::String& typeId) const;

    /** Fills the record (cleared first); false, with the record cleared, for an unknown type. */
    bool fillModuleInfo (const juce::String& typeId, CppModuleInfo& info) const;

    /** The records of the type (never null; those of no type for an unknown one): the kept
        ones where the factory keeps them, else read from the type's information and one
        fresh module. Not for the audio thread. */
    std::shared_ptr<const ModuleTypeRecords> getTypeRecords (const juce::String& typeId) const;

    /** The product's module registry. */
    static const CppModuleFactory& registry() noexcept;
};

/** Calls `visit` with every parameter record `module` gives (index, record), skipping an
    index whose record cannot be read. Reading records changes nothing they describe, so a
    module made only to be asked about its type answers every query of a node; one record
    is filled in turn (a record is large). Message thread. */
void forEachParameterInfo (const CppModuleProcessor& module,
                           const std::function<void (int index, const CppModuleParameterInfo&)>& visit);

/** The same for the module's parameter descriptions. */
void forEachParameterDescription (CppModuleProcessor& module,
                                  const std::function<void (int index, const CppModuleParameterDescription&)>& visit);

} // namespace Quorvex::FxRack
