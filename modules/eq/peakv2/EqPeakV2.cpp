#include "modules/eq/peakv2/EqPeakV2.h"
#include "modules/eq/linear-phase/LinearPhaseEqModuleImpl.h"

namespace Quorvex::CppFx
{

template class LinearPhaseEqModule<EqPeakV2Core, EqPeakV2::numParameters>;

namespace EqPeakV2
{

const CppModuleParameterRow parameterRows[numParameters]
{
    { "eqPeakV2/frequency",   "Frequency",    "Hz", 700.0, 20.0,  20000.0, 1.0,   0, "slider", "knobCenterFill", 700.0, true,  CppModuleLatencyRole::none, {} },
    { "eqPeakV2/gain",        "Gain",         "dB", 0.0,   -24.0, 24.0,    0.01,  1, "slider", "knobCenterFill", 0.0,   true,  CppModuleLatencyRole::none, {} },
    { "eqPeakV2/q",           "Q",            "Q",  1.0,   0.1,   20.0,    0.001, 2, "slider", "knobCenterFill", 1.0,   true,  CppModuleLatencyRole::none, {} },
    { "eqPeakV2/linearPhase", "Linear Phase", "",   0.0,   0.0,   1.0,     1.0,   3, "toggle", "",               0.0,   false, CppModuleLatencyRole::none, { "Off", "On" } },
};

namespace
{
    constexpr LinearPhaseEqParameter parameterRoles[numParameters]
    {
        LinearPhaseEqParameter::frequency, LinearPhaseEqParameter::gain, LinearPhaseEqParameter::q, LinearPhaseEqParameter::linearPhase
    };
}

Processor::Processor()
    : LinearPhaseEqModule ({ "qx_cppfx_eqPeakV2", "Eq Peak V2", "EQ Kit" }, parameterRows, parameterRoles,
                           "EqPeakV2LinearPhaseFirDesigner")
{
}

std::unique_ptr<CppModuleProcessor> createProcessor()
{
    return std::make_unique<Processor>();
}

} // namespace EqPeakV2
} // namespace Quorvex::CppFx
