/*
 * Feeds known values into meter components and checks what they hold, lay out and paint. The node
 * tests build an editor from a Description, call warmUp before a guarded block, then set fields of
 * the shared testDescription() and push a block, so that the node passes the values to its meter
 * hubs. Level and reduction meters are then refreshed by hand with updateDisplayedLevels, while
 * the step sequencer is read straight after the block. The band display and the stitched strip are
 * also built on their own, with local hubs or simple SVG pieces. Painted results go through
 * snapshotOf and are judged by countPixels or by single pixels.
 */
#include "macros/GainReductionPlotSource.h"
#include "module-editor/CircularStepSequencer.h"
#include "module-editor/MultibandGrMeterDisplay.h"
#include "module-editor/look-and-feels/InfiniteStitchSvg.h"
#include "module-editor/ModuleEditorTestSupport.h"
#include "module-host/CppFxModuleProcessor.h"
#include "support/MessageLoop.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

/*  The editor's meters, drawn from what the audio side feeds: the node's output level,
    its gain reduction, the bands of a multiband module and a step sequencer's current
    step; and the stitched panel strip. Pictures are checked by their pixels. */
using namespace QeltaTest::ModuleEditor;
using namespace Quorvex::FxRack;

namespace
{
    constexpr double sampleRate = 48000.0;
    // Used both for prepareToPlay and for the buffers, so no block is longer than the size the
    // node was prepared for.
    constexpr int blockSize = 64;

    // Straight-line distance in RGB, from 0 for equal colours to about 441 between black and
    // white. Alpha plays no part, so callers that care about transparency check it themselves.
    float distance (juce::Colour a, juce::Colour b)
    {
        const auto dr = (float) a.getRed() - (float) b.getRed();
        const auto dg = (float) a.getGreen() - (float) b.getGreen();
        const auto db = (float) a.getBlue() - (float) b.getBlue();
        return std::sqrt (dr * dr + dg * dg + db * db);
    }

    // Counts pixels that are more than half opaque and strictly nearer to the colour than the
    // tolerance. The tolerance admits antialiased edges; a test that must tell two similar colours
    // apart passes a smaller one.
    int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, float tolerance = 40.0f)
    {
        int count = 0;
        // Clipping keeps the loops inside the picture; an area wholly outside it becomes empty and
        // gives 0.
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (const auto c = image.getPixelAt (x, y); c.getAlpha() > 0x80 && distance (c, colour) < tolerance)
                    ++count;

        return count;
    }

    juce::Image snapshotOf (juce::Component& component)
    {
        // At scale 1 one component unit is one pixel, so bounds of direct children can be used as
        // areas of the picture without conversion.
        return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    }

    /** One block through the node with every input sample at the level; the block is
        checked with the real-time guard (the node has run one block before). */
    void processBlockGuarded (CppFxModuleProcessor& node, double level)
    {
        // The buffers are made before the guard is armed, because allocating them is the test's
        // work and must not count against the node.
        juce::AudioBuffer<double> block (2, blockSize);
        juce::MidiBuffer midi;

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), level, blockSize);

        QeltaTest::RealtimeGuard guard;
        node.processBlock (block, midi);
        // Disarmed before the expectation, so that building the report and the test framework's
        // own work stay outside the guarded stretch.
        guard.disarm();
        EXPECT_TRUE (guard.clean()) << guard.report();
    }

    void warmUp (CppFxModuleProcessor& node)
    {
        // Prepares the node and runs one silent block without the guard, which leaves first-block
        // work out of the later guarded check. Call it before processBlockGuarded.
        node.prepareToPlay (sampleRate, blockSize);
        juce::AudioBuffer<double> block (2, blockSize);
        block.clear();
        juce::MidiBuffer midi;
        node.processBlock (block, midi);
    }

    // Builds up to four toggle rows, ordered from 0, and marks them as parts of one circular
    // sequencer. A request above four is cut to four, the length of the two tables.
    Description stepSequencer (int numSteps)
    {
        static const char* const ids[] = { "t/step1", "t/step2", "t/step3", "t/step4" };
        static const char* const names[] = { "Step 1", "Step 2", "Step 3", "Step 4" };
        Description d;

        for (int i = 0; i < juce::jmin (numSteps, 4); ++i)
            d.rows.push_back (row (ids[i], names[i], i, "toggle", nullptr, 0.0, 1.0, 1.0));

        // Sized from the rows, so there is one element name per row however many were asked for.
        d.customElements.assign (d.rows.size(), "circular_step_sequencer");
        d.stepChannel = true;
        return d;
    }

    using Band = MultibandGrMeterDisplay::Band;

    // The hub is passed as a raw pointer and may be null, which the tests use for a band that must
    // be dropped. The caller keeps the hub alive for as long as a display listens to it.
    Band band (KT::Meters::Processor* meter, bool described, const char* name, int order)
    {
        Band b;
        b.meter = meter;
        b.hasDescription = described;
        b.displayName = name;
        b.displayOrder = order;
        return b;
    }

    // Orders 0 to 2 give the layout three cells; the band layout test relies on the third,
    // cellBounds[2].
    Description threeKnobsWithGainReduction()
    {
        Description d;
        d.rows = { row ("t/a", "A", 0), row ("t/b", "B", 1), row ("t/c", "C", 2) };
        d.gainReduction = true;
        return d;
    }
}

