// qelta-cost: what the plug-in costs a host per sample frame, side by side with other plug-ins
// loaded in the same process, rendered in turns on one core.

#include "tools/host/PluginLoader.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <sched.h>
#include <vector>

namespace
{
// Printed on standard output for --help and on standard error after a wrong command line. The
// defaults quoted here repeat those in Settings, and the block and option limits are enforced in
// parse, so a change in one place has to be carried to the others.
const char* const usage =
    "usage:\n"
    "  qelta-cost <plugin> [--peers default|none|URI,URI,...] [--blocks N,N,...] [--rate R]\n"
    "             [--seconds S] [--rounds K] [--settle S] [--core C] [--realtime]\n"
    "             [--only plugin|peers] [--digest]\n"
    "\n"
    "Loads <plugin> (a .vst3 bundle, an .lv2 bundle or an LV2 URI) and a chain of peers (LV2 URIs;\n"
    "`default`: the six single-purpose plug-ins that do the built-in rack's jobs, LSP parametric EQ\n"
    "x16, Calf Deesser, LSP Compressor, Calf Saturator, Dragonfly Hall, Calf Vintage Delay) into one\n"
    "process, one instance of each per block size, each with its default state. Every instance is\n"
    "prepared at R Hz (default 48000) for its block size (default 32,128,512), told it renders\n"
    "offline unless --realtime is given (offline the plug-in renders on the calling thread alone),\n"
    "and settles for S seconds (default 1) of noise. Then in K rounds (default 5) each subject (the\n"
    "plug-in, and the chain of peers, at each block size) renders S seconds (default 4) of the same\n"
    "stereo pink-ish noise at about -18 dBFS, in turns; the process is pinned to core C first (when\n"
    "given). Prints each subject's median nanoseconds per stereo frame (wall and thread CPU time),\n"
    "then the ratios: each block size against the largest, and the plug-in against the peers.\n"
    "The first line says how long finding the plug-in took (a VST3's module is loaded then), and then\n"
    "creating and preparing its first instance.\n"
    "--only renders one side alone (for a profiler, with --rounds 1).\n"
    "--digest also prints, for each subject, a digest of every output sample it rendered (settling\n"
    "and rounds): two builds that print the same digest rendered the same samples, bit for bit.\n";

// The order matters: run builds the chain in it, and each peer processes what the one before it
// has put out.
constexpr const char* defaultPeers[] = {
    "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo", "http://calf.sourceforge.net/plugins/Deesser",
    "http://lsp-plug.in/plugins/lv2/compressor_stereo",         "http://calf.sourceforge.net/plugins/Saturator",
    "https://github.com/michaelwillis/dragonfly-reverb",        "http://calf.sourceforge.net/plugins/VintageDelay",
};

// Filled by parse and read-only afterwards. A core of -1 means the process isn't pinned, and
// pluginSide and peerSide say which subjects get built at all.
struct Settings
{
    juce::String plugin;
    juce::StringArray peers;
    std::vector<int> blocks { 32, 128, 512 };
    double rate = 48000.0, seconds = 4.0, settleSeconds = 1.0;
    int rounds = 5, core = -1;
    bool realtime = false, pluginSide = true, peerSide = true, digest = false;
};

// Counts the calling thread only. Work a plug-in hands to threads of its own is missing from this
// figure and shows in the wall time only as far as the caller waits for it.
double secondsOfThreadCpu()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

// A steady clock doesn't jump when the system time is set. Its starting point means nothing, so
// only differences between two calls are of use.
double secondsOfWall()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

/** Stereo pink-ish noise at about -18 dBFS, the right channel a stretch later than the left. */
juce::AudioBuffer<float> makeNoise (int numSamples)
{
    juce::AudioBuffer<float> noise (2, numSamples);
    // A fixed seed makes the noise the same in every run, without which digests from two runs
    // couldn't be compared.
    juce::Random random (1234);
    double low = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto white = random.nextDouble() * 2.0 - 1.0;
        // A one-pole low-pass over the white noise. The weights add up to 1, so low stays within
        // -1 to 1 like its input.
        low = 0.97 * low + 0.03 * white;
        // The peak can't pass 0.12 * (0.5 + 4.0) = 0.54, so the noise stays clear of full scale.
        noise.setSample (0, i, (float) (0.12 * (white * 0.5 + low * 4.0)));
    }

