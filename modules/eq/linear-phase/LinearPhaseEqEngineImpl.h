#pragma once

// The definitions of LinearPhaseEqEngine, included only by the files that instantiate it
// for a shape (EqCutV2Core.cpp, EqShelfV2Core.cpp, EqPeakV2Core.cpp).

#include "modules/api/ModuleSkeleton.h"
#include "modules/eq/linear-phase/LinearPhaseEqEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace Quorvex::CppFx
{

namespace LinearPhaseEqDetail
{
    constexpr int fedCountLimit = std::numeric_limits<int>::max() / 2;

    inline bool isOn (double mode) noexcept { return mode >= 0.5; }

    /** Whether a shape offers `processPairBlock (sections, stateLeft, stateRight, left,
        right, numSamples)`: both channels of a block through the cascade at once, the same
        per sample as `processSample` followed by the engine's check for a result that is
        not finite; it returns false, having done nothing, for a design it leaves to the
        engine's loop. */
    template <typename Shape, typename = void> struct RunsPairBlocks : std::false_type
    {
    };

    template <typename Shape> struct RunsPairBlocks<Shape, std::void_t<decltype (&Shape::processPairBlock)>>
        : std::true_type
    {
    };

    /** The convolver's output stage: a sample that is not finite gives 0. */
    inline void replaceNonFinite (double* samples, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0;
    }
}

//==============================================================================
template <typename Shape, typename History>
LinearPhaseEqEngine<Shape, History>::LinearPhaseEqEngine (double defaultFrequency, int defaultSlopeIndex,
                                                          const Shape& initialShape) noexcept
    : shape (initialShape),
      frequency (defaultFrequency),
      slopeIndex (defaultSlopeIndex)
{
}

template <typename Shape, typename History>
int LinearPhaseEqEngine<Shape, History>::fadeLength (double seconds) const noexcept
{
    return (int) std::ceil (std::max (1.0, seconds * sanitiseSampleRate (sampleRate)));
}

template <typename Shape, typename History>
int LinearPhaseEqEngine<Shape, History>::warmUpSamplesFor (int length) const noexcept
{
    return std::max (maxBlockSize, 1) + latencySamples + (std::clamp (length, 1, maxKernelLength) - 1) / 2 + 1;
}

//==============================================================================
template <typename Shape, typename History>
void LinearPhaseEqEngine<Shape, History>::prepare (double newSampleRate, int newMaxBlockSize)
{
    if (isLinearPhaseOn() && buffers == nullptr)
        buffers = makeBuffers();

    if (buffers == nullptr && ring == nullptr)
        ring = std::make_unique<LinearPhaseInputRing>();

    restart (newSampleRate, newMaxBlockSize);
}

template <typename Shape, typename History> std::unique_ptr<typename LinearPhaseEqEngine<Shape, History>::Buffers>
LinearPhaseEqEngine<Shape, History>::makeBuffers()
{
    auto made = std::make_unique<Buffers>();
    made->currentConvolver.prepare();
    made->previousConvolver.prepare();
    made->currentSpectra.clear();
    made->previousSpectra.clear();
    made->kernelBuilder.prepare();
    return made;
}

template <typename Shape, typename History>
bool LinearPhaseEqEngine<Shape, History>::adoptBuffers (std::unique_ptr<Buffers>& made) noexcept
{
    if (buffers != nullptr || made == nullptr)
        return false;

    buffers = std::move (made);

    if (ring != nullptr)
        ring->copyInto (buffers->history);

    // The switch to linear phase that waited for them goes ahead now, from the sample it
    // would have started at had they been there.
    if (waitingForBuffers && prepared && isLinearPhaseOn())
        startModeFade (1.0);

    waitingForBuffers = false;
    return true;
}

template <typename Shape, typename History>
void LinearPhaseEqEngine<Shape, History>::restart (double newSampleRate, int newMaxBlockSize) noexcept
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    maxBlockSize = std::max (newMaxBlockSize, 1);

    if (ring != nullptr)
        ring->clear();

    std::memset (currentState, 0, sizeof (currentState));
    std::memset (previousState, 0, sizeof (previousState));

    if (buffers != nullptr)
    {
        buffers->history.clear();
        buffers->currentConvolver.prepare();
        buffers->previousConvolver.prepare();
        buffers->currentSpectra.clear();
        buffers->previousSpectra.clear();
        buffers->kernelBuilder.prepare();
    }

    convolverFed = 0;
    convolverWarmup = warmUpSamplesFor (currentKernelLength);
    filterFadeRemaining = filterFadeLength = 0;
    kernelFadeRemaining = kernelFadeLength = 0;
    modeFadeRemaining = modeFadeLength = 0;
    waitingForBuffers = isLinearPhaseOn() && buffers == nullptr;
    activeMode = modeFrom = modeTo = isLinearPhaseOn() && ! waitingForBuffers ? 1.0 : 0.0;
    updateLinearPhaseInUse();

    filterChangePending = false;
    sectionsDirty = kernelStale = true;
    kernelValid = convolverFadeActive = false;
    kernelFrequency = kernelGainDb = kernelQ = kernelSampleRate = 0.0;
    kernelSlopeIndex = -1;
    prepared = true;

    designCurrentSections();
}

