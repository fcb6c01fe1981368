#include "shell/Lv2ControlPorts.h"
#include "shell/TheDrovaneProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new Quorvex::TheDrovaneProcessor();

    // The LV2 entry adds the parameters' control ports to the instance the client makes.
    if (processor->wrapperType == juce::AudioProcessor::wrapperType_LV2)
        Quorvex::Lv2ControlPorts::noteCreatedProcessor (*processor);

    return processor;
}
