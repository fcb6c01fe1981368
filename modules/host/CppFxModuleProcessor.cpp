/*
 * Hosts one module as a JUCE processor node. The constructor creates the module and builds host
 * parameters from its records, each tied to a binding that holds the latest plain value and a
 * changed flag. Parameter changes only update the binding; the next double-precision block passes
 * them to the module before it renders. `prepareToPlay` must run before audio is rendered, since
 * it sizes the scratch channels and sends the module every value. Restored state takes the same
 * route through the parameter listener.
 */
#include "modules/host/CppFxModuleProcessor.h"
#include "shell/core/TreeStreams.h"
#include "shell/core/ParameterList.h"

#include "modules/host/ModuleRegistry.h"
#include "shell/core/Identifiers.h"
#include "shell/core/ModuleCatalogue.h"

#include <cmath>

namespace Quorvex::FxRack
{

namespace
{
    const juce::String enabledParameterId { "device/enabled" };

    juce::String textOf (const char (&field)[cppModuleTextSize])
    {
        return juce::String::fromUTF8 (field);
    }

    // Solves p^skew = 0.5 for the centre's proportion p of the range, so the centre lands at the
    // middle of the control. For 20 to 20,000 with centre 1,000, p is 0.049 and the skew about
    // 0.23. The centre must lie strictly between the limits, or a logarithm degenerates.
    float skewFor (float minimum, float maximum, float centre)
    {
        return (float) (std::log (0.5) / std::log ((double) (centre - minimum) / (double) (maximum - minimum)));
    }

