#pragma once

#include "modules/api/CppModuleProcessor.h"
#include "support/ModuleTestSupport.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

// What the tests of the dynamics modules share: signals, a block-wise renderer, and the
// argument and real-time checks every module must pass.
namespace QeltaTest::Dynamics
{
    constexpr double pi = juce::MathConstants<double>::pi;

    struct Setting { int index; float value; };

    inline void applySettings (Quorvex::CppModuleProcessor& module, std::initializer_list<Setting> settings)
    {
        for (const auto& s : settings)
            module.setParameter (s.index, s.value);
    }

    /** A deterministic noise in [-1, 1]. */
    struct Noise
    {
        unsigned state = 12345u;
        double next() { state = state * 1664525u + 1013904223u; return (double) (state >> 8) / 8388607.5 - 1.0; }
    };

    /** A signal as a function of channel and sample index. */
    using Signal = std::function<double (int channel, int n)>;

    inline Signal sine (double frequencyHz, double amplitude, double rate)
    {
        return [=] (int, int n) { return amplitude * std::sin (2.0 * pi * frequencyHz * n / rate); };
    }

    inline Signal constant (double value)
    {
        return [=] (int, int) { return value; };
    }

    /** `before` up to sample `at`, then `after`. */
    inline Signal step (Signal before, Signal after, int at)
    {
        return [=] (int ch, int n) { return n < at ? before (ch, n) : after (ch, n); };
    }

    /** Every channel of a run, concatenated over its blocks; `input` holds what went in. */
    struct Rendered
    {
        std::vector<std::vector<double>> output, input;

        const std::vector<double>& operator[] (size_t channel) const { return output[channel]; }
        size_t size() const { return output.empty() ? 0 : output[0].size(); }
    };

    /** Runs `numSamples` samples of a signal through a module in blocks. The signal fills
        the first `numInputChannels` channels; further channels start at `fill`.
    */
    inline Rendered render (Quorvex::CppModuleProcessor& module, const Signal& signal, int numSamples,
                            int numChannels = 2, int blockSize = 128, int numInputChannels = 2,
                            double fill = 0.0, int firstSample = 0)
    {
        Rendered result;
        result.output.assign ((size_t) numChannels, {});
        result.input.assign ((size_t) numChannels, {});

        for (int done = 0; done < numSamples; done += blockSize)
        {
            const int n = std::min (blockSize, numSamples - done);
            ChannelBlock block (numChannels, n, fill);

            for (int ch = 0; ch < std::min (numChannels, numInputChannels); ++ch)
                for (int i = 0; i < n; ++i)
                    block.data[(size_t) ch][(size_t) i] = signal (ch, firstSample + done + i);

            for (int ch = 0; ch < numChannels; ++ch)
                result.input[(size_t) ch].insert (result.input[(size_t) ch].end(), block.data[(size_t) ch].begin(), block.data[(size_t) ch].end());

            module.process (block.channels(), numChannels, n);

            for (int ch = 0; ch < numChannels; ++ch)
                result.output[(size_t) ch].insert (result.output[(size_t) ch].end(), block.data[(size_t) ch].begin(), block.data[(size_t) ch].end());
        }

        return result;
    }

    /** Largest magnitude of the samples [from, to) of a channel; infinity when one is not finite. */
    inline double peak (const std::vector<double>& samples, size_t from = 0, size_t to = SIZE_MAX)
    {
        double largest = 0.0;

        for (size_t i = from; i < std::min (to, samples.size()); ++i)
        {
            if (! std::isfinite (samples[i]))
                return INFINITY;

            largest = std::max (largest, std::abs (samples[i]));
        }

        return largest;
    }

    inline double minimum (const std::vector<double>& samples, size_t from = 0, size_t to = SIZE_MAX)
    {
        double smallest = INFINITY;

        for (size_t i = from; i < std::min (to, samples.size()); ++i)
            smallest = std::min (smallest, samples[i]);

        return smallest;
    }

    /** The parameter record of an index, zero-filled first. */
    inline std::unique_ptr<Quorvex::CppModuleParameterInfo> parameterInfo (const Quorvex::CppModuleProcessor& module, int index)
    {
        auto info = std::make_unique<Quorvex::CppModuleParameterInfo>();
        std::memset (static_cast<void*> (info.get()), 0, sizeof (*info));
        EXPECT_TRUE (module.getParameterInfo (index, info.get())) << index;
        return info;
    }

