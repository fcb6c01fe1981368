#include "rack/Wrapper.h"

#include "core/Identifiers.h"
#include "core/SavedStateUiComponent.h"
#include "macros/GainReductionParameterManager.h"
#include "module-host/SidechainSource.h"
#include "modules/dsp/Flush.h"
#include "modules/dsp/SamplePair.h"
#include "platform/MessageThreadGuard.h"
#include "platform/ScopedFlushDenormals.h"
#include "platform/ScopedNoThreadCancellation.h"
#include "presets/Presets.h"
#include "rack/Processor.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Quorvex::FxRack
{

namespace
{
    /** A sample the rack may take: a NaN or an infinity (an upstream fault) is silence, so
        that one bad sample cannot lodge in the modules' filter states and mute the rack. */
    inline double finiteOrSilence (double x) noexcept { return std::isfinite (x) ? x : 0.0; }
}

Wrapper::Wrapper (WrapperSettings settingsToUse)
    : juce::AudioProcessor (settingsToUse.buses),
      settings (std::move (settingsToUse))
{
    if (settings.presetConfig.createCreatorPresetManager)
        creatorPresets = std::make_unique<NubPresetMenu::Presets> (*this, settings.creatorName, settings.productName,
                                                                   settings.presetConfig, juce::String());

    if (creatorPresets != nullptr)
        creatorPresets->setAcceptedStateType (Ids::State::nubboParamTree);

    rack = std::make_unique<Processor> (*this);

    addListener (this);
}

Wrapper::~Wrapper()
{
    destroying = true;
    cancelPendingUpdate();
    removeListener (this);

    rack.reset();
    workgroup = {};
    clientExtensions.reset();
    sidechainInput.reset();
    doublePrecisionBuffer.setSize (0, 0);

    for (int i = savedStateUiComponents.size(); --i >= 0;)
        savedStateUiComponents.remove (i);

    creatorPresets.reset();
}

const juce::String Wrapper::getName() const { return settings.productName; }

//==============================================================================
void Wrapper::holdMessageThreadOff (Platform::MessageThreadGuard& guard) const
{
    // JUCE's LV2 client runs a message thread of its own, which never waits for the host:
    // a host thread may hold it off. A VST3 runs JUCE's own message thread too until its
    // host lends it a run loop, and then the message thread is the host's, which can be
    // waiting for the very thread that calls: the wait is bounded there, and past it the
    // call goes on as it would unguarded.
    if (wrapperType == juce::AudioProcessor::wrapperType_LV2)
        guard.acquire();
    else if (wrapperType == juce::AudioProcessor::wrapperType_VST3)
        guard.acquireWithin (messageThreadWaitMs);
}

void Wrapper::prepareToPlay (double sampleRate, int blockSize)
{
    // The preparation rebuilds the rows the message thread's work (a row's latency, the
    // sidechain sources, the common tick) also changes.
    Platform::MessageThreadGuard messageThreadHeld;
    holdMessageThreadOff (messageThreadHeld);

    setRateAndBufferSizeDetails (sampleRate, blockSize);
    insidePrepareToPlay = true;
    preparedBlockSize = juce::jmax (0, blockSize);

    // Every channel of every bus (the sidechain's too): a float block then never grows it.
    doublePrecisionBuffer.setSize (juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels()),
                                   juce::jmax (0, blockSize), false, false, true);

    sidechainLeftChannel = -1;
    sidechainRightChannel = -1;

    if (getBusCount (true) >= 2)
    {
        const auto* mainBus = getBus (true, 0);
        const auto main = mainBus != nullptr ? mainBus->getNumberOfChannels() : 0;
        const auto side = getBus (true, 1)->getNumberOfChannels();

        if (main > 0 && side > 0)
        {
            sidechainLeftChannel = main;
            sidechainRightChannel = side >= 2 ? main + 1 : main;
        }

        auto newInput = std::make_unique<KT::SidechainInputBuffer> (sidechainLeftChannel, "Sidechain L",
                                                                    sidechainRightChannel, "Sidechain R");
        {
            const juce::ScopedLock sl (newInput->lock);
            newInput->buffer.setSize (2, blockSize);
            newInput->buffer.clear();
        }

        sidechainInput = std::move (newInput);
    }
    else
    {
        sidechainInput.reset();
    }

    if (rack != nullptr)
    {
        rack->setNonRealtime (isNonRealtime());
        rack->prepareToPlay (sampleRate, blockSize);
        insidePrepareToPlay = false;

        if (rack->getLatencySamples() != getLatencySamples())
            setLatencySamples (rack->getLatencySamples());
    }
    else
    {
        insidePrepareToPlay = false;

        if (getLatencySamples() != 0)
            setLatencySamples (0);
    }

    updateTailLength();
}

