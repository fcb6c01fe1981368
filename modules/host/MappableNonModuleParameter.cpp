/*
 * Reports a parameter's macro and automation assignments to its mapping listeners.
 */
#include "modules/host/MappableNonModuleParameter.h"

namespace Quorvex::FxRack
{

void MappableNonModuleParameterBase::notifyMappingListeners() const
{
    // Iterating over a copy lets a callback add or remove listeners without invalidating the loop.
    const auto copy = mappingListeners;

    for (const auto& [owner, callback] : copy)
    {
        if (callback)
        {
            callback (macroIndex, true);
            callback (automationIndex, false);
        }
    }
}

} // namespace Quorvex::FxRack
