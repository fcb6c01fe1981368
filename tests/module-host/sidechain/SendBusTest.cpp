/*
 * Checks a send's observable behaviour: its naming and listener notifications, its saved state,
 * the copying of block channels into its own two-channel buffer, and the feeding of an attached
 * plot source. Input blocks have a different value in each channel, so an expected number also
 * tells which channel it came from. The listener records callbacks as text for whole sequences to
 * be compared, and the plot source can stall inside its prepare, which lets a test process a block
 * while another thread is busy with that source.
 */
#include "module-host/sidechain/SendBus.h"

#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
using Quorvex::extdsp_Send;
using Quorvex::TheOrlith::DspSource;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;

// Takes juce::String items, so an expected list can mix plain literals with concatenated strings
// that contain a generated id.
juce::StringArray texts (std::initializer_list<juce::String> items)
{
    juce::StringArray result;

    for (const auto& item : items)
        result.add (item);

    return result;
}

/** Every notification a send gives, in order, as text. */
struct RecordingListener : extdsp_Send::Listener
{
    void sendNameChanged (const juce::String& name) override      { events.add ("name:" + name); }
    void sendIdChanged (const juce::Uuid& id) override             { events.add ("id:" + id.toString()); }
    void sendNameAboutToChange (const juce::String& name) override { events.add ("nameAboutToChange:" + name); }
    void sendIdAboutToChange (const juce::Uuid& id) override       { events.add ("idAboutToChange:" + id.toString()); }

    juce::StringArray events;
};

/** A plot source that counts what it is given; its prepare can be held up to keep the
    send's plot-source flag taken. */
struct TestPlotSource : DspSource
{
    // Runs in the most derived destructor, while the fields still exist. After it, a test below
    // expects the send to report no attached source.
    ~TestPlotSource() override { notifyDeletionCheckers(); }

    void setName (const juce::String& newName) override { name = newName; }
    juce::String getName() const override               { return name; }
    void pushBlock (const juce::AudioBuffer<double>& block) override
    {
        ++pushes;
        // Reads channel 0, sample 0, so the block pushed must not be empty. The value shows which
        // input channel reached the source first.
        lastFirstSample = block.getSample (0, 0);
    }

    void prepareToPlay (double rate, int size) override
    {
        preparedRate = rate;
        preparedSize = size;
        // Set after the rate and size are stored and before the wait, so a test that sees it true
        // knows the call is under way.
        inPrepare = true;

        // Spins until another thread clears the flag. A test that sets it must run this call on a
        // second thread, or it would wait for itself forever.
        while (holdPrepare.load())
            std::this_thread::yield();

        inPrepare = false;
    }

    juce::String name;
    std::atomic<int> pushes { 0 };
    double lastFirstSample = 0.0, preparedRate = 0.0;
    int preparedSize = 0;
    std::atomic<bool> holdPrepare { false }, inPrepare { false };
};

