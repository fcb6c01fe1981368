#pragma once

#include "module-host/ModulePosition.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace Quorvex::FxRack
{

/** The transport the rack's modules see: the host's position when the host gives one for
    the block, else the last one it gave, moved on by the samples rendered since while the
    transport plays.

    VST3 hosts give a position with every block; LV2 hosts send one only when the transport
    changes (a start, a stop, a jump, a new tempo), and the plug-in sees no position in the
    blocks between. Held like this, a tempo-locked module follows the same transport in
    both formats and at every block size. With no play head, or a host that never gave a
    position, there is none.

    The rows are given `getPlayHead()`, which answers with this block's position and holds
    the module record made of it once for the whole rack.

    Audio thread only: `beginBlock` once per block, before anything asks for the position.
*/
class HeldPlayHead final
{
public:
    using PositionInfo = juce::AudioPlayHead::PositionInfo;

    /** Forgets the held position (a new preparation). */
    void reset (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
        anchor.reset();
        current.reset();
        samplesSinceAnchor = 0;
        lastBlockLength = 0;
        head.setPosition (current);
    }

    /** Takes the host's position for a block of numSamples, or moves the held one on. */
    void beginBlock (juce::AudioPlayHead* host, int numSamples) noexcept
    {
        if (host == nullptr)
        {
            anchor.reset();
            current.reset();
        }
        else if (const auto given = host->getPosition(); given.hasValue())
        {
            anchor = current = given;
            samplesSinceAnchor = 0;
        }
        else
        {
            continueBlock (numSamples);
            return;
        }

        lastBlockLength = juce::jmax (0, numSamples);
        head.setPosition (current);
    }

    /** Moves the held position on by the block before, for a block of numSamples that
        continues it without a position of the host's: the blocks between an LV2 host's
        positions, and the later parts of a host block the rack renders in parts (the
        host's position is that of the block's start). */
    void continueBlock (int numSamples) noexcept
    {
        if (anchor.hasValue() && anchor->getIsPlaying())
        {
            // Moved on from the host's own figures each time, so that no rounding piles up.
            samplesSinceAnchor += lastBlockLength;
            current = anchor;
            moveOn (*current, samplesSinceAnchor);
        }

        lastBlockLength = juce::jmax (0, numSamples);
        head.setPosition (current);
    }

    juce::Optional<PositionInfo> getPosition() const { return current; }

    /** The play head the rows are given: this block's position. */
    juce::AudioPlayHead* getPlayHead() noexcept { return &head; }

private:
    void moveOn (PositionInfo& position, juce::int64 numSamples) const noexcept
    {
        if (const auto samples = position.getTimeInSamples())
            position.setTimeInSamples (*samples + numSamples);

        const auto seconds = (double) numSamples / sampleRate;

        if (const auto time = position.getTimeInSeconds())
            position.setTimeInSeconds (*time + seconds);

        const auto bpm = position.getBpm();
        const auto ppq = position.getPpqPosition();

        if (! bpm.hasValue() || ! ppq.hasValue() || ! std::isfinite (*bpm) || ! std::isfinite (*ppq))
            return;

        const auto nextPpq = *ppq + seconds * *bpm / 60.0;
        position.setPpqPosition (nextPpq);

        const auto signature = position.getTimeSignature();

        if (! signature.hasValue() || signature->numerator < 1 || signature->denominator < 1)
            return;

        // Bars the move crossed: the bar start and the bar count follow.
        const auto barLength = 4.0 * signature->numerator / signature->denominator;

        if (const auto barStart = position.getPpqPositionOfLastBarStart();
            barStart.hasValue() && std::isfinite (*barStart))
        {
            const auto bars = std::floor ((nextPpq - *barStart) / barLength);

            if (bars >= 1.0)
            {
                position.setPpqPositionOfLastBarStart (*barStart + bars * barLength);

                if (const auto count = position.getBarCount())
                    position.setBarCount (*count + (juce::int64) bars);
            }
        }
        else if (const auto count = position.getBarCount())
        {
            const auto barsBefore = std::floor (*ppq / barLength), barsAfter = std::floor (nextPpq / barLength);
            position.setBarCount (*count + (juce::int64) (barsAfter - barsBefore));
        }
    }

    double sampleRate = 44100.0;
    juce::Optional<PositionInfo> anchor, current; // the host's last position, and this block's
    juce::int64 samplesSinceAnchor = 0;
    int lastBlockLength = 0;
    ModulePositionHead head;
};

} // namespace Quorvex::FxRack
