#include "module-host/BypassMixer.h"

#include "modules/dsp/Ramps.h"

#include "graph/SampleSilence.h"

#include <cmath>
#include <limits>

namespace Quorvex::FxRack
{

namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;

    /** Steps of a JUCE SmoothedValue ramp of the given length, as SmoothedValue::reset counts them. */
    int rampSteps (double sampleRate, double seconds) noexcept
    {
        return juce::jmax (0, (int) std::floor (seconds * sampleRate));
    }
}

//==============================================================================
BypassMixer::BypassMixer (ProcessFunction function)
    : processFunction (std::move (function)),
      gainRampLength (rampSteps (44100.0, CrossfadeGains::rampSeconds)) // what fresh gains use
{
}

BypassMixer::~BypassMixer() = default;

//==============================================================================
void BypassMixer::prepare (const juce::dsp::ProcessSpec& newSpec, bool ownsOwnDryCopy)
{
    processSpec = newSpec;
    previousBypassed.store (bypassed.load (relaxed), relaxed);

    const auto innerSpec = getInnerSpec();

    gains.prepare (innerSpec.sampleRate);
    gainRampLength = rampSteps (processSpec.sampleRate, CrossfadeGains::rampSeconds);
    inputGain.reset (rampSteps (processSpec.sampleRate, inputFadeSeconds));
    dryRampRemaining.store (0, relaxed);
    wetRampRemaining.store (0, relaxed);

    if (ownsOwnDryCopy)
    {
        makeOwnDryCopy();
    }
    else
    {
        ownsDryCopy = false;
        dryCopy.setSize (0, 0);
    }

    const auto neededDelay = dryDelayCapacityFor (getDryDelay());

    if (delayLine == nullptr)
        delayLine = std::make_unique<DelayLine> (neededDelay);
    else if (delayLine->getMaximumDelayInSamples() < neededDelay)
        delayLine->setMaximumDelayInSamples (neededDelay);

    delayLine->prepare (innerSpec);
    delayActive = false;
    silentLength = 0;

    minimumWarmUp.store ((int) (processSpec.sampleRate * warmUpSeconds), relaxed);
    warmUpLimit.store (juce::jmax (getMinimumWarmUp(), getOwnerLatency()), relaxed);

    delayFadeLength = juce::jmax (1, (int) (fadeSeconds * processSpec.sampleRate));

    snapToTarget();
}

void BypassMixer::makeOwnDryCopy()
{
    const auto channels = (int) processSpec.numChannels;
    const auto blockSize = (int) processSpec.maximumBlockSize;

    // Not cleared: a fade writes the dry samples of its block before it mixes them, so a
    // path that never fades never touches this memory.
    if (dryCopy.getNumChannels() != channels || dryCopy.getNumSamples() != blockSize)
        dryCopy.setSize (channels, blockSize);

    ownsDryCopy = true;
}

void BypassMixer::snapToTarget()
{
    const auto target = isBypassed();

    previousBypassed.store (target, relaxed);
    lastIdle = reportedIdle = target;

    // Settled means settled: a warm-up under way ends here too (its gains stand at the
    // target already), so that a node prepared or loaded while switched on plays at once
    // rather than counting out the rest of a warm-up it no longer needs.
    warmUpCount.store (-1, relaxed);

    setWetProportion (target ? 0.0 : 1.0);
    resetGains();

    currentDelay = targetDelay = getWantedDelay();
    delayFadePosition = delayFadeLength;

    drainRemaining.store (0, relaxed);
    processingInterrupted = false;
    inputMuted.store (fadesInput && target, relaxed);
    inputGain.setCurrentAndTargetValue (isInputMuted() ? 0.0 : 1.0);

    previousTransitioning = false;
    settledOn = leavesSettledOn();
}

void BypassMixer::setOwnerLatency (int samples) noexcept
{
    ownerLatency.store (juce::jmax (0, samples), relaxed);
    warmUpLimit.store (juce::jmax (getMinimumWarmUp(), getOwnerLatency()), relaxed);
}

bool BypassMixer::isIdle() const noexcept
{
    const auto target = isBypassed();

    return target && previousBypassed.load (relaxed) == target && ! isRamping() && drainRemaining.load (relaxed) == 0
        && (juce::uint32) getWarmUpCount() >= (juce::uint32) getWarmUpLimit();
}

