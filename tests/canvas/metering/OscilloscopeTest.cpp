/*
 * Drives the scope at two levels. The engine tests use a bare Processor and Display: samples go in
 * through pushSamples, renderTraces consumes them at a given time, and the result is read from the
 * engine's fields or from a snapshot's pixels. The canvas tests build the item from a node and
 * feed it through plot sources, with a block counter that marks which pushes belong to the same
 * audio block. Audio has to be pushed before the render step that is meant to draw it, and the
 * first step only starts the clock, so the drawing tests render at least twice. The tests that
 * count waiting samples do not render, because a render step would consume what they count.
 */
#include "canvas/metering/OscilloscopeComponent.h"

#include "support/CanvasTestSupport.h"
#include "support/Display.h"
#include "support/MessageLoop.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Quorvex::TheOrlith;
using namespace QeltaTest;
using Quorvex::FxRack::SendPlotSource;

/*  The oscilloscope: its engine's buffers and preparation, the item's block assembly on
    the audio thread, its options, and the trace of a known signal on screen (under Xvfb,
    checked by pixels). Render steps are given their times, so nothing here depends on the
    clock. */

namespace
{
    constexpr double rate = 48000.0;

    // The start index sets the phase, so consecutive blocks join without a jump: at 50 Hz, a block
    // starting at sample 480 begins exactly half a period in. Each channel gets the same values.
    juce::AudioBuffer<double> sineBlock (int start, int samples, double frequency, double level, int channels = 2)
    {
        juce::AudioBuffer<double> block (channels, samples);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                block.setSample (ch, i, level * std::sin (juce::MathConstants<double>::twoPi * frequency * (start + i) / rate));

        return block;
    }

    /** A canvas whose block counter the test moves, with two stereo sources. */
    struct ScopeFixture : ::testing::Test
    {
        ScopeFixture()
        {
            // The sources are registered before any item is built, so an item can find its input
            // by name as soon as the builder creates it.
            state.setParameterFilter ({});
            parent.setSize (800, 600);
            state.addPlotSource ("RackOutputSource", first);
            state.addPlotSource ("RackInputSource", second);
            first->prepareToPlay (rate, 480);
            second->prepareToPlay (rate, 480);
        }

        OscilloscopeComponent& build (juce::ValueTree node)
        {
            auto tree = state.createDefaultGuiTree();
            auto view = tree.getChildWithName ("View");
            // With no layout box and no margin, padding or border, the node's placement becomes
            // the item's bounds unchanged. The pixel and area checks rely on a display of exactly
            // 400 x 200 at the origin.
            view.setProperty ("display", "contents", nullptr);

            for (auto key : { "margin", "padding", "border" })
                view.setProperty (key, 0, nullptr);

            view.appendChild (node, nullptr);
            // A ValueTree is a handle to shared data, so the caller's node stays the one inside
            // the canvas. Properties set on it after the build still reach the item.
            state.getGuiTree() = tree;

            builder = createCanvasBuilder (state);
            builder->setParentComponent (&parent);
            builder->updateComponents();
            auto* item = dynamic_cast<OscilloscopeComponent*> (builder->findGuiItem (node));
            EXPECT_NE (item, nullptr);
            return *item;
        }

        /** One audio block of the rack: the counter moves, then the sources publish. */
        void audioBlock (std::initializer_list<std::pair<SendPlotSource*, const juce::AudioBuffer<double>*>> blocks)
        {
            // The counter moves once for the whole group, before the first push, so blocks from
            // several sources carry the same number and count as one audio block.
            ++blockCount;

            for (auto& [source, block] : blocks)
                source->pushBlock (*block);
        }

        // Samples written but not yet consumed by a render step. Callers compare the value before
        // and after a push.
        static int ready (OscilloscopeComponent& scope) { return scope.getProcessor().channelInfo.fifo->getNumReady(); }

        unsigned long blockCount = 0;
        CanvasTestProcessor processor;
        // The state asks the lambda for the block number whenever it needs it, so moving
        // blockCount is enough to start a new audio block. The builder is declared below the state
        // and the parent and is therefore destroyed before them.
        CanvasState state { processor, [this] { return blockCount; } };
        juce::Component parent;
        std::unique_ptr<CanvasBuilder> builder;
        std::shared_ptr<SendPlotSource> first = std::make_shared<SendPlotSource>(),
                                        second = std::make_shared<SendPlotSource>();
    };
}

