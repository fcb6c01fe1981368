/*
 * Checks the wrapper as a host drives it: rendering in both precisions, bypass, the sidechain,
 * tail length reports, preset marking and the gain-reduction extension. Signals come from a fixed
 * formula, so an output sample can be traced to its source channel and position. Recorders
 * registered as listeners note what the render thread or the message loop does. Audio tests choose
 * buses and rack, prepare, and then process blocks in place, so originals are copied or computed
 * again for comparison. Effects that arrive through the message loop are awaited by pumping it,
 * since the tests run on the message thread.
 */
#include "rack/Wrapper.h"

#include "rack/Processor.h"
#include "presets/Presets.h"
#include "macros/AggregateGainReductionParameter.h"
#include "module-host/CppFxModuleProcessor.h"
#include "module-host/GainReductionParameter.h"
#include "module-host/SidechainSource.h"
#include "module-host/sidechain/SidechainInput.h"
#include "core/ModuleCatalogue.h"
#include "modules/dynamics/gain/Gain.h"
#include "shell/TheDrovaneProcessor.h"
#include "support/MessageLoop.h"
#include "support/RealtimeGuard.h"
#include "support/TestWrapper.h"
#include "support/BuiltInRack.h"

#include <juce_audio_processors/format_types/pslextensions/ipslgainreduction.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include <pthread.h>

namespace
{
using Quorvex::TheDrovaneProcessor;
using Buses = Quorvex::Platform::BusesProperties;

constexpr double sampleRate = 48000.0;
// The block length given to prepareToPlay in most tests. Sidechain tests derive shorter, doubled
// and split blocks from it.
constexpr int blockSize = 64;

using QeltaTest::TestWrapper;

/** Sample i of channel c: distinct in every channel and never zero. */
double testSample (int channel, int i)
{
    // Channel 0 starts 0.1001, 0.0998 and channel 1 starts 0.2001, 0.1998. Within 64 samples the
    // offset stays at or below 0.0064, so channels 0.1 apart cannot be mistaken for each other.
    return (channel + 1) * 0.1 + (i + 1) * 1.0e-4 * ((i % 2) == 0 ? 1.0 : -1.0);
}

template <typename Sample>
void fillTestSignal (juce::AudioBuffer<Sample>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, (Sample) testSample (c, i));
}

// Compares exactly, without a tolerance, so the faintest leftover counts as sound. Negative zero
// passes as silent because it equals 0.
template <typename Sample>
bool isSilent (const juce::AudioBuffer<Sample>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (buffer.getSample (c, i) != (Sample) 0)
                return false;

    return true;
}

// Needs a rack whose first row starts with a C++ module, such as the one loadSingleGainRack
// builds. The expectation reports a wrong node but does not stop the test, so load that rack
// before calling.
Quorvex::FxRack::CppFxModuleProcessor& rowGainNode (TheDrovaneProcessor& processor)
{
    auto* node = dynamic_cast<Quorvex::FxRack::CppFxModuleProcessor*> (processor.getRack()->getRow (0)->getNodeProcessor (0));
    EXPECT_NE (node, nullptr);
    return *node;
}

// Reads the gain the module itself holds, not the parameter's value; the two differ until a render
// has passed the value on. The cast is unchecked, so the module must be the gain.
double moduleGainDb (TheDrovaneProcessor& processor)
{
    return static_cast<Quorvex::CppFx::Gain::Processor*> (rowGainNode (processor).getModule())->getGainDb();
}

//==============================================================================
TEST (WrapperRender, SinglePrecisionPassesAudioThroughTheUnityGainRack)
{
    TheDrovaneProcessor processor;
    QeltaTest::loadSingleGainRack (*processor.getRack());
    processor.prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer midi;

    for (int block = 0; block < 4; ++block)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        fillTestSignal (buffer);
        // processBlock renders in place, so the input has to be copied before the call.
        juce::AudioBuffer<float> original (buffer);

        processor.processBlock (buffer, midi);

        // The tolerance is relative to the input sample, about the precision of a float, which
        // leaves room for the trip through double and back.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_NEAR (buffer.getSample (c, i), original.getSample (c, i), 1.0e-6 * std::abs (original.getSample (c, i)))
                    << "block " << block << ", channel " << c << ", sample " << i;
    }

    EXPECT_TRUE (midi.isEmpty());
}