bool BypassMixer::wouldPassSilentBlockUnchanged() const noexcept
{
    // The line's whole length is silent, so a silent block pushed through it comes out as
    // it went in and leaves the line as it was (only where it writes next moves, which
    // nothing can tell in a line that holds nothing else).
    return isIdle() && lastIdle && ! previousTransitioning && delayActive && currentDelay == targetDelay
        && targetDelay == getWantedDelay() && silentLength >= getDryLineLength();
}

bool BypassMixer::holdsSilence (const juce::AudioBuffer<double>& block, int numChannels, int numSamples) noexcept
{
    if (block.hasBeenCleared())
        return true;

    for (int ch = 0; ch < numChannels; ++ch)
        if (! holdsPositiveZerosOnly (block.getReadPointer (ch), numSamples))
            return false;

    return true;
}

int BypassMixer::getDryLineLength() const noexcept
{
    return delayLine != nullptr ? delayLine->getMaximumDelayInSamples() + 1 : 0;
}

bool BypassMixer::wouldPassBlockUnchanged() const noexcept
{
    return isIdle() && lastIdle && ! previousTransitioning && ! delayActive && currentDelay == 0 && targetDelay == 0
        && getWantedDelay() == 0;
}

int BypassMixer::dryDelayCapacityFor (int latency) noexcept
{
    if (latency <= 0)
        return minimumDryDelayCapacity;

    const auto steps = ((juce::int64) latency + dryDelayCapacityStep - 1) / dryDelayCapacityStep;
    return (int) juce::jmin ((juce::int64) std::numeric_limits<int>::max() / 2, steps * dryDelayCapacityStep);
}

int BypassMixer::getDryDelayCapacity() const noexcept
{
    return delayLine != nullptr ? delayLine->getMaximumDelayInSamples() : 0;
}

bool BypassMixer::growDryDelayCapacity (int samples)
{
    auto grown = makeGrownDryDelayLine (samples);

    if (grown == nullptr)
        return false;

    installDryDelayLine (std::move (grown));
    return true;
}

juce::dsp::ProcessSpec BypassMixer::getInnerSpec() const noexcept
{
    // JUCE's processors want at least one channel and one sample; the mixer itself only
    // ever touches min (block channels, prepared channels) of them.
    return { processSpec.sampleRate, juce::jmax ((juce::uint32) 1, processSpec.maximumBlockSize),
             juce::jmax ((juce::uint32) 1, processSpec.numChannels) };
}

std::unique_ptr<BypassMixer::DelayLine> BypassMixer::makeGrownDryDelayLine (int samples) const
{
    if (delayLine == nullptr || delayLine->getMaximumDelayInSamples() >= samples)
        return {};

    auto grown = std::make_unique<DelayLine> (samples);
    grown->prepare (getInnerSpec());
    return grown;
}

std::unique_ptr<BypassMixer::DelayLine> BypassMixer::installDryDelayLine (std::unique_ptr<DelayLine> line) noexcept
{
    if (line == nullptr || delayLine == nullptr
        || line->getMaximumDelayInSamples() <= delayLine->getMaximumDelayInSamples())
        return line;

    std::swap (line, delayLine);
    silentLength = getDryLineLength(); // a new line's history is silent
    return line;
}

//==============================================================================
void BypassMixer::process (juce::AudioBuffer<double>& block, juce::MidiBuffer& midi, const StateCallback& stateCallback,
                           const ProcessStateCallback& processStateCallback)
{
    // A fade out, or the drain after it, that ends inside the block ends the part of it
    // that is run so: the rest runs as a block that starts on that sample would. Where the
    // processing stops (and so what it holds when it starts again) never depends on the
    // lengths of the blocks.
    // The owner's nodes take what they share with the rest of the rack (a send's bus, a
    // sidechain) at the part's offset in the block: getPartOffset().
    const auto numSamples = block.getNumSamples();
    auto done = processPart (block, midi, stateCallback, processStateCallback, true);

    while (done > 0 && done < numSamples)
    {
        juce::AudioBuffer<double> rest (block.getArrayOfWritePointers(), block.getNumChannels(), done,
                                        numSamples - done);
        partOffset.store (done, relaxed);
        done += processPart (rest, midi, stateCallback, processStateCallback, false);
    }

    partOffset.store (0, relaxed);
}

