/*
 * Defines the first-generation high cut's parameter rows, with a cut-off that starts at 4,000 Hz,
 * and hands them to the low-pass cut filter module.
 */
#include "modules/eq/highcut/EqHighCut.h"

namespace Quorvex::CppFx::EqHighCut
{

const CppModuleParameterRow parameterRows[numParameters] {
    frequencyRow ("eqHighCut/frequency", 4000.0),
    qRow ("eqHighCut/q"),
    slopeRow ("eqHighCut/slope"),
};

Processor::Processor() noexcept : LowPassModule (ModuleType::eqHighCut, parameterRows) {}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::EqHighCut