void Wrapper::setNonRealtime (bool isNonRealtime) noexcept
{
    juce::AudioProcessor::setNonRealtime (isNonRealtime);

    if (rack != nullptr && rack->isNonRealtime() != isNonRealtime)
        rack->setNonRealtime (isNonRealtime);
}

void Wrapper::releaseResources()
{
    Platform::MessageThreadGuard messageThreadHeld;
    holdMessageThreadOff (messageThreadHeld);

    if (rack != nullptr)
        rack->releaseResources();
}

//==============================================================================
namespace
{
    /** What would be subnormal in single precision (a tail dying away) leaves as zero. */
    inline double flushForOutput (double x) noexcept
    {
        return Dsp::flushBelow (x, (double) std::numeric_limits<float>::min());
    }

    /** A channel written out in single precision as flushForOutput leaves each sample, two
        samples at a time (the same masks and roundings, without a branch per sample). */
    void writeForOutput (const double* source, float* destination, int length) noexcept
    {
        using FloatPair = float __attribute__ ((vector_size (2 * sizeof (float))));
        constexpr auto tiny = (double) std::numeric_limits<float>::min();
        const Dsp::SamplePair levels { tiny, tiny };
        int i = 0;

        for (; i + 2 <= length; i += 2)
        {
            Dsp::SamplePair x;
            std::memcpy (&x, source + i, sizeof (x));
            const auto y = __builtin_convertvector(Dsp::flushBelow (x, levels), FloatPair);
            std::memcpy (destination + i, &y, sizeof (y));
        }

        for (; i < length; ++i)
            destination[i] = (float) flushForOutput (source[i]);
    }
}

void Wrapper::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const Platform::ScopedNoThreadCancellation noCancellation;
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    if (numChannels == 0 || numSamples == 0)
    {
        doublePrecisionBuffer.setSize (numChannels, numSamples, false, false, true);
        processConverted (doublePrecisionBuffer, midi);
        return;
    }

    // Part by part, each converted into the buffer prepared for the prepared length.
    const auto part = partLength (numSamples);

    for (int start = 0; start < numSamples; start += part)
    {
        const auto length = juce::jmin (part, numSamples - start);
        doublePrecisionBuffer.setSize (numChannels, length, false, false, true);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto* source = buffer.getReadPointer (ch, start);
            auto* destination = doublePrecisionBuffer.getWritePointer (ch);

            for (int i = 0; i < length; ++i)
                destination[i] = finiteOrSilence ((double) source[i]);
        }

        if (start > 0)
            noMidi.clear();

        processConverted (doublePrecisionBuffer, start == 0 ? midi : noMidi, start > 0);

        for (int ch = 0; ch < numChannels; ++ch)
            writeForOutput (doublePrecisionBuffer.getReadPointer (ch), buffer.getWritePointer (ch, start), length);
    }
}

void Wrapper::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    if (! buffer.hasBeenCleared())
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* data = buffer.getWritePointer (ch);

            for (int i = 0; i < buffer.getNumSamples(); ++i)
                data[i] = finiteOrSilence (data[i]);
        }
    }

    const auto numSamples = buffer.getNumSamples();
    const auto part = partLength (numSamples);

    if (part >= numSamples)
    {
        processConverted (buffer, midi);
    }
    else
    {
        // Views of the host's block, part by part: nothing is copied or allocated.
        for (int start = 0; start < numSamples; start += part)
        {
            juce::AudioBuffer<double> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                            juce::jmin (part, numSamples - start));

            if (start > 0)
                noMidi.clear();

            processConverted (view, start == 0 ? midi : noMidi, start > 0);
        }
    }

    // Both precisions leave the same samples.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* data = buffer.getWritePointer (ch);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            data[i] = flushForOutput (data[i]);
    }
}

void Wrapper::processConverted (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi, bool laterPart)
{
    const Platform::ScopedNoThreadCancellation noCancellation;
    const Platform::ScopedFlushDenormals noDenormals;

    if (sidechainInput != nullptr)
    {
        // A parallel row that came late last block may still read the sidechain on its
        // worker: it ends before the buffer is written again.
        if (rack != nullptr)
            rack->settleLateRows();

        captureSidechain (buffer);
    }

    if (rack == nullptr)
        return;

    if (laterPart)
        rack->processNextPartOfBlock (buffer, midi);
    else
        rack->processBlock (buffer, midi);
}

