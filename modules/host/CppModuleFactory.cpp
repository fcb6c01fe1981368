/*
 * Guards three module-registry function pointers with checks for unset pointers and unknown ids,
 * and walks a module's parameter records. Creation and info filling both go through knows() first,
 * so an unknown id ends in null or false before the registry function is called. The two forEach
 * functions share one template that reuses a single record for the whole walk.
 */
#include "modules/host/CppModuleFactory.h"

#include "modules/host/ModuleRegistry.h"

namespace Quorvex::FxRack
{

bool CppModuleFactory::knows (const juce::String& typeId) const noexcept
{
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
    clearModuleRecord (info);

    if (! knows (typeId) || getModuleInfo == nullptr)
        return false;

    if (getModuleInfo (typeId, &info))
        return true;

    // A failed read may already have written some fields, so the record is cleared again: false
    // then always comes with an empty record.
    clearModuleRecord (info);
    return false;
}

namespace
{
    /** Fills one record (cleared first) per index below `count` and visits those read. */
    template <typename Record, typename Read, typename Visit>
    void forEachRecord (int count, Read&& read, const Visit& visit)
    {
        // One heap record serves the whole walk, so the reference given to visit holds its values
        // only during that call; a visitor that needs them later must copy them.
        const auto record = std::make_unique<Record>();

        for (int i = 0; i < count; ++i)
        {
            clearModuleRecord (*record);

            // Indices whose read fails are skipped, so visit can see gaps: if index 1 of 3 fails,
            // it gets 0 and 2.
            if (read (i, record.get()))
                visit (i, *record);
        }
    }
}

void forEachParameterInfo (const CppModuleProcessor& module,
                           const std::function<void (int index, const CppModuleParameterInfo&)>& visit)
{
    forEachRecord<CppModuleParameterInfo> (module.getNumParameters(),
                                           [&module] (int i, CppModuleParameterInfo* record) { return module.getParameterInfo (i, record); },
                                           visit);
}

void forEachParameterDescription (CppModuleProcessor& module,
                                  const std::function<void (int index, const CppModuleParameterDescription&)>& visit)
{
    forEachRecord<CppModuleParameterDescription> (module.getNumParameterDescriptions(),
                                                  [&module] (int i, CppModuleParameterDescription* record) { return module.getParameterDescription (i, record); },
                                                  visit);
}

const CppModuleFactory& CppModuleFactory::registry() noexcept
{
    // The initialisers must keep the member order of the struct; the cast names the createModule
    // signature that takes a C string.
    static const CppModuleFactory factory
    {
        &CppFx::isRegistryTypeId,
        static_cast<std::unique_ptr<CppModuleProcessor> (*) (const char*)> (&CppFx::createModule),
        &CppFx::getModuleInfo
    };

    return factory;
}

} // namespace Quorvex::FxRack
