#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace Quorvex::FxRack { class ProcessorRow; }

namespace Quorvex::ParallelRows
{

/** How a node's processor takes part in parallel rendering. */
struct Role
{
    /** The processor is a rack row. */
    bool isRow = false;

    /** A row of the rack whose connection flow is parallel (1): rendered as a parallel
        operation of its graph's render sequence. */
    bool runsInParallel = false;

    /** The row holds a send module: it always renders on the audio thread. */
    bool holdsSend = false;

    /** The row itself, when the processor is one. */
    const FxRack::ProcessorRow* row = nullptr;
};

/** Whether a row is switched off or muted at zero mix: it passes its input on (after a
    short fade), so handing it to a worker would cost more than it does. Audio thread. */
bool isResting (const FxRack::ProcessorRow& row);

/** Looks at a node's processor. Rebuilding thread. */
Role getRole (juce::AudioProcessor& processor);

} // namespace Quorvex::ParallelRows