//==============================================================================
TEST (ModuleEditorMeters, LevelAndGainReductionMetersDrawWhatTheNodeFeeds)
{
    EditorFixture f (threeKnobsWithGainReduction(), 600, 300);
    auto& e = *f.editor;

    ASSERT_NE (f.node->getGainReductionMeterProcessor(), nullptr);
    ASSERT_NE (e.gainReductionMeter, nullptr);
    ASSERT_NE (e.gainReductionValueBox, nullptr);

    // The level meter keeps the meters' default range; the reduction shows -60 to 0 dB with
    // its skew and interval.
    const auto& level = e.levelMeter->getRange();
    const auto& reduction = e.gainReductionMeter->getRange();
    EXPECT_EQ (level.start, -64.0f);
    EXPECT_EQ (level.end, 12.0f);
    EXPECT_EQ (level.skew, 1.5f);
    EXPECT_EQ (reduction.start, -60.0f);
    EXPECT_EQ (reduction.end, 0.0f);
    EXPECT_EQ (reduction.skew, KT::Meters::defaultDecibelRange.skew);
    EXPECT_EQ (reduction.interval, 0.01f);

    // Before any audio the read-out shows its own zero text, one decimal.
    EXPECT_EQ (e.gainReductionValueBox->getText(), "0.0");

    warmUp (*f.node);
    // The level meter gets its two bars, one per channel, through the message loop. Without this
    // wait the pictures and getDisplayedDb (0) could run before the bars exist.
    ASSERT_TRUE (QeltaTest::pumpMessagesUntil ([&e] { return e.levelMeter->getBarBounds().size() == 2; }));

    const juce::Colour green (0xff32936f), orange (0xffffa500);
    // Taken after the silent block: a zero count here shows that green and orange come from the
    // signal and not from the meter's background.
    auto before = snapshotOf (e);
    EXPECT_EQ (countPixels (before, e.levelMeter->getBounds(), green), 0);
    EXPECT_EQ (countPixels (before, e.gainReductionMeter->getBounds(), orange), 0);

    // Half scale (-6 dB) in, 12 dB of reduction reported by the module.
    testDescription().reductionDecibels = -12.0;
    // Fills both channels with 0.5, and 20 * log10 (0.5) is -6.02 dB, the level expected below.
    // The reduction set just before is picked up in the same block.
    processBlockGuarded (*f.node, 0.5);
    // No messages are pumped between the block and the picture, so the meters and the read-out are
    // brought up to date by hand.
    e.levelMeter->updateDisplayedLevels();
    e.gainReductionMeter->updateDisplayedLevels();
    e.gainReductionValueBox->updateDisplayedLevels();

    EXPECT_NEAR (e.levelMeter->getDisplayedDb (0), -6.02f, 0.05f);
    EXPECT_NEAR (e.gainReductionMeter->getDisplayedDb (0), -12.0f, 0.05f);
    EXPECT_EQ (e.gainReductionValueBox->getText(), "-12.0");

    const auto after = snapshotOf (e);
    const auto levelArea = e.levelMeter->getBounds();
    const auto grArea = e.gainReductionMeter->getBounds();
    EXPECT_GT (countPixels (after, levelArea, green), 100);

    // Below 0 dB the whole bar is green: nothing in the orange or red of the louder part.
    EXPECT_EQ (countPixels (after, levelArea, juce::Colour (0xfff08c1e), 30.0f), 0);

    // The reduction grows from the top of its bar: orange above, none in the bottom quarter.
    EXPECT_GT (countPixels (after, grArea.withHeight (grArea.getHeight() / 4), orange), 20);
    // On a straight scale 12 of 60 dB would fill the top fifth of the bar. The skew shifts that
    // edge, so the test looks only for orange in the top quarter and for none in the last one.
    EXPECT_EQ (countPixels (after, grArea.withTrimmedTop (3 * grArea.getHeight() / 4), orange), 0);
}

