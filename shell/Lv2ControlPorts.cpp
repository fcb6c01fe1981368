#include "shell/Lv2ControlPorts.h"
#include "core/Identifiers.h"

#include "rack/Processor.h"
#include "rack/Wrapper.h"

#include <cmath>
#include <utility>

namespace Quorvex
{

namespace
{
    thread_local juce::AudioProcessor* createdProcessor = nullptr;
}

void Lv2ControlPorts::noteCreatedProcessor (juce::AudioProcessor& processor) noexcept { createdProcessor = &processor; }

juce::AudioProcessor* Lv2ControlPorts::takeCreatedProcessor() noexcept
{
    return std::exchange (createdProcessor, nullptr);
}

namespace
{
    // A port carries the parameter's plain value as it is, between two of its steps too: the
    // value a host sets plays as the same normalised value does through the VST3 (a macro keeps
    // the value it is given and maps it on without rounding; a list picks its nearest item
    // itself). JUCE's own conversions of a parameter round to the range's interval.
    float plainOf (const juce::RangedAudioParameter& parameter, float normalised) noexcept
    {
        return parameter.getNormalisableRange().convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised));
    }

    float normalisedOf (const juce::RangedAudioParameter& parameter, float plain) noexcept
    {
        const auto& range = parameter.getNormalisableRange();
        return range.convertTo0to1 (juce::jlimit (range.start, range.end, plain));
    }
} // namespace

juce::Array<juce::RangedAudioParameter*> Lv2ControlPorts::parametersWithPorts (juce::AudioProcessor& processor)
{
    // The bypass by its id: as an LV2 the processor's bypass parameter is the host's switch.
    juce::Array<juce::RangedAudioParameter*> result;

    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (ranged->getParameterID() != Ids::Parameters::bypassId.getParamID()
                && parameter != processor.getBypassParameter())
                result.add (ranged);

    return result;
}

int Lv2ControlPorts::firstPortIndex (const juce::AudioProcessor& processor)
{
    // Audio inputs, audio outputs, then atom in, atom out, latency, free-wheeling, enabled.
    constexpr int clientPorts = 5;
    return processor.getTotalNumInputChannels() + processor.getTotalNumOutputChannels() + clientPorts;
}

juce::String Lv2ControlPorts::symbolFor (const juce::RangedAudioParameter& parameter)
{
    juce::String symbol;

    for (auto c : parameter.getParameterID())
        symbol << (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128 ? juce::String::charToString (c)
                                                                            : juce::String ("_"));

    if (symbol.isEmpty() || juce::CharacterFunctions::isDigit (symbol[0]))
        symbol = "p_" + symbol;

    return symbol;
}

Lv2ControlPorts::Lv2ControlPorts (juce::AudioProcessor& processorToFollow)
    : processor (processorToFollow),
      first (firstPortIndex (processorToFollow))
{
    for (auto* parameter : parametersWithPorts (processor))
    {
        auto port = std::make_unique<Port>();
        port->parameter = parameter;

        // Where a host's port starts: the default its description gives.
        port->seen = plainOf (*parameter, parameter->getDefaultValue());
        ports.push_back (std::move (port));
    }
}

Lv2ControlPorts::~Lv2ControlPorts() = default;

bool Lv2ControlPorts::connect (int portIndex, float* data) noexcept
{
    const auto k = portIndex - first;

    if (k < 0 || k >= getNumPorts())
        return false;

    ports[(size_t) k]->data = data;
    return true;
}

float Lv2ControlPorts::plainValueOf (const Port& port) const noexcept
{
    return plainOf (*port.parameter, port.parameter->getValue());
}

bool Lv2ControlPorts::sameValue (const juce::RangedAudioParameter& parameter, float a, float b) noexcept
{
    // A plain value taken to the parameter and back may move in its last bits.
    const auto& range = parameter.getNormalisableRange();
    return std::abs (a - b) <= 1.0e-6f * juce::jmax (1.0f, std::abs (range.end - range.start));
}

void Lv2ControlPorts::applyHostChanges() noexcept
{
    for (auto& port : ports)
    {
        if (port->data == nullptr)
            continue;

        const auto value = *port->data;

        if (! std::isfinite (value) || value == port->seen.load (std::memory_order_relaxed))
            continue;

        port->seen.store (value, std::memory_order_relaxed);

        // The host showing what the UI wrote: nothing to apply (the parameter may have moved on).
        if (port->echoPending.load() && value == port->echo.load())
        {
            port->echoPending.store (false);
            continue;
        }

        auto& parameter = *port->parameter;
        const auto normalised = normalisedOf (parameter, value);

        if (normalised != parameter.getValue())
            parameter.setValueNotifyingHost (normalised);
    }
}

void Lv2ControlPorts::notePrepared()
{
    for (auto& port : ports)
        port->prepared = port->parameter->getValue();
}

bool Lv2ControlPorts::differsFromPreparation() const noexcept
{
    for (const auto& port : ports)
        if (port->parameter->getValue() != port->prepared)
            return true;

    return false;
}

void Lv2ControlPorts::prepareAgain()
{
    // Released first: a preparation with the settings of the last one would leave prepared
    // nodes as they are, on their way to the new values. At the rate and block size the
    // client prepared it for.
    processor.releaseResources();
    processor.prepareToPlay (processor.getSampleRate(), processor.getBlockSize());
    notePrepared();
}

void Lv2ControlPorts::activate()
{
    applyHostChanges();

    if (differsFromPreparation())
    {
        prepareAgain();

        // Everything the host set is there before the first block: in real time too that
        // block plays these settings' sound, not the delayed input (which, with a quiet
        // Volume, would come out far louder than the settings) while the modules start.
        if (auto* wrapper = dynamic_cast<FxRack::Wrapper*> (&processor))
            if (auto* rack = wrapper->getRack())
                rack->startProcessedAtFirstBlock();
    }

    startPending = true;
}

void Lv2ControlPorts::beforeBlock (bool offline)
{
    applyHostChanges();

    if (! startPending.exchange (false, std::memory_order_relaxed))
        return;

    if (offline && differsFromPreparation())
    {
        // A VST3 host says that it renders offline before it prepares.
        processor.setNonRealtime (true);
        prepareAgain();
    }
}

void Lv2ControlPorts::reportPluginChanges (const std::function<void (int portIndex, float value)>& write)
{
    for (size_t k = 0; k < ports.size(); ++k)
    {
        auto& port = *ports[k];

        if (port.echoPending.load())
        {
            if (++port.echoAge < echoPatience)
                continue;

            port.echoPending.store (false);
        }

        const auto value = plainValueOf (port);

        if (sameValue (*port.parameter, value, port.seen.load (std::memory_order_relaxed)))
            continue;

        port.echo.store (value);
        port.echoAge = 0;
        port.echoPending.store (true);
        write (first + (int) k, value);
    }
}

} // namespace Quorvex
