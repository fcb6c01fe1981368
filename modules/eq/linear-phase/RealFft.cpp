#include "modules/eq/linear-phase/RealFft.h"
#include "modules/eq/linear-phase/RealFftPlanner.h"
#include "modules/eq/linear-phase/RealFftWisdom.h"

#include <array>

namespace Quorvex::CppFx
{

namespace
{
    /** Loads the build's wisdom into FFTW's planner, once per process; the caller holds
        the planning lock.
    */
    void importBuiltInWisdom()
    {
        static bool imported = false;

        if (imported)
            return;

        imported = true;

        if (realFftWisdom[0] != 0)
            fftw_import_wisdom_from_string (realFftWisdom);
    }
}

struct RealFft::Plans
{
    RealFftPlanner::PlanSet set;

    ~Plans()
    {
        const std::lock_guard<std::mutex> lock (getPlanningMutex());
        set.destroy();
    }
};

std::mutex& RealFft::getPlanningMutex() noexcept
{
    static std::mutex mutex;
    return mutex;
}

RealFft::RealFft (int newSize, std::unique_ptr<Plans> newPlans, Planning howPlanned) noexcept
    : size (newSize),
      plans (std::move (newPlans)),
      planning (howPlanned)
{
}

RealFft::~RealFft() = default;

std::shared_ptr<const RealFft> RealFft::create (int order)
{
    const auto flags = RealFftPlanner::flagsForOrder (order);
    const bool measured = order <= RealFftPlanner::largestMeasuredOrder;
    auto plans = std::make_unique<Plans>();
    auto planning = measured ? Planning::measured : Planning::estimated;

    {
        const std::lock_guard<std::mutex> lock (getPlanningMutex());

        // A measured size is looked up in the build's wisdom first: measuring here would
        // hold up the first instance of every process by a quarter of a second.
        if (measured)
        {
            importBuiltInWisdom();
            plans->set = RealFftPlanner::makePlans (order, flags | FFTW_WISDOM_ONLY);

            if (plans->set.isComplete())
                planning = Planning::builtIn;
        }

        if (! plans->set.isComplete())
            plans->set = RealFftPlanner::makePlans (order, flags);
    }

    if (! plans->set.isComplete())
        return nullptr;

    return std::shared_ptr<const RealFft> (new RealFft (1 << order, std::move (plans), planning));
}

std::shared_ptr<const RealFft> RealFft::get (int order)
{
    if (order < RealFftPlanner::lowestOrder || order > RealFftPlanner::highestOrder)
        return nullptr;

    // One slot per order, each made on first use under the static's own guard.
    struct Cache
    {
        std::array<std::shared_ptr<const RealFft>, RealFftPlanner::highestOrder + 1> transforms;
        std::array<std::once_flag, RealFftPlanner::highestOrder + 1> made;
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
    fftw_execute_dft_r2c (plans->set.forward, const_cast<double*> (input), reinterpret_cast<fftw_complex*> (spectrum));
}

void RealFft::inverse (double* spectrum, double* output) const noexcept
{
    fftw_execute_dft_c2r (plans->set.inverse, reinterpret_cast<fftw_complex*> (spectrum), output);
}

void RealFft::inverseInPlace (double* buffer) const noexcept
{
    fftw_execute_dft_c2r (plans->set.inverseInPlace, reinterpret_cast<fftw_complex*> (buffer), buffer);
}

} // namespace Quorvex::CppFx
