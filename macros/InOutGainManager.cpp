#include "macros/InOutGainManager.h"

#include "modules/host/FxModuleProcessorWrapper.h"

namespace Quorvex::FxRack
{

InOutGainManager::InOutGainManager (Processor& rackToUse, const juce::String& gainTypeId)
    : rack (rackToUse),
      inputGainModule (std::make_unique<FxModuleProcessorWrapper> (gainTypeId, &rackToUse, nullptr, nullptr)),
      outputGainModule (std::make_unique<FxModuleProcessorWrapper> (gainTypeId, &rackToUse, nullptr, nullptr))
{
}

InOutGainManager::~InOutGainManager() = default;

void InOutGainManager::updateLinkedGain()
{
    // The gain macros and their link arrive with the macro code; until then there is
    // nothing to bring together.
}

} // namespace Quorvex::FxRack
