#pragma once

#include <fftw3.h>

namespace Quorvex::CppFx::RealFftPlanner
{

/** The orders RealFft makes transforms for. */
constexpr int lowestOrder = 4;
constexpr int highestOrder = 16;

/** Sizes up to 2^12 are measured, larger ones estimated. Measuring is what makes the
    convolvers' small transforms fast, and it is done when the product is built: the plans
    measured then are compiled in as FFTW wisdom (see RealFftWisdom.h), so an instance only
    looks them up.
*/
constexpr int largestMeasuredOrder = 12;

/** The planner flags of one order, without FFTW_WISDOM_ONLY. Buffered algorithms
    allocate while they run, so none are used: the plans run on the audio thread.
*/
constexpr unsigned flagsForOrder (int order) noexcept
{
    return (order <= largestMeasuredOrder ? FFTW_MEASURE : FFTW_ESTIMATE) | FFTW_NO_BUFFERING;
}

/** The three plans of one size. */
struct PlanSet
{
    fftw_plan forward = nullptr;        // real -> spectrum, input preserved
    fftw_plan inverse = nullptr;        // spectrum -> real, out of place
    fftw_plan inverseInPlace = nullptr; // spectrum -> real in the spectrum's array

    bool isComplete() const noexcept { return forward != nullptr && inverse != nullptr && inverseInPlace != nullptr; }

    /** Destroys the plans that exist; the caller holds the planning lock. */
    void destroy() noexcept;
};

/** Makes the plans of 2^order points with `flags` on aligned arrays of its own (planning
    by measurement overwrites them). The caller holds the process's planning lock. An
    incomplete set (FFTW_WISDOM_ONLY without the wisdom, or out of memory) is destroyed
    and returned empty.

    The build-time wisdom is recorded by this same function: whatever it plans must stay
    the same problem for FFTW (sizes, flags, in-place or not, alignment) at build time and
    at run time, or the wisdom no longer matches.
*/
PlanSet makePlans (int order, unsigned flags);

} // namespace Quorvex::CppFx::RealFftPlanner
