/*
 * Makes and destroys the three FFTW plans of one transform size as a unit, planning on scratch
 * arrays that are freed on return, so the plans have to be run through FFTW's new-array calls.
 */
#include "modules/eq/linear-phase/RealFftPlanner.h"

#include <initializer_list>

namespace Quorvex::CppFx::RealFftPlanner
{

namespace
{
    struct FftwArray
    {
        explicit FftwArray (int numDoubles) : data (fftw_alloc_real ((size_t) numDoubles)) {}
        ~FftwArray() { fftw_free (data); }
        FftwArray (const FftwArray&) = delete;
        FftwArray& operator= (const FftwArray&) = delete;

        double* data;
    };
}

void PlanSet::destroy() noexcept
{
    for (auto* plan : { &forward, &inverse, &inverseInPlace })
    {
        if (*plan != nullptr)
            fftw_destroy_plan (*plan);

        *plan = nullptr;
    }
}

PlanSet makePlans (int order, unsigned flags)
{
    PlanSet plans;

    if (order < lowestOrder || order > highestOrder)
        return plans;

    const int n = 1 << order;
    // A spectrum of n/2 + 1 complex bins takes n + 2 doubles: for order 4, n is 16 and each array
    // holds 18.
    FftwArray real (n + 2), complex (n + 2);

    if (real.data == nullptr || complex.data == nullptr)
        return plans;

    auto* spectrum = reinterpret_cast<fftw_complex*> (complex.data);

    plans.forward = fftw_plan_dft_r2c_1d (n, real.data, spectrum, flags | FFTW_PRESERVE_INPUT);
    plans.inverse = fftw_plan_dft_c2r_1d (n, spectrum, real.data, flags | FFTW_DESTROY_INPUT);
    plans.inverseInPlace =
        fftw_plan_dft_c2r_1d (n, spectrum, reinterpret_cast<double*> (spectrum), flags | FFTW_DESTROY_INPUT);

    // One failed plan discards the others, so the caller gets either three plans or none.
    if (! plans.isComplete())
        plans.destroy();

    return plans;
}

} // namespace Quorvex::CppFx::RealFftPlanner
