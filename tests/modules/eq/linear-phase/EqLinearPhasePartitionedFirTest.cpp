/*
 * Tests a block-partitioned FIR convolver by feeding it seeded noise and comparing its output with
 * a plain time-domain sum. The Convolver fixture pairs one convolver with one kernel and splits
 * calls at the 512-sample block ends, and directConvolution gives the expected samples. Besides
 * plain convolution, the tests cover the state that outlives a call: the input history, the
 * position in the block and the ring index. They use it to check running without output, swapping
 * a kernel mid-stream, and cross-fading from a snapshot to the live convolver. The last two tests
 * check that a fade lacking its preconditions changes nothing, and that processing passes the
 * real-time guard.
 */
#include "modules/eq/linear-phase/EqLinearPhasePartitionedFir.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
using Quorvex::CppFx::EqLinearPhasePartitionedFir;
using Kernel = EqLinearPhasePartitionedFir::Kernel;

constexpr int latency = EqLinearPhasePartitionedFir::kernelCentre;

// The same seed gives the same signal on every run, so a failure repeats. The exact values may
// differ between standard libraries, which does no harm because each test compares two results
// computed from the same signal.
std::vector<double> randomSignal (int length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    std::vector<double> v ((size_t) length);

    for (auto& x : v)
        x = uniform (random);

    return v;
}

/** The output the convolver must give: the kernel's centre tap lands 2,752 samples late. */
std::vector<double> directConvolution (const std::vector<double>& input, const std::vector<double>& taps)
{
    const int length = (int) taps.size();
    // The middle tap, for odd lengths: 5,505 taps give 2,752, so tap 0 has no delay at all, while
    // a single tap gives 0 and carries the full 2,752.
    const int centre = (length - 1) / 2;
    std::vector<double> out (input.size(), 0.0);

    for (int n = 0; n < (int) input.size(); ++n)
    {
        double sum = 0.0;

        for (int t = 0; t < length; ++t)
        {
            // Tap t delays by t + 2,752 - centre. For 1,537 taps the centre is 768, so the delays
            // run from 1,984 to 3,520. Sources before the start of the signal count as silence.
            const int source = n - (t + latency - centre);

            if (source >= 0 && source < (int) input.size())
                sum += taps[(size_t) t] * input[(size_t) source];
        }

        out[(size_t) n] = sum;
    }

    return out;
}

struct Convolver
{
    // The member initialisers below run before this body, so `fir` already exists here. The kernel
    // stays unloaded until load() is called.
    Convolver() { fir->prepare(); }

    // A failed ASSERT returns from load() alone, not from the calling test, which goes on with the
    // failure recorded.
    void load (const std::vector<double>& taps) { ASSERT_TRUE (fir->loadKernel (*kernel, taps.data(), (int) taps.size())); }

    /** Runs both channels in chunks that never cross a 512-sample block end. */
    void run (std::vector<double>& left, std::vector<double>& right, int offset, int count)
    {
        for (int done = 0; done < count;)
        {
            // A call that straddles a block end is split. With 300 samples already in the block, a
            // call of 300 becomes chunks of 212 and 88.
            const int chunk = std::min (fir->samplesToBlockEnd(), count - done);
            fir->processBlock (*kernel, left.data(), left.data(), 0, offset + done, chunk);
            fir->processBlock (*kernel, right.data(), right.data(), 1, offset + done, chunk);
            // Both channels share one position, so it moves once, after both have been processed.
            // Advancing between them would put the right channel at a different place in the block
            // from the left.
            fir->advance (chunk);
            done += chunk;
        }
    }

    /** Runs a whole signal in calls of the given sizes, cycling through them. */
    void runInCalls (std::vector<double>& left, std::vector<double>& right, const std::vector<int>& sizes)
    {
        // Counts calls rather than samples, and the modulo wraps it round the list. `sizes` must
        // therefore hold at least one entry, and its entries must be positive for the loop to move
        // forward.
        size_t next = 0;

        for (int offset = 0; offset < (int) left.size();)
        {
            const int count = std::min (sizes[next++ % sizes.size()], (int) left.size() - offset);
            run (left, right, offset, count);
            offset += count;
        }
    }

    std::unique_ptr<EqLinearPhasePartitionedFir> fir = std::make_unique<EqLinearPhasePartitionedFir>();
    std::unique_ptr<Kernel> kernel = std::make_unique<Kernel>();
};

double maxDifference (const std::vector<double>& a, const std::vector<double>& b, size_t from = 0)
{
    // `b` must be at least as long as `a`, whose size bounds the loop. A `from` at or past the end
    // gives 0.
    double worst = 0.0;

    for (size_t i = from; i < a.size(); ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));

    return worst;
}

