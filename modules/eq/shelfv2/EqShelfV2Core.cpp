#include "modules/eq/shelfv2/EqShelfV2Core.h"
#include "modules/eq/bandv2/EqBandV2CoreImpl.h"

namespace Quorvex::CppFx
{

template struct EqBandV2Core<ShelfV2Shape>;

} // namespace Quorvex::CppFx
