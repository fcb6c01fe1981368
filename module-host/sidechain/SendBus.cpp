/*
 * Copies a stereo pair out of each rendered block into a bus buffer that sidechain inputs read
 * directly, and pushes the same samples to an attached plot source. prepareToPlay must shape the
 * buffer first; writeBlock then fills it without resizing, and float blocks reach it through a
 * double-precision scratch copy. The source lock guards the name, the id and the buffer's shape,
 * while a separate spin flag guards the plot source pointer for as long as it is in use. Renames
 * and state loads announce the old value, store the new one under the source lock, then announce
 * the new one with that lock released.
 */
#include "module-host/sidechain/SendBus.h"

#include "module-host/sidechain/SidechainStateIds.h"

namespace Quorvex
{

// Retries at once for the first 20 failures, then yields after each further one so that the holder
// can run. The flag records no owner: a thread that enters twice without exit spins forever.
void extdsp_Send::PlotSourceLock::enter() noexcept
{
    for (int attempt = 0;; ++attempt)
    {
        if (tryEnter())
            return;

        if (attempt >= 20)
            juce::Thread::yield();
    }
}

//==============================================================================
extdsp_Send::extdsp_Send()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    setProcessingPrecision (doublePrecision);
}

extdsp_Send::~extdsp_Send()
{
    // Readers look at the muted flag: they let go before any of this goes.
    releaseReaders();

    // Takes this send off the source's deletion checkers while both objects still exist.
    attachPlotSource (nullptr);
    listeners.clear();
}

//==============================================================================
juce::String extdsp_Send::displayNameLocked() const
{
    // Takes no lock itself; the caller must hold the source lock, as both the name and the id may
    // be read here.
    return sendName.isNotEmpty() ? sendName : "Send " + id.toString();
}

const juce::String extdsp_Send::getName() const
{
    const juce::ScopedLock sl (lock);
    return displayNameLocked();
}


juce::Uuid extdsp_Send::getUuid() const
{
    const juce::ScopedLock sl (lock);
    return id;
}

juce::String extdsp_Send::getSendName() const
{
    const juce::ScopedLock sl (lock);
    return sendName;
}

void extdsp_Send::setSendName (const juce::String& newName)
{
    const auto previous = getSendName();
    listeners.call ([&previous] (Listener& l) { l.sendNameAboutToChange (previous); });

    {
        const juce::ScopedLock sl (lock);
        sendName = newName;
    }

    {
        plotSourceLock.enter();

        if (plotSource != nullptr)
            plotSource->setName (newName);

        plotSourceLock.exit();
    }

    // getName is asked after the store, so clearing the name sends listeners the id-based display
    // name, not an empty string.
    listeners.call ([this] (Listener& l) { l.sendNameChanged (getName()); });
}

//==============================================================================
void extdsp_Send::addListener (Listener* listener)
{
    if (listener == nullptr)
        return;

    // A listener already in the list is not added twice, but the two calls below still reach it.
    // SidechainInput re-registers on every rebuild and ignores them through its rebuilding flag.
    listeners.add (listener);
    listener->sendIdChanged (getUuid());
    listener->sendNameChanged (getName());
}

void extdsp_Send::removeListener (Listener* listener) { listeners.remove (listener); }

//==============================================================================
void extdsp_Send::attachPlotSource (TheOrlith::DspSource* source)
{
    plotSourceLock.enter();

    if (plotSource != nullptr)
        plotSource->removeDeletionChecker (this);

    plotSource = source;

    if (plotSource != nullptr)
    {
        // getName takes the source lock inside the plot lock. Taking the plot lock while holding
        // the source lock would reverse that order and could deadlock.
        plotSource->setName (getName());
        plotSource->addDeletionChecker (this);
    }

    plotSourceLock.exit();
}

void extdsp_Send::dspSourceDeleted (TheOrlith::DspSource* source)
{
    plotSourceLock.enter();

    // A source that has since been replaced must not clear the pointer to its successor.
    if (plotSource == source)
        plotSource = nullptr;

    plotSourceLock.exit();
}

//==============================================================================
void extdsp_Send::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    const auto blockSize = juce::jmax (0, maximumBlockSize);

    {
        // The shape changes under the lock; nothing reads the buffer while nodes prepare.
        const juce::ScopedLock sl (lock);

        if (buffer.getNumSamples() != blockSize || buffer.getNumChannels() != numSendChannels)
            buffer.setSize (numSendChannels, blockSize);

        // Drops audio left from an earlier run, so readers start from silence.
        if (! buffer.hasBeenCleared())
            buffer.clear();
    }

    plotSourceLock.enter();

    if (plotSource != nullptr)
        plotSource->prepareToPlay (sampleRate, blockSize);

    plotSourceLock.exit();
}

