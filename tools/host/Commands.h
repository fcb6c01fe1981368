#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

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

/** A parameter setting from the command line: NAME=VALUE, and for automation the time
    it applies at. NAME is a parameter's id (as `info` prints it, or its short id) or its
    name; VALUE is the parameter's text (with or without its unit: "6", "6 dB", "Bright",
    "On"), or a normalised value written "norm:0.25". */
struct ParameterSetting
{
    juce::String name, value;
    double seconds = 0.0;   // automation only: from this time of the input on
};

struct Options
{
    juce::String plugin;
    juce::File input, output;
    int blockSize = 512;
    std::optional<int> preparedBlockSize; // render: what the plug-in is prepared for, when not the block size
    std::optional<double> sampleRate;   // render: the input's rate when not given
    std::optional<double> tailSeconds;  // render: the plug-in's own tail (bounded) when not given
    bool floatOutput = false;
    double tolerance = 1.0e-4;
    std::vector<ParameterSetting> settings;     // render: applied before the first block
    std::vector<ParameterSetting> automation;   // render: applied during the render, in time order
    juce::Array<juce::uint32> colours;  // editor: ARGB colours the screenshot must show
    juce::File canvas;                  // gui: the plug-in's built-in canvas (its compiled tree)
    juce::File home;                    // looks: the home the plug-in runs with; a private one when null
};

int runInfo (const Options&);
int runRender (const Options&);
int runRoundtrip (const Options&);
int runLatency (const Options&);

/** Opens the plug-in's editor in a window (a display is needed: run it under Xvfb), waits
    until it has drawn, and writes a PNG of the screen's pixels under the window to
    Options::output. Prints the editor's size. With colours given, the check fails unless
    each of them covers at least 0.5 % of the editor. */
int runEditor (const Options&);

/** Proves the plug-in's GUI in the host (a display is needed: run it under Xvfb): the
    parameters the canvas (Options::canvas) binds are found on the open editor, each
    control moved by the mouse moves its parameter and changes the sound, screenshots at
    50 % and 100 % of the canvas's size (PNGs in the folder Options::output) show every
    control, no other window opens, and the state saved with the editor open gives a new
    instance the same settings, state and sound. */
int runGui (const Options&);

/** Shows how the plug-in's GUI reads (a display is needed: run it under Xvfb), at the size
    the editor opens at, each look written as a PNG into the folder Options::output and
    checked by its pixels: the meters at silence and playing (their dB scale, their read-outs
    moving and coming back), every drop-down list opened by the mouse (an opaque menu, one
    readable line per item), "30" typed into a knob's value, the bypass engaged and not, the
    preset browser and the question before a preset replaces changed settings. The plug-in
    runs with Options::home as its home folder, or with a private one made for the run (with
    the long preset folder the browser's check opens) and removed afterwards, so that the
    user's own presets and window settings stay as they were. */
int runLooks (const Options&);

} // namespace QeltaHost
