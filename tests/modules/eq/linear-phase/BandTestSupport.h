#pragma once

#include "modules/eq/peakv2/EqPeakV2Core.h"
#include "modules/eq/shelfv2/EqShelfV2Core.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

// What the tests of the shelf and peak engines and modules share: the two engines behind
// one set of traits, settings, signals and the reference linear-phase convolution.

namespace BandTest
{
using namespace Quorvex::CppFx;

constexpr double pi = 3.141592653589793238;
constexpr int latency = EqLinearPhasePartitionedFir::kernelCentre;   // 2,752

/** Switches a prepared engine's linear phase on as its module does while playing, with
    the buffers the switch waits for (made off the audio thread) there at once. */
template <typename Core>
void switchLinearPhaseOn (Core& engine)
{
    engine.setLinearPhase (1.0);
    auto made = Core::makeBuffers();
    engine.adoptBuffers (made);
}

/** One setting of a band engine; `slope` is ignored by the peak. */
struct Settings
{
    double frequency = 1000.0;
    double gainDb = 6.0;
    double q = 1.0;
    int slope = 1;
    bool linear = false;
    double rate = 48000.0;
    int block = 128;
};

struct Shelf
{
    using Core = EqShelfV2Core;
    static constexpr const char* name = "shelf";

    static std::complex<double> response (const Core::Sections& sections, double w) { return ShelfV2::responseAt (sections, w); }
    static int expectedLength (const Settings& s) { return ShelfV2::kernelLength (s.frequency, s.slope, s.rate); }

    /** The kernel's gain where the high shelf is at 0 dB: 0 Hz. */
    static double normalisedGain (const double* taps, int length)
    {
        double sum = 0.0;

        for (int i = 0; i < length; ++i)
            sum += taps[i];

        return sum;
    }

    /** A long kernel (FFT path) of noticeable gain, for the convolver tests. */
    static Settings longKernel (int block = 128) { return { 20.0, 9.0, 1.0, 3, true, 48000.0, block }; }
    static Settings otherLongKernel (int block = 128) { return { 25.0, 9.0, 1.0, 3, true, 48000.0, block }; }
};

struct Peak
{
    using Core = EqPeakV2Core;
    static constexpr const char* name = "peak";

    static std::complex<double> response (const Core::Sections& sections, double w) { return PeakV2::responseAt (sections, w); }
    static int expectedLength (const Settings& s) { return PeakV2::kernelLength (s.frequency, s.q, PeakV2::peakSlopeIndex, s.rate); }

    /** The mean of the kernel's absolute gains at 0 Hz and half the rate, where a bell is at 0 dB. */
    static double normalisedGain (const double* taps, int length)
    {
        double sum = 0.0, alternating = 0.0;

        for (int i = 0; i < length; ++i)
        {
            sum += taps[i];
            alternating += i % 2 == 0 ? taps[i] : -taps[i];
        }

        return (std::abs (sum) + std::abs (alternating)) / 2.0;
    }

    static Settings longKernel (int block = 128) { return { 100.0, 12.0, 1.0, 1, true, 48000.0, block }; }      // 5,121 taps
    static Settings otherLongKernel (int block = 128) { return { 110.0, 12.0, 1.0, 1, true, 48000.0, block }; }
};

/** Jury's conditions for 1 + a1/z + a2/z²: both poles inside the unit circle. */
template <typename Section>
bool hasPolesInsideUnitCircle (const Section& s)
{
    return std::abs (s.a2) < 1.0 && std::abs (s.a1) < 1.0 + s.a2;
}

inline bool isStable (const ShelfV2::SectionSet& set)
{
    if (set.hasFirstOrder && ! (std::abs (set.firstOrder.a1) < 1.0))
        return false;

    for (int k = 0; k < set.numBiquads; ++k)
        if (! hasPolesInsideUnitCircle (set.biquads[k]))
            return false;

    return true;
}

inline bool isStable (const PeakV2::PeakSections& sections)
{
    for (int k = 0; k < sections.numBiquads; ++k)
        if (! hasPolesInsideUnitCircle (sections.biquads[k]))
            return false;

    return true;
}

/** An engine with the settings, prepared. */
template <typename Traits>
std::unique_ptr<typename Traits::Core> makeEngine (const Settings& s)
{
    auto engine = std::make_unique<typename Traits::Core>();
    engine->setFrequency (s.frequency);
    engine->setGainDb (s.gainDb);
    engine->setQ (s.q);

    if constexpr (std::is_same_v<Traits, Shelf>)
        engine->setSlopeIndex (s.slope);

    engine->setLinearPhase (s.linear ? 1.0 : 0.0);
    engine->prepare (s.rate, s.block);
    return engine;
}

inline std::vector<double> noise (int length, unsigned seed, double level = 0.5)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> uniform (-level, level);
    std::vector<double> v ((size_t) length);

