#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>

namespace juce
{
class Component;
class TimeSliceClient;
} // namespace juce

namespace foleys
{

/** The kit's plot source: something the audio side fills and a plot draws from.

    The canvas's sources derive from it first and publish through their own double-precision
    path, so the single-precision push and the path drawing are left empty there. A source
    may offer a background job for the canvas's visualiser thread; none does by default.

    Threads: `pushSamples` is called on the audio thread by whoever feeds the source;
    `prepareToPlay` during audio set-up or on the message thread; the active flag is an atomic
    that any thread may read or set.
*/
class MagicPlotSource
{
public:
    virtual ~MagicPlotSource() = default;

    /** Hands a block of single-precision samples to the source. */
    virtual void pushSamples (const juce::AudioBuffer<float>& block) = 0;

    /** Builds the outline and the filled shape of the plot for the given bounds. */
    virtual void createPlotPaths (juce::Path& path, juce::Path& filledPath, juce::Rectangle<float> bounds,
                                  juce::Component& plot) = 0;

    /** The rate and the largest block the source will be fed with. */
    virtual void prepareToPlay (double sampleRate, int samplesPerBlockExpected) = 0;

    virtual bool isActive() const { return active.load (std::memory_order_relaxed); }
    virtual void setActive (bool shouldBeActive) { active.store (shouldBeActive, std::memory_order_relaxed); }

    /** A job for the visualiser thread, or null. */
    virtual juce::TimeSliceClient* getBackgroundJob() { return nullptr; }

private:
    std::atomic<bool> active { true };
};

} // namespace foleys
