#include "shell/TheDrovaneProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Quorvex::TheDrovaneProcessor();
}