    /** The host parameter for one module parameter record. */
    std::unique_ptr<juce::RangedAudioParameter> makeHostParameter (const CppModuleParameterInfo& info)
    {
        const auto id = textOf (info.paramId);
        const auto name = textOf (info.name).isNotEmpty() ? textOf (info.name) : id;
        const auto label = textOf (info.unit);
        const auto style = textOf (info.style);
        const auto defaultValue = info.defaultValue < info.minimum ? info.minimum
                                                                   : juce::jmin (info.defaultValue, info.maximum);
        const juce::ParameterID parameterId (id, 1);

        if (style == "list")
        {
            // Limits given in reverse are swapped, since `jlimit` needs its lower bound first: 5
            // and 0 become the range 0 to 5.
            const auto a = juce::roundToInt (info.minimum), b = juce::roundToInt (info.maximum);
            const auto low = juce::jmin (a, b), high = juce::jmax (a, b);
            return std::make_unique<juce::AudioParameterInt> (parameterId, name, low, high,
                                                              juce::jlimit (low, high, juce::roundToInt (defaultValue)),
                                                              juce::AudioParameterIntAttributes().withLabel (label));
        }

        // A 0 to 1 range with step 1 but another style falls through to the float parameter below.
        // A default of exactly 0.5 counts as off.
        if (info.minimum == 0.0f && info.maximum == 1.0f && info.step == 1.0f
             && (style == "toggle" || style == "button" || style.isEmpty()))
            return std::make_unique<juce::AudioParameterBool> (parameterId, name, defaultValue > 0.5f,
                                                               juce::AudioParameterBoolAttributes().withLabel (label));

        // A stated centre inside the range wins. Otherwise a range that spans 0 with default 0
        // gets 0 at its middle: -12 to 24 gives a skew of about 0.63, while a symmetric range
        // keeps 1.
        auto skew = 1.0f;

        if (info.hasSkewCentre != 0 && info.minimum < info.skewCentre && info.skewCentre < info.maximum)
            skew = skewFor (info.minimum, info.maximum, info.skewCentre);
        else if (info.minimum < 0.0f && 0.0f < info.maximum && defaultValue == 0.0f)
            skew = skewFor (info.minimum, info.maximum, 0.0f);

        return std::make_unique<juce::AudioParameterFloat> (parameterId, name,
                                                            juce::NormalisableRange<float> (info.minimum, info.maximum, info.step, skew, false),
                                                            defaultValue,
                                                            juce::AudioParameterFloatAttributes().withLabel (label));
    }
}

//==============================================================================
CppFxModuleProcessor::CppFxModuleProcessor (const juce::String& typeId, Processor* rackToUse, ProcessorRow* rowToUse,
                                            ModuleHostCallbacks callbacks)
    : ProcessorDefaults (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      FxModuleProcessor (typeId, rackToUse, rowToUse, std::move (callbacks)),
      module (CppFx::createModule (typeId))
{
    setProcessingPrecision (doublePrecision);

    // The gain reduction channel is an index, so it needs one channel more than its number: a
    // stereo module that reports on channel 2 requires 3 channels.
    if (module != nullptr)
        requiredChannels = juce::jmax (1, module->getNumInputChannels(), module->getNumOutputChannels(),
                                       module->hasGainReductionOutput() ? module->getGainReductionChannel() + 1 : 0);

    createHostParameters();
}

CppFxModuleProcessor::~CppFxModuleProcessor()
{
    if (module != nullptr)
        module->reset();
}

std::unique_ptr<juce::AudioProcessor> CppFxModuleProcessor::create (const juce::String& typeId, Processor* rack, ProcessorRow& row)
{
    if (! CppFx::isRegistryTypeId (typeId.toRawUTF8()))
        return nullptr;

    // A registered type can still yield no module; such a node is dropped and the caller gets
    // null.
    auto node = std::make_unique<CppFxModuleProcessor> (typeId, rack, &row, ModuleHostCallbacks {});

    if (! node->hasModule())
        return nullptr;

    return node;
}

const juce::String CppFxModuleProcessor::getName() const
{
    const auto index = moduleTypeIndexMaps.indexOfTypeId (moduleTypeId);
    return index >= 0 ? moduleDisplayNames[index] : moduleTypeId;
}

//==============================================================================
void CppFxModuleProcessor::createHostParameters()
{
    // Without a module, `enabledParameter` is not created either; `processBlock` therefore has to
    // test the module before it reads that parameter.
    if (module == nullptr)
        return;

    const auto count = module->getNumParameters();

    for (int i = 0; i < count; ++i)
    {
        CppModuleParameterInfo info;
        clearModuleRecord (info);

        // Records describe a fresh module of this type, never this node's own module.
        auto temporary = CppFx::createModule (moduleTypeId);

        if (temporary == nullptr || ! temporary->getParameterInfo (i, &info))
            continue;

        const auto id = textOf (info.paramId);

        // The enabled id is reserved for the node's own switch added below, and of records sharing
        // an id the first one wins.
        if (id.isEmpty() || id == enabledParameterId || parameterMap.count (id) != 0)
            continue;

        auto parameter = makeHostParameter (info);
        auto* raw = parameter.get();
        // The processor takes ownership here, and `raw` stays usable as a plain pointer. This must
        // come before `getParameterIndex` below, because adding the parameter is what assigns its
        // index.
        addParameter (parameter.release());
        parameterMap[id] = raw;
        raw->addListener (this);

        auto binding = std::make_unique<Binding>();
        binding->parameter = raw;
        // The module's own numbering is kept: after a skipped record, host indices fall behind
        // module indices, so the two must not be interchanged.
        binding->moduleIndex = i;
        binding->plainValue = raw->convertFrom0to1 (raw->getValue());
        // The binding lives on the heap, so this pointer stays valid when `bindings` grows and
        // moves its owners.
        bindingByHostIndex[raw->getParameterIndex()] = binding.get();
        bindings.push_back (std::move (binding));
    }

    // This switch gets no binding: the module never receives it, and `processBlock` reads it
    // directly.
    auto enabled = std::make_unique<juce::AudioParameterBool> (juce::ParameterID (enabledParameterId, 1), "Enabled", true);
    enabledParameter = enabled.get();
    addParameter (enabled.release());
    parameterMap[enabledParameterId] = enabledParameter;
    enabledParameter->addListener (this);
}

juce::RangedAudioParameter* CppFxModuleProcessor::getParameterById (const juce::String& id) const
{
    const auto found = parameterMap.find (id);
    return found != parameterMap.end() ? found->second : nullptr;
}

void CppFxModuleProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    const auto found = bindingByHostIndex.find (parameterIndex);

    if (found == bindingByHostIndex.end())
        return;

    auto& binding = *found->second;
    // The value is stored before the flag is raised. In the reverse order the audio thread could
    // clear the flag, send the old value and leave the new one unsent.
    binding.plainValue = binding.parameter->convertFrom0to1 (newValue);
    binding.changed = true;
}

void CppFxModuleProcessor::sendAllParametersToModule()
{
    for (auto& binding : bindings)
    {
        // Clearing the flag before loading the value means a change that arrives in between raises
        // it again and is sent with the next block. The caller must have checked that a module
        // exists.
        binding->changed = false;
        module->setParameter (binding->moduleIndex, binding->plainValue.load());
    }
}

//==============================================================================
void CppFxModuleProcessor::prepareToPlay (double sampleRate, int blockSize)
{
    setRateAndBufferSizeDetails (sampleRate, blockSize);

    // The scratch channels and the pointer list are allocated here so that `processBlock` needs no
    // allocation.
    extraChannels.setSize (requiredChannels, juce::jmax (1, blockSize));
    extraChannels.clear();
    channelPointers.assign ((size_t) requiredChannels, nullptr);

    if (module != nullptr)
    {
        module->prepare (sampleRate, blockSize);
        sendAllParametersToModule();
        // Latency is read once the module has its rate and parameter values; the larger of its two
        // figures is reported, and never less than 0.
        setLatencySamples (juce::jmax (0, module->getProcessingLatencySamples(), module->getLatencySamples()));
    }
}

void CppFxModuleProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Nodes always render in double precision.
    jassertfalse;
    buffer.clear();
}

