/*
 * Stores what a module node was created with and ends weak references to it on destruction.
 */
#include "modules/host/FxModuleProcessor.h"

namespace Quorvex::FxRack
{

FxModuleProcessor::FxModuleProcessor (const juce::String& typeId, Processor* rackToUse, ProcessorRow* rowToUse,
                                      ModuleHostCallbacks callbacks)
    : moduleTypeId (typeId),
      rack (rackToUse),
      row (rowToUse),
      hostCallbacks (std::move (callbacks))
{
}

FxModuleProcessor::~FxModuleProcessor()
{
    // Weak holders, such as a wrapper's bypass callback, read null from here on.
    masterReference.clear();
}

} // namespace Quorvex::FxRack
