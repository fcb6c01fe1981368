// A bounce sounds the same in every plug-in format and at every block size: the product
// rendered with the play head and the start-up each format's wrapper gives it. VST3 hosts
// hand over a position with every block, set the parameters and say that they render
// offline before preparing. JUCE's LV2 client prepares the plug-in when the host makes it,
// before anything is set; LV2 hosts send a position only when the transport changes,
// restore a state, write the control ports (shell/Lv2ControlPorts.h, driven here as the LV2
// entry drives it) before activating the plug-in or only with its first run, and say that
// they render offline (free-wheeling) only with that run, on the audio thread.
#include "shell/Lv2ControlPorts.h"
#include "shell/TheDrovaneProcessor.h"
#include "support/AudioMeasures.h"
#include "support/FormatClient.h"
#include "support/HostTransport.h"
#include "support/MessageLoop.h"
#include "support/RackMacroStates.h"
#include "support/RealtimeGuard.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using Quorvex::Lv2ControlPorts;
using Quorvex::TheDrovaneProcessor;

constexpr double sampleRate = 48000.0;

/** Macro names and normalised values: a list's item i of n is i / (n - 1). */
using Settings = std::vector<std::pair<juce::String, float>>;

/** How a host starts the plug-in. */
enum class Start
{
    vst3,                  // the settings, "offline", then the preparation
    lv2PortsBeforeActivation, // the client prepares; the host writes the ports, then activates
    lv2PortsWithFirstRun,  // the client prepares; the host restores its state, activates, and writes the ports with the first run
};

const char* nameOf (Start start)
{
    switch (start)
    {
        case Start::vst3: return "the VST3";
        case Start::lv2PortsBeforeActivation: return "the LV2 with its ports written before the activation";
        case Start::lv2PortsWithFirstRun: return "the LV2 with its ports written with the first run";
    }

    return "";
}

/** How a host hands the audio over: the block size it prepares, and the lengths of the
    blocks it then plays, in turn and over again. */
struct Blocks
{
    int prepared;
    std::vector<int> lengths;

    static Blocks of (int size) { return { size, { size } }; }
};

juce::String describe (const Blocks& blocks)
{
    return "prepared for " + juce::String (blocks.prepared) + " in blocks of " + juce::String (blocks.lengths[0])
         + (blocks.lengths.size() > 1 ? " and others" : "");
}

juce::RangedAudioParameter& macroNamed (juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* parameter : Lv2ControlPorts::parametersWithPorts (processor))
        if (parameter->getName (64) == name)
            return *parameter;

    throw std::runtime_error ("no macro " + name.toStdString());
}

/** The control ports as an LV2 host keeps them: at the defaults its description gives. */
struct HostPorts
{
    explicit HostPorts (juce::AudioProcessor& processor) : ports (processor)
    {
        const auto first = Lv2ControlPorts::firstPortIndex (processor);

        for (auto* parameter : Lv2ControlPorts::parametersWithPorts (processor))
            buffers.push_back (parameter->convertFrom0to1 (parameter->getDefaultValue()));

        for (size_t k = 0; k < buffers.size(); ++k)
            ports.connect (first + (int) k, &buffers[k]);
    }

    void write (juce::AudioProcessor& processor, const Settings& settings)
    {
        const auto withPorts = Lv2ControlPorts::parametersWithPorts (processor);

        for (const auto& [name, value] : settings)
        {
            auto& parameter = macroNamed (processor, name);
            buffers[(size_t) withPorts.indexOf (&parameter)] = parameter.convertFrom0to1 (value);
        }
    }

    Lv2ControlPorts ports;
    std::vector<float> buffers;
};

void setMacros (juce::AudioProcessor& processor, const Settings& settings)
{
    for (const auto& [name, value] : settings)
        macroNamed (processor, name).setValueNotifyingHost (value);
}

/** A bounce of the input. For an LV2, `host` may restore a state or write ports after the
    client prepared the plug-in and before it is activated. */