/** A block whose channel c holds (c + 1) * 0.1 + i * 1e-4. */
juce::AudioBuffer<double> makeBlock (int numChannels, int numSamples = blockSize)
{
    juce::AudioBuffer<double> block (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            block.setSample (c, i, (c + 1) * 0.1 + i * 1.0e-4);

    return block;
}

juce::ValueTree stateTreeOf (extdsp_Send& send)
{
    // Starts empty, so the tree begins at the first byte, where readFromData expects it.
    juce::MemoryBlock bytes;
    send.getStateInformation (bytes);
    return juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
}

//==============================================================================
TEST (SendBus, DisplayNameIsTheSendNameOrTheIdAndEveryRenameNotifies)
{
    extdsp_Send send;
    const auto id = send.getUuid();
    const auto idForm = "Send " + id.toString();

    EXPECT_FALSE (id.isNull());
    EXPECT_EQ (id.toString().length(), 32);
    EXPECT_TRUE (id.toString().containsOnly ("0123456789abcdef"));
    EXPECT_EQ (send.getName(), idForm);
    // Asks again through the base type, so both routes to the name must agree.
    EXPECT_EQ (static_cast<const KT::SidechainSource&> (send).getName(), idForm);

    RecordingListener listener;
    send.addListener (&listener);
    EXPECT_EQ (listener.events, texts ({ "id:" + id.toString(), "name:" + idForm })) << "told at registration";

    // Drops the two events from registration, leaving only those caused by the renames.
    listener.events.clear();
    send.setSendName ("Vocal Bus");
    // The same name again on purpose: a rename that changes nothing still gives a full pair of
    // events.
    send.setSendName ("Vocal Bus");
    send.setSendName ({});
    // The two events carry different things. The one before the change holds the stored send name,
    // empty at first, while the one after holds the display name, which falls back to the id form
    // once the send name is empty.
    EXPECT_EQ (listener.events, texts ({ "nameAboutToChange:", "name:Vocal Bus",
                                                     "nameAboutToChange:Vocal Bus", "name:Vocal Bus",
                                                     "nameAboutToChange:Vocal Bus", "name:" + idForm }));
    EXPECT_EQ (send.getName(), idForm);

    // A second registration adds no second entry, but tells the listener again.
    send.addListener (&listener);
    // Cleared only after the second registration, since that call adds events of its own.
    listener.events.clear();
    send.setSendName ("Once");
    // One pair of events means one entry in the list; a duplicate entry would give four.
    EXPECT_EQ (listener.events.size(), 2);

    send.removeListener (&listener);
    send.setSendName ("Unheard");
    // Still the two from before, because the removed listener hears nothing of the last rename.
    EXPECT_EQ (listener.events.size(), 2);
}

TEST (SendBus, StateCarriesNameAndIdAndALoadAnnouncesTheNewId)
{
    extdsp_Send original;
    const auto fresh = stateTreeOf (original);
    EXPECT_EQ (fresh.getType().toString(), "extdsp_Send");
    // In an unnamed send the two properties differ: "name" holds the fixed text "Send", and
    // "sendName" is what the user set, here nothing.
    EXPECT_EQ (fresh.getProperty ("name").toString(), "Send");
    EXPECT_EQ (fresh.getProperty ("sendName").toString(), "");
    EXPECT_EQ (fresh.getProperty ("uuid").toString(), original.getUuid().toString());

    original.setSendName ("Delay Send");

    // The state is appended to what the block already holds.
    juce::MemoryBlock bytes ("head", 4);
    original.getStateInformation (bytes);
    ASSERT_GT (bytes.getSize(), 4u);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), 4), "head");

    extdsp_Send copy;
    // Kept before the load, because the event that announces the change carries the old id.
    const auto replaced = copy.getUuid();
    RecordingListener listener;
    copy.addListener (&listener);
    listener.events.clear();

    // Skips the four leading bytes, so the send receives exactly what it wrote.
    copy.setStateInformation (static_cast<const char*> (bytes.getData()) + 4, (int) bytes.getSize() - 4);
    EXPECT_EQ (copy.getUuid(), original.getUuid());
    EXPECT_EQ (copy.getName(), "Delay Send");
    // The order matters as well as the content: the name pair comes first, then the id pair.
    EXPECT_EQ (listener.events, texts ({ "nameAboutToChange:", "name:Delay Send",
                                                     "idAboutToChange:" + replaced.toString(),
                                                     "id:" + original.getUuid().toString() }));

    // A state without an id gives the null id.
    juce::ValueTree withoutId ("extdsp_Send");
    withoutId.setProperty ("sendName", "Nameless", nullptr);
    juce::MemoryOutputStream stream;
    withoutId.writeToStream (stream);
    listener.events.clear();
    copy.setStateInformation (stream.getData(), (int) stream.getDataSize());
    EXPECT_TRUE (copy.getUuid().isNull());
    // The load gives four events, two for the name and two for the id, so index 3 is the new id.
    // With fewer events StringArray returns an empty string, and the check fails without reading
    // out of bounds.
    EXPECT_EQ (listener.events[3], "id:" + juce::Uuid::null().toString());
}

