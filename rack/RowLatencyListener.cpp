/*
 * Both reports pass through one gate, mayUpdate, which is asked again whenever the latency update
 * resumes, since the row may be gone or loading by then. Waiting work holds only a weak reference
 * to the row and does not need this listener to be alive. The reported numbers are ignored: a
 * report only prompts the row to update itself.
 */
#include "rack/RowLatencyListener.h"
#include "rack/Processor.h"

namespace Quorvex::FxRack
{

LatencyListener::LatencyListener (ProcessorRow& rowToUse) : row (&rowToUse) {}
LatencyListener::~LatencyListener() = default;

std::function<bool()>& LatencyListener::mouseButtonTest()
{
    static std::function<bool()> test = [] {
        return juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown();
    };

    return test;
}

bool LatencyListener::mayUpdate (const juce::WeakReference<ProcessorRow>& rowToTest)
{
    auto* r = rowToTest.get();

    if (r == nullptr || r->loading.load())
        return false;

    auto* rack = r->getRack();
    return rack == nullptr || ! rack->loading.load();
}

void LatencyListener::onLatencyChanged (FxModuleProcessor&, int)
{
    if (! mayUpdate (row))
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        updateRowLatencyWhenUiIsStable (row);
        return;
    }

    // With no message manager, or one already told to stop, the report is dropped; asking without
    // creating keeps this thread from making one.
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && ! mm->hasStopMessageBeenSent())
        juce::MessageManager::callAsync ([weakRow = row] { updateRowLatencyWhenUiIsStable (weakRow); });
}

void LatencyListener::onTailLengthChanged (FxModuleProcessor&, double)
{
    if (mayUpdate (row))
        row->updateTailLength (true);
}

void LatencyListener::updateRowLatencyWhenUiIsStable (juce::WeakReference<ProcessorRow> weakRow)
{
    if (! mayUpdate (weakRow))
        return;

    const auto& buttonDown = mouseButtonTest();

    // An empty test function counts as no button down.
    if (! (buttonDown && buttonDown()))
    {
        weakRow->updateLatency (true);
        return;
    }

    juce::Timer::callAfterDelay (retryMilliseconds, [weakRow] { updateRowLatencyWhenUiIsStable (weakRow); });
}

} // namespace Quorvex::FxRack