int BypassMixer::processPart (juce::AudioBuffer<double>& block, juce::MidiBuffer& midi,
                              const StateCallback& stateCallback, const ProcessStateCallback& processStateCallback,
                              bool reports)
{
    const auto target = isBypassed();
    const auto wasBypassed = previousBypassed.load (relaxed);

    // A path switched on starts its warm-up, unless its fade out is still heard: then the
    // processing has run all along, and the fade turns back from where it stands. A
    // bypassed path has no warm-up; switched off, its drain follows the fade out.
    if (target)
    {
        warmUpCount.store (-1, relaxed);

        if (! wasBypassed)
            drainRemaining.store (fadesInput ? getMinimumWarmUp() + getOwnerLatency() : 0, relaxed);
    }
    else if (wasBypassed)
    {
        const auto fadeOutHeard = wetTarget == 0.0 && getWetRampSamplesRemaining() > 0 && ! processingInterrupted;
        warmUpCount.store (fadeOutHeard ? -1 : 0, relaxed);
        drainRemaining.store (0, relaxed);
        processingInterrupted = false;
    }

    ProcessState state;
    state.bypassed = target;

    // Once the output is fully dry, the processing's input fades out while it drains.
    const auto draining = target && wasBypassed && ! isRamping() && drainRemaining.load (relaxed) > 0;
    inputMuted.store (fadesInput && target && wasBypassed && ! isRamping(), relaxed);

    if (wasBypassed == target && ! isRamping())
    {
        state.transitioning = getWarmUpCount() >= 0 || draining;
        state.idle = target && ! state.transitioning;
    }
    else
    {
        state.transitioning = true;
    }

    // The owner hears the state of each block once, that of its first part: a part that
    // follows inside the block (the drain, the rest in bypass) is told with the next block.
    if (reports)
    {
        if (processStateCallback)
            processStateCallback (state);

        if (stateCallback && state.idle != reportedIdle)
            stateCallback (state.idle);

        reportedIdle = state.idle;
    }

    lastIdle = state.idle;
    previousBypassed.store (target, relaxed);

    // Only when mixing starts or stops: a switch during a fade turns the gains from where they stand.
    if (state.transitioning != previousTransitioning)
        resetGains();

    previousTransitioning = state.transitioning;

    const auto numChannels = juce::jmin (block.getNumChannels(), (int) processSpec.numChannels);
    auto numSamples = block.getNumSamples();

    if (state.transitioning)
    {
        numSamples = processTransition (block, midi, target, numChannels, numSamples,
                                        draining ? drainRemaining.load (relaxed) : 0);

        if (draining)
            drainRemaining.store (juce::jmax (0, drainRemaining.load (relaxed) - numSamples), relaxed);
    }
    else if (target)
    {
        delayInPlace (block);
    }
    else
    {
        keepDryHistory (block);
        callProcessFunction (block, midi);
    }

    settledOn = leavesSettledOn();
    return numSamples;
}