template <typename Shape, typename History> void LinearPhaseEqEngine<Shape, History>::clearForReset() noexcept
{
    if (ring != nullptr)
        ring->clear();

    if (buffers != nullptr)
    {
        buffers->history.clear();
        buffers->currentConvolver.clearBuffers();
        buffers->previousConvolver.clearBuffers();
        buffers->currentSpectra.clear();
        buffers->previousSpectra.clear();
    }

    std::memset (currentState, 0, sizeof (currentState));
    std::memset (previousState, 0, sizeof (previousState));

    convolverWarmup = 0;
    convolverFed = 0;
    convolverFadeActive = false;
    prepared = false;
    modeFadeRemaining = modeFadeLength = 0;
    waitingForBuffers = false;
    activeMode = modeFrom = modeTo = isLinearPhaseOn() && buffers != nullptr ? 1.0 : 0.0;
    updateLinearPhaseInUse();
}

template <typename Shape, typename History> void LinearPhaseEqEngine<Shape, History>::designCurrentSections() noexcept
{
    currentSections = shape.design (getSettings());
    sectionsDirty = false;
}

//==============================================================================
template <typename Shape, typename History> void LinearPhaseEqEngine<Shape, History>::startFilterFade() noexcept
{
    previousSections = currentSections;
    std::memcpy (previousState, currentState, sizeof (currentState));
    filterFadeLength = filterFadeRemaining = fadeLength (filterFadeSeconds);
}

template <typename Shape, typename History> void LinearPhaseEqEngine<Shape, History>::beginFilterCrossfade() noexcept
{
    if (! prepared)
        return;

    if constexpr (changesWaitForRunningFades)
    {
        if (isFilterFadeActive())
        {
            // Restarting the fade would drop the cascade being faded out at once: a click.
            // The change waits instead, unless the cascade being faded in is yet to be
            // designed.
            if (! sectionsDirty)
                filterChangePending = true;

            return;
        }

        if (filterChangePending)
        {
            // A change was waiting for a fade that has just ended: fade from the cascade
            // in force.
            filterChangePending = false;
            startFilterFade();
            return;
        }
    }

    // The snapshot is the design of the settings in force before the change.
    if (sectionsDirty)
        designCurrentSections();

    startFilterFade();
}

template <typename Shape, typename History> void LinearPhaseEqEngine<Shape, History>::designDirtySections() noexcept
{
    if (filterChangePending)
    {
        if (isFilterFadeActive())
            return;

        filterChangePending = false;
        startFilterFade();
    }

    designCurrentSections();
}

template <typename Shape, typename History> template <typename Value>
bool LinearPhaseEqEngine<Shape, History>::changeSetting (Value& setting, Value value) noexcept
{
    if (value == setting)
        return false;

    beginFilterCrossfade();
    setting = value;
    sectionsDirty = kernelStale = true;
    return true;
}

template <typename Shape, typename History>
bool LinearPhaseEqEngine<Shape, History>::setFrequency (double value) noexcept
{
    return changeSetting (frequency, value);
}

template <typename Shape, typename History> bool LinearPhaseEqEngine<Shape, History>::setGainDb (double value) noexcept
{
    return changeSetting (gainDb, value);
}

template <typename Shape, typename History> bool LinearPhaseEqEngine<Shape, History>::setQ (double value) noexcept
{
    return changeSetting (q, value);
}