//==============================================================================
TEST (OscilloscopeEngine, BuffersFollowThePreparation)
{
    struct Case { double sampleRate; int blockSize; int fifoSize; int minReady; };
    // The minimum is four blocks but not below 1024: 512 gives 2048, while 128 would give 512 and
    // is raised to 1024. The FIFO sizes are powers of two that hold more than two seconds at each
    // rate, for example 131072 / 48000 = 2.7 s.
    const Case cases[] = {
        { 48000.0, 512, 131072, 2048 },
        { 48000.0, 128, 131072, 1024 },
        { 44100.0, 256, 131072, 1024 },
        { 96000.0, 1024, 262144, 4096 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        KT::Oscilloscope::Processor processor;
        KT::Oscilloscope::Display display (processor);
        display.setSize (200, 100);
        auto& info = processor.channelInfo;

        // Before preparation a push writes nothing.
        const juce::AudioBuffer<float> block (2, 64);
        info.pushSamples (block.getArrayOfReadPointers(), 2, 64, nullptr);
        EXPECT_EQ (info.fifo->getNumReady(), 0);

        processor.prepareToPlay (c.sampleRate, c.blockSize);
        EXPECT_EQ (info.fifo->getTotalSize(), c.fifoSize);
        EXPECT_EQ (info.minReadySamples.load(), c.minReady);

        // The FIFO hands out positions that index straight into each trace's ring, so both must
        // have the same length.
        for (auto* trace : info.traces)
            EXPECT_EQ ((int) trace->samples.size(), c.fifoSize);

        info.pushSamples (block.getArrayOfReadPointers(), 2, 64, nullptr);
        EXPECT_EQ (info.fifo->getNumReady(), 64);
    }
}

TEST (OscilloscopeEngine, PreparationOffTheMessageThreadReplacesTheBuffersOnTheMessageThread)
{
    KT::Oscilloscope::Processor processor;
    KT::Oscilloscope::Display display (processor);
    display.setSize (200, 100);
    auto& info = processor.channelInfo;
    const auto* fifoBefore = info.fifo.get();

    // The render step reads the FIFO and the rings on the message thread without a lock:
    // a preparation on another thread must leave them alone there.
    std::thread preparer ([&] { processor.prepareToPlay (rate, 256); });
    preparer.join();

    // The join guarantees that prepareToPlay has returned, yet no message has been dispatched
    // since. The FIFO is therefore still the one-sample placeholder from construction.
    EXPECT_EQ (info.fifo.get(), fifoBefore);
    EXPECT_EQ (info.fifo->getTotalSize(), 1);
    EXPECT_EQ (processor.buffer.getNumSamples(), 256) << "the assembly buffer is sized where prepared";

    ASSERT_TRUE (pumpMessagesUntil ([&] { return info.fifo->getTotalSize() == 131072; }));
    EXPECT_EQ (info.sampleRate.load(), rate);

    // A processor gone before the posted preparation runs is left alone.
    {
        auto gone = std::make_unique<KT::Oscilloscope::Processor>();
        std::thread late ([&] { gone->prepareToPlay (rate, 256); });
        // Joined first, so the processor is not destroyed while prepareToPlay still runs in it.
        // What stays behind is the posted message, which the pump below delivers after the
        // processor is gone. The check is that this pump completes without touching freed memory.
        late.join();
        gone.reset();
    }
    pumpMessages (20);
}

TEST (OscilloscopeDisplay, RendersAtTheScreensRefreshOnlyWhileOnScreen)
{
    KT::Oscilloscope::Processor processor;
    KT::Oscilloscope::Display display (processor);
    display.setSize (200, 100);
    processor.prepareToPlay (rate, 256);
    pumpMessages (50);
    // A lastMs of 0.0 means that no render step has run yet. The wait further down uses the same
    // mark to detect the first one.
    EXPECT_EQ (display.renderTiming.lastMs, 0.0) << "not on screen: no render step";

    if (! QeltaTest::hasDisplay())
        GTEST_SKIP() << QeltaTest::noDisplay;

    display.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    display.setVisible (true);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return display.renderTiming.lastMs != 0.0; }));
    display.removeFromDesktop();
}

