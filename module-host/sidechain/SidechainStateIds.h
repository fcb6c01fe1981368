#pragma once

#include "core/Identifiers.h"

#include <juce_core/juce_core.h>

namespace Quorvex
{

/** The saved state of a send bus: the tree the send writes and reads itself. */
namespace SendStateIds
{
    inline const juce::Identifier type { "extdsp_Send" };
    inline const juce::Identifier name { "name" };
    inline const juce::Identifier sendName { "sendName" };
    inline const juce::Identifier uuid { "uuid" };

    /** The binary property of the node's "extdsp_Send" child that holds the send's state. */
    inline const juce::Identifier data { "data" };
}

/** The node's child that keeps its sidechain source selection. */
namespace SidechainStateIds
{
    inline const juce::Identifier type { Ids::ModuleState::sidechainInput };
    inline const juce::Identifier currentSidechainInputId { "currentSidechainInputId" };
}

} // namespace Quorvex
