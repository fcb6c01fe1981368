// A row that is switched off when it is prepared: its nodes wait, unprepared, holding what
// their preparation would have been, until the row is first switched on, and the row makes
// neither its fade's dry copy nor its mix's dry line until then. A rack of many rows of
// which few play holds the memory of those few.

#include "rack/ProcessorRow.h"
#include "rack/RowSwitchListener.h"

#include "macros/RowParameters.h"

#include "graph/ProcessorGraphPimpl.h"
#include "module-host/FxModuleProcessor.h"

namespace Quorvex::FxRack
{

RowSwitchListener::RowSwitchListener (ProcessorRow& rowToWatch) : row (rowToWatch)
{
    for (auto* parameter : getParameters())
        if (parameter != nullptr)
            parameter->addListener (this);
}

RowSwitchListener::~RowSwitchListener()
{
    for (auto* parameter : getParameters())
        if (parameter != nullptr)
            parameter->removeListener (this);
}

void RowSwitchListener::parameterValueChanged (int, float)
{
    if (! row.isWaitingToBePrepared() || row.isBypassRequested())
        return;

    if (Platform::isMessageThread())
        row.prepareWaitingRow();
    else
        row.requestPreparation();
}

std::array<juce::AudioProcessorParameter*, 2> RowSwitchListener::getParameters() const
{
    return { row.getEnabledParameter(), row.getMixParameter() };
}

//==============================================================================
bool ProcessorRow::startsWaiting() const
{
    // The reference renders prepare every row, as a comparison needs.
    return rack != nullptr && isBypassRequested() && ProcessorGraph::isSkippingUnchangedBlocks();
}

void ProcessorRow::holdNodePreparations()
{
    for (auto* node : getRowNodes())
        if (auto* module = dynamic_cast<FxModuleProcessor*> (node->getProcessor()))
            module->holdPreparation (waitingSampleRate, waitingBlockSize);
}

void ProcessorRow::dropHeldNodePreparations()
{
    for (auto* node : getRowNodes())
        if (auto* module = dynamic_cast<FxModuleProcessor*> (node->getProcessor()))
            module->dropHeldPreparation();
}

void ProcessorRow::prepareWaitingRow()
{
    {
        const juce::ScopedLock sl (preparationLock);

        if (! waiting.load() || destroying.load() || isBypassRequested())
            return;

        {
            // The nodes prepare as they held it, and the sequence that renders them is
            // offered once they all have.
            const ProcessorGraph::Pimpl::SequenceBuildHold oneSequence (getPimpl());
            getPimpl().requestSettings (waitingSampleRate, waitingBlockSize);
        }

        // Until now the mixer stayed settled in bypass and the row rendered nothing.
        bypassMixer.makeOwnDryCopy();

        if (mixParameter != nullptr)
            mixParameter->makeDryLine (rowLatency.load());

        waiting.store (false, std::memory_order_release);
    }

    // Only a latency the held nodes did not report as it is now is told (resizing the dry
    // paths takes the render lock, and the row would miss a block meanwhile).
    int sum = 0;

    for (auto* node : getRowNodes())
        if (auto* processor = node->getProcessor())
            sum += processor->getLatencySamples();

    if (sum != rowLatency.load() || sum != getLatencySamples())
        updateLatency (true);
}

void ProcessorRow::aboutToRender() noexcept
{
    if (! waiting.load (std::memory_order_acquire) || isBypassRequested())
        return;

    // Offline the render waits for what it needs (as it waits for a render sequence): the
    // row is prepared here, before its first block. In real time the row plays its input
    // until the message thread has prepared it.
    if (! isNonRealtime())
    {
        requestPreparation();
        return;
    }

    try
    {
        prepareWaitingRow();
    }
    catch (...)
    {
        // Out of memory: the row goes on waiting, playing its input.
    }
}

} // namespace Quorvex::FxRack
