// A module node's host parameters, their hand-over to the module, and the latency and
// tail the node reads back from it.

#include "core/Identifiers.h"
#include "module-host/CppFxModuleProcessor.h"
#include "module-host/oversampling/CppOversamplingSwitcher.h"
#include "module-host/oversampling/OversamplingParameters.h"
#include "platform/MessageThread.h"

#include <cmath>

namespace Quorvex::FxRack
{

namespace
{
    const juce::String enabledParameterId { "device/enabled" };

    juce::String lastSegmentOf (const juce::String& id) { return id.fromLastOccurrenceOf ("/", false, false); }

    /** The skew that puts `centre` in the middle of the normalised range. */
    float skewForCentre (float minimum, float maximum, float centre)
    {
        return (float) (std::log (0.5) / std::log (((double) centre - minimum) / ((double) maximum - minimum)));
    }

    /** 0 none, 1 a lookahead in milliseconds, 2 a delay in samples. */
    int latencyRoleOf (const ModuleParameterEntry& info)
    {
        if (info.latencyRole == CppModuleLatencyRole::lookaheadMs
            || info.latencyRole == CppModuleLatencyRole::delaySamples)
            return info.latencyRole;

        const auto& id = info.id;
        const auto& name = info.name;
        const auto isDelay = name == "Delay Samples" || id.endsWithIgnoreCase ("delaySamples");

        if (isDelay)
            return CppModuleLatencyRole::delaySamples;

        if (name == "Lookahead" || id.endsWithIgnoreCase ("lookahead"))
            return CppModuleLatencyRole::lookaheadMs;

        return CppModuleLatencyRole::none;
    }

