/*
 * Runs animators on the message loop and checks the values they report, the single completion and
 * the silence after deletion; a second test checks fonts made from FontOptions. The callbacks
 * write to locals by reference, so those are declared before the animators and outlive them.
 */
#include "platform/ValueAnimator.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace Quorvex::Platform;

TEST (ValueAnimator, RunsFromZeroToOneThenCompletesOnce)
{
    juce::Array<float> values;
    int completions = 0;

    auto animator = ValueAnimatorBuilder()
                        .withDurationMs (60.0)
                        .withEasing ([] (float x) { return x * x; })
                        .withValueChangedCallback ([&] (float v) { values.add (v); })
                        .withOnCompleteCallback ([&] { ++completions; })
                        .build();

    EXPECT_DOUBLE_EQ (ValueAnimatorBuilder().getDurationMs(), 300.0);

    animator->start();
    EXPECT_EQ (values.getFirst(), 0.0f);
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return completions > 0; }));
    EXPECT_EQ (values.getLast(), 1.0f);
    EXPECT_EQ (completions, 1);

    // Squaring keeps the order of values from 0 to 1 (0.5 gives 0.25, 0.75 gives 0.5625), so none
    // may fall below the one before.
    for (int i = 1; i < values.size(); ++i)
        EXPECT_GE (values[i], values[i - 1]);

    // Deleted while running: nothing is called afterwards.
    auto stopped = ValueAnimatorBuilder().withDurationMs (1000.0).withValueChangedCallback ([&] (float) { values.add (-1.0f); }).build();
    stopped->start();
    // Drops the first run's values and anything added since start(), so only a call after the
    // deletion could leave a -1.
    values.clear();
    stopped.reset();
    QeltaTest::pumpMessages (50);
    EXPECT_TRUE (values.isEmpty());
}

TEST (FontOptions, MakesTheFontItDescribes)
{
    EXPECT_FLOAT_EQ (FontOptions (20.0f).toFont().getHeight(), 20.0f);
    EXPECT_TRUE (FontOptions ("Sans", 12.0f, juce::Font::bold).toFont().isBold());
    EXPECT_FLOAT_EQ (FontOptions().withHeight (9.0f).toFont().getHeight(), 9.0f);
}
