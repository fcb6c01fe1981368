/*
 * Sorts a node's processor for the graph's rebuild: getRole casts it to a rack row, looks through
 * the row's modules for a send and weighs its flow and rack, while isResting only reads the row's
 * bypass request.
 */
#include "graph/ParallelRows.h"

#include "modules/host/FxModuleProcessor.h"
#include "rack/ProcessorRow.h"
#include "core/ModuleCatalogue.h"

namespace Quorvex::ParallelRows
{

namespace
{
    juce::String getSendDisplayName()
    {
        const auto index = moduleTypeIndexMaps.indexOfTypeId (ModuleTypeId::send);
        return index >= 0 ? moduleDisplayNames[index] : juce::String();
    }

    bool holdsSendModule (const FxRack::ProcessorRow& row)
    {
        const auto sendName = getSendDisplayName();

        for (int i = 0; i < row.getNumNodes(); ++i)
        {
            if (auto* module = dynamic_cast<FxRack::FxModuleProcessor*> (row.getNodeProcessor (i)))
            {
                if (module->getModuleTypeId() == ModuleTypeId::send)
                    return true;

                // A module also counts as a send when the processor it wraps bears the send's
                // display name. The empty test keeps a missing catalogue entry from matching
                // processors without a name.
                if (sendName.isNotEmpty() && module->getAudioProcessor().getName() == sendName)
                    return true;
            }
        }

        return false;
    }
}

Role getRole (juce::AudioProcessor& processor)
{
    Role role;
    auto* row = dynamic_cast<FxRack::ProcessorRow*> (&processor);

    if (row == nullptr)
        return role;

    role.isRow = true;
    role.row = row;
    role.holdsSend = holdsSendModule (*row);
    // Flow 1 alone is not enough: a row that belongs to no rack keeps false here.
    role.runsInParallel = row->connectionFlow == 1 && row->getRack() != nullptr;
    return role;
}

bool isResting (const FxRack::ProcessorRow& row)
{
    return row.isBypassRequested();
}

} // namespace Quorvex::ParallelRows
