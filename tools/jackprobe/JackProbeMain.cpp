// qelta-jack-probe: feeds a tone into another JACK client and records what comes back.
//
// usage: qelta-jack-probe CLIENT [--seconds S] [--frequency HZ] [--level L] [--wait S] [--wav FILE]
//                         [--ports IN1,IN2,OUT1,OUT2]
//
// The probe joins the JACK server named by JACK_DEFAULT_SERVER and waits (at most --wait
// seconds) until CLIENT:audio_in_1, audio_in_2, audio_out_1 and audio_out_2 exist (or the
// four ports --ports names: a JUCE application's are in_1,in_2,out_1,out_2). From
// the first cycle after it sees them it records its own tone and the client's two outputs,
// until --seconds after the tone started (at most 60 s of waiting for the connections); it connects its tone to both inputs of the client and the client's
// outputs to its own inputs, and starts the tone (a sine from phase 0 with a 5 ms
// raised-cosine fade-in) in the first cycle after the connections were made.
//
// It prints, one "key=value" a line, what it measured (times in ms after the cycle in
// which the ports were seen):
//   ports_seen_s        when the ports were seen, in seconds after the probe started (printed
//                       the moment they are seen, the rest at the end)
//   tone_start_ms       when the tone started
//   first_sound_ms      the first output sample above 1/20 of the tone's level
//   dry_peak            the tone's peak
//   dry_max_step        the largest sample-to-sample step of the tone
//   out_max_step        the largest sample-to-sample step of either output
//   out_max_step_ms     where that step is
//   out_steady_peak     the outputs' peak over the last quarter of the recording
//   out_peak            the outputs' peak over the whole recording
//   out_start_peak      the outputs' peak over the 100 ms from the first sound on
// and exits 0; 1 when the ports never came or JACK failed, 2 on a bad command line.

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

namespace
{

constexpr double pi = 3.14159265358979323846;

struct Probe
{
    jack_client_t* client = nullptr;
    jack_port_t* tonePort = nullptr;
    jack_port_t* inputPorts[2] {};

    double sampleRate = 48000.0;
    double frequency = 440.0;
    double level = 0.25;
    int fadeInSamples = 240;

    // Written by the main thread, read by the process callback.
    std::atomic<bool> armed { false }, connected { false };

    // The process callback's own state.
    bool recording = false, toneRunning = false;
    std::int64_t toneSample = 0;
    std::size_t recorded = 0, toneStartSample = 0, samplesAfterTone = 0;
    std::vector<float> tone, left, right;
    std::atomic<bool> full { false };

    int process (jack_nframes_t numFrames)
    {
        auto* out = static_cast<float*> (jack_port_get_buffer (tonePort, numFrames));
        const auto* inL = static_cast<const float*> (jack_port_get_buffer (inputPorts[0], numFrames));
        const auto* inR = static_cast<const float*> (jack_port_get_buffer (inputPorts[1], numFrames));

        if (! toneRunning && recording && connected.load())
        {
            toneRunning = true;
            toneStartSample = recorded;
        }

        for (jack_nframes_t i = 0; i < numFrames; ++i)
        {
            float value = 0.0f;

            if (toneRunning)
            {
                const auto n = (double) toneSample++;
                const auto fade = n < fadeInSamples ? 0.5 - 0.5 * std::cos (pi * n / fadeInSamples) : 1.0;
                value = (float) (level * fade * std::sin (2.0 * pi * frequency * n / sampleRate));
            }

            out[i] = value;

            if (recording && recorded < tone.size())
            {
                tone[recorded] = value;
                left[recorded] = inL[i];
                right[recorded] = inR[i];
                ++recorded;
            }
        }

        if (! recording && armed.load())
            recording = true;   // from the next cycle on

        if (recorded >= tone.size() || (toneRunning && recorded >= toneStartSample + samplesAfterTone))
            full = true;

        return 0;
    }

