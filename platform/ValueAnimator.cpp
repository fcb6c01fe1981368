/*
 * Progress follows the clock, not a count of ticks, so late timer callbacks skip values without
 * lengthening the animation.
 */
#include "platform/ValueAnimator.h"

namespace Quorvex::Platform
{

std::unique_ptr<ValueAnimator> ValueAnimatorBuilder::build() const { return std::make_unique<ValueAnimator> (*this); }

ValueAnimator::ValueAnimator (ValueAnimatorBuilder d) : description (std::move (d)) {}

ValueAnimator::~ValueAnimator() { stopTimer(); }

void ValueAnimator::start()
{
    startMs = juce::Time::getMillisecondCounterHiRes();
    setProgress (0.0f);

    // Zero or negative durations finish inside this call, so timerCallback() never divides by
    // zero.
    if (description.durationMs <= 0.0)
        complete();
    else
        startTimerHz (60);
}

void ValueAnimator::stop() { stopTimer(); }

void ValueAnimator::complete()
{
    // Stopped first, so that a start() from the completion callback keeps its timer.
    stopTimer();
    setProgress (1.0f);

    if (description.onComplete != nullptr)
        description.onComplete();
}

void ValueAnimator::timerCallback()
{
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - startMs;

    // With 300 ms, 150 ms elapsed gives 0.5; 310 ms completes.
    if (elapsed >= description.durationMs)
        complete();
    else
        setProgress ((float) (elapsed / description.durationMs));
}

void ValueAnimator::setProgress (float linear)
{
    // The easing's result is not clamped.
    progress = description.easing != nullptr ? description.easing (linear) : linear;

    if (description.onValue != nullptr)
        description.onValue (progress);
}

} // namespace Quorvex::Platform
