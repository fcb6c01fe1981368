#pragma once

#include <array>
#include <cstdint>

namespace Quorvex::Airwindows
{

/** A private replica of the C library's additive-feedback generator (the glibc
    rand()/srand() sequence). The ported effects draw their start values (modulation
    phases, noise seeds) from their own copy, so instances never share or disturb the
    process-wide generator, and a given seed gives the same values on every platform.
*/
class SeededRandom
{
public:
    static constexpr int32_t maximumValue = 2147483647;

    explicit SeededRandom (uint32_t seed = 1) noexcept
    {
        // The generator's own start-up: a Lehmer sequence fills 31 words, then 310
        // outputs are thrown away.
        std::array<int64_t, 31> start {};
        start[0] = seed == 0 ? 1 : (int64_t) (int32_t) seed;

        for (int i = 1; i < 31; ++i)
        {
            auto word = (16807 * start[(size_t) i - 1]) % 2147483647;

            if (word < 0)
                word += 2147483647;

            start[(size_t) i] = word;
        }

        for (int i = 0; i < 31; ++i)
            ring[(size_t) i] = (uint32_t) start[(size_t) i];

        for (int i = 31; i < 34; ++i)
            ring[(size_t) i] = ring[(size_t) i - 31];

        position = 0; // ring[position] is the oldest word (index i - 34)

        for (int i = 34; i < 344; ++i)
            next();
    }

    /** The next value, in [0, maximumValue]. */
    int32_t next() noexcept
    {
        // word[i] = word[i - 31] + word[i - 3]; the ring holds the last 34 words.
        const auto word = ring[(size_t) (position + 3) % 34] + ring[(size_t) (position + 31) % 34];
        ring[(size_t) position] = word;
        position = (position + 1) % 34;
        return (int32_t) (word >> 1);
    }

private:
    std::array<uint32_t, 34> ring {};
    int position = 0;
};

} // namespace Quorvex::Airwindows
