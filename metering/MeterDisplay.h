#pragma once

#include "core/Identifiers.h"
#include "metering/MeterProcessor.h"
#include "platform/SharedTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>

namespace KT
{

/** Measures how often tick() is called, and publishes the rate once a second. */
class CallCounter
{
public:
    virtual ~CallCounter() = default;

    /** Counts one call; publishes the rate when a window of more than a second ended. */
    void tick();
    void tick (double nowMs);

    double getMeasuredRate() const noexcept { return lastRate; }

    std::function<void (double)> onRateMeasured;

protected:
    virtual void rateMeasured (double callsPerSecond) { juce::ignoreUnused (callsPerSecond); }
    virtual bool isCounting() const { return true; }

private:
    juce::uint64 callCount = 0;
    double windowStartMs = 0.0, measuredRate = 0.0, lastMeasurementMs = 0.0, lastRate = 0.0;
};

/** Thins a vertical-blank driven callback out to a target frame rate. */
class FpsLimiter : public CallCounter
{
public:
    void setMaxFps (int fps) noexcept { maxFps = fps; }
    int getMaxFps() const noexcept { return maxFps; }

    /** Whether this call should do its work. */
    bool shouldRender();

protected:
    void rateMeasured (double rate) override;
    bool isCounting() const override { return maxFps > 0; }

private:
    int maxFps = 0;
    std::atomic<double> renderRatio { 0.0 };
    double ratioAccumulator = 0.0;
};

namespace Meters
{
    /** The meters' level range in dB, the product's gain range (-64 to +12, interval 0.01,
        skew 1.5). A display starts on it, and its range setter keeps its interval. */
    inline const juce::NormalisableRange<float>& defaultDecibelRange = Quorvex::Ids::Parameters::gainRange;

    /**
    A level meter: listens to one Processor, measures every block per channel on the audio
    thread (peak or RMS, into atomics), and on the message thread, on every common tick
    (30 times a second, shared with every other meter), turns the measurements into levels that jump up at once and fall back along a ramp,
    which it paints as bars.

    In gain-reduction mode the meter carries linear gains (1 = no reduction), rests at
    0 dB and shows reduction as a bar growing from the 0 dB end.

    Threads: newAudioBlock on the audio thread (atomics only); numChannelsChanged from
    whichever thread sets the count (it posts to the message thread); everything else on
    the message thread.
*/
    class Display : public juce::Component, public juce::ComponentListener, public Processor::Listener
    {
    public:
        enum Mode : int
        {
            Magnitude = 0,
            RMS = 1
        };
        enum Direction : int
        {
            Horizontal = 0,
            Vertical = 1
        };

        enum ColourIds
        {
            lowLevelColourId = 0,
            midLevelColourId = 1,
            highLevelColourId = 2,
            barBackgroundColourId = 3,
            numbersColourId = 4
        };

        static constexpr int maxChannels = 64;

        /** Told when the ramp time changed, and by owners after they changed the mode. */
        class Listener
        {
        public:
            virtual ~Listener() = default;
            virtual void displaySettingsChanged (Display& display) = 0;
        };

        Display (Processor& processor, const Direction& direction, const Mode& mode);
        ~Display() override;

        void setRampTime (double seconds);
        double getRampTime() const noexcept { return rampTime; }
        void setRange (float minDb, float maxDb, float skew);
        const juce::NormalisableRange<float>& getRange() const noexcept { return range; }
        void setGainReductionMode (bool shouldShowGainReduction);
        bool isGainReductionMode() const noexcept { return gainReductionMode.load(); }
        void setScaleValues (const juce::Array<float>& values);
        const juce::Array<float>& getScaleValues() const noexcept { return scaleValues; }
        void setImage (const std::unique_ptr<juce::Drawable>& drawable, bool outlineOnly);
        void setFilmstrip (juce::Image image, int numFrames, bool reversed);
        void setSmoothedPeaks (bool shouldSmooth);
        void setSmoothedPeaksStrength (double percent);
        double getSmoothingExponent() const noexcept { return smoothingExponent; }

