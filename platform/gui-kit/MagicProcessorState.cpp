/*
 * Keeps the processor's accepted parameters twice: in a vector that preserves their order and in a
 * map that finds them by id. refreshParameterMap fills both; until it has run they are empty, so
 * getParameter and the createAttachment overloads answer null. Both hold plain pointers to
 * parameters that the processor owns.
 */
#include "platform/gui-kit/MagicProcessorState.h"

namespace foleys
{

MagicProcessorState::MagicProcessorState (juce::AudioProcessor& processorToUse) : processor (processorToUse) {}

MagicProcessorState::~MagicProcessorState() { stopTimer(); }

juce::StringArray MagicProcessorState::getParameterNames() const
{
    juce::StringArray names;

    for (auto* parameter : parameters)
        names.add (parameter->getParameterID());

    return names;
}

juce::RangedAudioParameter* MagicProcessorState::getParameter (const juce::String& parameterId) const
{
    auto found = parametersById.find (parameterId);
    return found != parametersById.end() ? found->second : nullptr;
}

std::unique_ptr<Quorvex::Platform::SliderParameterAttachment>
MagicProcessorState::createAttachment (const juce::String& parameterId, juce::Slider& slider)
{
    if (auto* parameter = getParameter (parameterId))
        return std::make_unique<Quorvex::Platform::SliderParameterAttachment> (*parameter, slider);

    return {};
}

std::unique_ptr<Quorvex::Platform::ComboBoxParameterAttachment>
MagicProcessorState::createAttachment (const juce::String& parameterId, juce::ComboBox& comboBox)
{
    if (auto* parameter = getParameter (parameterId))
        return std::make_unique<Quorvex::Platform::ComboBoxParameterAttachment> (*parameter, comboBox);

    return {};
}

std::unique_ptr<Quorvex::Platform::ButtonParameterAttachment>
MagicProcessorState::createAttachment (const juce::String& parameterId, juce::Button& button)
{
    if (auto* parameter = getParameter (parameterId))
        return std::make_unique<Quorvex::Platform::ButtonParameterAttachment> (*parameter, button);

    return {};
}

void MagicProcessorState::setParameterFilter (std::function<bool (juce::RangedAudioParameter&)> filter)
{
    // Storing the filter leaves the map as it is; the new filter takes effect at the next
    // refreshParameterMap.
    parameterFilter = std::move (filter);
}

void MagicProcessorState::refreshParameterMap()
{
    parameters.clear();
    parametersById.clear();

    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        // The null test has to come first because the filter takes a reference. An empty
        // std::function is skipped, since calling one throws.
        if (ranged == nullptr || (parameterFilter != nullptr && ! parameterFilter (*ranged)))
            continue;

        parameters.push_back (ranged);
        // If two parameters share an id, the later one wins here, while the vector keeps both and
        // getParameterNames lists the id twice.
        parametersById[ranged->getParameterID()] = ranged;
    }
}

void MagicProcessorState::getStateInformation (juce::MemoryBlock&) {}
void MagicProcessorState::setStateInformation (const void*, int) {}

} // namespace foleys
