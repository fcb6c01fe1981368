#pragma once

#include "modules/dsp/SamplePair.h"

#include <algorithm>
#include <array>
#include <cmath>

/** Reads the true peak of two channels, as a four times over-sampled meter does: each
    sample's magnitude and those of the three points a quarter, a half and three quarters
    of a sample after it, interpolated from the base-rate samples by a short polyphase
    filter (a sinc of `tapsPerPhase` samples per point under a gentle Kaiser window, beta 2,
    each point's taps summing to 1). Next to a 32-tap meter it reads sines from 1 to 18 kHz
    at most 0.15 dB low and up to 0.45 dB high (the safe side for a limiter); the gentle
    window keeps it close on wide-band material such as noise, whose top octave a steeper
    window would under-read.

    The reading for a sample needs the samples after it: `push` returns the reading of the
    sample `latencySamples` before the one pushed. Both lanes are read as one (the larger).
    No allocation; audio thread.
*/
namespace Quorvex::Dsp
{

class TruePeakDetector
{
public:
    static constexpr int tapsPerPhase = 16;
    static constexpr int latencySamples = tapsPerPhase / 2;

    TruePeakDetector() noexcept
    {
        (void) foldedTaps();
        (void) largestGain();
        reset();
    }

    void reset() noexcept
    {
        history.fill (SamplePair {});
        position = 0;
    }

    /** Takes a pair of samples; returns the true peak of the pair `latencySamples` earlier
        and of the stretch up to the one after it.
    */
    double push (SamplePair x) noexcept
    {
        store (x);
        const auto* window = history.data() + position; // the last tapsPerPhase pairs, oldest first
        const auto& folded = foldedTaps();

        // The taps are symmetric about the middle of the window: the half-way point's are
        // even, the quarter's mirror the three quarters'. Folding the window in two halves
        // the work: E and O are the even and odd parts of the quarter point's sum.
        SamplePair even {}, odd {}, half {};

        for (int k = 0; k < halfTaps; ++k)
        {
            const auto early = window[k], late = window[tapsPerPhase - 1 - k];
            const auto sum = early + late, difference = early - late;
            even += folded.even[(size_t) k] * sum;
            odd += folded.odd[(size_t) k] * difference;
            half += folded.half[(size_t) k] * sum;
        }

        auto peak = absolute (window[latencySamples - 1]);

        for (const auto point : { even + odd, half, even - odd })
        {
            const auto magnitude = absolute (point);
            peak = select (magnitude > peak, magnitude, peak);
        }

        return std::max (peak[0], peak[1]);
    }

    /** Takes a pair of samples without reading (the caller knows that nothing near it can
        reach the level it looks for: see `largestGain`).
    */
    void skip (SamplePair x) noexcept { store (x); }

    /** The largest magnitude among the last `tapsPerPhase` pairs taken, both lanes. */
    double recentPeak() const noexcept
    {
        SamplePair peak {};

        for (int k = 0; k < tapsPerPhase; ++k)
        {
            const auto magnitude = absolute (history[(size_t) (position + k)]);
            peak = select (magnitude > peak, magnitude, peak);
        }

        return std::max (peak[0], peak[1]);
    }

    /** No reading exceeds this many times the largest magnitude among the samples it is
        interpolated from: a stretch whose samples all stay under level / largestGain()
        reads under the level.
    */
    static double largestGain() noexcept
    {
        static const double gain = [] {
            auto largest = 1.0;

            for (const auto& taps : phases())
            {
                auto sum = 0.0;

                for (const auto t : taps)
                    sum += std::abs (t);

                largest = std::max (largest, sum);
            }

            return largest;
        }();

        return gain;
    }

private:
    using Phase = std::array<double, tapsPerPhase>;

    /** The points 1/4, 2/4 and 3/4 of a sample after sample n = latencySamples - 1 of the
        window; tap k weighs window sample k.
    */
    static const std::array<Phase, 3>& phases() noexcept
    {
        static const auto table = [] {
            constexpr double beta = 2.0, pi = 3.14159265358979323846;
            const auto i0 = [] (double x) {
                auto sum = 1.0, term = 1.0;

                for (int k = 1; k < 32; ++k)
                {
                    term *= (x / (2.0 * k)) * (x / (2.0 * k));
                    sum += term;
                }

                return sum;
            };

            std::array<Phase, 3> h {};

            for (int p = 0; p < 3; ++p)
            {
                auto sum = 0.0;

                for (int k = 0; k < tapsPerPhase; ++k)
                {
                    const auto t = (p + 1) * 0.25 - (double) (k - (latencySamples - 1)); // never 0
                    const auto r = t / latencySamples;
                    const auto window = i0 (beta * std::sqrt (std::max (1.0 - r * r, 0.0))) / i0 (beta);
                    h[(size_t) p][(size_t) k] = std::sin (pi * t) / (pi * t) * window;
                    sum += h[(size_t) p][(size_t) k];
                }

                for (auto& tap : h[(size_t) p])
                    tap /= sum;
            }

            return h;
        }();

        return table;
    }

    static constexpr int halfTaps = tapsPerPhase / 2;

    /** The taps folded about the window's middle: the quarter point's even and odd parts
        (its three-quarter point has the same even part and the opposite odd part) and the
        half-way point's first half.
    */
    struct Folded
    {
        std::array<double, halfTaps> even, odd, half;
    };

    static const Folded& foldedTaps() noexcept
    {
        static const auto table = [] {
            const auto& h = phases();
            Folded f {};

            for (int k = 0; k < halfTaps; ++k)
            {
                const auto mirror = (size_t) (tapsPerPhase - 1 - k);
                f.even[(size_t) k] = 0.5 * (h[0][(size_t) k] + h[0][mirror]);
                f.odd[(size_t) k] = 0.5 * (h[0][(size_t) k] - h[0][mirror]);
                f.half[(size_t) k] = h[1][(size_t) k];
            }

            return f;
        }();

        return table;
    }

    /** Each pair is written twice, tapsPerPhase apart, so the last tapsPerPhase pairs
        always lie side by side from `position` on.
    */
    void store (SamplePair x) noexcept
    {
        history[(size_t) position] = x;
        history[(size_t) (position + tapsPerPhase)] = x;

        if (++position == tapsPerPhase)
            position = 0;
    }

    std::array<SamplePair, 2 * tapsPerPhase> history {};
    int position = 0;
};

} // namespace Quorvex::Dsp