    // The right channel is the left one rotated, wrapping at the end. At 48000 Hz the shift is
    // about a tenth of a second, so the channels differ at any moment while holding the same
    // samples overall.
    for (int i = 0; i < numSamples; ++i)
        noise.setSample (1, i, noise.getSample (0, (i + 4801) % numSamples));

    return noise;
}

/** One chain of instances (the plug-in alone, or the peers in series) at one block size. */
struct Subject
{
    // More than a label: run tells the two sides apart by comparing this with "peers".
    juce::String name;
    int blockSize = 0;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> chain;
    // One buffer serves the whole chain, and each instance overwrites it in place.
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    // Kept between calls, so the rounds go on in the noise where settling stopped.
    int position = 0;
    // Settling isn't timed and leaves no entry here.
    std::vector<double> wall, cpu; // ns per frame, one per round

    /** 64-bit FNV-1a over the bits of every output sample rendered, when asked for (the
        measured rounds then include its cost, the same for every build). */
    bool digests = false;
    // Carried from block to block, so the final value covers all that the subject rendered. With
    // digests off it keeps this starting value.
    std::uint64_t digest = 14695981039346656037ull;

    // Takes a whole block of the left channel, then the right. The order of the bytes therefore
    // depends on the block size, and digests can be compared only between subjects with the same
    // one.
    void addToDigest (int numSamples) noexcept
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* samples = buffer.getReadPointer (ch);

            for (int i = 0; i < numSamples; ++i)
            {
                std::uint32_t bits = 0;
                // Copies the bit pattern instead of converting the number, so even 0.0 and -0.0
                // count as different.
                std::memcpy (&bits, samples + i, sizeof (bits));

                // Shifting takes the lowest byte first on any machine, whatever its byte order in
                // memory. The exclusive or has to come before the multiplication; the other way
                // round would be a different hash.
                for (int byte = 0; byte < 4; ++byte)
                {
                    digest ^= (bits >> (8 * byte)) & 0xffu;
                    digest *= 1099511628211ull;
                }
            }
        }
    }

    void prepare (double rate, bool realtime)
    {
        // Never below 2, since render writes two channels whatever the instances report.
        int channels = 2;

        for (auto& instance : chain)
        {
            QeltaHost::useStereoMainBuses (*instance);
            // Set ahead of prepareToPlay, so an instance that chooses its way of rendering while
            // preparing already knows the mode.
            instance->setNonRealtime (! realtime);
            instance->setRateAndBufferSizeDetails (rate, blockSize);
            instance->prepareToPlay (rate, blockSize);
            // The shared buffer must be wide enough for the widest instance, inputs or outputs.
            // One with a stereo input, a stereo sidechain and a stereo output has 4 inputs and 2
            // outputs, and needs 4 channels.
            channels =
                std::max ({ channels, instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels() });
        }

        buffer.setSize (channels, blockSize);
    }

    /** Renders the frames of the noise from where the last call ended, block by block. */
    void render (const juce::AudioBuffer<float>& noise, int frames)
    {
        // Works in whole blocks only: 100 frames at a block size of 32 render 4 blocks, 128
        // frames. Callers that divide by the frame count must round it up first. Zero frames
        // render nothing.
        for (int done = 0; done < frames; done += blockSize)
        {
            const auto n = std::min (blockSize, noise.getNumSamples() - position);
            // Clears the last block's output, which would otherwise stay in channels beyond the
            // first two and reach the instances as input.
            buffer.clear();

            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, noise, ch, position, n);

            // Wrapping one block short of the end leaves a full block to read from any position,
            // so n always equals blockSize. The noise has to be longer than a block for this; run
            // adds 65536 samples, the largest block allowed, to at least 32000.
            position = (position + n) % (noise.getNumSamples() - blockSize);

            for (auto& instance : chain)
            {
                // Emptied for each instance, so events written by one don't reach the next.
                midi.clear();
                instance->processBlock (buffer, midi);
            }

            if (digests)
                addToDigest (blockSize);
        }
    }

    void release()
    {
        for (auto& instance : chain)
            instance->releaseResources();
    }
};

