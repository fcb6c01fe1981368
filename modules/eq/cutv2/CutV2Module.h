#pragma once

#include "modules/api/ParameterRows.h"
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

/** The rows of a steep cut's table. The high cut and the low cut differ only in their ids
    and in the cut-off they start at; each module's table names them. */
constexpr ParameterRowBuilder frequencyRow (const char* paramId, double defaultHz) noexcept
{
    return slider (paramId, "Frequency", "Hz")
        .range (20.0, 20000.0, 1.0)
        .defaultValue (defaultHz)
        .order (0)
        .styleKey ("knobCenterFill")
        .skewCentre (700.0);
}

constexpr ParameterRowBuilder qRow (const char* paramId) noexcept
{
    return slider (paramId, "Q", "Q")
        .range (0.1, 10.0, 0.001)
        .defaultValue (1.0)
        .order (1)
        .styleKey ("knobCenterFill")
        .skewCentre (1.0);
}

constexpr ParameterRowBuilder slopeRow (const char* paramId) noexcept
{
    return list (paramId, "Slope", { "dB6", "dB12", "dB18", "dB24", "dB30", "dB36", "dB48", "dB72", "dB96" })
        .defaultValue (3.0)
        .order (2);
}

constexpr ParameterRowBuilder linearPhaseRow (const char* paramId) noexcept
{
    return toggle (paramId, "Linear Phase").order (3);
}

/** A steep cut (slopes of 6 to 96 dB per octave) whose Q bump keeps its height on every
    slope, with an optional linear-phase path of 2,752 samples' latency. `Core` makes it
    the high cut or the low cut; a module gives its identity, its rows and the name of its
    kernel designer's thread.
*/
template <typename Core> class Module : public LinearPhaseEqModule<Core, numParameters>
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
