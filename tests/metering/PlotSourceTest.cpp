/*
 * Checks how blocks, preparation calls, channel counts and the news of destruction pass from a
 * plot source or a meter hub to registered listeners. Senders try the list's lock and drop the
 * block if it is taken, so the audio side does not wait. Recorder and HubListener count or log
 * what reaches them, and recorders sharing one log also show the order between them. A source
 * reports its own end to the listeners still registered, so the recorders are declared before it
 * and outlive it.
 */
#include "metering/MeterProcessor.h"
#include "metering/TheVelmoraPlotSource.h"

#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <thread>

using Quorvex::TheOrlith::DspSource;
using Quorvex::TheOrlith::TheVelmoraPlotSource;

/*  The hand-over points between the audio side and the GUI: plot sources and meter hubs. */

namespace
{
    /** Records what a source tells it, in order, into a shared log. */
    struct Recorder : TheVelmoraPlotSource::Listener
    {
        Recorder (juce::StringArray& logToUse, juce::String nameToUse) : log (logToUse), name (std::move (nameToUse)) {}

        void newBlock (TheVelmoraPlotSource&, const juce::AudioBuffer<double>& block) override
        {
            ++blocks;
            lastSample = block.getSample (0, 0);
        }

        void prepare (TheVelmoraPlotSource& source, int blockSize, double sampleRate) override
        {
            // The listener receives the block size first and the sample rate second, the reverse
            // of prepareToPlay's arguments, so 44100 and 256 are logged as "256 44100".
            log.add (name + " prepare " + juce::String (blockSize) + " " + juce::String (sampleRate));

            if (pushFromPrepare)
                source.pushBlock (block);
        }

        void sourceDeleted (TheVelmoraPlotSource& source) override
        {
            // The suffix appears only if a test has set `weak` and the reference still resolves
            // during this call, which shows that listeners are told before weak references are
            // cleared.
            log.add (name + " deleted" + (weak.get() == &source ? " (still referenced)" : ""));
        }

        juce::StringArray& log;
        juce::String name;
        int blocks = 0;
        double lastSample = 0.0;
        bool pushFromPrepare = false;
        juce::AudioBuffer<double> block { 1, 4 };
        juce::WeakReference<TheVelmoraPlotSource> weak;
    };

    struct Checker : DspSource::DeletionChecker
    {
        explicit Checker (juce::StringArray& logToUse) : log (logToUse) {}
        void dspSourceDeleted (DspSource*) override { log.add ("checker told"); }
        juce::StringArray& log;
    };

    juce::AudioBuffer<double> blockOf (double value, int channels = 2, int samples = 8)
    {
        juce::AudioBuffer<double> block (channels, samples);

        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), value, samples);

        return block;
    }
}

TEST (PlotSource, PushesReachEveryListenerOnceWithoutAllocatingOrBlocking)
{
    juce::StringArray log;
    Recorder a (log, "a"), b (log, "b"); // outlive the source, which tells them it goes
    TheVelmoraPlotSource source;
    // Asks through the const base type, the view that code knowing only a DspSource has of it.
    const DspSource& asSource = source;
    EXPECT_FALSE (asSource.hasListeners()) << "pushers skip making blocks on this answer";

    source.addListener (&a);
    source.addListener (&a);      // twice: one entry
    source.addListener (&b);
    EXPECT_EQ (source.getNumListeners(), 2);
    EXPECT_TRUE (asSource.hasListeners());

    source.removeListener (nullptr);
    EXPECT_EQ (source.getNumListeners(), 2) << "removing an absent listener changes nothing";

    const auto block = blockOf (0.25);
    // The block is made beforehand because creating it allocates; only the push itself runs under
    // the guard.
    EXPECT_TRUE (QeltaTest::runsRealtimeSafe ([&] { source.pushBlock (block); }));
    EXPECT_EQ (a.blocks, 1);
    EXPECT_EQ (b.blocks, 1);
    EXPECT_DOUBLE_EQ (b.lastSample, 0.25);
    EXPECT_EQ (source.numChannels.load(), 2);

    source.removeListener (&a);
    // One of two listeners is gone, so the answer must still be true: it follows the whole list
    // and not the latest removal.
    EXPECT_TRUE (asSource.hasListeners());
    source.removeListener (&b);
    EXPECT_FALSE (asSource.hasListeners());
}

TEST (PlotSource, PrepareReachesListenersAndABlockMeetingABusyLockIsDropped)
{
    juce::StringArray log;
    Recorder a (log, "a"); // outlives the source, which tells it it goes
    TheVelmoraPlotSource source;
    source.addListener (&a);

    // A push while the list is being walked finds the lock held: that block is dropped.
    a.pushFromPrepare = true;
    // Walks the list and so calls the recorder's prepare, whose push then meets the held lock. It
    // has to give up there, since waiting on its own caller would never end.
    source.prepareToPlay (44100.0, 256);
    EXPECT_EQ (log, juce::StringArray ({ "a prepare 256 44100" }));
    EXPECT_EQ (a.blocks, 0);
    EXPECT_EQ (source.getSampleRate(), 44100.0);
    EXPECT_EQ (source.getBlockSize(), 256);

    // The next block reaches everyone.
    source.pushBlock (blockOf (0.5));
    EXPECT_EQ (a.blocks, 1);
}

