#pragma once

#include "modules/eq/bandv2/BandV2Module.h"
#include "modules/eq/shelfv2/EqShelfV2Core.h"

#include <memory>

namespace Quorvex::CppFx::EqHighShelfV2
{

extern const CppModuleParameterRow parameterRows[5];

/** "Eq High Shelf V2": a high shelf from 20 Hz to 20 kHz with up to ±24 dB, a Q control,
    slopes of 6 to 96 dB per octave and an optional linear-phase path of 2,752 samples'
    latency.
*/
class Processor final : public BandV2Module<EqShelfV2Core, 5>
{
public:
    enum ParameterIndex { frequencyIndex, gainIndex, qIndex, slopeIndex, linearPhaseIndex, numParameters };

    Processor();

    /** The row of the index; the slope row also lists, per choice, the parameters it
        brings into play: none for the first-order slope, Q for the others.
    */
    bool getParameterInfo (int index, CppModuleParameterInfo* info) const override;
};

/** The registry creator of "qx_cppfx_eqHighShelfV2". */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::EqHighShelfV2
