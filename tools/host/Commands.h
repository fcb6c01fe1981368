#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace QeltaHost
{

/** Exit codes of qelta-host. */
enum ExitCode
{
    exitOk            = 0,
    exitCheckFailed   = 1, // roundtrip found differences, render produced non-finite samples, or
                           // latency measured another delay than the plug-in reports
    exitUsage         = 2,
    exitLoadFailed    = 3, // the plug-in could not be found or instantiated
    exitAudioIoFailed = 4  // the input could not be read or the output written
};

struct Options
{
    juce::String plugin;
    juce::File input, output;
    int blockSize = 512;
    std::optional<double> sampleRate;   // render: the input's rate when not given
    std::optional<double> tailSeconds;  // render: the plug-in's own tail (bounded) when not given
    bool floatOutput = false;
    double tolerance = 1.0e-4;
};

int runInfo (const Options&);
int runRender (const Options&);
int runRoundtrip (const Options&);
int runLatency (const Options&);

} // namespace QeltaHost
