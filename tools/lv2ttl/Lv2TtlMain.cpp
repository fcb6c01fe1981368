// qelta-lv2-ttl <dsp.ttl>: completes the parameter descriptions JUCE's LV2 wrapper wrote
// for the plug-in (list values in the parameters' ranges, units), in place. Runs after the
// LV2 bundle is built.

#include "tools/lv2ttl/Lv2Ttl.h"
#include "shell/TheDrovaneProcessor.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: qelta-lv2-ttl <dsp.ttl>\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));

    if (! file.existsAsFile())
    {
        std::cerr << "qelta-lv2-ttl: no file " << file.getFullPathName() << '\n';
        return 1;
    }

    juce::StringArray problems;
    juce::String text;

    {
        Quorvex::TheDrovaneProcessor processor;
        text = QeltaLv2Ttl::completeParameterDescriptions (file.loadFileAsString(), processor, problems);
    }

    for (const auto& problem : problems)
        std::cerr << "qelta-lv2-ttl: " << problem << '\n';

    if (! problems.isEmpty())
        return 1;

    if (! file.replaceWithText (text, false, false, "\n"))
    {
        std::cerr << "qelta-lv2-ttl: could not write " << file.getFullPathName() << '\n';
        return 1;
    }

    return 0;
}
