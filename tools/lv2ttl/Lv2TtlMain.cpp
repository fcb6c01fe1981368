// qelta-lv2-ttl <bundle>: completes what JUCE's LV2 wrapper wrote into the plug-in's bundle,
// in place: dsp.ttl describes the parameters as control ports (with list values in the
// parameters' ranges, units), and the manifest offers no preset without a name. Runs after
// the LV2 bundle is built.

#include "tools/lv2ttl/Lv2Ttl.h"
#include "shell/TheDrovaneProcessor.h"

#include <iostream>

namespace
{
    bool replaceText (const juce::File& file, const juce::String& text)
    {
        if (file.replaceWithText (text, false, false, "\n"))
            return true;

        std::cerr << "qelta-lv2-ttl: could not write " << file.getFullPathName() << '\n';
        return false;
    }
}

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: qelta-lv2-ttl <bundle>\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    const auto dsp = bundle.getChildFile ("dsp.ttl");
    const auto manifest = bundle.getChildFile ("manifest.ttl");

    for (const auto& file : { dsp, manifest })
    {
        if (! file.existsAsFile())
        {
            std::cerr << "qelta-lv2-ttl: no file " << file.getFullPathName() << '\n';
            return 1;
        }
    }

    juce::StringArray problems;
    juce::String text;

    {
        // Made as the LV2 client makes it: its buses and its bypass are the LV2's.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
        Quorvex::TheDrovaneProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        text = QeltaLv2Ttl::describeControlPorts (dsp.loadFileAsString(), processor, problems);
    }

    for (const auto& problem : problems)
        std::cerr << "qelta-lv2-ttl: " << problem << '\n';

    if (! problems.isEmpty())
        return 1;

    return replaceText (dsp, text) && replaceText (manifest, QeltaLv2Ttl::removeUnnamedPresets (manifest.loadFileAsString())) ? 0 : 1;
}
