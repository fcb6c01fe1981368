/*
 * Measures how loud the audio is, turns that into decibels and draws it as bars, filmstrip frames
 * or a number. Incoming blocks leave one extreme amplitude per channel in atomic slots; the
 * display update empties those slots, applies the fall back to rest, stores decibels and asks for
 * a repaint where the screen would change. Painting reads the stored decibels and the geometry
 * that the last layout worked out, so range, scale or channel changes must go through a new
 * layout. The value box reuses this path through the two level hooks and steadies its text. Two
 * small helpers measure a call rate and thin out rendering.
 */
#include "metering/MeterDisplay.h"

#include <cmath>

namespace KT
{

//==============================================================================
void CallCounter::tick() { tick (juce::Time::getMillisecondCounterHiRes()); }

void CallCounter::tick (double nowMs)
{
    if (! isCounting())
        return;

    ++callCount;

    // Zero means no window has begun, so the first counted call sets the start.
    if (windowStartMs == 0.0)
        windowStartMs = nowMs;

    if (nowMs - windowStartMs > 1000.0)
    {
        // Divides by the time that really passed, not by a nominal second, so a late closing call
        // does not inflate the rate.
        measuredRate = (double) callCount / ((nowMs - windowStartMs) / 1000.0);
        lastMeasurementMs = nowMs;
        lastRate = measuredRate;
        // Runs before the callback, so state derived from the rate is already up to date when
        // onRateMeasured is called.
        rateMeasured (measuredRate);

        if (onRateMeasured)
            onRateMeasured (measuredRate);

        // The next window starts at this same call, leaving no gap. measuredRate and
        // lastMeasurementMs hold values just while the two notifications run; lastRate is what
        // remains afterwards.
        callCount = 0;
        measuredRate = 0.0;
        lastMeasurementMs = 0.0;
        windowStartMs = nowMs;
    }
}

// Turns the measured call rate into the share of calls to render: a maxFps of 30 at 60 calls per
// second gives 0.5. A rate or limit of zero leaves the previous ratio in place, which also avoids
// dividing by zero.
void FpsLimiter::rateMeasured (double rate)
{
    if (rate > 0.0 && maxFps > 0)
        renderRatio = (double) maxFps / rate;
}

bool FpsLimiter::shouldRender()
{
    // Loaded once so that the range test and the addition work with the same ratio even if a new
    // one is stored meanwhile.
    const auto r = renderRatio.load();

    if (r > 0.0 && r < 1.0)
    {
        ratioAccumulator += r;

        if (ratioAccumulator < 1.0)
            return false;

        // Subtracts 1 instead of clearing, since the remainder carries the fraction that keeps the
        // long-run average right.
        ratioAccumulator -= 1.0;
    }

    return true;
}

namespace Meters
{

    namespace
    {
        // Decibels to linear amplitude: -20 gives 0.1. At -100 and below the result is exactly 0,
        // so callers must not take its logarithm unchecked.
        double amplitudeOf (float db) { return db > -100.0f ? std::pow (10.0, (double) db / 20.0) : 0.0; }
    }

    //==============================================================================
    Display::Display (Processor& processorToUse, const Direction& directionToUse, const Mode& modeToUse)
        : direction (directionToUse),
          mode (modeToUse),
          processor (&processorToUse)
    {
        // The slots get a defined value before addListener, after which blocks may be delivered to
        // this object.
        for (auto& level : inputLevel)
            level.store (0.0f);

        setColour (numbersColourId, juce::Colours::white.withAlpha ((juce::uint8) 0xb2));
        setColour (barBackgroundColourId, juce::Colour (0xff808080));
        setColour (lowLevelColourId, juce::Colour (0xff008000));
        setColour (midLevelColourId, juce::Colour (0xffffff00));
        setColour (highLevelColourId, juce::Colour (0xffff0000));
        colourChanged();

        processorToUse.addListener (this);
        setRange (defaultDecibelRange.start, defaultDecibelRange.end, defaultDecibelRange.skew);
        resetChannels();
        levelTick.start();
        // Mouse clicks pass through the meter to whatever lies beneath it.
        setInterceptsMouseClicks (false, false);
    }

    Display::~Display()
    {
        // Teardown order matters: stop the updates first, then leave the processor's listener
        // list, so neither reaches a half-destroyed display.
        levelTick.stop();

        if (auto* p = processor.get())
            p->removeListener (this);

        // Turns the weak references to this display null, so a layout call still queued by
        // numChannelsChanged finds nothing to act on.
        masterReference.clear();
    }

    double Display::floorAmplitude() const { return amplitudeOf (range.start); }
    double Display::ceilingAmplitude() const { return amplitudeOf (range.end); }

    // Maps decibels to a position from 0 to 1, skew included, with values outside the range held
    // at its ends. For a range of -60 to 0 without skew, -15 gives 0.75. Bars, thresholds, ticks
    // and labels share this mapping, which keeps them aligned.
    float Display::proportionOf (float db) const
    {
        return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (juce::jlimit (range.start, range.end, db)));
    }

