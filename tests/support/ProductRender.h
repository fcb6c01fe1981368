#pragma once

#include "shell/TheDrovaneProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <iterator>

/*  The built-in product as a host plays it: an instance of the plug-in processor with its
    built-in rack, prepared for offline rendering, driven through its host macros and fed
    whole signals. Used by the sound tests and by the sound-check tool that measures the
    product on the voice corpus. Message thread only.
*/
namespace QeltaTest
{
    /** The items of the Style macro, in its order: `set ("Style", index)` picks one. */
    inline constexpr const char* styleNames[] { "Natural", "Warm", "Tape", "Vintage", "Bright", "Gritty", "Crunch", "Radio" };
    inline constexpr int numStyles = (int) std::size (styleNames);

    class ProductRender
    {
    public:
        explicit ProductRender (double sampleRate = 48000.0, int blockSize = 256);
        ~ProductRender();

        /** Sets a host macro by name: a knob in its own units, a list or button to an item's
            index (the middle of the item's step, away from both of its edges). False when
            the product has no macro of that name. */
        bool set (const juce::String& name, double value);

        /** Every macro at its initial value but Space, which is "Dry": the voice and its
            style only, no effects. */
        void resetToDefaults();

        /** Prepares the processor again, as a host does when playback starts anew: what the
            nodes remember of earlier renders (levels, make-ups, tails) is cleared. */
        void restart();

        /** Renders the input, lined up with it (the reported latency taken off), after half
            a second of silence that lets switches fade and tails die away; the output is
            as long as the input plus the tail asked for. */
        juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, double tailSeconds = 0.0);

        Quorvex::TheDrovaneProcessor& getProcessor() noexcept { return processor; }
        double getSampleRate() const noexcept { return sampleRate; }

    private:
        const double sampleRate;
        const int blockSize;
        Quorvex::TheDrovaneProcessor processor;
    };
}
