// qelta-host: a headless VST3/LV2 host for checking the built plug-in from the command line.

#include "tools/host/Commands.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <iostream>

namespace
{
    // Adjacent literals join into one string, so each piece carries its own \n. The text is
    // written out by hand: the limits, option names and exit codes it gives must be kept in step
    // with the parsing in main.
    const char* const usage =
        "usage:\n"
        "  qelta-host info <plugin> [--rate R] [--block N]\n"
        "  qelta-host render <plugin> <in.wav> <out.wav> [--block N] [--rate R] [--tail SECONDS] [--float]\n"
        "                    [--set NAME=VALUE]... [--at SECONDS:NAME=VALUE]... [--prepared-block N]\n"
        "  qelta-host roundtrip <plugin> [--rate R] [--block N] [--tolerance T]\n"
        "  qelta-host latency <plugin> [--rate R] [--block N]\n"
        "  qelta-host editor <plugin> <screenshot.png> [--colours AARRGGBB,...]\n"
        "  qelta-host gui <plugin> <folder> --canvas <canvas tree>\n"
        "  qelta-host looks <plugin> <folder> --canvas <canvas tree> [--home <folder>]\n"
        "\n"
        "<plugin> is a .vst3 bundle, an .lv2 bundle or an LV2 plug-in URI (looked up in LV2_PATH\n"
        "when set). render processes in stereo (a mono input is duplicated) at R Hz (default: the\n"
        "input's rate) and writes a 24-bit (--float: 32-bit float) WAV at the input's rate, as long\n"
        "as the input plus the tail: --tail seconds, or else until the output has fallen silent\n"
        "(its last sample over -120 dBFS, once 3 s have passed under it; at most 10 s, and a tail\n"
        "the limit cuts is told on the error stream with its level), the same rule for a VST3 and an\n"
        "LV2. latency renders an\n"
        "impulse and checks that it comes out as late as the plug-in reports. editor opens the\n"
        "plug-in's editor in a window (needs a display: run it under Xvfb), writes a PNG of it\n"
        "once it has drawn and, with --colours, checks that each colour shows. gui finds the\n"
        "controls of what the canvas binds on the open editor, moves each with the mouse, checks\n"
        "the sound changes, writes screenshots at 50 % and 100 % of the canvas's size into the\n"
        "folder and round-trips the state saved with the editor open. looks opens the editor and\n"
        "checks by its pixels the meters, the opened lists, a typed value, the bypass, the preset\n"
        "browser and its question, writing each as a PNG into the folder. It runs the plug-in with a\n"
        "home folder of its own (a temporary one holding the long preset folder the browser's check\n"
        "opens, removed afterwards): the plug-in's presets and window settings in your own home stay\n"
        "as they were, and runs one after another pass alike. --home <folder> runs it with that\n"
        "folder as the home instead, used as it is.\n"
        "The other commands need no display and use none, whatever DISPLAY names.\n"
        "\n"
        "--prepared-block prepares the plug-in of a render for N samples while its blocks are as\n"
        "long as --block says: with a longer --block the host hands it blocks longer than it\n"
        "was prepared for, which hosts must not do (to see how a plug-in copes).\n"
        "\n"
        "--set sets a parameter before the render starts; --at sets it from that time of the input\n"
        "on (both may be given many times; a time the render ends before is told on the error\n"
        "stream, not applied). NAME is a parameter's id or short id (as info prints\n"
        "them) or its name; VALUE is its text, with or without the unit (Volume=-6, Volume=-6dB,\n"
        "Style=Bright, Plate=On), or a normalised value as norm:0.25.\n"
        "\n"
        "exit codes: 0 ok, 1 check failed, 2 usage, 3 plug-in not loaded, 4 audio file error\n";

    // Hands back the usage exit code so that a caller can print and leave in one statement: return
    // usageError (...). An empty message prints the usage text alone. Everything goes to the error
    // stream, which keeps standard output free for results.
    int usageError (const juce::String& message)
    {
        if (message.isNotEmpty())
            std::cerr << "qelta-host: " << message.toRawUTF8() << '\n';

        std::cerr << usage;
        return QeltaHost::exitUsage;
    }

    // Reads a number and tells whether the text could be one; on false, result is left as it was.
    // The character test comes first because getDoubleValue gives 0 for text that holds no number,
    // which a caller could not tell from a typed 0. It also keeps out "nan", which would slip
    // through range tests written as value < low || value > high, since both comparisons are false
    // for it.
    bool parseNumber (const juce::String& text, double& result)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.eE+-"))
            return false;

        result = trimmed.getDoubleValue();
        return true;
    }
}