    // Puts each channel at rest. Ramp start and target become equal, which computeDisplayedDb
    // treats as no ramp running, and an input peak not yet shown is dropped.
    void Display::resetChannels()
    {
        const auto rest = (float) restAmplitude();
        const auto neutral = neutralInput();
        // log10 of 0 is minus infinity, so a rest amplitude of 0 is given the lower end of the
        // range instead. A rest of 0.1 gives -20 dB, if the range holds it.
        const auto restDb = rest > 0.0f ? juce::jlimit (range.start, range.end, 20.0f * std::log10 (rest))
                                        : juce::jmin (range.start, range.end);

        for (size_t i = 0; i < (size_t) maxChannels; ++i)
        {
            inputLevel[i].store (neutral);
            displayedLevel[i] = rampStart[i] = rampTarget[i] = rest;
            rampProgress[i] = 0.0f;
            displayedDb[i] = restDb;
        }
    }

    // Begins the ramps again from what is shown now. Progress is tied to the curve in use, so
    // keeping it across a change of exponent would make the bar jump.
    void Display::restartRamps()
    {
        for (size_t i = 0; i < (size_t) maxChannels; ++i)
        {
            rampStart[i] = displayedLevel[i];
            rampProgress[i] = 0.0f;
        }
    }

    void Display::setRampTime (double seconds)
    {
        // Setting the time it already has must not reset the meter, as the lines below would.
        if (seconds == rampTime)
            return;

        rampTime = seconds;
        resetChannels();
        repaint();
        notifySettingsChanged();
    }

    void Display::setRange (float minDb, float maxDb, float skew)
    {
        range = juce::NormalisableRange<float> (minDb, maxDb, defaultDecibelRange.interval, skew);
        // Scale values outside the new range are removed for good; widening the range later does
        // not bring them back.
        scaleValues.removeIf ([minDb, maxDb] (float v) { return v < minDb || v > maxDb; });
        // Floor and ceiling amplitudes come from the range, so levels gathered under the old one
        // are discarded.
        resetChannels();
        repaint();
        // Tick and label positions depend on the range, so a repaint alone would leave them in
        // their old places.
        resized();
    }

    void Display::setGainReductionMode (bool shouldShowGainReduction)
    {
        gainReductionMode = shouldShowGainReduction;
        // The two modes keep opposite extremes, the lowest input for gain reduction and the
        // highest otherwise, so what one has gathered means nothing to the other.
        resetChannels();
        repaint();
    }

    void Display::setScaleValues (const juce::Array<float>& values)
    {
        scaleValues = values;
        resized();
    }

    void Display::setImage (const std::unique_ptr<juce::Drawable>& drawable, bool outlineOnly)
    {
        if (drawable == nullptr)
        {
            maskPath.clear();
            return;
        }

        maskPath = drawable->getOutlineAsPath();
        maskOutlineOnly = outlineOnly;

        // With the rectangle added, the path's bounds also take in the whole drawable. paintBar
        // scales the mask by those bounds, so the margins around the outline are kept.
        if (! outlineOnly)
            maskPath.addRectangle (drawable->getDrawableBounds());
    }

    // Replaces the strip as a whole. An invalid image installs a default Filmstrip, and paint then
    // goes back to drawing bars.
    void Display::setFilmstrip (juce::Image image, int numFrames, bool reversed)
    {
        Filmstrip strip;

        if (image.isValid())
        {
            const auto w = image.getWidth(), h = image.getHeight();

            // Without a frame count, square frames are assumed: a strip of 64 by 640 pixels has
            // 640 / 64 = 10.
            if (numFrames <= 0)
                numFrames = (w > 0 && h > 0) ? juce::jmax (w, h) / juce::jmin (w, h) : 0;

            strip.image = image;
            strip.numFrames = numFrames;
            // Frames lie along the longer side; a square image counts as vertical. Frame sizes are
            // whole pixels, so 100 pixels shared by 3 frames give 33 each and leave one unused.
            strip.horizontal = w > h;
            strip.reversed = reversed;
            strip.frameWidth = (strip.horizontal && numFrames != 0) ? w / numFrames : w;
            strip.frameHeight = (! strip.horizontal && numFrames > 0) ? h / numFrames : h;
        }

        filmstrip = strip;
        repaint();
    }

    void Display::setSmoothedPeaks (bool shouldSmooth)
    {
        if (smoothedPeaks.load() == shouldSmooth)
            return;

        smoothedPeaks = shouldSmooth;

        if (shouldSmooth)
        {
            // Maps the strength from 0 to 1 onto an exponent from 1 to 20; 0.5 gives 10.5. The
            // larger the exponent, the longer the level lingers near its peak before it falls.
            const auto exponent =
                juce::jmax (1.0 + 19.0 * juce::jlimit (0.0, 1.0, smoothedPeaksStrength.load()), 1.0e-6);

            if (exponent != smoothingExponent)
            {
                smoothingExponent = exponent;
                restartRamps();
            }
        }
    }

    void Display::setSmoothedPeaksStrength (double percent)
    {
        // Stored as a share, so 50 percent becomes 0.5. While smoothing is off nothing else
        // happens; setSmoothedPeaks reads the stored strength when it is switched on.
        smoothedPeaksStrength = juce::jlimit (0.0, 1.0, percent / 100.0);

        if (smoothedPeaks.load())
        {
            const auto exponent = juce::jmax (1.0 + 19.0 * smoothedPeaksStrength.load(), 1.0e-6);

            if (exponent != smoothingExponent)
            {
                smoothingExponent = exponent;
                restartRamps();
            }
        }
    }

