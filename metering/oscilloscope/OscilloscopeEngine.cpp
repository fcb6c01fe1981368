/*
 * Turns pushed audio blocks into a scrolling trace image. pushSamples copies channels into
 * per-trace rings and writes one transport stamp per slot, both addressed by the positions the
 * shared FIFO hands out. renderTraces converts elapsed time into a sample count, reads that many
 * slots, derives the sweep speed from a fixed time or from tempo, and passes them through
 * drawStep, drawTrace and drawSample, which paint one pixel column at a time. The sweep phase runs
 * from 0 to 1 across the trace area and is shared by the traces. A preparation must set the sample
 * rate before the buffers are sized from it.
 */
#include "metering/oscilloscope/OscilloscopeEngine.h"

#include <cmath>
#include <limits>

namespace KT::Oscilloscope
{

//==============================================================================
RecursivePiMutex::RecursivePiMutex()
{
    // The type and protocol must be set before pthread_mutex_init reads them; afterwards the
    // attributes can go. Recursion is needed because methods nest: setTarget holds the channel
    // lock while resizeBuffers takes it again, and resizeImage holds the image lock while
    // readTraceArea does.
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init (&attributes);
    pthread_mutexattr_settype (&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setprotocol (&attributes, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init (&mutex, &attributes);
    pthread_mutexattr_destroy (&attributes);
}

RecursivePiMutex::~RecursivePiMutex() { pthread_mutex_destroy (&mutex); }
void RecursivePiMutex::lock() noexcept { pthread_mutex_lock (&mutex); }
// pthread_mutex_trylock returns 0 when the lock was taken and an error code otherwise, so a busy
// lock gives false at once instead of waiting.
bool RecursivePiMutex::tryLock() noexcept { return pthread_mutex_trylock (&mutex) == 0; }
void RecursivePiMutex::unlock() noexcept { pthread_mutex_unlock (&mutex); }

//==============================================================================
namespace
{
    bool approximatelyEqual (float a, float b) noexcept
    {
        // The difference of two equal infinities is NaN, which would fail the tests below, so
        // non-finite values are compared directly.
        if (! (std::isfinite (a) && std::isfinite (b)))
            return a == b;

        // The tolerance grows with the larger magnitude. The first test covers values near zero,
        // where the relative tolerance shrinks to nothing.
        const auto difference = std::abs (a - b);
        return difference < std::numeric_limits<float>::min()
            || difference < std::numeric_limits<float>::epsilon() * juce::jmax (std::abs (a), std::abs (b));
    }

    // Smallest integer rectangle that encloses r: left and top round down, right and bottom round
    // up. A span from 10.2 to 20.1 becomes 10 to 21, so partly covered pixels are included.
    juce::Rectangle<int> containerOf (juce::Rectangle<float> r)
    {
        constexpr auto lo = (float) std::numeric_limits<int>::min(), hi = (float) std::numeric_limits<int>::max();
        const auto left = (int) juce::jlimit (lo, hi, std::floor (r.getX()));
        const auto top = (int) juce::jlimit (lo, hi, std::floor (r.getY()));
        const auto right = (int) juce::jlimit (lo, hi, std::ceil (r.getRight()));
        const auto bottom = (int) juce::jlimit (lo, hi, std::ceil (r.getBottom()));
        return juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom);
    }

    void drawZeroLineWith (ChannelTrace& trace, juce::Graphics& g)
    {
        const auto area = trace.area.toFloat();
        // Maps a value of 1 to the top of the area, 0 to the middle and -1 to the bottom. With a
        // height of 100 and a rest value of 0.5, the line lies 25 below the top.
        const auto y = area.getY() + (0.5f - 0.5f * trace.restValue.load()) * area.getHeight();
        g.setColour (juce::Colour (trace.colour.load()));
        g.drawLine (area.getX(), y, area.getRight(), y, trace.lineThickness.load());
    }
}

//==============================================================================
ChannelTrace::ChannelTrace (Processor& p, ChannelInfo& o) : processor (p), owner (o) {}

void ChannelTrace::resetColumn() noexcept { columnMin = columnMax = restValue.load(); }

// Jumps to the target and drops the remaining steps, so that a ramp begun with an old step count
// or rate does not run on after either changes.
void ChannelTrace::settleEnvelope() noexcept
{
    envelopeCurrent = envelopeTarget;
    envelopeStepsLeft = 0;
}

//==============================================================================
ChannelInfo::ChannelInfo (Processor& owner) : juce::Thread ("NubboOscilloscope"), processor (owner)
{
    // Starts with two traces. There is no FIFO, rate or image yet, so their rings are empty, their
    // ramps have no steps and nothing is painted.
    setChannelLayout (2, 1);
}

ChannelInfo::~ChannelInfo()
{
    // The thread is stopped before the traces go, because a render step walks through them.
    stopThread (200);
    traces.clear();
}

// Converts component pixels to image pixels. Trace areas are stored already scaled, while the area
// from readTraceArea is not, so each must be scaled exactly once.
juce::Rectangle<int> ChannelInfo::scaled (juce::Rectangle<int> area) const
{
    return containerOf (area.toFloat() * (float) getOversampling());
}

// Gives an empty rectangle when nothing is attached, which callers treat as nothing to clear or
// size.
juce::Rectangle<int> ChannelInfo::readTraceArea()
{
    const RecursivePiMutex::ScopedLock sl (imageLock);
    return targetInfo != nullptr ? targetInfo->getTraceArea() : juce::Rectangle<int>();
}

void ChannelInfo::setChannelLayout (int newChannelsPerInput, int newNumInputs)
{
    // Holding the channel lock keeps a push from indexing the traces while they are added or
    // removed. Traces that survive a change keep their ring, colour and other settings.
    const RecursivePiMutex::ScopedLock sl (channelLock);
    clearImage();

    channelsPerInput = newChannelsPerInput;
    numInputs = newNumInputs;
    // A negative product counts as zero traces.
    const auto count = juce::jmax (0, newChannelsPerInput * newNumInputs);
    numTraces = count;

    if (traces.size() > count)
        traces.removeRange (count, traces.size() - count);

    for (auto* trace : traces)
    {
        trace->resetColumn();
        paintZeroLine (*trace);
    }

    const auto ringSize = fifo != nullptr ? (size_t) fifo->getTotalSize() : 0;
    const auto rate = sampleRate.load();

    while (traces.size() < count)
    {
        auto* trace = traces.add (new ChannelTrace (processor, *this));
        // A new trace gets a ring as large as the FIFO, so that a push can write into it.
        trace->samples.assign (ringSize, 0.0f);
        trace->sampleRate = rate;
        // The floor drops any fraction: 0.005f at 48000 Hz gives 239 steps, not 240, since the
        // float lies slightly below 0.005.
        trace->rampSamples = (int) std::floor (trace->rampLengthSeconds.load() * rate);
        trace->resetColumn();
        paintZeroLine (*trace);
    }
}

void ChannelInfo::setChannelArea (const juce::Rectangle<int>& area, int index)
{
    // An index without a trace is ignored, so areas may be set before or after the layout shrinks.
    if (! juce::isPositiveAndBelow (index, traces.size()))
        return;

    auto& trace = *traces[index];
    trace.area = scaled (area);
    // Keeps the unscaled request, except that an empty one is replaced by the scaled area.
    trace.requestedArea = (area.getWidth() > 0 && area.getHeight() > 0) ? area : trace.area;
}

void ChannelInfo::setAmpRampLength (float seconds)
{
    for (auto* trace : traces)
    {
        trace->rampLengthSeconds = seconds;

        // Before the first preparation the rate is 0 and only the length is kept;
        // prepareChannelInfo works out the steps later.
        if (trace->sampleRate > 0.0)
        {
            trace->rampSamples = (int) std::floor (trace->sampleRate * seconds);
            trace->settleEnvelope();
        }
    }
}

void ChannelInfo::resizeBuffers()
{
    const RecursivePiMutex::ScopedLock sl (channelLock);
    const auto rate = sampleRate.load();
    // Room for at least two seconds, rounded up to a power of two: 48000 Hz needs 96000 and gets
    // 131072. Without a rate the size is 1, and as AbstractFifo keeps one slot free, such a FIFO
    // accepts no samples.
    const auto size = rate > 0.0 ? juce::nextPowerOfTwo ((int) std::ceil (2.0 * rate)) : 1;

    // FIFO, stamps and rings share the same slot numbers, so they are replaced together under the
    // channel lock. Samples still waiting to be drawn are lost.
    fifo = std::make_unique<juce::AbstractFifo> (size);
    stamps.assign ((size_t) size, SampleStamp {});

    for (auto* trace : traces)
        trace->samples.assign ((size_t) size, 0.0f);
}

void ChannelInfo::resizeImage()
{
    const RecursivePiMutex::ScopedLock sl (imageLock);

    if (target == nullptr)
    {
        image = {};
        stopThread (200);
    }
    else
    {
        const auto area = scaled (readTraceArea());

        // A display without a usable trace area keeps the image it had, and its traces are not
        // reset.
        if (area.getWidth() < 1 || area.getHeight() < 1)
            return;

        image = juce::Image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    }

    resetTraces();
}

void ChannelInfo::resetTraces()
{
    // The zero lines are painted after the clear, which would otherwise wipe them.
    clearImage();

    for (auto* trace : traces)
    {
        trace->resetColumn();
        paintZeroLine (*trace);
    }
}

void ChannelInfo::clearImage()
{
    const auto area = scaled (readTraceArea());

    if (image.isValid() && ! area.isEmpty())
        image.clear (area, juce::Colours::transparentBlack);
}

void ChannelInfo::clearRegion (juce::Graphics&, juce::Rectangle<int> area)
{
    // An empty area stands for the whole trace area. The argument is in component pixels and is
    // scaled here.
    if (area.isEmpty())
        area = readTraceArea();

    const auto r = scaled (area);

    if (image.isValid() && ! r.isEmpty())
        image.clear (r, juce::Colours::transparentBlack);
}

void ChannelInfo::paintZeroLine (ChannelTrace& trace)
{
    // Level traces (absolute) are filled up from the bottom edge and have no zero line.
    if (trace.absolute.load() || ! trace.drawZeroLine.load() || ! image.isValid())
        return;

    juce::Graphics g (image);
    drawZeroLineWith (trace, g);
}

void ChannelInfo::setTarget (juce::Component* component, TraceTarget* info)
{
    // The channel lock is taken before the image lock, and the old component is unsubscribed
    // before the pointer to it is replaced. Component and info change together under the image
    // lock, so readTraceArea never asks the info of a previous display.
    const RecursivePiMutex::ScopedLock sl (channelLock);

    if (target != nullptr)
        target->removeComponentListener (this);

    {
        const RecursivePiMutex::ScopedLock il (imageLock);
        target = component;
        targetInfo = info;
    }

    if (component != nullptr)
    {
        component->addComponentListener (this);
        resizeBuffers();
        targetWidth = component->getWidth();

        // A component without a size gets buffers but no image yet; componentMovedOrResized makes
        // it once the size arrives.
        if (component->getWidth() > 0 && component->getHeight() > 0)
            resizeImage();
    }
    else
    {
        targetWidth = 0;
        resizeImage();
    }
}

void ChannelInfo::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    // A pure move leaves image and buffers valid, so only a size change rebuilds them.
    if (! wasResized)
        return;

    const RecursivePiMutex::ScopedLock sl (channelLock);
    resizeBuffers();
    resizeImage();
    targetWidth = component.getWidth();
    // Tells the next drawStep to work out its start column from the phase, because endColumn
    // belongs to the old width.
    areaChanged = true;
}

//==============================================================================
void ChannelInfo::pushSamples (const float* const* channels, int numChannels, int numSamples,
                               juce::AudioPlayHead* playHead) noexcept
{
    const RecursivePiMutex::ScopedTryLock tryLock (channelLock);

    if (! tryLock.isLocked())
    {
        // The sync index refers to a position in this block only. Dropping the block must drop it
        // too, or it would mark a sample of the next one; -1 means no sync.
        pendingSyncIndex = -1;
        return;
    }

    if (target != nullptr && targetWidth > 0 && fifo != nullptr && numSamples > 0)
    {
        int start1, size1, start2, size2;
        // The free space may wrap round the end of the ring, hence two runs. If less than
        // numSamples is free, the two sizes add up to less and the end of the block is not stored.
        fifo->prepareToWrite (numSamples, start1, size1, start2, size2);

        SampleStamp stamp;

        // The play head is asked once per block and the result is copied to each slot. Missing
        // tempo or signature leaves its flag false, so a reader can tell a default from a reported
        // value.
        if (playHead != nullptr)
        {
            if (const auto position = playHead->getPosition())
            {
                stamp.hasPosition = true;
                stamp.playing = position->getIsPlaying();
                stamp.recording = position->getIsRecording();

                if (const auto bpm = position->getBpm())
                {
                    stamp.hasTempo = true;
                    stamp.bpm = *bpm;
                }

                if (const auto signature = position->getTimeSignature())
                {
                    stamp.hasTimeSignature = true;
                    stamp.numerator = signature->numerator;
                    stamp.denominator = signature->denominator;
                }
            }
        }

        // The smallest of the three counts bounds the loop, so neither the channel array nor the
        // traces are read past their end.
        const auto count = juce::jmin (numChannels, numTraces.load(), traces.size());

        for (int k = 0; k < count; ++k)
        {
            if (channels[k] == nullptr)
                continue;

            auto& ring = traces.getUnchecked (k)->samples;

            if (size1 > 0 && (size_t) (start1 + size1) <= ring.size())
                std::copy (channels[k], channels[k] + size1, ring.data() + start1);

            if (size2 > 0 && (size_t) size2 <= ring.size())
                std::copy (channels[k] + size1, channels[k] + size1 + size2, ring.data() + start2);
        }

        for (int i = 0; i < size1 + size2; ++i)
        {
            // Continues the index from the first run into the second. With start1 6, size1 2 and
            // start2 0, sample 3 goes to slot 1.
            const auto slot = i < size1 ? start1 + i : start2 + (i - size1);
            stamp.sync = (i == pendingSyncIndex);
            stamps[(size_t) slot] = stamp;
        }

        // Published last: once finishedWrite returns, the reader may take these slots, so samples
        // and stamps must already be in place.
        fifo->finishedWrite (size1 + size2);
        dataPushed = true;
    }

    pendingSyncIndex = -1;
}

//==============================================================================
void ChannelInfo::renderTraces (RenderTiming& timing)
{
    renderTraces (timing, juce::Time::getMillisecondCounterHiRes());
}

void ChannelInfo::renderTraces (RenderTiming& timing, double now)
{
    const auto rate = sampleRate.load();

    if (rate <= 0.0)
        return;

    timing.nowMs = now;

    // A lastMs of 0 means no step has run yet. With a fresh timing the first call therefore sees a
    // delta of 0, records the time and returns without drawing.
    if (timing.lastMs != 0.0)
        timing.deltaMs = now - timing.lastMs;

    timing.totalMs += timing.deltaMs;
    timing.lastMs = now;

    if (timing.deltaMs <= 0.0 || target == nullptr)
        return;

    auto ready = fifo != nullptr ? fifo->getNumReady() : -1;

    // While pushes keep arriving, drawing waits for a reserve. If nothing was pushed since the
    // flag was last cleared, the step goes ahead with whatever is left, and drawTrace fills the
    // rest.
    if (ready < minReadySamples.load() && dataPushed.load())
        return;

    dataPushed = false;

    if (fifo == nullptr)
        return;

    // Samples are consumed by the clock, not by what is available: 16 ms at 48000 Hz asks for 768.
    auto want = juce::roundToInt (timing.deltaMs / 1000.0 * rate + 1.5e-8);

    // When the FIFO is more than half full, the oldest samples are skipped so that the display
    // catches up. With 131072 slots, 70000 ready and 768 wanted, 69232 are discarded and 768
    // remain.
    if (ready > fifo->getTotalSize() / 2)
    {
        const auto discard = ready - want;

        if (discard > 0)
        {
            fifo->finishedRead (discard);
            ready -= discard;
        }
    }

    if (image.isValid())
    {
        juce::Graphics g (image);
        const auto toRead = juce::jmax (0, juce::jmin (want, ready));
        int start1, size1, start2, size2;
        fifo->prepareToRead (toRead, start1, size1, start2, size2);

        if (toRead > 0 && size1 > 0)
        {
            // The stamp of the first sample stands for the whole step. One without a position or a
            // positive tempo is ignored, and the last good transport stays in force.
            const auto& stamp = stamps[(size_t) start1];

            if (stamp.hasPosition && stamp.hasTempo && stamp.bpm > 0.0)
            {
                lastPosition = stamp;
                hasLastPosition = true;
            }
        }

        // Until a usable stamp arrives, the transport counts as playing at the default tempo in
        // 4/4, so the sweep also runs without a host position.
        if (! hasLastPosition)
        {
            lastPosition = {};
            lastPosition.hasPosition = lastPosition.playing = true;
            lastPosition.hasTempo = lastPosition.hasTimeSignature = true;
            lastPosition.bpm = defaultBpm;
            hasLastPosition = true;
        }

        updateTransport (lastPosition);

        if (const auto seconds = displayTimeSeconds.load(); seconds > 0.0)
        {
            // Phase gained per sample: a window of 2 seconds at 48000 Hz gives 1/96000, so 96000
            // samples cross the area once.
            sweep.increment = (float) (1.0 / (seconds * sweep.sampleRateF));
        }
        else
        {
            int numerator = 4, denominator = 4;

            if (targetInfo != nullptr)
                targetInfo->getTimeSignature (numerator, denominator);

            // Window length in quarter notes: 6/8 gives 6 * 4 / 8 = 3. The lower bounds here and
            // below keep a zero in the signature from causing a division by zero.
            const auto windowBeats = (float) numerator * 4.0f / (float) juce::jmax (1, denominator);
            sweep.increment = sweep.beatsPerSample / juce::jmax (1.0e-6f, windowBeats);
        }

        // The flag stays set here because drawStep still needs it to choose its start column, and
        // clears it there.
        if (sweep.needsClear)
        {
            clearRegion (g, {});

            for (auto* trace : traces)
            {
                trace->resetColumn();

                if (! trace->absolute.load() && trace->drawZeroLine.load())
                    drawZeroLineWith (*trace, g);
            }
        }

        const auto area = readTraceArea();
        Region r1 { start1, size1 }, r2 { start2, size2 };

        if (displayMode.load() == 1)
        {
            int skipped = -1;

            // Searches backwards from the newest sample, second run first, so the latest sync in
            // the step wins. A hit at index 20 of the second run after a first run of 100 skips
            // 120 samples and empties the first run.
            for (int i = r2.size; --i >= 0;)
                if (stamps[(size_t) (r2.start + i)].sync)
                {
                    skipped = r1.size + i;
                    r1 = { r1.start, 0 };
                    r2 = { r2.start + i, r2.size - i };
                    break;
                }

            if (skipped < 0)
                for (int j = r1.size; --j >= 0;)
                    if (stamps[(size_t) (r1.start + j)].sync)
                    {
                        skipped = j;
                        r1 = { r1.start + j, r1.size - j };
                        break;
                    }

            if (skipped >= 0)
            {
                resetTraces();
                // The skipped index lies below the number of samples read, which is at most want,
                // so at least one sample is left to draw.
                want -= skipped;
                sweep.needsClear = true;
                sweep.phase = 0.0f;
            }
        }

        drawStep (want, r1, r2, area, g);
        // Releases the sizes originally read, not the trimmed regions, so samples before a sync
        // leave the FIFO as well.
        fifo->finishedRead (size1 + size2);
    }

    remainingFraction = 1.0f - sweep.phase;
}

void ChannelInfo::updateTransport (const SampleStamp& position)
{
    if (position.playing || position.recording)
    {
        // Only the change from stopped to running restarts the sweep at the left; while it runs,
        // the phase carries on. Recording counts as running.
        if (sweep.holdAtEnd == 0 && ! sweep.transportRunning)
        {
            sweep.needsClear = true;
            sweep.phase = 0.0f;
        }

        sweep.transportRunning = true;
    }
    else
    {
        sweep.transportRunning = false;
    }

    // Quarter notes per sample: 120 bpm at 48000 Hz gives 2 / 48000.
    if (position.hasTempo && position.hasTimeSignature)
        sweep.beatsPerSample = (float) (position.bpm / 60.0 / (double) sweep.sampleRateF);
}

// Advances the shared phase by n samples, clears the strip the sweep is about to cross, then draws
// each trace over it. Clearing must come first for the whole step, since the traces share one
// image.
void ChannelInfo::drawStep (int n, Region r1, Region r2, juce::Rectangle<int> area, juce::Graphics& g)
{
    const auto restart = sweep.needsClear || areaChanged.exchange (false);

    auto raw = (float) n * sweep.increment + sweep.phase;
    float newPhase = raw;

    if (raw >= 1.0f)
    {
        // Past the right edge the sweep wraps, so 1.2 becomes 0.2, or with holdAtEnd set it stays
        // at the edge.
        if (sweep.holdAtEnd == 0)
            newPhase = raw - std::floor (raw);
        else
            newPhase = 1.0f;
    }

    sweep.stepStartPhase = sweep.phase;
    sweep.phase = newPhase;
    sweep.needsClear = false;

    const auto width = (float) area.getWidth();
    // Normally continues at the column where the last step stopped clearing. Working it out again
    // would round down: a phase at column 200.4 ended at 201, and starting from 200 would erase a
    // column already drawn.
    const auto startX = restart ? (int) std::floor (sweep.stepStartPhase * width + (float) area.getX()) : endColumn;
    const auto endX = (int) std::ceil (sweep.phase * width + (float) area.getX());

    juce::Rectangle<int> strips[2];

    if (endX > startX)
    {
        strips[0] = { startX, area.getY(), endX - startX, area.getHeight() };
    }
    else if (endX < startX)
    {
        // The sweep wrapped, so two strips are cleared: going from column 380 to 20 in an area of
        // 0 to 400 clears 380 to 400 and 0 to 20.
        const auto x = juce::jmin (startX, area.getRight());
        strips[0] = { x, area.getY(), juce::jmax (0, area.getRight() - startX), area.getHeight() };
        strips[1] = { area.getX(), area.getY(), juce::jmax (0, endX - area.getX()), area.getHeight() };
    }

    endColumn = endX;

    const RecursivePiMutex::ScopedLock sl (imageLock);

    for (auto& strip : strips)
        if (strip.getWidth() > 0 && strip.getHeight() > 0)
            clearRegion (g, strip);

    for (auto* trace : traces)
        drawTrace (*trace, g, n, r1, r2);
}

void ChannelInfo::drawTrace (ChannelTrace& trace, juce::Graphics& g, int n, Region r1, Region r2)
{
    const auto colour = juce::Colour (trace.colour.load());

    if (colour.getAlpha() == 0)
        return;

    g.setColour (colour);
    // Each trace walks its own copy of the phase from the same start, so the traces stay aligned.
    auto localPhase = sweep.stepStartPhase;
    trace.columnStartPhase = localPhase;

    int counted = 0;

    for (const auto& region : { r1, r2 })
        for (int i = 0; i < region.size && counted < n; ++i, ++counted)
        {
            const auto slot = (size_t) (region.start + i);
            const auto x = slot < trace.samples.size() ? trace.samples[slot] : trace.restValue.load();

            if (! std::isnan (x))
                drawSample (trace, g, x, localPhase);
        }

    // Fills up to n with the rest value, so the sweep keeps pace with the clock: with 768 wanted
    // and 500 read, 268 are filled in.
    for (; counted < n; ++counted)
        drawSample (trace, g, trace.restValue.load(), localPhase);
}

// Adds one sample to the envelope and to the minimum and maximum of the current column, and paints
// only when the phase has moved to another column. At 96000 samples across 400 pixels, a column
// gathers 240 samples.
void ChannelInfo::drawSample (ChannelTrace& trace, juce::Graphics& g, float x, float& localPhase)
{
    // Envelope: instant attack, linear release.
    const auto a = std::abs (x);

    if (a > trace.envelopeCurrent)
    {
        trace.envelopeCurrent = trace.envelopeTarget = a < 999.0f ? a : 0.0f;
        trace.envelopeStepsLeft = 0;
    }
    else if (! approximatelyEqual (a, trace.envelopeTarget))
    {
        // Each change of target starts a new ramp from the current value. From 1 to 0 in 4 steps,
        // the increment is -0.25.
        if (trace.rampSamples >= 1)
        {
            trace.envelopeTarget = a;
            trace.envelopeStepsLeft = trace.rampSamples;
            trace.envelopeIncrement = (a - trace.envelopeCurrent) / (float) trace.rampSamples;
        }
        else
        {
            trace.envelopeCurrent = trace.envelopeTarget = a;
        }
    }

    if (trace.envelopeStepsLeft > 0)
    {
        --trace.envelopeStepsLeft;
        // The last step takes the target itself, so rounding errors from the additions do not
        // remain.
        trace.envelopeCurrent =
            trace.envelopeStepsLeft > 0 ? trace.envelopeCurrent + trace.envelopeIncrement : trace.envelopeTarget;
    }

    const auto env = trace.envelopeCurrent;
    const auto area = trace.area.toFloat();
    const auto prevX = (int) std::floor (trace.columnStartPhase * area.getWidth() + area.getX());
    const auto xNow = (int) std::floor (localPhase * area.getWidth() + area.getX());

    trace.columnMin = juce::jmin (trace.columnMin, x);
    trace.columnMax = juce::jmax (trace.columnMax, x, trace.columnMin);
    trace.envelopeMin = juce::jmin (trace.envelopeMin, env);
    trace.envelopeMax = juce::jmax (trace.envelopeMax, env, trace.envelopeMin);

    const auto back = prevX - xNow;

    // A difference of 0 to 2 means the same column or a slight step back, and the sample is only
    // accumulated. A negative one means the sweep advanced, a larger one that it wrapped.
    if (! (back >= 0 && back <= 2))
    {
        auto xStart = prevX;

        // Joins this segment to the last painted column when up to 9 columns lie between them, so
        // that no hole shows. Larger jumps are not bridged.
        if (const auto gap = prevX - trace.lastColumn; gap >= 1 && gap <= 9)
            xStart = trace.lastColumn;

        trace.lastColumn = xNow;

        if (! trace.absolute.load())
        {
            const auto crosses = trace.columnMin <= 0.0f && trace.columnMax >= 0.0f;

            // Without drawZeroCrossings, columns that touch or span zero are left out; without
            // drawZeroLine, so are columns with a silent envelope.
            if (trace.columnMin > -999.0f && (trace.drawZeroCrossings.load() || ! crosses)
                && (trace.drawZeroLine.load() || env > 0.0f))
            {
                const auto yOf = [&area] (float v) { return (0.5f - 0.5f * v) * area.getHeight() + area.getY(); };
                // The line runs from minimum to maximum unless the column began at its maximum, in
                // which case it falls.
                const auto rising = trace.columnFirst < trace.columnMax;
                const auto from = yOf (rising ? trace.columnMin : trace.columnMax);
                const auto to = yOf (rising ? trace.columnMax : trace.columnMin);
                const auto thickness = trace.lineThickness.load();

                if (xNow > xStart)
                {
                    g.drawLine ((float) xStart, from, (float) xNow, to, thickness);
                }
                else
                {
                    // A wrapped segment is drawn in two parts that meet at the same height: one to
                    // the right edge, the other from the left edge to the current column.
                    const auto yEdge = from + ((area.getRight() - (float) xStart) / area.getWidth()) * (to - from);
                    g.drawLine ((float) xStart, from, area.getRight(), yEdge, thickness);
                    g.drawLine (area.getX(), yEdge, (float) xNow, to, thickness);
                }
            }
        }
        else
        {
            // The logarithm is taken only of positive values, and -100 dB is the floor. An
            // envelope of 0.5 is about -6 dB, which in the default range of -100 to 12 fills about
            // 84 percent of the height.
            auto level =
                trace.envelopeMax > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (trace.envelopeMax)) : -100.0f;
            level = trace.dbRange.getRange().clipValue (level);
            const auto p = juce::jlimit (0.0f, 1.0f, trace.dbRange.convertTo0to1 (level));
            const auto top = area.getY() + (1.0f - p) * area.getHeight();
            const auto height = area.getBottom() - top;

            if (xNow > xStart)
            {
                g.fillRect (juce::Rectangle<float> ((float) xStart, top, (float) (xNow - xStart), height));
            }
            else
            {
                g.fillRect (juce::Rectangle<float> ((float) xStart, top,
                                                    juce::jmax (0.0f, area.getRight() - (float) xStart), height));
                g.fillRect (
                    juce::Rectangle<float> (area.getX(), top, juce::jmax (0.0f, (float) xNow - area.getX()), height));
            }
        }

        // The sample that triggered the painting opens the next column, so its value counts in
        // both.
        trace.envelopeMax = trace.envelopeMin = env;
        trace.columnMin = trace.columnMax = trace.columnFirst = x;
        trace.columnStartPhase = localPhase;
    }