void Wrapper::captureSidechain (const juce::AudioBuffer<double>& buffer)
{
    // No lock: the buffer changes shape only in prepareToPlay, the sidechain inputs that
    // read it do so later in this same render pass (see KT::SidechainSource), and the rack's
    // late rows have ended before this is called.
    auto& sidechain = sidechainInput->buffer;

    if (! sidechain.hasBeenCleared())
        sidechain.clear();

    const auto n = juce::jmin (buffer.getNumSamples(), sidechain.getNumSamples());

    const auto copyChannel = [&] (int hostChannel, int sidechainChannel) {
        if ((unsigned) hostChannel >= (unsigned) buffer.getNumChannels()
            || sidechain.getNumChannels() <= sidechainChannel || n <= 0)
            return;

        if (buffer.hasBeenCleared())
        {
            if (! sidechain.hasBeenCleared())
                juce::FloatVectorOperations::clear (sidechain.getWritePointer (sidechainChannel), n);
        }
        else
        {
            sidechain.copyFrom (sidechainChannel, 0, buffer, hostChannel, 0, n);
        }
    };

    copyChannel (sidechainLeftChannel, 0);
    copyChannel (sidechainRightChannel, 1);
}

void Wrapper::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { buffer.clear(); }

void Wrapper::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) { buffer.clear(); }

//==============================================================================
void Wrapper::updateTailLength() { updateTailLength (rack != nullptr ? rack->getTailLengthSeconds() : 0.0); }

void Wrapper::updateTailLength (double rackTailSeconds)
{
    auto t = rackTailSeconds;

    if (! (std::isfinite (t) && t > 0.0))
        t = 0.0;

    if (std::abs (tailLengthSeconds.load() - t) <= 1.0e-9)
        return;

    tailLengthSeconds.exchange (t);

    if (destroying.load() || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;

    // Reported on a later turn of the message loop even when the change is made there:
    // a tail change can come from inside a parameter's or the canvas state's listener
    // call, and telling the host's listeners from in there would take their locks in the
    // reverse order of the editor's own listener calls.
    triggerAsyncUpdate();
}

void Wrapper::handleAsyncUpdate()
{
    if (destroying.load())
        return;

    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails()
                           .withLatencyChanged (true)
                           .withParameterInfoChanged (true)
                           .withProgramChanged (true));
}

//==============================================================================
bool Wrapper::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return rack != nullptr && rack->isBusesLayoutSupported (layouts);
}

juce::VST3ClientExtensions* Wrapper::getVST3ClientExtensions()
{
    if (clientExtensions != nullptr)
        return clientExtensions.get();

    if (rack != nullptr)
        if (auto* aggregate = rack->getGainReductionParameterManager().aggregateParameter)
            clientExtensions = createVST3ClientExtensions (*aggregate);

    return clientExtensions.get();
}

std::unique_ptr<juce::VST3ClientExtensions> Wrapper::createVST3ClientExtensions (juce::AudioProcessorParameter&)
{
    return nullptr;
}

#if JUCE_MAJOR_VERSION < 8
int32_t Wrapper::queryIEditController (const Steinberg::TUID interfaceId, void** object)
{
    if (auto* extensions = getVST3ClientExtensions())
        return extensions->queryIEditController (interfaceId, object);

    if (object != nullptr)
        *object = nullptr;

    return -1; // no interface
}
#endif

void Wrapper::audioWorkgroupContextChanged (const Platform::AudioWorkgroup& newWorkgroup)
{
    workgroup = newWorkgroup;

    if (rack != nullptr)
        rack->setAudioWorkgroup (newWorkgroup);
}

//==============================================================================
void Wrapper::audioProcessorParameterChanged (juce::AudioProcessor* processor, int parameterIndex, float newValue)
{
    if (processor != this)
        return;

    // A host may restate the bypass value every block (JUCE's LV2 client does): only a
    // new value is a change.
    if (bypassParameter != nullptr && parameterIndex == bypassParameter->getParameterIndex()
        && lastBypassValue.exchange (newValue) == newValue)
        return;

    // The rack's rule: nothing is marked while the plug-in prepares or applies a state.
    if (rack == nullptr || ! rack->canMarkPresetModified (RackContext::Settled::plugin))
        return;

    const auto& parameters = getParameters();

    if ((unsigned) parameterIndex >= (unsigned) parameters.size())
        return;

    auto* parameter = parameters[parameterIndex];

    if (parameter == nullptr)
        return;

    const auto category = (int) parameter->getCategory();

    if (category >= (int) juce::AudioProcessorParameter::inputMeter
        && category <= (int) juce::AudioProcessorParameter::otherMeter)
        return;

    if (creatorPresets != nullptr)
        creatorPresets->setCurrentPresetWasModified (true);

    rack->markPresetModified (RackContext::Settled::rack);
}

} // namespace Quorvex::FxRack