/** The measured part, kept out of line so that a profiler can count it alone
        (valgrind --tool=callgrind --toggle-collect='*renderMeasured*'). */
__attribute__ ((noinline)) void renderMeasured (Subject& subject, const juce::AudioBuffer<float>& noise, int frames)
{
    // Settling calls render directly and so stays out of a profile taken of this function.
    subject.render (noise, frames);
}

// Takes a copy because it sorts. An even count averages the middle pair: 1, 2, 3, 4 gives 2.5. An
// empty list gives 0.
double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

// The result is cleared up front and may be partly filled when this returns false. Any empty
// token, as in "32,,128", any sign and any size outside 1 to 65536 rejects the whole list.
bool parseList (const juce::String& text, std::vector<int>& result)
{
    result.clear();

    for (const auto& token : juce::StringArray::fromTokens (text, ",", {}))
    {
        if (token.trim().isEmpty() || ! token.trim().containsOnly ("0123456789"))
            return false;

        const auto value = token.getIntValue();

        // The upper limit is tied to the 65536 extra samples of noise in run; raising it here
        // alone could leave render without a full block to read.
        if (value < 1 || value > 65536)
            return false;

        result.push_back (value);
    }

    return ! result.empty();
}

// Returns the exit code so that callers can report and leave in one statement. 2 stands for a
// wrong command line, 3 in run for a plug-in that can't be found or created.
int usageError (const juce::String& message)
{
    std::cerr << "qelta-cost: " << message << '\n' << usage;
    return 2;
}

// Returns 0 to carry on, or else the exit code for main. Switches without a value are handled
// first, then the plug-in itself; whatever is left is an option that takes the next argument.
int parse (const juce::StringArray& args, Settings& settings)
{
    // Filled before the arguments are read, so "--peers default" has nothing to do, "none" empties
    // the list and anything else replaces it.
    for (const auto* uri : defaultPeers)
        settings.peers.add (uri);

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (arg == "--realtime")
        {
            settings.realtime = true;
            continue;
        }

        if (arg == "--digest")
        {
            settings.digest = true;
            continue;
        }

        if (! arg.startsWith ("--"))
        {
            if (settings.plugin.isNotEmpty())
                return usageError ("one plug-in only: " + arg);

            settings.plugin = arg;
            continue;
        }

        if (i + 1 >= args.size())
            return usageError (arg + " needs a value");

        // Advancing i here consumes the value, so the loop doesn't take it for the plug-in.
        const auto value = args[++i];
        const auto number = value.getDoubleValue();
        // Digits and dots only, which turns away negative numbers. It is tested after the options
        // that take text. A number outside an option's limits matches no branch and ends in the
        // last else, which is why that message covers both unknown options and bad values.
        const auto isNumber = value.isNotEmpty() && value.containsOnly ("0123456789.");

        if (arg == "--peers")
        {
            if (value == "none")
                settings.peers.clear();
            else if (value != "default")
                settings.peers = juce::StringArray::fromTokens (value, ",", {});
        }
        else if (arg == "--blocks")
        {
            if (! parseList (value, settings.blocks))
                return usageError ("--blocks takes block sizes from 1 to 65536, separated by commas");
        }
        else if (arg == "--only")
        {
            if (value != "plugin" && value != "peers")
                return usageError ("--only takes plugin or peers");

            // Both sides are set each time, so the last --only on the command line counts.
            settings.pluginSide = value == "plugin";
            settings.peerSide = value == "peers";
        }
        else if (! isNumber)
            return usageError ("not a number for " + arg + ": " + value);
        else if (arg == "--rate" && number >= 8000 && number <= 768000)
            settings.rate = number;
        else if (arg == "--seconds" && number > 0 && number <= 3600)
            settings.seconds = number;
        else if (arg == "--settle" && number >= 0 && number <= 600)
            settings.settleSeconds = number;
        else if (arg == "--rounds" && number >= 1 && number <= 1000 && number == std::floor (number))
            settings.rounds = (int) number;
        else if (arg == "--core" && number >= 0 && number < CPU_SETSIZE && number == std::floor (number))
            settings.core = (int) number;
        else
            return usageError ("unknown option or value out of range: " + arg + " " + value);
    }

    if (settings.plugin.isEmpty())
        return usageError ("no plug-in given");

    // Without this an empty chain would be rendered and measured as if it were a subject.
    if (settings.peers.isEmpty())
        settings.peerSide = false;

    return 0;
}

