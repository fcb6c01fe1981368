#include "modules/eq/peakv2/EqPeakV2.h"
#include "modules/eq/bandv2/BandV2ModuleImpl.h"

namespace Quorvex::CppFx
{

template class BandV2Module<EqPeakV2Core, 4>;

namespace EqPeakV2
{

const CppModuleParameterRow parameterRows[4]
{
    { "eqPeakV2/frequency",   "Frequency",    "Hz", 700.0, 20.0,  20000.0, 1.0,   0, "slider", "knobCenterFill", 700.0, true,  CppModuleLatencyRole::none, {} },
    { "eqPeakV2/gain",        "Gain",         "dB", 0.0,   -24.0, 24.0,    0.01,  1, "slider", "knobCenterFill", 0.0,   true,  CppModuleLatencyRole::none, {} },
    { "eqPeakV2/q",           "Q",            "Q",  1.0,   0.1,   20.0,    0.001, 2, "slider", "knobCenterFill", 1.0,   true,  CppModuleLatencyRole::none, {} },
    { "eqPeakV2/linearPhase", "Linear Phase", "",   0.0,   0.0,   1.0,     1.0,   3, "toggle", "",               0.0,   false, CppModuleLatencyRole::none, { "Off", "On" } },
};

namespace
{
    constexpr BandV2Parameter parameterRoles[4]
    {
        BandV2Parameter::frequency, BandV2Parameter::gain, BandV2Parameter::q, BandV2Parameter::linearPhase
    };
}

Processor::Processor()
    : BandV2Module ({ "qx_cppfx_eqPeakV2", "Eq Peak V2", "EQ Kit" }, parameterRows, parameterRoles,
                    "EqPeakV2LinearPhaseFirDesigner")
{
}

std::unique_ptr<CppModuleProcessor> createProcessor()
{
    return std::make_unique<Processor>();
}

} // namespace EqPeakV2
} // namespace Quorvex::CppFx
