#pragma once

#include <limits>

/** Two channels' samples as the two lanes of one vector register (GCC and Clang vector
    extension), so that a pair of channels sharing coefficients runs as one filter, and the
    lane-wise helpers that such code needs.
*/
namespace Quorvex::Dsp
{

using SamplePair = double __attribute__ ((vector_size (2 * sizeof (double))));
using SamplePairMask = long long __attribute__ ((vector_size (2 * sizeof (long long))));

/** Per lane: `whereTrue` where the mask is set (all ones), else `whereFalse`. */
inline SamplePair select (SamplePairMask mask, SamplePair whereTrue, SamplePair whereFalse) noexcept
{
    return (SamplePair) (((SamplePairMask) whereTrue & mask) | ((SamplePairMask) whereFalse & ~mask));
}

/** Per lane: |x|. */
inline SamplePair absolute (SamplePair x) noexcept
{
    return (SamplePair) ((SamplePairMask) x & (SamplePairMask) { 0x7fffffffffffffffLL, 0x7fffffffffffffffLL });
}

/** Per lane: values below the smallest normal double become 0, so decaying tails end in
    silence instead of in denormals.
*/
inline SamplePair flushSubnormals (SamplePair x) noexcept
{
    constexpr double smallestNormal = std::numeric_limits<double>::min();
    return (SamplePair) ((SamplePairMask) x & (absolute (x) >= (SamplePair) { smallestNormal, smallestNormal }));
}

/** Per lane: values below a level (in magnitude) become 0. */
inline SamplePair flushBelow (SamplePair x, SamplePair levels) noexcept
{
    return (SamplePair) ((SamplePairMask) x & ~(SamplePairMask) (absolute (x) < levels));
}

} // namespace Quorvex::Dsp