template <typename Shape, typename History>
bool LinearPhaseEqEngine<Shape, History>::setSlopeIndex (double value) noexcept
{
    return std::isfinite (value)
        && changeSetting (slopeIndex, std::clamp ((int) std::clamp (value, -1.0, 100.0), 0, 8));
}

template <typename Shape, typename History>
bool LinearPhaseEqEngine<Shape, History>::setLinearPhase (double value) noexcept
{
    const bool wasOn = isLinearPhaseOn();
    const double mode = LinearPhaseEqDetail::isOn (value) ? 1.0 : 0.0;
    linearPhase = mode;
    updateLinearPhaseInUse();

    if (! prepared)
    {
        activeMode = modeFrom = modeTo = buffers != nullptr ? mode : 0.0;
        modeFadeRemaining = modeFadeLength = 0;
        waitingForBuffers = false;
        updateLinearPhaseInUse();
        return wasOn;
    }

    // Without the linear-phase buffers the minimum-phase path goes on until they arrive
    // (adoptBuffers); switching off meanwhile drops the wait.
    waitingForBuffers = mode == 1.0 && buffers == nullptr;

    if (modeTo == mode || waitingForBuffers)
        return wasOn;

    if (activeMode == mode)
    {
        // Back to the mode still heard: the fade is dropped.
        modeFrom = modeTo = mode;
        modeFadeRemaining = modeFadeLength = 0;
        updateLinearPhaseInUse();
        return wasOn;
    }

    startModeFade (mode);
    return wasOn;
}

template <typename Shape, typename History>
void LinearPhaseEqEngine<Shape, History>::startModeFade (double mode) noexcept
{
    modeFrom = activeMode;
    modeTo = mode;
    modeFadeLength = modeFadeRemaining = fadeLength (modeFadeSeconds);
    updateLinearPhaseInUse();

    // The convolver was not fed while minimum phase was heard.
    if (mode == 1.0)
        restartConvolverWarmUp();
}

template <typename Shape, typename History>
bool LinearPhaseEqEngine<Shape, History>::kernelMatchesSettings() const noexcept
{
    return kernelValid && ! kernelStale && kernelFrequency == frequency && kernelGainDb == gainDb && kernelQ == q
        && kernelSlopeIndex == slopeIndex && kernelSampleRate == sampleRate;
}

template <typename Shape, typename History> bool LinearPhaseEqEngine<Shape, History>::needsKernelDesign() const noexcept
{
    // Where changes wait for running fades, a stale kernel waits for a running kernel
    // fade to end, as a new setting waits for a running filter fade.
    return ! kernelValid || (kernelStale && canTakeKernel());
}

template <typename Shape, typename History> void LinearPhaseEqEngine<Shape, History>::updateLinearPhaseInUse() noexcept
{
    // Every mode is 0 or 1: a mode fade, from one to the other, always has one of its
    // ends on, and the largest of the four tells all at once.
    linearPhaseInUse =
        LinearPhaseEqDetail::isOn (std::max (std::max (activeMode, modeFrom), std::max (modeTo, linearPhase)));
}

//==============================================================================
template <typename Shape, typename History> bool LinearPhaseEqEngine<Shape, History>::keepKernelForFade() noexcept
{
    // Returns whether the running convolver may go on with the new kernel.
    const bool isLong = isLongKernel();
    bool swap = false;

    if (buffers->currentSpectra.ready)
    {
        if (! kernelValid)
            return isLong && buffers->currentConvolver.isReady();

        if (buffers->currentConvolver.isReady())
        {
            convolverFadeActive = convolverWarmup <= 0 && isLong;

            if (convolverFadeActive)
            {
                // The old kernel runs on in a snapshot of the convolver, on the same input.
                buffers->previousSpectra = buffers->currentSpectra;
                buffers->previousConvolver = buffers->currentConvolver;
                swap = true;
            }
            else
            {
                swap = isLong;
            }
        }
        else
        {
            convolverFadeActive = false;
        }
    }
    else
    {
        if (! kernelValid)
            return false;

        convolverFadeActive = false;
    }

    std::memcpy (buffers->previousKernel, buffers->currentKernel, sizeof (buffers->currentKernel));
    previousKernelLength = currentKernelLength;
    kernelFadeLength = kernelFadeRemaining = fadeLength (kernelFadeSeconds);
    return swap;
}

template <typename Shape, typename History> void LinearPhaseEqEngine<Shape, History>::restartConvolverWarmUp() noexcept
{
    buffers->currentConvolver.clearBuffers();
    convolverFed = 0;
    convolverWarmup = warmUpSamplesFor (currentKernelLength);
    convolverFadeActive = false;
}

