/*
 * Lets user-interface code hear a parameter's mapping changes for as long as it holds a
 * registration. The parameter's list keeps plain pointers to registrations and each registration
 * keeps a weak reference back, so either side can be destroyed first.
 */
#include "module-host/MappableNonModuleParameter.h"

namespace Quorvex::FxRack
{

MappableNonModuleParameterBase::~MappableNonModuleParameterBase()
{
    // Registrations that outlive the parameter find it gone.
    masterReference.clear();
}

MappableNonModuleParameterBase::MappingListener::MappingListener (MappableNonModuleParameterBase& p, MappingCallback c)
    : parameter (&p),
      callback (std::move (c))
{
}

MappableNonModuleParameterBase::MappingListener::~MappingListener()
{
    // Null once the parameter is gone; its list went with it, so there is nothing to leave.
    if (auto* p = parameter.get())
        p->mappingListeners.remove (this);
}

std::unique_ptr<MappableNonModuleParameterBase::MappingListener>
MappableNonModuleParameterBase::addMappingListener (MappingCallback callback)
{
    std::unique_ptr<MappingListener> listener (new MappingListener (*this, std::move (callback)));
    mappingListeners.add (listener.get());
    return listener;
}

void MappableNonModuleParameterBase::notifyMappingListeners()
{
    // Copied once, so every listener in this round hears the same pair even if a callback changes
    // the indices.
    const auto macro = macroIndex, automation = automationIndex;

    mappingListeners.call ([this, macro, automation] (MappingListener& l) {
        if (! l.callback)
            return;

        l.callback (macro, true);

        // The first call may have ended the registration.
        if (mappingListeners.contains (&l))
            l.callback (automation, false);
    });
}

} // namespace Quorvex::FxRack
