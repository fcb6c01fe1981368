// The product as a host meets it: the plug-in processor with its built-in rack, driven
// through its host parameters while audio runs, and saved into a new instance.

#include "shell/TheDrovaneProcessor.h"
#include "macros/MacroParameter.h"
#include "support/MessageLoop.h"
#include "support/AudioThread.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Quorvex::TheDrovaneProcessor;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;

/** A voice-like test signal: a gliding, vibrato-laden harmonic tone in syllables, with
    short breathy noise at each syllable's start unless asked not to. Deterministic, peaks
    near -10 dBFS. */
class VoiceSignal
{
public:
    explicit VoiceSignal (bool withBreath = true) : breathLevel (withBreath ? 0.3 : 0.0) {}

    void fill (juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto t = (double) n++ / sampleRate;
            const auto syllable = std::fmod (t, 0.3) / 0.3;                       // 300 ms syllables
            const auto envelope = std::pow (std::sin (juce::MathConstants<double>::pi * syllable), 2.0);
            const auto f0 = 170.0 + 40.0 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.7 * t);
            phase += f0 / sampleRate + 0.004 * std::sin (2.0 * juce::MathConstants<double>::pi * 5.5 * t) / sampleRate * f0;

            double tone = 0.0;

            for (int k = 1; k <= 24; ++k)
                tone += std::sin (2.0 * juce::MathConstants<double>::pi * k * phase) / (k * (k < 4 ? 1.0 : 1.5));

            const auto breath = syllable < 0.15 ? 0.15 * (random.nextDouble() * 2.0 - 1.0) * (1.0 - syllable / 0.15) : 0.0;
            const auto sample = (float) (0.12 * envelope * tone + breathLevel * breath);

            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.setSample (c, i, sample);
        }
    }

private:
    double breathLevel;
    juce::int64 n = 0;
    double phase = 0.0;
    juce::Random random { 7 };
};

float largestJump (const juce::AudioBuffer<float>& buffer, std::array<float, 2>& previous)
{
    float jump = 0.0f;

    for (int c = 0; c < juce::jmin (2, buffer.getNumChannels()); ++c)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto x = buffer.getSample (c, i);
            jump = juce::jmax (jump, std::abs (x - previous[(size_t) c]));
            previous[(size_t) c] = x;
        }
    }

    return jump;
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;

    return true;
}

std::vector<Quorvex::MacroParameter*> hostMacros (TheDrovaneProcessor& processor)
{
    std::vector<Quorvex::MacroParameter*> macros;

    for (auto* parameter : processor.getParameters())
        if (auto* macro = dynamic_cast<Quorvex::MacroParameter*> (parameter))
            macros.push_back (macro);

    return macros;
}

/** The values a sweep visits: every step of a list or button, 48 steps of a knob; up
    and back down. */
std::vector<float> sweepOf (const juce::AudioProcessorParameter& parameter)
{
    const auto steps = parameter.isDiscrete() && parameter.getNumSteps() <= 64 ? parameter.getNumSteps() - 1 : 48;
    std::vector<float> values;

    for (int i = 0; i <= steps; ++i)
        values.push_back ((float) i / (float) steps);

    for (int i = steps - 1; i >= 0; --i)
        values.push_back ((float) i / (float) steps);

    return values;
}

//==============================================================================
/** Each host macro is automated across its whole range while a voice plays, the way a
    host does it: on its audio thread, through JUCE's plug-in client (setValueNotifyingHost,
    whose listener lock is the client's own, one per change). The output stays finite, the
    plug-in neither allocates nor takes a lock of its own on the audio thread, and no change
    clicks. A click is a sample-to-sample jump that the signal itself does not make: in
    every block, the largest jump relative to the block's peak stays within a few times what
    the dry voice shows (a level-free measure, so volume and drive sweeps are judged fairly;
    a step in the signal jumps by about the block's peak, while the voice moves by a third
    of it). */
