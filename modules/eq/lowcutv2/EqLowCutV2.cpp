/*
 * Binds a table of four parameter rows, in the order of ParameterIndex, to the shared low-cut base
 * class, which is also given a name for its linear-phase designer.
 */
#include "modules/eq/lowcutv2/EqLowCutV2.h"

namespace Quorvex::CppFx::EqLowCutV2
{

const CppModuleParameterRow parameterRows[numParameters] {
    frequencyRow ("eqLowCutV2/frequency", 200.0),
    qRow ("eqLowCutV2/q"),
    slopeRow ("eqLowCutV2/slope"),
    linearPhaseRow ("eqLowCutV2/linearPhase"),
};

Processor::Processor() : LowCutModule (ModuleType::eqLowCutV2, parameterRows, "EqLowCutV2LinearPhaseFirDesigner") {}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::EqLowCutV2