    localPhase += sweep.increment;

    // Must wrap or hold as drawStep does, so that samples land in the strip it cleared.
    if (localPhase >= 1.0f)
        localPhase = sweep.holdAtEnd == 0 ? localPhase - std::floor (localPhase) : 1.0f;
}

void ChannelInfo::run()
{
    RenderTiming timing;
    double debtMs = 0.0;

    while (! threadShouldExit())
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        renderTraces (timing);
        // Time spent rendering is paid back by skipping waits, 1 ms per pass. After a step of 2.4
        // ms followed by quick ones of 0.1 ms, the debt goes 1.4, 0.5, 0.6, and the third pass
        // waits again.
        debtMs += juce::Time::getMillisecondCounterHiRes() - start;

        if (debtMs < 1.0)
            wait (1);
        else
            debtMs -= 1.0;
    }
}

//==============================================================================
Processor::Processor()
{
    // The weak-reference master exists before any thread asks for a reference.
    juce::WeakReference<Processor> self (this);
}

// Cleared first, so that a preparation still queued by callAsync finds a null reference and does
// nothing.
Processor::~Processor() { masterReference.clear(); }

void Processor::prepareToPlay (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;

    {
        const juce::SpinLock::ScopedLockType sl (bufferLock);
        const auto count = juce::jmax (0, channelInfo.numTraces.load());
        channelPointers.assign ((size_t) count, nullptr);

        if (buffer.getNumChannels() != count || buffer.getNumSamples() != newBlockSize)
            buffer.setSize (count, juce::jmax (0, newBlockSize));

        buffer.clear();
        // Abandons a half-assembled block, as its contents were just cleared and its size may have
        // changed.
        collecting = false;
    }

    // The FIFO, the stamps and the rings are read by the render step on the message
    // thread without a lock, so they are only ever replaced there.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm != nullptr && mm->isThisTheMessageThread())
    {
        // On the message thread the preparation is complete when this returns. From another thread
        // it follows later, and the ChannelInfo keeps its old rate and buffers until then.
        prepareChannelInfo (newSampleRate, newBlockSize);
        return;
    }

    juce::MessageManager::callAsync ([weak = juce::WeakReference<Processor> (this), newSampleRate, newBlockSize] {
        if (auto* processor = weak.get())
            processor->prepareChannelInfo (newSampleRate, newBlockSize);
    });
}

void Processor::prepareChannelInfo (double newSampleRate, int newBlockSize)
{
    auto& info = channelInfo;
    info.sampleRate = newSampleRate;
    info.blockSize = newBlockSize;
    // Reserve of four blocks, but at least 1024 samples: a block of 128 gives 1024, one of 512
    // gives 2048.
    info.minReadySamples = juce::jmax (4 * newBlockSize, 1024);
    info.sweep.sampleRateF = (float) newSampleRate;

    for (auto* trace : info.traces)
    {
        trace->sampleRate = newSampleRate;
        trace->rampSamples = (int) std::floor (trace->rampLengthSeconds.load() * newSampleRate);
        trace->settleEnvelope();
    }

    // Comes after the rate is stored, since the size is derived from it, and before the listeners
    // are told, so they find the new buffers in place.
    info.resizeBuffers();
    notifyChannelLayoutChanged();
}

} // namespace KT::Oscilloscope
