/*
 * Sets up the high shelf on the shared linear-phase module: it instantiates the base for the shelf
 * core, lists the parameter rows and their roles, and switches the core's shape to the high shelf
 * on construction.
 */
#include "modules/eq/highshelfv2/EqHighShelfV2.h"

#include "modules/api/ParameterRows.h"
#include "modules/eq/linear-phase/LinearPhaseEqModuleImpl.h"

namespace Quorvex::CppFx
{

template class LinearPhaseEqModule<EqShelfV2Core, EqHighShelfV2::numParameters>;

namespace EqHighShelfV2
{

    // The rows stand in the order of ParameterIndex, and their order values 0 to 4 repeat it. A
    // new parameter needs an entry in the enum, here and in the role table.
    const CppModuleParameterRow parameterRows[numParameters] {
        slider ("eqHighShelfV2/frequency", "Frequency", "Hz")
            .range (20.0, 20000.0, 1.0)
            .defaultValue (4000.0)
            .order (0)
            .styleKey ("knobCenterFill")
            .skewCentre (2000.0),
        slider ("eqHighShelfV2/gain", "Gain", "dB")
            .range (-24.0, 24.0, 0.01)
            .order (1)
            .styleKey ("knobCenterFill")
            .skewCentre (0.0),
        slider ("eqHighShelfV2/q", "Q", "Q")
            .range (0.1, 10.0, 0.001)
            .defaultValue (1.0)
            .order (2)
            .styleKey ("knobCenterFill")
            .skewCentre (1.0),
        list ("eqHighShelfV2/slope", "Slope", { "dB6", "dB12", "dB18", "dB24", "dB30", "dB36", "dB48", "dB72", "dB96" })
            .defaultValue (1.0)
            .order (3),
        toggle ("eqHighShelfV2/linearPhase", "Linear Phase").order (4),
    };

    namespace
    {
        // Matched to the rows by position; unlike the cuts, the shelf has a gain, so q, slope and
        // linear phase each sit one place later.
        constexpr LinearPhaseEqParameter parameterRoles[numParameters] {
            LinearPhaseEqParameter::frequency, LinearPhaseEqParameter::gain, LinearPhaseEqParameter::q,
            LinearPhaseEqParameter::slope, LinearPhaseEqParameter::linearPhase
        };
    }

    Processor::Processor()
        : LinearPhaseEqModule (ModuleType::eqHighShelfV2, parameterRows, parameterRoles,
                               "EqHighShelfV2LinearPhaseFirDesigner")
    {
        // The engine belongs to the base class, so it already exists here and the shape can be
        // chosen in the body.
        engine.shape.isHighShelf = 1;
    }

    std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace EqHighShelfV2
} // namespace Quorvex::CppFx
