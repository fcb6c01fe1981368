#pragma once

#include "modules/api/CppModuleProcessor.h"
#include "support/ModuleTestSupport.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace QeltaTest::Modulation
{
    struct Setting { int index; float value; };

    /** Rates the modules must stay well-behaved at. */
    inline const std::vector<double> testRates { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };

    /** A deterministic noise in [-1, 1]. */
    struct Noise
    {
        unsigned state = 12345u;
        double next() { state = state * 1664525u + 1013904223u; return (double) (state >> 8) / 8388607.5 - 1.0; }
    };

    /** Fills every channel of a block with the noise, channel after channel. */
    inline void fillWithNoise (ChannelBlock& block)
    {
        Noise noise;

        for (auto& channel : block.data)
            for (auto& x : channel)
                x = noise.next();
    }

    /** Processes one block of noise (its own on each side) in a prepared module and
        expects the output to equal the input within 1e-15.
    */
    inline void expectPassesTheInput (Quorvex::CppModuleProcessor& module, int numSamples)
    {
        ChannelBlock block (2, numSamples, 0.0);
        fillWithNoise (block);

        const auto input = block.data;
        module.process (block.channels(), 2, numSamples);

        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < (size_t) numSamples; ++i)
                EXPECT_NEAR (block.data[c][i], input[c][i], 1e-15);
    }

    /** Processes one block with the same noise on both sides in a prepared module and
        returns the largest difference between left and right output.
    */
    inline double sideDifferenceForSameNoise (Quorvex::CppModuleProcessor& module, int numSamples)
    {
        Noise noise;
        ChannelBlock block (2, numSamples, 0.0);
        for (size_t i = 0; i < (size_t) numSamples; ++i)
            block.data[0][i] = block.data[1][i] = noise.next();

        module.process (block.channels(), 2, numSamples);
        double difference = 0.0;
        for (size_t i = 0; i < (size_t) numSamples; ++i)
            difference = std::max (difference, std::abs (block.data[0][i] - block.data[1][i]));
        return difference;
    }

    /** Runs a module for `seconds` on a harsh input (full-scale noise, then a full-scale
        square at a low frequency, then silence) in blocks of 128 and returns the largest
        output magnitude; a non-finite output sample returns infinity.
    */
    inline double largestOutput (Quorvex::CppModuleProcessor& module, double rate, double seconds)
    {
        const int total = (int) (rate * seconds);
        Noise noise;
        ChannelBlock block (2, 128, 0.0);
        double largest = 0.0;

        for (int done = 0; done < total; done += 128)
        {
            for (int i = 0; i < 128; ++i)
            {
                const int n = done + i;
                const double x = n < total / 3 ? noise.next()
                               : n < 2 * total / 3 ? ((n / 200) % 2 == 0 ? 1.0 : -1.0)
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

    /** Argument checks every modulation module shares: nothing is touched for a null
        array, counts of 0 or less or a null left channel; a bad parameter index is
        ignored and has no description.
    */
    inline void expectArgumentChecks (Quorvex::CppModuleProcessor& module)
    {
        module.prepare (48000.0, 128);
        ChannelBlock block (2, 16, 0.5);

        module.process (nullptr, 2, 16);
        module.process (block.channels(), 0, 16);
        module.process (block.channels(), 2, 0);
        module.process (block.channels(), -1, 16);

        auto* left = block.pointers[0];
        block.pointers[0] = nullptr;
        module.process (block.channels(), 2, 16);
        block.pointers[0] = left;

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

    /** process after prepare, after reset (re-initialising) and on a module never
        prepared neither allocates nor locks.
    */
    template <typename Module>
    void expectRealtimeSafeProcessing (std::initializer_list<Setting> settings)
    {
        Module fresh;
        Module module;
        module.prepare (48000.0, 256);

        for (const auto& s : settings)
        {
            module.setParameter (s.index, s.value);
            fresh.setParameter (s.index, s.value);
        }

        ChannelBlock block (2, 256, 0.25);
        Quorvex::CppModuleTimeInfo position;
        position.flags = Quorvex::CppModuleTimeInfo::hasBpmFlag | Quorvex::CppModuleTimeInfo::hasPpqPositionFlag;
        position.isPlaying = 1;
        position.ppqPosition = 3.3;

        expectRealtimeSafe ([&]
        {
            module.process (block.channels(), 2, 256);
            module.processWithPosition (block.channels(), 2, 256, &position);
            for (const auto& s : settings)
                module.setParameter (s.index, s.value * 0.5f);
            module.reset();
            module.process (block.channels(), 2, 256);
            fresh.process (block.channels(), 1, 256);
        });
    }

    /** Renders `numSamples` of stereo noise through a prepared module in blocks of the
        given lengths (in turn, over again), each handed the position of a host's transport
        playing from zero at 120 bpm as a host hands it at the block's start; returns the
        output, both channels one after the other. */
    inline std::vector<double> renderAlongTheTransport (Quorvex::CppModuleProcessor& module, double rate, int numSamples,
                                                        const std::vector<int>& lengths)
    {
        std::vector<double> output;
        ChannelBlock input (2, numSamples, 0.0);
        fillWithNoise (input);
        std::vector<double> left = input.data[0], right = input.data[1];

        for (int done = 0, k = 0; done < numSamples; ++k)
        {
            const auto n = std::min (lengths[(size_t) k % lengths.size()], numSamples - done);
            Quorvex::CppModuleTimeInfo position;
            position.flags = Quorvex::CppModuleTimeInfo::hasBpmFlag | Quorvex::CppModuleTimeInfo::hasPpqPositionFlag;
            position.bpm = 120.0;
            position.isPlaying = 1;
            position.ppqPosition = (double) done / rate * 2.0;
            double* channels[] { left.data() + done, right.data() + done };
            module.processWithPosition (channels, 2, n, &position);
            done += n;
        }

        output = left;
        output.insert (output.end(), right.begin(), right.end());
        return output;
    }

    /** The largest difference between two renders of the same length (infinity when their
        lengths differ). */
    inline double largestDifference (const std::vector<double>& a, const std::vector<double>& b)
    {
        if (a.size() != b.size())
            return INFINITY;

        double largest = 0.0;

        for (size_t i = 0; i < a.size(); ++i)
            largest = std::max (largest, std::abs (a[i] - b[i]));

        return largest;
    }

    /** A module locked to the host's tempo renders the same whatever the lengths of the
        blocks its position comes with: a second of noise in blocks of 1024, of 1, of 33 and
        of changing lengths, each the same to the bit. `makeModule` makes one prepared for
        blocks of 1024 and set up. */
    template <typename MakeModule>
    void expectTheSameWhereverTheHostsBlocksStart (double rate, MakeModule&& makeModule)
    {
        const auto render = [&] (const std::vector<int>& lengths) {
            auto module = makeModule();
            return renderAlongTheTransport (*module, rate, (int) rate, lengths);
        };

        const auto reference = render ({ 1024 });

        for (const auto& lengths : { std::vector<int> { 1 }, std::vector<int> { 33 }, std::vector<int> { 700, 3, 1024, 64, 1, 333 } })
            EXPECT_EQ (largestDifference (render (lengths), reference), 0.0) << "blocks of " << lengths[0];
    }

    /** A setting changed at a sample of a render. */
    struct TimedSetting { int at; int index; float value; };

    /** How far a module strays from a plain per-sample model of its processing: renders
        `seconds` of stereo noise (bursts over a quiet bed, its own on each side) through
        both in blocks of uneven sizes, changing the settings at their samples (the module
        first, then the model's `parameterChanged (index)`), and returns the largest
        difference over the peak of the model's output. The model's
        `process (left, right, numSamples)` renders a block in place.
    */
    template <typename Model>
    double relativeDifferenceFromModel (Quorvex::CppModuleProcessor& module, Model& model, double rate,
                                        double seconds, const std::vector<TimedSetting>& changes)
    {
        const int total = (int) (rate * seconds);
        constexpr int blockSizes[] { 128, 61, 128, 7, 100, 128, 1 };
        Noise noise;
        ChannelBlock block (2, 128, 0.0), expected (2, 128, 0.0);
        double peak = 0.0, difference = 0.0;
        int blockIndex = 0;

        for (int done = 0; done < total;)
        {
            auto length = std::min (blockSizes[blockIndex++ % 7], total - done);

            for (const auto& change : changes)
                if (change.at == done)
                {
                    module.setParameter (change.index, change.value);
                    model.parameterChanged (change.index);
                }
                else if (change.at > done && change.at < done + length)
                {
                    length = change.at - done;
                }

            for (int i = 0; i < length; ++i)
            {
                const auto level = ((done + i) / 4800) % 2 == 0 ? 1.0 : 0.01;
                expected.data[0][(size_t) i] = block.data[0][(size_t) i] = level * noise.next();
                expected.data[1][(size_t) i] = block.data[1][(size_t) i] = level * noise.next();
            }

            module.process (block.channels(), 2, length);
            model.process (expected.data[0].data(), expected.data[1].data(), length);

            for (size_t c = 0; c < 2; ++c)
                for (size_t i = 0; i < (size_t) length; ++i)
                {
                    peak = std::max (peak, std::abs (expected.data[c][i]));
                    difference = std::max (difference, std::abs (block.data[c][i] - expected.data[c][i]));
                }

            done += length;
        }

        return peak > 0.0 ? difference / peak : difference;
    }

    /** A render compared with a model: the rate, the settings before prepare and the changes. */
    struct ModelCase
    {
        const char* what;
        double rate;
        std::vector<Setting> initial;
        std::vector<TimedSetting> changes;
    };

    /** For each case, a prepared module renders three seconds within 1e-9 of the peak of
        its model, made as `Model (module, rate)` once the module is prepared.
    */
    template <typename Module, typename Model>
    void expectRendersAsModel (const std::vector<ModelCase>& cases)
    {
        for (const auto& c : cases)
        {
            Module module;

            for (const auto& s : c.initial)
                module.setParameter (s.index, s.value);

            module.prepare (c.rate, 128);
            Model model (module, c.rate);

            EXPECT_LT (relativeDifferenceFromModel (module, model, c.rate, 3.0, c.changes), 1.0e-9) << c.what;
        }
    }

    inline std::vector<std::string> linkedLists (const Quorvex::CppModuleProcessor& module, int index)
    {
        auto info = std::make_unique<Quorvex::CppModuleParameterInfo>();
        std::memset (static_cast<void*> (info.get()), 0, sizeof (*info));
        module.getParameterInfo (index, info.get());
        std::vector<std::string> ids;

        for (int i = 0; i < info->numVisibilityEntries; ++i)
            ids.push_back (info->visibilityEntries[i].paramIds[0]);

        return ids;
    }
}