TEST (BuiltInProduct, EveryMacroAutomatedWhileAudioRunsStaysFiniteRealtimeSafeAndClickFree)
{
    TheDrovaneProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    QeltaTest::AudioThread audio ({});

    // A voice without breath noise: noise jumps from peak to peak and would hide a click.
    VoiceSignal voice (false);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::array<float, 2> previousIn {}, previousOut {};

    // The dry voice's own sharpness: its largest jump against its peak, block by block.
    float dryRatio = 0.0f;
    {
        VoiceSignal probe (false);
        juce::AudioBuffer<float> block (2, blockSize);

        for (int b = 0; b < (int) sampleRate / blockSize; ++b)
        {
            probe.fill (block);
            const auto peak = block.getMagnitude (0, blockSize);

            if (peak > 1.0e-3f)
                dryRatio = juce::jmax (dryRatio, largestJump (block, previousIn) / peak);
        }
    }

    ASSERT_GT (dryRatio, 0.0f);
    constexpr float allowedFactor = 2.5f;   // what EQ, drive and width may add; a step is near 1 / peak

    int deliveries = 0;   // host changes delivered on the audio thread since the guard's reset

    const auto render = [&] (float& ratio, bool& finite, juce::AudioProcessorParameter* automated = nullptr, float value = 0.0f)
    {
        voice.fill (buffer);
        audio.runChecked ([&]
        {
            if (automated != nullptr)
            {
                automated->setValueNotifyingHost (value);
                ++deliveries;
            }

            processor.processBlock (buffer, midi);
        });
        midi.clear();
        finite = finite && allFinite (buffer);
        const auto peak = buffer.getMagnitude (0, blockSize);
        const auto jump = largestJump (buffer, previousOut);

        if (peak > 1.0e-3f)
            ratio = juce::jmax (ratio, jump / peak);
    };

    // Settle from start-up (smoothers, envelopes, reverb build-up).
    {
        float ratio = 0.0f;
        bool finite = true;

        for (int b = 0; b < 100; ++b)
            render (ratio, finite);
    }

    const auto macros = hostMacros (processor);
    ASSERT_FALSE (macros.empty());

    for (auto* macro : macros)
    {
        SCOPED_TRACE (macro->getParameterID() + " \"" + macro->getName (64) + "\"");
        const auto initial = macro->getValue();
        auto& guard = audio.getGuard();
        guard.reset();
        deliveries = 0;
        float ratio = 0.0f;
        bool finite = true;

        // Each value held for 4 blocks (about 11 ms): changes land mid-ramp of the last. The
        // message thread gets its turn between values (the host's and the editors' news).
        for (const auto value : sweepOf (*macro))
        {
            render (ratio, finite, macro, value);

            for (int b = 1; b < 4; ++b)
                render (ratio, finite);

            QeltaTest::pumpMessages (0);
        }

        // Back to where it was, and let fades and tails finish.
        render (ratio, finite, macro, initial);

        for (int b = 1; b < 40; ++b)
            render (ratio, finite);

        QeltaTest::pumpMessages (1);

        EXPECT_TRUE (finite);
        EXPECT_EQ (guard.allocations(), 0) << guard.report();
        EXPECT_EQ (guard.deallocations(), 0) << guard.report();

        if (QeltaTest::RealtimeGuard::hooksInstalled())
            EXPECT_EQ (guard.blockingLocks(), deliveries) << "only the client's own lock, once per change: " << guard.report();

        EXPECT_LE (ratio, allowedFactor * dryRatio) << "largest jump / peak " << ratio << ", dry voice " << dryRatio;
    }
}

//==============================================================================
/** A host automates every macro on its audio thread before the plug-in has rendered a
    single block, so every module node the macros reach, in rows switched on and off,
    hears its changes on a thread it has never processed on. Nothing the plug-in does
    there allocates or takes a lock of its own (JUCE's client takes its listener lock once
    per change); what needs memory (a longer echo line, a longer pre-delay) is made off the
    audio thread, and the rack then plays every setting at once. */
