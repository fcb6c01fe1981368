#pragma once

#include "modules/eq/cutv2/EqCutV2Core.h"
#include "modules/eq/linear-phase/LinearPhaseEqModule.h"

namespace Quorvex::CppFx::CutV2
{

/** The parameters of both steep cut modules, in table order. */
enum ParameterIndex
{
    frequencyIndex,
    qIndex,
    slopeIndex,
    linearPhaseIndex,
    numParameters
};

/** A steep cut (slopes of 6 to 96 dB per octave) whose Q bump keeps its height on every
    slope, with an optional linear-phase path of 2,752 samples' latency. `Core` makes it
    the high cut or the low cut; a module gives its identity, its rows and the name of its
    kernel designer's thread.
*/
template <typename Core>
class Module : public LinearPhaseEqModule<Core, numParameters>
{
public:
    Module (const ModuleIdentity& identity, const CppModuleParameterRow (&rows)[numParameters],
            const char* designerThreadName);
};

using HighCutModule = Module<EqHighCutV2Core>;
using LowCutModule = Module<EqLowCutV2Core>;

extern template class Module<EqHighCutV2Core>;
extern template class Module<EqLowCutV2Core>;

} // namespace Quorvex::CppFx::CutV2