template <typename Shape, typename History>
void LinearPhaseEqEngine<Shape, History>::continueOrRestartConvolver (bool swap) noexcept
{
    if (swap && isLongKernel() && buffers->currentConvolver.isReady()
        && buffers->currentConvolver.multiplyAccumulate (buffers->currentSpectra))
    {
        // The running convolver goes on with the new kernel; a longer kernel reads further
        // back, so it may have to be fed a little longer before it is heard, and then the
        // fade to it runs in the direct form.
        convolverWarmup = std::max (warmUpSamplesFor (currentKernelLength) - convolverFed, 0);

        if (convolverWarmup > 0)
            convolverFadeActive = false;

        return;
    }

    restartConvolverWarmUp();
}

template <typename Shape, typename History> void LinearPhaseEqEngine<Shape, History>::designKernel() noexcept
{
    // From the settings themselves: the minimum-phase cascade may still be waiting for a
    // fade to end before it takes them.
    const auto settings = getSettings();
    const bool swap = keepKernelForFade();
    const int length = shape.kernelLength (settings);
    const auto design = shape.kernelDesign (settings, length);

    buffers->kernelBuilder.build (buffers->currentKernel, length, maxKernelLength, design.windowBlend,
                                  [&design] (double w) { return Shape::magnitudeAt (design.sections, w); });
    shape.normaliseKernel (buffers->currentKernel, length);
    currentKernelLength = length;

    kernelFrequency = frequency;
    kernelGainDb = gainDb;
    kernelQ = q;
    kernelSlopeIndex = slopeIndex;
    kernelSampleRate = sampleRate;
    kernelStale = false;
    kernelValid = true;

    if (buffers->currentConvolver.isReady())
        buffers->currentConvolver.loadKernel (buffers->currentSpectra, buffers->currentKernel, currentKernelLength);
    else
        buffers->currentSpectra.clear();

    continueOrRestartConvolver (swap);
}

//==============================================================================
template <typename Shape, typename History> typename LinearPhaseEqEngine<Shape, History>::DesignSettings
LinearPhaseEqEngine<Shape, History>::getDesignRequest() const noexcept
{
    return { frequency,
             gainDb,
             q,
             sanitiseSampleRate (sampleRate),
             std::clamp (slopeIndex, 0, 8),
             std::max (maxBlockSize, 1),
             shape.getFlavour() };
}

template <typename Shape, typename History> typename LinearPhaseEqEngine<Shape, History>::DesignSettings
LinearPhaseEqEngine<Shape, History>::getDesignedSettings() const noexcept
{
    return { kernelFrequency,  kernelGainDb, kernelQ,           kernelSampleRate,
             kernelSlopeIndex, maxBlockSize, shape.getFlavour() };
}

template <typename Shape, typename History>
void LinearPhaseEqEngine<Shape, History>::designFor (const DesignSettings& settings)
{
    shape.setFlavour (settings.flavour);
    linearPhase = 1.0;
    updateLinearPhaseInUse();
    sampleRate = 44100.0;
    frequency = settings.frequency;
    gainDb = settings.gainDb;
    q = settings.q;
    slopeIndex = std::clamp (settings.slope, 0, 8);

    prepare (settings.sampleRate, settings.blockSize);
    designKernel();
}

template <typename Shape, typename History>
void LinearPhaseEqEngine<Shape, History>::acceptKernel (const double* taps, int length, const Fir::Kernel& kernel,
                                                        const DesignSettings& delivered) noexcept
{
    const bool swap = keepKernelForFade();

    std::memcpy (buffers->currentKernel, taps, sizeof (buffers->currentKernel));
    length = std::clamp (length, 1, maxKernelLength);
    currentKernelLength = length % 2 == 0 ? length - 1 : length;

    kernelFrequency = delivered.frequency;
    kernelGainDb = delivered.gainDb;
    kernelQ = delivered.q;
    kernelSampleRate = delivered.sampleRate;
    kernelSlopeIndex = delivered.slope;
    kernelStale = false;
    kernelValid = true;
    buffers->currentSpectra = kernel;

    continueOrRestartConvolver (swap);
}

