#pragma once

#include "modules/dsp/SamplePair.h"

#include <algorithm>
#include <array>
#include <cmath>

/** Reads the true peak of two channels, as an eight times over-sampled meter does: each
    sample's magnitude and those of the seven points an eighth, a quarter, ... seven
    eighths of a sample after it, interpolated from the base-rate samples by a polyphase
    filter (a sinc of `tapsPerPhase` samples per point under a gentle Kaiser window, beta 2,
    each point's taps summing to 1). Where one of the seven points stands above both of
    its neighbours, the crest is read at the top of the parabola through the three (at most
    2 % above the point, as far as a crest of a band-limited signal can lie above the
    nearest of points an eighth of a sample apart).

    Against a long-sinc meter (eight times over-sampled, 64 taps a point, crests refined)
    it reads sines from 1 to 18 kHz at most 0.05 dB low and up to 0.3 dB high (the safe side
    for a limiter; the gentle window reads the top of the band a little high), and the
    crests of transients with energy up to the top of the band (drum hits, clipped edges,
    white noise) at or above what that meter reads. What lies right under half the rate
    reads higher the longer a meter's sinc (its alternating tail adds up): on a sinc of 128
    taps a hit's first edge can read half a dB over this reading, so a caller that must
    hold a limit on any meter band-limits the signal first (as the clipper's true-peak mode
    does, to 20 kHz), after which they agree.

    The reading for a sample needs the samples after it: `push` returns the reading of the
    sample `latencySamples` before the one pushed. Both lanes are read as one (the larger).
    No allocation; audio thread.
*/
namespace Quorvex::Dsp
{

class TruePeakDetector
{
public:
    static constexpr int tapsPerPhase = 32;
    static constexpr int pointsPerSample = 8;
    static constexpr int latencySamples = tapsPerPhase / 2;

    /** How far above the nearest point a refined crest may read. */
    static constexpr double largestRefinement = 1.02;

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

        // The taps are symmetric about the middle of the window: point p mirrors point
        // 8 - p, and the half-way point is even. Folding the window in two halves the
        // work: E and O are the even and odd parts of points 1, 2 and 3.
        std::array<SamplePair, halfTaps> sums, differences;

        for (int k = 0; k < halfTaps; ++k)
        {
            const auto early = window[k], late = window[tapsPerPhase - 1 - k];
            sums[(size_t) k] = early + late;
            differences[(size_t) k] = early - late;
        }

        // The stream from the sample to the one after it: points[q] lies q / 8 of a
        // sample after the sample.
        std::array<SamplePair, pointsPerSample + 1> points;
        points[0] = window[latencySamples - 1];
        points[pointsPerSample] = window[latencySamples];

        for (int p = 1; p < pointsPerSample / 2; ++p)
        {
            SamplePair even {}, odd {};

            for (int k = 0; k < halfTaps; ++k)
            {
                even += folded.even[(size_t) p][(size_t) k] * sums[(size_t) k];
                odd += folded.odd[(size_t) p][(size_t) k] * differences[(size_t) k];
            }

            points[(size_t) p] = even + odd;
            points[(size_t) (pointsPerSample - p)] = even - odd;
        }

        SamplePair half {};

        for (int k = 0; k < halfTaps; ++k)
            half += folded.half[(size_t) k] * sums[(size_t) k];

        points[pointsPerSample / 2] = half;

        auto peak = absolute (points[0]);

        for (int q = 1; q < pointsPerSample; ++q)
        {
            // A crest at q: |b| at least both neighbours on its side of zero. The top of
            // the parabola through the three, b - (a - c)^2 / (8 (a - 2b + c)).
            const auto b = points[(size_t) q];
            const auto sign = select (b < SamplePair {}, SamplePair { -1.0, -1.0 }, SamplePair { 1.0, 1.0 });
            const auto a = sign * points[(size_t) (q - 1)], top = sign * b, c = sign * points[(size_t) (q + 1)];
            const auto curvature = a - 2.0 * top + c;
            const SamplePairMask crest = (top >= a) & (top >= c) & (curvature < SamplePair {});
            const auto safeCurvature = select (crest, curvature, SamplePair { -1.0, -1.0 });
            const auto refined = top - (a - c) * (a - c) / (8.0 * safeCurvature);
            const auto cap = top * largestRefinement;
            const auto reading = select (crest, select (refined < cap, refined, cap), top);
            peak = select (reading > peak, reading, peak);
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
        interpolated from (refinement included): a stretch whose samples all stay under
        level / largestGain() reads under the level.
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

            return largest * largestRefinement;
        }();

        return gain;
    }

private:
    using Phase = std::array<double, tapsPerPhase>;
    static constexpr int halfTaps = tapsPerPhase / 2;

    /** The points p / 8 of a sample after sample n = latencySamples - 1 of the window, for
        p = 1 .. 7 (index p - 1); tap k weighs window sample k.
    */
    static const std::array<Phase, pointsPerSample - 1>& phases() noexcept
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

            std::array<Phase, pointsPerSample - 1> h {};

            for (int p = 1; p < pointsPerSample; ++p)
            {
                auto& taps = h[(size_t) (p - 1)];
                auto sum = 0.0;

                for (int k = 0; k < tapsPerPhase; ++k)
                {
                    const auto t = (double) p / pointsPerSample - (double) (k - (latencySamples - 1)); // never 0
                    const auto r = t / latencySamples;
                    const auto window = i0 (beta * std::sqrt (std::max (1.0 - r * r, 0.0))) / i0 (beta);
                    taps[(size_t) k] = std::sin (pi * t) / (pi * t) * window;
                    sum += taps[(size_t) k];
                }

                for (auto& tap : taps)
                    tap /= sum;
            }

            return h;
        }();

        return table;
    }

    /** The taps folded about the window's middle: the even and odd parts of points 1, 2
        and 3 (points 7, 6 and 5 have the same even parts and the opposite odd parts), and
        the half-way point's first half.
    */
    struct Folded
    {
        std::array<std::array<double, halfTaps>, pointsPerSample / 2> even, odd;
        std::array<double, halfTaps> half;
    };

    static const Folded& foldedTaps() noexcept
    {
        static const auto table = [] {
            const auto& h = phases();
            Folded f {};

            for (int p = 1; p < pointsPerSample / 2; ++p)
                for (int k = 0; k < halfTaps; ++k)
                {
                    const auto& taps = h[(size_t) (p - 1)];
                    const auto mirror = (size_t) (tapsPerPhase - 1 - k);
                    f.even[(size_t) p][(size_t) k] = 0.5 * (taps[(size_t) k] + taps[mirror]);
                    f.odd[(size_t) p][(size_t) k] = 0.5 * (taps[(size_t) k] - taps[mirror]);
                }

            for (int k = 0; k < halfTaps; ++k)
                f.half[(size_t) k] = h[(size_t) (pointsPerSample / 2 - 1)][(size_t) k];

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