TEST (BuiltInProduct, MacrosReachingNodesThatNeverRenderedStayRealtimeSafe)
{
    TheDrovaneProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    QeltaTest::pumpMessages (1);
    QeltaTest::AudioThread audio ({});
    audio.runChecked ([] {});   // the thread and its guard are up

    const auto macros = hostMacros (processor);
    ASSERT_FALSE (macros.empty());

    for (auto* macro : macros)
    {
        SCOPED_TRACE (macro->getParameterID() + " \"" + macro->getName (64) + "\"");
        auto& guard = audio.getGuard();
        guard.reset();
        int deliveries = 0;
        const auto values = sweepOf (*macro);

        audio.runChecked ([&]
        {
            for (const auto value : values)
            {
                macro->setValueNotifyingHost (value);
                ++deliveries;
            }
        });

        QeltaTest::pumpMessages (0);

        EXPECT_EQ (guard.allocations(), 0) << guard.report();
        EXPECT_EQ (guard.deallocations(), 0) << guard.report();

        if (QeltaTest::RealtimeGuard::hooksInstalled())
            EXPECT_EQ (guard.blockingLocks(), deliveries) << "only the client's own lock, once per change: " << guard.report();
    }

    // Every setting reached its nodes: the rack renders them, still without a violation.
    VoiceSignal voice;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    bool finite = true;
    audio.getGuard().reset();

    for (int b = 0; b < 50; ++b)
    {
        voice.fill (buffer);
        audio.runChecked ([&] { processor.processBlock (buffer, midi); });
        finite = finite && allFinite (buffer);
        QeltaTest::pumpMessages (0);
    }

    EXPECT_TRUE (finite);
    EXPECT_TRUE (audio.getGuard().clean()) << audio.getGuard().report();
}

//==============================================================================
/** A host saves the full rack's state and restores it into a new instance: bounced
    offline, the new instance renders exactly what the first one does from the same start.
    (In real time a parallel row whose worker is late is left out of a block, and a
    background design is heard from whichever block it arrives in; offline renders take
    everything at a fixed point.) */
TEST (BuiltInProduct, HostStateRoundTripsIntoANewInstanceWithIdenticalOfflineOutput)
{
    const auto renderFrom = [] (TheDrovaneProcessor& processor)
    {
        processor.setNonRealtime (true);
        processor.prepareToPlay (sampleRate, blockSize);
        QeltaTest::pumpMessages (1);

        VoiceSignal voice;
        juce::AudioBuffer<float> block (2, blockSize), all (2, blockSize * 200);
        juce::MidiBuffer midi;

        for (int b = 0; b < 200; ++b)
        {
            voice.fill (block);
            processor.processBlock (block, midi);

            for (int c = 0; c < 2; ++c)
                all.copyFrom (c, b * blockSize, block, c, 0, blockSize);
        }

        processor.releaseResources();
        return all;
    };

    juce::MemoryBlock state;
    juce::AudioBuffer<float> expected;
    std::vector<float> values;

    {
        TheDrovaneProcessor original;
        const auto macros = hostMacros (original);

        // Away from the defaults: every macro to a value of its own.
        for (size_t i = 0; i < macros.size(); ++i)
        {
            auto* macro = macros[i];
            const auto steps = macro->isDiscrete() ? juce::jmax (2, macro->getNumSteps()) : 101;
            const auto step = (int) ((i * 7 + 3) % (size_t) steps);
            macro->beginChangeGesture();
            macro->setValueNotifyingHost ((float) step / (float) (steps - 1));
            macro->endChangeGesture();
            values.push_back (macro->getValue());
        }

        QeltaTest::pumpMessages (1);
        original.getStateInformation (state);
        ASSERT_GT (state.getSize(), 0u);
        expected = renderFrom (original);
    }

    TheDrovaneProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    QeltaTest::pumpMessages (1);

    const auto macros = hostMacros (restored);
    ASSERT_EQ (macros.size(), values.size());

    for (size_t i = 0; i < macros.size(); ++i)
        EXPECT_EQ (macros[i]->getValue(), values[i]) << macros[i]->getParameterID();

    const auto actual = renderFrom (restored);
    ASSERT_GT (expected.getRMSLevel (0, 0, expected.getNumSamples()), 1.0e-3f);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ (actual.getSample (c, i), expected.getSample (c, i)) << "channel " << c << ", sample " << i;
}

} // namespace