// What single precision holds only as a subnormal leaves as silence, and everything else
// as it was (blocks of odd and even lengths, both signs, right at the bound).
TEST (WrapperRender, SinglePrecisionOutputFlushesWhatFloatHoldsOnlyAsSubnormal)
{
    TheDrovaneProcessor processor;
    QeltaTest::loadSingleGainRack (*processor.getRack());
    processor.prepareToPlay (sampleRate, blockSize);

    // min() is the smallest normal float, so tiny itself must pass while half of it exists only as
    // a subnormal.
    constexpr auto tiny = std::numeric_limits<float>::min();
    // The first two and the last are below the bound and must come out as 0. Both signs of tiny
    // sit exactly on it and must stay, as must the very small but normal -1.0e-30.
    const float values[] { 0.5f * tiny, -0.75f * tiny, tiny, -tiny, 0.25f, -1.0e-30f, 3.0f * tiny, 1.0e-44f };
    juce::MidiBuffer midi;

    for (const auto length : { 1, 7, 16, 63, blockSize })
    {
        juce::AudioBuffer<float> buffer (2, length);

        // Channel 1 runs one step ahead in the table, so at length 1 channel 0 gets 0.5 * tiny and
        // channel 1 gets -0.75 * tiny, and in longer blocks the same value falls on odd and even
        // positions.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                buffer.setSample (c, i, values[(size_t) (i + c) % std::size (values)]);

        const juce::AudioBuffer<float> original (buffer);
        processor.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
            {
                const auto in = original.getSample (c, i), out = buffer.getSample (c, i);

                // -0.0f == 0.0f is true, so the sign is tested too: a negative subnormal must
                // leave as positive zero.
                if (std::abs (in) < tiny)
                    ASSERT_TRUE (out == 0.0f && ! std::signbit (out)) << "length " << length << ", sample " << i;
                else
                    ASSERT_NEAR (out, in, 1.0e-6f * std::abs (in)) << "length " << length << ", sample " << i;
            }
    }
}

TEST (WrapperRender, BlocksWithoutChannelsOrSamplesAreHandled)
{
    TheDrovaneProcessor processor;
    QeltaTest::loadSingleGainRack (*processor.getRack());
    processor.prepareToPlay (sampleRate, blockSize);
    juce::MidiBuffer midi;

    // The buffer has a length but no channels, so nothing in the render may ask for channel 0.
    juce::AudioBuffer<float> noChannels (0, blockSize);
    processor.processBlock (noChannels, midi);
    EXPECT_EQ (noChannels.getNumChannels(), 0);

    juce::AudioBuffer<float> noSamples (2, 0);
    processor.processBlock (noSamples, midi);
    EXPECT_EQ (noSamples.getNumSamples(), 0);

    juce::AudioBuffer<double> noSamplesDouble (2, 0);
    processor.processBlock (noSamplesDouble, midi);

    // A normal block afterwards still renders unchanged.
    juce::AudioBuffer<float> buffer (2, blockSize);
    fillTestSignal (buffer);
    juce::AudioBuffer<float> original (buffer);
    processor.processBlock (buffer, midi);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_FLOAT_EQ (buffer.getSample (c, i), original.getSample (c, i));
}

TEST (WrapperRender, BypassedBlocksAreSilentAndDoNotReachTheRack)
{
    TheDrovaneProcessor processor;
    QeltaTest::loadSingleGainRack (*processor.getRack());
    processor.prepareToPlay (sampleRate, blockSize);
    // The event has to be still there after the bypassed blocks, which shows that bypass clears
    // audio but not MIDI.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);

    // A gain change is handed to the module by the rack's render only.
    auto* gain = rowGainNode (processor).getParameterById ("gain/gain");
    ASSERT_NE (gain, nullptr);
    // The parameter takes normalised values, so -6 dB is converted first. The module still reads 0
    // dB afterwards because no block has been rendered yet, which makes it a probe for whether a
    // block reached the rack.
    gain->setValueNotifyingHost (gain->convertTo0to1 (-6.0f));
    ASSERT_EQ (moduleGainDb (processor), 0.0);

    juce::AudioBuffer<float> floatBuffer (2, blockSize);
    fillTestSignal (floatBuffer);
    processor.processBlockBypassed (floatBuffer, midi);
    EXPECT_TRUE (isSilent (floatBuffer));

    juce::AudioBuffer<double> doubleBuffer (2, blockSize);
    fillTestSignal (doubleBuffer);
    processor.processBlockBypassed (doubleBuffer, midi);
    EXPECT_TRUE (isSilent (doubleBuffer));

    EXPECT_EQ (midi.getNumEvents(), 1);
    // Still 0 dB after both bypassed blocks: neither precision rendered the rack.
    EXPECT_EQ (moduleGainDb (processor), 0.0);

    // The ordinary render does reach it.
    fillTestSignal (floatBuffer);
    // Proves that the probe works: the same pending change arrives with the first ordinary block.
    processor.processBlock (floatBuffer, midi);
    EXPECT_NEAR (moduleGainDb (processor), -6.0, 1.0e-9);
}

TEST (WrapperRender, RendersAreRealtimeSafe)
{
    TheDrovaneProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> floatBuffer (2, blockSize);
    fillTestSignal (floatBuffer);
    processor.processBlock (floatBuffer, midi); // sizes the conversion buffer

    // The last render overwrote the buffer, so it is filled again, outside the guarded call.
    fillTestSignal (floatBuffer);
    QeltaTest::expectRealtimeSafe ([&] { processor.processBlock (floatBuffer, midi); }, "single-precision render");

    // No double block has run before this one, so the double path must do without a warm-up of its
    // own after the float block.
    juce::AudioBuffer<double> doubleBuffer (2, blockSize);
    fillTestSignal (doubleBuffer);
    QeltaTest::expectRealtimeSafe ([&] { processor.processBlock (doubleBuffer, midi); }, "double-precision render");

    QeltaTest::expectRealtimeSafe ([&] { processor.processBlockBypassed (floatBuffer, midi); }, "bypassed render");
}

/** Records, for each parameter change reported on the render thread (a gain-reduction
    read-out's among them), whether the thread could have been cancelled at that moment. */
