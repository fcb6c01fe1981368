// A bounce sounds the same in every plug-in format and at every block size: the product
// rendered with the play head and the start-up each format's wrapper gives it. VST3 hosts
// hand over a position with every block, set the parameters and say that they render
// offline before preparing; LV2 hosts send a position only when the transport changes,
// restore the state after the plug-in was prepared, and hand over the parameter values and
// that they render offline (freewheel) only with its first run, on the audio thread, just
// before it renders its first sample.
#include "shell/TheDrovaneProcessor.h"
#include "support/AudioMeasures.h"
#include "support/MessageLoop.h"
#include "support/RackMacroStates.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using Quorvex::TheDrovaneProcessor;

constexpr double sampleRate = 48000.0;

using Settings = std::vector<std::pair<const char*, float>>;

enum class Delivery { everyBlock, onChange };

/** A transport playing from zero at 120 bpm in 4/4, as the VST3 wrapper hands it over (with
    the bar start) or as the LV2 wrapper does (with the bar count, in the first block only). */
class HostPlayHead final : public juce::AudioPlayHead
{
public:
    explicit HostPlayHead (Delivery d) : delivery (d) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (delivery == Delivery::onChange && ! fresh)
            return {};

        PositionInfo info;
        const auto seconds = (double) position / sampleRate;
        info.setTimeInSamples (position);
        info.setTimeInSeconds (seconds);
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setPpqPosition (seconds * 2.0);
        info.setIsPlaying (true);

        if (delivery == Delivery::everyBlock)
            info.setPpqPositionOfLastBarStart (std::floor (seconds * 2.0 / 4.0) * 4.0);
        else
            info.setBarCount ((juce::int64) std::floor (seconds * 2.0 / 4.0));

        return info;
    }

    void advance (int n) { position += n; fresh = false; }

    Delivery delivery;
    juce::int64 position = 0;
    bool fresh = true;
};

struct Format
{
    const char* name;
    Delivery delivery;
    bool preparedForRealtime;   // freewheel learnt in the first run
    bool stateAfterPrepare;
    bool valuesInFirstRun;      // parameter values set on the audio thread before the first block
};

const Format vst3 { "VST3", Delivery::everyBlock, false, false, false };
const Format lv2 { "LV2", Delivery::onChange, true, true, true };

juce::AudioBuffer<float> bounce (const Settings& settings, const Format& format, int blockSize)
{
    static const auto phrase = QeltaTest::makeSungPhraseAfterSilence (sampleRate, 2.0, -18.0, 0.05);

    TheDrovaneProcessor processor;

    const auto applySettings = [&processor, &settings]
    {
        for (const auto& [name, value] : settings)
            EXPECT_TRUE (QeltaTest::setMacro (processor, name, value)) << name;
    };

    if (! format.valuesInFirstRun)
        applySettings();

    QeltaTest::pumpMessages (1);
    HostPlayHead playHead (format.delivery);
    processor.setPlayHead (&playHead);
    processor.setNonRealtime (! format.preparedForRealtime);
    processor.prepareToPlay (sampleRate, blockSize);
    QeltaTest::pumpMessages (1);

    if (format.stateAfterPrepare)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        QeltaTest::pumpMessages (1);
    }

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> output (phrase);

    for (int position = 0; position < output.getNumSamples(); position += blockSize)
    {
        const auto n = juce::jmin (blockSize, output.getNumSamples() - position);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, position, n);

        const auto run = [&]
        {
            if (position == 0)
            {
                if (format.valuesInFirstRun)
                    applySettings();

                processor.setNonRealtime (true);
            }

            processor.processBlock (block, midi);
        };

        if (position == 0 && format.valuesInFirstRun)
            std::thread (run).join();
        else
            run();

        playHead.advance (n);
        midi.clear();
    }

    processor.releaseResources();
    processor.setPlayHead (nullptr);
    return output;
}

TEST (FormatRender, EveryFormatAndBlockSizeRendersTheSame)
{
    struct Case { const char* what; Settings settings; };

    const Case cases[] {
        { "the reverb",                 { } },
        { "the chorus",                 { { "Chorus", 1.0f } } },
        { "the octave",                 { { "Octave", 1.0f } } },
        { "the tempo-locked phaser",    { { "Space", 0.0f }, { "Phaser", 1.0f } } },
    };

    struct Variant { const Format& format; int blockSize; };
    const Variant variants[] { { vst3, 256 }, { vst3, 97 }, { lv2, 512 }, { lv2, 256 }, { lv2, 97 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto reference = bounce (c.settings, vst3, 512);

        for (const auto& v : variants)
        {
            const auto d = QeltaTest::Measure::difference (reference, bounce (c.settings, v.format, v.blockSize));

            // Start-up ramps that advance block by block leave differences near -76 dBFS.
            EXPECT_LT (d.largest, 1.0e-3) << v.format.name << " in blocks of " << v.blockSize << ": relative " << d.relativeDb << " dB";
            EXPECT_LT (d.relativeDb, -80.0) << v.format.name << " in blocks of " << v.blockSize;
        }
    }
}

} // namespace