TEST (ModuleEditorMeters, AModuleWithoutGainReductionHasNeitherBarNorReadOut)
{
    Description d;
    d.rows = { row ("t/a", "A", 0) };
    EditorFixture f (d);

    EXPECT_EQ (f.node->getGainReductionMeterProcessor(), nullptr);
    EXPECT_EQ (f.editor->gainReductionMeter, nullptr);
    EXPECT_EQ (f.editor->gainReductionValueBox, nullptr);
    EXPECT_EQ (f.node->getStepMeterProcessor(), nullptr);
    EXPECT_EQ (f.editor->multibandGainReductionDisplay, nullptr);   // a node outside a rack has no band meters

    // Without a send-name field the panel strip takes no room.
    ASSERT_NE (f.editor->stitchGraphic, nullptr);
    EXPECT_TRUE (f.editor->stitchGraphic->getBounds().isEmpty());
}

//==============================================================================
TEST (ModuleEditorMeters, StepSequencerShowsTheStepTheModuleWrites)
{
    EditorFixture f (stepSequencer (4), 600, 300);
    auto* sequencer = f.editor->circularStepSequencer.get();
    ASSERT_NE (sequencer, nullptr);
    ASSERT_NE (f.node->getStepMeterProcessor(), nullptr);
    EXPECT_TRUE (sequencer->isListening());
    EXPECT_EQ (f.node->getStepMeterProcessor()->getNumListeners(), 1);

    warmUp (*f.node);
    EXPECT_EQ (f.node->getStepMeterProcessor()->getNumChannels(), 1);

    struct Case { double written; int shown; };
    // The module's value is rounded and kept only if it names one of the steps 0 to 3; otherwise
    // -1 stands for no step. So -0.4 rounds to 0 and is shown, while -0.6 rounds to -1 and is not.
    const Case cases[] =
    {
        { 1.0, 1 },
        { 2.5, 2 },     // halves round to even
        { 3.5, -1 },    // 4: past the last of four steps
        { -0.4, 0 },
        { -0.6, -1 },
        { 3.0, 3 },
    };

    for (const auto& c : cases)
    {
        // Changed after the editor was built: the module must use the new value in the next block.
        // No messages are pumped before currentStep is read, so the step has to arrive by the time
        // processBlock returns.
        testDescription().step = c.written;
        processBlockGuarded (*f.node, 0.0);
        EXPECT_EQ (sequencer->currentStep.load(), c.shown) << c.written;
    }

    // The current step is outlined in white, the others in grey.
    testDescription().step = 1.0;
    // Run again because the table above ended on step 3. Steps count from 0, so a written 1.0
    // means the second button.
    processBlockGuarded (*f.node, 0.0);
    sequencer->setBounds (0, 0, 200, 200);
    const auto picture = snapshotOf (*sequencer);

    for (int i = 0; i < sequencer->steps.size(); ++i)
    {
        auto* button = sequencer->steps[i].button;
        ASSERT_NE (button, nullptr);
        const auto white = countPixels (picture, button->getBounds(), juce::Colours::white, 20.0f);

        if (i == 1)
            EXPECT_GT (white, 10) << "step " << i;
        else
            EXPECT_EQ (white, 0) << "step " << i;
    }

    // The sequencer leaves the hub when it goes.
    auto* hub = f.node->getStepMeterProcessor();
    // Destroys only the editor. The hub belongs to the node, which the fixture still holds, so its
    // listener count can be read afterwards; the sequencer pointer must not be used from here on.
    f.editor.reset();
    EXPECT_EQ (hub->getNumListeners(), 0);
}

