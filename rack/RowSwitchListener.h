#pragma once

#include "platform/MessageThread.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace Quorvex::FxRack
{

class ProcessorRow;

/** Hears a row's switch and mix: a row that waits to be prepared (see
    ProcessorRow::isWaitingToBePrepared) and is switched on on the message thread is
    prepared there and then; switched on on any other thread, it asks the message thread,
    without locking or allocating. The row owns it. */
class RowSwitchListener final : public juce::AudioProcessorParameter::Listener
{
public:
    explicit RowSwitchListener (ProcessorRow& row);
    ~RowSwitchListener() override;

    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}

private:
    std::array<juce::AudioProcessorParameter*, 2> getParameters() const;

    ProcessorRow& row;

    JUCE_DECLARE_NON_COPYABLE (RowSwitchListener)
};

} // namespace Quorvex::FxRack