namespace
{
    /** An engine with its display of 400 x 200, prepared at 48 kHz, a window of 100 ms and
        only trace 0 drawn; render steps are given their times. */
    struct EngineFixture : ::testing::Test
    {
        EngineFixture()
        {
            display.setSize (400, 200);
            processor.prepareToPlay (rate, 480);
            // 100 ms at 48 kHz is 4800 samples over 400 columns, so a column covers 12 samples or
            // 0.25 ms. The column numbers in the tests below follow from this.
            info.displayTimeSeconds = 0.1;
            // A fully transparent colour keeps the second trace out of the picture, and without
            // the zero line the pixels found by traceRows belong to trace 0.
            info.traces[1]->colour = 0;
            info.traces[0]->drawZeroLine = false;
        }

        // The callback receives the index counted from the first push, not from the start of this
        // block, so a waveform continues smoothly over several calls.
        void push (int numSamples, const std::function<float (int)>& sample)
        {
            juce::AudioBuffer<float> block (2, numSamples);

            for (int i = 0; i < numSamples; ++i)
                block.setSample (0, i, sample (pushed + i));

            block.copyFrom (1, 0, block, 0, 0, numSamples);
            info.pushSamples (block.getArrayOfReadPointers(), 2, numSamples, nullptr);
            pushed += numSamples;
        }

        // Moves the test's clock forward and renders at that time. It starts at 1000 and not at 0,
        // since 0.0 is what lastMs holds before the first step.
        void render (double milliseconds) { info.renderTraces (display.renderTiming, now += milliseconds); }

        /** The rows of a column that hold the trace's colour. */
        juce::Range<int> traceRows (int x)
        {
            // Rows 0 and 199 are skipped to keep clear of the edges. The result runs from the
            // first matching row to one past the last, so gaps between them do not show, and a
            // column without a match gives an empty range.
            const auto shot = display.createComponentSnapshot (display.getLocalBounds(), true, 1.0f);
            int top = -1, bottom = -1;

            for (int y = 1; y < 199; ++y)
                if (const auto c = shot.getPixelAt (x, y); c.getAlpha() > 100 && c.getGreen() > 60 && c.getRed() < 40)
                {
                    top = top < 0 ? y : top;
                    bottom = y + 1;
                }

            return top < 0 ? juce::Range<int>() : juce::Range<int> (top, bottom);
        }

        KT::Oscilloscope::Processor processor;
        KT::Oscilloscope::Display display { processor };
        KT::Oscilloscope::ChannelInfo& info { processor.channelInfo };
        int pushed = 0;
        double now = 1000.0;
    };
}

TEST_F (EngineFixture, AbsoluteModeDrawsTheEnvelopeAsBarsOnADecibelScale)
{
    display.setDisplayMode (2);
    display.setAbsoluteWaveform (true);

    // Full scale for 50 ms, then silence for 45 ms (the envelope released after 5 ms).
    push (2400, [] (int) { return 1.0f; });
    push (2400, [] (int) { return 0.0f; });
    render (0.0);
    render (95.0);

    // 0 dB on a -100..+12 dB scale: 100/112 of the height.
    const auto bar = traceRows (100);
    EXPECT_NEAR (bar.getStart(), 200.0 * (1.0 - 100.0 / 112.0), 2.0);
    EXPECT_GE (bar.getEnd(), 198);
    EXPECT_TRUE (traceRows (300).isEmpty()) << "no height at an envelope of 0";
}

TEST_F (EngineFixture, TriggerModeHoldsAtTheEndUntilASyncPoint)
{
    display.setDisplayMode (1);
    // The bindable value counts from 1 while the modes count from 0, so Trigger is mode 1 and
    // value 2.
    EXPECT_EQ ((int) display.modeValue.getValue(), 2);

    // The first block after construction carries the sync point: the sweep starts there.
    push (4800, [] (int i) { return 0.5f * std::sin ((float) i * 0.01f); });
    render (0.0);
    render (60.0);
    EXPECT_NEAR (info.sweep.phase, 0.6f, 0.01f);

    push (4800, [] (int i) { return 0.5f * std::sin ((float) i * 0.01f); });
    // 60 ms more would take the sweep from 0.6 to 1.2. Without a new sync point it stops at
    // exactly 1.0 instead of wrapping, which is why the comparison needs no tolerance.
    render (60.0);
    EXPECT_EQ (info.sweep.phase, 1.0f) << "held at the end";
    EXPECT_EQ (info.remainingFraction, 0.0f);

    // The 9600 samples pushed cover the 180 ms rendered so far (8640 samples), so it is the hold
    // that stops the sweep and not a lack of data.
    render (60.0);
    EXPECT_EQ (info.sweep.phase, 1.0f) << "no new sync point: still held";
    EXPECT_FALSE (traceRows (200).isEmpty()) << "the picture stays";
}