struct CancelStateRecorder : juce::AudioProcessorParameter::Listener,
                             KT::GainReductionParameter::RealtimeListener
{
    // Both callbacks lead to record(), so ordinary parameters and gain-reduction read-outs share
    // the same two counters.
    void parameterValueChanged (int, float) override                                { record(); }
    void gainReductionChanged (KT::GainReductionParameter&, float) noexcept override  { record(); }

    void record() noexcept
    {
        // Changes reported on other threads say nothing about the render. Until renderThread is
        // set it equals no running thread's id, so nothing is counted before then.
        if (std::this_thread::get_id() != renderThread.load())
            return;

        // POSIX has no call that only reads the cancel state; setting one hands back the old. So
        // it is set to disabled, the old state is kept, and the second call puts it back at once.
        int state = 0;
        pthread_setcancelstate (PTHREAD_CANCEL_DISABLE, &state);
        pthread_setcancelstate (state, nullptr);
        // The conditional picks one of the two counters as an lvalue and the increment applies to
        // that one.
        ++(state == PTHREAD_CANCEL_DISABLE ? heldOff : cancellable);
    }

    void parameterGestureChanged (int, bool) override {}

    // Atomic because the render thread writes and uses them while the test's thread created them
    // and reads the counters later.
    std::atomic<std::thread::id> renderThread {};
    std::atomic<int> heldOff { 0 }, cancellable { 0 };
};

// A host may cancel its audio thread (JACK does on deactivation); a render must not be
// cut short at a cancellation point inside it, such as a message posted to the GUI.
TEST (WrapperRender, RendersHoldOffThreadCancellationUntilTheyReturn)
{
    TheDrovaneProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);

    // Every parameter of the plug-in and of its modules (the read-outs among them).
    juce::Array<juce::AudioProcessorParameter*> parameters (processor.getParameters());
    auto* rack = processor.getRack();

    // Null rows and nodes are stepped over, so gaps in the rack do no harm.
    for (int r = 0; r < rack->getNumRows(); ++r)
        if (auto* row = rack->getRow (r))
            for (int n = 0; n < row->getNumNodes(); ++n)
                if (auto* node = row->getNodeProcessor (n))
                    parameters.addArray (node->getParameters());

    // Must stay alive until it has been taken off each parameter and read-out again, which is done
    // after the thread has been joined.
    CancelStateRecorder recorder;
    for (auto* parameter : parameters)
        parameter->addListener (&recorder);

    // The read-outs tell their one realtime listener on the render thread: the recorder
    // stands in for the rack's bookkeeping during the render.
    std::vector<std::pair<KT::GainReductionParameter*, KT::GainReductionParameter::RealtimeListener*>> readouts;

    for (auto* parameter : parameters)
        if (auto* readout = dynamic_cast<KT::GainReductionParameter*> (parameter))
        {
            // A read-out has one realtime listener slot, so the present one is saved before it is
            // replaced and goes back at the end.
            readouts.push_back ({ readout, readout->getRealtimeListener() });
            readout->setRealtimeListener (&recorder);
        }

    // Without a read-out the counters might never move, and the test would say nothing about the
    // render thread.
    ASSERT_FALSE (readouts.empty());

    // A new thread starts with cancellation enabled, so a disabled state seen by the recorder
    // comes from the render itself.
    std::thread render ([&]
    {
        // Set before the first block, or the recorder would ignore what that block reports.
        recorder.renderThread = std::this_thread::get_id();
        juce::MidiBuffer midi;
        // The fixed seed gives the same noise on each run. nextFloat() lies in 0 to 1, so the
        // samples run from -0.9 up to 0.9, loud enough to move the read-outs.
        juce::Random random (7);

        for (int block = 0; block < 200; ++block)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 1.8f - 0.9f);

            processor.processBlock (buffer, midi);
        }

        // After 200 blocks the thread must be cancellable again: holding cancellation off has to
        // end with each processBlock call.
        int state = 0;
        pthread_setcancelstate (PTHREAD_CANCEL_DISABLE, &state);
        pthread_setcancelstate (state, nullptr);
        EXPECT_EQ (state, PTHREAD_CANCEL_ENABLE) << "the render thread's state is restored";
    });
    // Joined before the listeners are taken off, so nothing changes under a running render.
    render.join();

    for (auto* parameter : parameters)
        parameter->removeListener (&recorder);

    for (auto& [readout, previous] : readouts)
        readout->setRealtimeListener (previous);

    // The gain-reduction read-outs move while loud noise renders.
    EXPECT_GT (recorder.heldOff.load(), 0);
    // One single report in the cancellable state is enough to fail.
    EXPECT_EQ (recorder.cancellable.load(), 0);
}

//==============================================================================
struct SidechainCase
{
    // One bus layout and the host channels expected to feed the two sidechain channels.
    const char* name;
    Buses buses;
    int leftSource, rightSource; // host channels expected in sidechain channels 0 and 1; -1 silent
};

// Builds input, output and sidechain buses. With mainEnabled false the main input bus exists but
// has no channels, while the output keeps the main layout; if main itself is empty, the output
// falls back to stereo.
Buses mainAndSidechain (const juce::AudioChannelSet& main, bool mainEnabled, const juce::AudioChannelSet& side)
{
    return Buses().withInput ("Input", main, mainEnabled)
                  .withOutput ("Output", main.size() == 0 ? juce::AudioChannelSet::stereo() : main, true)
                  .withInput ("Sidechain", side, true);
}

