#include "modules/eq/linear-phase/RealFft.h"

#include <fftw3.h>

#include <array>

namespace Quorvex::CppFx
{

namespace
{
    constexpr int lowestOrder = 4;
    constexpr int highestOrder = 16;

    /** Small sizes are measured (a few milliseconds, once per process); large ones are
        estimated, so the first module of a process is not held up by planning.
    */
    constexpr int largestMeasuredSize = 4096;

    struct FftwArray
    {
        explicit FftwArray (int numDoubles) : data (fftw_alloc_real ((size_t) numDoubles)) {}
        ~FftwArray() { fftw_free (data); }
        FftwArray (const FftwArray&) = delete;
        FftwArray& operator= (const FftwArray&) = delete;

        double* data;
    };
}

struct RealFft::Plans
{
    fftw_plan forwardPlan = nullptr;
    fftw_plan inversePlan = nullptr;
    fftw_plan inverseInPlacePlan = nullptr;

    ~Plans()
    {
        const std::lock_guard<std::mutex> lock (getPlanningMutex());

        for (auto plan : { forwardPlan, inversePlan, inverseInPlacePlan })
            if (plan != nullptr)
                fftw_destroy_plan (plan);
    }

    bool isComplete() const noexcept
    {
        return forwardPlan != nullptr && inversePlan != nullptr && inverseInPlacePlan != nullptr;
    }
};

std::mutex& RealFft::getPlanningMutex() noexcept
{
    static std::mutex mutex;
    return mutex;
}

RealFft::RealFft (int newSize, std::unique_ptr<Plans> newPlans) noexcept
    : size (newSize), plans (std::move (newPlans))
{
}

RealFft::~RealFft() = default;

std::shared_ptr<const RealFft> RealFft::create (int order)
{
    const int n = 1 << order;
    // Buffered algorithms allocate while they run: the plans are used on the audio thread.
    const unsigned flags = (n <= largestMeasuredSize ? FFTW_MEASURE : FFTW_ESTIMATE) | FFTW_NO_BUFFERING;

    // Planning with FFTW_MEASURE overwrites the arrays: plan on arrays of our own.
    FftwArray real (n + 2), complex (n + 2);

    if (real.data == nullptr || complex.data == nullptr)
        return nullptr;

    auto plans = std::make_unique<Plans>();

    {
        const std::lock_guard<std::mutex> lock (getPlanningMutex());
        auto* spectrum = reinterpret_cast<fftw_complex*> (complex.data);

        plans->forwardPlan = fftw_plan_dft_r2c_1d (n, real.data, spectrum, flags | FFTW_PRESERVE_INPUT);
        plans->inversePlan = fftw_plan_dft_c2r_1d (n, spectrum, real.data, flags | FFTW_DESTROY_INPUT);
        plans->inverseInPlacePlan = fftw_plan_dft_c2r_1d (n, spectrum, reinterpret_cast<double*> (spectrum),
                                                          flags | FFTW_DESTROY_INPUT);
    }

    if (! plans->isComplete())
        return nullptr;

    return std::shared_ptr<const RealFft> (new RealFft (n, std::move (plans)));
}

std::shared_ptr<const RealFft> RealFft::get (int order)
{
    if (order < lowestOrder || order > highestOrder)
        return nullptr;

    // One slot per order, each made on first use under the static's own guard.
    struct Cache
    {
        std::array<std::shared_ptr<const RealFft>, highestOrder + 1> transforms;
        std::array<std::once_flag, highestOrder + 1> made;
    };

    // The mutex is made first so that it outlives the cache, whose plans lock it when
    // they are destroyed at exit.
    [[maybe_unused]] static auto& planningMutex = getPlanningMutex();
    static Cache cache;
    std::call_once (cache.made[(size_t) order], [order] { cache.transforms[(size_t) order] = create (order); });
    return cache.transforms[(size_t) order];
}

void RealFft::forward (const double* input, double* spectrum) const noexcept
{
    fftw_execute_dft_r2c (plans->forwardPlan, const_cast<double*> (input), reinterpret_cast<fftw_complex*> (spectrum));
}

void RealFft::inverse (double* spectrum, double* output) const noexcept
{
    fftw_execute_dft_c2r (plans->inversePlan, reinterpret_cast<fftw_complex*> (spectrum), output);
}

void RealFft::inverseInPlace (double* buffer) const noexcept
{
    fftw_execute_dft_c2r (plans->inverseInPlacePlan, reinterpret_cast<fftw_complex*> (buffer), buffer);
}

} // namespace Quorvex::CppFx
