#pragma once

#include "modules/dsp/BiquadDesign.h"
#include "modules/dsp/SamplePair.h"

#include <algorithm>
#include <limits>

namespace Quorvex::CppFx
{

/** Runs both channels of a block through a short minimum-phase cascade with the two
    channels as the two lanes of one vector register (`Dsp::SamplePair`) and the states in
    registers, so that both recursions run as one instead of each going through memory on
    every sample. Lane by lane the arithmetic is the channel's own, in the same order.

    `States` is default-constructible and calls a function on each of its `SamplePair`
    states in the order of a channel's state array with `forEachState (f)`;
    `step (States&, SamplePair x)` gives one output pair. An output that is not finite
    comes out as 0 and clears all `statesPerChannel` states of its channel, as the engine
    does after a single sample, so that per sample and channel the results are the same as
    sample by sample.
*/
template <int statesPerChannel, typename States, typename Step>
void runPairBlockInRegisters (double* stateLeft, double* stateRight, double* left, double* right, int numSamples,
                              Step&& step) noexcept
{
    using Dsp::SamplePair;

    States states {};
    int slot = 0;
    states.forEachState ([&] (SamplePair& state) {
        state = SamplePair { stateLeft[slot], stateRight[slot] };
        ++slot;
    });

    constexpr double largest = std::numeric_limits<double>::max();
    const SamplePair largestPair { largest, largest };
    bool cleared[2] { false, false };

    for (int i = 0; i < numSamples; ++i)
    {
        auto y = step (states, SamplePair { left[i], right[i] });
        const auto finite = Dsp::absolute (y) <= largestPair; // false for infinities and NaNs

        if (! (finite[0] && finite[1]))
        {
            for (int lane = 0; lane < 2; ++lane)
            {
                if (finite[lane])
                    continue;

                y[lane] = 0.0;
                states.forEachState ([lane] (SamplePair& state) { state[lane] = 0.0; });
                cleared[lane] = true;
            }
        }

        left[i] = y[0];
        right[i] = y[1];
    }

    if (cleared[0])
        std::fill (stateLeft, stateLeft + statesPerChannel, 0.0);

    if (cleared[1])
        std::fill (stateRight, stateRight + statesPerChannel, 0.0);

    slot = 0;
    states.forEachState ([&] (const SamplePair& state) {
        stateLeft[slot] = state[0];
        stateRight[slot] = state[1];
        ++slot;
    });
}

/** A biquad's coefficients spread over both lanes, once ahead of a block. */
struct BiquadPairCoefficients
{
    Dsp::SamplePair b0, b1, b2, a1, a2;

    static BiquadPairCoefficients of (const Dsp::Biquad::Coefficients& c) noexcept
    {
        return { Dsp::SamplePair { c.b0, c.b0 }, Dsp::SamplePair { c.b1, c.b1 }, Dsp::SamplePair { c.b2, c.b2 },
                 Dsp::SamplePair { c.a1, c.a1 }, Dsp::SamplePair { c.a2, c.a2 } };
    }
};

/** A first-order section's coefficients spread over both lanes. */
struct FirstOrderPairCoefficients
{
    Dsp::SamplePair b0, b1, a1;

    static FirstOrderPairCoefficients of (const Dsp::Biquad::FirstOrderCoefficients& c) noexcept
    {
        return { Dsp::SamplePair { c.b0, c.b0 }, Dsp::SamplePair { c.b1, c.b1 }, Dsp::SamplePair { c.a1, c.a1 } };
    }
};

/** The state pair of one transposed direct form II biquad on both channels, and its step:
    y = b0 x + s1, s1 = b1 x - a1 y + s2, s2 = b2 x - a2 y. */
struct BiquadRegisters
{
    Dsp::SamplePair s1 {}, s2 {};

    Dsp::SamplePair process (const BiquadPairCoefficients& c, Dsp::SamplePair x) noexcept
    {
        const Dsp::SamplePair y = c.b0 * x + s1;
        s1 = c.b1 * x - c.a1 * y + s2;
        s2 = c.b2 * x - c.a2 * y;
        return y;
    }

    template <typename Function> void forEachState (Function&& f) noexcept
    {
        f (s1);
        f (s2);
    }
};

/** The state of one transposed first-order section on both channels, and its step:
    y = b0 x + s, s = b1 x - a1 y. */
struct FirstOrderRegister
{
    Dsp::SamplePair s {};

    Dsp::SamplePair process (const FirstOrderPairCoefficients& c, Dsp::SamplePair x) noexcept
    {
        const Dsp::SamplePair y = c.b0 * x + s;
        s = c.b1 * x - c.a1 * y;
        return y;
    }

    template <typename Function> void forEachState (Function&& f) noexcept { f (s); }
};

} // namespace Quorvex::CppFx
