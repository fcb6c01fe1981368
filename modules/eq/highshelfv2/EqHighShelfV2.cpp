#include "modules/eq/highshelfv2/EqHighShelfV2.h"
#include "modules/eq/linear-phase/LinearPhaseEqModuleImpl.h"

namespace Quorvex::CppFx
{

template class LinearPhaseEqModule<EqShelfV2Core, EqHighShelfV2::numParameters>;

namespace EqHighShelfV2
{

const CppModuleParameterRow parameterRows[numParameters]
{
    { "eqHighShelfV2/frequency",   "Frequency",    "Hz", 4000.0, 20.0,  20000.0, 1.0,   0, "slider", "knobCenterFill", 2000.0, true,  CppModuleLatencyRole::none, {} },
    { "eqHighShelfV2/gain",        "Gain",         "dB", 0.0,    -24.0, 24.0,    0.01,  1, "slider", "knobCenterFill", 0.0,    true,  CppModuleLatencyRole::none, {} },
    { "eqHighShelfV2/q",           "Q",            "Q",  1.0,    0.1,   10.0,    0.001, 2, "slider", "knobCenterFill", 1.0,    true,  CppModuleLatencyRole::none, {} },
    { "eqHighShelfV2/slope",       "Slope",        "",   1.0,    0.0,   8.0,     1.0,   3, "list",   "",               0.0,    false, CppModuleLatencyRole::none,
      { "dB6", "dB12", "dB18", "dB24", "dB30", "dB36", "dB48", "dB72", "dB96" } },
    { "eqHighShelfV2/linearPhase", "Linear Phase", "",   0.0,    0.0,   1.0,     1.0,   4, "toggle", "",               0.0,    false, CppModuleLatencyRole::none, { "Off", "On" } },
};

namespace
{
    constexpr LinearPhaseEqParameter parameterRoles[numParameters]
    {
        LinearPhaseEqParameter::frequency, LinearPhaseEqParameter::gain, LinearPhaseEqParameter::q,
        LinearPhaseEqParameter::slope, LinearPhaseEqParameter::linearPhase
    };
}

Processor::Processor()
    : LinearPhaseEqModule ({ "qx_cppfx_eqHighShelfV2", "Eq High Shelf V2", "EQ Kit" }, parameterRows, parameterRoles,
                           "EqHighShelfV2LinearPhaseFirDesigner")
{
    engine.shape.isHighShelf = 1;
}

std::unique_ptr<CppModuleProcessor> createProcessor()
{
    return std::make_unique<Processor>();
}

} // namespace EqHighShelfV2
} // namespace Quorvex::CppFx