TEST (WrapperSidechain, PrepareMapsHostChannelsIntoTheSidechainBuffer)
{
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();

    // Host channels are numbered through the input buses in order: a stereo main takes 0 and 1, so
    // the sidechain starts at 2, and after a mono main it starts at 1. A mono sidechain feeds both
    // sides, hence 2, 2 and 1, 1. Without main channels both sides are expected silent.
    const SidechainCase cases[] {
        { "stereo main, stereo sidechain", mainAndSidechain (stereo, true, stereo), 2, 3 },
        { "mono main, mono sidechain",     mainAndSidechain (mono, true, mono),     1, 1 },
        { "stereo main, mono sidechain",   mainAndSidechain (stereo, true, mono),   2, 2 },
        { "mono main, stereo sidechain",   mainAndSidechain (mono, true, stereo),   1, 2 },
        { "main without channels",         mainAndSidechain (stereo, false, stereo), -1, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        TestWrapper wrapper (c.buses);
        wrapper.prepareToPlay (sampleRate, blockSize);

        auto* sidechain = wrapper.getSidechainInput();
        ASSERT_NE (sidechain, nullptr);
        EXPECT_EQ (sidechain->left.hostChannel, c.leftSource);
        EXPECT_EQ (sidechain->right.hostChannel, c.rightSource);
        EXPECT_EQ (sidechain->left.name, "Sidechain L");
        EXPECT_EQ (sidechain->right.name, "Sidechain R");
        ASSERT_EQ (sidechain->buffer.getNumChannels(), 2);
        ASSERT_EQ (sidechain->buffer.getNumSamples(), blockSize);
        EXPECT_TRUE (isSilent (sidechain->buffer));

        // A host hands over one buffer for input and output, sized for the larger of the two.
        // Stereo main with stereo sidechain gives 4 in and 2 out, so 4; with the main switched off
        // it is 2 and 2, so 2.
        const auto numChannels = juce::jmax (wrapper.getTotalNumInputChannels(), wrapper.getTotalNumOutputChannels());
        juce::AudioBuffer<double> host (numChannels, blockSize);
        fillTestSignal (host);
        juce::MidiBuffer midi;
        wrapper.processBlock (host, midi);

        const int sources[] { c.leftSource, c.rightSource };

        // Compared with the formula and not with host, since host has been overwritten by the
        // rendered output.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (sidechain->buffer.getSample (ch, i), sources[ch] < 0 ? 0.0 : testSample (sources[ch], i))
                    << "sidechain channel " << ch << ", sample " << i;

        // A shorter block fills only its own length; a cleared block leaves silence.
        juce::AudioBuffer<double> shortBlock (numChannels, blockSize / 2);
        fillTestSignal (shortBlock);
        wrapper.processBlock (shortBlock, midi);

        // The half block leaves samples 32 to 63 without input. They must read 0, not the values
        // that the previous full block left there.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (sidechain->buffer.getSample (ch, i),
                           sources[ch] < 0 || i >= blockSize / 2 ? 0.0 : testSample (sources[ch], i));

        juce::AudioBuffer<double> clearedBlock (numChannels, blockSize);
        clearedBlock.clear();
        wrapper.processBlock (clearedBlock, midi);
        EXPECT_TRUE (isSilent (sidechain->buffer));
    }
}

/** The float path converts into a double buffer that preparation sized for every bus, the
    sidechain included: a float block from the host never allocates on the audio thread. */