juce::AudioBuffer<float> bounce (const juce::AudioBuffer<float>& input, const Settings& settings, Start start,
                                 const Blocks& blocks,
                                 const std::function<void (TheDrovaneProcessor&, HostPorts&)>& host = {})
{
    const auto lv2 = start != Start::vst3;
    using Delivery = QeltaTest::HostTransport::Delivery;
    QeltaTest::HostTransport playHead (sampleRate, 120.0, lv2 ? Delivery::onChange : Delivery::everyBlock);

    std::unique_ptr<TheDrovaneProcessor> processor;
    std::unique_ptr<HostPorts> ports;

    if (lv2)
    {
        // The client makes and prepares the plug-in, in real time, as the host makes it.
        processor = QeltaTest::makeAsClientOf<TheDrovaneProcessor> (juce::AudioProcessor::wrapperType_LV2);
        processor->setPlayHead (&playHead);
        processor->setRateAndBufferSizeDetails (sampleRate, blocks.prepared);
        processor->prepareToPlay (sampleRate, blocks.prepared);
        ports = std::make_unique<HostPorts> (*processor);
        ports->ports.notePrepared();
        QeltaTest::pumpMessages (1);

        if (host)
            host (*processor, *ports);

        if (start == Start::lv2PortsBeforeActivation)
            ports->write (*processor, settings);

        if (start == Start::lv2PortsWithFirstRun)
        {
            // JUCE's LV2 hosting restores the state of the instance it made before.
            juce::MemoryBlock state;
            processor->getStateInformation (state);
            processor->setStateInformation (state.getData(), (int) state.getSize());
        }

        ports->ports.activate();
        QeltaTest::pumpMessages (1);

        if (start == Start::lv2PortsWithFirstRun)
            ports->write (*processor, settings);
    }
    else
    {
        processor = std::make_unique<TheDrovaneProcessor>();
        setMacros (*processor, settings);
        QeltaTest::pumpMessages (1);
        processor->setPlayHead (&playHead);
        processor->setNonRealtime (true);
        processor->prepareToPlay (sampleRate, blocks.prepared);
        QeltaTest::pumpMessages (1);
    }

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> output (input);

    for (int position = 0, k = 0; position < output.getNumSamples(); ++k)
    {
        const auto n = juce::jmin (blocks.lengths[(size_t) k % blocks.lengths.size()], output.getNumSamples() - position);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, position, n);

        const auto run = [&] {
            if (lv2)
            {
                // As the LV2 entry, then the client, run a block.
                ports->ports.beforeBlock (true);
                processor->setNonRealtime (true);
                processor->getBypassParameter()->setValueNotifyingHost (0.0f);
            }

            processor->processBlock (block, midi);
        };

        // The first run comes on the host's audio thread, while the plug-in's message thread turns.
        if (position == 0 && lv2)
            EXPECT_TRUE (QeltaTest::runOnHostThread (run));
        else
            run();

        playHead.advance (n);
        midi.clear();
        position += n;
    }

    processor->releaseResources();
    processor->setPlayHead (nullptr);
    return output;
}

/** The sung phrase, its first syllable on the first sample, peaking at -1 dBFS. */
const juce::AudioBuffer<float>& loudPhrase()
{
    static const auto phrase = [] {
        auto voice = QeltaTest::makeSungPhrase (sampleRate, 0.5, -16.0);
        voice.applyGain (juce::Decibels::decibelsToGain (-1.0f) / voice.getMagnitude (0, voice.getNumSamples()));
        return voice;
    }();

    return phrase;
}

void expectSame (const juce::AudioBuffer<float>& reference, const juce::AudioBuffer<float>& other, const juce::String& what)
{
    const auto d = QeltaTest::Measure::difference (reference, other);
    EXPECT_EQ (d.largest, 0.0) << what << " differs by up to " << d.largest << " from " << d.first / sampleRate
                               << " s on, " << d.relativeDb << " dB relative";
}

