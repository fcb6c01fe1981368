/*
 * Emits the shelf engine's template code that the header declares extern.
 */
#include "modules/eq/shelfv2/EqShelfV2Core.h"
#include "modules/eq/linear-phase/LinearPhaseEqEngineImpl.h"

namespace Quorvex::CppFx
{

template struct LinearPhaseEqEngine<ShelfV2Shape, LinearPhaseBlockHistory>;

} // namespace Quorvex::CppFx
