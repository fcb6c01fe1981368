#pragma once

#include "modules/eq/cutfilter/CutFilterModule.h"

#include <memory>

namespace Quorvex::CppFx::EqHighCut
{

using namespace CutFilter;

extern const CppModuleParameterRow parameterRows[numParameters];

/** The first-generation high cut: the cut filter's low-pass. It leaves the caller's
    denormal mode as it is.
*/
class Processor final : public LowPassModule
{
public:
    Processor() noexcept;
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::EqHighCut
