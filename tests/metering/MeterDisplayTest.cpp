/*
 * Feeds blocks through a Processor hub to Display and ValueBoxDisplay, then compares the levels,
 * texts, bounds and redraw requests they report with values worked out here. A step has two
 * halves: tryCallListeners hands a block to the listening displays, and updateDisplayedLevels then
 * turns what has arrived since the last step into the shown level. A step with no new block is a
 * release step. Range, ramp and mode are set before the blocks whose result depends on them. The
 * redraw tests also swap the component's cached image for a recorder, and the last test steps the
 * level through the common tick instead of by hand.
 */
#include "metering/MeterDisplay.h"

#include <gtest/gtest.h>

#include <cmath>

using KT::Meters::Display;
using KT::Meters::Processor;
using KT::Meters::ValueBoxDisplay;

/*  The level display's ballistics (attack, release, peak hold) against their formulas, its
    layout, and the numeric read-out's texts. The level steps are run by hand, one per
    timer tick, so nothing depends on timing. */

namespace
{
    // A constant positive block has the same peak and root mean square, so the expected level is
    // simply the value passed in. The default of two channels is what blockOfEach relies on when
    // it refills channel 1.
    juce::AudioBuffer<double> blockOf (double value, int channels = 2, int samples = 16)
    {
        juce::AudioBuffer<double> block (channels, samples);

        // A new AudioBuffer does not clear its samples, so each channel has to be written before
        // the block can be fed.
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), value, samples);

        return block;
    }

    // Full scale 1.0 gives 0 dB, 0.5 gives -6.02 dB and 0.25 gives -12.04 dB. The amplitude must
    // be above zero, since 0 would give minus infinity.
    double dbOf (double amplitude) { return 20.0 * std::log10 (amplitude); }

    /** A meter hub with a display of the given size listening to it. */
    struct MeterFixture
    {
        explicit MeterFixture (int channels = 2, int width = 40, int height = 200)
        {
            // Runs after both members are built, so the channel count reaches a display that is
            // already attached to the hub.
            hub.setNumChannels (channels);
            display.setSize (width, height);
        }

        void feed (double value) { hub.tryCallListeners (blockOf (value, hub.getNumChannels())); }

        // Declared before the display, which is built from it: members are created in this order
        // and destroyed in reverse, so the hub is there for the display's whole life.
        Processor hub;
        Display display { hub, Display::Vertical, Display::Magnitude };
    };

    /** The release after a peak: progress after k ticks is 1 - u^k with
        u = 0.01^(1 / max(1, rampTime * 30)); the level moves from the peak to the rest. */
    double releaseLevel (double peak, double rest, double rampTime, int ticks)
    {
        // Chosen so that rampTime * 30 ticks leave 1 % of the way. For 0.4 s that is 12 ticks and
        // u = 0.01^(1/12), about 0.681; for 0.1 s it is 3 ticks and u is about 0.215. The inner
        // max keeps the divisor at one tick or more for very short ramps.
        const auto u = std::pow (0.01, 1.0 / std::max (1.0, rampTime * 30.0));
        // The ramp runs on amplitude, not on decibels; callers convert the result with dbOf. For a
        // 0.4 s ramp the first tick covers about 0.319 of the way, so a peak of 1.0 drops to about
        // 0.68, or -3.3 dB.
        const auto progress = 1.0 - std::pow (u, ticks);
        return peak + (rest - peak) * progress;
    }
}

