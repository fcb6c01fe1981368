/*
 * Binds the peak equaliser core to the linear-phase module template and describes its four
 * controls. The constructor passes the row table and the role table to the base class, which
 * supplies the processing; createProcessor() hands the caller sole ownership of a new module.
 */
#include "modules/eq/peakv2/EqPeakV2.h"

#include "modules/api/ParameterRows.h"
#include "modules/eq/linear-phase/LinearPhaseEqModuleImpl.h"

namespace Quorvex::CppFx
{

template class LinearPhaseEqModule<EqPeakV2Core, EqPeakV2::numParameters>;

namespace EqPeakV2
{

    // Rows stand in ParameterIndex order, since both this table and the stored values are
    // addressed by that index.
    const CppModuleParameterRow parameterRows[numParameters] {
        slider ("eqPeakV2/frequency", "Frequency", "Hz")
            .range (20.0, 20000.0, 1.0)
            .defaultValue (700.0)
            .order (0)
            .styleKey ("knobCenterFill")
            .skewCentre (700.0),
        slider ("eqPeakV2/gain", "Gain", "dB")
            .range (-24.0, 24.0, 0.01)
            .order (1)
            .styleKey ("knobCenterFill")
            .skewCentre (0.0),
        slider ("eqPeakV2/q", "Q", "Q")
            .range (0.1, 20.0, 0.001)
            .defaultValue (1.0)
            .order (2)
            .styleKey ("knobCenterFill")
            .skewCentre (1.0),
        toggle ("eqPeakV2/linearPhase", "Linear Phase").order (3),
    };

    namespace
    {
        // Runs parallel to parameterRows: entry i tells the shared base what parameter i means, so
        // reordering one table means reordering the enum and the other table too.
        constexpr LinearPhaseEqParameter parameterRoles[numParameters] { LinearPhaseEqParameter::frequency,
                                                                         LinearPhaseEqParameter::gain,
                                                                         LinearPhaseEqParameter::q,
                                                                         LinearPhaseEqParameter::linearPhase };
    }

    Processor::Processor()
        : LinearPhaseEqModule (ModuleType::eqPeakV2, parameterRows, parameterRoles, "EqPeakV2LinearPhaseFirDesigner")
    {
    }

    std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace EqPeakV2
} // namespace Quorvex::CppFx
