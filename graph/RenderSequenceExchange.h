#pragma once

#include "graph/RenderSequence.h"
#include "platform/SharedTimer.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace Quorvex
{

/** Hands newly built render sequences from the rebuilding thread to the audio thread.

    The audio thread only ever tries the lock: when it is busy, it keeps rendering the
    sequence it has. Nothing is deleted on the audio thread: a sequence it lets go of
    moves to the message side, where the next set() or the retiring tick deletes it: one
    timer every 500 ms that the exchanges of every graph share (a nested graph has one
    exchange of its own; timers of their own woke the message thread on as many phases).
*/
class RenderSequenceExchange : private Platform::SharedTimerClient
{
public:
    RenderSequenceExchange();
    ~RenderSequenceExchange() override;

    /** Offers a new sequence (or none). A sequence offered earlier that the audio thread
        has not taken yet is deleted. Rebuilding thread. */
    void set (std::unique_ptr<RenderSequence> next);

    /** Takes the newest offered sequence when there is one and the lock is free. A row of
        the sequence it lets go of that came late on its worker is waited for first, so that
        nothing of the new sequence renders beside it. Audio thread; never allocates, never
        deletes, and waits for nothing else. */
    void updateAudioSide() noexcept;

    /** Whether a newer sequence waits for the audio side to take it. Any thread. */
    bool hasOfferedSequence() const noexcept { return isNew.load(); }

    /** The sequence the audio thread renders, or null. Audio thread. */
    RenderSequence* getAudioSequence() const noexcept { return audioSide.get(); }

    /** Whether a sequence waits on the message side (offered or retired). */
    bool hasMessageSideSequence() const;

    /** Deletes both sequences. Only while nothing renders. */
    void clear();

    /** The timer every exchange retires its old sequences on (tests tick it by hand). */
    Platform::SharedTimer& getRetireTimer() const noexcept { return *retireTimer; }

    /** The lock that set(), the timer and updateAudioSide() share. */
    juce::SpinLock& getLock() noexcept { return lock; }

private:
    struct RetireTimer final : Platform::SharedTimer
    {
        RetireTimer() : SharedTimer (500) {}
    };

    void sharedTimerTick() override;

    juce::SpinLock lock;
    std::unique_ptr<RenderSequence> messageSide, audioSide;
    std::atomic<bool> isNew { false };
    juce::SharedResourcePointer<RetireTimer> retireTimer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RenderSequenceExchange)
};

} // namespace Quorvex
