#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace Quorvex::TheOrlith
{

/** The canvas's reference-counted base (assets, their raw data, asset sets), held through
    juce::ReferenceCountedObjectPtr.

    The count is atomic, so references may be taken and dropped on any thread; the object
    deletes itself when the count falls to 0. referenceCountChanged hears every new count.
*/
class ReferenceCountedObject
{
public:
    void incReferenceCount() noexcept { referenceCountChanged (++refCount); }

    void decReferenceCount() noexcept
    {
        if (decReferenceCountWithoutDeleting())
            delete this;
    }

    /** Drops a reference; true when it was the last (the caller then deletes the object). */
    bool decReferenceCountWithoutDeleting() noexcept
    {
        const auto newCount = --refCount;
        referenceCountChanged (newCount);
        return newCount == 0;
    }

    int getReferenceCount() const noexcept { return refCount.load(); }

protected:
    ReferenceCountedObject() = default;
    ReferenceCountedObject (const ReferenceCountedObject&) noexcept {}
    ReferenceCountedObject& operator= (const ReferenceCountedObject&) noexcept { return *this; }
    virtual ~ReferenceCountedObject() = default;

    /** Told the count after every increment and decrement. */
    virtual void referenceCountChanged (int /*newCount*/) {}

private:
    std::atomic<juce::int32> refCount { 0 };
};

} // namespace Quorvex::TheOrlith
