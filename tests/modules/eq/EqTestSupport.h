#pragma once

#include "modules/api/CppModuleProcessor.h"
#include "support/ModuleTestSupport.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

/** What the equaliser tests share: the audio-EQ cookbook written out in its own notation
    (unnormalised, alpha from Q or from the shelf slope S) as the reference the modules
    are measured against, the measurement of a module's impulse and frequency response,
    and a few signal checks.
*/
namespace QeltaTest::Eq
{
    constexpr double pi = juce::MathConstants<double>::pi;

    using Complex = std::complex<double>;

    /** The rates the modules must work at, their doubled (oversampled) rates among them. */
    inline const std::vector<double> testRates { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 };

    //==============================================================================
    /** One cookbook section, b0..b2 over a0..a2, unnormalised. */
    struct Section
    {
        double b0, b1, b2, a0, a1, a2;

        Complex at (double w) const
        {
            const auto z1 = std::polar (1.0, -w), z2 = z1 * z1;
            return (b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2);
        }

        /** The larger pole magnitude. */
        double poleRadius() const
        {
            const auto p = a1 / a0, q = a2 / a0;
            const auto root = std::sqrt (Complex (p * p - 4.0 * q, 0.0));
            return std::max (std::abs ((-p + root) * 0.5), std::abs ((-p - root) * 0.5));
        }
    };

    namespace Cookbook
    {
        inline double omega (double f, double fs)     { return 2.0 * pi * f / fs; }
        inline double shelfA (double gainDb)          { return std::pow (10.0, gainDb / 40.0); }