TEST_F (EngineFixture, FreeModeScrollsTheNewestColumnToTheRightEdge)
{
    // Too little buffered: the step waits for the data to arrive.
    push (1200, [] (int) { return 0.9f; });
    render (0.0);
    render (25.0);
    EXPECT_EQ (info.remainingFraction, 1.0f);

    // Enough: a quarter of the window is drawn, and the sweep stops at a quarter.
    push (1200, [] (int) { return 0.9f; });
    render (25.0);
    ASSERT_NEAR (info.remainingFraction, 0.75f, 0.001f);

    // The image's columns 0..100 show at 300..400, where the newest is at the right edge.
    EXPECT_FALSE (traceRows (380).isEmpty());
    EXPECT_TRUE (traceRows (200).isEmpty());

    display.setDisplayMode (2);   // Static: the same picture in place
    EXPECT_TRUE (traceRows (380).isEmpty()) << "a mode change clears the picture";
}

//==============================================================================
TEST_F (ScopeFixture, InputsAreAssembledIntoOnePushPerAudioBlock)
{
    auto& scope = build (placedNode ("Oscilloscope", { 0, 0, 400, 200 }, { { "Input", "RackOutputSource" } }));
    auto& info = scope.getProcessor().channelInfo;
    EXPECT_EQ (info.numInputs.load(), 1);
    EXPECT_EQ (info.numTraces.load(), 2);
    EXPECT_TRUE (first->hasListener (&scope));

    const auto a = sineBlock (0, 480, 100.0, 0.5), b = sineBlock (0, 480, 200.0, 0.25);
    audioBlock ({ { first.get(), &a } });
    EXPECT_EQ (ready (scope), 480) << "one input: pushed right after its block";
    EXPECT_FLOAT_EQ (info.traces[1]->samples[10], (float) a.getSample (1, 10));

    // A second input: four traces, and nothing is pushed before both delivered.
    scope.getNode().setProperty ("Input2", "RackInputSource", nullptr);
    EXPECT_EQ (info.numInputs.load(), 2);
    EXPECT_EQ (info.numTraces.load(), 4);
    const auto before = ready (scope);

    // The steps of audioBlock are written out here so that the count can be checked between the
    // two pushes.
    ++blockCount;
    first->pushBlock (a);
    EXPECT_EQ (ready (scope), before);
    second->pushBlock (b);
    EXPECT_EQ (ready (scope), before + 480);

    // Nothing has been read and the ring has not wrapped, so the count before the push is also the
    // position where this block begins.
    const auto slot = (size_t) (before + 10);
    // Traces follow the inputs in order, two for each: 0 and 1 from the first, 2 and 3 from the
    // second. At sample 10 the inputs differ, about 0.0653 against 0.0647, so swapped inputs would
    // fail.
    EXPECT_FLOAT_EQ (info.traces[0]->samples[slot], (float) a.getSample (0, 10));
    EXPECT_FLOAT_EQ (info.traces[3]->samples[slot], (float) b.getSample (1, 10));

    // The same block number again (the rack not processing): nothing more is pushed.
    first->pushBlock (a);
    second->pushBlock (b);
    EXPECT_EQ (ready (scope), before + 480);
}