// Both directions of release are covered: a normal meter falls from its peak to the range start, a
// gain-reduction meter climbs from its lowest gain back to 1.0.
TEST (MeterBallistics, ReleaseFollowsTheRampFormulaTickByTick)
{
    struct Case { const char* name; double rampTime; bool gainReduction; double peak; float minDb, maxDb; };

    const Case cases[] = {
        { "full scale, default ramp",        0.4, false, 1.0,  -64.0f, 12.0f },
        { "half scale, one-second ramp",     1.0, false, 0.5,  -64.0f, 12.0f },
        { "gain 0.5 in gain reduction",      0.4, true,  0.5,  -60.0f,  0.0f },
        { "gain 0.1, short ramp",            0.1, true,  0.1,  -60.0f,  0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MeterFixture meter;
        meter.display.setGainReductionMode (c.gainReduction);
        meter.display.setRange (c.minDb, c.maxDb, 1.5f);
        meter.display.setRampTime (c.rampTime);

        // Attack: the tick after the block shows the block's level at once.
        meter.feed (c.peak);
        meter.display.updateDisplayedLevels();
        EXPECT_NEAR (meter.display.getDisplayedDb (0), dbOf (c.peak), 1.0e-3);
        EXPECT_NEAR (meter.display.getDisplayedDb (1), dbOf (c.peak), 1.0e-3);

        // The resting amplitude: 1.0, or 0 dB, when showing gain reduction, else the range start,
        // where -64 dB is about 0.00063. It is not zero, so the last part of a fall differs
        // slightly from a ramp to silence.
        const auto rest = c.gainReduction ? 1.0 : std::pow (10.0, c.minDb / 20.0);
        // Gives 12, 30, 12 and 3 ticks for the four rows. Rounding rather than truncating keeps a
        // product that lands just beside a whole number from costing a tick.
        const auto ticks = (int) std::lround (c.rampTime * 30.0);

        for (int k = 1; k <= ticks; ++k)
        {
            // No block is fed inside this loop, so every call is one more release tick from the
            // same peak and k counts them from 1.
            meter.display.updateDisplayedLevels();
            const auto expected = juce::jlimit ((double) c.minDb, (double) c.maxDb, dbOf (releaseLevel (c.peak, rest, c.rampTime, k)));
            EXPECT_NEAR (meter.display.getDisplayedDb (0), expected, 2.0e-3) << "tick " << k;
        }

        // After rampTime x 30 ticks the level has come 99 % of the way.
        const auto reached = std::pow (10.0, meter.display.getDisplayedDb (0) / 20.0);
        // The quotient works for both directions because numerator and denominator change sign
        // together: a gain of 0.5 climbing to 0.995 gives 0.495 / 0.5 = 0.99, as does a fall from
        // 1.0.
        EXPECT_NEAR ((reached - c.peak) / (rest - c.peak), 0.99, 1.0e-3);
    }
}

// Two blocks arrive before one tick. A display that kept only the latest would fail the first and
// third rows, and one that kept only the first would fail the second.
TEST (MeterBallistics, TheExtremeBlockBetweenTwoTicksIsShown)
{
    struct Case { const char* name; bool gainReduction; double first, second, shownDb; };

    // The last row feeds 0.00001, which is -100 dB. It still wins over 0.9 as the smaller gain,
    // but the shown value stops at the range start of -60.
    const Case cases[] = {
        { "normal: the louder, first",          false, 0.5,  0.25, dbOf (0.5) },
        { "normal: the louder, second",         false, 0.25, 0.5,  dbOf (0.5) },
        { "gain reduction: the smaller gain",   true,  0.25, 0.5,  dbOf (0.25) },
        { "gain reduction: below the floor",    true,  1.0e-5, 0.9, -60.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MeterFixture meter;
        meter.display.setGainReductionMode (c.gainReduction);
        meter.display.setRange (c.gainReduction ? -60.0f : -64.0f, c.gainReduction ? 0.0f : 12.0f, 1.5f);
        meter.feed (c.first);
        meter.feed (c.second);
        meter.display.updateDisplayedLevels();
        EXPECT_NEAR (meter.display.getDisplayedDb (0), c.shownDb, 1.0e-3);
    }
}

TEST (MeterBallistics, SettingsThatResetOrReshapeTheRamp)
{
    MeterFixture meter;

    // Silence rests at the range start.
    meter.display.updateDisplayedLevels();
    EXPECT_FLOAT_EQ (meter.display.getDisplayedDb (0), -64.0f);

    // Ramp time 0: back to rest on the first tick after a peak.
    meter.display.setRampTime (0.0);
    meter.feed (1.0);
    meter.display.updateDisplayedLevels();
    EXPECT_NEAR (meter.display.getDisplayedDb (0), 0.0f, 1.0e-4);
    // The second tick gets no block. It has to land on the range start exactly, not 99 % of the
    // way there, which would still read about -39 dB.
    meter.display.updateDisplayedLevels();
    EXPECT_FLOAT_EQ (meter.display.getDisplayedDb (0), -64.0f);

    // The smoothing exponent is 1 + 19 x strength.
    struct Case { double percent; double exponent; };

    // Strength is a percentage: 25 gives 1 + 19 x 0.25 = 5.75. The last row shows that values
    // above 100 are limited, since 250 gives the same 20 as 100.
    for (auto c : { Case { 25.0, 5.75 }, Case { 100.0, 20.0 }, Case { 0.0, 1.0 }, Case { 250.0, 20.0 } })
    {
        // Switching smoothing off before the strength changes and on again afterwards checks that
        // the exponent comes from the strength stored in the meantime.
        meter.display.setSmoothedPeaks (false);
        meter.display.setSmoothedPeaksStrength (c.percent);
        meter.display.setSmoothedPeaks (true);
        EXPECT_DOUBLE_EQ (meter.display.getSmoothingExponent(), c.exponent) << c.percent << " %";
    }

    // A smoothed release holds the peak longer: progress^e stays near 0 at first.
    meter.display.setRampTime (0.4);
    // Smoothing is still on here with the exponent 20 left by the loop's last row, so the new
    // strength has to take effect without being switched off and on.
    meter.display.setSmoothedPeaksStrength (25.0);
    meter.feed (1.0);
    meter.display.updateDisplayedLevels();
    // The first call shows the peak and this one is release tick 1, which is why the expected
    // progress below is 1 - u with no power of k.
    meter.display.updateDisplayedLevels();
    const auto u = std::pow (0.01, 1.0 / 12.0);
    const auto rest = std::pow (10.0, -64.0 / 20.0);
    // 1 - u is about 0.319, and raised to 5.75 only about 0.0014, so the level has dropped some
    // 0.01 dB where an unsmoothed release would have dropped about 3.3 dB.
    EXPECT_NEAR (meter.display.getDisplayedDb (0), dbOf (1.0 + (rest - 1.0) * std::pow (1.0 - u, 5.75)), 1.0e-3);
}

TEST (MeterBallistics, RmsModeMeasuresTheRootMeanSquare)
{
    MeterFixture meter;
    meter.display.mode = Display::RMS;

    // 480 samples of a 48-sample period make ten whole cycles, so the mean square is exactly one
    // half. A cut-off cycle would shift the result.
    juce::AudioBuffer<double> sine (2, 480);

    for (int s = 0; s < 480; ++s)
        for (int c = 0; c < 2; ++c)
            sine.setSample (c, s, std::sin (juce::MathConstants<double>::twoPi * s / 48.0));

    meter.hub.tryCallListeners (sine);
    meter.display.updateDisplayedLevels();
    // The expected level is -3.01 dB. The sine also reaches 1.0, so a display still measuring
    // magnitude would read 0 dB and fail.
    EXPECT_NEAR (meter.display.getDisplayedDb (0), dbOf (std::sqrt (0.5)), 1.0e-3);
}

TEST (MeterLayout, BarsNumbersAndRange)
{
    MeterFixture meter (2, 40, 200);
    meter.display.direction = Display::Vertical;
    // Called by hand after the direction is assigned, so that the bounds read below are laid out
    // for that direction.
    meter.display.resized();

    const auto& bars = meter.display.getBarBounds();
    ASSERT_EQ (bars.size(), 2);
    // Each of the two channels gets a 20-pixel slot of the 40-pixel width, and its bar keeps 2
    // pixels free on both sides: x = 2 and x = 22, each 16 wide, over the full height.
    EXPECT_EQ (bars[0], juce::Rectangle<int> (2, 0, 16, 200));
    EXPECT_EQ (bars[1], juce::Rectangle<int> (22, 0, 16, 200));

    const auto& labels = meter.display.getLabelBounds();
    ASSERT_EQ (labels.size(), 10);
    EXPECT_NEAR (labels[0].getHeight(), 6.4f, 0.01f);
    // Labels run from the lowest value to the highest, and y grows downwards, so the last label
    // must have the smaller centre.
    EXPECT_LT (labels[9].getCentreY(), labels[0].getCentreY()) << "higher values higher up";

    // A horizontal meter with its numbers on top loses a strip of their height.
    meter.display.setSize (300, 100);
    meter.display.direction = Display::Horizontal;
    meter.display.numbersPlacement = 8;
    meter.display.resized();
    EXPECT_EQ (meter.display.getBarBounds()[0].getY(), 16);

    meter.display.setRange (-30.0f, 6.0f, 1.5f);
    // Steps of 6 dB with both ends of the range included: from -30 to 6 that makes seven values.
    EXPECT_EQ (meter.display.getScaleValues(), juce::Array<float> ({ -30.0f, -24.0f, -18.0f, -12.0f, -6.0f, 0.0f, 6.0f }));
}

TEST (MeterLayout, FpsLimiterRendersEverySecondCallAt60HzFor30Fps)
{
    KT::FpsLimiter limiter;
    limiter.setMaxFps (30);
    double now = 1.0;

    // The 62 ticks span 61 intervals of 16.67 ms, about 1017 ms, so the limiter has seen slightly
    // more than one second of calls before its rate is read.
    for (int i = 0; i < 62; ++i, now += 1000.0 / 60.0)
    {
        limiter.tick (now);
        limiter.shouldRender();
    }

    // Fatal on failure, because the count below means something only when the limiter has measured
    // 60 calls per second.
    ASSERT_NEAR (limiter.getMeasuredRate(), 60.0, 1.0);
    int rendered = 0;

    // No tick is made here, so the measured rate stays put and shouldRender alone decides. 60
    // calls for 30 frames means every second one, 10 of 20, with one to spare for where the
    // pattern starts.
    for (int i = 0; i < 20; ++i)
        rendered += limiter.shouldRender() ? 1 : 0;

    EXPECT_NEAR (rendered, 10, 1);
}

//==============================================================================
TEST (MeterReadout, TextsOfTheNumericReadout)
{
    struct Case { const char* name; float first, second; int decimals; bool pad; const char* zeroText; const char* extra; const char* text; };

    // Each row shows its first level, then its second, and checks the text after the second.
    // Padding turns -5.25 into "-05.25". With two padded decimals an exact 0 dB reads "0.00",
    // while -0.004, which only rounds to zero, reads the zeroText "00.00".
    const Case cases[] = {
        { "two decimals",                    -12.3f, -12.3f,  2, true,  "00.00", "",     "-12.30" },
        { "negative single digit",           -5.25f, -5.25f,  2, true,  "00.00", "",     "-05.25" },
        { "positive single digit",            5.25f,  5.25f,  2, true,  "00.00", "",     "05.25" },
        { "zero after a level",              -5.25f,  0.0f,   2, true,  "00.00", "",     "0.00" },
        { "module editor zero",              -3.0f,   0.0f,   1, false, "0",     "",     "0" },
        { "at the range start with a label", -5.0f,  -64.0f,  2, true,  "00.00", "-inf", "-inf" },
        { "at the range start without",      -5.0f,  -64.0f,  2, true,  "00.00", "",     "-64.00" },
        { "one decimal, no leading zero",    -20.0f, -5.26f,  1, false, "0.0",   "-inf", "-5.3" },
        { "a level that rounds to zero",     -5.0f,  -0.03f,  1, false, "0.0",   "-inf", "0.0" },
        { "rounds to zero, two decimals",    -5.0f,  -0.004f, 2, true,  "00.00", "",     "00.00" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Processor hub;
        hub.setNumChannels (2);
        ValueBoxDisplay box (ValueBoxDisplay::Current, hub, Display::Magnitude);
        box.setSize (80, 20);
        // With no ramp the second level is reached in a single step. Otherwise a row such as -5 to
        // -64 would read some value on the way down.
        box.setRampTime (0.0);
        box.decimalPlaces = c.decimals;
        box.padSingleDigit = c.pad;
        box.zeroText = c.zeroText;
        box.extraLabel = c.extra;

        for (auto db : { c.first, c.second })
        {
            // A row at -64 feeds real silence, whose level lies below every range, so the text has
            // to come from the level after it is limited to the range start.
            hub.tryCallListeners (blockOf (db <= -64.0f ? 0.0 : std::pow (10.0, db / 20.0)));
            box.updateDisplayedLevels();
        }

        EXPECT_EQ (box.getText(), juce::String (c.text));
    }
}

/*  Before any audio the read-out's text is made from the display's resting level once its
    owner asks (silence for a level meter, no reduction for a gain-reduction one), and a text
    without a point (the extra label) is drawn centred, not left of a point. */
TEST (MeterReadout, BeforeAnyAudioTheTextIsTheRestingLevelAndALabelIsDrawnWhole)
{
    Processor hub;
    hub.setNumChannels (2);

    ValueBoxDisplay level (ValueBoxDisplay::Current, hub, Display::Magnitude);
    level.setSize (80, 20);
    // The settings below change what the text should be, but it is made anew only by refreshText.
    EXPECT_EQ (level.getText(), "00.00");
    level.decimalPlaces = 1;
    level.padSingleDigit = false;
    level.zeroText = "0.0";
    level.extraLabel = "-inf";
    level.refreshText();
    EXPECT_EQ (level.getText(), "-inf");

    ValueBoxDisplay reduction (ValueBoxDisplay::Current, hub, Display::Magnitude);
    reduction.setSize (80, 20);
    reduction.setGainReductionMode (true);
    reduction.setRange (-60.0f, 0.0f, 1.5f);
    reduction.decimalPlaces = 1;
    reduction.padSingleDigit = false;
    reduction.zeroText = "0.0";
    // A gain-reduction display rests at 0 dB, so its first text is the zeroText and not the extra
    // label, which belongs to the range start.
    reduction.refreshText();
    EXPECT_EQ (reduction.getText(), "0.0");

    // "-inf" drawn: its pixels reach into the right half of the box, beyond a centred point.
    level.setColour (ValueBoxDisplay::backgroundColourId, juce::Colours::black);
    level.fontSizeFactor = 0.8f;
    juce::Image image (juce::Image::ARGB, 80, 20, true);
    {
        juce::Graphics g (image);
        level.paint (g);
    }

    int right = 0;

    // The centre of the 80-pixel box is x = 40. Counting bright pixels from x = 48 finds none if
    // the label ends at the centre, as the whole part of a number does left of its point.
    for (int y = 0; y < 20; ++y)
        for (int x = 48; x < 80; ++x)
            right += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;

    EXPECT_GT (right, 3);
}

TEST (MeterReadout, PeakHoldKeepsTheExtremeAndFollowsTheLouderChannel)
{
    struct Case { const char* name; bool gainReduction; double levels[3]; double held; };

    // The extreme sits in the middle of each row, so holding the first or the latest level would
    // fail. The normal peak of 3.0 is 9.54 dB, still inside the range that ends at 12.
    const Case cases[] = {
        { "normal mode keeps the highest",       false, { 1.5, 3.0, 1.2 }, 3.0 },
        { "gain reduction keeps the lowest",     true,  { 0.5, 0.25, 0.9 }, 0.25 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Processor hub;
        hub.setNumChannels (2);
        ValueBoxDisplay box (ValueBoxDisplay::PeakHold, hub, Display::Magnitude);
        box.setSize (80, 20);
        box.setGainReductionMode (c.gainReduction);
        box.setRange (c.gainReduction ? -60.0f : -64.0f, c.gainReduction ? 0.0f : 12.0f, 1.5f);
        box.setRampTime (0.0);

        for (auto level : c.levels)
        {
            hub.tryCallListeners (blockOf (level));
            box.updateDisplayedLevels();
        }

        EXPECT_NEAR (box.getShownValue(), dbOf (c.held), 1.0e-3);
    }

    // A stereo hub: the louder of the first two channels.
    Processor hub;
    hub.setNumChannels (2);
    ValueBoxDisplay box (ValueBoxDisplay::Current, hub, Display::Magnitude);
    box.setSize (80, 20);
    auto block = blockOf (0.1);
    // Channel 0 stays at 0.1, or -20 dB, and only channel 1 is raised to -6.02 dB, so a read-out
    // that looked at channel 0 alone would fail.
    juce::FloatVectorOperations::fill (block.getWritePointer (1), 0.5, block.getNumSamples());
    hub.tryCallListeners (block);
    box.updateDisplayedLevels();
    EXPECT_NEAR (box.getShownValue(), dbOf (0.5), 1.0e-3);
}

namespace
{
    /** Stands in for a component's cached image to keep the area its component asked to
        redraw (JUCE tells the cached image of every repaint before the window). */
    struct RepaintRecorder : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        // A whole-component request carries no area, so a square larger than any component here
        // stands for it. It contains the local bounds but never equals a bar's rectangle.
        // Returning false ends the request here instead of passing it on to the parent.
        bool invalidateAll() override               { asked = asked.getUnion ({ 0, 0, 1 << 20, 1 << 20 }); return false; }
        // Requests are merged into one bounding rectangle, so two bars asked for separately appear
        // as their union, gap included.
        bool invalidate (const juce::Rectangle<int>& area) override { asked = asked.isEmpty() ? area : asked.getUnion (area); return false; }
        void releaseResources() override {}
        juce::Rectangle<int> asked;
    };

    juce::AudioBuffer<double> blockOfEach (double left, double right)
    {
        auto block = blockOf (left);
        juce::FloatVectorOperations::fill (block.getWritePointer (1), right, block.getNumSamples());
        return block;
    }

    /** A display stepped by hand (no timer, no release ramp) whose repaints are recorded. */
    template <typename D>
    RepaintRecorder& recordRepaintsOf (D& display, int width, int height)
    {
        // Keeps the common tick from stepping the display between two steps made by hand.
        display.stopTimer();
        display.setRampTime (0.0);
        display.setSize (width, height);
        // JUCE drops repaints of an invisible component before they reach the cached image, so
        // nothing would be recorded without this.
        display.setVisible (true);
        auto* recorder = new RepaintRecorder();
        // The component takes ownership of the recorder. The returned reference is good only until
        // the cached image is replaced or the component goes.
        display.setCachedComponentImage (recorder);
        return *recorder;
    }

    /** Runs one level step; returns the area it asked to redraw. */
    template <typename D>
    juce::Rectangle<int> areaAskedByStep (Processor& hub, D& display, RepaintRecorder& recorder, double left, double right)
    {
        // Cleared before the step, so that requests from setup or an earlier step are not counted.
        recorder.asked = {};
        hub.tryCallListeners (blockOfEach (left, right));
        display.updateDisplayedLevels();
        return recorder.asked;
    }
}

TEST (MeterRepaints, OnlyAMoveThatChangesPixelsRepaintsAndOnlyTheBarsThatMoved)
{
    Processor hub;
    hub.setNumChannels (2);
    Display display (hub, Display::Vertical, Display::Magnitude);
    auto& recorder = recordRepaintsOf (display, 40, 200);
    const auto bars = display.getBarBounds();
    ASSERT_EQ (bars.size(), 2);
    EXPECT_EQ (areaAskedByStep (hub, display, recorder, 0.5, 0.5), bars[0].getUnion (bars[1])) << "a new level is drawn";

    struct Case { const char* name; double left, right; juce::Rectangle<int> asked; };
    // The rows build on one another. In the third the right channel repeats its previous level, so
    // only the left bar may be asked for.
    const Case cases[] = {
        { "the same level again",                      0.5,       0.5,       {} },
        { "a steady sine's jitter, no pixel moves",    0.5000004, 0.4999996, {} },
        { "the left bar rises",                        0.9,       0.4999996, bars[0] },
        { "both bars move",                            0.2,       0.8,       bars[0].getUnion (bars[1]) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (areaAskedByStep (hub, display, recorder, c.left, c.right), c.asked);
        EXPECT_NEAR (display.getDisplayedDb (0), dbOf (c.left), 1.0e-3) << "the published level stays true";
    }

    // What is drawn is the level: the left bar filled at 0.2 and the right one at 0.8.
    display.setCachedComponentImage (nullptr);
    const auto shot = display.createComponentSnapshot (display.getLocalBounds());
    const auto heightAt = [&] (juce::Rectangle<int> bar)
    {
        int filled = 0;
        // Counts the pixels of the bar's centre column that are not background, leaving out the
        // first and last row so that an edge cannot tip the count.
        for (int y = bar.getY() + 1; y < bar.getBottom() - 1; ++y)
            if (shot.getPixelAt (bar.getCentreX(), y) != display.findColour (Display::barBackgroundColourId))
                ++filled;
        return filled;
    };
    EXPECT_GT (heightAt (bars[1]), heightAt (bars[0]) + 20);

    // A bar is drawn again only when its end moves by a whole pixel.
    auto& pixelRecorder = recordRepaintsOf (display, 40, 200);
    const auto height = (double) bars[0].getHeight();

    // The amplitude whose fill ends at a height, in pixels, of the bar.
    const auto levelAt = [&] (double pixels)
    {
        // Goes through the display's own range, so a fill height maps to the right level even if
        // the range is not linear. A height of 100 in a 200-pixel bar is the proportion 0.5.
        return std::pow (10.0, display.getRange().convertFrom0to1 ((float) (pixels / height)) / 20.0);
    };

    // Sets the starting point of 100 pixels for both bars. The right one is then fed the same
    // level throughout, so a request can only concern the left.
    areaAskedByStep (hub, display, pixelRecorder, levelAt (100.0), levelAt (100.0));

    struct PixelCase { const char* name; double pixels; bool asked; };
    // Each row starts from what was last drawn. The final one goes from 72.2 to 71.9: both round
    // to 72, so nothing is asked for, although cutting off the fraction would give 72 and 71.
    const PixelCase pixelCases[] = {
        { "up by 0.4 of a pixel",       100.4, false },
        { "back down",                  100.0, false },
        { "up by a pixel and a half",   101.6, true },
        { "a step down of 30 pixels",    72.2, true },
        { "down by 0.3 of a pixel",      71.9, false },
    };

    for (const auto& c : pixelCases)
    {
        SCOPED_TRACE (c.name);
        const auto asked = areaAskedByStep (hub, display, pixelRecorder, levelAt (c.pixels), levelAt (100.0));
        EXPECT_EQ (asked, c.asked ? bars[0] : juce::Rectangle<int>());
        EXPECT_NEAR (display.getDisplayedDb (0), dbOf (levelAt (c.pixels)), 1.0e-3) << "the published level stays exact";
    }
}

TEST (MeterRepaints, TheReadoutRepaintsOnlyWhenItsTextChanges)
{
    Processor hub;
    hub.setNumChannels (2);
    ValueBoxDisplay readout (ValueBoxDisplay::Current, hub, Display::Magnitude);
    auto& recorder = recordRepaintsOf (readout, 80, 24);

    struct Case { const char* name; double level; bool asked; const char* text; };
    // 0.5 is -6.0206 dB and 0.500001 is -6.0205 dB, both "-06.02" with two decimals, while 0.6 is
    // -4.437 dB and changes the digits.
    const Case cases[] = {
        { "a new level",                      0.5,      true,  "-06.02" },
        { "a move within the last digit",     0.500001, false, "-06.02" },
        { "a move the digits show",           0.6,      true,  "-04.44" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Asks whether the whole read-out was requested. An empty area does not contain the
        // bounds, so a step without a repaint gives false.
        EXPECT_EQ (areaAskedByStep (hub, readout, recorder, c.level, c.level).contains (readout.getLocalBounds()), c.asked);
        EXPECT_EQ (readout.getText(), c.text);
    }

    readout.setCachedComponentImage (nullptr);
}

TEST (MeterRepaints, TheReadoutHoldsAWobbleButShowsAMoveAndALevelThatSettles)
{
    Processor hub;
    hub.setNumChannels (2);
    ValueBoxDisplay readout (ValueBoxDisplay::Current, hub, Display::Magnitude);
    auto& recorder = recordRepaintsOf (readout, 80, 24);
    const auto at = [] (double db) { return std::pow (10.0, db / 20.0); };
    const auto step = [&] (double db) { return areaAskedByStep (hub, readout, recorder, at (db), at (db)).contains (readout.getLocalBounds()); };

    EXPECT_TRUE (step (-6.0));
    EXPECT_EQ (readout.getText(), "-06.00");

    // A steady sine's level wobbling in the last digits, above and below: the number holds.
    for (int i = 0; i < 4 * ValueBoxDisplay::settleSteps; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_FALSE (step (i % 2 == 0 ? -6.04 : -5.97));
        EXPECT_EQ (readout.getText(), "-06.00");
    }

    // Each case holds a level for some steps; the last step's repaint and the text after it.
    struct Case { const char* name; double db; int steps; bool lastStepRepaints; const char* text; };
    // The rows run on one read-out and depend on their order. A move of 0.5 dB shows in one step,
    // while one of 0.04 dB has to stay the same for settleSteps steps: settleSteps - 1 in the
    // second row and the missing one in the third.
    const Case cases[] = {
        { "a readable move shows at once",                 -6.5,   1,                                true,  "-06.50" },
        { "a small move held not long enough waits",       -6.54,  ValueBoxDisplay::settleSteps - 1, false, "-06.50" },
        { "the same level held one step more shows",       -6.54,  1,                                true,  "-06.54" },
        { "a fall to a new level shows at once",           -26.0,  1,                                true,  "-26.00" },
        { "a level settling by small steps ends up shown", -26.03, ValueBoxDisplay::settleSteps,     true,  "-26.03" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        bool repainted = false;

        for (int i = 0; i < c.steps; ++i)
            repainted = step (c.db);

        EXPECT_EQ (repainted, c.lastStepRepaints);
        EXPECT_EQ (readout.getText(), c.text);
    }

    readout.setCachedComponentImage (nullptr);
}

TEST (MeterTicks, EveryDisplayStepsOnTheOneCommonTickWhileItLives)
{
    // Holding the shared tick for the whole test keeps one instance alive, so the counts taken
    // before, during and after the displays' lives can be compared.
    const juce::SharedResourcePointer<Quorvex::Platform::CommonTick> tick;
    const auto before = tick->getNumClients();

    {
        MeterFixture a, b;
        // Building a display is enough to register it: one client for each fixture, with no call
        // to start it.
        EXPECT_EQ (tick->getNumClients(), before + 2);
        EXPECT_TRUE (a.display.isTimerRunning());

        a.display.setRampTime (0.0);
        a.feed (0.5);
        tick->tickNow();
        EXPECT_NEAR (a.display.getDisplayedDb (0), dbOf (0.5), 1.0e-3) << "a tick steps the level";

        b.display.stopTimer();
        EXPECT_EQ (tick->getNumClients(), before + 1);
    }

    // One display left by stopTimer and the other by being destroyed. Destroying the stopped one
    // must not take a second client off the count.
    EXPECT_EQ (tick->getNumClients(), before);
}
