/*
 * Builds a macro's parameter id from its index.
 */
#include "core/Identifiers.h"

namespace Quorvex::Ids::Macro
{

// Padding never truncates: 7 gives "07", 123 stays "123".
juce::String macroParameterId (int index) { return parameterIdPrefix + juce::String (index).paddedLeft ('0', 2); }

} // namespace Quorvex::Ids::Macro