//==============================================================================
struct BlockCase
{
    // Becomes the suffix of the test's name, so it must be unique and use only characters
    // GoogleTest accepts there.
    const char* name;
    int blockChannels;
    bool blockMarkedClear;
    double expectedLeft, expectedRight;   // sample 0 of the send's two channels
};

class SendBusBlocks : public testing::TestWithParam<BlockCase> {};

TEST_P (SendBusBlocks, CopyTheSendChannelsAndClearWhatTheBlockLacks)
{
    const auto& c = GetParam();
    extdsp_Send send;
    send.prepareToPlay (sampleRate, blockSize);
    // These stop the test on failure, because the sample reads below rely on both sizes.
    ASSERT_EQ (send.buffer.getNumChannels(), 2);
    ASSERT_EQ (send.buffer.getNumSamples(), blockSize);

    // Something old in the buffer first, so that clearing shows.
    auto previous = makeBlock (4);
    juce::MidiBuffer midi;
    // Leaves 0.3 and 0.4 at the start of the send's channels. A channel that the second call
    // failed to clear would still show them where a case expects 0.0.
    send.processBlock (previous, midi);

    auto block = makeBlock (c.blockChannels);

    if (c.blockMarkedClear)
        block.clear();

    send.processBlock (block, midi);
    // The comparison allows a few units in the last place, which is needed because 3 * 0.1 in
    // double precision is not exactly 0.3.
    EXPECT_DOUBLE_EQ (send.buffer.getSample (0, 0), c.expectedLeft);
    EXPECT_DOUBLE_EQ (send.buffer.getSample (1, 0), c.expectedRight);
    // Checks the far end too, so that a partial copy or clear is caught: 0.4063 where the channel
    // was copied, 0.0 where it was cleared.
    EXPECT_DOUBLE_EQ (send.buffer.getSample (1, blockSize - 1), c.expectedRight == 0.0 ? 0.0 : 0.4 + (blockSize - 1) * 1.0e-4);
}

INSTANTIATE_TEST_SUITE_P (SendBus, SendBusBlocks, testing::Values (
    BlockCase { "fourChannels",      4, false, 0.3, 0.4 },
    BlockCase { "threeChannels",     3, false, 0.3, 0.0 },
    BlockCase { "twoChannels",       2, false, 0.0, 0.0 },
    BlockCase { "markedClear",       4, true,  0.0, 0.0 }),
    [] (const testing::TestParamInfo<BlockCase>& info) { return std::string (info.param.name); });

TEST (SendBus, BlocksLongerThanPreparedAndSinglePrecisionStayInBounds)
{
    extdsp_Send send;
    send.prepareToPlay (sampleRate, blockSize);
    juce::MidiBuffer midi;

    auto longBlock = makeBlock (4, blockSize * 3);
    send.processBlock (longBlock, midi);
    EXPECT_EQ (send.buffer.getNumSamples(), blockSize);
    // Shows that the first 64 samples are kept: the buffer ends at 0.3063, while the end of the
    // 192-sample block would be 0.3191.
    EXPECT_DOUBLE_EQ (send.buffer.getSample (0, blockSize - 1), 0.3 + (blockSize - 1) * 1.0e-4);

    juce::AudioBuffer<float> floats (4, blockSize);
    // A new AudioBuffer has undefined contents. Writing the sample afterwards also takes the
    // cleared flag off again, so the block does not count as silent.
    floats.clear();
    floats.setSample (3, 7, 0.5f);
    send.processBlock (floats, midi);
    // Input channel 3 lands in the send's channel 1. The value 0.5 is exact in both precisions, so
    // the conversion adds no rounding.
    EXPECT_DOUBLE_EQ (send.buffer.getSample (1, 7), 0.5);
    EXPECT_EQ (floats.getSample (3, 7), 0.5f) << "the block comes back as it was";
}

