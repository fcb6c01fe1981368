// A host must not hand the plug-in a block longer than it prepared it for, and JUCE asks a
// plug-in to survive one all the same. The product renders such a block in parts of the
// prepared length: sample for sample what the same input gives in those parts, in single
// and double precision, through the bypass, without allocating or locking on the audio
// thread.

#include "shell/TheDrovaneProcessor.h"
#include "support/AudioMeasures.h"
#include "support/HostTransport.h"
#include "support/RackMacroStates.h"
#include "support/RealtimeGuard.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
using Quorvex::TheDrovaneProcessor;

constexpr double sampleRate = 48000.0;

/** The lengths of the blocks a render hands the processor. */
using Blocks = std::vector<int>;

/** `total` samples in blocks of `length`. */
Blocks blocksOf (int length, int total)
{
    Blocks blocks;

    for (int done = 0; done < total; done += length)
        blocks.push_back (juce::jmin (length, total - done));

    return blocks;
}

/** The same blocks, each cut into parts of `length` (the last part of each what is left). */
Blocks partsOf (const Blocks& blocks, int length)
{
    Blocks parts;

    for (const auto block : blocks)
        for (const auto part : blocksOf (length, block))
            parts.push_back (part);

    return parts;
}

struct Render
{
    juce::AudioBuffer<float> output;
    bool realtimeSafe = true;
    std::string report;
};

/** Renders the voice offline through a processor prepared for `prepared` samples, in the
    given blocks, as `Sample`; the plug-in's bypass is switched (on, off, on ...) before
    the blocks that start at the given samples. With `guarded`, every block of the render
    runs under the real-time guard, but the first with the host's transport: offline, the
    echoes grow their lines for its tempo on the rendering thread, by design. */
template <typename Sample>
Render render (const juce::AudioBuffer<float>& voice, int prepared, const Blocks& blocks, bool everythingOn,
               const std::vector<int>& bypassSwitches, bool withTransport, bool guarded)
{
    TheDrovaneProcessor processor;
    QeltaTest::HostTransport transport (sampleRate, 100.0);

    if (withTransport)
        processor.setPlayHead (&transport);

    if (everythingOn)
        EXPECT_EQ (QeltaTest::applyRackMacroState (processor, QeltaTest::RackMacroState::everythingOn), juce::String());

    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, prepared);
    processor.prepareToPlay (sampleRate, prepared);

    Render result;
    result.output.setSize (2, voice.getNumSamples());
    juce::AudioBuffer<Sample> block (2, blocks.empty() ? 1 : *std::max_element (blocks.begin(), blocks.end()));
    juce::MidiBuffer midi;
    QeltaTest::RealtimeGuard guard;
    guard.disarm();
    int position = 0;

    for (const auto length : blocks)
    {
        for (size_t k = 0; k < bypassSwitches.size(); ++k)
            if (bypassSwitches[k] == position)
                processor.getBypassParameter()->setValueNotifyingHost (k % 2 == 0 ? 1.0f : 0.0f);

        block.setSize (2, length, false, false, true);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                block.setSample (c, i, (Sample) voice.getSample (c, position + i));

        transport.position = position;

        if (guarded && ! (withTransport && position == 0))
            guard.arm();

        processor.processBlock (block, midi);
        guard.disarm();
        midi.clear();

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                result.output.setSample (c, position + i, (float) block.getSample (c, i));

        position += length;
    }

    processor.releaseResources();
    processor.setPlayHead (nullptr);
    result.realtimeSafe = guard.clean();

    if (! result.realtimeSafe)
        result.report = guard.report();

    return result;
}

/** Where the host's blocks start: the first block at or after each of the times. */
std::vector<int> blockStartsAtOrAfter (const Blocks& blocks, std::initializer_list<double> seconds)
{
    std::vector<int> starts;

    for (const auto time : seconds)
    {
        int position = 0;

        for (size_t b = 0; b < blocks.size() && position < (int) (time * sampleRate); ++b)
            position += blocks[b];

        starts.push_back (position);
    }

    return starts;
}

/** Prepared for one length and given longer blocks (twice it, many times it, and lengths
    that are no multiple of it): what comes out is what the same input gives in parts of
    the prepared length, to the bit, in both precisions, with every effect on and through
    the plug-in's bypass (switched on and off again between the host's blocks); and no
    block allocates or locks. */
TEST (LongerBlocks, RenderAsThePreparedLengthRendersTheirPartsAndStayRealtimeSafe)
{
    const auto voice = QeltaTest::makeSungPhrase (sampleRate, 2.0, -14.0);
    const auto total = voice.getNumSamples();

    struct Case { int prepared, given; };
    const Case cases[] { { 64, 128 }, { 512, 1024 }, { 512, 2048 }, { 64, 4096 }, { 256, 1000 } };

    // With a host's transport, which gives only the position of a block's start, the later
    // parts take it moved on from the parts before, as the position a host would have given
    // them: the same to within the rounding of the two sums (tempo-locked modulation).
    struct Setting { const char* what; bool everythingOn, bypassed, doublePrecision, transport; };
    const Setting settings[] {
        { "every effect on, single precision", true, false, false, false },
        { "every effect on, double precision", true, false, true, false },
        { "the defaults through the bypass, single precision", false, true, false, false },
        { "the defaults through the bypass, double precision", false, true, true, false },
        { "every effect on, with the host's transport playing", true, false, true, true },
    };

    for (const auto& s : settings)
    {
        for (const auto c : cases)
        {
            SCOPED_TRACE (std::string (s.what) + ": prepared for " + std::to_string (c.prepared) + ", given "
                          + std::to_string (c.given));

            const auto given = blocksOf (c.given, total);
            const auto switches = s.bypassed ? blockStartsAtOrAfter (given, { 0.6, 1.2 }) : std::vector<int>();
            const auto run = [&] (const Blocks& blocks, bool guarded) {
                return s.doublePrecision
                         ? render<double> (voice, c.prepared, blocks, s.everythingOn, switches, s.transport, guarded)
                         : render<float> (voice, c.prepared, blocks, s.everythingOn, switches, s.transport, guarded);
            };

            const auto reference = run (partsOf (given, c.prepared), false);
            const auto longer = run (given, true);

            ASSERT_GT (reference.output.getRMSLevel (0, 0, total), 1.0e-3f);
            const auto d = QeltaTest::Measure::difference (reference.output, longer.output);
            if (s.transport)
                EXPECT_LE (d.largest, 1.0e-6) << "differs from " << d.first / sampleRate << " s on, by up to " << d.largest;
            else
                EXPECT_EQ (d.first, -1) << "differs from " << d.first / sampleRate << " s on, by up to " << d.largest;
            EXPECT_TRUE (longer.realtimeSafe) << longer.report;
        }
    }
}

} // namespace
