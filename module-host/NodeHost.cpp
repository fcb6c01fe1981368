/*
 * Picks a row's module nodes out by their processor type, and ends the weak references to a rack
 * when it is destroyed.
 */
#include "module-host/NodeHost.h"
#include "module-host/FxModuleProcessor.h"

namespace Quorvex::FxRack
{

juce::Array<FxModuleProcessor*> NodeRow::getModuleNodes() const
{
    juce::Array<FxModuleProcessor*> modules;

    // The cast gives null for a nested row, which is thereby skipped.
    for (int i = 0; i < getNumNodes(); ++i)
        if (auto* module = dynamic_cast<FxModuleProcessor*> (getNodeProcessor (i)))
            modules.add (module);

    return modules;
}

NodeRack::~NodeRack() { masterReference.clear(); }

} // namespace Quorvex::FxRack
