#pragma once

#include "modules/dsp/SamplePairMath.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <complex>

/** The one-pole low-pass m += g (x - m), run as m = g x + (1 - g) m, its coefficient as a
    pure function, and its high-pass complement x - m.
*/
namespace Quorvex::Dsp
{

/** The coefficient g of a one-pole low-pass with its corner at `frequencyHz`:
    g = 1 - exp(-2 pi f / fs), kept inside [0.00001, 0.99999]. The caller limits f to the
    range its module designs for.
*/
inline double onePoleCoefficient (double frequencyHz, double sampleRate) noexcept
{
    return std::clamp (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * frequencyHz / sampleRate), 0.00001,
                       0.99999);
}

/** onePoleCoefficient for two frequencies at once, lane by lane (its exponential from
    `exponential`, so within a few units in the last place of 1 of the scalar form). */
inline SamplePair onePoleCoefficients (SamplePair frequencyHz, double sampleRate) noexcept
{
    const auto g = 1.0 - exponential (-2.0 * juce::MathConstants<double>::pi * frequencyHz / sampleRate);
    const SamplePair lowest { 0.00001, 0.00001 }, highest { 0.99999, 0.99999 };
    return select (g < lowest, lowest, select (highest < g, highest, g));
}

/** The response of a one-pole low-pass with coefficient g: g / (1 - (1 - g) e^-jw). */
inline std::complex<double> onePoleLowPassResponse (double g, double w) noexcept
{
    return g / (1.0 - (1.0 - g) * std::polar (1.0, -w));
}

/** A one-pole low-pass memory: m = g x + (1 - g) m. */
struct OnePole
{
    double m = 0.0;

    /** With (1 - g) handed in, so a block computes it once. */
    double lowPass (double x, double g, double oneMinusG) noexcept
    {
        m = g * x + oneMinusG * m;
        return m;
    }

    double lowPass (double x, double g) noexcept { return lowPass (x, g, 1.0 - g); }

    /** The input minus its low-passed copy. */
    double highPass (double x, double g) noexcept { return x - lowPass (x, g); }

    void clear() noexcept { m = 0.0; }
};

} // namespace Quorvex::Dsp
