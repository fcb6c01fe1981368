#include "graph/RenderSequenceExchange.h"

namespace Quorvex
{

RenderSequenceExchange::RenderSequenceExchange() { retireTimer->add (*this); }

RenderSequenceExchange::~RenderSequenceExchange()
{
    retireTimer->remove (*this);
    clear();
}

void RenderSequenceExchange::set (std::unique_ptr<RenderSequence> next)
{
    std::unique_ptr<RenderSequence> replaced;

    {
        const juce::SpinLock::ScopedLockType sl (lock);
        replaced = std::move (messageSide);
        messageSide = std::move (next);
        isNew = true;
    }

    // Deleted outside the lock, so that the audio thread never finds it busy for long.
}

void RenderSequenceExchange::updateAudioSide() noexcept
{
    if (! isNew.load())
        return;

    // Settled outside the lock, so that the rebuilding thread never waits for a late row.
    if (audioSide != nullptr)
        audioSide->settleLateRows();

    const juce::SpinLock::ScopedTryLockType sl (lock);

    if (sl.isLocked() && isNew.load())
    {
        std::swap (messageSide, audioSide);
        isNew = false;
    }
}

bool RenderSequenceExchange::hasMessageSideSequence() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return messageSide != nullptr;
}

void RenderSequenceExchange::sharedTimerTick()
{
    std::unique_ptr<RenderSequence> retired;

    {
        const juce::SpinLock::ScopedLockType sl (lock);

        if (! isNew)
            retired = std::move (messageSide);
    }
}

void RenderSequenceExchange::clear()
{
    std::unique_ptr<RenderSequence> a, b;

    {
        const juce::SpinLock::ScopedLockType sl (lock);
        a = std::move (messageSide);
        b = std::move (audioSide);
        isNew = false;
    }
}

} // namespace Quorvex
