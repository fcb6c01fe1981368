#include "modules/eq/lowcut/EqLowCut.h"

namespace Quorvex::CppFx::EqLowCut
{

const CppModuleParameterRow parameterRows[numParameters]
{
    { "eqLowCut/frequency", "Frequency", "Hz", 200.0, 20.0, 20000.0, 1.0,   0, "slider", "",               700.0, true,  CppModuleLatencyRole::none, {} },
    { "eqLowCut/q",         "Q",         "Q",  0.707, 0.1,  2.0,     0.001, 1, "slider", "knobCenterFill", 0.707, true,  CppModuleLatencyRole::none, {} },
    { "eqLowCut/slope",     "Slope",     "",   1.0,   0.0,  1.0,     1.0,   2, "list",   "",               0.0,   false, CppModuleLatencyRole::none, { "db6", "dB12" } },
};

Processor::Processor() noexcept
    : HighPassModule ({ "qx_cppfx_eqLowCut", "Eq Low Cut", "EQ Kit" }, parameterRows)
{
}

std::unique_ptr<CppModuleProcessor> createProcessor()
{
    return std::make_unique<Processor>();
}

} // namespace Quorvex::CppFx::EqLowCut
