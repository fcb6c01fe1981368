#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>

/** The band splitter of the four-band modules: third-order Butterworth low-pass and
    high-pass filters sharing one set of poles (bilinear transform with pre-warping),
    three of them in a cascade that gives four bands.

    One crossover's low-pass output and its (polarity-inverted) high-pass output add up
    to a first-order all-pass: both are 3 dB down at the crossover frequency. The four
    cascaded bands get no further phase compensation, so their sum is flat only far from
    the crossovers.

    Coefficient design is a pure function; the filter state is a small class around it.
*/
namespace Quorvex::CppFx::Crossover
{


/** sin(60 degrees): the imaginary part of the analogue Butterworth pole pair. */
constexpr double butterworthPoleImag = 0.866025403784;

/** Highest design frequency as a fraction of the sample rate. At exactly half the rate
    the poles sit on the unit circle at z = -1 and rounding errors grow without bound,
    so designs stay a little below it.
*/
constexpr double highestFrequencyRatio = 0.49;

/** Lowest design frequency, in Hz. */
constexpr double lowestFrequency = 1.0;

/** Outputs that have all decayed below this are cleared (no denormals in silence). */
constexpr double stateFlushThreshold = 1.0e-20;

/** Recursion and gains of one crossover:
      low  = lowGain  (x + 3 x1 + 3 x2 + x3)  + a1 y1 + a2 y2 + a3 y3
      high = highGain (3 x1 - 3 x2 + x3 - x)  + a1 y1 + a2 y2 + a3 y3
    (the high-pass output has inverted polarity: gain -1 at half the sample rate).
*/
struct Coefficients
{
    double a1, a2, a3, lowGain, highGain;
};

/** The frequency a crossover is designed at: at least 1 Hz, below half the rate. */
inline double clampDesignFrequency (double frequencyHz, double sampleRate) noexcept
{
    const auto rate = std::max (sampleRate, 1.0);
    const auto highest = highestFrequencyRatio * rate;
    const auto lowest = std::min (lowestFrequency, highest);
    return frequencyHz > lowest ? std::min (frequencyHz, highest) : lowest; // NaN gives the lowest
}

/** Designs a crossover at a frequency (clamped, see clampDesignFrequency). */
inline Coefficients designCoefficients (double frequencyHz, double sampleRate) noexcept
{
    const auto rate = std::max (sampleRate, 1.0);
    const auto t = std::tan (juce::MathConstants<double>::pi * clampDesignFrequency (frequencyHz, rate) / rate);

    // Real pole r; complex pair with real part w and squared magnitude q.
    const auto r = (1.0 - t) / (1.0 + t);
    const auto d = 1.0 + t + t * t;
    const auto w = (1.0 - t * t) / d;
    const auto s = 2.0 * butterworthPoleImag * t / d;
    const auto q = w * w + s * s;

    Coefficients c;
    c.a1 = r + 2.0 * w;
    c.a2 = -(q + 2.0 * r * w);
    c.a3 = r * q;
    c.lowGain = (1.0 - c.a1 - c.a2 - c.a3) / 8.0;
    c.highGain = (1.0 + c.a1 - c.a2 + c.a3) / 8.0;
    return c;
}

/** A filter output as it is kept in the state: 0 when not finite. */
inline double finiteOrZero (double y) noexcept { return std::isfinite (y) ? y : 0.0; }

/** Clears a side's three outputs together once they have all decayed below the flush
    threshold. (Clearing them one by one would keep nudging the recursion and leave a
    tiny limit cycle running for ever.)
*/
inline void flushDecayedState (double& y1, double& y2, double& y3) noexcept
{
    if (std::abs (y1) < stateFlushThreshold && std::abs (y2) < stateFlushThreshold
        && std::abs (y3) < stateFlushThreshold)
        y1 = y2 = y3 = 0.0;
}

struct Split
{
    double low, high;
};

//==============================================================================
/** One crossover with its state: the last three inputs and the last three outputs of
    each side. It keeps the frequency and rate it was designed for and redesigns only
    when asked for another pair (or after a reset).

    A non-finite input is taken as 0 and a non-finite output comes out as 0, so one bad
    sample cannot lock the filter up. In silence the state ends in exact zeros.
*/
class ThirdOrderCrossover
{
public:
    /** Clears the state and marks the coefficients for a new design. */
    void reset() noexcept
    {
        x1 = x2 = x3 = 0.0;
        low1 = low2 = low3 = 0.0;
        high1 = high2 = high3 = 0.0;
        needsDesign = true;
    }

