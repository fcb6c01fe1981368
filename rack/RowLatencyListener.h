#pragma once

#include "module-host/FxModuleProcessor.h"

namespace Quorvex::FxRack
{

class ProcessorRow;

/** Turns the latency and tail reports of a row's module nodes into row updates.

    A tail change updates the row at once, on the reporting thread. A latency change is
    taken to the message thread and applied only while no mouse button is down (so that
    dragging a lookahead does not re-align the rack on every step); until then it is
    retried every 16 ms. Reports that arrive while the row or its rack loads a state are
    dropped: the loader recomputes latency and tail at its end.
*/
class LatencyListener final : public FxModuleProcessor::Listener
{
public:
    explicit LatencyListener (ProcessorRow& row);
    ~LatencyListener() override;

    void onLatencyChanged (FxModuleProcessor&, int samples) override;
    void onTailLengthChanged (FxModuleProcessor&, double seconds) override;

    /** Updates the row's latency once no mouse button is down. Message thread. */
    static void updateRowLatencyWhenUiIsStable (juce::WeakReference<ProcessorRow> row);

    /** The row exists and neither it nor its rack is loading a state. */
    static bool mayUpdate (const juce::WeakReference<ProcessorRow>& row);

    /** How long a retry waits while a mouse button is down. */
    static constexpr int retryMilliseconds = 16;

    /** Tests replace the mouse test: true while a button counts as down. */
    static std::function<bool()>& mouseButtonTest();

private:
    juce::WeakReference<ProcessorRow> row;

    JUCE_DECLARE_NON_COPYABLE (LatencyListener)
};

} // namespace Quorvex::FxRack