        void addListener (Listener* l) { displayListeners.add (l); }
        void removeListener (Listener* l) { displayListeners.remove (l); }
        /** Tells the display listeners that a setting changed (owners call it after a mode change). */
        void notifySettingsChanged()
        {
            displayListeners.call ([this] (Listener& l) { l.displaySettingsChanged (*this); });
        }

        // Processor::Listener
        void numChannelsChanged (int numChannels) override;
        void newAudioBlock (const juce::AudioBuffer<double>& block) override;
        void newAudioBlock (const juce::AudioBuffer<float>& block) override;

        /** One level step of every laid-out channel (what each tick runs). */
        virtual void updateDisplayedLevels();
        /** Called after a step in which a published level changed. The display repaints only
        the bars whose drawn length changed. */
        virtual void levelsChanged() {}
        /** Called after a step in which no published level changed. */
        virtual void levelsUnchanged() {}

        void paint (juce::Graphics& g) override;
        void resized() override;
        void colourChanged() override;

        /** Stops the level steps (for owners and tests that step the display by hand). */
        void stopTimer() { levelTick.stop(); }
        bool isTimerRunning() const noexcept { return levelTick.isRunning(); }

        /** The level channel i last published, in dB. */
        float getDisplayedDb (int channel) const noexcept
        {
            return displayedDb[(size_t) juce::jlimit (0, maxChannels - 1, channel)];
        }
        const juce::Array<juce::Rectangle<int>>& getBarBounds() const noexcept { return barBounds; }
        const juce::Array<juce::Rectangle<float>>& getLabelBounds() const noexcept { return labelBounds; }
        const juce::Array<juce::Line<float>>& getTickLines() const noexcept { return tickLines; }
        /** The text of a scale number as it is drawn. */
        juce::String scaleText (float db) const;
        Processor* getProcessor() const noexcept { return processor.get(); }

        FpsLimiter fpsLimiter;

        // Settings owners write directly (then calling resized() or repaint()).
        std::unique_ptr<juce::Drawable> backgroundDrawable, overlayDrawable;
        juce::Image backgroundImage;
        juce::String extraLabel;
        juce::Font numbersFont { 14.0f };
        float numbersSize = 0.16f;
        int numbersPlacement = 36;
        Direction direction = Horizontal;
        Mode mode = Magnitude;
        float barSpacing = 0.1f;
        std::atomic<float> lowThresholdDb { -6.0f };
        float highThresholdDb = 0.0f;
        float barPadding = 0.0f;
        int numSteps = 0;
        int updatesPerSecond = 30;
        /** A vertical meter with its numbers left or right of the bars (numbersPlacement 1 or
            2) can draw them as a ruler: each number beside a tick mark at its level, signed
            with a plus or a true minus sign, and the bars kept half a number's height inside both
            ends, so the ends of the bars can be labelled too. Off by default. */
        bool scaleTicks = false;

    protected:
        /** The proportion of a level within the range, clamped to 0..1. */
        float proportionOf (float db) const;

        juce::WeakReference<Processor> processor;
        juce::NormalisableRange<float> range;
        std::array<float, maxChannels> displayedDb {};

    private:
        template <typename SampleType> void measure (const juce::AudioBuffer<SampleType>& block) noexcept;

        double floorAmplitude() const;
        double ceilingAmplitude() const;
        double restAmplitude() const { return gainReductionMode.load() ? 1.0 : floorAmplitude(); }
        float neutralInput() const { return gainReductionMode.load() ? 1.0f : 0.0f; }
        void resetChannels();
        void restartRamps();
        float computeDisplayedDb (int channel);
        /** Where channel's bar ends on screen at a level, in whole screen pixels. */
        int visibleStepOf (int channel, float db) const;
        void paintBar (juce::Graphics& g, juce::Rectangle<int> bar, float level, float p1, float p2);
        bool drawsRuler() const noexcept;
        /** Lays the numbers out as a ruler beside the bars; returns the area left for the bars. */
        juce::Rectangle<int> layOutRuler (juce::Rectangle<int> area, float numbersHeight);