TEST (PlotSource, TheKitSeesAPlotSourceItCanPrepareWhosePushAndPathsDoNothing)
{
    // The canvas's registry and the kit handle the source as the kit's plot source: its
    // preparation is the source's own, while the kit's float push and path drawing are unused.
    juce::StringArray log;
    Recorder a (log, "a");
    TheVelmoraPlotSource source;
    source.addListener (&a);
    foleys::MagicPlotSource& kitSource = source;

    kitSource.prepareToPlay (48000.0, 64);
    EXPECT_EQ (log, juce::StringArray ({ "a prepare 64 48000" }));
    EXPECT_EQ (source.getBlockSize(), 64);

    juce::AudioBuffer<float> floats (2, 8);
    floats.clear();
    kitSource.pushSamples (floats);
    EXPECT_EQ (a.blocks, 0) << "only the double-precision path reaches listeners";

    juce::Path path, filled;
    juce::Component plot;
    kitSource.createPlotPaths (path, filled, { 0.0f, 0.0f, 100.0f, 50.0f }, plot);
    EXPECT_TRUE (path.isEmpty());
    EXPECT_TRUE (filled.isEmpty());

    EXPECT_TRUE (kitSource.isActive());
    EXPECT_EQ (kitSource.getBackgroundJob(), nullptr) << "no source here gives the visualiser thread work";
}

TEST (PlotSource, DestructionTellsListenersThenCheckersThenClearsWeakReferences)
{
    juce::StringArray log;
    Recorder a (log, "a"), b (log, "b");
    Checker checker (log);
    juce::WeakReference<TheVelmoraPlotSource> outside;

    {
        TheVelmoraPlotSource source;
        // All three references are set before destruction: two show that the source can still be
        // reached while listeners are told, and the outer one that it is cleared afterwards.
        a.weak = b.weak = outside = &source;
        source.addListener (&a);
        source.addListener (&b);
        source.addDeletionChecker (&checker);
        // Added twice, yet the log must hold a single "checker told".
        source.addDeletionChecker (&checker);
    }

    EXPECT_EQ (log, juce::StringArray ({ "a deleted (still referenced)", "b deleted (still referenced)", "checker told" }));
    EXPECT_EQ (outside.get(), nullptr);
}

TEST (PlotSource, NameIsReadWholeWhileAnotherThreadRenamesIt)
{
    TheVelmoraPlotSource source;
    // The names are 240 and 280 characters long and share no word, so a mixture of the two, or one
    // name cut to the other's length, equals neither and counts as torn.
    const juce::String first = juce::String::repeatedString ("first ", 40), second = juce::String::repeatedString ("second ", 40);
    source.setName (first);
    std::atomic<bool> stop { false };

    std::thread writer ([&]
    {
        for (int i = 0; i < 20000; ++i)
            source.setName (i % 2 == 0 ? second : first);

        stop = true;
    });

    int reads = 0, torn = 0;

    // Reads at least 1000 times even if the writer finishes first, and goes on for as long as it
    // is still renaming.
    while (! stop.load() || reads < 1000)
    {
        const auto name = source.getName();
        torn += (name != first && name != second) ? 1 : 0;
        ++reads;
    }

    // Joined before the locals it captured by reference go out of scope; destroying a thread that
    // is still joinable would end the program.
    writer.join();
    EXPECT_EQ (torn, 0);
}

//==============================================================================
namespace
{
    struct HubListener : KT::Meters::Processor::Listener
    {
        void numChannelsChanged (int n) override { channels.add (n); }
        void newAudioBlock (const juce::AudioBuffer<double>&) override { ++blocks; }
        juce::Array<int> channels;
        int blocks = 0;
    };
}

TEST (MeterHub, FansBlocksOutUnderOneTryAndTellsChannelCounts)
{
    KT::Meters::Processor hub;
    HubListener listener;
    juce::Array<int> callbackCounts;
    // The hub reports a channel count in two ways, through this callback and to its listeners, and
    // each must deliver the 2 exactly once.
    hub.onNumChannelsChanged = [&] (int n) { callbackCounts.add (n); };
    hub.addListener (&listener);
    hub.addListener (&listener);

    hub.setNumChannels (2);
    EXPECT_EQ (hub.getNumChannels(), 2);
    EXPECT_EQ (callbackCounts, juce::Array<int> ({ 2 }));
    EXPECT_EQ (listener.channels, juce::Array<int> ({ 2 }));

    const auto block = blockOf (0.5);
    EXPECT_TRUE (QeltaTest::runsRealtimeSafe ([&] { EXPECT_TRUE (hub.tryCallListeners (block)); }));
    EXPECT_EQ (listener.blocks, 1) << "one entry however often it was added";

    // Held by someone else: the block is not metered, and nothing waits.
    ASSERT_TRUE (hub.tryLock());
    EXPECT_FALSE (hub.tryCallListeners (block));
    hub.unlock();
    EXPECT_EQ (listener.blocks, 1);

    // The listener is destroyed before the hub, so removing it also leaves the hub no pointer to
    // an object that is gone.
    hub.removeListener (&listener);
    hub.tryCallListeners (block);
    EXPECT_EQ (listener.blocks, 1);
}
