#include "macros/ParameterManager.h"

namespace Quorvex::FxRack
{

ParameterManager::ParameterManager (Processor& rackToUse)
    : rack (rackToUse)
{
}

ParameterManager::~ParameterManager()
{
    masterReference.clear();
}

} // namespace Quorvex::FxRack