//==============================================================================
template <typename Shape, typename History> double
LinearPhaseEqEngine<Shape, History>::runSections (const Sections& sections, double* state, double x) const noexcept
{
    const double y = Shape::processSample (sections, state, x);

    if (std::isfinite (y))
        return y;

    // One bad sample must not silence the filter for good.
    std::fill (state, state + statesPerChannel, 0.0);
    return 0.0;
}

template <typename Shape, typename History>
void LinearPhaseEqEngine<Shape, History>::processFrame (const double* in, double* out, int channels) noexcept
{
    runMinimumPhaseFrame (in, out, 0, std::min (channels, numChannels));
}

template <typename Shape, typename History>
void LinearPhaseEqEngine<Shape, History>::runMinimumPhaseFrame (const double* in, double* out, int firstChannel,
                                                                int endChannel) noexcept
{
    updateSections();

    const bool fading = isFilterFadeActive();
    const double weight = fading ? 1.0 - (double) filterFadeRemaining / (double) filterFadeLength : 1.0;

    for (int c = firstChannel; c < endChannel; ++c)
    {
        const double y = runSections (currentSections, currentState[c], in[c]);

        if (fading)
        {
            const double old = runSections (previousSections, previousState[c], in[c]);
            out[c] = old + (y - old) * weight;
        }
        else
        {
            out[c] = y;
        }
    }

    if (fading)
    {
        if (filterFadeRemaining <= 1)
            filterFadeRemaining = filterFadeLength = 0;
        else
            --filterFadeRemaining;
    }
}

template <typename Shape, typename History>
double LinearPhaseEqEngine<Shape, History>::kernelFadedOutput (int channel) const noexcept
{
    const double y = directFirOutput (channel, buffers->currentKernel, currentKernelLength);

    if (! isKernelFadeActive())
        return y;

    const double old = directFirOutput (channel, buffers->previousKernel, previousKernelLength);
    return old + (y - old) * (1.0 - (double) kernelFadeRemaining / (double) kernelFadeLength);
}

template <typename Shape, typename History>
void LinearPhaseEqEngine<Shape, History>::countDownKernelFade (int frames) noexcept
{
    if (! isKernelFadeActive())
        return;

    if (kernelFadeRemaining <= frames)
    {
        kernelFadeRemaining = kernelFadeLength = 0;
        convolverFadeActive = false;
    }
    else
    {
        kernelFadeRemaining -= frames;
    }
}

template <typename Shape, typename History>
void LinearPhaseEqEngine<Shape, History>::processFirFrame (double in0, double in1, double* out, int channels) noexcept
{
    buffers->history.write (0, in0);
    buffers->history.write (1, in1);

    for (int c = 0; c < std::min (channels, numChannels); ++c)
        out[c] = kernelFadedOutput (c);

    buffers->history.advance();
    countDownKernelFade (1);
}

template <typename Shape, typename History> void LinearPhaseEqEngine<Shape, History>::countFed (int numSamples) noexcept
{
    convolverFed = std::min (convolverFed + numSamples, LinearPhaseEqDetail::fedCountLimit);
}

template <typename Shape, typename History>
void LinearPhaseEqEngine<Shape, History>::runConvolver (const double* left, const double* right, double* outLeft,
                                                        double* outRight, int numSamples) noexcept
{
    // In pieces that end at the convolver's block ends; outputs may be null (fed only) or
    // the inputs themselves.
    for (int offset = 0; offset < numSamples;)
    {
        const int chunk = std::min (buffers->currentConvolver.samplesToBlockEnd(), numSamples - offset);
        buffers->currentConvolver.processBlock (buffers->currentSpectra, left, outLeft, 0, offset, chunk);
        buffers->currentConvolver.processBlock (buffers->currentSpectra, right, outRight, 1, offset, chunk);
        buffers->currentConvolver.advance (chunk);
        offset += chunk;
    }

    countFed (numSamples);
}

template <typename Shape, typename History> void
LinearPhaseEqEngine<Shape, History>::feedConvolver (const double* left, const double* right, int numSamples) noexcept
{
    if (! isConvolverCurrent())
        return;

    runConvolver (left, right, nullptr, nullptr, numSamples);

    if (convolverWarmup > 0)
        convolverWarmup = std::max (convolverWarmup - numSamples, 0);
}

