#include "modules/eq/highcutv2/EqHighCutV2.h"

#include "modules/api/ParameterRows.h"

namespace Quorvex::CppFx::EqHighCutV2
{

const CppModuleParameterRow parameterRows[numParameters] {
    slider ("eqHighCutV2/frequency", "Frequency", "Hz")
        .range (20.0, 20000.0, 1.0)
        .defaultValue (4000.0)
        .order (0)
        .styleKey ("knobCenterFill")
        .skewCentre (700.0),
    slider ("eqHighCutV2/q", "Q", "Q").range (0.1, 10.0, 0.001).defaultValue (1.0).order (1).styleKey ("knobCenterFill").skewCentre (1.0),
    list ("eqHighCutV2/slope", "Slope", { "dB6", "dB12", "dB18", "dB24", "dB30", "dB36", "dB48", "dB72", "dB96" })
        .defaultValue (3.0)
        .order (2),
    toggle ("eqHighCutV2/linearPhase", "Linear Phase").order (3),
};

Processor::Processor()
    : HighCutModule (ModuleType::eqHighCutV2, parameterRows,
                     "EqHighCutV2LinearPhaseFirDesigner")
{
}

std::unique_ptr<CppModuleProcessor> createProcessor()
{
    return std::make_unique<Processor>();
}

} // namespace Quorvex::CppFx::EqHighCutV2
