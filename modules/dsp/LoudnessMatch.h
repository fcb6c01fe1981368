#pragma once

#include "modules/dsp/BiquadDesign.h"
#include "modules/dsp/BiquadFilter.h"

#include <algorithm>
#include <cmath>

namespace Quorvex::Dsp
{

/** The K-weighting of loudness meters: the head's high shelf (+4 dB above about 1.7 kHz)
    and a high-pass near 38 Hz, from their analogue prototypes by the bilinear transform
    with k = tan(pi f0 / rate), so they are the same curve at any rate.
*/
struct KWeighting
{
    Biquad::Coefficients shelf, highPass;

    static KWeighting at (double sampleRate) noexcept
    {
        const auto pi = juce::MathConstants<double>::pi;

        const auto f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
        const auto k = std::tan (pi * f0 / sampleRate);
        const auto vh = std::pow (10.0, gainDb / 20.0), vb = std::pow (vh, 0.4996667741545416);
        const auto a0 = 1.0 + k / q + k * k;
        const Biquad::Coefficients head { (vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0,
                                          (vh - vb * k / q + k * k) / a0, 2.0 * (k * k - 1.0) / a0,
                                          (1.0 - k / q + k * k) / a0 };

        const auto f1 = 38.13547087602444, q1 = 0.5003270373238773;
        const auto k1 = std::tan (pi * f1 / sampleRate);
        const auto a01 = 1.0 + k1 / q1 + k1 * k1;
        const Biquad::Coefficients low { 1.0, -2.0, 1.0, 2.0 * (k1 * k1 - 1.0) / a01, (1.0 - k1 / q1 + k1 * k1) / a01 };

        return { head, low };
    }
};

/** The K-weighted power of a stereo signal (the sum of both channels' squares, as a
    loudness meter adds its channels).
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

    /** The weighted power of one stereo sample (the sum of both channels' squares). */
    double samplePower (double left, double right) noexcept
    {
        const auto l = filters[1].processFlushingFeedback (filters[0].processFlushingFeedback (left, weighting.shelf),
                                                           weighting.highPass);
        const auto r = filters[3].processFlushingFeedback (filters[2].processFlushingFeedback (right, weighting.shelf),
                                                           weighting.highPass);
        return l * l + r * r;
    }

private:
    KWeighting weighting;
    Biquad::DirectFormI filters[4];
};

/** A slow gain that plays a signal as loud as a reference: both are K-weighted, their
    powers averaged over the blocks in which the reference is heard (the exact mean over
    the first `timeConstant` seconds, then an exponential average with that time
    constant), and the gain is the root of their ratio, within [-maximumCutDb,
    +maximumBoostDb]. Blocks where the reference is silent or far under its own average
    (pauses between phrases) change nothing, so the gain holds through them. After a
    longer silence (a new take), the gain reached before (at the start, unity) counts only
    as much as `priorSeconds` of the new material, so the average soon follows the new take;
    for a take that follows another, as a ratio beside the take's own averages, whatever the
    level of either take and whichever way the gain has to move (see `followingGain`).

    A take's soft start does not set its gain: while a take that follows another is young
    (less than `settleSeconds` heard since the silence before it, however often it started
    over), a reference that rises `riseDb` or more over the take's average so far starts the
    take over from the gain the last take ended on. A sung note's consonant or swell, where a
    bright or driven chain adds most, then pulls the gain down only while it lasts, not
    through the note after it. The first take after a reset has no such gain to go back to
    (unity knows nothing of the chain) and averages on.

    `nextGain` takes one sample at a time and works the gain out anew every 10 ms (counted on
    from `prepare` or `reset`; where 10 ms is not a whole number of samples, the intervals
    take the nearest whole numbers in turn, so they keep to 10 ms on average), ramping to it
    over the next interval: the result does not depend on how the audio is cut into blocks,
    and every time above is in seconds, so the match sounds the same at any rate. No
    allocation, no lock.
*/
class LoudnessMatch
{
public:
    struct Settings
    {
        double timeConstantSeconds = 3.0;
        double maximumBoostDb = 10.0;
        double maximumCutDb = 20.0;
        double absoluteGateDb = -80.0; // reference block level (K-weighted mean square, dB)
        double relativeGateDb = -10.0; // under the reference's running average
        double restartSeconds = 0.4;   // a silence this long starts a new take
        double priorSeconds = 0.05;    // how much the last take counts in the new one
        double riseDb = 6.0;           // a young take's rise over its average that starts it over
        double settleSeconds = 0.4;    // how long a take is young (heard)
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
        heardSamples = silentSamples = takeSamples = youngSamples = 0.0;
        priorShare = 1.0;
        gain = previousGain = takeGain = 1.0;
        followsATake = false;
        intervalReference = intervalSignal = 0.0;
        intervalPosition = 0;
        intervalResidue = 0.0;
        interval = nextInterval();
    }

    /** Takes one sample of the reference and of the signal (before the gain) and returns
        the gain for that sample.
    */
    double nextGain (double referenceLeft, double referenceRight, double signalLeft, double signalRight) noexcept
    {
        intervalReference += reference.samplePower (referenceLeft, referenceRight);
        intervalSignal += signal.samplePower (signalLeft, signalRight);
        ++intervalPosition;
        const auto ramped = previousGain + (gain - previousGain) * intervalPosition / interval;

        if (intervalPosition == interval)
        {
            previousGain = gain;
            measured (intervalReference / interval, intervalSignal / interval, interval);
            intervalReference = intervalSignal = 0.0;
            intervalPosition = 0;
            interval = nextInterval();
        }

        return ramped;
    }