        inline Section lowPass (double f, double fs, double q)
        {
            const auto w = omega (f, fs), c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
            return { (1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha };
        }

        inline Section highPass (double f, double fs, double q)
        {
            const auto w = omega (f, fs), c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
            return { (1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha };
        }

        inline Section peaking (double f, double fs, double gainDb, double q)
        {
            const auto w = omega (f, fs), c = std::cos (w), alpha = std::sin (w) / (2.0 * q), a = shelfA (gainDb);
            return { 1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a };
        }

        /** alpha of a shelf from its slope S: sin(w)/2 sqrt((A + 1/A)(1/S - 1) + 2). */
        inline double shelfAlpha (double w, double a, double s)
        {
            return std::sin (w) / 2.0 * std::sqrt (std::max (0.0, (a + 1.0 / a) * (1.0 / s - 1.0) + 2.0));
        }

        inline Section lowShelf (double f, double fs, double gainDb, double s)
        {
            const auto w = omega (f, fs), c = std::cos (w), a = shelfA (gainDb);
            const auto k = 2.0 * std::sqrt (a) * shelfAlpha (w, a, s);
            return { a * ((a + 1.0) - (a - 1.0) * c + k), 2.0 * a * ((a - 1.0) - (a + 1.0) * c), a * ((a + 1.0) - (a - 1.0) * c - k),
                     (a + 1.0) + (a - 1.0) * c + k, -2.0 * ((a - 1.0) + (a + 1.0) * c), (a + 1.0) + (a - 1.0) * c - k };
        }

        inline Section highShelf (double f, double fs, double gainDb, double s)
        {
            const auto w = omega (f, fs), c = std::cos (w), a = shelfA (gainDb);
            const auto k = 2.0 * std::sqrt (a) * shelfAlpha (w, a, s);
            return { a * ((a + 1.0) + (a - 1.0) * c + k), -2.0 * a * ((a - 1.0) + (a + 1.0) * c), a * ((a + 1.0) + (a - 1.0) * c - k),
                     (a + 1.0) - (a - 1.0) * c + k, 2.0 * ((a - 1.0) - (a + 1.0) * c), (a + 1.0) - (a - 1.0) * c - k };
        }

        /** The one-pole low-pass y = g x + (1 - g) y1 with g = 1 - exp(-w). */
        inline double onePoleG (double f, double fs)  { return 1.0 - std::exp (-omega (f, fs)); }
        inline Section onePoleLowPass (double f, double fs)
        {
            const auto g = onePoleG (f, fs);
            return { g, 0.0, 0.0, 1.0, -(1.0 - g), 0.0 };
        }

        /** The input minus the one-pole low-pass: (1 - z^-1)(1 - g) / (1 - (1 - g) z^-1). */
        inline Section onePoleHighPass (double f, double fs)
        {
            const auto g = onePoleG (f, fs);
            return { 1.0 - g, -(1.0 - g), 0.0, 1.0, -(1.0 - g), 0.0 };
        }
    }

    /** A cascade of sections: its response and its slowest pole. */
    struct Cascade
    {
        std::vector<Section> sections;

        Complex at (double w) const
        {
            Complex h (1.0, 0.0);
            for (const auto& s : sections)
                h *= s.at (w);
            return h;
        }

        double poleRadius() const
        {
            double r = 0.0;
            for (const auto& s : sections)
                r = std::max (r, s.poleRadius());
            return r;
        }
    };

    //==============================================================================
    /** A deterministic noise in [-1, 1]. */
    struct Noise
    {
        unsigned state = 12345u;
        double next() { state = state * 1664525u + 1013904223u; return (double) (state >> 8) / 8388607.5 - 1.0; }
    };

    /** Runs a signal through a prepared module in blocks, the same signal on both sides,
        and returns the left output; the right output must be the same.
    */
    inline std::vector<double> processStereo (Quorvex::CppModuleProcessor& module, const std::vector<double>& input,
                                              int blockSize = 256)
    {
        std::vector<double> left (input), right (input);

        for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
        {
            const auto n = (int) std::min ((size_t) blockSize, input.size() - start);
            double* channels[] { left.data() + start, right.data() + start };
            module.process (channels, 2, n);
        }

        EXPECT_EQ (left, right);
        return left;
    }

    /** The length an impulse response needs to decay below 1e-13 with its slowest pole. */
    inline int decayLength (double poleRadius, int minimum = 4096, int maximum = 1 << 21)
    {
        if (poleRadius <= 0.0)
            return minimum;

        const auto n = std::log (1.0e-13) / std::log (std::min (poleRadius, 1.0 - 1.0e-12));
        return std::clamp ((int) std::ceil (n) + 1024, minimum, maximum);
    }

    inline std::vector<double> impulseResponse (Quorvex::CppModuleProcessor& module, int length)
    {
        std::vector<double> impulse ((size_t) length, 0.0);
        impulse[0] = 1.0;
        return processStereo (module, impulse, 4096);
    }

    /** The DFT of a response at an angular frequency: sum h[n] e^(-jwn). */
    inline Complex responseAt (const std::vector<double>& h, double w)
    {
        Complex sum (0.0, 0.0);
        const auto step = std::polar (1.0, -w);
        Complex phasor (1.0, 0.0);

        for (size_t n = 0; n < h.size(); ++n)
        {
            if ((n & 1023) == 0)
                phasor = std::polar (1.0, -w * (double) n);   // keep the rotation exact

            sum += h[n] * phasor;
            phasor *= step;
        }

        return sum;
    }

    inline double decibels (Complex h) { return 20.0 * std::log10 (std::abs (h)); }

    /** Wrapped phase difference in radians. */
    inline double phaseDifference (Complex a, Complex b) { return std::abs (std::arg (a / b)); }

    /** Compares a measured response with the expected one in magnitude (dB) and phase at
        the given frequencies; magnitudes below -200 dB are compared in absolute terms.
    */
    inline void expectResponse (const std::vector<double>& h, double fs, const std::vector<double>& frequencies,
                                const std::function<Complex (double)>& expected, const std::string& what,
                                double toleranceDb = 1.0e-6, double toleranceRadians = 1.0e-6)
    {
        for (const auto f : frequencies)
        {
            if (f >= 0.5 * fs)
                continue;

            const auto w = 2.0 * pi * f / fs;
            const auto measured = responseAt (h, w);
            const auto reference = expected (w);

            if (std::abs (reference) < 1.0e-10)
            {
                EXPECT_LT (std::abs (measured), 1.0e-9) << what << " at " << f << " Hz";
                continue;
            }

            EXPECT_NEAR (decibels (measured), decibels (reference), toleranceDb) << what << " at " << f << " Hz";
            EXPECT_LT (phaseDifference (measured, reference), toleranceRadians) << what << " at " << f << " Hz";
        }
    }

    /** Frequencies to look at: decades, the audio band's edges and the set frequency. */
    inline std::vector<double> probeFrequencies (double around)
    {
        return { 10.0, 20.0, 50.0, 100.0, 0.5 * around, 0.9 * around, around, 1.1 * around, 2.0 * around,
                 1000.0, 5000.0, 10000.0, 15000.0, 20000.0 };
    }

    //==============================================================================
    /** A cookbook section run sample by sample in direct form I, to replay what a module
        should do across a change of setting.
    */
    struct ReferenceFilter
    {
        Section section;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

        explicit ReferenceFilter (Section s) : section (s) {}

        double process (double x)
        {
            const auto& s = section;
            const auto y = (s.b0 * x + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2) / s.a0;
            x2 = x1; x1 = x; y2 = y1; y1 = y;
            return y;
        }
    };

    /** The analogue state-variable filter with trapezoidal integrators, in the
        zero-delay-feedback form: a filter whose coefficients may change while its two
        integrator states carry on. Its low and high outputs have the cookbook low- and
        high-pass responses.
    */
    struct ReferenceStateVariable
    {
        double s1 = 0.0, s2 = 0.0, g = 0.0, r = 0.0;
        bool highPass = false;

        ReferenceStateVariable (double f, double fs, double q, bool high) { set (f, fs, q); highPass = high; }

        void set (double f, double fs, double q)
        {
            g = std::tan (pi * f / fs);
            r = 1.0 / (2.0 * q);
        }

        double process (double x)
        {
            const auto hp = (x - (2.0 * r + g) * s1 - s2) / (1.0 + 2.0 * r * g + g * g);
            const auto bp = g * hp + s1;
            s1 = g * hp + bp;
            const auto lp = g * bp + s2;
            s2 = g * bp + lp;
            return highPass ? hp : lp;
        }
    };

    /** One change of setting, made before the block that starts at `atSample`. */
    struct Change
    {
        size_t atSample;
        std::function<void()> apply;
    };

    /** processStereo in blocks of 128, with changes made between blocks (each change
        point must be a multiple of 128).
    */
    inline std::vector<double> processStereoWithChanges (Quorvex::CppModuleProcessor& module, const std::vector<double>& input,
                                                         const std::vector<Change>& changes)
    {
        std::vector<double> left (input), right (input);

        for (size_t start = 0; start < input.size(); start += 128)
        {
            for (const auto& change : changes)
                if (change.atSample == start)
                    change.apply();

            const auto n = (int) std::min ((size_t) 128, input.size() - start);
            double* channels[] { left.data() + start, right.data() + start };
            module.process (channels, 2, n);
        }

        EXPECT_EQ (left, right);
        return left;
    }

    /** The linear cross-fade a module should make from `from` to `to`, starting at
        `start` with weight 0 and reaching `to` alone after `length` samples.
    */
    inline double crossfade (double from, double to, size_t n, size_t start, int length)
    {
        const auto w = 1.0 - (double) ((size_t) length - (n - start)) / (double) length;
        return from + (to - from) * w;
    }

    inline std::vector<double> noise (int length, double amplitude = 1.0)
    {
        Noise generator;
        std::vector<double> x ((size_t) length);
        for (auto& v : x)
            v = amplitude * generator.next();
        return x;
    }

    //==============================================================================
    /** A sine of a frequency and amplitude. */
    inline std::vector<double> sine (double frequency, double fs, int length, double amplitude = 0.5)
    {
        std::vector<double> x ((size_t) length);
        for (size_t n = 0; n < x.size(); ++n)
            x[n] = amplitude * std::sin (2.0 * pi * frequency * (double) n / fs);
        return x;
    }

    /** The largest |y[n] - 2 y[n-1] + y[n-2]| over [from, to): a click or a step shows as
        a spike far above what a smooth signal of the same level gives.
    */
    inline double largestSecondDifference (const std::vector<double>& y, size_t from, size_t to)
    {
        double largest = 0.0;
        for (size_t n = std::max (from, (size_t) 2); n < std::min (to, y.size()); ++n)
            largest = std::max (largest, std::abs (y[n] - 2.0 * y[n - 1] + y[n - 2]));
        return largest;
    }

    //==============================================================================
    /** Runs a harsh, loud signal (noise at +20 dBFS, then a full-scale square, then
        silence) through a module in blocks of 128 for `seconds`, calling `change` before
        each block with the block's index. Returns the largest output magnitude, or
        infinity at the first non-finite sample.
    */
    template <typename Change>
    double largestOutputUnderStress (Quorvex::CppModuleProcessor& module, double rate, double seconds, Change&& change)
    {
        const int total = (int) (rate * seconds);
        Noise noise;
        ChannelBlock block (2, 128, 0.0);
        double largest = 0.0;

        for (int done = 0, blockIndex = 0; done < total; done += 128, ++blockIndex)
        {
            change (blockIndex);

            for (int i = 0; i < 128; ++i)
            {
                const int n = done + i;
                const double x = n < total / 3 ? 10.0 * noise.next()
                               : n < 2 * total / 3 ? ((n / 50) % 2 == 0 ? 1.0 : -1.0)
                               : 0.0;
                block.data[0][(size_t) i] = x;
                block.data[1][(size_t) i] = -x;
            }

            module.process (block.channels(), 2, 128);

            for (const auto& channel : block.data)
                for (const auto y : channel)
                {
                    if (! std::isfinite (y))
                        return INFINITY;

                    largest = std::max (largest, std::abs (y));
                }
        }

        return largest;
    }

    /** The visibility lists of a parameter's record, each list's ids joined by "+". */
    inline std::vector<std::string> visibilityLists (const Quorvex::CppModuleProcessor& module, int index)
    {
        auto info = std::make_unique<Quorvex::CppModuleParameterInfo>();
        std::vector<std::string> lists;

        if (module.getParameterInfo (index, info.get()))
            for (int e = 0; e < info->numVisibilityEntries; ++e)
            {
                std::string list;
                for (int i = 0; i < info->visibilityEntries[e].count; ++i)
                    list += (i > 0 ? "+" : "") + std::string (info->visibilityEntries[e].paramIds[i]);
                lists.push_back (list);
            }

        return lists;
    }

    inline std::vector<std::string> choices (const Quorvex::CppModuleProcessor& module, int index)
    {
        auto info = std::make_unique<Quorvex::CppModuleParameterInfo>();
        std::vector<std::string> names;

        if (module.getParameterInfo (index, info.get()))
            for (int c = 0; c < info->numChoices; ++c)
                names.emplace_back (info->choices[c]);

        return names;
    }

    /** An index past the table gives false and an all-zero record. */
    inline void expectNoRecordPastTheTable (const Quorvex::CppModuleProcessor& module)
    {
        auto info = std::make_unique<Quorvex::CppModuleParameterInfo>();
        std::memset (static_cast<void*> (info.get()), 0x5a, sizeof (*info));
        EXPECT_FALSE (module.getParameterInfo (module.getNumParameters(), info.get()));

        const auto* bytes = reinterpret_cast<const unsigned char*> (info.get());
        EXPECT_TRUE (std::all_of (bytes, bytes + sizeof (*info), [] (unsigned char b) { return b == 0; }));
        EXPECT_FALSE (module.getParameterInfo (-1, info.get()));
    }

    /** process after prepare, while parameters change, after reset and without prepare
        neither allocates nor locks; nor does setParameter.
    */
    template <typename Module>
    void expectRealtimeSafeProcessing (const std::vector<std::pair<int, float>>& changes)
    {
        Module prepared, fresh;
        prepared.prepare (48000.0, 256);
        ChannelBlock block (2, 256, 0.25);

        QeltaTest::expectRealtimeSafe ([&]
        {
            prepared.process (block.channels(), 2, 256);

            for (const auto& [index, value] : changes)
            {
                prepared.setParameter (index, value);
                prepared.process (block.channels(), 2, 256);
            }

            prepared.reset();
            prepared.process (block.channels(), 2, 256);

            for (const auto& [index, value] : changes)
                fresh.setParameter (index, value);

            fresh.process (block.channels(), 2, 256);
        }, "an equaliser's process and setParameter");
    }

    //==============================================================================
    /** The base of a typed test over module descriptions that each name a `Processor`:
        prepared modules and runs of a constant signal.
    */
    template <typename Module>
    class PreparedModuleTest : public ::testing::Test
    {
    protected:
        using Processor = typename Module::Processor;

        static std::unique_ptr<Processor> makePrepared (double rate = 48000.0, int block = 128)
        {
            auto module = std::make_unique<Processor>();
            module->prepare (rate, block);
            return module;
        }

        /** Processes `samples` of a constant signal in blocks of 128. */
        static void runFor (Processor& module, int samples)
        {
            ChannelBlock block (2, 128, 0.25);

            for (int done = 0; done < samples; done += 128)
                module.process (block.channels(), 2, 128);
        }
    };
}