template <typename Shape, typename History>
void LinearPhaseEqEngine<Shape, History>::convolveInPlace (double* left, double* right, int numSamples) noexcept
{
    runConvolver (left, right, left, right, numSamples);
    LinearPhaseEqDetail::replaceNonFinite (left, numSamples);
    LinearPhaseEqDetail::replaceNonFinite (right, numSamples);
}

template <typename Shape, typename History>
void LinearPhaseEqEngine<Shape, History>::writeFrameAndRunMinimumPhase (const double* left, const double* right,
                                                                        int channels, int frame) noexcept
{
    const double in[numChannels] { left != nullptr ? left[frame] : 0.0, right != nullptr ? right[frame] : 0.0 };
    double discarded[numChannels];

    processFrame (in, discarded, channels);
    buffers->history.write (0, in[0]);
    buffers->history.write (1, in[1]);
}

//==============================================================================
template <typename Shape, typename History>
void LinearPhaseEqEngine<Shape, History>::process (double** channels, int numChannelsGiven, int numSamples) noexcept
{
    if (channels == nullptr || numChannelsGiven < 1 || numSamples < 1)
        return;

    if (! prepared)
    {
        processAfterReset (channels, numChannelsGiven, numSamples);
        return;
    }

    const int n = std::min (numChannelsGiven, numChannels);
    double* left = channels[0];
    double* right = n > 1 ? channels[1] : nullptr;

    if (modeFadeRemaining > 0 && modeFadeLength > 0 && modeFrom != modeTo)
        processModeFade (left, right, n, numSamples);
    else if (LinearPhaseEqDetail::isOn (activeMode))
        processLinearPhase (left, right, n, numSamples);
    else
        processMinimumPhase (left, right, n, numSamples);
}

template <typename Shape, typename History>
void LinearPhaseEqEngine<Shape, History>::processAfterReset (double** channels, int numChannelsGiven,
                                                             int numSamples) noexcept
{
    // The buffers there are start again; only an engine never prepared makes them here.
    if (ring == nullptr && buffers == nullptr)
        prepare (sampleRate, numSamples);
    else
        restart (sampleRate, numSamples);

    process (channels, numChannelsGiven, numSamples);
}

template <typename Shape, typename History>
void LinearPhaseEqEngine<Shape, History>::processModeFade (double* left, double* right, int n, int numSamples) noexcept
{
    using LinearPhaseEqDetail::isOn;

    if (needsKernelDesign())
        designKernel();

    // The snapshot convolver is not fed here: a kernel fade goes on in direct form.
    convolverFadeActive = false;

    if (isLongKernel() && isConvolverCurrent())
    {
        if (n == 2 && left != nullptr && right != nullptr)
            feedConvolver (left, right, numSamples);
        else if (convolverFed > 0)
            restartConvolverWarmUp(); // it misses this block: its history would have a gap
    }

    const auto countDownModeFade = [this] {
        if (! (modeFadeRemaining > 0 && modeFadeLength > 0))
            return;

        if (modeFadeRemaining < 2)
        {
            activeMode = modeFrom = modeTo;
            modeFadeRemaining = modeFadeLength = 0;
            updateLinearPhaseInUse();
        }
        else
        {
            --modeFadeRemaining;
        }
    };

    // The mix of one output: once the fade has ended, source and target are both the
    // settled mode, and the output is its output.
    const auto mix = [this] (double linear, double minimum) {
        const double weight = modeFadeRemaining > 0 && modeFadeLength > 0
                                ? 1.0 - (double) modeFadeRemaining / (double) modeFadeLength
                                : 1.0;
        const double from = isOn (modeFrom) ? linear : minimum;
        const double to = isOn (modeTo) ? linear : minimum;
        return from + (to - from) * weight;
    };

    if (n == 2 && left != nullptr && right != nullptr)
    {
        // The linear-phase outputs a chunk at a time, over the input; the minimum-phase ones
        // kept aside.
        double minimum[numChannels][chunkFrames];
        double* const outputs[numChannels] { left, right };

        for (int offset = 0; offset < numSamples;)
        {
            const int chunk = std::min (chunkFrames, numSamples - offset);
            runDirectFormChunk (left, right, offset, chunk, minimum[0], minimum[1]);

            for (int k = 0; k < chunk; ++k)
            {
                for (int c = 0; c < numChannels; ++c)
                    outputs[c][offset + k] = mix (outputs[c][offset + k], minimum[c][k]);

                countDownModeFade();
            }

            offset += chunk;
        }

        return;
    }

    double* const outputs[numChannels] { left, right };

    for (int i = 0; i < numSamples; ++i)
    {
        const double in[numChannels] { left != nullptr ? left[i] : 0.0, right != nullptr ? right[i] : 0.0 };
        double minimum[numChannels] {}, linear[numChannels] {};

        processFrame (in, minimum, n);
        processFirFrame (in[0], in[1], linear, n);

        for (int c = 0; c < n; ++c)
            if (outputs[c] != nullptr)
                outputs[c][i] = mix (linear[c], minimum[c]);

        countDownModeFade();
    }
}

