#include "modules/eq/lowcutv2/EqLowCutV2.h"

#include "modules/api/ParameterRows.h"
#include "modules/eq/linear-phase/LinearPhaseEqModuleImpl.h"

namespace Quorvex::CppFx
{

template class LinearPhaseEqModule<EqLowCutV2Core, EqLowCutV2::numParameters>;

namespace EqLowCutV2
{

const CppModuleParameterRow parameterRows[numParameters]
{
    slider ("eqLowCutV2/frequency", "Frequency", "Hz")
        .range (20.0, 20000.0, 1.0).defaultValue (200.0).order (0).styleKey ("knobCenterFill").skewCentre (700.0),
    slider ("eqLowCutV2/q", "Q", "Q").range (0.1, 10.0, 0.001).defaultValue (1.0).order (1).styleKey ("knobCenterFill").skewCentre (1.0),
    list   ("eqLowCutV2/slope", "Slope", { "dB6", "dB12", "dB18", "dB24", "dB30", "dB36", "dB48", "dB72", "dB96" })
        .defaultValue (3.0).order (2),
    toggle ("eqLowCutV2/linearPhase", "Linear Phase").order (3),
};

namespace
{
    constexpr LinearPhaseEqParameter parameterRoles[numParameters]
    {
        LinearPhaseEqParameter::frequency, LinearPhaseEqParameter::q, LinearPhaseEqParameter::slope,
        LinearPhaseEqParameter::linearPhase
    };
}

Processor::Processor()
    : LinearPhaseEqModule ({ "qx_cppfx_eqLowCutV2", "Eq Low Cut V2", "EQ Kit" }, parameterRows, parameterRoles,
                           "EqLowCutV2LinearPhaseFirDesigner")
{
}

std::unique_ptr<CppModuleProcessor> createProcessor()
{
    return std::make_unique<Processor>();
}

} // namespace EqLowCutV2
} // namespace Quorvex::CppFx
