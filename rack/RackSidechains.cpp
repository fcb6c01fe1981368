/*
 * Walks the rack's rows and their nodes, finds each module that has a sidechain input and has that
 * input refresh its sources, prepare its delay compensation or take back a stored selection. The
 * nodes are looked up afresh on each call, so no list of inputs has to follow changes to the rows.
 */
#include "rack/Processor.h"

#include "module-host/FxModuleProcessor.h"
#include "module-host/sidechain/SidechainInput.h"

namespace Quorvex::FxRack
{

namespace
{
    /** Calls the function on every sidechain input of the rack's rows, in rack order. */
    template <typename Function> void forEachSidechainInput (const Processor& rack, Function&& function)
    {
        for (auto* row : rack.getRows())
            for (int i = 0; i < row->getNumNodes(); ++i)
                if (auto* module = dynamic_cast<FxModuleProcessor*> (row->getNodeProcessor (i)))
                    if (auto* input = module->getSidechainInput())
                        function (*module, *input);
    }
}

void Processor::refreshSidechainInputs()
{
    if (destroying.load() || removingAllRows.load())
        return;

    forEachSidechainInput (*this, [] (FxModuleProcessor&, SidechainInput& input) { input.updateAvailableSources(); });
}

void Processor::prepareSidechainDelayCompensation()
{
    forEachSidechainInput (*this, [] (FxModuleProcessor&, SidechainInput& input) { input.prepareDelayCompensation(); });
}

void Processor::restoreSidechainSelections()
{
    forEachSidechainInput (*this, [] (FxModuleProcessor& module, SidechainInput& input) {
        // Without a valid stored state there is nothing to select, so just the list of sources is
        // brought up to date.
        if (const auto stored = module.getStoredSidechainState(); stored.isValid())
            input.restoreSelectedSource (stored);
        else
            input.updateAvailableSources();
    });
}

} // namespace Quorvex::FxRack
