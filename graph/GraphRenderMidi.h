#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/*  Internal to the render sequence's files (GraphRender*.cpp): what more than one of them
    needs about MIDI. Not for use outside graph/. */

namespace Quorvex::GraphRenderMidi
{
/** The bytes reserved up front in each MIDI buffer a render uses. */
inline constexpr int midiBufferReserveBytes = 512;

inline bool processorUsesMidi (const juce::AudioProcessor& processor)
{
    return processor.acceptsMidi() || processor.producesMidi();
}
}