// Works in three stages: the loop turns the arguments into options and positional words, the
// command's own rules are then checked against both, and only after that does JUCE start and the
// command run. A mistyped command line therefore ends with the usage text before any plug-in is
// loaded.
int main (int argc, char* argv[])
{
    juce::StringArray args;

    // argv[0] is the program's own name, so args[0] is the command.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Help that was asked for goes to standard output and counts as success; no arguments at all
    // is a usage error. The comma expression prints the text and then yields exitOk as its value.
    if (args.isEmpty() || args[0] == "-h" || args[0] == "--help" || args[0] == "help")
        return args.isEmpty() ? usageError ({}) : (std::cout << usage, QeltaHost::exitOk);

    const auto command = args[0];
    QeltaHost::Options options;
    juce::StringArray positional;

    // Options and positional words may be mixed in any order after the command. A branch that
    // takes a value steps i on by one itself, so the value is not looked at again as an argument.
    for (int i = 1; i < args.size(); ++i)
    {
        // A reference to this element, not to args[i]: after ++i it still names the option, which
        // the error messages rely on.
        const auto& arg = args[i];

        if (arg == "--float")
        {
            options.floatOutput = true;
            continue;
        }

        if (arg == "--set" || arg == "--at")
        {
            // Tested before the read, as StringArray gives an empty string for an index past its
            // end and a forgotten value would look like an empty one.
            if (i + 1 >= args.size())
                return usageError (arg + " needs NAME=VALUE");

            // One entry for each time the option is given, kept in command-line order; a name
            // given twice is stored twice.
            QeltaHost::ParameterSetting setting;
            auto text = args[++i];

            if (arg == "--at")
            {
                // Without the test for a colon, upToFirstOccurrenceOf would return the whole text,
                // and a bare "5" would pass as a time.
                if (! text.containsChar (':') || ! parseNumber (text.upToFirstOccurrenceOf (":", false, false), setting.seconds)
                    || setting.seconds < 0 || setting.seconds > 86400)
                    return usageError ("--at takes SECONDS:NAME=VALUE with 0 to 86400 seconds: " + text);

                // Cuts at the first colon only, so one inside the value survives:
                // "1.5:Volume=norm:0.25" gives 1.5 seconds and leaves "Volume=norm:0.25".
                text = text.fromFirstOccurrenceOf (":", false, false);
            }

            // The first equals sign divides name from value, so "A=B=C" is the name "A" with the
            // value "B=C". Spaces around either part are dropped.
            setting.name = text.upToFirstOccurrenceOf ("=", false, false).trim();
            setting.value = text.fromFirstOccurrenceOf ("=", false, false).trim();

            if (! text.containsChar ('=') || setting.name.isEmpty() || setting.value.isEmpty())
                return usageError (arg + " takes NAME=VALUE: " + text);

            // A normalised value can be checked before any plug-in is loaded.
            if (setting.value.startsWithIgnoreCase ("norm:"))
            {
                double normalised = 0.0;

                if (! parseNumber (setting.value.fromFirstOccurrenceOf (":", false, false), normalised)
                    || normalised < 0.0 || normalised > 1.0)
                    return usageError ("a normalised value lies from 0 to 1: " + text);
            }

            (arg == "--at" ? options.automation : options.settings).push_back (setting);
            continue;
        }

        if (arg == "--colours")
        {
            if (i + 1 >= args.size())
                return usageError (arg + " needs a value");

            // The range is evaluated once, so ++i steps over exactly one argument however many
            // colours it lists.
            for (const auto& colour : juce::StringArray::fromTokens (args[++i], ",", {}))
            {
                // The exact length also refuses an empty entry between two commas and a space
                // after a comma.
                if (colour.length() != 8 || ! colour.containsOnly ("0123456789abcdefABCDEF"))
                    return usageError ("--colours takes AARRGGBB colours separated by commas, not " + colour);

                // getHexValue32 returns a signed int, negative for an alpha of 80 or more; the
                // cast restores the bits, so FF000000 is stored as 0xff000000.
                options.colours.add ((juce::uint32) colour.getHexValue32());
            }

            continue;
        }

        if (arg == "--home")
        {
            // An empty folder name is refused because getChildFile would resolve it to the current
            // directory, which would then become the home.
            if (i + 1 >= args.size() || args[i + 1].isEmpty())
                return usageError (arg + " needs a folder");

            options.home = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
            continue;
        }

        if (arg == "--canvas")
        {
            if (i + 1 >= args.size())
                return usageError (arg + " needs a file");

            options.canvas = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
            continue;
        }

        // What is left takes a number. This branch has to stay below the options with other kinds
        // of value, or it would try to read their text as a number. The value is consumed here, so
        // a negative one is never mistaken for an option.
        if (arg.startsWith ("--"))
        {
            if (i + 1 >= args.size())
                return usageError (arg + " needs a value");

            double value = 0.0;

            if (! parseNumber (args[++i], value))
                return usageError ("not a number for " + arg + ": " + args[i]);

            if (arg == "--block")
            {
                // The floor test refuses fractions such as 512.5, and the range makes the cast to
                // int exact.
                if (value < 1 || value > 65536 || value != std::floor (value))
                    return usageError ("--block takes a whole number from 1 to 65536");

                options.blockSize = (int) value;
            }
            else if (arg == "--prepared-block")
            {
                if (value < 1 || value > 65536 || value != std::floor (value))
                    return usageError ("--prepared-block takes a whole number from 1 to 65536");

                options.preparedBlockSize = (int) value;
            }
            else if (arg == "--rate")
            {
                // No whole number is demanded here: the rate stays a double.
                if (value < 8000 || value > 768000)
                    return usageError ("--rate takes a sample rate from 8000 to 768000");

                options.sampleRate = value;
            }
            else if (arg == "--tail")
            {
                if (value < 0 || value > 600)
                    return usageError ("--tail takes seconds from 0 to 600");

                options.tailSeconds = value;
            }
            else if (arg == "--tolerance")
            {
                if (value < 0 || value > 1)
                    return usageError ("--tolerance takes a value from 0 to 1");

                options.tolerance = value;
            }
            else
            {
                return usageError ("unknown option " + arg);
            }

            continue;
        }

        // Order matters from here on: the plug-in comes first, then the command's files or folder.
        positional.add (arg);
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();

    // A default-constructed File stands for "not given", as it does for the canvas below.
    if (options.home != juce::File() && command != "looks")
        return usageError ("--home belongs to looks");

    if (command == "info" || command == "roundtrip" || command == "latency")
    {
        if (positional.size() != 1)
            return usageError (command + " takes one plug-in");

        if (! options.settings.empty() || ! options.automation.empty())
            return usageError ("--set and --at belong to render");
    }
    else if (command == "editor")
    {
        if (positional.size() != 2)
            return usageError ("editor takes a plug-in and a screenshot file");

        if (! options.settings.empty() || ! options.automation.empty())
            return usageError ("--set and --at belong to render");

        options.output = cwd.getChildFile (positional[1]);
    }
    else if (command == "gui" || command == "looks")
    {
        if (positional.size() != 2 || options.canvas == juce::File())
            return usageError (command + " takes a plug-in, a folder for the screenshots and --canvas <file>");

        if (! options.settings.empty() || ! options.automation.empty())
            return usageError ("--set and --at belong to render");

        options.output = cwd.getChildFile (positional[1]);
    }
    else if (command == "render")
    {
        if (positional.size() != 3)
            return usageError ("render takes a plug-in, an input and an output file");

        options.input = cwd.getChildFile (positional[1]);
        options.output = cwd.getChildFile (positional[2]);
    }
    else
    {
        // No other command name gets past this point, which the last return of main depends on.
        return usageError ("unknown command " + command);
    }

    // Kept as text rather than resolved against the current directory, since it may be an LV2 URI.
    // Each accepted command demanded at least one positional word, so the element exists.
    options.plugin = positional[0];

    // Output piped into `head` must not kill the tool before it has cleaned up.
    std::signal (SIGPIPE, SIG_IGN);

    // Only the window commands need a display. A JUCE plug-in connects to the X server that
    // DISPLAY names as soon as it is loaded (its message thread does), and Xlib ends the
    // whole process when that server goes away: the other commands hide it. Not by unsetting
    // it (JUCE then tries ":0"), but with a name that opens no connection at all.
    if (command != "editor" && command != "gui" && command != "looks")
        ::setenv ("DISPLAY", "none", 1);

    // Plug-ins are created, driven and destroyed on this thread, which is the message thread.
    // Only the editor command opens a window: on an X server without window manager that
    // needs JUCE's forgiving X error handler, which JUCE installs only for an application.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    // Lives until main returns, so JUCE is shut down only after the command has finished and its
    // exit code is known. It comes after the DISPLAY and createInstance settings because those
    // have to be in place when JUCE starts.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    if (command == "editor")
        return QeltaHost::runEditor (options);

    if (command == "gui")
        return QeltaHost::runGui (options);

    if (command == "looks")
        return QeltaHost::runLooks (options);

    if (command == "info")
        return QeltaHost::runInfo (options);

    if (command == "render")
        return QeltaHost::runRender (options);

    if (command == "latency")
        return QeltaHost::runLatency (options);

    // Only roundtrip is left, the names having been checked above. A new command needs a branch in
    // both chains: with one in the checks alone, it would run roundtrip.
    return QeltaHost::runRoundtrip (options);
}