    /** Calls that must touch nothing: a null array and counts of 0 or less; a bad
        parameter index is ignored and has no record.
    */
    inline void expectArgumentChecks (Quorvex::CppModuleProcessor& module, int numChannels)
    {
        module.prepare (48000.0, 128);
        ChannelBlock block (numChannels, 16, 0.5);

        module.process (nullptr, numChannels, 16);
        module.process (block.channels(), 0, 16);
        module.process (block.channels(), -1, 16);
        module.process (block.channels(), numChannels, 0);
        module.process (block.channels(), numChannels, -5);

        for (const auto& channel : block.data)
            for (const auto y : channel)
                EXPECT_EQ (y, 0.5);

        const auto n = module.getNumParameters();
        module.setParameter (-1, 1.0f);
        module.setParameter (n, 1.0f);

        auto info = std::make_unique<Quorvex::CppModuleParameterInfo>();
        EXPECT_FALSE (module.getParameterInfo (n, info.get()));
        EXPECT_FALSE (module.getParameterInfo (-1, info.get()));
    }

    /** process after prepare, with parameter changes, after reset and on a module never
        prepared, neither allocates nor locks.
    */
    template <typename Module>
    void expectRealtimeSafeProcessing (std::initializer_list<Setting> settings, int numChannels)
    {
        Module fresh;
        Module module;
        module.prepare (48000.0, 256);
        applySettings (module, settings);

        ChannelBlock block (numChannels, 256, 0.0);
        Noise noise;

        for (auto& channel : block.data)
            for (auto& x : channel)
                x = noise.next();

        expectRealtimeSafe ([&]
        {
            module.process (block.channels(), numChannels, 256);
            for (const auto& s : settings)
                module.setParameter (s.index, s.value * 0.5f);
            module.process (block.channels(), numChannels, 256);
            module.applyOutputCeiling (block.channels(), numChannels, 256, 48000.0);
            module.reset();
            module.process (block.channels(), numChannels, 256);
            fresh.process (block.channels(), 1, 256);
        });
    }

    /** What a module answers for one of its output parameters (its meters). */
    struct OutputParameter { const char* id; const char* name; int secondary, group, channel; };

    /** The module reports exactly these output parameters, in this order: the record of
        each, its channel, and no record past the last.
    */
    inline void expectOutputParameters (const Quorvex::CppModuleProcessor& module, const std::vector<OutputParameter>& outputs)
    {
        const auto count = (int) outputs.size();

        for (int i = 0; i < count; ++i)
        {
            Quorvex::CppModuleOutputParameterInfo info;
            ASSERT_TRUE (module.getOutputParameterInfo (i, &info));
            EXPECT_STREQ (info.paramId, outputs[(size_t) i].id);
            EXPECT_STREQ (info.name, outputs[(size_t) i].name);
            EXPECT_EQ (info.isSecondaryMeter, outputs[(size_t) i].secondary);
            EXPECT_EQ (info.meterGroup, outputs[(size_t) i].group);
            EXPECT_EQ (info.channel, outputs[(size_t) i].channel);
            EXPECT_EQ (module.getOutputParameterChannel (i), outputs[(size_t) i].channel);
        }

        Quorvex::CppModuleOutputParameterInfo none;
        EXPECT_FALSE (module.getOutputParameterInfo (count, &none));
    }

    //==============================================================================
    /** Drives a module block by block with signals of the absolute sample index; the
        settings are made before prepare, so runs start settled on them.
    */
    template <typename Module>
    struct BlockDriver
    {
        using Source = std::function<double (int n)>;

        explicit BlockDriver (std::initializer_list<Setting> settings, double sampleRate, int blockSize)
            : block (blockSize)
        {
            apply (settings);
            module.prepare (sampleRate, blockSize);
        }

        void apply (std::initializer_list<Setting> settings) { applySettings (module, settings); }

        /** Runs numSamples through blocks of `blockChannels` channels, the first of them (at
            most four) filled from `sources` (main pair, then sidechain), of which the module
            processes `numChannels`; `take` gets each processed block and its length.
        */
        template <typename Take>
        void run (int numSamples, const Source (&sources)[4], int blockChannels, int numChannels, Take&& take)
        {
            for (int done = 0; done < numSamples; done += block)
            {
                const auto n = std::min (block, numSamples - done);
                ChannelBlock b (blockChannels, n, 0.0);

                for (int i = 0; i < n; ++i)
                    for (int c = 0; c < std::min (blockChannels, 4); ++c)
                        b.data[(size_t) c][(size_t) i] = sources[c] (position + i);

                module.process (b.channels(), numChannels, n);
                position += n;
                take (b, n);
            }
        }

        Module module;
        int block;
        int position = 0;
    };
}
