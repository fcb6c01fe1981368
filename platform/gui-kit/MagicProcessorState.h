#pragma once

#include "platform/ParameterAttachments.h"
#include "platform/gui-kit/MagicGUIState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace foleys
{

/** The GUI kit's state of a plug-in's GUI: the three GUI trees, the audio processor, and
    the parameter map the GUI binds controls through.

    The parameter map holds the processor's parameters (in the processor's order) that the
    filter accepts; lookups by id answer null for every other id. refreshParameterMap
    rebuilds it. Message thread only.
*/
class MagicProcessorState : public MagicGUIState, protected juce::Timer
{
public:
    explicit MagicProcessorState (juce::AudioProcessor& processor);
    ~MagicProcessorState() override;

    juce::AudioProcessor* getProcessor() const noexcept { return &processor; }

    /** The ids of the parameter map, in the processor's order. */
    juce::StringArray getParameterNames() const;

    /** The parameter of the map with this id; null when the map has none. */
    juce::RangedAudioParameter* getParameter (const juce::String& parameterId) const;

    /** Attachments for a parameter of the map; null when the map lacks the id. */
    std::unique_ptr<Quorvex::Platform::SliderParameterAttachment> createAttachment (const juce::String& parameterId,
                                                                                    juce::Slider& slider);
    std::unique_ptr<Quorvex::Platform::ComboBoxParameterAttachment> createAttachment (const juce::String& parameterId,
                                                                                      juce::ComboBox& comboBox);
    std::unique_ptr<Quorvex::Platform::ButtonParameterAttachment> createAttachment (const juce::String& parameterId,
                                                                                    juce::Button& button);

    /** Which parameters the map takes; an empty filter takes every ranged parameter. */
    void setParameterFilter (std::function<bool (juce::RangedAudioParameter&)> filter);

    /** Rebuilds the map from the processor's parameters through the filter. */
    virtual void refreshParameterMap();

    /** The GUI's part of a stored state; the kit writes and reads nothing. */
    virtual void getStateInformation (juce::MemoryBlock& destination);
    virtual void setStateInformation (const void* data, int sizeInBytes);

protected:
    void timerCallback() override {}

private:
    juce::AudioProcessor& processor;
    std::function<bool (juce::RangedAudioParameter&)> parameterFilter;
    std::vector<juce::RangedAudioParameter*> parameters;
    std::map<juce::String, juce::RangedAudioParameter*> parametersById;

    JUCE_DECLARE_NON_COPYABLE (MagicProcessorState)
};

} // namespace foleys