void CppFxModuleProcessor::fillTimeInfo()
{
    // Starting from a fresh record keeps the previous block's position from lingering. The flags
    // tell the module which of the optional fields were supplied.
    timeInfo = CppModuleTimeInfo();

    auto* head = getPlayHead();

    if (head == nullptr)
        return;

    const auto position = head->getPosition();

    if (! position.hasValue())
        return;

    if (const auto bpm = position->getBpm())
    {
        timeInfo.bpm = *bpm;
        timeInfo.flags |= CppModuleTimeInfo::hasBpmFlag;
    }

    if (const auto ppq = position->getPpqPosition())
    {
        timeInfo.ppqPosition = *ppq;
        timeInfo.flags |= CppModuleTimeInfo::hasPpqPositionFlag;
    }

    if (const auto samples = position->getTimeInSamples())
    {
        timeInfo.timeInSamples = *samples;
        timeInfo.flags |= CppModuleTimeInfo::hasTimeInSamplesFlag;
    }

    timeInfo.isPlaying = position->getIsPlaying() ? 1 : 0;
}

void CppFxModuleProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    const auto numSamples = buffer.getNumSamples();

    if (module == nullptr || numSamples < 1 || buffer.getNumChannels() < 1)
        return;

    // Changes are delivered before the enabled test, so a disabled module still keeps up with its
    // parameters. The exchange reads and clears the flag in one step, so a change made during the
    // loop is not lost.
    for (auto& binding : bindings)
        if (binding->changed.exchange (false))
            module->setParameter (binding->moduleIndex, binding->plainValue.load());

    // Returning here leaves the input in the buffer, so a disabled node passes audio through.
    if (enabledParameter->getValue() <= 0.5f)
        return;

    // A block longer than prepared, or one before `prepareToPlay`, also passes through
    // unprocessed, because the scratch channels could not hold it.
    if (numSamples > extraChannels.getNumSamples() || (int) channelPointers.size() < requiredChannels)
        return;

    for (int ch = 0; ch < requiredChannels; ++ch)
    {
        // The module works in place on the buffer's own channels. With a mono buffer and 3
        // required channels, channel 0 is the buffer's and 1 and 2 are scratch, whose contents are
        // not copied back.
        if (ch < buffer.getNumChannels())
        {
            channelPointers[(size_t) ch] = buffer.getWritePointer (ch);
        }
        else
        {
            // Cleared for each block, since the module may have written to this memory during the
            // last one.
            extraChannels.clear (ch, 0, numSamples);
            channelPointers[(size_t) ch] = extraChannels.getWritePointer (ch);
        }
    }

    fillTimeInfo();
    module->processWithPosition (channelPointers.data(), requiredChannels, numSamples, &timeInfo);
}

double CppFxModuleProcessor::getTailLengthSeconds() const
{
    if (module == nullptr)
        return 0.0;

    const auto tail = module->getTailLengthSeconds();
    // An infinite, NaN or negative tail is reported as 0.
    return std::isfinite (tail) && tail > 0.0 ? tail : 0.0;
}

//==============================================================================
juce::ValueTree CppFxModuleProcessor::writeStateTree()
{
    namespace ModuleIds = Ids::ModuleState;

    juce::ValueTree state (Ids::Rack::fxNodeParams);
    state.setProperty (ModuleIds::uuid, uuid.toString(), nullptr);
    state.appendChild (juce::ValueTree (ModuleIds::nubboProperties), nullptr);

    const auto params = writeParameterList (*this);

    state.appendChild (params, nullptr);
    return state;
}

void CppFxModuleProcessor::readStateTree (juce::ValueTree state)
{
    namespace ModuleIds = Ids::ModuleState;

    if (! state.isValid())
        return;

    const auto uuidText = state.getProperty (ModuleIds::uuid).toString();

    // A state without a uuid keeps the node's current one.
    if (uuidText.isNotEmpty())
        uuid = juce::Uuid (uuidText);

    // A missing list runs no iterations, and entries with an unknown id or no value are skipped,
    // so parameters the state does not mention keep their values. Stored values are normalised, 0
    // to 1, as `setValueNotifyingHost` expects; its notification marks the binding for the next
    // block. The enabled switch is restored here too.
    for (const auto& entry : state.getChildWithName (ModuleIds::params))
    {
        if (auto* parameter = getParameterById (entry.getProperty (ModuleIds::paramId).toString()))
            if (entry.hasProperty (ModuleIds::value))
                parameter->setValueNotifyingHost ((float) (double) entry.getProperty (ModuleIds::value));
    }
}

void CppFxModuleProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    appendTreeToBlock (writeStateTree(), destData);
}

void CppFxModuleProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // An invalid tree is ignored by `readStateTree`, leaving the node unchanged.
    readStateTree (readTreeFromBytes (data, sizeInBytes));
}

} // namespace Quorvex::FxRack
