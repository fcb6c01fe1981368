/*
 * Gives sidechain sources their name and id, both read under the source's lock. The base answers
 * with an empty name and the null id, and the external input overrides both.
 */
#include "modules/host/SidechainSource.h"

#include "shell/core/Identifiers.h"

namespace KT
{

SidechainSource::~SidechainSource()
{
    {
        // Waits for a reader or writer that still holds the source.
        const juce::ScopedLock sl (lock);
    }

    // Later lookups through weak references yield null.
    masterReference.clear();
}

juce::String SidechainSource::getName() const
{
    const juce::ScopedLock sl (lock);
    return {};
}

juce::Uuid SidechainSource::getUuid() const
{
    const juce::ScopedLock sl (lock);
    return juce::Uuid::null();
}

//==============================================================================
SidechainInputBuffer::SidechainInputBuffer (int leftChannel, const juce::String& leftName,
                                            int rightChannel, const juce::String& rightName)
    : left { leftChannel, leftName },
      right { rightChannel, rightName }
{
}

juce::String SidechainInputBuffer::getName() const
{
    // The lock is recursive, so a thread already holding it to read the buffer can still ask for
    // the name.
    const juce::ScopedLock sl (lock);
    return "Ext. Sidechain";
}

juce::Uuid SidechainInputBuffer::getUuid() const
{
    const juce::ScopedLock sl (lock);
    return getExternalSidechainId();
}

// Static, so the id can be compared or saved without an instance.
juce::Uuid SidechainInputBuffer::getExternalSidechainId()
{
    return Quorvex::Ids::externalSidechainSourceId;
}

} // namespace KT
