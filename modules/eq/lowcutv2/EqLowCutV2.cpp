#include "modules/eq/lowcutv2/EqLowCutV2.h"
#include "modules/eq/linear-phase/LinearPhaseEqModuleImpl.h"

namespace Quorvex::CppFx
{

template class LinearPhaseEqModule<EqLowCutV2Core, EqLowCutV2::numParameters>;

namespace EqLowCutV2
{

const CppModuleParameterRow parameterRows[numParameters]
{
    { "eqLowCutV2/frequency",   "Frequency",    "Hz", 200.0, 20.0, 20000.0, 1.0,   0, "slider", "knobCenterFill", 700.0, true,  CppModuleLatencyRole::none, {} },
    { "eqLowCutV2/q",           "Q",            "Q",  1.0,    0.1,  10.0,    0.001, 1, "slider", "knobCenterFill", 1.0,   true,  CppModuleLatencyRole::none, {} },
    { "eqLowCutV2/slope",       "Slope",        "",   3.0,    0.0,  8.0,     1.0,   2, "list",   "",               0.0,   false, CppModuleLatencyRole::none,
      { "dB6", "dB12", "dB18", "dB24", "dB30", "dB36", "dB48", "dB72", "dB96" } },
    { "eqLowCutV2/linearPhase", "Linear Phase", "",   0.0,    0.0,  1.0,     1.0,   3, "toggle", "",               0.0,   false, CppModuleLatencyRole::none, { "Off", "On" } },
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