TEST (WrapperSidechain, AFloatBlockWithTheSidechainChannelsNeverAllocates)
{
    const auto stereo = juce::AudioChannelSet::stereo();
    TestWrapper wrapper (mainAndSidechain (stereo, true, stereo));
    wrapper.prepareToPlay (sampleRate, blockSize);

    const auto numChannels = juce::jmax (wrapper.getTotalNumInputChannels(), wrapper.getTotalNumOutputChannels());
    // Two main and two sidechain channels. This is more than the two outputs, so a conversion
    // buffer sized by the outputs would have to grow in the render.
    ASSERT_EQ (numChannels, 4);

    // The first block of the rack's sequences, in double precision.
    juce::AudioBuffer<double> first (numChannels, blockSize);
    fillTestSignal (first);
    juce::MidiBuffer midi;
    // Start-up work of the rack happens here, unguarded. It uses a double block so that the float
    // conversion is still untried when the guard begins.
    wrapper.processBlock (first, midi);

    // Built before the guarded stretch, because creating the buffer allocates.
    juce::AudioBuffer<float> block (numChannels, blockSize);
    ::testing::AssertionResult safe = ::testing::AssertionSuccess();

    // Runs on a thread of its own, as a host's audio callback would. safe is written there and
    // read only after join(), so it needs no lock.
    std::thread audio ([&]
    {
        safe = QeltaTest::runsRealtimeSafe ([&]
        {
            for (int b = 0; b < 4; ++b)
            {
                // Each block is rendered in place, so it is filled again; this only writes samples
                // and may stay inside the guard.
                for (int ch = 0; ch < numChannels; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        block.setSample (ch, i, (float) testSample (ch, i));

                wrapper.processBlock (block, midi);
            }
        });
    });

    audio.join();
    EXPECT_TRUE (safe);
    // Sidechain channel 1 comes from host channel 3. Sample 5 is 0.4 - 0.0006 = 0.3994, compared
    // after the same cast to float that the block went through.
    EXPECT_FLOAT_EQ (wrapper.getSidechainInput()->buffer.getSample (1, 5), (float) testSample (3, 5));
}

/** What a receive of the external sidechain plays, through a wrapper prepared for 64
    samples and handed blocks of the given lengths (the main input is mixed away): the
    output's main pair, and whether every block after the first ran real-time safe. */
template <typename Sample>
std::pair<juce::AudioBuffer<double>, ::testing::AssertionResult> playSidechain (const std::vector<int>& blocks)
{
    const auto stereo = juce::AudioChannelSet::stereo();
    TestWrapper wrapper (mainAndSidechain (stereo, true, stereo));
    auto& rack = *wrapper.getRack();
    wrapper.setNonRealtime (true);
    wrapper.prepareToPlay (sampleRate, blockSize);
    // Empties the rack so that the receive added below is the only source of sound.
    rack.removeAllRows();

    auto* receive = dynamic_cast<Quorvex::FxRack::FxModuleProcessor*> (
        rack.addRow (0)->appendFxNode (Quorvex::ModuleTypeId::receive));
    EXPECT_NE (receive, nullptr);

    // EXPECT_NE does not stop the function, so a missing receive ends it here with a failed
    // result, before anything uses the pointer.
    if (receive == nullptr || receive->getSidechainInput() == nullptr)
        return { {}, ::testing::AssertionFailure() << "no receive" };

    receive->getSidechainInput()->selectSource (KT::SidechainInputBuffer::getExternalSidechainId());

    int total = 0;

    for (const auto length : blocks)
        total += length;

    juce::AudioBuffer<double> output (2, total);
    // Sized for the longest block once, so the later setSize calls can reuse its memory. The list
    // must not be empty, since max_element's result is dereferenced.
    juce::AudioBuffer<Sample> block (4, *std::max_element (blocks.begin(), blocks.end()));
    juce::MidiBuffer midi;
    QeltaTest::RealtimeGuard guard;
    // The guard stays off while the test itself fills and copies, and is armed around processBlock
    // only.
    guard.disarm();
    int position = 0;

    for (const auto length : blocks)
    {
        // The last argument asks for no reallocation, and old content is not kept because each
        // channel is filled again just below.
        block.setSize (4, length, false, false, true);

        for (int i = 0; i < length; ++i)
        {
            // Counts samples over the whole run, not within the block, so the input is the same
            // signal however it is cut. Comparing two different splits depends on this.
            const auto t = position + i;
            // The main input is a loud constant of opposite signs, so any of it leaking into the
            // output would be plain to see. The sidechain channels differ in shape and level, so
            // swapping them shows as well.
            block.setSample (0, i, (Sample) 0.9);
            block.setSample (1, i, (Sample) -0.9);
            block.setSample (2, i, (Sample) (0.5 * std::sin (0.003 * t)));
            block.setSample (3, i, (Sample) (0.25 * std::cos (0.007 * t)));
        }

        // The first block may still set things up; from the second on, allocations and locks
        // count.
        if (position > 0)
            guard.arm();

        wrapper.processBlock (block, midi);
        // Disarmed before the copy into output, so the test's own work is not counted.
        guard.disarm();

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                output.setSample (c, position + i, (double) block.getSample (c, i));

        position += length;
    }

    rack.removeAllRows();
    QeltaTest::pumpMessages (1);

    if (guard.clean())
        return { output, ::testing::AssertionSuccess() };

    return { output, ::testing::AssertionFailure() << guard.report() };
}

/** A host block longer than the wrapper was prepared for reaches the rack in parts of the
    prepared length, each with its own stretch of the host's sidechain: a receive of the
    external sidechain plays the whole block's, exactly as in blocks of the prepared length,
    in both precisions, and no part allocates or locks. */
TEST (WrapperSidechain, ABlockLongerThanPreparedReachesTheRackInPartsWithTheirSidechain)
{
    // 128 splits evenly into 2 parts and 4096 into 64, while 1000 gives 15 full parts and a rest
    // of 40 samples.
    for (const auto given : { 128, 1000, 4096 })
    {
        SCOPED_TRACE ("blocks of " + std::to_string (given) + " for " + std::to_string (blockSize));
        std::vector<int> blocks (12, given), parts;

        // The reference run gets the same cuts that the wrapper should make by itself: each host
        // block starts a new part, so for 1000 the list reads fifteen times 64, then 40, twelve
        // times over.
        for (const auto length : blocks)
            for (int done = 0; done < length; done += blockSize)
                parts.push_back (juce::jmin (blockSize, length - done));

        for (const auto doublePrecision : { false, true })
        {
            SCOPED_TRACE (doublePrecision ? "double precision" : "single precision");
            const auto [reference, referenceSafe] = doublePrecision ? playSidechain<double> (parts) : playSidechain<float> (parts);
            const auto [longer, longerSafe] = doublePrecision ? playSidechain<double> (blocks) : playSidechain<float> (blocks);

            ASSERT_EQ (longer.getNumSamples(), reference.getNumSamples());
            // Keeps two silent outputs from passing as equal. The left sidechain swings to 0.5 and
            // peaks first near sample 524, inside even the shortest run of 12 * 128 = 1536
            // samples.
            EXPECT_GT (reference.getMagnitude (0, 0, reference.getNumSamples()), 0.4);
            EXPECT_TRUE (longerSafe);

            // Exact equality is possible because both runs receive the same samples and, in
            // effect, render the same parts.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < reference.getNumSamples(); ++i)
                    ASSERT_EQ (longer.getSample (c, i), reference.getSample (c, i)) << "channel " << c << ", sample " << i;
        }
    }
}

TEST (WrapperSidechain, EveryPrepareReplacesTheBufferAndOneInputBusRemovesIt)
{
    const auto stereo = juce::AudioChannelSet::stereo();
    TestWrapper wrapper (mainAndSidechain (stereo, true, stereo));

    wrapper.prepareToPlay (sampleRate, blockSize);
    // A weak reference turns null when its object is deleted. That shows the old buffer is really
    // gone, which comparing addresses could not, as a new object may land at the same place.
    juce::WeakReference<KT::SidechainSource> first (wrapper.getSidechainInput());
    ASSERT_NE (first.get(), nullptr);

    wrapper.prepareToPlay (sampleRate, 2 * blockSize);
    juce::WeakReference<KT::SidechainSource> second (wrapper.getSidechainInput());
    EXPECT_EQ (first.get(), nullptr);
    ASSERT_NE (second.get(), nullptr);
    EXPECT_EQ (second->buffer.getNumSamples(), 2 * blockSize);

    // Removes the last input bus, here the sidechain. The next prepare then has to drop the source
    // as well.
    ASSERT_TRUE (wrapper.removeBus (true));
    ASSERT_EQ (wrapper.getBusCount (true), 1);

    wrapper.prepareToPlay (sampleRate, blockSize);
    EXPECT_EQ (wrapper.getSidechainInput(), nullptr);
    EXPECT_EQ (second.get(), nullptr);

    // Without a sidechain the render still passes audio through.
    juce::AudioBuffer<double> host (2, blockSize);
    fillTestSignal (host);
    juce::MidiBuffer midi;
    wrapper.processBlock (host, midi);
    // Exact, as the block is double precision throughout and this rack leaves it unchanged.
    EXPECT_EQ (host.getSample (1, 5), testSample (1, 5));
}

//==============================================================================
/** Records what the processor tells its host. */
struct HostDisplayRecorder : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Counts each report and keeps its details and thread, for the tests to read once the
        // message loop has been pumped.
        ++calls;
        last = details;
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    }

    std::atomic<int> calls { 0 };
    ChangeDetails last;
    bool onMessageThread = false;
};

