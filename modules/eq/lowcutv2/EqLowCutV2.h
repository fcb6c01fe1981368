#pragma once

#include "modules/eq/cutv2/EqCutV2Core.h"
#include "modules/eq/linear-phase/LinearPhaseEqModule.h"

#include <memory>

namespace Quorvex::CppFx::EqLowCutV2
{

enum ParameterIndex { frequencyIndex, qIndex, slopeIndex, linearPhaseIndex, numParameters };

extern const CppModuleParameterRow parameterRows[numParameters];

/** "Eq Low Cut V2": a steep low-cut (slopes of 6 to 96 dB per octave) whose Q bump keeps
    its height on every slope, with an optional linear-phase path of 2,752 samples' latency.
*/
class Processor final : public LinearPhaseEqModule<EqLowCutV2Core, numParameters>
{
public:
    Processor();
};

/** The registry creator of "qx_cppfx_eqLowCutV2". */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::EqLowCutV2