template <typename Shape, typename History> void
LinearPhaseEqEngine<Shape, History>::processLinearPhase (double* left, double* right, int n, int numSamples) noexcept
{
    if (needsKernelDesign())
        designKernel();

    if (! (n == 2 && left != nullptr && right != nullptr))
    {
        // One channel, or one missing: direct form only. The convolver misses the block, so
        // it starts its history again, and the snapshot is no longer current.
        convolverFadeActive = false;

        if (isLongKernel() && isConvolverCurrent() && convolverFed > 0)
            restartConvolverWarmUp();

        double* const outputs[numChannels] { left, right };

        for (int i = 0; i < numSamples; ++i)
        {
            const double in[numChannels] { left != nullptr ? left[i] : 0.0, right != nullptr ? right[i] : 0.0 };
            double discarded[numChannels], linear[numChannels] {};

            processFrame (in, discarded, n);
            processFirFrame (in[0], in[1], linear, n);

            for (int c = 0; c < n; ++c)
                if (outputs[c] != nullptr)
                    outputs[c][i] = linear[c];
        }

        return;
    }

    const auto keepOtherPathsCurrent = [&] {
        for (int i = 0; i < numSamples; ++i)
        {
            writeFrameAndRunMinimumPhase (left, right, 2, i);
            buffers->history.advance();
        }
    };

    const bool canPlayFromConvolver = isConvolverCurrent() && isLongKernel() && convolverWarmup <= 0;

    if (isKernelFadeActive())
    {
        if (convolverFadeActive && buffers->previousSpectra.ready && buffers->previousConvolver.isReady()
            && previousKernelLength > longestDirectKernel && canPlayFromConvolver)
        {
            // Both kernels in the frequency domain, on one input history.
            keepOtherPathsCurrent();
            Fir::processStereo (buffers->previousConvolver, buffers->previousSpectra, buffers->currentConvolver,
                                buffers->currentSpectra, left, right, numSamples, kernelFadeRemaining,
                                kernelFadeLength);
            LinearPhaseEqDetail::replaceNonFinite (left, numSamples);
            LinearPhaseEqDetail::replaceNonFinite (right, numSamples);
            countFed (numSamples);

            if (kernelFadeRemaining < 1)
            {
                kernelFadeRemaining = kernelFadeLength = 0;
                convolverFadeActive = false;
            }

            return;
        }

        // The snapshot misses this block: the rest of the fade runs in direct form.
        convolverFadeActive = false;

        if (isLongKernel())
            feedConvolver (left, right, numSamples);

        processDirectForm (left, right, numSamples);
        return;
    }

    if (canPlayFromConvolver)
    {
        keepOtherPathsCurrent();
        convolveInPlace (left, right, numSamples);
        return;
    }

    if (isLongKernel())
        feedConvolver (left, right, numSamples);

    processDirectForm (left, right, numSamples);
}

template <typename Shape, typename History>
void LinearPhaseEqEngine<Shape, History>::processDirectForm (double* left, double* right, int numSamples) noexcept
{
    for (int offset = 0; offset < numSamples;)
    {
        const int chunk = std::min (chunkFrames, numSamples - offset);
        runDirectFormChunk (left, right, offset, chunk, nullptr, nullptr);
        offset += chunk;
    }
}

