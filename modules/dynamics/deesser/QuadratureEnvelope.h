#pragma once

#include "modules/dsp/SamplePair.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

/** The de-esser's envelope: the magnitude of the detector signal's analytic signal, from two
    all-pass chains whose outputs stay 90 degrees apart.

    A peak follower on the samples' magnitudes reads a high tone's crest only where a sample
    happens to fall near it: the reading ripples with the sample's position on the wave, a
    pattern that repeats at the beat of the tone against the rate (100 Hz for a 1 kHz tone
    at 44.1 kHz), and a gain that follows it puts that beat on the tone as inharmonic
    sidebands. The analytic signal's magnitude is the wave's amplitude at every sample, with
    no ripple: a steady tone reads steady, and a sum of tones reads only their differences.

    The chains are the two branches of an elliptic half-band all-pass pair (Valenzuela and
    Constantinides' design, transition 0.01 of the rate, 80 dB), shifted by a quarter of the
    rate: each section is (z^-2 - a) / (1 - a z^-2), the second chain delayed by a sample.
    Their phases stay 90 degrees apart within 0.006 degrees from 0.005 to 0.495 of the rate
    (220 Hz to 21.8 kHz at 44.1 kHz); both pass every frequency at unity gain.
*/
namespace Quorvex::CppFx::Deesser
{

inline constexpr int quadratureSectionsPerChain = 5;

/** The envelope is read 0.5 dB down (10^(-0.5 / 20)): a band of noise's envelope peaks that
    much over the peaks of its samples, which the de-essers' thresholds were set on. */
inline constexpr double envelopeScale = 0.9440608762859234;

/** The sections' coefficients: chain I's in the even places, chain Q's in the odd ones. */
inline constexpr double quadratureCoefficients[2 * quadratureSectionsPerChain] {
    0.051457617441190984, 0.18621906251989334, 0.35978656070567017, 0.529951372847964,  0.6725475931034693,
    0.7810257527489514,   0.8590884928249939,  0.9141815687605308,  0.9540209867860787, 0.985475023014907,
};

/** The two chains of both channels (as the two lanes of a pair). */
struct QuadratureEnvelope
{
    struct Section
    {
        Dsp::SamplePair x1 {}, x2 {}, y1 {}, y2 {};

        /** y[n] = x[n-2] + a (y[n-2] - x[n]). */
        Dsp::SamplePair process (Dsp::SamplePair x, double a) noexcept
        {
            const auto y = x2 + a * (y2 - x);
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }

        bool below (double level) const noexcept
        {
            for (const auto v : { x1, x2, y1, y2 })
                if (! (std::abs (v[0]) < level && std::abs (v[1]) < level))
                    return false;

            return true;
        }
    };

    Section chainI[quadratureSectionsPerChain], chainQ[quadratureSectionsPerChain];
    Dsp::SamplePair delayedQ {};

    /** The envelope of the next sample of both channels. */
    Dsp::SamplePair next (Dsp::SamplePair x) noexcept
    {
        auto i = x, q = x;

        for (int s = 0; s < quadratureSectionsPerChain; ++s)
        {
            i = chainI[s].process (i, quadratureCoefficients[2 * s]);
            q = chainQ[s].process (q, quadratureCoefficients[2 * s + 1]);
        }

        const auto previousQ = delayedQ;
        delayedQ = q;
        return _mm_sqrt_pd (i * i + previousQ * previousQ) * envelopeScale;
    }

    /** The largest magnitude any state holds. */
    double largestMagnitude() const noexcept
    {
        double largest = std::max (std::abs (delayedQ[0]), std::abs (delayedQ[1]));

        for (const auto* chain : { chainI, chainQ })
            for (int s = 0; s < quadratureSectionsPerChain; ++s)
                for (const auto v : { chain[s].x1, chain[s].x2, chain[s].y1, chain[s].y2 })
                    largest = std::max ({ largest, std::abs (v[0]), std::abs (v[1]) });

        return largest;
    }

    /** Clears every state once all are under `level` (the chains have come to rest in
        silence), so that they never decay into subnormal values. */
    void settleIfBelow (double level) noexcept
    {
        for (int s = 0; s < quadratureSectionsPerChain; ++s)
            if (! chainI[s].below (level) || ! chainQ[s].below (level))
                return;

        if (! (std::abs (delayedQ[0]) < level && std::abs (delayedQ[1]) < level))
            return;

        *this = {};
    }
};

} // namespace Quorvex::CppFx::Deesser