    static int processCallback (jack_nframes_t numFrames, void* self)
    {
        return static_cast<Probe*> (self)->process (numFrames);
    }
};

void writeWav (const char* path, const Probe& probe, std::size_t numSamples)
{
    auto* file = std::fopen (path, "wb");

    if (file == nullptr)
        return;

    const std::uint16_t channels = 3, format = 3 /* IEEE float */, bits = 32;
    const auto rate = (std::uint32_t) probe.sampleRate;
    const auto dataBytes = (std::uint32_t) (numSamples * channels * 4);
    const auto riffBytes = 36 + dataBytes;
    const auto byteRate = rate * channels * 4;
    const std::uint16_t blockAlign = channels * 4;
    const std::uint32_t fmtBytes = 16;

    std::fwrite ("RIFF", 1, 4, file);
    std::fwrite (&riffBytes, 4, 1, file);
    std::fwrite ("WAVEfmt ", 1, 8, file);
    std::fwrite (&fmtBytes, 4, 1, file);
    std::fwrite (&format, 2, 1, file);
    std::fwrite (&channels, 2, 1, file);
    std::fwrite (&rate, 4, 1, file);
    std::fwrite (&byteRate, 4, 1, file);
    std::fwrite (&blockAlign, 2, 1, file);
    std::fwrite (&bits, 2, 1, file);
    std::fwrite ("data", 1, 4, file);
    std::fwrite (&dataBytes, 4, 1, file);

    for (std::size_t i = 0; i < numSamples; ++i)
    {
        const float frame[] = { probe.tone[i], probe.left[i], probe.right[i] };
        std::fwrite (frame, 4, 3, file);
    }

    std::fclose (file);
}

int usage()
{
    std::fprintf (stderr, "usage: qelta-jack-probe CLIENT [--seconds S] [--frequency HZ] [--level L] [--wait S] [--wav FILE]"
                          " [--ports IN1,IN2,OUT1,OUT2]\n");
    return 2;
}

// Leaves the server and returns code. JACK's client library can deadlock inside
// jack_client_close when a notification from the server crosses it (seen with clients coming
// and going on a loaded machine). Everything the probe reports is written by then, so a
// close that has not returned within 20 s ends the process with the same code: the server
// drops a client whose process is gone.
int closeClient (jack_client_t* client, int code)
{
    std::fflush (stdout);
    std::fflush (stderr);

    std::thread ([code]
    {
        std::this_thread::sleep_for (std::chrono::seconds (20));
        std::fprintf (stderr, "qelta-jack-probe: leaving the server without a close (it did not return)\n");
        std::fflush (stderr);
        std::_Exit (code);
    }).detach();

    jack_client_close (client);
    return code;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc < 2 || argv[1][0] == '-')
        return usage();

