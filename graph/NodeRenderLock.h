#pragma once

#include <juce_core/juce_core.h>

namespace Quorvex
{

/** A second base of a node processor that guards its render with a lock of its own in
    place of its callback lock.

    A graph renders every node holding a lock that whoever resizes what the render reads
    holds too, and a node whose lock is busy gives silence for the block rather than make
    the rendering thread wait. By default that lock is the processor's callback lock, a
    recursive mutex with priority inheritance; a node that renders every block (a module
    node) has a spin lock here instead, whose try is a single exchange. The render then
    takes this lock alone: anything that changes what the node's render reads takes it
    (only ever waiting off the audio thread, and never while allocating).
*/
class NodeRenderLock
{
public:
    virtual ~NodeRenderLock() = default;

    /** Tried by the rendering thread around each block of the node. */
    juce::SpinLock& getRenderLock() noexcept { return renderLock; }

private:
    juce::SpinLock renderLock;
};

} // namespace Quorvex
