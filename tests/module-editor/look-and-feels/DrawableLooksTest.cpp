#include "module-editor/look-and-feels/DrawableLookAndFeels.h"
#include "module-editor/widgets/ThreadSafeButton.h"
#include "module-editor/widgets/ThreadSafeSlider.h"

#include <gtest/gtest.h>

/*  The drawable-button look picks its drawable by toggle and button state (hold-only buttons
    by their own rule) and falls back to a frame with the name; the rotary look fills its arc
    in the colour of the slider's state, clipped to its track shape. Checked by pixels. */
namespace
{
    /** A 20 x 20 square drawable in one colour. */
    std::unique_ptr<juce::Drawable> square (juce::Colour colour)
    {
        auto path = std::make_unique<juce::DrawablePath>();
        juce::Path p;
        p.addRectangle (0.0f, 0.0f, 20.0f, 20.0f);
        path->setPath (p);
        path->setFill (colour);
        return path;
    }

    const juce::Colour entryColours[] = { juce::Colour (0xff100000), juce::Colour (0xff200000),
                                          juce::Colour (0xff300000), juce::Colour (0xff400000),
                                          juce::Colour (0xff500000), juce::Colour (0xff600000),
                                          juce::Colour (0xff700000), juce::Colour (0xff800000) };

    /** Counts the overlay hook's calls. */
    struct CountingLook : DrawableButtonLAF
    {
        using DrawableButtonLAF::DrawableButtonLAF;
        void drawToggleButtonOverlay (juce::Graphics&, juce::ToggleButton&, bool, bool, juce::Rectangle<float>) override
        {
            ++overlays;
        }
        int overlays = 0;
    };
}

TEST (DrawableLooks, TheButtonLookPicksItsDrawableByStateAndHoldOnlyRule)
{
    CountingLook look (square (entryColours[0]), square (entryColours[1]), square (entryColours[2]),
                       square (entryColours[3]), square (entryColours[4]), square (entryColours[5]),
                       square (entryColours[6]), square (entryColours[7]));

    struct Case
    {
        bool on, highlighted, down, holdOnly;
        int entry;
    };

    const Case cases[] = {
        { false, false, false, false, 1 }, { false, true, false, false, 2 }, { false, true, true, false, 3 },
        { true, false, false, false, 5 },  { true, true, false, false, 6 },  { true, false, true, false, 7 },
        // Hold-only: on shows on-normal whatever the mouse; off shows off-over while hovered,
        // never off-down.
        { true, true, true, true, 5 },     { false, true, true, true, 2 },   { false, false, true, true, 1 },
    };

    KT::ThreadSafeButton button ("b");
    button.setSize (40, 40);

    for (const auto& c : cases)
    {
        button.setToggleState (c.on, juce::dontSendNotification);
        button.getProperties().set ("holdOnlyMomentaryRender", c.holdOnly);
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        {
            juce::Graphics g (image);
            look.drawToggleButton (g, button, c.highlighted, c.down);
        }

        // A smaller drawable is drawn at its own size, centred.
        EXPECT_EQ (image.getPixelAt (20, 20), entryColours[c.entry]) << c.entry;
        EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), 0) << c.entry;
    }

    // A larger one shrinks to fit; a zero-sized button draws nothing but calls the hook.
    button.setSize (10, 10);
    button.getProperties().remove ("holdOnlyMomentaryRender");
    button.setToggleState (false, juce::dontSendNotification);
    juce::Image small (juce::Image::ARGB, 10, 10, true);
    {
        juce::Graphics g (small);
        look.drawToggleButton (g, button, false, false);
    }
    EXPECT_EQ (small.getPixelAt (1, 1), entryColours[1]);
    EXPECT_EQ (small.getPixelAt (8, 8), entryColours[1]);

    const auto before = look.overlays;
    button.setSize (0, 10);
    juce::Image none (juce::Image::ARGB, 10, 10, true);
    {
        juce::Graphics g (none);
        look.drawToggleButton (g, button, false, false);
    }
    EXPECT_EQ (look.overlays, before + 1);
    EXPECT_EQ (none.getPixelAt (5, 5).getAlpha(), 0);
}

TEST (DrawableLooks, AnEmptyEntryDrawsAFrameWithTheNameAndNoOverlay)
{
    // Only the normal entries are given: hovered or pressed shows the frame.
    CountingLook look (nullptr, square (entryColours[1]), nullptr, nullptr, nullptr, square (entryColours[5]),
                       nullptr, nullptr);
    KT::ThreadSafeButton button ("Name");
    button.setSize (100, 40);

    for (const auto on : { false, true })
    {
        button.setToggleState (on, juce::dontSendNotification);
        juce::Image image (juce::Image::ARGB, 100, 40, true);
        {
            juce::Graphics g (image);
            look.drawToggleButton (g, button, true, false);
        }

        // White frame (half alpha while off), the name in the middle.
        EXPECT_EQ (image.getPixelAt (0, 20).getAlpha(), on ? 0xff : 0x80);
        int text = 0;

        for (int y = 10; y < 30; ++y)
            for (int x = 30; x < 70; ++x)
                text += image.getPixelAt (x, y).getAlpha() > 0x40 ? 1 : 0;

        EXPECT_GT (text, 5);
    }

    EXPECT_EQ (look.overlays, 0);
}

TEST (DrawableLooks, TheRotaryArcTakesTheSlidersStateColourInsideItsTrack)
{
    // A track shape covering the whole slider, a background and no pointer.
    auto track = square (juce::Colours::grey);
    const juce::Colour normal (0xff00ff00), over (0xff0000ff), disabled (0x00000000);
    RoundedRotaryArcLAF fromStart (nullptr, track, 0, normal, over, disabled, true, false, nullptr);
    RoundedRotaryArcLAF fromCentre (nullptr, track, 0, normal, over, disabled, false, true, nullptr);
    RoundedRotaryArcLAF noTrack (nullptr, nullptr, 0, normal, over, disabled, true, false, nullptr);

    KT::ThreadSafeSlider slider ("k");
    slider.setSize (100, 100);
    const auto start = 0.0f, end = juce::MathConstants<float>::twoPi * 0.75f;

    const auto drawn = [&] (RoundedRotaryArcLAF& look, float position) {
        juce::Image image (juce::Image::ARGB, 100, 100, true);
        juce::Graphics g (image);
        look.drawRotarySlider (g, 0, 0, 100, 100, position, start, end, slider);
        return image;
    };

    // From the start (twelve o'clock) to the value: at 0.5 the right half is filled. The dot
    // is drawn too (the plain look shows it), in the same colour.
    const auto half = drawn (fromStart, 0.5f);
    EXPECT_EQ (half.getPixelAt (80, 40), normal);
    EXPECT_EQ (half.getPixelAt (20, 30).getAlpha(), 0);

    slider.mouseOverFlag = true;
    EXPECT_EQ (drawn (fromStart, 0.5f).getPixelAt (80, 40), over);
    slider.mouseOverFlag = false;

    // From the middle: empty at the middle, from the value to the middle below it.
    EXPECT_EQ (drawn (fromCentre, 0.5f).getPixelAt (80, 40).getAlpha(), 0);
    EXPECT_EQ (drawn (fromCentre, 0.2f).getPixelAt (80, 40), normal);

    // No track shape: no arc and no dot.
    const auto bare = drawn (noTrack, 0.5f);
    int anything = 0;

    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            anything += bare.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

    EXPECT_EQ (anything, 0);
}