    /** The host parameter of one module parameter record. */
    std::unique_ptr<juce::RangedAudioParameter> makeHostParameter (const ModuleParameterEntry& info)
    {
        const auto& id = info.id;
        const auto name = info.name.isNotEmpty() ? info.name : id;
        const auto& label = info.unit;
        const auto& style = info.style;
        const auto defaultValue =
            info.defaultValue < info.minimum ? info.minimum : juce::jmin (info.defaultValue, info.maximum);
        const juce::ParameterID parameterId (id, 1);

        if (style == "list")
        {
            const auto a = (int) std::nearbyint (info.minimum), b = (int) std::nearbyint (info.maximum);
            const auto low = juce::jmin (a, b), high = juce::jmax (a, b);
            return std::make_unique<juce::AudioParameterInt> (
                parameterId, name, low, high, juce::jlimit (low, high, (int) std::nearbyint (defaultValue)),
                juce::AudioParameterIntAttributes().withLabel (label));
        }

        if (info.minimum == 0.0f && info.maximum == 1.0f && info.step == 1.0f
            && (style == "toggle" || style == "button" || style.isEmpty()))
            return std::make_unique<juce::AudioParameterBool> (parameterId, name, defaultValue > 0.5f,
                                                               juce::AudioParameterBoolAttributes().withLabel (label));

        auto skew = 1.0f;

        if (info.hasSkewCentre && info.minimum < info.skewCentre && info.skewCentre < info.maximum)
            skew = skewForCentre (info.minimum, info.maximum, info.skewCentre);
        else if (info.minimum < 0.0f && 0.0f < info.maximum && defaultValue == 0.0f)
            skew = skewForCentre (info.minimum, info.maximum, 0.0f);

        return std::make_unique<juce::AudioParameterFloat> (
            parameterId, name, juce::NormalisableRange<float> (info.minimum, info.maximum, info.step, skew, false),
            defaultValue, juce::AudioParameterFloatAttributes().withLabel (label));
    }
}

//==============================================================================
void CppFxModuleProcessor::createHostParameters()
{
    juce::RangedAudioParameter* enabled = nullptr;
    latencyParameter = nullptr;
    latencyParameterUnit = noLatencyUnit;
    oversamplingParameter = nullptr;

    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (ranged->getParameterID() == enabledParameterId)
                enabled = ranged;

    createOversamplingParameters();

    if (module == nullptr)
        return;

    const auto addHostParameter = [this] (const ModuleParameterEntry& record) {
        const auto* info = &record;
        const auto& id = info->id;

        if (id.isEmpty() || id == enabledParameterId)
            return;

        auto* parameter = getParameterById (id);

        if (parameter == nullptr)
        {
            auto created = makeHostParameter (*info);
            parameter = created.get();
            addParameter (created.release());
            parameterMap[id] = parameter;
            parameter->addListener (this);
        }

        if (const auto role = latencyRoleOf (*info); role != CppModuleLatencyRole::none)
        {
            latencyParameter = parameter;
            latencyParameterUnit = role;
        }
    };

    // The records describe the type, never the state of the node's own module.
    for (const auto& entry : typeRecords->parameters)
        addHostParameter (entry);

    if (enabled == nullptr)
    {
        auto created =
            std::make_unique<juce::AudioParameterBool> (juce::ParameterID (enabledParameterId, 1), "Enabled", true);
        enabled = created.get();
        addParameter (created.release());
        parameterMap[enabledParameterId] = enabled;
        enabled->addListener (this);
    }

    setEnabledParameter (enabled);
}

void CppFxModuleProcessor::createOversamplingParameters()
{
    // A module that offers no factor above 1x has nothing to switch between.
    if (moduleInfo.supportsOversampling == 0 || moduleUi.oversamplingExponents.isEmpty())
        return;

    auto factor = std::make_unique<KT::OversamplingParameter> (moduleUi.oversamplingExponents);
    oversamplingParameter = factor.get();
    addParameter (factor.release());
    parameterMap[oversamplingParameter->getParameterID()] = oversamplingParameter;
    oversamplingParameter->addListener (this);

    auto enable = std::make_unique<ModuleEnableOversamplingParameter>();
    enableOversamplingParameter = enable.get();
    addParameter (enable.release());
    parameterMap[enableOversamplingParameter->getParameterID()] = enableOversamplingParameter;
    enableOversamplingParameter->addListener (this);
}

void CppFxModuleProcessor::createBindings()
{
    bindings.clear();

    const auto& parameters = getParameters();

    const auto bind = [this, &parameters] (const ModuleParameterEntry& record) {
        const auto* info = &record;
        const auto i = info->index;
        const auto& id = info->id;

        if (id.isEmpty() || id == enabledParameterId)
            return;

        // The parameter with the module parameter's own id; only when there is none, the
        // first whose last path segment is the same.
        juce::RangedAudioParameter* match = nullptr;
        int matchIndex = -1;

        for (const auto exactOnly : { true, false })
        {
            for (int p = 0; p < parameters.size() && match == nullptr; ++p)
            {
                auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[p]);

                if (ranged == nullptr || ranged->getParameterID().isEmpty())
                    continue;

                const auto hostId = ranged->getParameterID();

                if (hostId == id || (! exactOnly && lastSegmentOf (hostId) == lastSegmentOf (id)))
                {
                    match = ranged;
                    matchIndex = p;
                }
            }

            if (match != nullptr)
                break;
        }

        if (match == nullptr)
            return;

        const auto& name = info->name;
        const auto affectsLatency = name == "Linear Phase" || id.endsWithIgnoreCase ("linearPhase");

        bindings.add (i, info->order, matchIndex, *match, info->maximum, affectsLatency, info->auxiliaryFlag != 0);
    };

    // The records describe the type, never the state of the node's own module.
    if (module != nullptr)
        for (const auto& entry : typeRecords->parameters)
            bind (entry);

    bindings.finalise (parameters.size());
}

bool CppFxModuleProcessor::isHostOnlyParameter (int parameterIndex) const
{
    auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (getParameters()[parameterIndex]);

    if (ranged == nullptr)
        return false;

    const auto id = ranged->getParameterID();
    return id == enabledParameterId || id == "gainReduction" || id == Ids::Rack::oversampling
        || id == Ids::Parameters::enableOversamplingId.getParamID();
}

//==============================================================================
void CppFxModuleProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    // Any change may switch the node on or change what its rest hands on.
    wakeFromRest();

    // A macro that set the parameter on the audio thread told the node then; this is the
    // message thread repeating it for everyone else.
    if (Platform::ScopedParameterEcho::isActive())
        return;

    FxModuleProcessor::parameterValueChanged (parameterIndex, newValue);

    // An oversampled module's instance hears the change with the node's own instance,
    // when the processing thread takes it from the bindings.

    if (isHostOnlyParameter (parameterIndex))
        return;

    // Only the thread that processes the module calls it: the change waits in the
    // bindings until the next block, even when the node sits idle in bypass.
    auto* binding = bindings.markChanged (parameterIndex, newValue);

    if (binding == nullptr)
        return;

    // Again once the change is queued: a node that played its blocks unchanged and decided
    // to rest after the wake above, but before the change was there to see, takes it now.
    wakeFromRest();

    // A node whose preparation is held reserves for its queued values when it is prepared.
    if (! isHoldingPreparation())
        reserveForBinding (*binding);

    if (binding->affectsLatency)
        restartLatencyPoll();

    if (binding->parameter == latencyParameter)
        updateLatency();
}