    /** Designs for a frequency and rate unless it already is designed for exactly them. */
    void design (double frequencyHz, double sampleRate) noexcept
    {
        if (! needsDesign && frequencyHz == requestedFrequency && sampleRate == designedRate)
            return;

        coefficients = designCoefficients (frequencyHz, sampleRate);
        requestedFrequency = frequencyHz;
        designedFrequency = clampDesignFrequency (frequencyHz, sampleRate);
        designedRate = sampleRate;
        needsDesign = false;
    }

    Split process (double x) noexcept
    {
        if (! std::isfinite (x))
            x = 0.0;

        const auto& c = coefficients;
        const auto low =
            finiteOrZero (c.lowGain * (x + 3.0 * x1 + 3.0 * x2 + x3) + c.a1 * low1 + c.a2 * low2 + c.a3 * low3);
        const auto high =
            finiteOrZero (c.highGain * (3.0 * x1 - 3.0 * x2 + x3 - x) + c.a1 * high1 + c.a2 * high2 + c.a3 * high3);

        x3 = x2;
        x2 = x1;
        x1 = x;
        low3 = low2;
        low2 = low1;
        low1 = low;
        high3 = high2;
        high2 = high1;
        high1 = high;

        flushDecayedState (low1, low2, low3);
        flushDecayedState (high1, high2, high3);

        return { low1, high1 };
    }

    const Coefficients& getCoefficients() const noexcept { return coefficients; }
    /** The frequency the coefficients are designed at (after clamping). */
    double getDesignedFrequency() const noexcept { return designedFrequency; }
    bool isDesignPending() const noexcept { return needsDesign; }

private:
    Coefficients coefficients { 0.0, 0.0, 0.0, 0.0, 0.0 };
    double x1 = 0.0, x2 = 0.0, x3 = 0.0;
    double low1 = 0.0, low2 = 0.0, low3 = 0.0;
    double high1 = 0.0, high2 = 0.0, high3 = 0.0;
    double requestedFrequency = 0.0, designedFrequency = 0.0, designedRate = 0.0;
    bool needsDesign = true;
};

//==============================================================================
/** Three crossovers in a cascade: band A is the low side of the first; the high side
    goes on to the second, whose low side is band B; the third splits what is left into
    bands C and D.
*/
class FourBandSplitter
{
public:
    static constexpr int numBands = 4;
    using Bands = std::array<double, numBands>;

    void reset() noexcept
    {
        for (auto& c : crossovers)
            c.reset();
    }

    /** Designs crossover i (0 to 2) unless it already is designed for exactly this. */
    void design (int index, double frequencyHz, double sampleRate) noexcept
    {
        crossovers[(size_t) index].design (frequencyHz, sampleRate);
    }

    void design (double first, double second, double third, double sampleRate) noexcept
    {
        crossovers[0].design (first, sampleRate);
        crossovers[1].design (second, sampleRate);
        crossovers[2].design (third, sampleRate);
    }

    Bands split (double x) noexcept
    {
        const auto first = crossovers[0].process (x);
        const auto second = crossovers[1].process (first.high);
        const auto third = crossovers[2].process (second.high);
        return { first.low, second.low, third.low, third.high };
    }

    const ThirdOrderCrossover& getCrossover (int index) const noexcept { return crossovers[(size_t) index]; }

private:
    std::array<ThirdOrderCrossover, 3> crossovers;
};

} // namespace Quorvex::CppFx::Crossover
