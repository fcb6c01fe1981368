/*
 * Answers a node's questions about a module type through four function pointers, each of which may
 * be null. Queries first pass knows(), so an unknown id ends in a null module, a cleared record or
 * the records of no type. getTypeRecords() prefers records the factory keeps and otherwise builds
 * them from the type's information and a fresh module. registry() supplies the product's pointers,
 * with records held in a static array of slots.
 */
#include "module-host/CppModuleFactory.h"

#include "module-host/ModuleRegistry.h"

#include <array>
#include <mutex>

namespace Quorvex::FxRack
{

bool CppModuleFactory::knows (const juce::String& typeId) const noexcept
{
    // The order matters: an empty id or a null pointer ends the test before the call through the
    // pointer.
    return typeId.isNotEmpty() && isKnownTypeId != nullptr && isKnownTypeId (typeId.toRawUTF8());
}

std::unique_ptr<CppModuleProcessor> CppModuleFactory::create (const juce::String& typeId) const
{
    if (! knows (typeId) || createModule == nullptr)
        return nullptr;

    return createModule (typeId.toRawUTF8());
}

bool CppModuleFactory::fillModuleInfo (const juce::String& typeId, CppModuleInfo& info) const
{
    // Cleared ahead of the checks, so the early return also leaves no old data in the caller's
    // record.
    clearModuleRecord (info);

    if (! knows (typeId) || getModuleInfo == nullptr)
        return false;

    if (getModuleInfo (typeId, &info))
        return true;

    // A failed read may have written part of the record.
    clearModuleRecord (info);
    return false;
}

std::shared_ptr<const ModuleTypeRecords> CppModuleFactory::getTypeRecords (const juce::String& typeId) const
{
    if (! knows (typeId))
        return ModuleTypeRecords::none();

    // Null here is no failure: it falls through to a fresh reading below.
    if (findKeptRecords != nullptr)
        if (auto kept = findKeptRecords (typeId.toRawUTF8()))
            return kept;

    CppModuleInfo info;

    if (! fillModuleInfo (typeId, info))
        return ModuleTypeRecords::none();

    const auto module = create (typeId);
    return ModuleTypeRecords::read (info, module.get());
}

namespace
{
    /** The registry's records, read once per type and process from one module: slots in
        the registry's order, each filled by the first node of its type. */
    std::shared_ptr<const ModuleTypeRecords> findRegistryRecords (const char* typeId)
    {
        struct Slot
        {
            std::once_flag once;
            std::shared_ptr<const ModuleTypeRecords> records;
        };

        // Shared by all callers for the life of the process; a once_flag can be neither copied nor
        // moved, so the slots stay in place.
        static std::array<Slot, CppFx::numRegisteredModuleTypes> slots;

        const auto* row = CppFx::findModuleRegistryRow (typeId);

        if (row == nullptr || row->create == nullptr)
            return nullptr;

        // The row's distance from the start of the registry is its slot: the fourth row uses
        // slots[3].
        auto& slot = slots[(size_t) (row - CppFx::moduleRegistry.data())];

        // Threads arriving during the first fill wait for it, then see its records. A null module
        // stores none() for good, while an exception leaves the slot to be tried again.
        std::call_once (slot.once, [&slot, row] {
            const auto module = row->create();
            CppModuleInfo info;
            clearModuleRecord (info);

            if (module != nullptr)
                CppFx::fillModuleInfo (*module, info);

            slot.records = module != nullptr ? ModuleTypeRecords::read (info, module.get()) : ModuleTypeRecords::none();
        });

        return slot.records;
    }

    /** Fills one record (cleared first) per index below `count` and visits those read. */
    template <typename Record, typename Read, typename Visit>
    void forEachRecord (int count, Read&& read, const Visit& visit)
    {
        // One heap record serves every index, so a visitor must copy whatever it keeps.
        const auto record = std::make_unique<Record>();

        for (int i = 0; i < count; ++i)
        {
            clearModuleRecord (*record);

            // A failed read skips only its index: with a count of 3 and index 1 failing, 0 and 2
            // are visited.
            if (read (i, record.get()))
                visit (i, *record);
        }
    }
}

void forEachParameterInfo (const CppModuleProcessor& module,
                           const std::function<void (int index, const CppModuleParameterInfo&)>& visit)
{
    forEachRecord<CppModuleParameterInfo> (
        module.getNumParameters(),
        [&module] (int i, CppModuleParameterInfo* record) { return module.getParameterInfo (i, record); }, visit);
}

void forEachParameterDescription (CppModuleProcessor& module,
                                  const std::function<void (int index, const CppModuleParameterDescription&)>& visit)
{
    forEachRecord<CppModuleParameterDescription> (
        module.getNumParameterDescriptions(),
        [&module] (int i, CppModuleParameterDescription* record) { return module.getParameterDescription (i, record); },
        visit);
}

const CppModuleFactory& CppModuleFactory::registry() noexcept
{
    // The pointers must follow the order of the struct's members.
    static const CppModuleFactory factory { &CppFx::isRegistryTypeId,
                                            static_cast<std::unique_ptr<CppModuleProcessor> (*) (const char*)> (
                                                &CppFx::createModule),
                                            &CppFx::getModuleInfo, &findRegistryRecords };

    return factory;
}

} // namespace Quorvex::FxRack
