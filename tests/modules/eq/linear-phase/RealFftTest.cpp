#include "modules/eq/linear-phase/RealFft.h"
#include "modules/eq/linear-phase/EqLinearPhasePartitionedFir.h"
#include "modules/eq/linear-phase/ZeroPhaseKernelBuilder.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>

namespace
{
using Quorvex::CppFx::RealFft;

struct FftwBuffer
{
    explicit FftwBuffer (int n) : data (fftw_alloc_real ((size_t) n)), size (n) { std::fill (data, data + n, 0.0); }
    ~FftwBuffer() { fftw_free (data); }
    FftwBuffer (const FftwBuffer&) = delete;
    FftwBuffer& operator= (const FftwBuffer&) = delete;

    double* data;
    int size;
};

struct PlanningCase
{
    const char* name;
    int order;
    RealFft::Planning expected;
};

class RealFftPlanning : public ::testing::TestWithParam<PlanningCase> {};

// The sizes the convolvers run per block come from the wisdom recorded at build time (so
// no instance measures them); should the planner's problem and the recorded one drift
// apart, these fall back to measuring and the first instance pays for it again. Large
// sizes are estimated. Every size, however planned, transforms correctly.
TEST_P (RealFftPlanning, PlansEachSizeAsExpectedAndTransformsCorrectly)
{
    const auto& c = GetParam();
    const auto fft = RealFft::get (c.order);
    ASSERT_NE (fft, nullptr);
    EXPECT_EQ (fft->getPlanning(), c.expected);
    EXPECT_EQ (RealFft::get (c.order), fft) << "made once per process";

    const int n = fft->getSize();
    ASSERT_EQ (n, 1 << c.order);

    std::mt19937 random ((unsigned) c.order);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    FftwBuffer input (n), spectrum (fft->getSpectrumSize()), output (n), inPlace (fft->getSpectrumSize());

    for (int i = 0; i < n; ++i)
        input.data[i] = uniform (random);

    fft->forward (input.data, spectrum.data);

    // A handful of bins (DC, Nyquist and some between) against the direct sum.
    for (int bin : { 0, 1, 3, n / 4 + 1, n / 2 - 1, n / 2 })
    {
        std::complex<double> direct;

        for (int i = 0; i < n; ++i)
            direct += input.data[i] * std::polar (1.0, -2.0 * M_PI * (double) bin * (double) i / (double) n);

        EXPECT_NEAR (spectrum.data[2 * bin], direct.real(), 1.0e-9 * n) << "bin " << bin;
        EXPECT_NEAR (spectrum.data[2 * bin + 1], direct.imag(), 1.0e-9 * n) << "bin " << bin;
    }

    std::copy (spectrum.data, spectrum.data + fft->getSpectrumSize(), inPlace.data);
    fft->inverse (spectrum.data, output.data);
    fft->inverseInPlace (inPlace.data);

    for (int i = 0; i < n; ++i)
    {
        ASSERT_NEAR (output.data[i], (double) n * input.data[i], 1.0e-10 * n) << i;
        ASSERT_NEAR (inPlace.data[i], output.data[i], 1.0e-10 * n) << i;
    }
}

INSTANTIATE_TEST_SUITE_P (RealFft, RealFftPlanning, ::testing::Values (
    PlanningCase { "smallest", 4, RealFft::Planning::builtIn },
    PlanningCase { "convolverBlock", Quorvex::CppFx::EqLinearPhasePartitionedFir::fftOrder, RealFft::Planning::builtIn },
    PlanningCase { "largestMeasured", 12, RealFft::Planning::builtIn },
    PlanningCase { "firstEstimated", 13, RealFft::Planning::estimated },
    PlanningCase { "kernelDesign", Quorvex::CppFx::ZeroPhaseKernelBuilder::fftOrder, RealFft::Planning::estimated }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (RealFft, OrdersOutsideTheRangeHaveNoTransforms)
{
    for (int order : { -1, 0, 3, 17, 40 })
        EXPECT_EQ (RealFft::get (order), nullptr) << order;
}

} // namespace