//==============================================================================
TEST (FormatRender, EveryFormatAndBlockSizeRendersTheSame)
{
    static const auto phrase = QeltaTest::makeSungPhraseAfterSilence (sampleRate, 2.0, -18.0, 0.05);

    struct Case { const char* what; Settings settings; };

    const Case cases[] {
        { "the reverb",                 { } },
        { "the chorus",                 { { "Chorus", 1.0f } } },
        { "the octave",                 { { "Octave", 1.0f } } },
        { "the tempo-locked phaser",    { { "Space", 0.0f }, { "Phaser", 1.0f } } },
    };

    struct Variant { Start start; Blocks blocks; };
    const Variant variants[] { { Start::vst3, Blocks::of (256) }, { Start::vst3, Blocks::of (97) },
                               { Start::lv2PortsWithFirstRun, Blocks::of (512) },
                               { Start::lv2PortsWithFirstRun, Blocks::of (256) },
                               { Start::lv2PortsBeforeActivation, Blocks::of (97) } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto reference = bounce (phrase, c.settings, Start::vst3, Blocks::of (512));

        for (const auto& v : variants)
            expectSame (reference, bounce (phrase, c.settings, v.start, v.blocks), juce::String (nameOf (v.start)) + " " + describe (v.blocks));
    }
}

//==============================================================================
/** Settings that reach every item of every list, every switch and every knob macro, eight
    at a time: row i plays Style item i, Space item 3i mod 8 and Echo Time item i mod 6,
    and turns the switches and knobs whose number is i mod 8 from their defaults. */
std::vector<Settings> settingsReachingEveryValue()
{
    const char* const switches[] { "Plate", "Throw", "Chorus", "Flanger", "Phaser", "Octave",
                                   "Room Control", "Mono In", "Tighten", "Smooth", "Dry" };
    const std::pair<const char*, float> knobs[] { { "Volume", 0.3f },    { "Reverb", 0.8f }, { "Echo", 0.2f },
                                                  { "Double", 0.9f },    { "Shimmer", 0.6f }, { "Low Cut", 0.5f },
                                                  { "Body", 0.8f },      { "Air", 0.7f },    { "De-ess", 0.1f },
                                                  { "Compress", 0.9f },  { "Character", 1.0f }, { "Width", 0.2f },
                                                  { "Pan", 0.8f } };

    std::vector<Settings> rows (8);

    for (int i = 0; i < 8; ++i)
        rows[(size_t) i] = { { "Style", (float) i / 7.0f }, { "Space", (float) ((3 * i) % 8) / 7.0f },
                             { "Echo Time", (float) (i % 6) / 5.0f } };

    for (int j = 0; j < (int) std::size (switches); ++j)
        rows[(size_t) (j % 8)].emplace_back (switches[j], juce::String (switches[j]) == "Dry" ? 0.0f : 1.0f);

    for (int j = 0; j < (int) std::size (knobs); ++j)
        rows[(size_t) (j % 8)].emplace_back (knobs[j].first, knobs[j].second);

    return rows;
}

juce::String describe (const Settings& settings)
{
    juce::StringArray parts;

    for (const auto& [name, value] : settings)
        parts.add (name + "=" + juce::String (value, 3));

    return parts.joinIntoString (", ");
}

class StartSettings : public ::testing::TestWithParam<int>
{
};

TEST_P (StartSettings, AreWhatEveryFormatStartsWithAtEveryBlockSize)
{
    // Loud from the first sample: a setting that played as a change from the defaults would
    // leave its glide or fade, a row prepared late its gap, in the first block.
    const auto& input = loudPhrase();
    const auto settings = settingsReachingEveryValue()[(size_t) GetParam()];
    SCOPED_TRACE (describe (settings).toStdString());

    struct Variant { Start start; Blocks blocks; };
    const Variant variants[] { { Start::vst3, { 1024, { 700, 3, 1024, 64, 1, 333, 1000, 17 } } },
                               { Start::lv2PortsBeforeActivation, Blocks::of (32) },
                               { Start::lv2PortsWithFirstRun, Blocks::of (1024) },
                               { Start::lv2PortsWithFirstRun, { 512, { 100, 512, 1, 77, 300 } } } };

    const auto reference = bounce (input, settings, Start::vst3, Blocks::of (256));
    ASSERT_GT (reference.getRMSLevel (0, 0, reference.getNumSamples()), 1.0e-3f);

    for (const auto& v : variants)
        expectSame (reference, bounce (input, settings, v.start, v.blocks), juce::String (nameOf (v.start)) + " " + describe (v.blocks));
}