    //==============================================================================
    void Display::numChannelsChanged (int)
    {
        // Components are laid out on the message thread, so the work is posted there. The weak
        // reference covers a display deleted before the message runs, and resized asks the
        // processor for the channel count at that time.
        juce::MessageManager::callAsync ([weak = juce::WeakReference<Display> (this)] {
            if (auto* display = weak.get())
            {
                display->resized();

                if (auto* parent = display->getParentComponent())
                    parent->resized();
            }
        });
    }

    // Reduces a block to one amplitude per channel and merges it into the slot that
    // computeDisplayedDb empties. It neither locks nor allocates. Channels beyond maxChannels are
    // ignored, and slots for channels the block lacks stay as they are.
    template <typename SampleType> void Display::measure (const juce::AudioBuffer<SampleType>& block) noexcept
    {
        const auto numChannels = juce::jmin (block.getNumChannels(), maxChannels);
        const auto numSamples = block.getNumSamples();
        const auto reduction = gainReductionMode.load (std::memory_order_relaxed);

        for (int i = 0; i < numChannels; ++i)
        {
            float level = 0.0f;

            // An empty or cleared block counts as level 0 without a scan, which also keeps the
            // division by numSamples away from zero. It cannot raise a normal meter, but it pulls
            // a gain-reduction one down.
            if (numSamples > 0 && ! block.hasBeenCleared())
            {
                const auto* samples = block.getReadPointer (i);

                if (mode == RMS)
                {
                    double sum = 0.0;

                    for (int s = 0; s < numSamples; ++s)
                        sum += (double) samples[s] * (double) samples[s];

                    // For the samples 0.6 and -0.8 this gives sqrt (1.0 / 2) = 0.707, where the
                    // peak branch below gives 0.8.
                    level = (float) std::sqrt (sum / numSamples);
                }
                else
                {
                    const auto minMax = juce::FloatVectorOperations::findMinAndMax (samples, numSamples);
                    // The largest excursion may be on the negative side, so both ends are compared
                    // by size.
                    level = (float) juce::jmax (std::abs (minMax.getStart()), std::abs (minMax.getEnd()));
                }
            }

            auto& slot = inputLevel[(size_t) i];
            const auto old = std::abs (slot.load (std::memory_order_relaxed));
            const auto now = std::abs (level);

            // Several blocks may arrive between two display updates, and the slot keeps their
            // extreme. Starting from 0, blocks of 0.2, 0.7 and 0.4 leave 0.7; in gain reduction,
            // starting from 1, they leave 0.2.
            if (reduction ? now < old : now > old)
                slot.exchange (level);
        }
    }

    void Display::newAudioBlock (const juce::AudioBuffer<double>& block) { measure (block); }
    void Display::newAudioBlock (const juce::AudioBuffer<float>& block) { measure (block); }

    //==============================================================================
    float Display::computeDisplayedDb (int channel)
    {
        if (processor.get() == nullptr)
            return 0.0f;

        const auto i = (size_t) channel;
        const auto reduction = gainReductionMode.load();
        const auto ceiling = (float) ceilingAmplitude();
        const auto rest = (float) restAmplitude();

        // Takes the extreme and resets the slot in one atomic step. The read consumes the value,
        // so calling this twice for a channel within one update would lose a peak.
        const auto peak = inputLevel[i].exchange (neutralInput());
        // Limits the input to what the range can show: with a range ending at 0 dB, a peak of 1.4
        // becomes 1.0.
        const auto m = peak < 0.0f ? 0.0f : juce::jmin (peak, ceiling);

        // After a peak the target equals that peak, so the next update gets here and starts the
        // return to rest from the level on display.
        if (rest != rampTarget[i])
        {
            rampStart[i] = displayedLevel[i];
            rampTarget[i] = rest;
            rampProgress[i] = 0.0f;
        }

        float v = displayedLevel[i];

        if (rampStart[i] != rampTarget[i])
        {
            float c = 1.0f;

            if (rampTime > 0.0 && updatesPerSecond > 0)
            {
                // Each update covers a fixed share of the remaining way, chosen so that 1 percent
                // is left after rampTime. At 0.5 s and 60 updates per second that is 30 updates: u
                // = 0.01^(1/30) = 0.858 and the step is 0.142, so progress runs 0.142, 0.264 and
                // so on. A ramp time of 0 keeps c at 1 and arrives at once.
                const auto u = std::pow (0.01, 1.0 / juce::jmax (1.0, rampTime * updatesPerSecond));
                const auto step = (float) (1.0 - u);

                if (step < 1.0f)
                    c = (1.0f - rampProgress[i]) * step + rampProgress[i];
            }

            rampProgress[i] = juce::jlimit (0.0f, 1.0f, c);
            const auto exponent = smoothedPeaks.load() ? smoothingExponent : 1.0;
            // The exponent bends the progress. Falling from 1 to 0 at progress 0.5, a plain ramp
            // shows 0.5, while an exponent of 10.5 gives s = 0.0007 and still shows 0.999.
            const auto s = (float) std::pow ((double) rampProgress[i], exponent);
            v = rampProgress[i] >= 1.0f ? rampTarget[i] : rampStart[i] + (rampTarget[i] - rampStart[i]) * s;
        }

        v = juce::jlimit (0.0f, ceiling, v);

        float value;

        // The input wins as soon as it is at least as far from rest as the ramp, so peaks appear
        // without delay and just the return is smoothed. Start and target both take the new value,
        // which ends the running ramp.
        if (reduction ? v >= m : m >= v)
        {
            value = reduction ? juce::jmax (m, (float) floorAmplitude()) : m;
            rampStart[i] = displayedLevel[i] = rampTarget[i] = value;
            rampProgress[i] = 0.0f;
        }
        else
        {
            displayedLevel[i] = v;
            value = v;
        }

        // A level at the floor reads as the range start exactly, whatever log10 rounds to.
        auto db = value > (float) floorAmplitude() ? juce::jmax (range.start, 20.0f * std::log10 (value)) : range.start;
        return juce::jlimit (range.start, range.end, db);
    }

