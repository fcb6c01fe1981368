#pragma once

#include "modules/eq/linear-phase/LinearPhaseEqModule.h"
#include "modules/eq/peakv2/EqPeakV2Core.h"

#include <memory>

namespace Quorvex::CppFx::EqPeakV2
{

enum ParameterIndex
{
    frequencyIndex,
    gainIndex,
    qIndex,
    linearPhaseIndex,
    numParameters
};

extern const CppModuleParameterRow parameterRows[numParameters];

/** "Eq Peak V2": one bell band from 20 Hz to 20 kHz, ±24 dB, Q 0.1 to 20, with an optional
    linear-phase path of 2,752 samples' latency.
*/
class Processor final : public LinearPhaseEqModule<EqPeakV2Core, numParameters>
{
public:
    Processor();
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::EqPeakV2
