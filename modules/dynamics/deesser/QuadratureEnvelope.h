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

// The four-lane vectors never cross a call between builds: everything here is inlined into
// the de-esser's loops, which the warning about their passing is for.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

inline constexpr int quadratureSectionsPerChain = 5;

/** The envelope is read 0.5 dB down (10^(-0.5 / 20)): a band of noise's envelope peaks that
    much over the peaks of its samples, which the de-essers' thresholds were set on. */
inline constexpr double envelopeScale = 0.9440608762859234;

/** The sections' coefficients: chain I's in the even places, chain Q's in the odd ones. */
inline constexpr double quadratureCoefficients[2 * quadratureSectionsPerChain] {
    0.051457617441190984, 0.18621906251989334, 0.35978656070567017, 0.529951372847964,  0.6725475931034693,
    0.7810257527489514,   0.8590884928249939,  0.9141815687605308,  0.9540209867860787, 0.985475023014907,
};

/** The two chains of both channels, run side by side as the four lanes of one vector:
    chain I's left and right, then chain Q's. A section's input is the previous section's
    output, so the chains keep the last two values of their input and of each section's
    output, no more. */
struct QuadratureEnvelope
{
    // The four lanes' values of one step of the chains (an AVX2 build runs them as one
    // vector; a plain one as two pairs, the same operations as two separate chains).
    using Lanes = double __attribute__ ((vector_size (4 * sizeof (double))));

    static constexpr int stages = quadratureSectionsPerChain + 1;

    /** Each section's coefficient in chain I's lanes and in chain Q's. */
    static_assert (quadratureSectionsPerChain == 5);
    static constexpr Lanes sectionCoefficients[quadratureSectionsPerChain] {
        Lanes { quadratureCoefficients[0], quadratureCoefficients[0], quadratureCoefficients[1],
                quadratureCoefficients[1] },
        Lanes { quadratureCoefficients[2], quadratureCoefficients[2], quadratureCoefficients[3],
                quadratureCoefficients[3] },
        Lanes { quadratureCoefficients[4], quadratureCoefficients[4], quadratureCoefficients[5],
                quadratureCoefficients[5] },
        Lanes { quadratureCoefficients[6], quadratureCoefficients[6], quadratureCoefficients[7],
                quadratureCoefficients[7] },
        Lanes { quadratureCoefficients[8], quadratureCoefficients[8], quadratureCoefficients[9],
                quadratureCoefficients[9] }
    };

    /** [0]: the values one sample back, [1]: two samples back; of the chains' input, then of
        each section's output. */
    Lanes history[2][stages] {};
    Dsp::SamplePair delayedQ {};

    /** The envelope of the next sample of both channels. */
    __attribute__ ((always_inline)) Dsp::SamplePair next (Dsp::SamplePair x) noexcept
    {
        Lanes in { x[0], x[1], x[0], x[1] };
        auto inTwoBack = history[1][0];
        history[1][0] = history[0][0];
        history[0][0] = in;

        for (int s = 1; s < stages; ++s)
        {
            // y[n] = x[n-2] + a (y[n-2] - x[n])
            const auto outTwoBack = history[1][s];
            const auto y = inTwoBack + sectionCoefficients[s - 1] * (outTwoBack - in);
            history[1][s] = history[0][s];
            history[0][s] = y;
            inTwoBack = outTwoBack;
            in = y;
        }

        return magnitude (in);
    }

    /** The envelopes of the next two samples, as two calls of next() give them. A section
        needs of its past only the values two samples back, so the two samples run through
        the chains side by side, and each stage's pair of latest values is replaced whole. */
    __attribute__ ((always_inline)) void nextTwo (Dsp::SamplePair x0, Dsp::SamplePair x1, Dsp::SamplePair& envelope0,
                                                  Dsp::SamplePair& envelope1) noexcept
    {
        Lanes in0 { x0[0], x0[1], x0[0], x0[1] }, in1 { x1[0], x1[1], x1[0], x1[1] };
        auto inTwoBack0 = history[1][0], inTwoBack1 = history[0][0];
        history[1][0] = in0;
        history[0][0] = in1;

        for (int s = 1; s < stages; ++s)
        {
            const auto a = sectionCoefficients[s - 1];
            const auto outTwoBack0 = history[1][s], outTwoBack1 = history[0][s];
            in0 = inTwoBack0 + a * (outTwoBack0 - in0);
            in1 = inTwoBack1 + a * (outTwoBack1 - in1);
            history[1][s] = in0;
            history[0][s] = in1;
            inTwoBack0 = outTwoBack0;
            inTwoBack1 = outTwoBack1;
        }

        envelope0 = magnitude (in0);
        envelope1 = magnitude (in1);
    }

    /** The largest magnitude any state holds (NaN if one is NaN). */
    double largestMagnitude() const noexcept
    {
        double largest = 0.0;
        const auto take = [&largest] (double v) {
            largest = std::isnan (v) || std::isnan (largest) ? NAN : std::max (largest, std::abs (v));
        };

        for (const auto& back : history)
            for (const auto& v : back)
                for (int lane = 0; lane < 4; ++lane)
                    take (v[lane]);

        take (delayedQ[0]);
        take (delayedQ[1]);
        return largest;
    }

    /** Clears every state once all are under `level` (the chains have come to rest in
        silence), so that they never decay into subnormal values. */
    void settleIfBelow (double level) noexcept
    {
        if (largestMagnitude() < level)
            *this = {};
    }

private:
    /** |I + jQ| of the chains' outputs, with Q a sample later (chain Q's sections are those
        of a half-band pair's delayed branch). */
    __attribute__ ((always_inline)) Dsp::SamplePair magnitude (const Lanes& out) noexcept
    {
        const Dsp::SamplePair i { out[0], out[1] }, q { out[2], out[3] };
        const auto previousQ = delayedQ;
        delayedQ = q;
        return _mm_sqrt_pd (i * i + previousQ * previousQ) * envelopeScale;
    }
};

#pragma GCC diagnostic pop

} // namespace Quorvex::CppFx::Deesser