TEST (WrapperTailLength, OnlyRealChangesOfAPositiveFiniteTailAreStoredAndReported)
{
    const auto inf = std::numeric_limits<double>::infinity();
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    // A tail handed in, the tail stored afterwards, and whether the host hears of it.
    struct Step { double rackTail; double expectedTail; bool reported; };

    // The steps run on one wrapper, so each is compared with the tail the steps before it left.
    // After 1.0, a value 5.0e-10 away is dropped and 2.0e-9 away is taken. NaN, infinity and
    // negatives count as 0, so NaN is no change at the start but a reported one once 1.0 + 2.0e-9
    // is stored.
    const Step steps[] {
        { inf,            0.0,            false },  // 0 -> inf: both count as 0
        { nan,            0.0,            false },
        { -1.0,           0.0,            false },
        { 1.0e-9,         0.0,            false },  // a change of exactly 1e-9 s
        { 1.0,            1.0,            true  },
        { 1.0 + 5.0e-10,  1.0,            false },
        { 1.0 - 5.0e-10,  1.0,            false },
        { 1.0 + 2.0e-9,   1.0 + 2.0e-9,   true  },
        { nan,            0.0,            true  },
        { 0.5,            0.5,            true  },
        { inf,            0.0,            true  },
    };

    TestWrapper wrapper (TestWrapper::stereoBuses());
    HostDisplayRecorder recorder;
    wrapper.addListener (&recorder);

    EXPECT_EQ (wrapper.getTailLengthSeconds(), 0.0);

    for (const auto& step : steps)
    {
        SCOPED_TRACE (testing::Message() << "rack tail " << step.rackTail);
        const auto callsBefore = recorder.calls.load();

        wrapper.updateTailLength (step.rackTail);

        // Stored at once; the host hears of it on a later turn of the message loop,
        // never from inside the call (which may come from within a listener call).
        EXPECT_EQ (wrapper.getTailLengthSeconds(), step.expectedTail);
        EXPECT_EQ (recorder.calls.load(), callsBefore);

        // Messages arrive in the order they were posted: once a marker posted now has
        // arrived, any report the change asked for has arrived too.
        auto markerArrived = std::make_shared<std::atomic<bool>> (false);
        // The lambda holds its own share of the flag, so the flag still exists if the message
        // arrives after the wait has given up and the test has returned.
        juce::MessageManager::callAsync ([markerArrived] { markerArrived->store (true); });
        ASSERT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return markerArrived->load(); }));

        // Compared with the count from before the step, so both a missing and a doubled report are
        // caught.
        EXPECT_EQ (recorder.calls.load() - callsBefore, step.reported ? 1 : 0);

        if (step.reported)
        {
            EXPECT_TRUE (recorder.last.latencyChanged);
            EXPECT_TRUE (recorder.last.parameterInfoChanged);
            EXPECT_TRUE (recorder.last.programChanged);
            EXPECT_FALSE (recorder.last.nonParameterStateChanged);
        }
    }

    wrapper.removeListener (&recorder);
}

