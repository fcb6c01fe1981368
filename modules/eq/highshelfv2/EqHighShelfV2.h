#pragma once

#include "modules/eq/linear-phase/LinearPhaseEqModule.h"
#include "modules/eq/shelfv2/EqShelfV2Core.h"

#include <memory>

namespace Quorvex::CppFx::EqHighShelfV2
{

enum ParameterIndex
{
    frequencyIndex,
    gainIndex,
    qIndex,
    slopeIndex,
    linearPhaseIndex,
    numParameters
};

extern const CppModuleParameterRow parameterRows[numParameters];

/** "Eq High Shelf V2": a high shelf from 20 Hz to 20 kHz with up to ±24 dB, a Q control,
    slopes of 6 to 96 dB per octave and an optional linear-phase path of 2,752 samples'
    latency.
*/
class Processor final : public LinearPhaseEqModule<EqShelfV2Core, numParameters>
{
public:
    Processor();
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::EqHighShelfV2