//==============================================================================
TEST (SendBus, FeedsItsPlotSourceAndForgetsItWhenEitherGoes)
{
    // Both objects are held by pointer so that the test can choose which is destroyed first.
    auto send = std::make_unique<extdsp_Send>();
    send->setSendName ("Vox");

    auto source = std::make_unique<TestPlotSource>();
    send->attachPlotSource (source.get());
    // Attaching alone passes the name on, with no rename needed.
    EXPECT_EQ (source->name, "Vox");

    send->prepareToPlay (sampleRate, blockSize);
    EXPECT_EQ (source->preparedRate, sampleRate);
    EXPECT_EQ (source->preparedSize, blockSize);

    juce::MidiBuffer midi;
    auto block = makeBlock (4);
    send->processBlock (block, midi);
    EXPECT_EQ (source->pushes.load(), 1);
    // The source receives the send's own left channel, which came from input channel 2; input
    // channel 0 would have given 0.1.
    EXPECT_DOUBLE_EQ (source->lastFirstSample, 0.3);

    send->setSendName ({});
    EXPECT_EQ (source->name, "") << "the plot source gets the send name itself";

    // The source goes first: the send stops feeding it.
    source.reset();
    EXPECT_EQ (send->getAttachedPlotSource(), nullptr);
    // Must run without touching the destroyed source.
    send->processBlock (block, midi);

    // The send goes first: the source no longer calls it back when it goes.
    auto second = std::make_unique<TestPlotSource>();
    send->attachPlotSource (second.get());
    send.reset();
    second.reset();
}

TEST (SendBus, ABusyPlotSourceSkipsTheBlockButTheBufferStillFollows)
{
    extdsp_Send send;
    TestPlotSource source;
    send.attachPlotSource (&source);
    // The hold flag is still false here, so this first prepare returns normally on the test's own
    // thread.
    send.prepareToPlay (sampleRate, blockSize);

    // Another thread holds the plot-source flag while the plot source prepares.
    source.holdPrepare = true;
    std::thread preparer ([&] { send.prepareToPlay (sampleRate, blockSize); });

    // Waits until the other thread is inside the source's prepare; processing earlier might find
    // the source free and push the block.
    while (! source.inPrepare.load())
        std::this_thread::yield();

    juce::MidiBuffer midi;
    auto block = makeBlock (4);
    const auto pushesBefore = source.pushes.load();

    bool clean = false;
    {
        // The guard covers only the call under test. Its result is copied out within the scope and
        // checked later, so the assertion's own work is not measured.
        QeltaTest::RealtimeGuard guard;
        send.processBlock (block, midi);
        clean = guard.clean();
    }

    // Must come before the join, since the other thread spins until the flag clears.
    source.holdPrepare = false;
    preparer.join();

    EXPECT_TRUE (clean) << "the audio thread never waits for the flag";
    EXPECT_EQ (source.pushes.load(), pushesBefore);
    // The copy into the buffer does not depend on the plot source being free; only the push is
    // skipped.
    EXPECT_DOUBLE_EQ (send.buffer.getSample (1, 0), 0.4);

    send.processBlock (block, midi);
    // With the other thread joined the source is free again, so exactly one more push arrives.
    EXPECT_EQ (source.pushes.load(), pushesBefore + 1);
    // Locals are destroyed in reverse order, so the source goes before the send; detaching first
    // ends the link while both exist.
    send.attachPlotSource (nullptr);
}

TEST (SendBus, ProcessBlockIsRealtimeSafe)
{
    extdsp_Send send;
    TestPlotSource source;
    send.attachPlotSource (&source);
    send.prepareToPlay (sampleRate, blockSize);

    // Blocks are made before the measured part because creating them allocates. The four-channel
    // one takes the copying path and the two-channel one the clearing path.
    auto four = makeBlock (4), two = makeBlock (2);
    juce::AudioBuffer<float> floats (4, blockSize);
    floats.clear();
    juce::MidiBuffer midi;
    send.processBlock (floats, midi);   // the float path sizes its scratch once

    QeltaTest::expectRealtimeSafe ([&]
    {
        // Alternates the three kinds of block over eight rounds, so switching between them is
        // covered and not just repeating one.
        for (int i = 0; i < 8; ++i)
        {
            send.processBlock (four, midi);
            send.processBlock (two, midi);
            send.processBlock (floats, midi);
        }
    }, "the send's processBlock");

    send.attachPlotSource (nullptr);
}

} // namespace
