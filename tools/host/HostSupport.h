#pragma once

#include "tools/host/Commands.h"
#include "tools/host/PluginLoader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <vector>

/** What the commands of qelta-host share: loading a plug-in, its buses and parameters, and
    the comparison of two instances' parameters. Message thread. */
namespace QeltaHost::support
{

juce::String number (double value);
juce::String quoted (const juce::String& text);
void printLine (const juce::String& line);
void printError (const juce::String& line);

struct Plugin
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::PluginDescription description;

    /** The units the plug-in's own description gives its parameters where the format's
        parameters show none (JUCE's LV2 host reads no LV2 units), by parameter id. */
    std::map<juce::String, juce::String> units;

    /** A parameter's unit: its own label, else the one its description gives. */
    juce::String unitOf (const juce::AudioProcessorParameter& parameter) const;
};

/** Loads Options::plugin (resolved once; the description is kept for the next load). */
bool load (PluginLoader& loader, const Options& options, double sampleRate, Plugin& plugin);

using QeltaHost::useStereoMainBuses;

void processSilence (juce::AudioPluginInstance& plugin, int numBlocks, int blockSize);

/** The latency the plug-in reports now, asked of the plug-in itself: for a VST3 at once
    after its preparation; an LV2 reports it through a port, after each block it runs. */
int readLatency (juce::AudioPluginInstance& plugin);

juce::String getParameterId (const juce::AudioProcessorParameter& parameter);

/** The id as the plug-in's developer wrote it where the format keeps it (LV2); VST3 has numbers. */
juce::String getShortParameterId (const juce::AudioPluginInstance& plugin, const juce::AudioProcessorParameter& parameter);

struct ParameterSnapshot
{
    juce::String id, name, text;
    float value = 0.0f;
};

std::vector<ParameterSnapshot> snapshot (const juce::AudioPluginInstance& plugin);

/** Prints and counts the parameters whose id, name or setting differ between two snapshots. */
int countDifferences (const std::vector<ParameterSnapshot>& expected, const std::vector<ParameterSnapshot>& actual,
                      double tolerance);

} // namespace QeltaHost::support