int BypassMixer::processTransition (juce::AudioBuffer<double>& whole, juce::MidiBuffer& midi, bool target,
                                    int numChannels, int numSamples, int drainLeft)
{
    // Switched off, the fade (set here as it is below, before anything runs) or the drain
    // ends where this part ends, if it ends inside the block.
    if (target)
    {
        setWetProportion (0.0);
        const auto rampLeft = juce::jmax (getDryRampSamplesRemaining(), getWetRampSamplesRemaining());

        if (rampLeft > 0)
            numSamples = juce::jmin (numSamples, rampLeft);
        else if (drainLeft > 0)
            numSamples = juce::jmin (numSamples, drainLeft);
    }

    juce::AudioBuffer<double> part;

    if (numSamples < whole.getNumSamples())
        part.setDataToReferTo (whole.getArrayOfWritePointers(), whole.getNumChannels(), numSamples);

    auto& block = numSamples < whole.getNumSamples() ? part : whole;
    const auto fits = [numChannels, numSamples] (const juce::AudioBuffer<double>* memory) {
        return memory != nullptr && memory->getNumChannels() >= numChannels && memory->getNumSamples() >= numSamples;
    };

    activeDryCopy = fits (lentDryCopy) ? lentDryCopy : &dryCopy;

    if (! fits (activeDryCopy))
    {
        if (! ownsDryCopy)
        {
            // Borrowing, and lent nothing that holds the block: no fade, the target at once.
            snapToTarget();

            if (target)
            {
                runDryDelay (block, &block, numChannels, numSamples);
            }
            else
            {
                runDryDelay (block, nullptr, numChannels, numSamples);
                callProcessFunction (block, midi);
            }

            return numSamples;
        }

        // Only a block longer than the prepared maximum gets here.
        dryCopy.setSize (juce::jmax (numChannels, dryCopy.getNumChannels()),
                         juce::jmax (numSamples, dryCopy.getNumSamples()), false, false, true);
    }

    runDryDelay (block, activeDryCopy, numChannels, numSamples);

    // Where in this block the gains turn to the target: at once, or (when a warm-up ends
    // inside the block) exactly where it ends, so that nothing of the processing is heard
    // before it has run for the whole warm-up; -1 while the warm-up goes on.
    auto fadeStart = 0;
    auto count = getWarmUpCount();

    if (count >= 0)
    {
        const auto limit = getWarmUpLimit();

        if ((juce::int64) count + numSamples >= (juce::int64) limit)
        {
            fadeStart = juce::jlimit (0, numSamples, limit - count);
            count = -1;
        }
        else
        {
            count += numSamples;
            fadeStart = -1;
        }

        warmUpCount.store (count, relaxed);
    }

    // Set before the processing runs, so that anything it asks of this mixer sees the fade.
    if (fadeStart == 0)
        setWetProportion (target ? 0.0 : 1.0);

    // The dry copy is made: the processing alone gets the faded input.
    if (fadesInput)
        fadeProcessingInput (block, numChannels, numSamples);

    callProcessFunction (block, midi);

    if (fadeStart > 0)
    {
        mixRange (block, numChannels, 0, fadeStart);
        setWetProportion (target ? 0.0 : 1.0);
        mixRange (block, numChannels, fadeStart, numSamples - fadeStart);
    }
    else
    {
        mixRange (block, numChannels, 0, numSamples);
    }

    return numSamples;
}

void BypassMixer::mixRange (juce::AudioBuffer<double>& block, int numChannels, int start, int length)
{
    if (length <= 0)
        return;

    gains.mix (block.getArrayOfWritePointers(), activeDryCopy->getArrayOfWritePointers(), numChannels, start, length);

    dryRampRemaining.store (juce::jmax (0, getDryRampSamplesRemaining() - length), relaxed);
    wetRampRemaining.store (juce::jmax (0, getWetRampSamplesRemaining() - length), relaxed);
}

void BypassMixer::fadeProcessingInput (juce::AudioBuffer<double>& block, int numChannels, int numSamples) noexcept
{
    inputGain.setTargetValue (isInputMuted() ? 0.0 : 1.0);

    if (block.hasBeenCleared())
    {
        // Stepped as a block with samples in it would step it.
        Dsp::walkSmoothedBlock (inputGain, numSamples, 0, [] (int, int, double) {});
        return;
    }

    auto* const* channels = block.getArrayOfWritePointers();

    if (! inputGain.isSmoothing())
    {
        if (const auto gain = inputGain.getCurrentValue(); gain != 1.0)
            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::multiply (channels[ch], gain, numSamples);

        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto gain = inputGain.getNextValue();

        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= gain;
    }
}

void BypassMixer::callProcessFunction (juce::AudioBuffer<double>& block, juce::MidiBuffer& midi)
{
    // Owners always give one; without it the block passes as it is rather than throwing
    // on the audio thread.
    jassert (processFunction != nullptr);

    if (processFunction)
        processFunction (block, midi);
}

