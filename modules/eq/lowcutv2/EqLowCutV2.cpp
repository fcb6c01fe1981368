#include "modules/eq/lowcutv2/EqLowCutV2.h"

#include "modules/api/ParameterRows.h"

namespace Quorvex::CppFx::EqLowCutV2
{

const CppModuleParameterRow parameterRows[numParameters] {
    slider ("eqLowCutV2/frequency", "Frequency", "Hz")
        .range (20.0, 20000.0, 1.0)
        .defaultValue (200.0)
        .order (0)
        .styleKey ("knobCenterFill")
        .skewCentre (700.0),
    slider ("eqLowCutV2/q", "Q", "Q").range (0.1, 10.0, 0.001).defaultValue (1.0).order (1).styleKey ("knobCenterFill").skewCentre (1.0),
    list ("eqLowCutV2/slope", "Slope", { "dB6", "dB12", "dB18", "dB24", "dB30", "dB36", "dB48", "dB72", "dB96" })
        .defaultValue (3.0)
        .order (2),
    toggle ("eqLowCutV2/linearPhase", "Linear Phase").order (3),
};

Processor::Processor()
    : LowCutModule (ModuleType::eqLowCutV2, parameterRows,
                    "EqLowCutV2LinearPhaseFirDesigner")
{
}

std::unique_ptr<CppModuleProcessor> createProcessor()
{
    return std::make_unique<Processor>();
}

} // namespace Quorvex::CppFx::EqLowCutV2
