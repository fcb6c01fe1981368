#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace KT
{

/** Something a module can listen to as its sidechain: a named, id-carrying,
    lock-guarded buffer holding the source's latest block.

    Readers hold sources only through weak references. A reader that reads the buffer on
    the audio thread also registers as the source's Reader: before a source goes it tells
    every reader, which stops reading it (under the reader's own lock) before the source's
    memory is released. So the audio thread never needs the source's lock to keep the
    source alive, and a source may be deleted on the message thread while audio runs.
*/
class SidechainSource
{
public:
    SidechainSource() = default;
    virtual ~SidechainSource();

    /** Returned const, as juce::AudioProcessor's, so that one override serves a source
        that is also a processor. */
    virtual const juce::String getName() const;
    virtual juce::Uuid getUuid() const;

    /** Whether the readers should fade the source out (a send whose node is switched off);
        false for a source that never mutes. Any thread, real-time safe. */
    virtual bool isMutedSource() const noexcept { return false; }

    /** Recursive and priority-inheriting; guards the source's name, id and buffer shape. */
    juce::CriticalSection lock;

    /** The source's latest block; two channels for every source of this product. */
    juce::AudioBuffer<double> buffer;

    //==============================================================================
    /** Whoever reads the buffer while audio runs. */
    class Reader
    {
    public:
        virtual ~Reader() = default;

        /** The source is about to go. When this returns the reader holds no pointer to it
            and reads it nowhere. Called on the thread that deletes the source. */
        virtual void sidechainSourceGoing (SidechainSource& source) = 0;
    };

    /** Registers a reader (once); removing one that is not registered does nothing. Never
        call these while holding a lock the reader takes in sidechainSourceGoing. */
    void addReader (Reader* reader);
    void removeReader (Reader* reader);

protected:
    /** Tells every reader that the source goes. The most derived destructor calls it
        first, before anything a reader may look at is gone; later calls do nothing. */
    void releaseReaders();

private:
    juce::CriticalSection readerLock;
    juce::Array<Reader*> readers;
    bool readersReleased = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SidechainSource)
    JUCE_DECLARE_NON_COPYABLE (SidechainSource)
};

/** The host's external sidechain, captured by the plug-in wrapper at every block. */
class SidechainInputBuffer final : public SidechainSource
{
public:
    struct ChannelRecord
    {
        int hostChannel = -1;
        juce::String name;
    };

    SidechainInputBuffer (int leftChannel, const juce::String& leftName, int rightChannel,
                          const juce::String& rightName);
    ~SidechainInputBuffer() override;

    const juce::String getName() const override;
    juce::Uuid getUuid() const override;

    /** The fixed id that names the external sidechain in every source list and saved state. */
    static juce::Uuid getExternalSidechainId();

    const ChannelRecord left, right;
};

} // namespace KT
