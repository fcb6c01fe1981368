#pragma once

#include "modules/api/CppModuleProcessor.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace QeltaTest
{
    /** How long a module rings after an impulse until it stays 60 dB below its loudest:
        the module is prepared at the rate, left to settle in silence for a while (smoothed
        controls reach their targets), then given a unit impulse on both channels; its
        output is measured in 10 ms windows (RMS over both channels) for at most
        `maximumSeconds`. Returns the end of the last window above the limit, in seconds.
    */
    inline double impulseDecaySeconds (Quorvex::CppModuleProcessor& module, double sampleRate,
                                       double maximumSeconds = 30.0, double settleSeconds = 2.0)
    {
        constexpr int blockSize = 256;
        module.prepare (sampleRate, blockSize);

        const auto impulseAt = (long long) (settleSeconds * sampleRate);
        const auto end = impulseAt + (long long) (maximumSeconds * sampleRate);
        const auto window = (int) (0.01 * sampleRate);

        std::vector<double> left (blockSize), right (blockSize), windows;
        double energy = 0.0;
        int count = 0;

        for (long long position = 0; position < end; position += blockSize)
        {
            for (int i = 0; i < blockSize; ++i)
                left[(size_t) i] = right[(size_t) i] = position + i == impulseAt ? 1.0 : 0.0;

            double* channels[] { left.data(), right.data() };
            module.process (channels, 2, blockSize);

            for (int i = 0; i < blockSize; ++i)
            {
                if (position + i < impulseAt)
                    continue;

                energy += left[(size_t) i] * left[(size_t) i] + right[(size_t) i] * right[(size_t) i];

                if (++count == window)
                {
                    windows.push_back (std::sqrt (energy / (2.0 * window)));
                    energy = 0.0;
                    count = 0;
                }
            }
        }

        const auto loudest = windows.empty() ? 0.0 : *std::max_element (windows.begin(), windows.end());
        const auto limit = loudest * std::pow (10.0, -60.0 / 20.0);
        size_t last = 0;

        for (size_t i = 0; i < windows.size(); ++i)
            if (windows[i] > limit)
                last = i + 1;

        return (double) last * 0.01;
    }
}