INSTANTIATE_TEST_SUITE_P (FormatRender, StartSettings, ::testing::Range (0, 8),
                          [] (const auto& info) { return "Row" + std::to_string (info.param); });

TEST (FormatRender, AReloadedSessionStartsOnItsStateAndTheHostsPortsInAnyOrder)
{
    const auto& input = loudPhrase();
    const Settings saved { { "Style", 2.0f / 7.0f }, { "Space", 3.0f / 7.0f }, { "Volume", 0.375f }, { "Reverb", 0.25f } };

    // The session's state, as the plug-in saved it.
    juce::MemoryBlock state;
    {
        TheDrovaneProcessor processor;
        setMacros (processor, saved);
        processor.getStateInformation (state);
    }

    const auto restore = [&state] (TheDrovaneProcessor& processor, HostPorts&) {
        processor.setStateInformation (state.getData(), (int) state.getSize());
    };

    // The host shows what it saved: the state's values, or where the host moved a port
    // (automation at the session's start), the port's.
    auto withPort = saved;
    withPort[2].second = 0.25f;
    const Settings movedPort { withPort[2] };

    struct Case { const char* what; Settings expected; std::function<void (TheDrovaneProcessor&, HostPorts&)> host; };

    const Case cases[] {
        { "the state restored, then the ports written as saved", saved,
          [&] (auto& p, auto& ports) { restore (p, ports); ports.write (p, saved); } },
        { "the ports written as saved, then the state restored", saved,
          [&] (auto& p, auto& ports) { ports.write (p, saved); restore (p, ports); } },
        { "the state restored, then a port other than saved", withPort,
          [&] (auto& p, auto& ports) { restore (p, ports); ports.write (p, saved); ports.write (p, movedPort); } },
        { "a port other than saved, then the state restored", withPort,
          [&] (auto& p, auto& ports) { ports.write (p, saved); ports.write (p, movedPort); restore (p, ports); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto reference = bounce (input, c.expected, Start::vst3, Blocks::of (256));
        expectSame (reference, bounce (input, {}, Start::lv2PortsBeforeActivation, Blocks::of (256), c.host), "the LV2");
    }
}

TEST (FormatRender, AnLv2WithItsPortsWrittenBeforeItsActivationPlaysThemFromTheFirstBlockInRealTime)
{
    // A real-time host that writes the ports before it activates (jalv -c): the first block
    // is these settings' sound, as it is offline, not the rack's delayed input while its
    // modules start (with a quiet Volume that input comes out far louder than the settings).
    // It holds on a loaded machine and under the sanitizers too: a parallel row whose worker
    // the system wakes late is taken back and rendered by the audio thread, not left out.
    const auto volumeAt = [] (float decibels) {
        TheDrovaneProcessor processor;
        return macroNamed (processor, "Volume").convertTo0to1 (decibels);
    };

    struct Case { const char* what; Settings settings; };
    const Case cases[] {
        { "Volume -20 dB",         { { "Volume", volumeAt (-20.0f) } } },
        { "Tape with Verb + Echo", { { "Style", 2.0f / 7.0f }, { "Space", 3.0f / 7.0f } } },
    };

    const auto startOf = [] (const juce::AudioBuffer<float>& audio) {
        juce::AudioBuffer<float> start (2, (int) (0.1 * sampleRate));

        for (int c = 0; c < 2; ++c)
            start.copyFrom (c, 0, audio, c, 0, start.getNumSamples());

        return start;
    };

    // The voice from the first sample, and a tone that comes after the plug-in has run on
    // silence for a while, as it does in a host that connects its input late.
    const auto toneAfterSilence = [] {
        juce::AudioBuffer<float> tone (2, (int) sampleRate);
        tone.clear();

        for (int i = (int) (0.05 * sampleRate); i < tone.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                tone.setSample (c, i, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / sampleRate));

        return tone;
    }();

    struct Input { const char* what; const juce::AudioBuffer<float>& audio; };
    const Input inputs[] { { "the voice", loudPhrase() }, { "a tone after silence", toneAfterSilence } };

    for (const auto& [inputName, input] : inputs)
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SCOPED_TRACE (inputName);
        const auto reference = startOf (bounce (input, c.settings, Start::vst3, Blocks::of (256)));

        for (const auto blockSize : { 32, 256 })
        {
            SCOPED_TRACE ("blocks of " + std::to_string (blockSize));
            auto processor = QeltaTest::makeAsClientOf<TheDrovaneProcessor> (juce::AudioProcessor::wrapperType_LV2);
            processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
            processor->prepareToPlay (sampleRate, blockSize);
            HostPorts ports (*processor);
            ports.ports.notePrepared();
            ports.write (*processor, c.settings);

            // The host's thread activates while the message thread turns (the plug-in holds
            // it off while it prepares again), then runs every block while the message
            // thread is held up (here it waits for the host): nothing the first blocks need
            // may be left to it or arrive from it meanwhile.
            EXPECT_TRUE (QeltaTest::runOnHostThread ([&] { ports.ports.activate(); }));
            auto output = startOf (input);

            std::thread host ([&] {
                juce::MidiBuffer midi;

                for (int position = 0; position < output.getNumSamples(); position += blockSize)
                {
                    juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, position,
                                                    juce::jmin (blockSize, output.getNumSamples() - position));
                    QeltaTest::expectRealtimeSafe (
                        [&] {
                            ports.ports.beforeBlock (false);
                            processor->processBlock (block, midi);
                        },
                        "a block on the host's audio thread");
                }
            });
            host.join();

            const auto d = QeltaTest::Measure::difference (reference, output);
            const auto louder = juce::Decibels::gainToDecibels (output.getMagnitude (0, output.getNumSamples())
                                                                / reference.getMagnitude (0, reference.getNumSamples()));
            EXPECT_LT (std::abs (louder), 1.0) << "the first 0.1 s peak against the same settings offline, in dB";
            EXPECT_LT (d.relativeDb, -40.0) << "the first 0.1 s against the same settings offline";
            processor->releaseResources();
        }
    }
}

