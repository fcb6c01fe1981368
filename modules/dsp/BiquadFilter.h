#pragma once

#include "modules/dsp/BiquadDesign.h"
#include "modules/dsp/SamplePair.h"

#include <cmath>

/** The running state of the sections of BiquadDesign.h: direct form I (the last two
    inputs and outputs), its two-channel form, transposed direct form II (two partial sums;
    its first-order form one) and the state-variable form (two integrators).
*/
namespace Quorvex::Dsp::Biquad
{

/** Outputs below this are kept (or given) as 0 by the flushing forms below. */
constexpr double tinyLevel = 1.0e-20;

/** One second-order section in direct form I:
    y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
*/
struct DirectFormI
{
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    double process (double x, const Coefficients& c) noexcept
    {
        const auto y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    /** The same, but a feedback value below 1e-20 is kept as 0, so silence decays to
        exactly 0 instead of through denormals. The output is not changed.
    */
    double processFlushingFeedback (double x, const Coefficients& c) noexcept
    {
        const auto y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = std::abs (y) < tinyLevel ? 0.0 : y;
        return y;
    }

    /** The same, but an output below 1e-20 comes out, and is kept, as 0. */
    double processFlushingOutput (double x, const Coefficients& c) noexcept
    {
        auto y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;

        if (std::abs (y) < tinyLevel)
            y = 0.0;

        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    /** The same, but an input or output below `level` is kept as 0, and the output is
        given as kept.
    */
    double processFlushingBelow (double x, const Coefficients& c, double level) noexcept
    {
        const auto flush = [level] (double v) { return std::abs (v) < level ? 0.0 : v; };
        const auto y = flush (c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2);
        x2 = x1;
        x1 = flush (x);
        y2 = y1;
        y1 = y;
        return y;
    }

    /** Runs a block in place, with the state held in registers. */
    void processBlock (double* samples, int numSamples, const Coefficients& c) noexcept
    {
        auto sx1 = x1, sx2 = x2, sy1 = y1, sy2 = y2;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = samples[i];
            const auto y = c.b0 * x + c.b1 * sx1 + c.b2 * sx2 - c.a1 * sy1 - c.a2 * sy2;
            sx2 = sx1;
            sx1 = x;
            sy2 = sy1;
            sy1 = y;
            samples[i] = y;
        }

        x1 = sx1;
        x2 = sx2;
        y1 = sy1;
        y2 = sy2;
    }

    /** A flushing floor leaves a low, narrow section ringing on in digital silence, far
        under any signal but never ending: a section whose last inputs were 0 and whose
        outputs are under `restLevel` is put to rest instead.
    */
    void settleIfAtRest (double restLevel) noexcept
    {
        if (x1 == 0.0 && x2 == 0.0 && std::abs (y1) < restLevel && std::abs (y2) < restLevel)
            y1 = y2 = 0.0;
    }

    void clear() noexcept { *this = {}; }
};

/** The coefficients of a left and a right section, lane by lane. */
struct CoefficientsPair
{
    SamplePair b0, b1, b2, a1, a2;

    static CoefficientsPair of (const Coefficients& left, const Coefficients& right) noexcept
    {
        return { SamplePair { left.b0, right.b0 }, SamplePair { left.b1, right.b1 }, SamplePair { left.b2, right.b2 },
                 SamplePair { left.a1, right.a1 }, SamplePair { left.a2, right.a2 } };
    }

    /** One section on both lanes, each coefficient spread over the pair once, ahead of a
        loop that would otherwise spread it again on every use. */
    static CoefficientsPair both (const Coefficients& c) noexcept { return of (c, c); }
};

/** Direct form I states of a pair of channels that share their coefficients. */
struct DirectFormIPair
{
    SamplePair x1 {}, x2 {}, y1 {}, y2 {};