//==============================================================================
TEST (EqLinearPhasePartitionedFir, PreparesWithASharedSetUp)
{
    Convolver a, b;
    EXPECT_TRUE (a.fir->isReady());
    // Equal handles show that two convolvers prepared separately use one set-up, which is also why
    // copying a convolver later needs no new one.
    EXPECT_EQ (a.fir->setup, b.fir->setup);
    EXPECT_EQ (a.fir->ringIndex, 0);
    EXPECT_EQ (a.fir->position, 0);

    EqLinearPhasePartitionedFir unprepared;
    EXPECT_FALSE (unprepared.isReady());
    auto kernel = std::make_unique<Kernel>();
    const double tap = 1.0;
    // An unprepared convolver refuses the load, and the kernel must not be left marked as ready.
    EXPECT_FALSE (unprepared.loadKernel (*kernel, &tap, 1));
    EXPECT_FALSE (kernel->ready);
    EXPECT_FALSE (unprepared.multiplyAccumulate (*a.kernel));
}

TEST (EqLinearPhasePartitionedFir, PartitionCountFollowsTheKernelLength)
{
    struct Case { int length, partitions; };

    // The last tap lies at delay 2,752 + (length - 1) / 2, and the partitions of 512 must reach
    // it. One tap ends at 2,752, in the sixth partition. 4,735 taps end at 5,119, the last sample
    // of the tenth, and 4,737 end at 5,120, the first of the eleventh.
    for (const auto c : { Case { 1, 6 }, Case { 321, 6 }, Case { 1537, 7 }, Case { 4735, 10 }, Case { 4737, 11 }, Case { 5505, 11 } })
    {
        Convolver convolver;
        convolver.load (std::vector<double> ((size_t) c.length, 0.001));
        EXPECT_EQ (convolver.kernel->partitionCount, c.partitions) << c.length;
        EXPECT_EQ (convolver.kernel->length, c.length);
        EXPECT_TRUE (convolver.kernel->ready);
    }
}

TEST (EqLinearPhasePartitionedFir, UnitImpulseKernelsDelayByExactlyTheLatency)
{
    // The longest kernel with only its middle tap set describes the same pure delay as the single
    // tap, so both must give the same output although their partition counts differ.
    std::vector<double> centreOnly (5505, 0.0);
    centreOnly[2752] = 1.0;

    for (const auto& taps : { std::vector<double> { 1.0 }, centreOnly })
    {
        Convolver convolver;
        convolver.load (taps);

        auto left = randomSignal (6000, 1), right = randomSignal (6000, 2);
        const auto inLeft = left, inRight = right;
        convolver.runInCalls (left, right, { 300 });

        for (int n = 0; n < 6000; ++n)
        {
            const double expectedLeft = n >= latency ? inLeft[(size_t) (n - latency)] : 0.0;
            const double expectedRight = n >= latency ? inRight[(size_t) (n - latency)] : 0.0;
            ASSERT_NEAR (left[(size_t) n], expectedLeft, 1e-13) << taps.size() << " at " << n;
            ASSERT_NEAR (right[(size_t) n], expectedRight, 1e-13) << taps.size() << " at " << n;
        }
    }
}

TEST (EqLinearPhasePartitionedFir, MatchesDirectConvolutionForAnyCallSize)
{
    const int signalLength = 8192;
    // The sizes fall on either side of the 512-sample block and span several blocks. In the mixed
    // list the third call starts at sample 503, so its 64 samples split into 9 and 55. A failure
    // names only the first size of its list.
    const std::vector<std::vector<int>> callSizes { { 1 }, { 7 }, { 128 }, { 511 }, { 512 }, { 513 },
                                                    { 1000 }, { 4096 }, { 3, 500, 64, 1, 1023, 17 } };

    for (const int kernelLength : { 1, 1537, 3001, 5505 })
    {
        const auto taps = randomSignal (kernelLength, (unsigned) kernelLength);
        const auto inLeft = randomSignal (signalLength, 10), inRight = randomSignal (signalLength, 11);
        const auto expectedLeft = directConvolution (inLeft, taps);
        const auto expectedRight = directConvolution (inRight, taps);

        for (const auto& sizes : callSizes)
        {
            Convolver convolver;
            convolver.load (taps);
            auto left = inLeft, right = inRight;
            convolver.runInCalls (left, right, sizes);

            EXPECT_LT (maxDifference (left, expectedLeft), 1e-10) << kernelLength << " taps, calls of " << sizes.front();
            EXPECT_LT (maxDifference (right, expectedRight), 1e-10) << kernelLength << " taps, calls of " << sizes.front();
        }
    }
}

