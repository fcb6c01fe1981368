#pragma once

#include <vector>

namespace QeltaTest
{
    /** A block of channels of samples, all starting at one value, with the array of
        channel pointers that a module's `process` takes. Tests may null entries of
        `pointers` to hand the module a missing channel.
    */
    struct ChannelBlock
    {
        ChannelBlock (int numChannels, int numSamples, double value = 1.0)
            : data ((size_t) numChannels, std::vector<double> ((size_t) numSamples, value))
        {
            for (auto& channel : data)
                pointers.push_back (channel.data());
        }

        // The pointers point into this block's own data: a copy would alias it.
        ChannelBlock (const ChannelBlock&) = delete;
        ChannelBlock& operator= (const ChannelBlock&) = delete;

        double** channels()         { return pointers.data(); }
        int numChannels() const     { return (int) data.size(); }
        int numSamples() const      { return data.empty() ? 0 : (int) data[0].size(); }

        std::vector<std::vector<double>> data;
        std::vector<double*> pointers;
    };
}
