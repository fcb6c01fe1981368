#pragma once

#include "modules/dsp/BiquadDesign.h"
#include "modules/dsp/BiquadFilter.h"

#include <algorithm>
#include <cmath>

namespace Quorvex::Dsp
{

/** The K-weighting of loudness meters: a high shelf of about +4 dB from 1.7 kHz (the head)
    and a high-pass near 38 Hz, designed at any rate from their analogue corners.
*/
struct KWeighting
{
    Biquad::Coefficients shelf, highPass;

    static KWeighting at (double sampleRate) noexcept
    {
        const auto shelfW = Biquad::angularFrequency (Biquad::designFrequency (1681.97, sampleRate, Biquad::highestStableFraction), sampleRate);
        const auto shelfAmplitude = Biquad::amplitudeForGainDb (4.0);
        const auto shelfQ = 0.7072;
        const auto beta = std::sqrt (shelfAmplitude) / shelfQ;   // the cookbook's 2 sqrt(A) alpha over sin w
        const auto highPassW = Biquad::angularFrequency (38.1355, sampleRate);
        return { Biquad::highShelf (shelfW, shelfAmplitude, beta), Biquad::highPass (highPassW, 0.5003) };
    }
};

/** The K-weighted power of a stereo signal, summed over one block (the sum of both
    channels' squares, as a loudness meter adds its channels).
*/
class KWeightedPower
{
public:
    void prepare (double sampleRate) noexcept
    {
        weighting = KWeighting::at (sampleRate);
        clear();
    }

    void clear() noexcept
    {
        for (auto& f : filters)
            f.clear();
    }

    /** The sum of squares of the weighted block; a null channel is silence. */
    double blockEnergy (const double* left, const double* right, int numSamples) noexcept
    {
        return channelEnergy (left, numSamples, filters[0], filters[1])
             + channelEnergy (right, numSamples, filters[2], filters[3]);
    }

private:
    double channelEnergy (const double* x, int numSamples, Biquad::DirectFormI& shelf, Biquad::DirectFormI& highPass) noexcept
    {
        if (x == nullptr)
            return 0.0;

        auto energy = 0.0;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto y = highPass.processFlushingFeedback (shelf.processFlushingFeedback (x[i], weighting.shelf), weighting.highPass);
            energy += y * y;
        }

        return energy;
    }

    KWeighting weighting;
    Biquad::DirectFormI filters[4];
};

/** A slow gain that plays a signal as loud as a reference: both are K-weighted, their
    powers averaged over the blocks in which the reference is heard (the exact mean over
    the first `timeConstant` seconds, then an exponential average with that time
    constant), and the gain is the root of their ratio, within [-maximumCutDb,
    +maximumBoostDb]. Blocks where the reference is silent or far under its own average
    (pauses between phrases) change nothing, so the gain holds through them. After a
    longer silence (a new take), the gain reached before counts only as much as
    `priorSeconds` of the new material (as a ratio, whatever the level of either take),
    so the average soon follows the new take.

    The gain is worked out once a block; `getGain` gives it, `getPreviousGain` the one the
    block before ended on, so the caller can ramp between the two. No allocation, no lock.
*/
class LoudnessMatch
{
public:
    struct Settings
    {
        double timeConstantSeconds = 3.0;
        double maximumBoostDb = 10.0;
        double maximumCutDb = 20.0;
        double absoluteGateDb = -80.0;   // reference block level (K-weighted mean square, dB)
        double relativeGateDb = -20.0;   // under the reference's running average
        double restartSeconds = 0.4;     // a silence this long starts a new take
        double priorSeconds = 0.05;      // how much the last take counts in the new one
    };

    void prepare (double sampleRate, const Settings& newSettings) noexcept
    {
        rate = sampleRate > 0.0 ? sampleRate : 44100.0;
        settings = newSettings;
        reference.prepare (rate);
        signal.prepare (rate);
        reset();
    }

    /** Forgets what was heard: the gain is 1 again. */
    void reset() noexcept
    {
        reference.clear();
        signal.clear();
        referencePower = signalPower = 0.0;
        heardSamples = silentSamples = 0.0;
        gain = previousGain = 1.0;
    }

    /** Measures one block of the reference and of the signal (before the gain) and works
        the gain out anew.
    */
    void update (const double* referenceLeft, const double* referenceRight,
                 const double* signalLeft, const double* signalRight, int numSamples) noexcept
    {
        previousGain = gain;

        if (numSamples <= 0)
            return;

        const auto n = (double) numSamples;
        const auto referenceMean = reference.blockEnergy (referenceLeft, referenceRight, numSamples) / n;
        const auto signalMean = signal.blockEnergy (signalLeft, signalRight, numSamples) / n;

        if (! (referenceMean > std::pow (10.0, settings.absoluteGateDb / 10.0)))
        {
            silentSamples += n;
            return;
        }

        const auto restarts = silentSamples >= settings.restartSeconds * rate && heardSamples > 0.0;
        silentSamples = 0.0;

        if (restarts)
        {
            // The last take is kept as the gain it ended on, at the new take's level.
            heardSamples = std::min (heardSamples, settings.priorSeconds * rate);
            referencePower = referenceMean;
            signalPower = referenceMean / (gain * gain);
        }
        else if (! isHeard (referenceMean))
        {
            return;
        }

        heardSamples += n;
        const auto exponential = 1.0 - std::exp (-n / (settings.timeConstantSeconds * rate));
        const auto weight = std::max (exponential, n / heardSamples);
        referencePower += weight * (referenceMean - referencePower);
        signalPower += weight * (signalMean - signalPower);

        const auto lowest = std::pow (10.0, -settings.maximumCutDb / 20.0);
        const auto highest = std::pow (10.0, settings.maximumBoostDb / 20.0);
        gain = signalPower > 0.0 ? std::clamp (std::sqrt (referencePower / signalPower), lowest, highest) : highest;
    }

    double getGain() const noexcept          { return gain; }
    double getPreviousGain() const noexcept  { return previousGain; }

private:
    bool isHeard (double referenceMean) const noexcept
    {
        return heardSamples == 0.0 || referenceMean > referencePower * std::pow (10.0, settings.relativeGateDb / 10.0);
    }

    double rate = 44100.0;
    Settings settings;
    KWeightedPower reference, signal;
    double referencePower = 0.0, signalPower = 0.0, heardSamples = 0.0, silentSamples = 0.0;
    double gain = 1.0, previousGain = 1.0;
};

} // namespace Quorvex::Dsp
