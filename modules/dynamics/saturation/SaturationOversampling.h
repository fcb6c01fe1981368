#pragma once

/** The oversampling choices the saturation modules offer their node: 2x, 4x, 8x and 16x.
    A choice outside the list runs at the host rate.
*/
namespace Quorvex::CppFx::Saturation
{

constexpr int numOversamplingFactors = 4;

constexpr int oversamplingFactorForChoice (int choice) noexcept
{
    return choice >= 0 && choice < numOversamplingFactors ? 2 << choice : 1;
}

static_assert (oversamplingFactorForChoice (0) == 2 && oversamplingFactorForChoice (3) == 16
                && oversamplingFactorForChoice (4) == 1 && oversamplingFactorForChoice (-1) == 1);

} // namespace Quorvex::CppFx::Saturation