//==============================================================================
void BypassMixer::runDryDelay (const juce::AudioBuffer<double>& source, juce::AudioBuffer<double>* destination,
                               int numChannels, int numSamples, bool watchesSilence)
{
    const auto wanted = getWantedDelay();
    const auto fadeRunning = currentDelay != targetDelay && delayFadePosition < delayFadeLength;

    if (wanted != targetDelay)
    {
        if (destination != nullptr && delayActive)
        {
            // The dry signal is heard: cross-fade from the old delay to the new one. A change
            // that arrives during a cross-fade waits for it to end; restarting from the old
            // delay would jump.
            if (! fadeRunning)
            {
                currentDelay = targetDelay;
                targetDelay = wanted;
                delayFadePosition = 0;
            }
        }
        else
        {
            currentDelay = targetDelay = wanted;
            delayFadePosition = delayFadeLength;
        }
    }

    const auto crossFading = currentDelay != targetDelay && delayFadePosition < delayFadeLength;

    if (delayLine == nullptr || (currentDelay <= 0 && targetDelay <= 0 && ! crossFading))
    {
        // No delay: the dry signal is the input itself.
        delayActive = false;

        if (destination != nullptr && destination != &source)
            for (int ch = 0; ch < numChannels; ++ch)
                destination->copyFrom (ch, 0, source, ch, 0, numSamples);

        return;
    }

    if (! delayActive)
    {
        delayLine->reset();
        delayActive = true;
        silentLength = getDryLineLength();
    }

    auto& line = *delayLine;

    // What the line holds of silence at its newest end, after this block: looked at only
    // where the path sits idle (delayInPlace), before the block is written over.
    if (watchesSilence && numChannels == (int) processSpec.numChannels
        && holdsSilence (source, numChannels, numSamples))
        silentLength = juce::jmin (getDryLineLength(), silentLength + numSamples);
    else
        silentLength = 0;

    if (! crossFading && destination == nullptr)
    {
        // Only the history is kept (the path plays): each channel's block goes in whole.
        for (int ch = 0; ch < numChannels; ++ch)
            line.write (ch, source.getReadPointer (ch), numSamples);

        return;
    }

    const auto fromDelay = currentDelay;
    const auto toDelay = targetDelay;
    const auto fadeLength = (double) delayFadeLength;

    // Steady, the line takes the block and gives it back late in runs as long as the line
    // holds beside the delay; the output is what a sample-by-sample walk gives.
    const auto longestRun = juce::jmax (1, line.getMaximumDelayInSamples() + 1 - juce::jmax (0, toDelay));

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* in = source.getReadPointer (ch);
        auto* out = destination != nullptr ? destination->getWritePointer (ch) : nullptr;

        if (! crossFading)
        {
            for (int done = 0; done < numSamples;)
            {
                const auto run = juce::jmin (longestRun, numSamples - done);
                line.write (ch, in + done, run);

                if (out != nullptr)
                    line.read (ch, out + done, run, toDelay);

                done += run;
            }

            continue;
        }

        for (int i = 0; i < numSamples; ++i)
        {
            line.pushSample (ch, in[i]);

            if (out != nullptr)
            {
                const auto from = line.popSample (ch, fromDelay);
                const auto to = line.popSample (ch, toDelay);
                const auto position = (double) juce::jmin (delayFadeLength, delayFadePosition + i);
                out[i] = from + (to - from) * position / fadeLength;
            }
        }
    }

    if (crossFading)
    {
        delayFadePosition = juce::jmin (delayFadeLength, delayFadePosition + numSamples);

        if (delayFadePosition >= delayFadeLength)
            currentDelay = targetDelay;
    }
}

//==============================================================================
void BypassMixer::setWetProportion (double proportion)
{
    // Mirror the gains' countdowns (a changed target restarts a full ramp, as
    // SmoothedValue::setTargetValue does).
    const auto newWet = proportion;
    const auto newDry = 1.0 - proportion;

    if (newWet != wetTarget)
    {
        wetTarget = newWet;
        wetRampRemaining.store (gainRampLength, relaxed);
    }

    if (newDry != dryTarget)
    {
        dryTarget = newDry;
        dryRampRemaining.store (gainRampLength, relaxed);
    }

    gains.setWetProportion (proportion);
}

void BypassMixer::resetGains()
{
    gains.reset();
    dryRampRemaining.store (0, relaxed);
    wetRampRemaining.store (0, relaxed);
}

} // namespace Quorvex::FxRack
