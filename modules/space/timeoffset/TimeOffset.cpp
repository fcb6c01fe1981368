/*
 * Delays the two channels independently by whole samples and blends the delayed tap with the dry
 * input. prepare sizes a power-of-two ring per channel, initialise clears both, and process turns
 * the stored offsets into sample counts and runs each channel through its own ChannelDelay. Two 50
 * ms transitions can overlap: the line cross-fades between an old and a new delay, while the
 * processor ramps the wet gain when an offset leaves or returns to zero.
 */
#include "modules/space/timeoffset/TimeOffset.h"

#include "modules/api/ParameterRows.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace Quorvex::CppFx::TimeOffset
{

const CppModuleParameterRow offsetParameters[2] {
    slider ("timeOffset/leftOffset", "Left Offset", "ms")
        .range (0.0, maximumOffsetMs, 0.01)
        .order (0)
        .skewCentre (10.0),
    slider ("timeOffset/rightOffset", "Right Offset", "ms")
        .range (0.0, maximumOffsetMs, 0.01)
        .order (1)
        .skewCentre (10.0),
};

int delaySamplesForOffset (double offsetMs, double sampleRate) noexcept
{
    return (int) std::round (std::clamp (offsetMs, 0.0, maximumOffsetMs) * sampleRate / 1000.0);
}

int fadeSamplesForRate (double sampleRate) noexcept
{
    const auto samples = (int) (maximumOffsetMs * sampleRate / 1000.0);
    return samples < 2 ? 1 : samples;
}

int lineLengthForRate (double sampleRate) noexcept
{
    // At 48 kHz the longest delay is 2400 samples, so the line gets 4096 slots; the added one
    // keeps the longest tap off the slot about to be written.
    const auto longest = std::min (delaySamplesForOffset (maximumOffsetMs, sampleRate), maximumDelaySamples);
    return juce::nextPowerOfTwo (longest + 1);
}

//==============================================================================
void ChannelDelay::setLength (int length)
{
    if ((int) line.size() != length)
    {
        line.assign ((size_t) length, 0.0);
        line.shrink_to_fit();
    }

    mask = length - 1;
}

void ChannelDelay::clear (int newFadeLength) noexcept
{
    std::fill (line.begin(), line.end(), 0.0);
    writeIndex = 0;
    fadeLength = newFadeLength;
    fadeCount = 0;
    // A delay of -1 makes process adopt the next delay outright, without a fade from a stale one.
    currentDelay = -1;
    previousDelay = 0;
    written = false;
}

double ChannelDelay::read (int delaySamples) const noexcept
{
    // Once recording has begun a tap is never closer than the last sample written.
    if (! written)
        return 0.0;

    // writeIndex is the slot about to be overwritten, so a delay of 0 would fetch the oldest
    // sample. The mask also wraps a negative difference round to the ring's end.
    return line[(size_t) ((writeIndex - std::max (delaySamples, 1)) & mask)];
}

double ChannelDelay::process (double input, int delaySamples) noexcept
{
    delaySamples = std::clamp (delaySamples, 0, std::min (maximumDelaySamples, mask));

    if (currentDelay < 0)
        currentDelay = delaySamples;

    double tap;

    // A new delay is taken up only between fades; one that arrives during a fade waits until it
    // ends.
    if (fadeCount <= 0)
    {
        if (delaySamples == currentDelay)
        {
            tap = read (delaySamples);
        }
        else
        {
            previousDelay = currentDelay;
            currentDelay = delaySamples;
            tap = read (previousDelay);
            // This sample is still wholly the old tap and counts as the fade's first step: with a
            // fadeLength of 4 the old delay's gain runs 1, 0.75, 0.5, 0.25, and then the new one
            // stands alone.
            fadeCount = fadeLength - 1;
        }
    }
    else
    {
        const auto fromGain = (double) fadeCount / (double) fadeLength;
        tap = read (previousDelay) * fromGain + read (currentDelay) * (1.0 - fromGain);
        --fadeCount;
    }

    line[(size_t) writeIndex] = input;
    writeIndex = (writeIndex + 1) & mask;
    written = true;
    return tap;
}

//==============================================================================
Processor::Processor() : StoredValueModule (ModuleType::timeOffset, offsetParameters)
{
    // No lines until a prepare call sizes them for its rate: a module that waits unprepared
    // (in a row that is switched off) holds none of their memory.
}

void Processor::initialise()
{
    wetRampLength = fadeSamplesForRate (sampleRate);

    for (auto& delay : delays)
        delay.clear (wetRampLength);

    wetCounts[0] = wetCounts[1] = 0;
    active[0] = active[1] = false;
}

void Processor::prepare (double newSampleRate, int maximumBlockSize)
{
    for (auto& delay : delays)
        delay.setLength (lineLengthForRate (sanitiseSampleRate (newSampleRate)));

    StoredValueModule::prepare (newSampleRate, maximumBlockSize);
}

double Processor::getTailLengthSeconds() const
{
    return std::max (delaySamplesForOffset (values[0], sampleRate), delaySamplesForOffset (values[1], sampleRate))
         / sampleRate;
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    // Never prepared, the module has no lines to delay with: its input passes unchanged.
    if (channels == nullptr || numChannels < 1 || numSamples < 1 || ! delays[0].hasLine())
        return;

    initialiseIfNeeded();

    for (int side = 0; side < 2; ++side)
    {
        const auto delaySamples = delaySamplesForOffset (values[side], sampleRate);
        const bool nowActive = delaySamples > 0;

        // A switch during a ramp turns it round where it is, so the gain never jumps.
        if (nowActive != active[side])
        {
            // With a ramp of 2400 and 600 steps left while rising, the gain is 0.75; the count
            // becomes 1800, which is again 0.75 when falling.
            wetCounts[side] = wetRampLength - std::min (wetCounts[side], wetRampLength);
            active[side] = nowActive;
        }

        auto* channel = side < numChannels ? channels[side] : nullptr;

        if (channel == nullptr)
        {
            // Without a buffer the ramp still runs down by the block's length, though the line
            // records nothing.
            wetCounts[side] = std::max (0, wetCounts[side] - numSamples);
            continue;
        }

        auto& delay = delays[side];
        auto& count = wetCounts[side];

        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = channel[i];
            // The line records even at offset 0, so it holds real history when an offset is turned
            // up.
            const auto tap = delay.process (x, delaySamples);
            const auto wetGain = wetGainFor (nowActive, count, wetRampLength);
            channel[i] = wetGain == 1.0 ? tap : x + wetGain * (tap - x);

            if (count > 0)
                --count;
        }
    }
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::TimeOffset
