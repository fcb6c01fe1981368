#pragma once

#include "macros/AggregateGainReductionParameter.h"

namespace Quorvex::FxRack
{

/** Keeps the rack's gain-reduction parameters in step with its modules. */
class GainReductionParameterManager
{
public:
    GainReductionParameterManager() = default;

    /** The rack's aggregate parameter; null until the parameter mappings are first restored. */
    AggregateGainReductionParameter* aggregateParameter = nullptr;

    JUCE_DECLARE_NON_COPYABLE (GainReductionParameterManager)
};

} // namespace Quorvex::FxRack
