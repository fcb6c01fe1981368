/*
 * Decides whether a change counts as an edit of the current preset, through a chain of refusals
 * that grows longer with each level, and sets the modified flag only when none applies.
 */
#include "macros/RackContext.h"

#include "presets/Presets.h"

namespace Quorvex::FxRack
{

bool RackContext::isRackRowLoading() const noexcept
{
    // The cast is needed because getRackRow is not const; only a flag is read through it.
    return const_cast<RackContext*> (this)->getRackRow().isRowLoading();
}

bool RackContext::isRackRowPrepared() const noexcept
{
    return const_cast<RackContext*> (this)->getRackRow().isRowPrepared();
}

bool RackContext::canMarkPresetModified (Settled level, const NodeRow* row) const noexcept
{
    if (isPluginLoadingState() || isPluginPreparing())
        return false;

    if (level == Settled::plugin)
        return true;

    if (isRackRowLoading())
        return false;

    if (level == Settled::rack)
        return true;

    // Only the prepared level gets this far; a null row leaves just the rack's own check.
    if (row != nullptr && (row->isRowLoading() || ! row->isRowPrepared()))
        return false;

    return isRackRowPrepared();
}

bool RackContext::markPresetModified (Settled level, const NodeRow* row)
{
    if (! canMarkPresetModified (level, row))
        return false;

    getPresets().setCurrentPresetWasModified (true);
    return true;
}

} // namespace Quorvex::FxRack
