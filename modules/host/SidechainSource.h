#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace KT
{

/** Something a module can listen to as its sidechain: a named, id-carrying,
    lock-guarded buffer holding the source's latest block. Readers hold sources only
    through weak references and read the buffer under the lock. */
class SidechainSource
{
public:
    SidechainSource() = default;
    virtual ~SidechainSource();

    virtual juce::String getName() const;
    virtual juce::Uuid getUuid() const;

    /** Recursive and priority-inheriting; held while the buffer is written or read. */
    juce::CriticalSection lock;

    /** The source's latest block; two channels for every source of this product. */
    juce::AudioBuffer<double> buffer;

private:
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

    SidechainInputBuffer (int leftChannel, const juce::String& leftName,
                          int rightChannel, const juce::String& rightName);

    juce::String getName() const override;
    juce::Uuid getUuid() const override;

    /** The fixed id that names the external sidechain in every source list and saved state. */
    static juce::Uuid getExternalSidechainId();

    const ChannelRecord left, right;
};

} // namespace KT
