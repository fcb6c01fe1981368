#include "modules/eq/cutv2/EqCutV2Core.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Quorvex::CppFx
{

namespace
{
    using CutV2::FilterSet;

    constexpr int fedCountLimit = std::numeric_limits<int>::max() / 2;

    /** One sample through a design, in transposed direct form II. The states of a channel:
        the first-order section's, the resonance section's two, then two per biquad.
    */
    inline double runCascade (const FilterSet& set, double* state, double x) noexcept
    {
        if (set.hasFirstOrder)
        {
            const auto& s = set.firstOrder;
            const double y = s.b0 * x + state[0];
            state[0] = s.b1 * x - s.a1 * y;
            x = y;
        }

        const auto runBiquad = [] (const CutV2::BiquadSection& s, double* st, double in) noexcept
        {
            const double y = s.b0 * in + st[0];
            st[0] = s.b1 * in - s.a1 * y + st[1];
            st[1] = s.b2 * in - s.a2 * y;
            return y;
        };

        const int count = std::min (set.biquadCount, CutV2::maxBiquads);

        for (int k = 0; k < count; ++k)
            x = runBiquad (set.biquads[k], state + 3 + 2 * k, x);

        return runBiquad (set.resonance, state + 1, x);
    }

    /** runCascade, with a result that is not finite giving 0 and clearing the channel's
        states, so that one bad sample does not silence the filter for good.
    */
    inline double runCascadeSafely (const FilterSet& set, double* state, double x) noexcept
    {
        const double y = runCascade (set, state, x);

        if (std::isfinite (y))
            return y;

        std::fill (state, state + EqCutV2Core::statesPerChannel, 0.0);
        return 0.0;
    }

    inline bool isOn (double mode) noexcept { return mode >= 0.5; }

    /** The convolver's output stage: a sample that is not finite gives 0. */
    inline void replaceNonFinite (double* samples, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0;
    }
}

//==============================================================================
EqCutV2Core::EqCutV2Core (CutV2::CutType cutType, double defaultFrequency) noexcept
    : type (cutType), frequency (defaultFrequency)
{
    liveKernel.clear();
    snapshotKernel.clear();
    liveConvolver.clearBuffers();
    snapshotConvolver.clearBuffers();
}

CutV2::CutSettings EqCutV2Core::getCutSettings() const noexcept
{
    return { type, frequency, q, slope, sampleRate };
}

int EqCutV2Core::fadeLength (double seconds) const noexcept
{
    return (int) std::ceil (std::max (seconds * CutV2::sanitiseRate (sampleRate), 1.0));
}

int EqCutV2Core::warmUpSamplesFor (int length) const noexcept
{
    return std::max (maxBlockSize, 1) + latencySamples + (std::clamp (length, 1, maxKernelLength) - 1) / 2 + 1;
}

//==============================================================================
void EqCutV2Core::prepare (double newSampleRate, int newMaxBlockSize)
{
    sampleRate = CutV2::sanitiseRate (newSampleRate);
    maxBlockSize = std::max (newMaxBlockSize, 1);

    history.clear();
    std::memset (currentStates, 0, sizeof (currentStates));
    std::memset (previousStates, 0, sizeof (previousStates));

    liveConvolver.prepare();
    snapshotConvolver.prepare();
    liveKernel.clear();
    snapshotKernel.clear();
    kernelBuilder.prepare();

    convolverFed = 0;
    warmUp = warmUpSamplesFor (kernelLength);
    coefficientFadeRemaining = coefficientFadeTotal = 0;
    kernelFadeRemaining = kernelFadeTotal = 0;
    phaseFadeRemaining = phaseFadeTotal = 0;
    phaseMode = phaseFrom = phaseTo = isLinearPhaseOn() ? 1.0 : 0.0;

    filtersDirty = kernelDirty = true;
    kernelDesigned = fftCrossFade = false;
    designedFrequency = designedQ = designedSampleRate = 0.0;
    designedSlope = -1;
    prepared = true;

    updateFilters();
}

void EqCutV2Core::clearForReset() noexcept
{
    history.clear();
    liveConvolver.clearBuffers();
    snapshotConvolver.clearBuffers();
    liveKernel.clear();
    snapshotKernel.clear();
    std::memset (currentStates, 0, sizeof (currentStates));
    std::memset (previousStates, 0, sizeof (previousStates));

    fftCrossFade = false;
    prepared = false;
    phaseFadeRemaining = phaseFadeTotal = 0;
    warmUp = 0;
    convolverFed = 0;
    phaseMode = phaseFrom = phaseTo = isLinearPhaseOn() ? 1.0 : 0.0;
}

void EqCutV2Core::updateFilters() noexcept
{
    if (! filtersDirty)
        return;

    current = CutV2::designFilterSet (getCutSettings());
    filtersDirty = false;
}

//==============================================================================
void EqCutV2Core::startCoefficientFade() noexcept
{
    updateFilters();
    previous = current;
    std::memcpy (previousStates, currentStates, sizeof (currentStates));
    coefficientFadeRemaining = coefficientFadeTotal = fadeLength (coefficientFadeSeconds);
}

void EqCutV2Core::setFrequency (double value) noexcept
{
    if (value == frequency)
        return;

    if (prepared)
        startCoefficientFade();

    frequency = value;
    filtersDirty = kernelDirty = true;
}

void EqCutV2Core::setQ (double value) noexcept
{
    if (value == q)
        return;

    if (prepared)
        startCoefficientFade();

    q = value;
    filtersDirty = kernelDirty = true;
}

void EqCutV2Core::setSlope (double value) noexcept
{
    const int index = std::isfinite (value) ? CutV2::clampSlope ((int) std::clamp (value, -1.0, 100.0)) : slope;

    if (index == slope)
        return;

    if (prepared)
        startCoefficientFade();

    slope = index;
    filtersDirty = kernelDirty = true;
}

void EqCutV2Core::setLinearPhase (double value) noexcept
{
    const double mode = isOn (value) ? 1.0 : 0.0;
    linearPhase = mode;

    if (! prepared)
    {
        phaseMode = phaseFrom = phaseTo = mode;
        phaseFadeRemaining = phaseFadeTotal = 0;
        return;
    }

    if (phaseTo == mode)
        return;

    if (phaseMode == mode)
    {
        // Back to the mode still heard: the transition is dropped.
        phaseFrom = phaseTo = mode;
        phaseFadeRemaining = phaseFadeTotal = 0;
        return;
    }

    phaseFrom = phaseMode;
    phaseTo = mode;
    phaseFadeRemaining = phaseFadeTotal = fadeLength (phaseFadeSeconds);

    if (isOn (mode))
        restartConvolverWarmUp();
}

int EqCutV2Core::getLatencySamples() const noexcept
{
    return isOn (phaseMode) || isOn (phaseFrom) || isOn (phaseTo) || isLinearPhaseOn() ? latencySamples : 0;
}

//==============================================================================
void EqCutV2Core::restartConvolverWarmUp() noexcept
{
    liveConvolver.clearBuffers();
    convolverFed = 0;
    warmUp = warmUpSamplesFor (kernelLength);
    fftCrossFade = false;
}

void EqCutV2Core::prepareKernelCrossFade() noexcept
{
    if (! kernelDesigned)
        return;

    if (liveKernel.ready && liveConvolver.isReady() && warmUp < 1 && kernelLength > longestDirectKernel)
    {
        // The old kernel keeps running in the frequency domain from a copy of the convolver.
        snapshotKernel = liveKernel;
        snapshotConvolver = liveConvolver;
        fftCrossFade = true;
    }
    else
    {
        fftCrossFade = false;
    }

    std::memcpy (previousTaps, taps, sizeof (taps));
    previousKernelLength = kernelLength;
    kernelFadeRemaining = kernelFadeTotal = fadeLength (kernelFadeSeconds);
}

void EqCutV2Core::continueOrRestartConvolver (bool wasRunningLong) noexcept
{
    if (wasRunningLong && liveKernel.ready && liveConvolver.isReady() && kernelLength > longestDirectKernel
        && liveConvolver.multiplyAccumulate (liveKernel))
    {
        // The running convolver goes on with the new kernel; a longer kernel reads further
        // back, so it may have to be fed a little longer before it is heard, and then the
        // fade to it runs in the direct form.
        warmUp = std::max (warmUpSamplesFor (kernelLength) - convolverFed, 0);

        if (warmUp > 0)
            fftCrossFade = false;

        return;
    }

    restartConvolverWarmUp();
}

void EqCutV2Core::designKernel() noexcept
{
    updateFilters();

    const bool wasRunningLong = liveKernel.ready && liveConvolver.isReady() && kernelLength > longestDirectKernel;
    prepareKernelCrossFade();

    const auto settings = getCutSettings();
    const int length = CutV2::kernelLength (frequency, slope, sampleRate);
    const auto design = CutV2::kernelDesign (settings, length);

    if (type == CutV2::CutType::highCut)
    {
        kernelBuilder.build (taps, length, maxKernelLength, design.windowBlend,
                             [this] (double w) { return CutV2::magnitudeAt (current, w); });
        normaliseKernelAtDc (taps, length);
    }
    else
    {
        auto kernelSettings = settings;
        kernelSettings.q = design.q;
        const auto kernelFilter = CutV2::designFilterSet (kernelSettings, design.peakingQLimit);

        kernelBuilder.build (taps, length, maxKernelLength, design.windowBlend,
                             [&kernelFilter] (double w) { return CutV2::magnitudeAt (kernelFilter, w); });
        normaliseKernelAtNyquist (taps, length);
    }

    kernelLength = length;
    designedFrequency = frequency;
    designedQ = q;
    designedSlope = slope;
    designedSampleRate = sampleRate;
    kernelDirty = false;
    kernelDesigned = true;

    if (liveConvolver.isReady())
        liveConvolver.loadKernel (liveKernel, taps, kernelLength);
    else
        liveKernel.clear();

    continueOrRestartConvolver (wasRunningLong);
}

//==============================================================================
EqCutV2Core::DesignSettings EqCutV2Core::getDesignRequest() const noexcept
{
    return { frequency, q, CutV2::sanitiseRate (sampleRate), CutV2::clampSlope (slope), std::max (maxBlockSize, 1) };
}

EqCutV2Core::DesignSettings EqCutV2Core::getDesignedSettings() const noexcept
{
    return { designedFrequency, designedQ, designedSampleRate, designedSlope, maxBlockSize };
}

void EqCutV2Core::designFor (const DesignSettings& settings)
{
    linearPhase = 1.0;
    sampleRate = 44100.0;
    frequency = settings.frequency;
    q = settings.q;
    slope = CutV2::clampSlope (settings.slope);

    prepare (settings.sampleRate, settings.blockSize);
    designKernel();
}

bool EqCutV2Core::isLinearPhaseInUse() const noexcept
{
    return isOn (phaseMode) || isOn (phaseFrom) || isOn (phaseTo)
        || (phaseFadeRemaining > 0 && phaseFrom != phaseTo)
        || isLinearPhaseOn();
}

bool EqCutV2Core::needsKernelDesign() const noexcept
{
    return ! kernelDesigned || kernelDirty
        || designedFrequency != frequency || designedQ != q || designedSlope != slope
        || designedSampleRate != sampleRate;
}

void EqCutV2Core::acceptKernel (const double* newTaps, int length, const Fir::Kernel& kernel,
                                const DesignSettings& delivered) noexcept
{
    const bool wasRunningLong = liveKernel.ready && liveConvolver.isReady() && kernelLength > longestDirectKernel;
    prepareKernelCrossFade();

    std::memcpy (taps, newTaps, sizeof (taps));
    length = std::clamp (length, 1, maxKernelLength);
    kernelLength = length % 2 == 0 ? length - 1 : length;
    liveKernel = kernel;

    continueOrRestartConvolver (wasRunningLong);

    designedFrequency = delivered.frequency;
    designedQ = delivered.q;
    designedSlope = delivered.slope;
    designedSampleRate = delivered.sampleRate;
    kernelDirty = false;
    kernelDesigned = true;
}

//==============================================================================
void EqCutV2Core::processMinimumPhaseFrame (const double* in, double* out, int numChannelsToRun) noexcept
{
    updateFilters();

    const bool fading = coefficientFadeRemaining > 0 && coefficientFadeTotal > 0;
    const double weight = fading ? 1.0 - (double) coefficientFadeRemaining / (double) coefficientFadeTotal : 1.0;

    for (int c = 0; c < std::min (numChannelsToRun, numChannels); ++c)
    {
        double y = runCascadeSafely (current, currentStates[c], in[c]);

        if (fading)
        {
            const double old = runCascadeSafely (previous, previousStates[c], in[c]);
            y = old + (y - old) * weight;
        }

        out[c] = y;
    }

    if (fading)
    {
        if (coefficientFadeRemaining <= 1)
            coefficientFadeRemaining = coefficientFadeTotal = 0;
        else
            --coefficientFadeRemaining;
    }
}

void EqCutV2Core::feedConvolver (const double* left, const double* right, int numSamples) noexcept
{
    if (! liveKernel.ready || ! liveConvolver.isReady())
        return;

    for (int offset = 0; offset < numSamples;)
    {
        const int chunk = std::min (liveConvolver.samplesToBlockEnd(), numSamples - offset);
        liveConvolver.processBlock (liveKernel, left, nullptr, 0, offset, chunk);
        liveConvolver.processBlock (liveKernel, right, nullptr, 1, offset, chunk);
        liveConvolver.advance (chunk);
        offset += chunk;
    }

    convolverFed = std::min (convolverFed + numSamples, fedCountLimit);

    if (warmUp > 0)
        warmUp = std::max (warmUp - numSamples, 0);
}

bool EqCutV2Core::canPlayFromConvolver() const noexcept
{
    return liveKernel.ready && liveConvolver.isReady() && kernelLength > longestDirectKernel && warmUp < 1;
}

void EqCutV2Core::countDownKernelFade() noexcept
{
    if (! isKernelFadeActive())
        return;

    if (kernelFadeRemaining <= 1)
    {
        kernelFadeRemaining = kernelFadeTotal = 0;
        fftCrossFade = false;
    }
    else
    {
        --kernelFadeRemaining;
    }
}

double EqCutV2Core::linearFrame (int channel) const noexcept
{
    const double y = directFormFrame (channel, taps, kernelLength);

    if (! isKernelFadeActive())
        return y;

    const double old = directFormFrame (channel, previousTaps, previousKernelLength);
    return old + (y - old) * (1.0 - (double) kernelFadeRemaining / (double) kernelFadeTotal);
}

void EqCutV2Core::writeHistoryAndRunMinimumPhase (const double* left, const double* right, int numChannelsToRun, int frame) noexcept
{
    const double in[numChannels] { left != nullptr ? left[frame] : 0.0, right != nullptr ? right[frame] : 0.0 };
    double discarded[numChannels];

    processMinimumPhaseFrame (in, discarded, numChannelsToRun);
    history.write (0, in[0]);
    history.write (1, in[1]);
}

//==============================================================================
void EqCutV2Core::process (double** channels, int numChannelsGiven, int numSamples) noexcept
{
    if (channels == nullptr || numChannelsGiven < 1 || numSamples < 1)
        return;

    if (! prepared)
        prepare (sampleRate, numSamples);

    const int numChannelsToRun = std::min (numChannelsGiven, numChannels);
    double* left = channels[0];
    double* right = numChannelsToRun > 1 ? channels[1] : nullptr;

    if (phaseFadeRemaining > 0 && phaseFadeTotal > 0 && phaseFrom != phaseTo)
        processPhaseTransition (left, right, numChannelsToRun, numSamples);
    else if (isOn (phaseMode))
        processLinearPhase (left, right, numChannelsToRun, numSamples);
    else
        processMinimumPhase (left, right, numSamples);
}

void EqCutV2Core::processPhaseTransition (double* left, double* right, int numChannelsToRun, int numSamples) noexcept
{
    if (kernelDirty || ! kernelDesigned)
        designKernel();

    const bool stereo = numChannelsToRun == 2 && left != nullptr && right != nullptr;

    // A kernel fade goes on in the direct form from here: the snapshot convolver is not fed.
    fftCrossFade = false;

    if (kernelLength > longestDirectKernel)
    {
        if (stereo)
            feedConvolver (left, right, numSamples);
        else
            restartConvolverWarmUp();   // it misses this block: its history would have a gap
    }

    double* const channels[numChannels] { left, right };

    for (int i = 0; i < numSamples; ++i)
    {
        const double in[numChannels] { left != nullptr ? left[i] : 0.0, right != nullptr ? right[i] : 0.0 };
        double minimum[numChannels] {};
        processMinimumPhaseFrame (in, minimum, numChannelsToRun);

        history.write (0, in[0]);
        history.write (1, in[1]);

        double linear[numChannels] {};

        for (int c = 0; c < numChannelsToRun; ++c)
            if (channels[c] != nullptr)
                linear[c] = linearFrame (c);

        history.advance();
        countDownKernelFade();

        const double weight = phaseFadeTotal > 0 ? 1.0 - (double) phaseFadeRemaining / (double) phaseFadeTotal : 1.0;

        for (int c = 0; c < numChannelsToRun; ++c)
        {
            if (channels[c] == nullptr)
                continue;

            const double from = isOn (phaseFrom) ? linear[c] : minimum[c];
            const double to = isOn (phaseTo) ? linear[c] : minimum[c];
            channels[c][i] = from + (to - from) * weight;
        }

        if (phaseFadeTotal > 0)
        {
            if (phaseFadeRemaining <= 1)
            {
                phaseMode = phaseFrom = phaseTo;
                phaseFadeRemaining = phaseFadeTotal = 0;
            }
            else
            {
                --phaseFadeRemaining;
            }
        }
    }
}

void EqCutV2Core::processLinearPhase (double* left, double* right, int numChannelsToRun, int numSamples) noexcept
{
    if (kernelDirty || ! kernelDesigned)
        designKernel();

    const bool stereo = numChannelsToRun == 2 && left != nullptr && right != nullptr;

    if (! stereo)
    {
        // One channel, or one missing: direct form only. The convolver misses the block, so
        // it starts its history again.
        if (kernelLength > longestDirectKernel)
            restartConvolverWarmUp();

        fftCrossFade = false;
        double* const channels[numChannels] { left, right };

        for (int i = 0; i < numSamples; ++i)
        {
            writeHistoryAndRunMinimumPhase (left, right, numChannelsToRun, i);

            for (int c = 0; c < numChannelsToRun; ++c)
                if (channels[c] != nullptr)
                    channels[c][i] = linearFrame (c);

            history.advance();
            countDownKernelFade();
        }

        return;
    }

    const auto keepOtherPathsCurrent = [&]
    {
        for (int i = 0; i < numSamples; ++i)
        {
            writeHistoryAndRunMinimumPhase (left, right, 2, i);
            history.advance();
        }
    };

    if (isKernelFadeActive())
    {
        if (fftCrossFade && snapshotKernel.ready && snapshotConvolver.isReady()
            && previousKernelLength > longestDirectKernel && canPlayFromConvolver())
        {
            // Both kernels in the frequency domain, on one input history.
            keepOtherPathsCurrent();
            Fir::processStereo (snapshotConvolver, snapshotKernel, liveConvolver, liveKernel,
                                left, right, numSamples, kernelFadeRemaining, kernelFadeTotal);
            replaceNonFinite (left, numSamples);
            replaceNonFinite (right, numSamples);
            convolverFed = std::min (convolverFed + numSamples, fedCountLimit);

            if (kernelFadeRemaining <= 0)
            {
                kernelFadeRemaining = kernelFadeTotal = 0;
                fftCrossFade = false;
            }

            return;
        }

        // Once the fade leaves the frequency domain it stays in the direct form: the
        // snapshot convolver is not fed.
        fftCrossFade = false;

        if (kernelLength > longestDirectKernel)
            feedConvolver (left, right, numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            writeHistoryAndRunMinimumPhase (left, right, 2, i);
            left[i] = linearFrame (0);
            right[i] = linearFrame (1);
            history.advance();
            countDownKernelFade();
        }

        return;
    }

    if (canPlayFromConvolver())
    {
        keepOtherPathsCurrent();

        for (int offset = 0; offset < numSamples;)
        {
            const int chunk = std::min (liveConvolver.samplesToBlockEnd(), numSamples - offset);
            liveConvolver.processBlock (liveKernel, left, left, 0, offset, chunk);
            liveConvolver.processBlock (liveKernel, right, right, 1, offset, chunk);
            liveConvolver.advance (chunk);
            offset += chunk;
        }

        replaceNonFinite (left, numSamples);
        replaceNonFinite (right, numSamples);
        convolverFed = std::min (convolverFed + numSamples, fedCountLimit);
        return;
    }

    if (kernelLength > longestDirectKernel)
        feedConvolver (left, right, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        writeHistoryAndRunMinimumPhase (left, right, 2, i);
        left[i] = directFormFrame (0, taps, kernelLength);
        right[i] = directFormFrame (1, taps, kernelLength);
        history.advance();
    }
}

void EqCutV2Core::processMinimumPhase (double* left, double* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        history.write (0, left != nullptr ? left[i] : 0.0);
        history.write (1, right != nullptr ? right[i] : 0.0);
        history.advance();
    }

    updateFilters();
    double* const channels[numChannels] { left, right };

    if (! (coefficientFadeRemaining > 0 && coefficientFadeTotal > 0))
    {
        for (int c = 0; c < numChannels; ++c)
            if (auto* samples = channels[c])
                for (int i = 0; i < numSamples; ++i)
                    samples[i] = runCascadeSafely (current, currentStates[c], samples[i]);

        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const bool fading = coefficientFadeRemaining > 0 && coefficientFadeTotal > 0;
        const double weight = fading ? 1.0 - (double) coefficientFadeRemaining / (double) coefficientFadeTotal : 1.0;

        for (int c = 0; c < numChannels; ++c)
        {
            if (channels[c] == nullptr)
                continue;

            const double x = channels[c][i];
            double y = runCascadeSafely (current, currentStates[c], x);

            if (fading)
            {
                const double old = runCascadeSafely (previous, previousStates[c], x);
                y = old + (y - old) * weight;
            }

            channels[c][i] = y;
        }

        if (fading)
        {
            if (coefficientFadeRemaining <= 1)
                coefficientFadeRemaining = coefficientFadeTotal = 0;
            else
                --coefficientFadeRemaining;
        }
    }
}

} // namespace Quorvex::CppFx
