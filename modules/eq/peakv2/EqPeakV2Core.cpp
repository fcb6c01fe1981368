#include "modules/eq/peakv2/EqPeakV2Core.h"
#include "modules/eq/bandv2/EqBandV2CoreImpl.h"

namespace Quorvex::CppFx
{

template struct EqBandV2Core<PeakV2Shape>;

} // namespace Quorvex::CppFx