TEST (WrapperTailLength, AChangeOnAnotherThreadIsReportedOnTheMessageThread)
{
    TestWrapper wrapper (TestWrapper::stereoBuses());
    HostDisplayRecorder recorder;
    wrapper.addListener (&recorder);

    // Stands in for an audio thread; nothing may reach the listener from here.
    std::thread audioThread ([&wrapper] { wrapper.updateTailLength (2.0); });
    audioThread.join();

    EXPECT_EQ (wrapper.getTailLengthSeconds(), 2.0);
    // No message has been pumped since the call, so the report must still be waiting although the
    // new tail can be read already.
    EXPECT_EQ (recorder.calls.load(), 0);

    // Pumping on this thread, the message thread, is what delivers the report.
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return recorder.calls.load() > 0; }));
    EXPECT_EQ (recorder.calls.load(), 1);
    EXPECT_TRUE (recorder.onMessageThread);

    wrapper.removeListener (&recorder);
}

//==============================================================================
struct WrapperPresetMarking : ::testing::Test
{
    // Setting up the processor may leave markers behind, so each test starts with both cleared.
    WrapperPresetMarking()
    {
        macro = processor.getRack()->getParameterManager().macros[0];
        clearMarkers();
    }

    // There are two independent markers, the creator presets' and the rack presets'. Clearing one
    // alone would leave anyMarked() true.
    void clearMarkers()
    {
        creatorPresets().setCurrentPresetWasModified (false);
        rackPresets().setCurrentPresetWasModified (false);
    }

    NubPresetMenu::Presets& creatorPresets() { return *processor.getCreatorPresets(); }
    NubPresetMenu::Presets& rackPresets()    { return processor.getRack()->getPresets(); }

    // Meant for expecting that nothing was marked. Where a change should mark, most tests query
    // both markers separately, since one alone would satisfy this.
    bool anyMarked() { return creatorPresets().getCurrentPresetWasModified() || rackPresets().getCurrentPresetWasModified(); }

    TheDrovaneProcessor processor;
    // Points at a macro held by the rack's parameter manager, so it is valid only as long as
    // processor and is not deleted here.
    Quorvex::MacroParameter* macro = nullptr;
};

TEST_F (WrapperPresetMarking, ChangesDuringPrepareOrLoadingMarkNothing)
{
    // The flag is raised by hand to imitate a change that arrives while prepareToPlay is running;
    // loadingState below does the same for a state being loaded.
    processor.insidePrepareToPlay = true;
    macro->setValueNotifyingHost (0.3f);
    processor.insidePrepareToPlay = false;
    EXPECT_FALSE (anyMarked());

    processor.loadingState = true;
    macro->setValueNotifyingHost (0.4f);
    processor.loadingState = false;
    EXPECT_FALSE (anyMarked());

    // The same parameter marks both presets once the flags are down, so the silence above is owed
    // to the flags and not to a parameter that never marks. Each step uses a new value, because an
    // unchanged one might not count.
    macro->setValueNotifyingHost (0.5f);
    EXPECT_TRUE (creatorPresets().getCurrentPresetWasModified());
    EXPECT_TRUE (rackPresets().getCurrentPresetWasModified());
}

// JUCE's LV2 client restates the bypass value before every block.
TEST_F (WrapperPresetMarking, OnlyANewBypassValueMarks)
{
    auto* bypass = processor.getBypassParameter();
    ASSERT_NE (bypass, nullptr);

    // Sends the present value again three times; notifying alone, without a new value, must not
    // mark.
    for (int block = 0; block < 3; ++block)
        bypass->setValueNotifyingHost (bypass->getValue());

    EXPECT_FALSE (anyMarked());

    bypass->setValueNotifyingHost (1.0f);
    EXPECT_TRUE (creatorPresets().getCurrentPresetWasModified());
    EXPECT_TRUE (rackPresets().getCurrentPresetWasModified());

    // Clearing first makes the repeated 1.0 visible: the remembered value must have moved on to
    // 1.0 with the change above, or this would mark.
    clearMarkers();
    bypass->setValueNotifyingHost (1.0f);
    EXPECT_FALSE (anyMarked());

    // Going back to the earlier value is a change again.
    bypass->setValueNotifyingHost (0.0f);
    EXPECT_TRUE (anyMarked());
}

