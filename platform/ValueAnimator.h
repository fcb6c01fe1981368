#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Quorvex::Platform
{

class ValueAnimator;

/**
    Describes an animation of a value from 0 to 1 over a time: JUCE 8's ValueAnimatorBuilder
    as far as the canvas uses it (JUCE 7 has none). The default runs 300 ms, linearly, and
    calls nothing.
*/
class ValueAnimatorBuilder
{
public:
    using Easing = std::function<float (float)>;

    ValueAnimatorBuilder withDurationMs (double ms) const
    {
        auto c = *this;
        c.durationMs = ms;
        return c;
    }
    ValueAnimatorBuilder withEasing (Easing e) const
    {
        auto c = *this;
        c.easing = std::move (e);
        return c;
    }
    ValueAnimatorBuilder withValueChangedCallback (std::function<void (float)> f) const
    {
        auto c = *this;
        c.onValue = std::move (f);
        return c;
    }
    ValueAnimatorBuilder withOnCompleteCallback (std::function<void()> f) const
    {
        auto c = *this;
        c.onComplete = std::move (f);
        return c;
    }

    double getDurationMs() const noexcept { return durationMs; }

    /** An animator that runs this description once started. */
    std::unique_ptr<ValueAnimator> build() const;

private:
    friend class ValueAnimator;

    double durationMs = 300.0;
    Easing easing;
    std::function<void (float)> onValue;
    std::function<void()> onComplete;
};

/**
    Runs a ValueAnimatorBuilder's animation on the message thread, about 60 steps a second:
    the value callback sees the eased progress from 0 to 1, then the completion callback
    runs once. Deleting the animator stops it; nothing is called afterwards.
*/
class ValueAnimator : private juce::Timer
{
public:
    explicit ValueAnimator (ValueAnimatorBuilder description);
    ~ValueAnimator() override;

    void start();
    /** Stops where it is, without the completion callback. */
    void stop();
    /** Jumps to the end: the value callback with 1, then the completion callback. */
    void complete();

    bool isRunning() const { return isTimerRunning(); }
    float getProgress() const noexcept { return progress; }

private:
    void timerCallback() override;
    void setProgress (float linear);

    ValueAnimatorBuilder description;
    double startMs = 0.0;
    float progress = 0.0f;
};

/**
    The description of a font as JUCE 8's FontOptions gives it (JUCE 7 has none): name,
    style, height and a typeface; toFont() makes the juce::Font.
*/
struct FontOptions
{
    FontOptions() = default;
    explicit FontOptions (float h) : height (h) {}
    FontOptions (const juce::String& n, float h, int styleFlags) : name (n), height (h), flags (styleFlags) {}
    explicit FontOptions (juce::Typeface::Ptr t) : typeface (std::move (t)) {}

    FontOptions withName (const juce::String& n) const
    {
        auto c = *this;
        c.name = n;
        return c;
    }
    FontOptions withHeight (float h) const
    {
        auto c = *this;
        c.height = h;
        return c;
    }
    FontOptions withStyle (int styleFlags) const
    {
        auto c = *this;
        c.flags = styleFlags;
        return c;
    }
    FontOptions withTypeface (juce::Typeface::Ptr t) const
    {
        auto c = *this;
        c.typeface = std::move (t);
        return c;
    }

    juce::Font toFont() const
    {
        if (typeface != nullptr)
            return juce::Font (typeface).withHeight (height);

        return name.isEmpty() ? juce::Font (height, flags) : juce::Font (name, height, flags);
    }

    juce::String name;
    float height = 14.0f;
    int flags = juce::Font::plain;
    juce::Typeface::Ptr typeface;
};

} // namespace Quorvex::Platform
