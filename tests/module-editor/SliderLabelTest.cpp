/*
 * Tests the text label attached to a slider: how it formats the value, what typed text does to the
 * slider, which characters it accepts, and how it looks when disabled. The tests set up a real
 * slider and label, then compare texts, values and snapshot pixels. The last test covers the
 * variant that appears on hover. It calls the slider's hover callbacks directly and pumps the
 * message loop while the delayed fade runs, so its steps depend on one another and on their order.
 */
#include "module-editor/widgets/SliderLabel.h"
#include "support/MessageLoop.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

namespace
{
    // The label works on the slider, so the slider is declared first and destroyed last.
    struct LabelledSlider
    {
        LabelledSlider (double minimum, double maximum, double interval, const juce::String& name = "Value")
            : slider (name)
        {
            // Set before the label is made, so the label's constructor already sees the final
            // range and step.
            slider.setRange (minimum, maximum, interval);
            label = std::make_unique<KT::SliderLabel> (slider, true);
        }

        KT::ThreadSafeSlider slider;
        std::unique_ptr<KT::SliderLabel> label;
    };

    // Spelled as UTF-8 bytes, so the text does not depend on the encoding the compiler assumes for
    // the source.
    const juce::String infinity = juce::String::fromUTF8 ("\xe2\x88\x9e");
}

TEST (SliderLabel, DisplayTextFollowsTheInterval)
{
    struct Case { double minimum, maximum, interval, value; const char* unit; juce::String text; };

    // A step of 0.1 gives one decimal, a step of 1 none, and no step six significant digits. With
    // a minimum of 0.05 the steps fall on 0.05, 0.15 and so on, and 0.15 must read 0.1, not 0.2.
    // At -64 dB the step of 0.1 gives minus infinity although the range goes down to -80, while
    // the step of 1 shows the number.
    const Case cases[] =
    {
        { 0.0,   10.0, 0.1, 2.0,       "",   "2.0" },
        { 0.0,   10.0, 0.1, 2.5,       "",   "2.5" },
        { 0.0,   10.0, 0.1, 0.0000001, "",   "0.0" },
        { 0.05,  10.0, 0.1, 0.15,      "",   "0.1" },
        { 0.0,   10.0, 1.0, 3.0,       "",   "3" },
        { 0.0,   1.0,  0.0, 1.0 / 3.0, "",   "0.333333" },
        { -80.0, 0.0,  0.1, -64.0,     "dB", "-" + infinity },
        { -80.0, 0.0,  1.0, -64.0,     "dB", "-64" },
    };

    for (const auto& c : cases)
    {
        LabelledSlider s (c.minimum, c.maximum, c.interval);
        s.label->unit = c.unit;
        // No notification is needed, because the label is asked for its text directly.
        s.slider.setValue (c.value, juce::dontSendNotification);
        EXPECT_EQ (s.label->getDisplayText(), c.text) << c.value << " with interval " << c.interval;
    }
}

