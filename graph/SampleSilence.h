#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Quorvex
{

/** Whether every sample is +0.0 (all bits clear): a -0.0 does not count as silence, since
    adding it is not always a no-op. What the render takes for a silent channel. */
template <typename FloatType> bool holdsPositiveZerosOnly (const FloatType* samples, int numSamples) noexcept
{
    using Bits = std::conditional_t<sizeof (FloatType) == 8, std::uint64_t, std::uint32_t>;
    constexpr int run = 16;
    int i = 0;

    for (; i + run <= numSamples; i += run)
    {
        Bits any = 0;

        for (int k = 0; k < run; ++k)
        {
            Bits bits;
            std::memcpy (&bits, samples + i + k, sizeof (bits));
            any |= bits;
        }

        if (any != 0)
            return false;
    }

    for (; i < numSamples; ++i)
    {
        Bits bits;
        std::memcpy (&bits, samples + i, sizeof (bits));

        if (bits != 0)
            return false;
    }

    return true;
}

} // namespace Quorvex