TEST (ModuleEditorMeters, NodeFeedsTheStepMeterOnlyWithAThirdChannel)
{
    // Without the third channel the module has no step to report.
    auto d = stepSequencer (2);
    // The two step rows stay, so the sequencer and its hub still exist; only the channel that
    // would carry the step is gone.
    d.stepChannel = false;
    EditorFixture f (d);
    ASSERT_NE (f.node->getStepMeterProcessor(), nullptr);
    auto* sequencer = f.editor->circularStepSequencer.get();
    ASSERT_NE (sequencer, nullptr);

    warmUp (*f.node);
    // An input of 0.25 would round to step 0, a valid step. Seeing -1 therefore also shows that
    // audio from the first two channels is not taken for a step.
    processBlockGuarded (*f.node, 0.25);
    EXPECT_EQ (sequencer->currentStep.load(), -1);
}

TEST (ModuleEditorMeters, ASequencerWithoutAHubNeitherListensNorShowsAStep)
{
    // Declared before the sequencer so that they outlive it: it makes them its child components
    // but does not own them.
    juce::ToggleButton first, second;
    ModuleUiElementInfo one, two;
    one.name = "Step 1";
    two.name = "Step 2";

    // Added in reverse on purpose. The sequencer must sort them itself, so that "Step 1" ends up
    // at index 0.
    juce::Array<CircularStepSequencer::StepSource> steps;
    steps.add ({ &second, two });
    steps.add ({ &first, one });
    CircularStepSequencer sequencer (Quorvex::findModuleCategoryStyle ("Dynamics"), nullptr, steps);
    EXPECT_FALSE (sequencer.isListening());
    EXPECT_EQ (sequencer.currentStep.load(), -1);
    EXPECT_EQ (sequencer.steps[0].button, &first);
    EXPECT_EQ (first.getParentComponent(), &sequencer);
}

