#pragma once

#include <algorithm>
#include <cmath>

namespace Quorvex::CppFx
{

/** Runs both channels of a block through a short minimum-phase cascade with each
    channel's states held in a `States` value (a few doubles the compiler keeps in
    registers), so that the two channels' recursions overlap instead of each going
    through memory on every sample.

    `States` loads itself with `States::load (const double* state)` and writes itself back
    with `store (double* state)`; `step (States&, double x)` gives one output sample. An
    output that is not finite comes out as 0 and clears all `statesPerChannel` states of
    its channel, as the engine does after a single sample, so that per sample and channel
    the results are the same as sample by sample.
*/
template <int statesPerChannel, typename States, typename Step>
void runPairBlockInRegisters (double* stateLeft, double* stateRight, double* left, double* right, int numSamples,
                              Step&& step) noexcept
{
    auto l = States::load (stateLeft), r = States::load (stateRight);
    bool leftCleared = false, rightCleared = false;

    for (int i = 0; i < numSamples; ++i)
    {
        auto yl = step (l, left[i]);
        auto yr = step (r, right[i]);

        if (! std::isfinite (yl))
        {
            yl = 0.0;
            l = {};
            leftCleared = true;
        }

        if (! std::isfinite (yr))
        {
            yr = 0.0;
            r = {};
            rightCleared = true;
        }

        left[i] = yl;
        right[i] = yr;
    }

    if (leftCleared)
        std::fill (stateLeft, stateLeft + statesPerChannel, 0.0);

    if (rightCleared)
        std::fill (stateRight, stateRight + statesPerChannel, 0.0);

    l.store (stateLeft);
    r.store (stateRight);
}

/** The state pair of one transposed direct form II biquad, and its step:
    y = b0 x + s1, s1 = b1 x - a1 y + s2, s2 = b2 x - a2 y. */
struct BiquadRegisters
{
    double s1 = 0.0, s2 = 0.0;

    template <typename Coefficients>
    double process (const Coefficients& c, double x) noexcept
    {
        const double y = c.b0 * x + s1;
        s1 = c.b1 * x - c.a1 * y + s2;
        s2 = c.b2 * x - c.a2 * y;
        return y;
    }
};

/** The state of one transposed first-order section, and its step:
    y = b0 x + s, s = b1 x - a1 y. */
struct FirstOrderRegister
{
    double s = 0.0;

    template <typename Coefficients>
    double process (const Coefficients& c, double x) noexcept
    {
        const double y = c.b0 * x + s;
        s = c.b1 * x - c.a1 * y;
        return y;
    }
};

} // namespace Quorvex::CppFx
