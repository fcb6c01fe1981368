#pragma once

#include "modules/api/CppModuleProcessor.h"
#include "support/ModuleTestSupport.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

/** What the saturation module tests share: test signals, a one-frequency DFT for
    measuring harmonics, block-wise processing, and the sweeps for finite output,
    zipper-free ramps, argument checks and real-time safety.
*/
namespace QeltaTest::Saturation
{
    constexpr double pi = juce::MathConstants<double>::pi;

    /** A deterministic noise in [-1, 1]. */
    struct Noise
    {
        unsigned state = 12345u;
        double next() { state = state * 1664525u + 1013904223u; return (double) (state >> 8) / 8388607.5 - 1.0; }
    };

    inline std::vector<double> sine (int numSamples, double frequency, double sampleRate, double amplitude)
    {
        std::vector<double> x ((size_t) numSamples);

        for (size_t n = 0; n < x.size(); ++n)
            x[n] = amplitude * std::sin (2.0 * pi * frequency * (double) n / sampleRate);

        return x;
    }

    /** The amplitude of the component at `frequency` in x[start, start + count): one DFT
        bin, exact when the window holds a whole number of its periods. Frequency 0 gives
        the mean (the DC).
    */
    inline double amplitudeAt (const std::vector<double>& x, size_t start, size_t count, double frequency, double sampleRate)
    {
        std::complex<double> sum;

        for (size_t n = 0; n < count; ++n)
            sum += x[start + n] * std::polar (1.0, -2.0 * pi * frequency * (double) n / sampleRate);

        return (frequency == 0.0 ? 1.0 : 2.0) * std::abs (sum) / (double) count;
    }

    /** Runs the signals through a prepared module in blocks, in place; one signal runs mono. */
    inline void processInBlocks (Quorvex::CppModuleProcessor& module, std::vector<double>& left,
                                 std::vector<double>* right = nullptr, int blockSize = 128)
    {
        for (size_t start = 0; start < left.size(); start += (size_t) blockSize)
        {
            const auto count = (int) std::min ((size_t) blockSize, left.size() - start);
            double* channels[] { left.data() + start, right != nullptr ? right->data() + start : nullptr };
            module.process (channels, right != nullptr ? 2 : 1, count);
        }
    }

    /** The largest difference between neighbouring samples. */
    inline double largestStep (const std::vector<double>& x, size_t start = 1)
    {
        double largest = 0.0;

        for (size_t n = std::max<size_t> (start, 1); n < x.size(); ++n)
            largest = std::max (largest, std::abs (x[n] - x[n - 1]));

        return largest;
    }

    struct Setting { int index; float value; };

    using ModuleFactory = std::function<std::unique_ptr<Quorvex::CppModuleProcessor>()>;

    /** A module prepared at `sampleRate` (blocks of 128) with its settings in place and
        nothing ramping.
    */
    template <typename Processor>
    std::unique_ptr<Processor> preparedWith (std::initializer_list<Setting> settings, double sampleRate)
    {
        auto module = std::make_unique<Processor>();
        for (const auto& s : settings)
            module->setParameter (s.index, s.value);
        module->prepare (sampleRate, 128);
        return module;
    }

