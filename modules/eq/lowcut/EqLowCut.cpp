/*
 * Supplies only the parameter table and the module type; the inherited high-pass class receives
 * both at construction and does the filtering.
 */
#include "modules/eq/lowcut/EqLowCut.h"

namespace Quorvex::CppFx::EqLowCut
{

const CppModuleParameterRow parameterRows[numParameters] {
    frequencyRow ("eqLowCut/frequency", 200.0),
    qRow ("eqLowCut/q"),
    slopeRow ("eqLowCut/slope"),
};

Processor::Processor() noexcept : HighPassModule (ModuleType::eqLowCut, parameterRows) {}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::EqLowCut