    for (auto& x : v)
        x = uniform (random);

    return v;
}

inline std::vector<double> sine (int length, double hz, double rate, double level = 0.5)
{
    std::vector<double> v ((size_t) length);

    for (size_t i = 0; i < v.size(); ++i)
        v[i] = level * std::sin (2.0 * pi * hz * (double) i / rate);

    return v;
}

/** Runs a stereo signal through the engine in place, in blocks of the given size. */
template <typename Core>
void run (Core& engine, std::vector<double>& left, std::vector<double>& right, int block, int from = 0, int to = -1)
{
    if (to < 0)
        to = (int) left.size();

    for (int offset = from; offset < to; offset += block)
    {
        double* channels[] { left.data() + offset, right.data() + offset };
        engine.process (channels, 2, std::min (block, to - offset));
    }
}

/** The linear-phase output a kernel must give: its centre tap on the input 2,752 back. */
inline std::vector<double> convolve (const std::vector<double>& input, const double* taps, int length)
{
    const int centre = (length - 1) / 2;
    std::vector<double> out (input.size(), 0.0);

    for (int n = 0; n < (int) input.size(); ++n)
    {
        double sum = 0.0;
        const int first = std::max (0, n - latency - centre);
        const int last = std::min ((int) input.size() - 1, n - latency + centre);

        for (int source = first; source <= last; ++source)
            sum += taps[centre + (n - latency - source)] * input[(size_t) source];

        out[(size_t) n] = sum;
    }

    return out;
}

/** A cross-fade from one signal to another, starting at `start` over `length` samples. */
inline std::vector<double> crossFade (const std::vector<double>& from, const std::vector<double>& to, int start, int length)
{
    std::vector<double> out (from.size());

    for (int n = 0; n < (int) from.size(); ++n)
    {
        const int k = n - start;
        const double weight = k < 0 ? 0.0 : (k < length ? 1.0 - (double) (length - k) / length : 1.0);
        out[(size_t) n] = from[(size_t) n] + (to[(size_t) n] - from[(size_t) n]) * weight;
    }

    return out;
}

inline std::complex<double> dft (const std::vector<double>& x, double w)
{
    std::complex<double> sum;

    for (size_t n = 0; n < x.size(); ++n)
        sum += x[n] * std::polar (1.0, -w * (double) n);

    return sum;
}

inline double maxDifference (const std::vector<double>& a, const std::vector<double>& b, size_t from = 0, size_t to = SIZE_MAX)
{
    double worst = 0.0;

    for (size_t i = from; i < std::min ({ a.size(), b.size(), to }); ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));

    return worst;
}

/** The root mean square of x[from] to x[to - 1]. */
inline double rms (const std::vector<double>& x, size_t from, size_t to)
{
    double sum = 0.0;

    for (size_t i = from; i < to; ++i)
        sum += x[i] * x[i];

    return std::sqrt (sum / (double) (to - from));
}

/** The largest second difference: small for a smooth tone, the size of the jump at a click. */
inline double maxCurvature (const std::vector<double>& x, size_t from = 2)
{
    double worst = 0.0;

    for (size_t i = std::max<size_t> (from, 2); i < x.size(); ++i)
        worst = std::max (worst, std::abs (x[i] - 2.0 * x[i - 1] + x[i - 2]));

    return worst;
}

} // namespace BandTest
