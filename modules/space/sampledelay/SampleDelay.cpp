/*
 * Delays audio by a whole number of samples: input is recorded into a ring of samples and read
 * back at a fixed distance behind the write position. A parameter change sets only the wanted
 * delay and a gain ramp; process then moves towards them, sample by sample while a ramp or
 * cross-fade runs and in bulk once both have ended. Longer lines are built by reserveForParameter
 * under a mutex and taken over by process at the start of a block, so the audio path neither locks
 * that mutex nor builds a line. Until prepare has run, process leaves the buffers untouched.
 */
#include "modules/space/sampledelay/SampleDelay.h"

#include "modules/api/ParameterRows.h"

#include <algorithm>
#include <cmath>

namespace Quorvex::CppFx::SampleDelay
{

namespace
{
    int millisecondsToSamples (double milliseconds, double sampleRate) noexcept
    {
        // The fraction is cut off: 50 ms at 44100 Hz gives 2205. The floor of 1 matters because
        // the fade length is later used as a divisor.
        const auto samples = (int) (milliseconds * sampleRate / 1000.0);
        return samples < 2 ? 1 : samples;
    }
}

const CppModuleParameterRow delayParameter = slider ("delaySamples", "Delay Samples")
                                                 .range (0.0, (double) maximumDelaySamples, 1.0)
                                                 .order (-1)
                                                 .styleKey ("valueBox")
                                                 .latencyRole (CppModuleLatencyRole::delaySamples)
                                                 .hidden();

int lineLengthForDelay (int delay) noexcept
{
    // One slot more than the delay, because process caps the delay at the line length minus one. A
    // delay of 4095 needs 4096 slots and fits one step; 4096 needs 4097 and rounds up to 8192.
    const auto needed = std::clamp (delay, 0, maximumDelaySamples) + 1;
    return (needed + lineStep - 1) / lineStep * lineStep;
}

int crossfadeSamplesForRate (double sampleRate) noexcept { return millisecondsToSamples (50.0, sampleRate); }
int wetRampSamplesForRate (double sampleRate) noexcept { return millisecondsToSamples (20.0, sampleRate); }

//==============================================================================
Processor::Processor() noexcept : TableModule (ModuleType::sampleDelay, delayParameter) {}

void Processor::prepare (double sampleRate, int)
{
    sampleRate = std::max (sampleRate, 1.0);
    fadeLength = crossfadeSamplesForRate (sampleRate);

    {
        const std::lock_guard<std::mutex> sl (growMutex);
        // Anything offered earlier was sized for the old state, so it is withdrawn before the
        // length is worked out afresh. The mutex keeps a concurrent reserveForParameter from
        // offering in between.
        handoff.withdraw();

        // A reservation made before prepare only left its number in reservedDelay; it takes effect
        // here.
        const auto length = lineLengthForDelay (std::max (delayAmount, reservedDelay.load()));

        if (line != nullptr && line->held == length)
        {
            // A line of the right length is reused without allocating, but its old audio must be
            // silenced or it would sound after the restart.
            std::fill (line->left.begin(), line->left.end(), 0.0);
            std::fill (line->right.begin(), line->right.end(), 0.0);
        }
        else
        {
            // The old line is freed first, so that two long lines never exist at once.
            line.reset();
            line = std::make_unique<StereoLineStorage> (length);
        }

        // Being non-zero from here on, this also tells reserveForParameter that there is a line to
        // outgrow.
        grownLength = length;
    }

    writeIndex = 0;

    // With -1 the first non-zero delay is taken at once, with no cross-fade from a delay that was
    // never heard.
    currentDelay = -1;
    previousDelay = 0;
    fadeCount = 0;

    wetRampSteps = wetRampSamplesForRate (sampleRate);
    wet.jumpTo (delayAmount != 0 ? 1.0 : 0.0);

    prepared = true;
}

// The line and its contents stay allocated; process merely stops touching the audio until the next
// prepare, which clears or replaces the line.
void Processor::reset() { prepared = false; }

void Processor::setParameter (int index, float value)
{
    const auto snapped = snapParameterValue (index, value);

    if (! snapped)
        return;

    delayAmount = (int) *snapped;
    // Between two non-zero delays the target stays 1.0, and the change is heard through the
    // cross-fade in nextTaps instead.
    wet.start (delayAmount != 0 ? 1.0 : 0.0, (double) wetRampSteps);
}

void Processor::reserveForParameter (int index, float value)
{
    const auto snapped = snapParameterValue (index, value);

    if (! snapped)
        return;

    const auto delay = std::clamp ((int) *snapped, 0, maximumDelaySamples);
    const std::lock_guard<std::mutex> sl (growMutex);

    reservedDelay = delay;

    // Lines the audio thread has retired are freed here, on the calling thread.
    handoff.collect();

    // Unprepared, the next prepare sizes the line.
    if (grownLength == 0 || lineLengthForDelay (delay) <= grownLength)
        return;

    // Recorded before the audio thread has taken the line, so a repeated request builds no second
    // one. With 4096 held, reserving 5000 offers 8192 slots; a following request for 8000 also
    // needs 8192 and returns early.
    grownLength = lineLengthForDelay (delay);
    handoff.offer (std::make_unique<StereoLineStorage> (grownLength)); // one never taken is dropped
}

/** Takes a grown line with the history the current one holds: the newest samples keep
    their distance from the write position, older ones are silent. While every retired
    slot is full the line stays as it is; the next grow frees the slots. */
void Processor::adoptPendingLine() noexcept
{
    // The write position has to move together with the history, since an index into the old line
    // means nothing in one of another length.
    handoff.take (line, [this] (const StereoLineStorage& from, StereoLineStorage& to) {
        writeIndex = from.moveHistoryInto (to, writeIndex);
    });
}

//==============================================================================
Processor::Taps Processor::readTaps (int delay) const noexcept
{
    auto index = writeIndex - delay;

    // One wrap is enough because the delay stays below the line length. Write position 10 with
    // delay 100 in 4096 slots reads slot 4006.
    if (index < 0)
        index += line->held;

    return { line->left[(size_t) index], line->right[(size_t) index] };
}

Processor::Taps Processor::nextTaps (int delay) noexcept
{
    if (currentDelay < 0)
        currentDelay = delay;

    // A new delay arriving during a fade waits: the running fade finishes towards currentDelay,
    // and only then does the next one start from there.
    if (fadeCount <= 0)
    {
        if (delay == currentDelay)
            return readTaps (delay);

        previousDelay = currentDelay;
        currentDelay = delay;
        // The starting sample is the old tap at full gain and counts as the first of the fade.
        // With a length of 2205 the old tap's gain then falls from 2204/2205 to 1/2205, after
        // which only the new tap is read.
        fadeCount = fadeLength - 1;
        return readTaps (previousDelay);
    }

    const auto from = readTaps (previousDelay);
    const auto to = readTaps (currentDelay);
    const auto fromGain = (double) fadeCount / (double) fadeLength;
    --fadeCount;

    return { from.left * fromGain + to.left * (1.0 - fromGain), from.right * fromGain + to.right * (1.0 - fromGain) };
}

void Processor::write (double left, double right) noexcept
{
    line->left[(size_t) writeIndex] = left;
    line->right[(size_t) writeIndex] = right;

    if (++writeIndex == line->held)
        writeIndex = 0;
}

/** No ramp and no fade running: each sample swaps with the line at a fixed distance.
    Works in runs in which neither the read nor the write position wraps.
*/
void Processor::processSteady (double* left, double* right, int numSamples, int delay) noexcept
{
    const auto wetGain = wet.current;
    const auto lineLength = line->held;
    auto* leftData = line->left.data();
    auto* rightData = line->right.data();

    for (int done = 0; done < numSamples;)
    {
        int readIndex = writeIndex - delay;

        if (readIndex < 0)
            readIndex += lineLength;

        // The run ends at whichever comes first: the block's end or either position reaching the
        // end of the line. With 4096 slots, write position 4000, delay 100 and 512 samples, the
        // runs are 96, 100 and 316.
        const int run = std::min ({ numSamples - done, lineLength - writeIndex, lineLength - readIndex });

        if (delay == 0)
        {
            // Dry, or fading back to dry has ended: keep recording only.
            for (int i = 0; i < run; ++i)
            {
                const auto x = left[done + i];
                leftData[writeIndex + i] = x;
                left[done + i] = (1.0 - wetGain) * x;
            }

            for (int i = 0; i < run; ++i)
            {
                // A missing right channel is recorded as silence, which keeps both halves of the
                // line in step.
                const auto x = right != nullptr ? right[done + i] : 0.0;
                rightData[writeIndex + i] = x;

                if (right != nullptr)
                    right[done + i] = (1.0 - wetGain) * x;
            }
        }
        else
        {
            for (int i = 0; i < run; ++i)
            {
                const auto x = left[done + i];
                // With a delay shorter than the run, this reads samples the same loop has just
                // written, so the samples must be handled strictly in order.
                const auto tap = leftData[readIndex + i];
                leftData[writeIndex + i] = x;
                left[done + i] = blendDryWet (x, tap, wetGain);
            }

            for (int i = 0; i < run; ++i)
            {
                const auto x = right != nullptr ? right[done + i] : 0.0;
                const auto tap = rightData[readIndex + i];
                rightData[writeIndex + i] = x;

                if (right != nullptr)
                    right[done + i] = blendDryWet (x, tap, wetGain);
            }
        }

        done += run;
        writeIndex += run;

        if (writeIndex == lineLength)
            writeIndex = 0;
    }
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels < 1 || numSamples < 1 || channels[0] == nullptr || ! prepared)
        return;

