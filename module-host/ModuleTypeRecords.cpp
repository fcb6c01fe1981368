/*
 * Copies a module type's information and parameter records into one shared value that its users
 * can read but not change. fromParameterInfo reduces a parameter's record to an entry, read
 * gathers the entries while ModuleUiInfo::build walks the module, and none hands out one common
 * empty value.
 */
#include "module-host/ModuleTypeRecords.h"

#include "module-host/CppModuleFactory.h"

namespace Quorvex::FxRack
{

ModuleParameterEntry ModuleParameterEntry::fromParameterInfo (int index, const CppModuleParameterInfo& info)
{
    ModuleParameterEntry entry;
    entry.index = index;
    entry.id = juce::String::fromUTF8 (info.paramId);
    entry.name = juce::String::fromUTF8 (info.name);
    entry.unit = juce::String::fromUTF8 (info.unit);
    entry.style = juce::String::fromUTF8 (info.style);
    entry.defaultValue = info.defaultValue;
    entry.minimum = info.minimum;
    entry.maximum = info.maximum;
    entry.step = info.step;
    entry.skewCentre = info.skewCentre;
    entry.hasSkewCentre = info.hasSkewCentre != 0;
    entry.order = info.order;
    entry.latencyRole = info.latencyRole;
    entry.auxiliaryFlag = info.auxiliaryFlag != 0;
    return entry;
}

std::shared_ptr<const ModuleTypeRecords> ModuleTypeRecords::read (const CppModuleInfo& info, CppModuleProcessor* module)
{
    auto records = std::make_shared<ModuleTypeRecords>();
    records->info = info;
    // The callback runs once for each record build turns into an element, so parameters and
    // ui.elements come from one pass and keep the same order and size.
    records->ui = ModuleUiInfo::build (info, module, [&records] (int index, const CppModuleParameterInfo& record) {
        records->parameters.push_back (ModuleParameterEntry::fromParameterInfo (index, record));
    });

    return records;
}

std::shared_ptr<const ModuleTypeRecords> ModuleTypeRecords::none()
{
    // Built on the first call, then shared by later callers; the null module leaves parameters
    // empty.
    static const auto empty = read (CppModuleInfo {}, nullptr);
    return empty;
}

} // namespace Quorvex::FxRack