// The 0 stands for the calling thread. Threads it starts later inherit the mask, so the call has
// to come before any plug-in is loaded. The core must be below CPU_SETSIZE, which parse has
// checked.
bool pinToCore (int core)
{
    cpu_set_t set;
    CPU_ZERO (&set);
    CPU_SET (core, &set);
    return sched_setaffinity (0, sizeof (set), &set) == 0;
}

void printRatio (const char* what, double wall, double cpu) { std::printf ("%-44s %8.3f %8.3f\n", what, wall, cpu); }

// Goes through fixed stages: pin, resolve, create and prepare, settle, measure, print, release.
// Every instance exists before the first block is rendered, so creating one never falls into a
// measurement.
int run (const Settings& settings)
{
    if (settings.core >= 0 && ! pinToCore (settings.core))
        return usageError ("cannot pin the process to core " + juce::String (settings.core));

    // Declared ahead of the subjects, so it is destroyed after the instances it created.
    QeltaHost::PluginLoader loader;
    juce::String error;
    juce::PluginDescription pluginDescription;
    const auto resolveStart = secondsOfWall();

    if (! loader.resolve (settings.plugin, pluginDescription, error))
    {
        std::cerr << "qelta-cost: " << error << '\n';
        return 3;
    }

    const auto resolveMs = 1000.0 * (secondsOfWall() - resolveStart);
    std::vector<juce::PluginDescription> peerDescriptions;

    for (const auto& uri : settings.peers)
    {
        juce::PluginDescription description;

        if (! loader.resolve (uri, description, error))
        {
            std::cerr << "qelta-cost: " << error << " (install it to measure against it, or choose --peers)\n";
            return 3;
        }

        peerDescriptions.push_back (description);
    }

    std::vector<Subject> subjects;
    bool first = true;

    for (const auto block : settings.blocks)
    {
        for (const auto pluginSide : { true, false })
        {
            // A side that is switched off creates no subject, and find returns null for it later
            // on.
            if (! (pluginSide ? settings.pluginSide : settings.peerSide))
                continue;

            Subject subject;
            subject.name = pluginSide ? pluginDescription.name : juce::String ("peers");
            subject.blockSize = block;
            subject.digests = settings.digest;

            // Covers creating the instance and preparing it, but not resolving, which has been
            // timed already.
            const auto startWall = secondsOfWall();

            for (const auto& description :
                 pluginSide ? std::vector<juce::PluginDescription> { pluginDescription } : peerDescriptions)
            {
                auto instance = loader.createInstance (description, settings.rate, block, error);

                if (instance == nullptr)
                {
                    std::cerr << "qelta-cost: " << error << '\n';
                    return 3;
                }

                subject.chain.push_back (std::move (instance));
            }

            subject.prepare (settings.rate, settings.realtime);

            // Only the first plug-in instance is reported. With --only peers this line doesn't
            // appear.
            if (pluginSide && first)
            {
                std::printf ("%s: found in %.1f ms, its first instance created and prepared in %.1f ms\n",
                             subject.name.toRawUTF8(), resolveMs, 1000.0 * (secondsOfWall() - startWall));
                first = false;
            }

            subjects.push_back (std::move (subject));
        }
    }

    // Four seconds of noise plus the largest block: 257536 samples at 48000 Hz. Longer renderings
    // loop over it.
    const auto noise = makeNoise ((int) (4.0 * settings.rate) + 65536);

    for (auto& subject : subjects)
    {
        subject.render (noise, (int) (settings.settleSeconds * settings.rate));
        // Runs the message loop for 20 ms, so work the instance posted while settling is done
        // before the rounds start.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    // At least one frame, so a tiny --seconds still renders one block and nothing gets divided by
    // zero.
    const auto frames = std::max (1, (int) (settings.seconds * settings.rate));

    for (int round = 0; round < settings.rounds; ++round)
    {
        // Each round visits all the subjects in turn, so a slow change in the machine's speed
        // falls on all of them and not on the one measured last.
        for (auto& subject : subjects)
        {
            // Rounds up to whole blocks, as render does, so the division below uses the frames
            // really rendered. At 44100 Hz, 4 seconds are 176400 frames; with blocks of 512 that
            // makes 345 blocks, 176640 frames.
            const auto rounded = (frames + subject.blockSize - 1) / subject.blockSize * subject.blockSize;
            const auto wall = secondsOfWall();
            const auto cpu = secondsOfThreadCpu();
            renderMeasured (subject, noise, rounded);
            subject.wall.push_back ((secondsOfWall() - wall) * 1.0e9 / rounded);
            subject.cpu.push_back ((secondsOfThreadCpu() - cpu) * 1.0e9 / rounded);
        }

        // Between rounds, what a plug-in posted to the message thread gets its turn.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    // The temporary string with the core's number lives until the printf call has finished, so its
    // raw pointer is valid throughout.
    std::printf ("%.0f Hz, %s, %d rounds of %.1f s, %s\n", settings.rate,
                 settings.core >= 0 ? ("core " + juce::String (settings.core)).toRawUTF8() : "any core",
                 settings.rounds, settings.seconds, settings.realtime ? "real time" : "offline");
    std::printf ("%-30s %6s %12s %12s\n", "subject", "block", "wall ns/fr", "cpu ns/fr");

    for (const auto& subject : subjects)
        std::printf ("%-30s %6d %12.1f %12.1f\n", subject.name.toRawUTF8(), subject.blockSize, median (subject.wall),
                     median (subject.cpu));

    if (settings.digest)
        for (const auto& subject : subjects)
            std::printf ("digest %-23s %6d %016llx\n", subject.name.toRawUTF8(), subject.blockSize,
                         (unsigned long long) subject.digest);

    std::printf ("%-44s %8s %8s\n", "ratio (medians)", "wall", "cpu");
    const auto largest = *std::max_element (settings.blocks.begin(), settings.blocks.end());

    // The comparison picks the plug-in when pluginSide is true and the chain of peers when it is
    // false. A block size listed twice finds its first subject.
    const auto find = [&] (bool pluginSide, int block) -> const Subject* {
        for (const auto& subject : subjects)
            if (subject.blockSize == block && (subject.name == "peers") != pluginSide)
                return &subject;

        return nullptr;
    };

    for (const auto pluginSide : { true, false })
    {
        const auto* base = find (pluginSide, largest);

        // Cost per frame against the largest block: 30 ns at 32 and 20 ns at 512 print 1.500. The
        // largest block itself is skipped, as its ratio would be 1.
        for (const auto block : settings.blocks)
            if (const auto* subject = find (pluginSide, block);
                subject != nullptr && base != nullptr && block != largest)
                printRatio ((subject->name + " block " + juce::String (block) + " / block " + juce::String (largest))
                                .toRawUTF8(),
                            median (subject->wall) / median (base->wall), median (subject->cpu) / median (base->cpu));
    }

    // Below 1 the plug-in costs less than the chain of peers. Nothing is printed when either side
    // was left out.
    for (const auto block : settings.blocks)
        if (const auto* ours = find (true, block), *peers = find (false, block); ours != nullptr && peers != nullptr)
            printRatio ((ours->name + " / peers, block " + juce::String (block)).toRawUTF8(),
                        median (ours->wall) / median (peers->wall), median (ours->cpu) / median (peers->cpu));

    for (auto& subject : subjects)
        subject.release();

    return 0;
}
}

int main (int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Looked for before parsing, so help is given even next to arguments that parse would refuse.
    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << usage;
        return 0;
    }

    Settings settings;

    // Done before JUCE is started, so a wrong command line ends the program early.
    if (const auto parsed = parse (args, settings); parsed != 0)
        return parsed;

    // Outlives the call to run, so the loader and all instances are gone before JUCE shuts down.
    // The message loop that run pumps needs it too.
    const juce::ScopedJuceInitialiser_GUI juce;
    return run (settings);
}