    /** The gain the last interval worked out. */
    double getGain() const noexcept { return gain; }

private:
    void measured (double referenceMean, double signalMean, int numSamples) noexcept
    {
        const auto n = (double) numSamples;

        if (! (referenceMean > std::pow (10.0, settings.absoluteGateDb / 10.0)))
        {
            silentSamples += n;
            return;
        }

        const auto restarts = heardSamples == 0.0 || silentSamples >= settings.restartSeconds * rate;
        silentSamples = 0.0;

        if (restarts)
        {
            followsATake = heardSamples > 0.0;
            takeGain = gain;
            youngSamples = 0.0;
            startTake (referenceMean);
        }
        else if (followsATake && youngSamples < settings.settleSeconds * rate
                 && referenceMean >= referencePower * std::pow (10.0, settings.riseDb / 10.0))
        {
            startTake (referenceMean);
        }
        else if (! isHeard (referenceMean))
        {
            return;
        }

        heardSamples += n;
        takeSamples += n;
        youngSamples += n;
        const auto exponential = 1.0 - std::exp (-n / (settings.timeConstantSeconds * rate));
        const auto weight = std::max (exponential, n / heardSamples);

        if (followsATake)
        {
            const auto own = std::max (exponential, n / takeSamples);
            priorShare *= 1.0 - weight;
            referencePower += own * (referenceMean - referencePower);
            signalPower += own * (signalMean - signalPower);
            gain = followingGain();
            return;
        }

        referencePower += weight * (referenceMean - referencePower);
        signalPower += weight * (signalMean - signalPower);
        gain =
            signalPower > 0.0 ? std::clamp (std::sqrt (referencePower / signalPower), lowest(), highest()) : highest();
    }

    /** Starts a take. The first one's averages start on unity, kept as though `priorSeconds`
        of the take had played at it at the reference's level, so an onset that reaches the
        signal later than the reference (a chain's latency) moves the gain by a fraction of a
        dB only. A take that follows another keeps averages of its own, and the gain the last
        one ended on counts beside them as `priorSeconds` of the take (see `followingGain`).
    */
    void startTake (double referenceMean) noexcept
    {
        heardSamples = settings.priorSeconds * rate;
        takeSamples = 0.0;
        priorShare = 1.0;

        if (followsATake)
        {
            referencePower = signalPower = 0.0;
            return;
        }

        referencePower = referenceMean;
        signalPower = referenceMean / (takeGain * takeGain);
    }

    /** The gain of a take that follows another: the take's own ratio, with the gain the last
        take ended on as the share `priorShare` of it (`priorSeconds` over what the take has
        heard, then falling away as the average forgets), in the mean where that share weighs
        least: of the squared gains while the take asks for more gain than the last one, of
        their inverses while it asks for less. Kept as powers at the new take's reference
        level instead, a last gain far under what the new take needs would count the square
        of that distance times its share: a soft line that a driven style plays 13 dB over the
        reference would hold a loud take after it several dB under for seconds.
    */
    double followingGain() const noexcept
    {
        const auto last = takeGain * takeGain;

        if (! (signalPower > 0.0))
            return highest();

        if (referencePower >= signalPower * last)
            return std::clamp (std::sqrt (priorShare * last + (1.0 - priorShare) * referencePower / signalPower),
                               lowest(), highest());

        const auto inverse = priorShare / last + (1.0 - priorShare) * signalPower / referencePower;
        return std::clamp (1.0 / std::sqrt (inverse), lowest(), highest());
    }

    double lowest() const noexcept { return std::pow (10.0, -settings.maximumCutDb / 20.0); }
    double highest() const noexcept { return std::pow (10.0, settings.maximumBoostDb / 20.0); }

    /** The length of the next interval (samples): 10 ms, rounded so that the intervals so
        far end as near as they can to a whole multiple of 10 ms. */
    int nextInterval() noexcept
    {
        intervalResidue += rate / 100.0;
        const auto length = std::max (1, (int) std::lround (intervalResidue));
        intervalResidue -= length;
        return length;
    }

    bool isHeard (double referenceMean) const noexcept
    {
        return referenceMean > referencePower * std::pow (10.0, settings.relativeGateDb / 10.0);
    }

    double rate = 44100.0;
    Settings settings;
    KWeightedPower reference, signal;
    double referencePower = 0.0, signalPower = 0.0, heardSamples = 0.0, silentSamples = 0.0, takeSamples = 0.0;
    double youngSamples = 0.0; // heard since the silence before the take, however often a rise started it over
    double priorShare = 1.0;   // in a take that follows another: the share of the last take's gain
    double gain = 1.0, previousGain = 1.0, takeGain = 1.0; // takeGain: the gain the take began with
    bool followsATake = false; // whether the take began on the gain a take before it reached
    double intervalReference = 0.0, intervalSignal = 0.0;
    double intervalResidue = 0.0; // how far the intervals so far end from whole multiples of 10 ms (samples)
    int interval = 441, intervalPosition = 0;
};

} // namespace Quorvex::Dsp
