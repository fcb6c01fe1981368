#pragma once

#include "modules/api/CppModuleRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <typeinfo>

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

/** A position moved on by a number of samples while the transport plays (time in samples
    and seconds, and the ppq position at the position's tempo; the bar start is left): the
    position of a part of a block that starts that far into it. An empty position, or one
    that does not play, stays as it is. */
juce::Optional<juce::AudioPlayHead::PositionInfo>
positionMovedOn (juce::Optional<juce::AudioPlayHead::PositionInfo> position, int numSamples,
                 double sampleRate) noexcept;

/** The record a module gets for the block: the one the rack's own play head holds, as it
    stands (nothing is copied), or else what fillHostPosition makes in `scratch`. Asked by
    every node for every block: defined below, inline. */
inline const CppModuleTimeInfo& moduleTimeInfoFor (juce::AudioPlayHead* playHead, CppModuleTimeInfo& scratch) noexcept;

//==============================================================================
/** A play head that answers with a position set once per block, and holds the record
    fillHostPosition makes of it: the nodes given this play head copy that record instead
    of each filling its own from the position.

    Audio thread: `setPosition` before anything renders the block; the nodes (and the
    workers rendering rows) only read it while the block renders.
*/
class ModulePositionHead final : public juce::AudioPlayHead
{
public:
    /** Sets the position for the block, and the record made of it. */
    void setPosition (const juce::Optional<PositionInfo>& newPosition) noexcept
    {
        position = newPosition;
        fillHostPosition (record, position);
    }

    juce::Optional<PositionInfo> getPosition() const override { return position; }

    /** What fillHostPosition makes of getPosition(). */
    const CppModuleTimeInfo& getModuleTimeInfo() const noexcept { return record; }

private:
    juce::Optional<PositionInfo> position;
    CppModuleTimeInfo record;
};

inline const CppModuleTimeInfo& moduleTimeInfoFor (juce::AudioPlayHead* playHead, CppModuleTimeInfo& scratch) noexcept
{
    if (playHead != nullptr && typeid (*playHead) == typeid (ModulePositionHead))
        return static_cast<const ModulePositionHead*> (playHead)->getModuleTimeInfo();

    fillHostPosition (scratch, playHead);
    return scratch;
}

} // namespace Quorvex::FxRack