void CppFxModuleProcessor::sendToModule (int moduleIndex, float value) noexcept
{
    if (canCallModule() && moduleIndex >= 0)
        module->setParameter (moduleIndex, value);
}

void CppFxModuleProcessor::reserveForBinding (ModuleParameterBindings::Binding& binding)
{
    if (! canCallModule() || binding.moduleIndex < 0)
        return;

    // Sizing allocates and locks. The message thread sizes at once, before the value
    // reaches the module. Any other thread may be a host's audio thread, whether or not
    // this node has processed on it yet (a macro reaching a row that has never rendered):
    // it only raises a flag, and the message thread sizes for the latest value.
    if (Platform::isMessageThread())
    {
        binding.reservationPending = false;
        module->reserveForParameter (binding.moduleIndex, binding.plainValue.load());
        return;
    }

    binding.reservationPending = true;
    pendingReservations.request();
}

void CppFxModuleProcessor::makePendingReservations()
{
    if (canCallModule())
        bindings.takeReservations (
            [this] (int moduleIndex, float value) { module->reserveForParameter (moduleIndex, value); });

    // What the module was given may change what it does with a block.
    wakeFromRest();
}

bool CppFxModuleProcessor::takePendingParameterChanges() noexcept
{
    if (oversamplingSwitcher == nullptr)
        return bindings.takeChanges ([this] (int moduleIndex, float value) { sendToModule (moduleIndex, value); });

    // The processor that is heard gets every change too; one that is warming up or
    // fading in gets all values each block, and a newly installed one on its first block.
    const auto current = oversamplingSwitcher->getCurrentCppProcessor();

    return bindings.takeChanges ([this, &current] (int moduleIndex, float value) {
        sendToModule (moduleIndex, value);

        if (current != nullptr)
            current->parameterChanged (moduleIndex, value);
    });
}

void CppFxModuleProcessor::pushAllParameters()
{
    bindings.pushAll ([this] (int moduleIndex, float value) { sendToModule (moduleIndex, value); },
                      pushingHeldValues.load() ? &heldValues : nullptr);
}

void CppFxModuleProcessor::restartLatencyPoll() noexcept
{
    const auto sampleRate = getSampleRate();
    latencyPollRestart = sampleRate > 0.0 ? juce::jmax (1, (int) std::lround (2.0 * sampleRate)) : 96000;
    wakeFromRest();
}

//==============================================================================
bool CppFxModuleProcessor::refreshModuleLatency (bool onProcessingThread)
{
    if (module == nullptr)
        return false;

    auto latency = 0;

    if (oversamplingSwitcher != nullptr)
    {
        // The processor's instance is asked only on the thread that processes it, which
        // finds it without the lock where the last block went through it.
        if (onProcessingThread)
        {
            if (auto* lastBlock = oversamplingSwitcher->getCurrentCppProcessorOfLastBlock())
                latency = lastBlock->recomputeLatency();
            else if (auto current = oversamplingSwitcher->getCurrentCppProcessor())
                latency = current->recomputeLatency();
        }
        else if (auto current = oversamplingSwitcher->getCurrentCppProcessor())
        {
            latency = juce::jmax (0, current->latencySamples.load());
        }
    }
    else if (knownType)
    {
        latency = juce::jmax (0, module->getProcessingLatencySamples());
    }

    // Asked after every block while a latency watch runs: each value is stored only when it
    // differs from the one there, so that a steady latency costs no fence. An exchange that
    // would find its own value changes nothing.
    if (const auto floor = knownType ? juce::jmax (0, module->getLatencySamples()) : 0;
        bypassLatencyFloor.load() != floor)
        bypassLatencyFloor = floor;

    return moduleLatency.load() != latency && moduleLatency.exchange (latency) != latency;
}

void CppFxModuleProcessor::refreshLatency()
{
    // Oversampled, the node's latency is that of the processor that is heard.
    if (oversamplingSwitcher != nullptr && module != nullptr)
        moduleLatency = oversamplingSwitcher->getCurrentLatencySamples();

    FxModuleProcessor::refreshLatency();
}

} // namespace Quorvex::FxRack
