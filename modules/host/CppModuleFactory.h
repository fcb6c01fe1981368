#pragma once

#include "modules/api/CppModuleProcessor.h"

#include <memory>

namespace Quorvex::FxRack
{

/** Where module nodes get their modules from.

    In the product this is the module registry. A node asks it whether its type id is
    known, creates its own module and the short-lived instances it reads parameter
    records from, and fills its module-information record. The members are plain
    function pointers, so asking about a type id allocates nothing.
*/
struct CppModuleFactory
{
    bool (*isKnownTypeId) (const char* typeId) noexcept = nullptr;
    std::unique_ptr<CppModuleProcessor> (*createModule) (const char* typeId) = nullptr;
    bool (*getModuleInfo) (const juce::String& typeId, CppModuleInfo* info) = nullptr;

    /** True when the type id is not empty and names one of the factory's module types. */
    bool knows (const juce::String& typeId) const noexcept;

    /** A new module of the type, or null for an unknown type (or one whose module is not built). */
    std::unique_ptr<CppModuleProcessor> create (const juce::String& typeId) const;

    /** Fills the record (cleared first); false, with the record cleared, for an unknown type. */
    bool fillModuleInfo (const juce::String& typeId, CppModuleInfo& info) const;

    /** The product's module registry. */
    static const CppModuleFactory& registry() noexcept;
};

} // namespace Quorvex::FxRack