TEST (FormatRender, AnLv2sFirstBlockInRealTimeTakesThePortsWithoutAllocatingOrLocking)
{
    auto processor = QeltaTest::makeAsClientOf<TheDrovaneProcessor> (juce::AudioProcessor::wrapperType_LV2);
    processor->setRateAndBufferSizeDetails (sampleRate, 256);
    processor->prepareToPlay (sampleRate, 256);
    HostPorts ports (*processor);
    ports.ports.notePrepared();
    ports.ports.activate();

    // A state restored after the activation: the first block finds the settings changed,
    // and in real time prepares nothing.
    juce::MemoryBlock state;
    {
        TheDrovaneProcessor other;
        setMacros (other, { { "Volume", 0.25f } });
        other.getStateInformation (state);
    }

    processor->setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (ports.ports.differsFromPreparation());

    QeltaTest::expectRealtimeSafe ([&] { ports.ports.beforeBlock (false); });
    EXPECT_TRUE (ports.ports.differsFromPreparation()) << "not prepared again in real time";

    // Nor does a later block offline: only the first after an activation starts anything.
    ports.ports.beforeBlock (true);
    EXPECT_TRUE (ports.ports.differsFromPreparation());

    // The ports a real-time host wrote with the first run reach the parameters.
    ports.ports.activate();
    EXPECT_FALSE (ports.ports.differsFromPreparation()) << "the activation prepared the plug-in with the state";
    ports.write (*processor, { { "Reverb", 0.75f } });
    ports.ports.beforeBlock (false);
    EXPECT_FLOAT_EQ (macroNamed (*processor, "Reverb").getValue(), 0.75f);
    EXPECT_TRUE (ports.ports.differsFromPreparation());

    processor->releaseResources();
}

} // namespace