    // Gives the level as the step the eye could tell apart, a frame index or a screen pixel, so
    // that updateDisplayedLevels can skip repaints. The frame formula must match the one in paint,
    // or a changed frame might not be redrawn.
    int Display::visibleStepOf (int channel, float db) const
    {
        const auto level = proportionOf (db);

        if (filmstrip.image.isValid() && filmstrip.numFrames > 0)
            return juce::roundToInt ((float) (filmstrip.numFrames - 1) * (filmstrip.reversed ? 1.0f - level : level));

        // The fill's end, in whole pixels of the screen (the canvas may be shown scaled down):
        // a level drawn again only for a smaller move would look the same to the eye.
        const auto bar = barBounds[channel];
        const auto length = (float) (direction == Horizontal ? bar.getWidth() : bar.getHeight());
        const auto scale = (float) juce::Component::getApproximateScaleFactorForComponent (this);
        // A bar 200 units long shown at scale 0.5 has 100 steps: levels 0.500 and 0.503 both round
        // to 50 and need no repaint.
        return juce::roundToInt (level * length * (scale > 0.0f ? scale : 1.0f));
    }

    // Computes each bar's level once and then calls exactly one of the two hooks, levelsChanged or
    // levelsUnchanged. ValueBoxDisplay counts updates through both of them.
    void Display::updateDisplayedLevels()
    {
        bool changed = false;
        juce::Rectangle<int> dirty;

        for (int i = 0; i < juce::jmin (barBounds.size(), (int) maxChannels); ++i)
        {
            const auto db = computeDisplayedDb (i);
            const auto previous = displayedDb[(size_t) i];

            if (db != previous)
            {
                // Stored even when no pixel moves. A slow drift is still drawn, because the update
                // that crosses a rounding boundary gives a different step.
                displayedDb[(size_t) i] = db;
                changed = true;

                // The dirty area is a single rectangle, so bars lying between two that moved are
                // redrawn as well.
                if (visibleStepOf (i, db) != visibleStepOf (i, previous))
                    dirty = dirty.isEmpty() ? barBounds.getReference (i) : dirty.getUnion (barBounds.getReference (i));
            }
        }

        if (changed)
        {
            levelsChanged();

            // Only the bars that moved on screen are drawn again.
            if (! dirty.isEmpty())
                repaint (dirty);
        }
        else
        {
            levelsUnchanged();
        }
    }

    void Display::colourChanged()
    {
        // Copies of the colours, taken so that painting a bar needs no lookup; they are refreshed
        // here when a colour changes.
        numbersColour = findColour (numbersColourId);
        backgroundColour = findColour (barBackgroundColourId);
        lowColour = findColour (lowLevelColourId);
        midColour = findColour (midLevelColourId);
        highColour = findColour (highLevelColourId);
        repaint();
    }

    //==============================================================================
    bool Display::drawsRuler() const noexcept
    {
        // The ruler exists for vertical meters with the numbers on the left (1) or right (2). In
        // other cases resized places plain centred labels and no ticks.
        return scaleTicks && direction == Vertical && (numbersPlacement == 1 || numbersPlacement == 2)
            && numbersSize > 0.0f && ! scaleValues.isEmpty();
    }

