#pragma once

#include <juce_core/juce_core.h>

namespace Quorvex
{

/** A string that one thread may replace while others read it: a reader gets a whole
    copy, never a torn one. The lock is held only for the copy or the swap. */
class SpinLockedString
{
public:
    SpinLockedString() = default;
    explicit SpinLockedString (const juce::String& s) : text (s) {}

    juce::String get() const
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        return text;
    }

    void set (juce::String s)
    {
        {
            const juce::SpinLock::ScopedLockType sl (lock);
            std::swap (text, s);
        }
        // The old text is released here, outside the lock.
    }

private:
    juce::String text;
    mutable juce::SpinLock lock;

    JUCE_DECLARE_NON_COPYABLE (SpinLockedString)
};

} // namespace Quorvex
