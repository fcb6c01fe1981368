/*
 * Defines the parameter rows of the steep high cut, with a cut-off that starts at 4,000 Hz, and
 * passes them with its designer thread's name to the shared module.
 */
#include "modules/eq/highcutv2/EqHighCutV2.h"

namespace Quorvex::CppFx::EqHighCutV2
{

const CppModuleParameterRow parameterRows[numParameters] {
    frequencyRow ("eqHighCutV2/frequency", 4000.0),
    qRow ("eqHighCutV2/q"),
    slopeRow ("eqHighCutV2/slope"),
    linearPhaseRow ("eqHighCutV2/linearPhase"),
};

Processor::Processor() : HighCutModule (ModuleType::eqHighCutV2, parameterRows, "EqHighCutV2LinearPhaseFirDesigner") {}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::EqHighCutV2