TEST (SliderLabel, TypedTextSetsTheSlider)
{
    LabelledSlider s (-80.0, 10.0, 0.1);

    // A comma works as the decimal separator. The synchronous notification makes the slider take
    // the value before setText returns, so it can be checked on the next line.
    s.label->setText ("1,5", juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (s.slider.getValue(), 1.5);

    // The counterpart of the display rule: minus infinity becomes -64, not the slider's minimum of
    // -80.
    s.label->setText ("-" + infinity, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (s.slider.getValue(), -64.0);

    // Text without a number gives 0 and does not keep the previous -64.
    s.label->setText ("abc", juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (s.slider.getValue(), 0.0);
}

TEST (SliderLabel, InputRestrictionsFollowTheRange)
{
    // The range goes below zero, so a minus sign is allowed, and five characters are enough for
    // "-24.0".
    LabelledSlider bipolar (-24.0, 24.0, 0.1);
    EXPECT_EQ (bipolar.label->allowedCharacters, "0123456789.,-");
    EXPECT_EQ (bipolar.label->maxTextLength, 5);

    LabelledSlider sync (0.0, 10.0, 1.0, "Delay SYNC");
    EXPECT_TRUE (sync.label->isSyncSlider);
    EXPECT_EQ (sync.label->allowedCharacters, "123468TtDd/");
    EXPECT_EQ (sync.label->maxTextLength, 5);
    // The note length stands for a slider position, not a fraction: as a plain number 1/8 would be
    // 0.125, which a step of 1 would round to 0.
    sync.label->setText ("1/8", juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (sync.slider.getValue(), 1.0);

    // Whole steps from zero upwards need neither a sign nor a decimal separator.
    LabelledSlider whole (0.0, 100.0, 1.0);
    EXPECT_EQ (whole.label->allowedCharacters, "0123456789");
}

TEST (SliderLabel, ContinuousSliderTakesDecimals)
{
    // A slider without steps shows six significant digits, so its label must take them back.
    LabelledSlider s (0.0, 1.0, 0.0);
    EXPECT_TRUE (s.label->allowedCharacters.contains ("."));
    EXPECT_TRUE (s.label->allowedCharacters.contains (","));
    EXPECT_GE (s.label->maxTextLength, juce::String ("0.333333").length());

    s.label->setText ("0.25", juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (s.slider.getValue(), 0.25);
}

TEST (SliderLabel, NoteTranslatorNamesNotes)
{
    KT::SliderLabel::NoteLabelTranslator t;

    // The octave is the note number divided by 12, less 2: 60 gives 5 - 2 = 3, so C3, and 127
    // gives 10 - 2 = 8 with remainder 7, so G8. Numbers outside 0 to 127 give an empty text.
    for (const auto& [value, text] : { std::pair { 60.4, "C3" }, { 61.0, "C#3" }, { 0.0, "C-2" }, { 127.0, "G8" },
                                       { 128.0, "" }, { -1.0, "" } })
        EXPECT_EQ (t.valueToText (value), juce::String (text)) << value;

    // Flats and lower case are understood: "db3" is the same 61 as "C#3", and "Eb2" is (2 + 2) *
    // 12 + 3 = 51. An unknown letter lands one below the C of its octave: "X5" gives (5 + 2) * 12
    // - 1 = 83.
    for (const auto& [text, value] : { std::pair { "C3", 60.0 }, { "db3", 61.0 }, { "C#3", 61.0 }, { "C-2", 0.0 },
                                       { "Eb2", 51.0 }, { "X5", 83.0 } })
        EXPECT_DOUBLE_EQ (t.textToValue (text), value) << text;

    EXPECT_EQ (t.getAllowedCharacters(), "0123456789ABCDEFGabcdefg#b");
    EXPECT_EQ (t.getMaxTextLength(), 3);
}

TEST (SliderLabel, DisabledParentGreysTheLabelAndIgnoresTheMouse)
{
    juce::Component parent;
    LabelledSlider s (0.0, 1.0, 0.01);
    parent.addAndMakeVisible (*s.label);
    s.label->setBounds (0, 0, 60, 20);
    // The label's own enabled flag is untouched; JUCE treats a component as disabled when its
    // parent is.
    parent.setEnabled (false);

    s.label->mouseEnter (QeltaTest::mouseEventFor (*s.label, {}));
    EXPECT_FALSE (s.label->mouseOverFlag.load());

    const auto image = s.label->createComponentSnapshot (s.label->getLocalBounds());
    // The pixel lies on the left edge at half height, where the outline runs. Its alpha is forced
    // to full so that the comparison is about the grey alone.
    EXPECT_EQ (image.getPixelAt (0, 10).withAlpha ((juce::uint8) 0xff), juce::Colour (0xff808080));
}

namespace
{
    /** Whether the label draws anything in its top-left corner pixels (its outline). */
    bool drawsOutline (KT::SliderLabel& label)
    {
        // Both the corner and the middle of the left edge must be drawn, so a mark at just one of
        // the two spots does not pass for an outline.
        const auto image = label.createComponentSnapshot (label.getLocalBounds(), true, 1.0f);
        return image.getPixelAt (0, 0).getAlpha() > 64 && image.getPixelAt (0, image.getHeight() / 2).getAlpha() > 64;
    }

    int drawnPixels (KT::SliderLabel& label)
    {
        const auto image = label.createComponentSnapshot (label.getLocalBounds(), true, 1.0f);
        int n = 0;

        // Pixels at or below an alpha of 64 are left out, so faint edges do not count as drawn.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += image.getPixelAt (x, y).getAlpha() > 64 ? 1 : 0;

        return n;
    }

    // Runs the callbacks registered on the slider straight away, without a real mouse event. The
    // slider's own mouseOverFlag is not changed.
    void hover (KT::ThreadSafeSlider& slider, bool over)
    {
        for (auto& callback : slider.mouseOverCallbacks)
            callback (over);
    }
}

TEST (DisappearingSliderLabel, ShowsOnHoverAndFadesAwayAfterTheMouseLeft)
{
    // (A snapshot draws a component whatever its opacity: the opacity tells whether the
    // label is seen.)
    KT::ThreadSafeSlider slider ("Time");
    slider.setRange (0.0, 100.0, 0.1);
    slider.setValue (12.5, juce::dontSendNotification);
    KT::DisappearingSliderLabel label (slider, 0, true);
    label.unit = "ms";
    label.setSize (80, 20);
    // These counters run through the whole test without a reset, which is why the second fade is
    // awaited as more than one start.
    int shownCalls = 0, fadeStarts = 0, fadedCalls = 0;
    label.onShown = [&shownCalls] { ++shownCalls; };
    label.onFadeOutStarted = [&fadeStarts] { ++fadeStarts; };
    label.onFadedOut = [&fadedCalls] { ++fadedCalls; };

    // At rest: invisible.
    EXPECT_EQ (label.getAlpha(), 0.0f);
    EXPECT_FALSE (label.shown);

    // Hovering the slider shows it at once, outlined, with its value.
    hover (slider, true);
    // No message has been pumped since the hover, so the label must have appeared within the
    // callback itself.
    EXPECT_TRUE (label.shown);
    EXPECT_EQ (label.getAlpha(), 1.0f);
    EXPECT_EQ (shownCalls, 1);
    EXPECT_TRUE (drawsOutline (label));
    EXPECT_GT (drawnPixels (label), 0);

    // Leaving it: after the wait (about 0.76 s) the label fades out; `shown` turns false
    // only once the fade has ended.
    const auto left = juce::Time::getMillisecondCounterHiRes();
    hover (slider, false);
    EXPECT_TRUE (label.shown);
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&fadeStarts] { return fadeStarts > 0; }, 20000));
    // The limit of 600 ms sits below the nominal wait to leave room for timer tolerance, yet still
    // fails a label that fades immediately.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - left, 600.0);
    // The start of the fade and its end are separate events: the label still counts as shown here,
    // and the next wait covers the fade itself.
    EXPECT_TRUE (label.shown);
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&label] { return ! label.shown; }, 20000));
    EXPECT_EQ (fadedCalls, 1);
    EXPECT_EQ (label.getAlpha(), 0.0f);

    // Back over the slider during a fade: at full opacity again at once.
    hover (slider, true);
    hover (slider, false);
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&fadeStarts] { return fadeStarts > 1; }, 20000));
    // Comes right after the fade has started, so the hover has to stop a running fade, not merely
    // the wait before it.
    hover (slider, true);
    EXPECT_EQ (label.getAlpha(), 1.0f);
    EXPECT_TRUE (label.shown);

    // A disabled label reacts to no hover.
    hover (slider, false);
    // The label must be fully hidden before it is disabled; otherwise the checks below could be
    // seeing what remains of the previous hover.
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&label] { return ! label.shown; }, 20000));
    label.setEnabled (false);
    hover (slider, true);
    EXPECT_FALSE (label.shown);
    EXPECT_EQ (label.getAlpha(), 0.0f);
}
