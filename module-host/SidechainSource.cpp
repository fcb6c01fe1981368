#include "module-host/SidechainSource.h"

#include "core/Identifiers.h"

namespace KT
{

SidechainSource::~SidechainSource()
{
    releaseReaders();

    {
        // Waits for a holder of the source (its name, id or shape) to finish.
        const juce::ScopedLock sl (lock);
    }

    masterReference.clear();
}

const juce::String SidechainSource::getName() const
{
    const juce::ScopedLock sl (lock);
    return {};
}

juce::Uuid SidechainSource::getUuid() const
{
    const juce::ScopedLock sl (lock);
    return juce::Uuid::null();
}

void SidechainSource::addReader (Reader* reader)
{
    if (reader == nullptr)
        return;

    const juce::ScopedLock sl (readerLock);

    if (! readersReleased)
        readers.addIfNotAlreadyThere (reader);
}

void SidechainSource::removeReader (Reader* reader)
{
    const juce::ScopedLock sl (readerLock);
    readers.removeFirstMatchingValue (reader);
}

void SidechainSource::releaseReaders()
{
    // The lock is held while the readers are told, so that a reader that unregisters
    // meanwhile (its own destruction) waits until it has been told.
    const juce::ScopedLock sl (readerLock);

    if (readersReleased)
        return;

    readersReleased = true;

    while (! readers.isEmpty())
        readers.removeAndReturn (0)->sidechainSourceGoing (*this);
}

//==============================================================================
SidechainInputBuffer::SidechainInputBuffer (int leftChannel, const juce::String& leftName, int rightChannel,
                                            const juce::String& rightName)
    : left { leftChannel, leftName },
      right { rightChannel, rightName }
{
}

SidechainInputBuffer::~SidechainInputBuffer() { releaseReaders(); }

const juce::String SidechainInputBuffer::getName() const
{
    const juce::ScopedLock sl (lock);
    return "Ext. Sidechain";
}

juce::Uuid SidechainInputBuffer::getUuid() const
{
    const juce::ScopedLock sl (lock);
    return getExternalSidechainId();
}

juce::Uuid SidechainInputBuffer::getExternalSidechainId() { return Quorvex::Ids::externalSidechainSourceId; }

} // namespace KT
