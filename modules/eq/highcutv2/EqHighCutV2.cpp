#include "modules/eq/highcutv2/EqHighCutV2.h"

namespace Quorvex::CppFx::EqHighCutV2
{

const CppModuleParameterRow parameterRows[4]
{
    { "eqHighCutV2/frequency",   "Frequency",    "Hz", 4000.0, 20.0, 20000.0, 1.0,   0, "slider", "knobCenterFill", 700.0, true,  CppModuleLatencyRole::none, {} },
    { "eqHighCutV2/q",           "Q",            "Q",  1.0,    0.1,  10.0,    0.001, 1, "slider", "knobCenterFill", 1.0,   true,  CppModuleLatencyRole::none, {} },
    { "eqHighCutV2/slope",       "Slope",        "",   3.0,    0.0,  8.0,     1.0,   2, "list",   "",               0.0,   false, CppModuleLatencyRole::none,
      { "dB6", "dB12", "dB18", "dB24", "dB30", "dB36", "dB48", "dB72", "dB96" } },
    { "eqHighCutV2/linearPhase", "Linear Phase", "",   0.0,    0.0,  1.0,     1.0,   3, "toggle", "",               0.0,   false, CppModuleLatencyRole::none, { "Off", "On" } },
};

Processor::Processor()
    : CutV2Module ({ "qx_cppfx_eqHighCutV2", "Eq High Cut V2", "EQ Kit" }, parameterRows,
                   "EqHighCutV2LinearPhaseFirDesigner")
{
}

std::unique_ptr<CppModuleProcessor> createProcessor()
{
    return std::make_unique<Processor>();
}

} // namespace Quorvex::CppFx::EqHighCutV2