        juce::ListenerList<Listener> displayListeners;
        Quorvex::Platform::CommonTickClient levelTick { [this] { updateDisplayedLevels(); } };
        std::atomic<bool> smoothedPeaks { false };
        std::atomic<double> smoothedPeaksStrength { 0.4 };
        double smoothingExponent = 1.0;
        juce::Colour numbersColour, backgroundColour, lowColour, midColour, highColour;

        struct Filmstrip
        {
            juce::Image image;
            int numFrames = 0;
            bool horizontal = false, reversed = false;
            int frameWidth = 0, frameHeight = 0;
        } filmstrip;

        double rampTime = 0.4;
        juce::Array<juce::Rectangle<int>> barBounds;

        std::array<std::atomic<float>, maxChannels> inputLevel;
        std::array<float, maxChannels> displayedLevel {}, rampTarget {}, rampStart {}, rampProgress {};

        juce::Path maskPath;
        bool maskOutlineOnly = true;
        juce::Array<float> scaleValues { -60.0f, -40.0f, -30.0f, -24.0f, -18.0f, -12.0f, -6.0f, 0.0f, 6.0f, 12.0f };
        juce::Array<juce::Rectangle<float>> labelBounds;
        juce::Array<juce::Line<float>> tickLines;
        juce::Justification labelJustification { juce::Justification::centred };
        juce::Array<float> stepPositions;
        std::atomic<bool> gainReductionMode { false };

        JUCE_DECLARE_WEAK_REFERENCEABLE (Display)
        JUCE_DECLARE_NON_COPYABLE (Display)
    };

    //==============================================================================
    /**
    A meter that shows its level as a number around a fixed decimal point (-12.30), so
    that the digits do not jump sideways. It measures like the bar meter and follows the
    louder of the first two channels.

    The number holds still to the eye: a move of at least readableStepDb is shown at
    once, a smaller one only once the level has stayed on one side of the shown number
    for settleSteps level steps in a row. A steady signal whose level wobbles in the last
    digits keeps its number (and costs no repaint); a level that drifts or settles still
    ends up shown to the last digit.
*/
    class ValueBoxDisplay : public Display
    {
    public:
        enum Type : int
        {
            Current = 0,
            PeakHold = 1,
            Held = 2
        };

        enum ColourIds
        {
            textColourId = 0x21000000,
            backgroundColourId = 0x21000001
        };

        ValueBoxDisplay (const Type& type, Processor& processor, const Mode& mode, bool unused = false);
        ~ValueBoxDisplay() override;

        void levelsChanged() override;
        void levelsUnchanged() override;
        void paint (juce::Graphics& g) override;

        const juce::String& getText() const noexcept { return text; }
        float getShownValue() const noexcept { return shownValue; }

        /** Writes the text anew for the level the display shows now, with the current settings
        (decimal places, leading zero, zero text, extra label). Before any audio that is the
        display's resting level: an owner calls this once it has set the read-out up, so the
        number never reads 0 dB when nothing has been measured. */
        void refreshText();

        Type type;
        int decimalPlaces = 2;
        juce::String zeroText { "00.00" };
        bool padSingleDigit = true;
        juce::Font valueFont { 14.0f };
        float fontSizeFactor = 0.5f;

        /** The smallest move, in dB, that the number follows at once. */
        static constexpr float readableStepDb = 0.1f;
        /** How many level steps in a row a smaller move must last before it is shown. */
        static constexpr int settleSteps = 8;

    private:
        /** Whether the number should now show the level v. */
        bool takesReading (float v);
        void setTextFor (float v);

        float shownValue = 0.0f;
        float textValue = 0.0f, pendingReading = 0.0f;
        int pendingSide = 0, stepsOnPendingSide = 0;
        juce::String text { "00.00" };
        std::unique_ptr<juce::Button> resetPeakButton;

        JUCE_DECLARE_NON_COPYABLE (ValueBoxDisplay)
    };

} // namespace Meters
} // namespace KT