    juce::String Display::scaleText (float db) const
    {
        const auto value = juce::roundToInt (db);

        // Without a ruler the number is written plainly: 6 reads "6" here but "+6" on the ruler.
        // Rounding comes first, so -0.4 is 0 and gets no sign.
        if (! drawsRuler() || value == 0)
            return juce::String (value);

        // The ruler writes the minus sign (U+2212), as wide as the plus: a hyphen reads as a
        // dot at small sizes.
        return (value > 0 ? juce::String ("+") : juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")))
             + juce::String (std::abs (value));
    }

    // Fills tickLines and labelBounds for the ruler and returns the area left for the bars. It
    // adds to both lists, so the caller must have cleared them.
    juce::Rectangle<int> Display::layOutRuler (juce::Rectangle<int> area, float numbersHeight)
    {
        const auto font = numbersFont.withHeight (numbersHeight);
        float widest = 0.0f;

        for (auto v : scaleValues)
            widest = juce::jmax (widest, font.getStringWidthFloat (scaleText (v)));

        // Numbers, a gap, the tick, a gap, then the bars; the bars' ends sit half a number
        // inside the component so the end numbers are not cut.
        const auto tick = juce::jmax (2.0f, std::round (numbersHeight * 0.35f));
        const auto gap = juce::jmax (1.0f, std::round (numbersHeight * 0.15f));
        // With a numbers height of 10, the tick is 4 and the gap 2, so numbers 18 wide need 18 + 4
        // + 4 = 26. The cap leaves the bars at least a quarter of the width.
        const auto rulerWidth = juce::jmin ((float) area.getWidth() * 0.75f, std::ceil (widest + 2.0f * gap + tick));
        const auto inset = (int) std::ceil (font.getHeight() * 0.5f);
        const bool left = numbersPlacement == 1;

        auto bars = area.reduced (0, inset);
        const auto ruler = left ? bars.removeFromLeft ((int) rulerWidth) : bars.removeFromRight ((int) rulerWidth);

        // Where paintBar fills: one pixel inside the bar at each end.
        const auto bottom = (float) bars.getBottom() - 1.0f, length = (float) bars.getHeight() - 2.0f;
        const auto tickStart = left ? (float) ruler.getRight() - gap - tick : (float) ruler.getX() + gap;
        labelJustification = left ? juce::Justification::centredRight : juce::Justification::centredLeft;

        for (auto v : scaleValues)
        {
            // Follows paintBar's fill, so a tick meets the level it names when barPadding is 0.
            // For bars from 10 to 190, bottom is 189 and length 178, which puts proportion 0.5 at
            // y = 100.
            const auto y = bottom - proportionOf (v) * length;
            tickLines.add ({ tickStart, y, tickStart + tick, y });

            auto label = juce::Rectangle<float> ((float) ruler.getX(), y - 0.5f * font.getHeight(),
                                                 (float) ruler.getWidth() - 2.0f * gap - tick, font.getHeight());

            // On the right side the order is mirrored: gap, tick, gap, then the number. The width
            // is the same as on the left, so the label ends at the ruler's edge.
            if (! left)
                label.setX (tickStart + tick + gap);

            labelBounds.add (label);
        }

        return bars;
    }

    // Rebuilds the geometry that paint and visibleStepOf read. The numbers take their room first
    // and the bars share what is left.
    void Display::resized()
    {
        // The lists are filled by appending below, so leftovers would double the bars and break
        // the pairing of labels with scale values.
        barBounds.clearQuick();
        labelBounds.clearQuick();
        tickLines.clearQuick();
        stepPositions.clearQuick();
        labelJustification = juce::Justification::centred;

        const auto W = getWidth(), H = getHeight();
        auto barArea = juce::Rectangle<int> (0, 0, W, H);
        // A size up to 1 is a share of the meter's thickness, so 0.25 on a vertical meter 40 wide
        // gives 10; above 1 it is the height itself. paint repeats this sum and must stay in step
        // with it.
        const auto numbersHeight =
            numbersSize <= 1.0f ? numbersSize * (float) (direction == Horizontal ? H : W) : numbersSize;

        if (drawsRuler())
        {
            barArea = layOutRuler (barArea, numbersHeight);
        }
        else if (numbersSize > 0.0f && ! scaleValues.isEmpty())
        {
            const auto font = numbersFont.withHeight (numbersHeight);
            const auto textHeight = font.getHeight();
            auto strip = direction == Horizontal ? juce::Rectangle<float> (0.0f, 0.0f, (float) W, numbersHeight)
                                                 : juce::Rectangle<float> (0.0f, 0.0f, 2.0f * numbersHeight, (float) H);
            const auto bounds = barArea.toFloat();

            // Cases 1, 2, 8 and 16 put the strip at the left, right, top and bottom and trim the
            // bars by the same amount. Case 36 centres it over the bars without trimming.
            switch (numbersPlacement)
            {
                case 1:
                    strip = bounds.withWidth (juce::jmin (strip.getWidth(), (float) W));
                    barArea = barArea.withTrimmedLeft ((int) strip.getWidth());
                    break;
                case 2:
                    strip = bounds.withLeft ((float) W - juce::jmin (strip.getWidth(), (float) W));
                    barArea = barArea.withTrimmedRight ((int) strip.getWidth());
                    break;
                case 8:
                    strip = bounds.withHeight (juce::jmin (strip.getHeight(), (float) H));
                    barArea = barArea.withTrimmedTop ((int) strip.getHeight());
                    break;
                case 16:
                    strip = bounds.withTop ((float) H - juce::jmin (strip.getHeight(), (float) H));
                    barArea = barArea.withTrimmedBottom ((int) strip.getHeight());
                    break;
                case 36: strip = strip.withCentre (bounds.getCentre()); break;
                default: break;
            }

            if (strip.getWidth() > 0.0f && strip.getHeight() > 0.0f)
            {
                for (auto v : scaleValues)
                {
                    const auto p = proportionOf (v);
                    juce::Point<float> anchor;

                    // Values grow to the right when horizontal and upwards when vertical; for the
                    // remaining direction they grow downwards.
                    if (direction == Horizontal)
                        anchor = { strip.getX() + p * strip.getWidth(), strip.getCentreY() };
                    else if (direction == Vertical)
                        anchor = { strip.getCentreX(), strip.getY() + (1.0f - p) * strip.getHeight() };
                    else
                        anchor = { strip.getCentreX(), strip.getY() + p * strip.getHeight() };

                    const auto textWidth = font.getStringWidthFloat (juce::String (juce::roundToInt (v)));
                    auto label = juce::Rectangle<float> (textWidth, textHeight).withCentre (anchor);

                    // Moves a negative label left by half a hyphen, so that its digits, not the
                    // digits with their sign, are centred on the position.
                    if (v < 0.0f)
                        label = label.translated (-0.5f * font.getStringWidthFloat ("-"), 0.0f);

                    labelBounds.add (label);
                }
            }
        }

        // Without a processor no bars are laid out, and both painting and updating loop over
        // nothing.
        const auto n = processor.get() != nullptr ? juce::jmin (processor->getNumChannels(), (int) maxChannels) : 0;

        if (n > 0)
        {
            const auto length = direction == Horizontal ? barArea.getHeight() : barArea.getWidth();
            // Whole pixels per channel: 100 shared by 3 channels gives 33 each, with the last
            // pixel unused.
            const auto slotSize = (int) ((float) length / (float) n);
            // The spacing is a share of the whole thickness, not of one slot: 0.1 on a vertical
            // meter 100 wide trims 5 from each side of each bar.
            const auto inset = (int) (barSpacing * (float) length * 0.5f);
            auto remaining = barArea;

            for (int i = 0; i < n; ++i)
            {
                const auto slot = direction == Horizontal
                                    ? remaining.removeFromTop (juce::jmin (slotSize, remaining.getHeight()))
                                    : remaining.removeFromLeft (juce::jmin (slotSize, remaining.getWidth()));
                barBounds.add ({ slot.getX() + inset, slot.getY(), juce::jmax (1, slot.getWidth() - 2 * inset),
                                 juce::jmax (1, slot.getHeight()) });
            }
        }

        // With 4 steps and a width of 200 the positions are 0, 50, 100 and 150. With numSteps at 0
        // the list stays empty and paintBar does not quantise.
        for (int k = 0; k < numSteps; ++k)
            stepPositions.add ((float) k * ((float) W / (float) numSteps));

        repaint();
    }

    void Display::paintBar (juce::Graphics& g, juce::Rectangle<int> barRect, float level, float p1, float p2)
    {
        const auto R = barRect.toFloat();
        // Restores the clip region on return, so the mask of one bar does not cut the next.
        juce::Graphics::ScopedSaveState save (g);

        if (! maskPath.isEmpty())
        {
            // A copy is scaled, because maskPath must keep its own coordinates for the other bars
            // and later paints.
            auto path = maskPath;
            const auto pathBounds = path.getBounds();

            if (! R.isEmpty() && pathBounds.getWidth() > 0.0f && pathBounds.getHeight() > 0.0f)
                path.applyTransform (
                    juce::RectanglePlacement (juce::RectanglePlacement::centred).getTransformToFit (pathBounds, R));

            g.reduceClipRegion (path);
        }

        auto r = R.reduced (1.0f);

        if (direction == Horizontal)
        {
            // The padding is taken from both ends along the fill: 0.1 of a length of 100 removes
            // 10 at each end and leaves 80.
            const auto pad = barPadding * r.getWidth();
            r = { r.getX() + pad, r.getY(), juce::jmax (0.0f, r.getWidth() - 2.0f * pad),
                  juce::jmax (0.0f, r.getHeight()) };
        }
        else
        {
            const auto pad = barPadding * r.getHeight();
            r = { r.getX(), r.getY() + pad, juce::jmax (0.0f, r.getWidth()),
                  juce::jmax (0.0f, r.getHeight() - 2.0f * pad) };
        }

        g.setColour (backgroundColour);
        g.fillRect (r);

        const auto reduction = gainReductionMode.load();
        // Gain reduction fills the missing part: a level of 0.75 on a length of 100 gives a fill
        // of 25.
        const auto f = reduction ? 1.0f - level : level;
        const auto length = direction == Horizontal ? r.getWidth() : r.getHeight();
        const auto filled = juce::jmin (f * length, length);

        // A span [a, b) along the fill, measured from where the fill starts, as a rectangle.
        const auto span = [&] (float a, float b) {
            // Normal fills grow from the left or the bottom; gain reduction grows from the right
            // or the top.
            if (direction == Horizontal)
                return reduction ? juce::Rectangle<float> (r.getRight() - b, r.getY(), b - a, r.getHeight())
                                 : juce::Rectangle<float> (r.getX() + a, r.getY(), b - a, r.getHeight());

            return reduction ? juce::Rectangle<float> (r.getX(), r.getY() + a, r.getWidth(), b - a)
                             : juce::Rectangle<float> (r.getX(), r.getBottom() - b, r.getWidth(), b - a);
        };

        if (reduction)
        {
            g.setColour (lowColour);
            g.fillRect (span (0.0f, filled));
        }
        else
        {
            // Splits the fill at the two thresholds. With length 100, p1 0.6, p2 0.8 and a level
            // of 0.9, the sections are 60, 20 and 10. If p2 lies below p1, s2 turns negative; it
            // is then held at 0, so the middle colour vanishes and the high one starts at p1.
            float s1 = juce::jmin (p1 * length, filled);
            float s2 = juce::jmin ((p2 - p1) * length, filled - s1);
            float s3 = juce::jmax (0.0f, filled - s1 - juce::jmax (0.0f, s2));
            s2 = juce::jmax (0.0f, s2);

            float e1 = s1, e2 = s1 + s2, e3 = s1 + s2 + s3;

            // A boundary moves one pixel further when another section follows, but by no more than
            // that section's size. In the example above the ends become 61, 81 and 90.
            if (s2 > 0.0f)
                e1 += juce::jmin (1.0f, s2);
            if (s3 > 0.0f)
                e2 += juce::jmin (1.0f, s3);

            if (! stepPositions.isEmpty())
            {
                // Rounds an end up to the next step position: with positions 0, 50, 100 and 150,
                // an end of 61 becomes 100. An end of 0 stays 0, so silence lights no step, and an
                // end beyond the last position is left as it is.
                const auto quantise = [this] (float e) {
                    float previous = 0.0f;

                    for (auto position : stepPositions)
                    {
                        if (previous < e && e <= position)
                            return position;

                        previous = position;
                    }

                    return e;
                };

                e1 = quantise (e1);
                e2 = quantise (e2);
                e3 = quantise (e3);
            }

            g.setColour (lowColour);
            g.fillRect (span (0.0f, e1));
            g.setColour (midColour);
            g.fillRect (span (e1, juce::jmax (e1, e2)));
            g.setColour (highColour);
            g.fillRect (span (e2, juce::jmax (e2, e3)));
        }

        // Drawn last so that it covers the fill. It spans the full bar rectangle but is still
        // clipped by the mask.
        if (overlayDrawable != nullptr)
            overlayDrawable->drawWithin (g, R, juce::RectanglePlacement::centred, 1.0f);
    }

    void Display::paint (juce::Graphics& g)
    {
        if (getWidth() <= 0 || getHeight() <= 0)
            return;

        if (isOpaque() && backgroundImage.isValid())
            g.drawImageAt (backgroundImage, 0, 0);

        // Thresholds go through the same mapping as the level, so they stay comparable under any
        // range or skew.
        const auto p1 = proportionOf (range.snapToLegalValue (lowThresholdDb.load()));
        const auto p2 = proportionOf (range.snapToLegalValue (highThresholdDb));

        for (int i = 0; i < barBounds.size(); ++i)
        {
            const auto R = barBounds.getReference (i);

            if (R.getWidth() <= 0 || R.getHeight() <= 0)
                continue;

            // Reads the stored level and leaves the input slots alone, so repaints from other
            // causes, such as an uncovered window, do not consume a peak.
            const auto level = proportionOf (displayedDb[(size_t) i]);

            if (backgroundDrawable != nullptr)
                backgroundDrawable->drawWithin (g, R.toFloat(), juce::RectanglePlacement::centred, 1.0f);

            if (! filmstrip.image.isValid() || filmstrip.numFrames == 0)
            {
                paintBar (g, R, level, p1, p2);
                continue;
            }

            const auto n = filmstrip.reversed ? 1.0f - level : level;
            // The first and last frames stand for the ends of the range: with 31 frames, a level
            // of 0.5 picks index 15. A reversed strip counts from the other end.
            const auto index = juce::roundToInt ((float) (filmstrip.numFrames - 1) * n);
            const auto frame = filmstrip.horizontal
                                 ? filmstrip.image.getClippedImage (
                                     { index * filmstrip.frameWidth, 0, filmstrip.frameWidth, filmstrip.frameHeight })
                                 : filmstrip.image.getClippedImage (
                                     { 0, index * filmstrip.frameHeight, filmstrip.frameWidth, filmstrip.frameHeight });
            g.drawImageWithin (frame, R.getX(), R.getY(), R.getWidth(), R.getHeight(),
                               juce::RectanglePlacement::centred);
        }

        // Labels and values are paired by index, so the numbers are drawn only when the layout
        // made one label per value.
        if (numbersSize > 0.0f && ! scaleValues.isEmpty() && labelBounds.size() == scaleValues.size())
        {
            const auto numbersHeight = numbersSize <= 1.0f
                                         ? numbersSize * (float) (direction == Horizontal ? getHeight() : getWidth())
                                         : numbersSize;
            g.setFont (numbersFont.withHeight (numbersHeight));
            g.setColour (numbersColour);
            // The extra label replaces an entry by its place in the list, the last one when
            // horizontal and the first otherwise, whatever its value.
            const auto extraIndex = extraLabel.isEmpty() ? -1 : (direction == Horizontal ? scaleValues.size() - 1 : 0);

            for (int i = 0; i < scaleValues.size(); ++i)
                g.drawText (i == extraIndex ? extraLabel : scaleText (scaleValues[i]), labelBounds[i],
                            labelJustification, true);

            const auto thickness = juce::jmax (1.0f, std::round (numbersHeight * 0.08f));

            for (const auto& tick : tickLines)
                g.drawLine (tick, thickness);
        }
    }

    //==============================================================================
    ValueBoxDisplay::ValueBoxDisplay (const Type& typeToUse, Processor& processorToUse, const Mode& modeToUse, bool)
        : Display (processorToUse, Horizontal, modeToUse),
          type (typeToUse)
    {
        // A value box has no scale; with an empty list, the layout makes no labels or ticks.
        setScaleValues ({});
        resized();

        // A plain JUCE button: the thread-safe button lives in the module editor, a layer above
        // this one, and this one is never shown nor clicked from another thread.
        if (type == PeakHold)
        {
            resetPeakButton = std::make_unique<juce::TextButton> ("Reset Peak");
            resetPeakButton->onClick = [this] { shownValue = 0.0f; };
        }

        setColour (textColourId, juce::Colours::white);
        setColour (backgroundColourId, juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
    }

    ValueBoxDisplay::~ValueBoxDisplay() = default;

    // Rewrites the text at once, without the steadying in takesReading, and forgets any small move
    // still waiting. Current takes up the present level, while the other types show the value they
    // hold.
    void ValueBoxDisplay::refreshText()
    {
        auto v = displayedDb[0];

        if (auto* p = processor.get(); p != nullptr && p->getNumChannels() >= 2)
            v = juce::jmax (displayedDb[0], displayedDb[1]);

        if (type == Current)
            shownValue = v;

        pendingSide = 0;
        setTextFor (type == Current ? v : shownValue);
    }

    void ValueBoxDisplay::levelsChanged()
    {
        auto v = displayedDb[0];

        if (auto* p = processor.get(); p != nullptr && p->getNumChannels() >= 2)
            v = juce::jmax (displayedDb[0], displayedDb[1]);

        switch (type)
        {
            case Current: shownValue = v; break;

            case PeakHold:
                // Keeps the extreme since it was last set: after -12, -6 and -9 the box stays at
                // -6. For gain reduction the lowest value is the one kept.
                if (isGainReductionMode() ? v < shownValue : v > shownValue)
                    shownValue = v;
                else
                    v = shownValue;
                break;

            case Held: v = shownValue; break;
        }

        if (takesReading (v))
            setTextFor (v);
    }

    void ValueBoxDisplay::levelsUnchanged()
    {
        // A small move waits for the level to stay put: a level that holds still counts too.
        if (pendingSide != 0 && takesReading (pendingReading))
            setTextFor (pendingReading);
    }

    // Steadies the digits. A move of at least readableStepDb is taken at once, a smaller one after
    // settleSteps updates in a row on the same side. With 0.5 dB and 3 steps, a text at -12
    // ignores readings swinging between -11.9 and -12.1, but takes -11.9 on its third update.
    bool ValueBoxDisplay::takesReading (float v)
    {
        const auto move = v - textValue;

        if (move == 0.0f)
        {
            pendingSide = 0;
            return false;
        }

        const auto side = move > 0.0f ? 1 : -1;
        // A change of side, or no pending move, starts the count again at 1.
        stepsOnPendingSide = side == pendingSide ? stepsOnPendingSide + 1 : 1;
        pendingSide = side;
        // Remembered so that levelsUnchanged can offer the same reading again and let the count go
        // on while the level holds still.
        pendingReading = v;

        if (std::abs (move) < readableStepDb && stepsOnPendingSide < settleSteps)
            return false;

        pendingSide = 0;
        return true;
    }

    void ValueBoxDisplay::setTextFor (float v)
    {
        // Keeps the unrounded value: takesReading measures the next move from here, not from the
        // digits shown.
        textValue = v;
        const auto shownText = text;
        text = juce::String ((double) v, decimalPlaces, false);

        // A level that rounds to zero at the shown places is no negative number.
        if (text.startsWithChar ('-') && text.containsOnly ("-0."))
            text = text.substring (1);

        // computeDisplayedDb returns exactly the range start for a level at the floor, so this
        // comparison catches silence and shows the label in place of the number.
        if (v <= range.start && extraLabel.isNotEmpty())
        {
            text = extraLabel;
        }
        else if (std::abs (v) < 10.0f && padSingleDigit && text != "0" && v != 0.0f)
        {
            // The zero goes after the sign: -5.2 becomes "-05.2" and 5.2 becomes "05.2".
            if (text.startsWithChar ('-'))
                text = "-0" + text.substring (1);
            else
                text = "0" + text;
        }

        if (text == "0.0" && zeroText.isNotEmpty())
            text = zeroText;

        // A level that moved within the shown digits changes no pixel.
        if (text != shownText)
            repaint();
    }

    void ValueBoxDisplay::paint (juce::Graphics& g)
    {
        const auto bounds = getLocalBounds().toFloat();

        if (backgroundDrawable != nullptr)
            backgroundDrawable->drawWithin (g, bounds, juce::RectanglePlacement::centred, 1.0f);
        else if (const auto background = findColour (backgroundColourId); ! background.isTransparent())
        {
            g.setColour (background);
            g.fillRoundedRectangle (bounds, 1.0f);
        }

        auto font = valueFont;

        // The factor is a share of the box height, so 0.5 in a box 40 high gives 20. A factor of 0
        // or less keeps the font's own height.
        if (fontSizeFactor > 0.0f)
            font = font.withHeight (fontSizeFactor * (float) getHeight());

        g.setFont (font);
        g.setColour (findColour (textColourId));

        const auto W = (float) getWidth(), H = (float) getHeight();
        const auto dot = text.indexOfChar ('.');

        // A word in place of the number (the extra label, "-inf" say) has no point to align on.
        if (dot < 0)
        {
            g.drawText (text, getLocalBounds().toFloat(), juce::Justification::centred, true);
            return;
        }
        const auto before = dot >= 0 ? text.substring (0, dot) : text;
        const auto after = dot >= 0 ? text.substring (dot + 1) : juce::String();
        const auto d = font.getStringWidthFloat (".");

        // The point is pinned to the centre and the digits are set against it, so the number does
        // not shift as its length changes. In a box 60 wide with a point 4 wide, the whole part
        // ends at 28 and the decimals begin at 32.
        g.drawText (".", juce::Rectangle<float> (W / 2 - d / 2, 0, d, H), juce::Justification::centred, false);
        g.drawText (before, juce::Rectangle<float> (0, 0, juce::jmax (0.0f, W / 2 - d / 2), H),
                    juce::Justification::centredRight, true);
        const auto afterX = juce::jmin (W / 2 + d / 2, W);
        g.drawText (after, juce::Rectangle<float> (afterX, 0, juce::jmax (0.0f, W - (W / 2 + d / 2)), H),
                    juce::Justification::centredLeft, true);
    }

} // namespace Meters
} // namespace KT
