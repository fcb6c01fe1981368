/*
 * Instantiates the linear-phase engine for the peak shape and its block history.
 */
#include "modules/eq/peakv2/EqPeakV2Core.h"
#include "modules/eq/linear-phase/LinearPhaseEqEngineImpl.h"

namespace Quorvex::CppFx
{

template struct LinearPhaseEqEngine<PeakV2Shape, LinearPhaseBlockHistory>;

} // namespace Quorvex::CppFx