TEST_F (ScopeFixture, TheAudioThreadNeitherAllocatesNorWritesPastThePreparedSize)
{
    auto& scope = build (placedNode ("Oscilloscope", { 0, 0, 400, 200 }, { { "Input", "RackOutputSource" } }));
    // The blocks are filled out here because creating an AudioBuffer allocates, which would count
    // against the push measured below.
    const auto usual = sineBlock (0, 480, 100.0, 0.5);
    const auto longer = sineBlock (0, 8192, 100.0, 0.5);
    const auto wider = sineBlock (0, 480, 100.0, 0.5, 6);

    struct Case { const char* name; const juce::AudioBuffer<double>* block; int pushed; };
    // The sources were prepared for 480 samples and stereo. A block of 8192 is cut to 480, and
    // surplus channels do not change the number of samples pushed.
    const Case cases[] = {
        { "a block of the prepared size",           &usual,  480 },
        { "a block longer than the prepared size",  &longer, 480 },
        { "more channels than a source carries",    &wider,  480 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = ready (scope);
        EXPECT_TRUE (runsRealtimeSafe ([&] { audioBlock ({ { first.get(), c.block } }); }));
        EXPECT_EQ (ready (scope) - before, c.pushed);
    }

    // A push while the engine's channel lock is held elsewhere is dropped, not waited for.
    auto& info = scope.getProcessor().channelInfo;
    const auto before = ready (scope);
    std::thread holder;
    {
        info.channelLock.lock();
        // Despite its name, this thread does the pushing while the test thread holds the lock. It
        // has to be another thread, as a re-entrant lock would let its owner in again. The join
        // comes before the unlock, so a push that waited for the lock would hang the test.
        holder = std::thread ([&] { EXPECT_TRUE (runsRealtimeSafe ([&] { audioBlock ({ { first.get(), &usual } }); })); });
        holder.join();
        info.channelLock.unlock();
    }
    EXPECT_EQ (ready (scope), before);
}

TEST_F (ScopeFixture, OptionsReachTheEngineAndTheDisplay)
{
    auto node = placedNode ("Oscilloscope", { 0, 0, 400, 200 }, { { "Input", "RackOutputSource" } });
    auto& scope = build (node);
    auto& info = scope.getProcessor().channelInfo;
    auto& display = scope.getDisplay();

    struct ModeCase { juce::var value; int mode; };
    // The item's option and the display's own value differ: the option 2 gives mode 0, while
    // modeValue 2 below selects mode 1. Starting with 3 makes the 0 expected for 2 a real change
    // and not a leftover.
    for (const auto& c : { ModeCase { 3, 2 }, ModeCase { 2, 0 }, ModeCase { 1, 0 } })
    {
        node.setProperty ("DisplayMode", c.value, nullptr);
        EXPECT_EQ (info.displayMode.load(), c.mode) << c.value.toString();
    }

    // The display's bindable mode value: 2 selects Trigger, 7 changes nothing.
    display.setDisplayMode (0);
    display.modeValue = 2;
    // A juce::Value notifies its listeners asynchronously and no messages are pumped here, so the
    // callback is called directly.
    display.valueChanged (display.modeValue);
    EXPECT_EQ (info.displayMode.load(), 1);
    EXPECT_EQ (info.sweep.holdAtEnd, 1);
    display.modeValue = 7;
    display.valueChanged (display.modeValue);
    EXPECT_EQ (info.displayMode.load(), 1);

    struct WindowCase { bool sync; const char* signature; double displayTime; double seconds; int num, den; };
    // Without sync the window is DisplayTime in seconds, raised to 0.001 when it is 0, and the
    // signature is not applied. With sync the seconds become 0. Text that is no signature keeps
    // 4/4 and stays synced, whereas a numerator of 0 keeps 4/4 and falls back to DisplayTime.
    const WindowCase windows[] = {
        { false, "1/4", 2.5, 2.5,   4, 4 },
        { false, "1/4", 0.0, 0.001, 4, 4 },
        { true,  "1/8", 8.0, 0.0,   1, 8 },
        { true,  "abc", 8.0, 0.0,   4, 4 },
        { true,  "0/4", 3.0, 3.0,   4, 4 },
    };

    for (const auto& w : windows)
    {
        SCOPED_TRACE (w.signature);
        // Each row starts from 4/4. Otherwise the 1/8 of the third row would still be set when the
        // fourth expects its invalid text to change nothing.
        display.setTimeSignature (4, 4);
        node.setProperty ("DisplayTime", w.displayTime, nullptr);
        node.setProperty ("TimeSignature", w.signature, nullptr);
        node.setProperty ("SyncToBpm", w.sync, nullptr);
        EXPECT_DOUBLE_EQ (info.displayTimeSeconds.load(), w.seconds);
        int num = 0, den = 0;
        display.getTimeSignature (num, den);
        EXPECT_EQ (num, w.num);
        EXPECT_EQ (den, w.den);
    }

    node.setProperty ("InputColour", "ff112233", nullptr);
    EXPECT_EQ (info.traces[0]->colour.load(), 0xff112233u);
    EXPECT_EQ (info.traces[1]->colour.load(), 0xff112233u);

    node.setProperty ("SplitLineStereo", true, nullptr);
    // The two halves share the height with a gap of 10 pixels: (200 - 10) / 2 = 95, so the lower
    // one starts at 105.
    EXPECT_EQ (info.traces[0]->area, juce::Rectangle<int> (0, 0, 400, 95));
    EXPECT_EQ (info.traces[1]->area, juce::Rectangle<int> (0, 105, 400, 95));

    node.setProperty ("Oversampling", 2, nullptr);
    // Areas are measured in image pixels, not in component pixels, so a factor of 2 doubles the
    // gap and the heights along with the width.
    EXPECT_EQ (info.image.getWidth(), 800);
    EXPECT_EQ (info.traces[1]->area, juce::Rectangle<int> (0, 210, 800, 190));

    EXPECT_TRUE (scope.getStatePath().startsWith ("gui:"));
}

//==============================================================================
TEST_F (ScopeFixture, TheTraceOfASineShowsItsLevelAndItsZeroCrossings)
{
    // 50 Hz at half scale over a window of 100 ms: five periods across 400 pixels, so a
    // zero crossing every 40 pixels and the peaks a quarter of the height from the edges.
    auto& scope = build (placedNode ("Oscilloscope", { 0, 0, 400, 200 }, { { "Input", "RackOutputSource" }, { "DisplayMode", 3 },
                                                                       { "DisplayTime", 0.1 }, { "DrawZeroLine", false },
                                                                       { "LineStrength", 2.0 } }));
    auto& display = scope.getDisplay();
    ASSERT_EQ (display.getBounds(), juce::Rectangle<int> (0, 0, 400, 200));

    for (int start = 0; start < 4800; start += 480)
    {
        const auto block = sineBlock (start, 480, 50.0, 0.5);
        audioBlock ({ { first.get(), &block } });
    }

    // Two render steps: the first only starts the clock, the second draws 95 ms.
    scope.getProcessor().channelInfo.renderTraces (display.renderTiming, 1000.0);
    // 95 ms of the 100 ms pushed end at column 380. The scan below stops before 376 to stay clear
    // of the sweep's end, and column 390 must still be empty.
    scope.getProcessor().channelInfo.renderTraces (display.renderTiming, 1095.0);

    const auto shot = display.createComponentSnapshot (display.getLocalBounds(), true, 1.0f);
    const auto isTrace = [&shot] (int x, int y)
    {
        const auto c = shot.getPixelAt (x, y);
        return c.getAlpha() > 100 && c.getGreen() > 60 && c.getRed() < 40 && c.getBlue() < 40;
    };

    int top = 200, bottom = -1, crossings = 0, sign = 0;
    juce::Array<int> crossingColumns;

    for (int x = 2; x < 376; ++x)
    {
        int sum = 0, count = 0;

        for (int y = 1; y < 199; ++y)
            if (isTrace (x, y))
            {
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
                sum += y;
                ++count;
            }

        // This also protects the division below, since a failed ASSERT leaves the test.
        ASSERT_GT (count, 0) << "a gap in the trace at column " << x;
        const auto mean = (double) sum / count;
        // Columns averaging within 5 rows of the centre line count as neither side and leave the
        // last sign in place, so a crossing is counted once, when the trace comes out on the other
        // side. At this slope that is one or two columns after the true crossing, within the
        // tolerance of 4.
        const auto side = mean < 95.0 ? 1 : mean > 105.0 ? -1 : 0;

        if (side != 0 && sign != 0 && side != sign)
        {
            ++crossings;
            crossingColumns.add (x);
        }

        if (side != 0)
            sign = side;
    }

    // Half scale is 50 rows either side of the centre at 100. The tolerance leaves room for the
    // line's width of 2.
    EXPECT_NEAR (top, 50, 3);
    EXPECT_NEAR (bottom, 150, 3);
    // The sine also starts at zero, but no side has been seen by then, so the count begins at
    // column 40 and ends at 360.
    EXPECT_EQ (crossings, 9) << "zero crossings every 10 ms up to 95 ms";

    for (int i = 0; i < crossingColumns.size(); ++i)
        EXPECT_NEAR (crossingColumns[i], 40 * (i + 1), 4);

    // Beyond the sweep nothing is drawn yet.
    for (int y = 1; y < 199; ++y)
        EXPECT_FALSE (isTrace (390, y));
}
