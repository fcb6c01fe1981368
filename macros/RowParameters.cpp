#include "macros/RowParameters.h"

namespace Quorvex::FxRack
{

RowEnabledParameter::RowEnabledParameter (ProcessorRow& rowToUse)
    : juce::RangedAudioParameter (juce::ParameterID ("rowEnabled", 1), "Row Enabled"),
      row (rowToUse)
{
}

juce::String RowEnabledParameter::getName (int maximumStringLength) const
{
    if (maximumStringLength < 1)
        return {};

    return juce::String ("Enabled").substring (0, maximumStringLength);
}

} // namespace Quorvex::FxRack