//==============================================================================
TEST (MultibandGrMeterDisplay, BandLabels)
{
    struct Case { const char* name; const char* label; };
    // Covers the order of the rules, ignored case and trimmed spaces. "LOW mid" matches both low
    // and mid and becomes "Lo"; a name that fits no rule, such as "Sub", is kept in trimmed form.
    const Case cases[] =
    {
        { "Low", "Lo" },
        { "  LOW mid  ", "Lo" },       // the first rule wins
        { "Middle", "Mid" },
        { "High Band", "Hi" },
        { "Band A", "A" },
        { "bandB", "B" },
        { "Band C", "C" },
        { "gainReduction_bandD", "D" },
        { "  Sub  ", "Sub" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (MultibandGrMeterDisplay::labelFor (c.name), c.label) << c.name;
}

TEST (MultibandGrMeterDisplay, LaysOutThreeBandsCentredAndFourAcross)
{
    // Declared ahead of the displays, so the hubs are destroyed after the displays that listen to
    // them.
    KT::Meters::Processor hubs[4];

    for (auto& hub : hubs)
        hub.setNumChannels (1);

    {
        MultibandGrMeterDisplay display (juce::Array<Band> { band (&hubs[0], true, "Low", 4), band (&hubs[1], true, "Mid", 5),
                                                             band (&hubs[2], true, "High", 6) });
        // Of the 113 pixels the labels take the lowest 13, which leaves the meters 100.
        display.setBounds (0, 0, 100, 113);
        ASSERT_EQ (display.getNumMeters(), 3);
        EXPECT_EQ (display.firstBandOrder, 4);

        // Meters are 4 wide and 20 apart, so their centres lie at 30, 50 and 70, around the middle
        // of the 100 wide strip. Labels are 22 wide on the same centres: 30 - 11 = 19.
        const int meterX[] = { 28, 48, 68 }, labelX[] = { 19, 39, 59 };
        const char* labels[] = { "Lo", "Mid", "Hi" };

        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ (display.meters[i]->getBounds(), juce::Rectangle<int> (meterX[i], 0, 4, 100)) << i;
            EXPECT_EQ (display.labels[i]->getBounds(), juce::Rectangle<int> (labelX[i], 100, 22, 13)) << i;
            EXPECT_EQ (display.labels[i]->getText(), labels[i]);
        }

        // A strip lower than the labels leaves the meters no height.
        display.setBounds (0, 0, 100, 10);
        EXPECT_EQ (display.meters[0]->getHeight(), 0);
        EXPECT_EQ (display.labels[0]->getBounds().getY(), 0);
    }

    // Four bands: a band without a hub or a description is left out.
    MultibandGrMeterDisplay display (juce::Array<Band> { band (nullptr, true, "Band Z", 1), band (&hubs[0], true, "Band A", 9),
                                                         band (&hubs[1], false, "Band X", 2), band (&hubs[1], true, "Band B", 9),
                                                         band (&hubs[2], true, "Band C", 9), band (&hubs[3], true, "Band D", 9) });
    display.setBounds (0, 0, 100, 113);
    ASSERT_EQ (display.getNumMeters(), 4);
    // The dropped bands carry orders 1 and 2, so 9 shows that the order comes from the first band
    // that is kept.
    EXPECT_EQ (display.firstBandOrder, 9);
    EXPECT_EQ (display.meters[0]->getX(), 5);
    // Four meters spread from 5 to 95: the left edges are (90 - 4) / 3, about 28.7, apart, giving
    // 5, 33.7, 62.3 and 91. One pixel of tolerance leaves the rounding open.
    EXPECT_NEAR (display.meters[1]->getX(), 34, 1);
    EXPECT_NEAR (display.meters[2]->getX(), 62, 1);
    EXPECT_EQ (display.meters[3]->getRight(), 95);
    EXPECT_EQ (display.labels[3]->getText(), "D");

    // One listener per hub proves two things: the display of the inner block has detached from the
    // first three, and the dropped "Band X" never attached to hubs[1].
    for (auto& hub : hubs)
        EXPECT_EQ (hub.getNumListeners(), 1);
}

TEST (MultibandGrMeterDisplay, ShowsTheReductionOfEachBandOfAMultibandNode)
{
    CppFxModuleProcessor node ("qx_cppfx_multiband4", nullptr, nullptr, {});
    auto bands = MultibandGrMeterProcessor::createFor (node, nullptr);
    ASSERT_NE (bands, nullptr);

    MultibandGrMeterDisplay display (*bands);
    EXPECT_EQ (display.processor.get(), bands.get());
    ASSERT_EQ (display.getNumMeters(), 4);
    EXPECT_EQ (display.firstBandOrder, 9);
    EXPECT_EQ (display.labels[0]->getText(), "A");
    EXPECT_EQ (display.labels[3]->getText(), "D");
    display.setBounds (0, 0, 100, 113);

    // The second band reduces by 12 dB; the others do not. The gains arrive on the audio
    // side, which must neither allocate nor block.
    const auto& readout = node.getOutputReadout();
    // Stays -1 if there are fewer than two band outputs, which the assertion after the loop
    // catches.
    int secondBandKey = -1;

    // Outputs with a negative key are not bands. The counter moves only when the key is valid, so
    // with keys -1, 5, 7 it is 0 at 5 and 1 at 7, and 7 is taken.
    for (int i = 0, found = 0; i < readout.getNumOutputs(); ++i)
        if (const auto key = readout.getBandKey (i); key >= 0 && found++ == 1)
            secondBandKey = key;

    ASSERT_GE (secondBandKey, 0);

    QeltaTest::RealtimeGuard guard;
    // The band gain is a linear factor, not decibels: 10 ^ (-12 / 20) is about 0.251.
    bands->setBandGain (secondBandKey, std::pow (10.0, -12.0 / 20.0));
    guard.disarm();
    EXPECT_TRUE (guard.clean()) << guard.report();

    for (auto* meter : display.meters)
        meter->updateDisplayedLevels();

    const auto picture = snapshotOf (display);
    const juce::Colour orange (0xffffa500);

    for (int i = 0; i < display.getNumMeters(); ++i)
    {
        const auto orangePixels = countPixels (picture, display.meters[i]->getBounds(), orange);

        if (i == 1)
            EXPECT_GT (orangePixels, 20) << "band " << i;
        else
            EXPECT_EQ (orangePixels, 0) << "band " << i;
    }

    // The labels are drawn in their grey under the meters.
    EXPECT_GT (countPixels (picture, { 0, 100, 100, 13 }, juce::Colour (0xff998d8d), 60.0f), 5);
}

TEST (MultibandGrMeterDisplay, TheLayoutPutsItInTheCellOfItsFirstBand)
{
    EditorFixture f (threeKnobsWithGainReduction(), 600, 300);
    auto& e = *f.editor;
    KT::Meters::Processor hubs[3];

    for (auto& hub : hubs)
        hub.setNumChannels (1);

    e.multibandGainReductionDisplay = std::make_unique<MultibandGrMeterDisplay> (
        juce::Array<Band> { band (&hubs[0], true, "Low", 2), band (&hubs[1], true, "Mid", 2), band (&hubs[2], true, "High", 2) });
    e.addAndMakeVisible (*e.multibandGainReductionDisplay);
    // The editor's size has not changed, so the layout has to be run by hand to place the display
    // that was just added.
    e.resized();

    // Three bands stand as tall as the level meter, and 13 pixels more for their labels.
    ASSERT_GT (e.cellBounds.size(), 2);
    const auto cell = e.cellBounds[2];
    const auto meter = e.levelMeter->getBounds();
    // Left edge and width come from the cell of order 2, the first band's order; top and height
    // come from the level meter, so the bars line up.
    EXPECT_EQ (e.multibandGainReductionDisplay->getBounds(), cell.withY (meter.getY()).withHeight (meter.getHeight() + 13));

    // The hubs were declared after the fixture and are destroyed before it. Without this reset the
    // editor would still hold a display listening to hubs that are gone.
    e.multibandGainReductionDisplay.reset();
}

//==============================================================================
TEST (InfiniteStitchSvg, StretchesTheMiddleBetweenTwoEnds)
{
    Quorvex::InfiniteStitchSvg strip;
    // Both start as true, so a false afterwards can only have come from the call.
    bool clicks = true, childClicks = true;
    strip.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);
    ASSERT_NE (strip.leftPiece, nullptr);
    ASSERT_NE (strip.middlePiece, nullptr);
    EXPECT_NEAR (strip.leftAspect, 19.09f / 164.0f, 0.01f);
    EXPECT_NEAR (strip.middleAspect, 50.0f / 164.0f, 0.01f);

    // Pieces with simple proportions: ends one tenth as wide as high, each in one colour.
    const auto rect = [] (float w, float h, const char* colour)
    {
        const auto svg = juce::String ("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 ") + juce::String (w) + " " + juce::String (h)
                         + "\"><rect width=\"" + juce::String (w) + "\" height=\"" + juce::String (h) + "\" fill=\"" + colour + "\"/></svg>";
        return juce::Drawable::createFromImageData (svg.toRawUTF8(), svg.getNumBytesAsUTF8());
    };

    // The arguments are left, right, middle: red, blue, green. At 100 pixels high, an end of 10 by
    // 100 becomes 10 wide.
    strip.setPieces (rect (10.0f, 100.0f, "#ff0000"), rect (10.0f, 100.0f, "#0000ff"), rect (50.0f, 100.0f, "#00ff00"));
    strip.setBounds (0, 0, 200, 100);

    EXPECT_EQ (strip.leftArea, juce::Rectangle<float> (0.0f, 0.0f, 10.0f, 100.0f));
    EXPECT_EQ (strip.rightArea, juce::Rectangle<float> (190.0f, 0.0f, 10.0f, 100.0f));
    // Between the ends lie 200 - 2 * 10 = 180 pixels; one pixel of overlap on each side makes it
    // 182, from 9 to 191.
    EXPECT_EQ (strip.middleArea, juce::Rectangle<float> (9.0f, 0.0f, 182.0f, 100.0f));
    EXPECT_EQ (strip.leftImage.getBounds(), juce::Rectangle<int> (0, 0, 10, 100));
    EXPECT_EQ (strip.middleImage.getBounds(), juce::Rectangle<int> (0, 0, 182, 100));

    // The middle is drawn last, over the one-pixel overlaps.
    const auto picture = snapshotOf (strip);
    EXPECT_EQ (picture.getPixelAt (4, 50), juce::Colour (0xffff0000));
    // Column 9 belongs both to the left end and to the middle, so green here proves the drawing
    // order.
    EXPECT_EQ (picture.getPixelAt (9, 50), juce::Colour (0xff00ff00));
    EXPECT_EQ (picture.getPixelAt (100, 50), juce::Colour (0xff00ff00));
    EXPECT_LT (distance (picture.getPixelAt (190, 50), juce::Colour (0xff00ff00)), 8.0f);   // the middle's last column
    EXPECT_EQ (picture.getPixelAt (195, 50), juce::Colour (0xff0000ff));

    // A missing piece is left out.
    strip.setPieces (rect (10.0f, 100.0f, "#ff0000"), nullptr, nullptr);
    // The bounds are not set again, so setPieces alone must clear what the earlier pieces had
    // drawn.
    const auto onlyLeft = snapshotOf (strip);
    EXPECT_EQ (onlyLeft.getPixelAt (4, 50), juce::Colour (0xffff0000));
    EXPECT_EQ (onlyLeft.getPixelAt (100, 50).getAlpha(), 0);
    EXPECT_EQ (onlyLeft.getPixelAt (195, 50).getAlpha(), 0);
}

TEST (InfiniteStitchSvg, BuiltInArtIsADarkPanel)
{
    // The built-in art: a dark grey panel across the strip, ends included.
    Quorvex::InfiniteStitchSvg strip;
    strip.setBounds (0, 0, 170, 45);
    const auto picture = snapshotOf (strip);

    // At 45 high an end is about 45 * 19.09 / 164 = 5.2 wide, so 3 and 166 fall in the two ends
    // and 85 in the middle.
    for (const auto x : { 3, 85, 166 })
    {
        const auto c = picture.getPixelAt (x, 22);
        EXPECT_EQ (c.getAlpha(), 0xff) << x;
        EXPECT_LT (c.getBrightness(), 0.3f) << x;
        EXPECT_GT (c.getBrightness(), 0.08f) << x;
    }
}
