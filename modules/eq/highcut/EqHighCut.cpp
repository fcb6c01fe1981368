#include "modules/eq/highcut/EqHighCut.h"

#include "modules/api/ParameterRows.h"

namespace Quorvex::CppFx::EqHighCut
{

const CppModuleParameterRow parameterRows[numParameters] {
    slider ("eqHighCut/frequency", "Frequency", "Hz").range (20.0, 20000.0, 1.0).defaultValue (4000.0).order (0).skewCentre (700.0),
    slider ("eqHighCut/q", "Q", "Q").range (0.1, 2.0, 0.001).defaultValue (0.707).order (1).styleKey ("knobCenterFill").skewCentre (0.707),
    list ("eqHighCut/slope", "Slope", { "db6", "dB12" }).defaultValue (1.0).order (2),
};

Processor::Processor() noexcept
    : LowPassModule (ModuleType::eqHighCut, parameterRows)
{
}

std::unique_ptr<CppModuleProcessor> createProcessor()
{
    return std::make_unique<Processor>();
}

} // namespace Quorvex::CppFx::EqHighCut