TEST (EqLinearPhasePartitionedFir, RunningWithoutOutputKeepsTheHistory)
{
    // A convolver fed without output, then asked for output, gives what one that always
    // produced output gives.
    const auto taps = randomSignal (2001, 5);
    // The 2,001 taps have delays of 1,752 to 3,752, so output sample 4,095 reads inputs 343 to
    // 2,343, mostly from the half that ran without output. A lost history would show up to the
    // very end.
    auto left = randomSignal (4096, 6), right = randomSignal (4096, 7);
    auto referenceLeft = left, referenceRight = right;

    Convolver reference, quiet;
    reference.load (taps);
    quiet.load (taps);
    reference.runInCalls (referenceLeft, referenceRight, { 100 });

    for (int offset = 0; offset < 4096; offset += 256)
    {
        const bool silent = offset < 2048;

        for (int done = 0; done < 256;)
        {
            const int chunk = std::min (quiet.fir->samplesToBlockEnd(), 256 - done);
            // A null output still takes in the input. The buffer keeps its raw input there, so the
            // comparison below starts at 2,048.
            quiet.fir->processBlock (*quiet.kernel, left.data(), silent ? nullptr : left.data(), 0, offset + done, chunk);
            quiet.fir->processBlock (*quiet.kernel, right.data(), silent ? nullptr : right.data(), 1, offset + done, chunk);
            quiet.fir->advance (chunk);
            done += chunk;
        }
    }

    EXPECT_LT (maxDifference (left, referenceLeft, 2048), 1e-12);
    EXPECT_LT (maxDifference (right, referenceRight, 2048), 1e-12);
}

TEST (EqLinearPhasePartitionedFir, RingIndexCountsDownOncePerBlock)
{
    Convolver convolver;
    convolver.load ({ 1.0 });
    std::vector<double> left (512 * EqLinearPhasePartitionedFir::numInputSlots, 0.0), right = left;
    std::vector<int> seen;

    for (int block = 0; block < EqLinearPhasePartitionedFir::numInputSlots; ++block)
    {
        // 200 and 312 samples make up one block: the index may move only when the second call
        // completes it, and the position then returns to 0. From 0 the index wraps to 11, and
        // after twelve blocks it is back at 0.
        convolver.run (left, right, block * 512, 200);
        EXPECT_EQ (convolver.fir->position, 200);
        convolver.run (left, right, block * 512 + 200, 312);
        EXPECT_EQ (convolver.fir->position, 0);
        seen.push_back (convolver.fir->ringIndex);
    }

    const std::vector<int> expected { 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0 };
    EXPECT_EQ (seen, expected);
}

TEST (EqLinearPhasePartitionedFir, MultiplyAccumulateSwapsTheKernelExactly)
{
    // A convolver running kernel A, given kernel B at some point (also mid-block) and its
    // overlaps rebased, continues exactly as one that ran B all along.
    for (const int lengthB : { 1537, 5505 })
        for (const int swapAt : { 6144, 6144 + 128, 6144 + 500 })
        {
            const auto tapsA = randomSignal (5505, 21), tapsB = randomSignal (lengthB, 22);
            const auto inLeft = randomSignal (9000, 23), inRight = randomSignal (9000, 24);

            Convolver swapped, reference;
            swapped.load (tapsA);
            reference.load (tapsB);

            auto left = inLeft, right = inRight, referenceLeft = inLeft, referenceRight = inRight;
            reference.runInCalls (referenceLeft, referenceRight, { 128 });

            swapped.run (left, right, 0, swapAt);
            swapped.load (tapsB);
            // Must come after the load and before the next samples. The comparison starts at the
            // very sample of the swap, so no settling time is allowed for.
            ASSERT_TRUE (swapped.fir->multiplyAccumulate (*swapped.kernel));
            swapped.run (left, right, swapAt, 9000 - swapAt);

            EXPECT_LT (maxDifference (left, referenceLeft, (size_t) swapAt), 1e-10) << lengthB << " swapped at " << swapAt;
            EXPECT_LT (maxDifference (right, referenceRight, (size_t) swapAt), 1e-10) << lengthB << " swapped at " << swapAt;
        }
}

