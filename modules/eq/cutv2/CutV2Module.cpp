/*
 * Builds the two steep cut modules from one template: the linear-phase base is instantiated for
 * each core, and a single constructor passes identity, rows, parameter roles and designer thread
 * name down to it.
 */
#include "modules/eq/cutv2/CutV2Module.h"

#include "modules/eq/linear-phase/LinearPhaseEqModuleImpl.h"

namespace Quorvex::CppFx
{

template class LinearPhaseEqModule<EqHighCutV2Core, CutV2::numParameters>;
template class LinearPhaseEqModule<EqLowCutV2Core, CutV2::numParameters>;

namespace CutV2
{

    namespace
    {
        // Entry i is the role of row i, so the order must stay that of ParameterIndex; two swapped
        // entries would still compile.
        constexpr LinearPhaseEqParameter parameterRoles[numParameters] { LinearPhaseEqParameter::frequency,
                                                                         LinearPhaseEqParameter::q,
                                                                         LinearPhaseEqParameter::slope,
                                                                         LinearPhaseEqParameter::linearPhase };
    }

    template <typename Core>
    Module<Core>::Module (const ModuleIdentity& identity, const CppModuleParameterRow (&rows)[numParameters],
                          const char* designerThreadName)
        : LinearPhaseEqModule<Core, numParameters> (identity, rows, parameterRoles, designerThreadName)
    {
    }

    template class Module<EqHighCutV2Core>;
    template class Module<EqLowCutV2Core>;

} // namespace CutV2
} // namespace Quorvex::CppFx