void extdsp_Send::processBlock (juce::AudioBuffer<double>& block, juce::MidiBuffer&) { writeBlock (block, 0); }

void extdsp_Send::writeBlock (const juce::AudioBuffer<double>& block, int offset) noexcept
{
    // Never more than the buffer holds: a block longer than the prepared size keeps
    // only its start.
    offset = juce::jlimit (0, buffer.getNumSamples(), offset);
    // With a 512-sample bus, a 256-sample block at offset 384 writes 128 samples; an offset of 600
    // is clamped to 512 and writes none.
    const auto numSamples = juce::jmin (block.getNumSamples(), buffer.getNumSamples() - offset);

    for (int i = 0; i < juce::jmin (numSendChannels, buffer.getNumChannels()); ++i)
    {
        // Bus channels 0 and 1 come from block channels 2 and 3.
        const auto channel = firstSendChannel + i;

        if (channel < block.getNumChannels() && ! block.hasBeenCleared())
        {
            buffer.copyFrom (i, offset, block, channel, 0, numSamples);
        }
        else if (offset > 0 || ! buffer.hasBeenCleared())
        {
            // Without this, a missing or silent input would leave the previous block in the bus
            // for readers to hear again.
            juce::FloatVectorOperations::clear (buffer.getWritePointer (i, offset), numSamples);
        }
    }

    // When another thread holds the flag, only the plot misses this block; the bus is already
    // written.
    if (plotSourceLock.tryEnter())
    {
        // What a whole block pushes is the bus as it stands (as ever); a part pushes what it wrote.
        if (plotSource != nullptr)
        {
            if (offset == 0 && numSamples == block.getNumSamples() && block.getNumSamples() >= buffer.getNumSamples())
            {
                plotSource->pushBlock (buffer);
            }
            else
            {
                // Refers to the bus memory instead of copying it: 128 samples at offset 256 give a
                // view of bus samples 256 to 383.
                const juce::AudioBuffer<double> written (buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                                                         offset, numSamples);
                plotSource->pushBlock (written);
            }
        }

        plotSourceLock.exit();
    }
}

void extdsp_Send::processBlock (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();

    // The last argument keeps the allocation when it is already large enough, so smaller blocks
    // take no new memory.
    scratch.setSize (numChannels, numSamples, false, false, true);

    for (int c = 0; c < numChannels; ++c)
    {
        const auto* source = block.getReadPointer (c);
        auto* destination = scratch.getWritePointer (c);

        for (int i = 0; i < numSamples; ++i)
            destination[i] = (double) source[i];
    }

    // The double path only reads scratch, and float to double and back is exact, so the block's
    // samples keep their values.
    processBlock (scratch, midi);

    for (int c = 0; c < numChannels; ++c)
    {
        const auto* source = scratch.getReadPointer (c);
        auto* destination = block.getWritePointer (c);

        for (int i = 0; i < numSamples; ++i)
            destination[i] = (float) source[i];
    }
}

//==============================================================================
void extdsp_Send::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree state (SendStateIds::type);
    state.setProperty (SendStateIds::name, processorName, nullptr);
    // Stores the name as set, not the display name, so an unnamed send is still unnamed after a
    // reload.
    state.setProperty (SendStateIds::sendName, getSendName(), nullptr);
    state.setProperty (SendStateIds::uuid, getUuid().toString(), nullptr);

    // Appends; the stream trims the block to what was written when it goes.
    juce::MemoryOutputStream stream (destData, true);
    state.writeToStream (stream);
}

void extdsp_Send::setStateInformation (const void* data, int sizeInBytes)
{
    juce::ValueTree state;

    if (data != nullptr && sizeInBytes > 0)
        state = juce::ValueTree::readFromData (data, (size_t) sizeInBytes);

    // Null or empty data is not ignored: the tree stays invalid, its properties read as void, and
    // the load clears the name and replaces the id.
    const auto newName = state.getProperty (SendStateIds::sendName).toString();
    const juce::Uuid newId (state.getProperty (SendStateIds::uuid).toString());

    setSendName (newName);

    const auto previous = getUuid();
    listeners.call ([&previous] (Listener& l) { l.sendIdAboutToChange (previous); });

    {
        const juce::ScopedLock sl (lock);
        id = newId;
    }

    // The id must be stored before this call: a SidechainInput waiting for it rebuilds its source
    // map from getUuid inside the callback.
    listeners.call ([&newId] (Listener& l) { l.sendIdChanged (newId); });
}

} // namespace Quorvex