TEST (EqLinearPhasePartitionedFir, ProcessStereoCrossFadesBetweenKernels)
{
    const auto tapsA = randomSignal (3001, 31), tapsB = randomSignal (5505, 32);
    const auto inLeft = randomSignal (8000, 33), inRight = randomSignal (8000, 34);
    const auto outA = directConvolution (inLeft, tapsA), outB = directConvolution (inLeft, tapsB);
    const auto outARight = directConvolution (inRight, tapsA), outBRight = directConvolution (inRight, tapsB);

    auto left = inLeft, right = inRight;
    // 6,077 is 445 samples into a block, leaving 67. The first 128-sample call of the fade thus
    // crosses a block end, which processStereo has to handle itself, as the caller does not split
    // here.
    const int fadeStart = 6000 + 77;

    Convolver fresh;
    fresh.load (tapsA);
    fresh.run (left, right, 0, fadeStart);

    // Snapshot, load B into the live one, rebase, cross-fade.
    auto snapshot = std::make_unique<EqLinearPhasePartitionedFir> (*fresh.fir);
    // Both copies are taken before B is loaded, because the load overwrites the live kernel. The
    // old side then fades out with A's taps and its own history.
    auto snapshotKernel = std::make_unique<Kernel> (*fresh.kernel);
    fresh.load (tapsB);
    ASSERT_TRUE (fresh.fir->multiplyAccumulate (*fresh.kernel));

    const int fadeLength = 882;
    // processStereo counts this down through a reference. 882 samples are six calls of 128 and 114
    // of the seventh, whose last 14 samples must already be the new kernel alone.
    int remaining = fadeLength;

    for (int offset = fadeStart; offset < 8000; offset += 128)
    {
        const int count = std::min (128, 8000 - offset);

        if (remaining == 0)   // the fade is over: the new kernel alone
        {
            fresh.run (left, right, offset, count);
            continue;
        }

        EqLinearPhasePartitionedFir::processStereo (*snapshot, *snapshotKernel, *fresh.fir, *fresh.kernel,
                                                    left.data() + offset, right.data() + offset, count,
                                                    remaining, fadeLength);
        // Both convolvers must take in the same samples during the fade, or the old and new
        // signals would drift apart in time.
        EXPECT_EQ (snapshot->position, fresh.fir->position);
        EXPECT_EQ (snapshot->ringIndex, fresh.fir->ringIndex);
    }

    EXPECT_EQ (remaining, 0);

    for (int n = fadeStart; n < 8000; ++n)
    {
        const int k = n - fadeStart;
        // The weight of the new kernel is 0 at k = 0, 0.5 at k = 441 and 881/882 at k = 881, then
        // stays at 1.
        const double weight = k < fadeLength ? 1.0 - (double) (fadeLength - k) / fadeLength : 1.0;
        const auto i = (size_t) n;
        ASSERT_NEAR (left[i], outA[i] + (outB[i] - outA[i]) * weight, 1e-9) << n;
        ASSERT_NEAR (right[i], outARight[i] + (outBRight[i] - outARight[i]) * weight, 1e-9) << n;
    }

    // The first sample of the fade is all old kernel.
    EXPECT_NEAR (left[(size_t) fadeStart], outA[(size_t) fadeStart], 1e-9);
}

TEST (EqLinearPhasePartitionedFir, ProcessStereoDoesNothingUnlessEverythingIsReady)
{
    Convolver a, b;
    a.load ({ 1.0 });
    b.load ({ 0.5 });
    auto notReady = std::make_unique<Kernel>();
    notReady->clear();

    std::vector<double> left (64, 0.25), right (64, -0.25);
    const auto before = left;

    struct Case { const Kernel* oldKernel; int remaining, length; };

    // Each case breaks one condition: an old kernel that is not ready, no fade samples remaining,
    // and a fade length of 0, which could not serve as the divisor of the weight.
    for (const auto c : { Case { notReady.get(), 10, 10 }, Case { a.kernel.get(), 0, 10 }, Case { a.kernel.get(), 10, 0 } })
    {
        int remaining = c.remaining;
        EqLinearPhasePartitionedFir::processStereo (*a.fir, *c.oldKernel, *b.fir, *b.kernel,
                                                    left.data(), right.data(), 64, remaining, c.length);
        EXPECT_EQ (left, before);
        EXPECT_EQ (remaining, c.remaining);
        EXPECT_EQ (b.fir->position, 0);
    }
}

TEST (EqLinearPhasePartitionedFir, ProcessingIsRealtimeSafe)
{
    // Everything that allocates, meaning the signals, the kernels and the snapshot object, is made
    // before the guarded call. Inside it, the snapshot is only assigned to.
    Convolver live;
    live.load (randomSignal (5505, 41));
    auto snapshot = std::make_unique<EqLinearPhasePartitionedFir> (*live.fir);
    auto snapshotKernel = std::make_unique<Kernel> (*live.kernel);
    auto left = randomSignal (2048, 42), right = randomSignal (2048, 43);
    int remaining = 882;

    QeltaTest::expectRealtimeSafe ([&]
    {
        live.run (left, right, 0, 1000);
        EXPECT_TRUE (live.fir->multiplyAccumulate (*live.kernel));
        *snapshot = *live.fir;   // a snapshot shares the set-up: no allocation
        // 1,000 samples outlast the 882 of the fade, so the guard covers both the cross-fade and
        // the 118 samples after it.
        EqLinearPhasePartitionedFir::processStereo (*snapshot, *snapshotKernel, *live.fir, *live.kernel,
                                                    left.data() + 1000, right.data() + 1000, 1000, remaining, 882);
    }, "convolution");
}
}
