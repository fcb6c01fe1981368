#include "modules/eq/highcut/EqHighCut.h"

namespace Quorvex::CppFx::EqHighCut
{

const CppModuleParameterRow parameterRows[numParameters]
{
    { "eqHighCut/frequency", "Frequency", "Hz", 4000.0, 20.0, 20000.0, 1.0,   0, "slider", "",               700.0, true,  CppModuleLatencyRole::none, {} },
    { "eqHighCut/q",         "Q",         "Q",  0.707,  0.1,  2.0,     0.001, 1, "slider", "knobCenterFill", 0.707, true,  CppModuleLatencyRole::none, {} },
    { "eqHighCut/slope",     "Slope",     "",   1.0,    0.0,  1.0,     1.0,   2, "list",   "",               0.0,   false, CppModuleLatencyRole::none, { "db6", "dB12" } },
};

Processor::Processor() noexcept
    : LowPassModule ({ "qx_cppfx_eqHighCut", "Eq High Cut", "EQ Kit" }, parameterRows)
{
}

std::unique_ptr<CppModuleProcessor> createProcessor()
{
    return std::make_unique<Processor>();
}

} // namespace Quorvex::CppFx::EqHighCut