TEST_F (WrapperPresetMarking, MeterParametersNeverMark)
{
    using Category = juce::AudioProcessorParameter::Category;

    // The two non-meter categories show that the parameter and its listener path work, so the
    // false rows really are owed to the category.
    const struct { Category category; bool marks; } cases[] {
        { juce::AudioProcessorParameter::inputMeter,                          false },
        { juce::AudioProcessorParameter::outputMeter,                         false },
        { juce::AudioProcessorParameter::compressorLimiterGainReductionMeter, false },
        { juce::AudioProcessorParameter::expanderGateGainReductionMeter,      false },
        { juce::AudioProcessorParameter::analysisMeter,                       false },
        { juce::AudioProcessorParameter::otherMeter,                          false },
        { juce::AudioProcessorParameter::genericParameter,                    true  },
        { juce::AudioProcessorParameter::inputGain,                           true  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "category 0x" << std::hex << (int) c.category);

        // The category's number in the id keeps the ids distinct, as the parameters pile up in one
        // processor over the loop. addParameter takes ownership, hence the plain new.
        auto* parameter = new juce::AudioParameterFloat (juce::ParameterID ("meter" + juce::String ((int) c.category), 1),
                                                         "Meter", juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f,
                                                         juce::AudioParameterFloatAttributes().withCategory (c.category));
        processor.addParameter (parameter);
        // Cleared after adding, so neither the new parameter nor the previous case can leave a
        // marker that passes for this case's result.
        clearMarkers();

        parameter->setValueNotifyingHost (0.7f);

        EXPECT_EQ (creatorPresets().getCurrentPresetWasModified(), c.marks);
        EXPECT_EQ (rackPresets().getCurrentPresetWasModified(), c.marks);
    }
}

TEST_F (WrapperPresetMarking, AChangeInsideAGestureMarksTheCurrentPreset)
{
    QeltaTest::TemporaryFolder folder;
    // A current file gives the preset a name, to which the "*" can be added later.
    creatorPresets().setCurrentPresetFile (folder.file ("Current.qeltapreset"));
    creatorPresets().updateCurrentPresetName();
    EXPECT_EQ (creatorPresets().getCurrentPresetName(), "Current");

    // Begin, value and end follow the pattern of a user moving a control; the marking must come
    // through with a gesture open.
    macro->beginChangeGesture();
    macro->setValueNotifyingHost (0.25f);
    macro->endChangeGesture();

    EXPECT_TRUE (creatorPresets().getCurrentPresetWasModified());
    EXPECT_TRUE (rackPresets().getCurrentPresetWasModified());

    // The markers are set as soon as the change returns, but the displayed name follows on the
    // message loop.
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return creatorPresets().getCurrentPresetName() == "Current*"; }));
}

TEST_F (WrapperPresetMarking, ChangesWhileTheRackLoadsLeaveTheRackPresetAlone)
{
    // This is the rack's own flag, not the wrapper's loadingState. It holds back the rack preset's
    // marker only, since for the creator preset a newly loaded rack is still a change.
    processor.getRack()->loading = true;
    macro->setValueNotifyingHost (0.6f);
    processor.getRack()->loading = false;

    EXPECT_TRUE (creatorPresets().getCurrentPresetWasModified());
    EXPECT_FALSE (rackPresets().getCurrentPresetWasModified());
}

//==============================================================================
TEST (WrapperClientExtensions, AppearOnceTheRackHasItsAggregateGainReduction)
{
    // A TUID is an array, which cannot be initialised by copying another, so the interface id is
    // bound by reference.
    static constexpr const Steinberg::TUID& gainReductionIid = INLINE_UID_OF (Presonus::IGainReductionInfo);

    Quorvex::FxRack::AggregateGainReductionParameter aggregate; // outlives the processor
    TheDrovaneProcessor processor;
    auto& manager = processor.getRack()->getGainReductionParameterManager();

    // The built-in rack's gain-reduction modules give the rack its aggregate at once; a rack
    // without one shows the host no extension.
    ASSERT_NE (manager.aggregateParameter, nullptr);
    auto* builtIn = manager.aggregateParameter;
    const auto owned = manager.ownsAggregateParameter;
    manager.ownsAggregateParameter = false;
    manager.aggregateParameter = nullptr;

    // Starts as a non-null pointer, so finding null after the failed query shows that the query
    // cleared it.
    int dummy = 0;
    void* object = &dummy;

    EXPECT_EQ (processor.getVST3ClientExtensions(), nullptr);
    EXPECT_EQ (processor.queryIEditController (gainReductionIid, &object), -1);
    EXPECT_EQ (object, nullptr);
    // Asked again after the query, to show that a failed query does not bring the extension into
    // being.
    EXPECT_EQ (processor.getVST3ClientExtensions(), nullptr);

    // From here on the rack has an aggregate, and the extension must appear without the processor
    // being built or prepared again.
    manager.aggregateParameter = &aggregate;

    auto* extensions = processor.getVST3ClientExtensions();
    ASSERT_NE (extensions, nullptr);
    // Repeated calls must return the same object, because a host may hold on to the pointer.
    EXPECT_EQ (processor.getVST3ClientExtensions(), extensions);
    EXPECT_EQ (processor.getVST3ClientExtensions(), extensions);

    EXPECT_EQ (processor.queryIEditController (gainReductionIid, &object), 0);
    ASSERT_NE (object, nullptr);

    // The aggregate is a linear factor while the host reads decibels: 0.5 becomes 20 * log10
    // (0.5), about -6.02 dB. Setting it after the query shows that the interface reads the value
    // live.
    aggregate.setAggregateValue (0.5f);
    EXPECT_NEAR (static_cast<Presonus::IGainReductionInfo*> (object)->getGainReductionValueInDb(),
                 20.0 * std::log10 (0.5), 1.0e-6);

    // Hand the manager its own aggregate back before the processor goes.
    manager.aggregateParameter = builtIn;
    manager.ownsAggregateParameter = owned;
}

} // namespace