template <typename Shape, typename History>
void LinearPhaseEqEngine<Shape, History>::runDirectFormChunk (double* left, double* right, int offset, int chunk,
                                                              double* minimumLeft, double* minimumRight) noexcept
{
    // Stereo, in direct form, up to `chunkFrames` frames: each frame goes through the
    // minimum-phase path (its outputs kept when asked for) and into the history, and the
    // kernel gives its output over the input, cross-faded from the previous kernel while a
    // kernel fade runs. A history that computes blocks gives the outputs of the whole chunk
    // once its frames are in.
    double* const outputs[numChannels] { left + offset, right + offset };

    const auto takeFrame = [&] (int i) {
        const double in[numChannels] { outputs[0][i], outputs[1][i] };
        double minimum[numChannels];

        processFrame (in, minimum, numChannels);
        buffers->history.write (0, in[0]);
        buffers->history.write (1, in[1]);

        if (minimumLeft != nullptr)
        {
            minimumLeft[i] = minimum[0];
            minimumRight[i] = minimum[1];
        }
    };

    if constexpr (! History::computesBlocks)
    {
        for (int i = 0; i < chunk; ++i)
        {
            takeFrame (i);
            outputs[0][i] = kernelFadedOutput (0);
            outputs[1][i] = kernelFadedOutput (1);
            buffers->history.advance();
            countDownKernelFade (1);
        }
    }
    else
    {
        static_assert (chunkFrames <= History::maxBlock);

        for (int i = 0; i < chunk; ++i)
        {
            takeFrame (i);
            buffers->history.advance();
        }

        if (! isKernelFadeActive())
        {
            for (int c = 0; c < numChannels; ++c)
                buffers->history.directFormBlock (c, buffers->currentKernel, currentKernelLength, outputs[c], chunk);

            return;
        }

        double previousOutput[chunkFrames];

        for (int c = 0; c < numChannels; ++c)
        {
            double* out = outputs[c];
            buffers->history.directFormBlock (c, buffers->currentKernel, currentKernelLength, out, chunk);
            buffers->history.directFormBlock (c, buffers->previousKernel, previousKernelLength, previousOutput, chunk);

            // Frame k of the chunk has k fewer samples of the fade to go.
            for (int k = 0; k < chunk; ++k)
            {
                const int remaining = kernelFadeRemaining - k;
                const double weight = remaining > 0 ? 1.0 - (double) remaining / (double) kernelFadeLength : 1.0;
                out[k] = previousOutput[k] + (out[k] - previousOutput[k]) * weight;
            }
        }

        countDownKernelFade (chunk);
    }
}

template <typename Shape, typename History> void
LinearPhaseEqEngine<Shape, History>::processMinimumPhase (double* left, double* right, int n, int numSamples) noexcept
{
    if (buffers != nullptr)
        buffers->history.writeBlock (left, right, numSamples);
    else
        ring->writeBlock (left, right, numSamples);

    updateSections();

    // Two channels of their own run side by side, so that their recursions overlap;
    // each channel sees the same arithmetic as on its own. This is the usual block: what
    // it does not cover runs out of line.
    if constexpr (LinearPhaseEqDetail::RunsPairBlocks<Shape>::value)
        if (! isFilterFadeActive() && n > 1 && left != nullptr && right != nullptr && left != right
            && Shape::processPairBlock (currentSections, currentState[0], currentState[1], left, right, numSamples))
            return;

    runMinimumPhaseBlock (left, right, n, numSamples);
}

template <typename Shape, typename History> void
LinearPhaseEqEngine<Shape, History>::runMinimumPhaseBlock (double* left, double* right, int n, int numSamples) noexcept
{
    double* const outputs[numChannels] { left, right };

    if (! isFilterFadeActive())
    {
        // A pair of channels the shape leaves to this loop (or a shape without pair blocks).
        if (n > 1 && left != nullptr && right != nullptr && left != right)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                left[i] = runSections (currentSections, currentState[0], left[i]);
                right[i] = runSections (currentSections, currentState[1], right[i]);
            }

            return;
        }

        for (int c = 0; c < n; ++c)
            if (auto* samples = outputs[c])
                for (int i = 0; i < numSamples; ++i)
                    samples[i] = runSections (currentSections, currentState[c], samples[i]);

        return;
    }

    // A missing channel's filter states wait, as without a fade.
    const int firstChannel = left != nullptr ? 0 : 1;
    const int endChannel = n > 1 && right != nullptr ? 2 : 1;

    for (int i = 0; i < numSamples; ++i)
    {
        const double in[numChannels] { left != nullptr ? left[i] : 0.0, right != nullptr ? right[i] : 0.0 };
        double out[numChannels];
        runMinimumPhaseFrame (in, out, firstChannel, endChannel);

        for (int c = firstChannel; c < endChannel; ++c)
            outputs[c][i] = out[c];
    }
}

} // namespace Quorvex::CppFx