    adoptPendingLine();

    auto* left = channels[0];
    auto* right = numChannels >= 2 ? channels[1] : nullptr;
    // With 4096 slots, a wanted delay of 5000 plays as 4095 until the grown line is taken; the
    // changed value then starts a cross-fade.
    const auto delay = std::clamp (delayAmount, 0, line->held - 1);

    for (int i = 0; i < numSamples; ++i)
    {
        // At delay 0 no tap is read, so an unfinished fade does not count. Once this holds it
        // stays true for the rest of the block, which is why the remainder is handed over in one
        // call.
        const bool steady = ! wet.isMoving() && (delay == 0 || (fadeCount <= 0 && delay == currentDelay));

        if (steady)
        {
            processSteady (left + i, right != nullptr ? right + i : nullptr, numSamples - i, delay);
            return;
        }

        // Output overwrites the input in place, so the input is kept for the write below.
        const auto xL = left[i];
        const auto xR = right != nullptr ? right[i] : 0.0;
        const auto wetGain = wet.take();

        if (delay == 0)
        {
            left[i] = (1.0 - wetGain) * xL;

            if (right != nullptr)
                right[i] = (1.0 - wetGain) * xR;
        }
        else
        {
            const auto taps = nextTaps (delay);
            left[i] = blendDryWet (xL, taps.left, wetGain);

            if (right != nullptr)
                right[i] = blendDryWet (xR, taps.right, wetGain);
        }

        // Written after the tap is read, and from the input rather than the output, so nothing is
        // fed back.
        write (xL, xR);
    }
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::SampleDelay