    const std::string target = argv[1];
    double seconds = 2.0, waitSeconds = 300.0;
    const char* wavPath = nullptr;
    std::vector<std::string> portNames { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2" };
    Probe probe;

    for (int i = 2; i < argc; ++i)
    {
        const std::string option = argv[i];

        if (i + 1 >= argc)
            return usage();

        const char* value = argv[++i];

        if (option == "--seconds")        seconds = std::atof (value);
        else if (option == "--frequency") probe.frequency = std::atof (value);
        else if (option == "--level")     probe.level = std::atof (value);
        else if (option == "--wait")      waitSeconds = std::atof (value);
        else if (option == "--wav")       wavPath = value;
        else if (option == "--ports")
        {
            portNames.clear();
            std::string list = value;

            for (std::size_t start = 0; start <= list.size();)
            {
                const auto comma = std::min (list.find (',', start), list.size());
                portNames.push_back (list.substr (start, comma - start));
                start = comma + 1;
            }

            if (portNames.size() != 4)
                return usage();
        }
        else return usage();
    }

    if (! (seconds > 0.0 && seconds < 600.0 && probe.frequency > 0.0 && probe.level > 0.0))
        return usage();

    const auto name = "qelta-probe-" + std::to_string ((long) ::getpid());
    jack_status_t status {};
    probe.client = jack_client_open (name.c_str(), JackNoStartServer, &status);

    if (probe.client == nullptr)
    {
        std::fprintf (stderr, "qelta-jack-probe: cannot join the JACK server (status 0x%x)\n", (unsigned) status);
        return 1;
    }

    probe.sampleRate = jack_get_sample_rate (probe.client);
    probe.fadeInSamples = std::max (1, (int) (0.005 * probe.sampleRate));

    // A loaded machine may take a while between the ports appearing and the client taking
    // connections: room for a minute of that before the tone's own recording.
    probe.samplesAfterTone = (std::size_t) (seconds * probe.sampleRate);
    const auto capacity = (std::size_t) ((seconds + 60.0) * probe.sampleRate);
    probe.tone.assign (capacity, 0.0f);
    probe.left.assign (capacity, 0.0f);
    probe.right.assign (capacity, 0.0f);

    probe.tonePort = jack_port_register (probe.client, "tone", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    probe.inputPorts[0] = jack_port_register (probe.client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    probe.inputPorts[1] = jack_port_register (probe.client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);

    const auto finish = [&probe] (int code)
    {
        jack_deactivate (probe.client);
        return closeClient (probe.client, code);
    };

    if (probe.tonePort == nullptr || probe.inputPorts[0] == nullptr || probe.inputPorts[1] == nullptr
         || jack_set_process_callback (probe.client, Probe::processCallback, &probe) != 0
         || jack_activate (probe.client) != 0)
    {
        std::fprintf (stderr, "qelta-jack-probe: cannot set up the probe's ports\n");
        return finish (1);
    }

    const auto port = [&target] (const char* suffix) { return target + ":" + suffix; };
    const std::string targetPorts[] = { port (portNames[0].c_str()), port (portNames[1].c_str()),
                                        port (portNames[2].c_str()), port (portNames[3].c_str()) };

    const auto allPortsExist = [&]
    {
        for (const auto& p : targetPorts)
            if (jack_port_by_name (probe.client, p.c_str()) == nullptr)
                return false;

        return true;
    };

    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [start] { return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(); };

    while (! allPortsExist())
    {
        if (elapsed() > waitSeconds)
        {
            std::fprintf (stderr, "qelta-jack-probe: %s's ports did not appear within %g s\n", target.c_str(), waitSeconds);
            return finish (1);
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    probe.armed = true;

    // Said at once, so that a script can tell the client's ports are there without asking
    // the server itself.
    std::printf ("ports_seen_s=%.3f\n", elapsed());
    std::fflush (stdout);

    // JACK refuses connections to a client that is not active yet: its ports may appear a
    // moment before it is. Ask again until every connection is made.
    const auto self = [&name] (const char* suffix) { return name + ":" + suffix; };
    const std::pair<std::string, std::string> connections[] = { { self ("tone"), targetPorts[0] },
                                                                { self ("tone"), targetPorts[1] },
                                                                { targetPorts[2], self ("in_1") },
                                                                { targetPorts[3], self ("in_2") } };
    bool made[4] {};

    for (;;)
    {
        bool all = true;

        for (int i = 0; i < 4; ++i)
        {
            if (! made[i])
            {
                const auto result = jack_connect (probe.client, connections[i].first.c_str(), connections[i].second.c_str());
                made[i] = result == 0 || result == EEXIST;
            }

            all = all && made[i];
        }

        if (all)
            break;

        if (elapsed() > waitSeconds)
        {
            std::fprintf (stderr, "qelta-jack-probe: cannot connect to %s\n", target.c_str());
            return finish (1);
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    probe.connected = true;

    // The recording runs in real time; the bound only keeps a stalled server from hanging us.
    const auto recordingStart = elapsed();

    while (! probe.full.load())
    {
        if (elapsed() - recordingStart > 10.0 * (seconds + 60.0))
        {
            std::fprintf (stderr, "qelta-jack-probe: the server stopped running cycles\n");
            return finish (1);
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    jack_deactivate (probe.client);
    const auto n = std::min (probe.recorded, capacity);
    const auto msOf = [&probe] (std::size_t sample) { return 1000.0 * (double) sample / probe.sampleRate; };

    double dryStep = 0.0, outStep = 0.0, steadyPeak = 0.0, peak = 0.0, dryPeak = 0.0;
    std::size_t firstSound = n, outStepAt = 0;
    const auto threshold = probe.level / 20.0;

    for (std::size_t i = 0; i < n; ++i)
    {
        const auto l = std::abs ((double) probe.left[i]), r = std::abs ((double) probe.right[i]);
        const auto louder = std::max (l, r);

        if (firstSound == n && louder > threshold)
            firstSound = i;

        peak = std::max (peak, louder);

        if (i + probe.samplesAfterTone / 4 >= n)
            steadyPeak = std::max (steadyPeak, louder);

        dryPeak = std::max (dryPeak, std::abs ((double) probe.tone[i]));

        if (i > 0)
        {
            dryStep = std::max (dryStep, std::abs ((double) probe.tone[i] - probe.tone[i - 1]));
            const auto step = std::max (std::abs ((double) probe.left[i] - probe.left[i - 1]),
                                        std::abs ((double) probe.right[i] - probe.right[i - 1]));

            if (step > outStep)
            {
                outStep = step;
                outStepAt = i;
            }
        }
    }

    std::printf ("tone_start_ms=%.2f\n", probe.toneRunning ? msOf (probe.toneStartSample) : -1.0);
    std::printf ("first_sound_ms=%.2f\n", firstSound < n ? msOf (firstSound) : -1.0);
    std::printf ("dry_peak=%.6f\n", dryPeak);
    std::printf ("dry_max_step=%.6f\n", dryStep);
    std::printf ("out_max_step=%.6f\n", outStep);
    std::printf ("out_max_step_ms=%.2f\n", msOf (outStepAt));
    std::printf ("out_steady_peak=%.6f\n", steadyPeak);
    std::printf ("out_peak=%.6f\n", peak);

    double startPeak = 0.0;
    const auto startEnd = std::min (n, firstSound + (std::size_t) std::lround (0.1 * probe.sampleRate));

    for (auto i = firstSound; i < startEnd; ++i)
        startPeak = std::max ({ startPeak, std::abs ((double) probe.left[i]), std::abs ((double) probe.right[i]) });

    std::printf ("out_start_peak=%.6f\n", startPeak);

    if (wavPath != nullptr)
        writeWav (wavPath, probe, n);

    return closeClient (probe.client, 0);
}
