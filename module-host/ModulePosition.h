#pragma once

#include "modules/api/CppModuleRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace Quorvex::FxRack
{

/** The frame-rate code of CppModuleTimeInfo for a frame rate: 24 gives 1 (0 when pulled
    down), 25 gives 2, 30 gives 4 (minus 1 when pulled down, plus 2 for drop frame), 60
    gives 7 (plus 1 for drop frame) and every other base rate 99.
*/
int32_t getModuleFrameRateCode (const juce::AudioPlayHead::FrameRate& frameRate) noexcept;

/** Fills the position record a module receives with every block.

    The record is first reset to its defaults (version 1, its size, tempo 120, 4/4,
    frame-rate code 99, everything else 0 and no flags). Then, when there is a play head
    and it reports a position, bit 0x1 is set, every value the position holds is copied
    with its validity bit, and the playing, recording and looping states are copied.
    The mono-layout bit is never set here.

    Allocates nothing and takes no lock of its own (the play head is the host's).
*/
void fillHostPosition (CppModuleTimeInfo& info, juce::AudioPlayHead* playHead) noexcept;

/** The same from a position already obtained; an empty position leaves the defaults. */
void fillHostPosition (CppModuleTimeInfo& info,
                       const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) noexcept;

} // namespace Quorvex::FxRack