    /** Runs a module for `seconds` on a loud input (noise at +40 dBFS, then a square, then
        silence) in blocks of 128, both channels, and returns the largest output magnitude;
        a non-finite output sample returns infinity.
    */
    inline double largestOutputForLoudInput (Quorvex::CppModuleProcessor& module, double sampleRate, double seconds)
    {
        const int total = (int) (sampleRate * seconds);
        Noise noise;
        ChannelBlock block (2, 128, 0.0);
        double largest = 0.0;

        for (int done = 0; done < total; done += 128)
        {
            for (int i = 0; i < 128; ++i)
            {
                const int n = done + i;
                const double x = n < total / 2 ? 100.0 * noise.next()
                               : n < 3 * total / 4 ? ((n / 100) % 2 == 0 ? 100.0 : -30.0)
                               : 0.0;
                block.data[0][(size_t) i] = x;
                block.data[1][(size_t) i] = -0.5 * x;
            }

            module.process (block.channels(), 2, 128);
            module.applyOutputCeiling (block.channels(), 2, 128, sampleRate);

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

    /** Every parameter alone at its minimum and at its maximum, then all at their minimums,
        all at their maximums and a fixed set of random corner mixes, each on a fresh module
        at each rate, with the settings arriving after prepare so the ramps run through
        them: the output stays finite and below `bound`.
    */
    inline void expectFiniteAtParameterExtremes (const ModuleFactory& create, double bound,
                                                 std::vector<double> rates = { 22050.0, 48000.0, 192000.0 })
    {
        const auto probe = create();
        const int numParameters = probe->getNumParameters();
        std::vector<float> minimum, maximum;
        auto info = std::make_unique<Quorvex::CppModuleParameterInfo>();

        for (int p = 0; p < numParameters; ++p)
        {
            probe->getParameterInfo (p, info.get());
            minimum.push_back (info->minimum);
            maximum.push_back (info->maximum);
        }

        std::vector<std::vector<Setting>> cases;

        for (int p = 0; p < numParameters; ++p)
        {
            cases.push_back ({ { p, minimum[(size_t) p] } });
            cases.push_back ({ { p, maximum[(size_t) p] } });
        }

        Noise pick;

        for (int c = 0; c < 2 + 16; ++c)
        {
            std::vector<Setting> settings;

            for (int p = 0; p < numParameters; ++p)
            {
                const bool high = c == 0 ? false : c == 1 ? true : pick.next() > 0.0;
                settings.push_back ({ p, high ? maximum[(size_t) p] : minimum[(size_t) p] });
            }

            cases.push_back (settings);
        }

        for (const auto rate : rates)
            for (const auto& settings : cases)
            {
                const auto module = create();
                module->prepare (rate, 128);

                for (const auto& s : settings)
                    module->setParameter (s.index, s.value);

                std::string what = "rate " + std::to_string (rate) + ":";
                for (const auto& s : settings)
                    what += " " + std::to_string (s.index) + "=" + std::to_string (s.value);

                EXPECT_LT (largestOutputForLoudInput (*module, rate, 0.04), bound) << what;
            }
    }

    /** How smoothly a parameter change lands: the largest step between neighbouring output
        samples in the steady state before the change, in the steady state long after it,
        and in the 20 ms that start with it.
    */
    struct StepsAroundChange
    {
        double before, after, across;

        /** A ramped change keeps the steps of its two end settings; a jump does not. */
        bool isSmooth() const { return across <= 1.25 * std::max (before, after) + 1.0e-3; }
    };

    /** A sine of amplitude 0.5 at 200 Hz runs through a module in blocks of 128; after
        50 ms one parameter changes, between two blocks.
    */
    inline StepsAroundChange stepsAroundChange (const ModuleFactory& create, std::vector<Setting> base, Setting from, Setting to,
                                                double sampleRate = 48000.0)
    {
        const auto module = create();
        for (const auto& s : base)
            module->setParameter (s.index, s.value);
        module->setParameter (from.index, from.value);
        module->prepare (sampleRate, 128);

        auto x = sine ((int) (sampleRate * 0.2), 200.0, sampleRate, 0.5);
        const auto changeAt = (long) (sampleRate * 0.05) / 128 * 128;
        const auto settled = (long) (sampleRate * 0.02);

        std::vector<double> first (x.begin(), x.begin() + changeAt), second (x.begin() + changeAt, x.end());
        processInBlocks (*module, first);
        module->setParameter (to.index, to.value);
        processInBlocks (*module, second);

        std::vector<double> across (first.end() - 1, first.end());
        across.insert (across.end(), second.begin(), second.begin() + settled);

        return { largestStep ({ first.begin() + settled, first.end() }),
                 largestStep ({ second.end() - 2 * settled, second.end() }),
                 largestStep (across) };
    }

    /** One parameter jump: the settings made first, then the value before and after it. */
    struct Jump { const char* what; std::vector<Setting> base; Setting from, to; };

    /** Every jump glides: `stepsAroundChange` finds it smooth. */
    inline void expectJumpsGlide (const ModuleFactory& create, const std::vector<Jump>& jumps)
    {
        for (const auto& c : jumps)
        {
            const auto steps = stepsAroundChange (create, c.base, c.from, c.to);
            EXPECT_TRUE (steps.isSmooth()) << c.what << ": " << steps.before << " / " << steps.across << " / " << steps.after;
        }
    }

    /** Bad arguments leave the block alone; a bad parameter index is ignored and has no description. */
    inline void expectArgumentChecks (Quorvex::CppModuleProcessor& module)
    {
        module.prepare (48000.0, 128);
        ChannelBlock block (2, 16, 0.5);

        module.process (nullptr, 2, 16);
        module.process (block.channels(), 0, 16);
        module.process (block.channels(), -1, 16);
        module.process (block.channels(), 2, 0);
        module.process (block.channels(), 2, -5);
        module.applyOutputCeiling (nullptr, 2, 16, 48000.0);
        module.applyOutputCeiling (block.channels(), 0, 16, 48000.0);
        module.applyOutputCeiling (block.channels(), 2, 0, 48000.0);

        for (const auto& channel : block.data)
            for (const auto y : channel)
                EXPECT_EQ (y, 0.5);

        const auto n = module.getNumParameters();
        module.setParameter (-1, 1.0f);
        module.setParameter (n, 1.0f);

        auto info = std::make_unique<Quorvex::CppModuleParameterInfo>();
        EXPECT_FALSE (module.getParameterInfo (n, info.get()));
        EXPECT_FALSE (module.getParameterInfo (-1, info.get()));
        EXPECT_TRUE (module.getParameterInfo (n - 1, info.get()));
    }

    /** Processing after prepare with ramps running, parameter changes, processing after a
        reset, a never-prepared module and the output ceiling neither allocate nor lock.
    */
    inline void expectRealtimeSafeProcessing (const ModuleFactory& create, std::vector<Setting> settings)
    {
        auto fresh = create();
        auto module = create();
        module->prepare (48000.0, 256);
        ChannelBlock block (2, 256, 0.25);

        expectRealtimeSafe ([&]
        {
            for (const auto& s : settings)
                module->setParameter (s.index, s.value);

            module->process (block.channels(), 2, 256);
            module->applyOutputCeiling (block.channels(), 2, 256, 48000.0);
            module->process (block.channels(), 2, 256);

            for (const auto& s : settings)
                module->setParameter (s.index, s.value * 0.5f);

            module->reset();
            module->process (block.channels(), 2, 256);
            fresh->process (block.channels(), 1, 256);
        });
    }

    /** The module API answers every saturation module gives: stereo, no sidechain, no
        latency or tail, oversampling by 2, 4, 8 and 16.
    */
    inline void expectSaturationModuleAnswers (const Quorvex::CppModuleProcessor& module)
    {
        EXPECT_STREQ (module.getCategory(), "Saturation & Crunch");
        EXPECT_EQ (module.getNumInputChannels(), 2);
        EXPECT_EQ (module.getNumOutputChannels(), 2);
        EXPECT_FALSE (module.hasSidechainInput());
        EXPECT_EQ (module.getSidechainLeftChannel(), -1);
        EXPECT_EQ (module.getSidechainRightChannel(), -1);
        EXPECT_FALSE (module.hasGainReductionOutput());
        EXPECT_EQ (module.getNumOutputParameters(), 0);
        EXPECT_TRUE (module.supportsOversampling());
        ASSERT_EQ (module.getNumOversamplingFactors(), 4);

        for (const auto& [choice, factor] : { std::pair { 0, 2 }, { 1, 4 }, { 2, 8 }, { 3, 16 }, { 4, 1 }, { -1, 1 } })
            EXPECT_EQ (module.getOversamplingFactor (choice), factor) << choice;

        EXPECT_EQ (module.getLatencySamples(), 0);
        EXPECT_EQ (module.getProcessingLatencySamples(), 0);
        EXPECT_EQ (module.getTailLengthSeconds(), 0.0);
    }

    /** The parameter ids of a module, in index order. */
    inline std::vector<std::string> parameterIds (const Quorvex::CppModuleProcessor& module)
    {
        std::vector<std::string> ids;
        auto info = std::make_unique<Quorvex::CppModuleParameterInfo>();

        for (int p = 0; module.getParameterInfo (p, info.get()); ++p)
            ids.push_back (info->paramId);

        return ids;
    }
}