    SamplePair process (SamplePair x, const Coefficients& c) noexcept
    {
        const SamplePair y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    /** The same with coefficients per lane (`CoefficientsPair::both` for shared ones):
        lane by lane, the same arithmetic in the same order. */
    SamplePair process (SamplePair x, const CoefficientsPair& c) noexcept
    {
        const SamplePair y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    /** `DirectFormI::processFlushingFeedback` lane by lane: a feedback value below 1e-20
        is kept as 0, the output is not changed. */
    SamplePair processFlushingFeedback (SamplePair x, const CoefficientsPair& c) noexcept
    {
        const SamplePair y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = flushBelow (y, SamplePair { tinyLevel, tinyLevel });
        return y;
    }

    /** The same, but an output below the smallest normal double comes out, and is kept,
        as 0. The coefficients are shared (`Coefficients`) or per lane (`CoefficientsPair`):
        lane by lane, the same arithmetic either way.
    */
    template <typename CoefficientSet>
    SamplePair processFlushingSubnormals (SamplePair x, const CoefficientSet& c) noexcept
    {
        const auto y = flushSubnormals (c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    /** `DirectFormI::processFlushingBelow` for two channels with their own coefficients:
        lane by lane, the same arithmetic in the same order, so the same results. */
    SamplePair processFlushingBelow (SamplePair x, const CoefficientsPair& c, double level) noexcept
    {
        const SamplePair levels { level, level };
        const auto flush = [levels] (SamplePair v) { return flushBelow (v, levels); };
        const auto y = flush (c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2);
        x2 = x1;
        x1 = flush (x);
        y2 = y1;
        y1 = y;
        return y;
    }

    /** `DirectFormI::settleIfAtRest`, lane by lane. */
    void settleIfAtRest (double restLevel) noexcept
    {
        for (int lane = 0; lane < 2; ++lane)
            if (x1[lane] == 0.0 && x2[lane] == 0.0 && std::abs (y1[lane]) < restLevel
                && std::abs (y2[lane]) < restLevel)
                y1[lane] = y2[lane] = 0.0;
    }

    /** Loads the states of a left and a right section. */
    static DirectFormIPair of (const DirectFormI& left, const DirectFormI& right) noexcept
    {
        return { SamplePair { left.x1, right.x1 }, SamplePair { left.x2, right.x2 }, SamplePair { left.y1, right.y1 },
                 SamplePair { left.y2, right.y2 } };
    }

    /** Stores the states back into a left and a right section. */
    void storeInto (DirectFormI& left, DirectFormI& right) const noexcept
    {
        left = { x1[0], x2[0], y1[0], y2[0] };
        right = { x1[1], x2[1], y1[1], y2[1] };
    }
};

/** One step of a second-order section in transposed direct form II on two partial sums
    the caller keeps: y = b0 x + s1, then s1 = b1 x - a1 y + s2 and s2 = b2 x - a2 y. For
    one channel (double) or two as lanes (SamplePair), the same arithmetic lane by lane.
*/
template <typename Sample>
inline Sample transposedDirectFormIIStep (Sample x, const Coefficients& c, Sample& s1, Sample& s2) noexcept
{
    const Sample y = c.b0 * x + s1;
    s1 = c.b1 * x - c.a1 * y + s2;
    s2 = c.b2 * x - c.a2 * y;
    return y;
}

/** One step of a first-order section in transposed direct form II on the partial sum the
    caller keeps: y = b0 x + s, then s = b1 x - a1 y.
*/
template <typename Sample> inline Sample firstOrderStep (Sample x, const FirstOrderCoefficients& c, Sample& s) noexcept
{
    const Sample y = c.b0 * x + s;
    s = c.b1 * x - c.a1 * y;
    return y;
}

/** One second-order section in transposed direct form II (see transposedDirectFormIIStep). */
struct TransposedDirectFormII
{
    double s1 = 0.0, s2 = 0.0;

    double process (double x, const Coefficients& c) noexcept { return transposedDirectFormIIStep (x, c, s1, s2); }

    void clear() noexcept { s1 = s2 = 0.0; }
};

/** The two integrator states of a state-variable filter: with v3 = x - ic2,
    v1 = a1 ic1 + a2 v3, v2 = ic2 + a2 ic1 + a3 v3, then ic1 = 2 v1 - ic1, ic2 = 2 v2 - ic2;
    the low-pass is v2, the high-pass x - k v1 - v2.
*/
struct StateVariable
{
    double ic1 = 0.0, ic2 = 0.0;

    double lowPass (double x, const StateVariableCoefficients& c) noexcept { return advance (x, c).v2; }

    double highPass (double x, const StateVariableCoefficients& c) noexcept
    {
        const auto v = advance (x, c);
        return x - c.k * v.v1 - v.v2;
    }

    void clear() noexcept { ic1 = ic2 = 0.0; }

    /** The band-pass and low-pass values of one step; the integrators move on. */
    struct Outputs
    {
        double v1, v2;
    };

    Outputs advance (double x, const StateVariableCoefficients& c) noexcept
    {
        const auto v3 = x - ic2;
        const auto v1 = c.a1 * ic1 + c.a2 * v3;
        const auto v2 = ic2 + c.a2 * ic1 + c.a3 * v3;
        ic1 = 2.0 * v1 - ic1;
        ic2 = 2.0 * v2 - ic2;
        return { v1, v2 };
    }
};

/** Runs a pair of state-variable filters with shared coefficients over two channels in
    one loop, the two channels as the two lanes of one vector (the coefficients spread over
    both once), returning the low-pass or the high-pass. Lane by lane the arithmetic is
    `StateVariable`'s, in the same order.
*/
template <bool highPass> inline void processStateVariablePair (StateVariable& left, StateVariable& right, double* l,
                                                               double* r, int numSamples,
                                                               const StateVariableCoefficients& c) noexcept
{
    const SamplePair k { c.k, c.k }, a1 { c.a1, c.a1 }, a2 { c.a2, c.a2 }, a3 { c.a3, c.a3 }, two { 2.0, 2.0 };
    SamplePair ic1 { left.ic1, right.ic1 }, ic2 { left.ic2, right.ic2 };

    for (int i = 0; i < numSamples; ++i)
    {
        const SamplePair x { l[i], r[i] };
        const auto v3 = x - ic2;
        const auto v1 = a1 * ic1 + a2 * v3;
        const auto v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = two * v1 - ic1;
        ic2 = two * v2 - ic2;

        SamplePair y;

        if constexpr (highPass)
            y = x - k * v1 - v2;
        else
            y = v2;

        l[i] = y[0];
        r[i] = y[1];
    }

    left.ic1 = ic1[0];
    left.ic2 = ic2[0];
    right.ic1 = ic1[1];
    right.ic2 = ic2[1];
}

} // namespace Quorvex::Dsp::Biquad
