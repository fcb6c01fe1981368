#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace Quorvex::TheOrlith
{

/**
    What DSP code publishes into: a named source of double-precision blocks that the
    canvas items listen to.

    Objects that keep a plain pointer to a source (a send bus, a registrar) register as
    its DeletionChecker and forget the pointer when the source tells them it goes. A
    concrete source calls notifyDeletionCheckers() from its destructor.
*/
class DspSource
{
public:
    /** Told when a source it registered with is being destroyed. */
    class DeletionChecker
    {
    public:
        virtual ~DeletionChecker() = default;
        virtual void dspSourceDeleted (DspSource* source) = 0;
    };

    virtual ~DspSource() = default;

    virtual void setName (const juce::String& newName) = 0;
    virtual juce::String getName() const = 0;

    /** Audio thread: hands the block to the listeners, or drops it when they are busy. */
    virtual void pushBlock (const juce::AudioBuffer<double>& block) = 0;

    /** Any thread: whether a pushed block could reach anybody now. A source that cannot
        tell says yes; a pusher may skip making a block only on a no. */
    virtual bool hasListeners() const noexcept { return true; }

    virtual void prepareToPlay (double sampleRate, int blockSize) = 0;

    /** Adds a checker unless it is already there. */
    void addDeletionChecker (DeletionChecker* checker)
    {
        const juce::SpinLock::ScopedLockType sl (checkerLock);
        checkers.addIfNotAlreadyThere (checker);
    }

    /** Removes the first entry of the checker. */
    void removeDeletionChecker (DeletionChecker* checker)
    {
        const juce::SpinLock::ScopedLockType sl (checkerLock);
        checkers.removeFirstMatchingValue (checker);
    }

protected:
    /** Tells every checker that this source goes; the lock is released also when a
        checker throws. */
    void notifyDeletionCheckers()
    {
        const juce::SpinLock::ScopedLockType sl (checkerLock);

        for (auto* checker : checkers)
            if (checker != nullptr)
                checker->dspSourceDeleted (this);
    }

private:
    juce::SpinLock checkerLock;
    juce::Array<DeletionChecker*> checkers;
};

} // namespace Quorvex::TheOrlith
