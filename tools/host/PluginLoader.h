#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>

namespace QeltaHost
{

/** Finds and instantiates a VST3 or LV2 plug-in from what a user types on the command line:
    a .vst3 bundle, an .lv2 bundle (or a file inside one), or an LV2 plug-in URI.

    An LV2 bundle given by path is loaded on its own: copies of the same plug-in installed
    elsewhere (~/.lv2 for instance) must not shadow it, which they would otherwise do,
    since lilv keeps the first bundle it finds for a URI. A bare URI is looked up in the
    directories of LV2_PATH when it is set, else in the usual locations.
*/
class PluginLoader
{
public:
    PluginLoader();
    ~PluginLoader();

    /** Resolves the plug-in to a description; returns false with a message on failure. */
    bool resolve (const juce::String& pathOrUri, juce::PluginDescription& result, juce::String& error);

    /** The bundle folder of an LV2 plug-in resolved before (or found in LV2_PATH, else the
        usual locations); a null file when none holds it. */
    juce::File getLv2Bundle (const juce::String& uri) const;

    /** Creates an instance on the calling (message) thread. */
    std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::PluginDescription& description,
                                                               double sampleRate,
                                                               int blockSize,
                                                               juce::String& error);

private:
    bool resolveVst3 (const juce::File& bundle, juce::PluginDescription& result, juce::String& error);
    bool resolveLv2Bundle (const juce::File& bundle, juce::PluginDescription& result, juce::String& error);
    bool resolveLv2Uri (const juce::String& uri, juce::PluginDescription& result, juce::String& error);
    bool describeLv2 (const juce::String& uri, juce::PluginDescription& result, juce::String& error);

    juce::LV2PluginFormat& getLv2Format (bool hideUserPlugins);
    juce::File getScratchDirectory();

    juce::AudioPluginFormatManager formats;
    juce::VST3PluginFormat* vst3 = nullptr;
    juce::LV2PluginFormat* lv2 = nullptr;
    juce::File scratchDirectory;
    std::map<juce::String, juce::File> lv2Bundles;
};

/** Main input and output in stereo, any other bus off (as a host inserts an effect); a
    plug-in that refuses keeps its other buses, with its main ones in stereo where it can. */
void useStereoMainBuses (juce::AudioPluginInstance& plugin);

} // namespace QeltaHost
