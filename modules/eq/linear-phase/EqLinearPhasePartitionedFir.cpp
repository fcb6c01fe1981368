/*
 * Convolves stereo audio with long kernels by overlap-add in the frequency domain. `loadKernel`
 * turns the taps into one spectrum per partition; `processBlock` transforms the current, possibly
 * partial, input block, sums the products with the past blocks' spectra and adds the previous
 * block's tail. Both channels share one position and one ring index, so each chunk must be run for
 * both before `advance`. For a kernel change, `multiplyAccumulate` rebuilds the tails from the
 * input history, and `processStereo` fades between two kernels fed by that same history.
 */
#include "modules/eq/linear-phase/EqLinearPhasePartitionedFir.h"

#include <algorithm>
#include <cstring>

namespace Quorvex::CppFx
{

namespace
{
    constexpr int numBins = EqLinearPhasePartitionedFir::fftSize / 2 + 1;

    template <typename Array> void clearArray (Array& array) noexcept
    {
        // The array comes in by reference, so sizeof covers the whole buffer; with a pointer it
        // would be the size of the pointer.
        std::memset (static_cast<void*> (&array), 0, sizeof (array));
    }

    /** sum += a × b over the complex bins (interleaved real, imaginary). */
    inline void complexMultiplyAccumulate (double* __restrict sum, const double* __restrict a,
                                           const double* __restrict b) noexcept
    {
        for (int j = 0; j < 2 * numBins; j += 2)
        {
            const auto ar = a[j], ai = a[j + 1], br = b[j], bi = b[j + 1];
            sum[j] += ar * br - ai * bi;
            sum[j + 1] += ar * bi + ai * br;
        }
    }
}

//==============================================================================
void EqLinearPhasePartitionedFir::Kernel::clear() noexcept
{
    clearArray (spectra);
    partitionCount = 0;
    length = 1;
    ready = false;
}

//==============================================================================
void EqLinearPhasePartitionedFir::prepare()
{
    // A set-up that is already there is kept, so preparing again only clears the running state.
    if (setup == nullptr)
        setup = RealFft::get (fftOrder);

    ready = setup != nullptr;
    clearBuffers();
}

void EqLinearPhasePartitionedFir::clearBuffers() noexcept
{
    clearArray (inputSpectra);
    clearArray (work);
    clearArray (inputBlocks);
    clearArray (overlaps);
    clearArray (accumulator);
    ringIndex = 0;
    position = 0;
}

bool EqLinearPhasePartitionedFir::loadKernel (Kernel& kernel, const double* taps, int length) noexcept
{
    kernel.clear();

    if (! isReady() || taps == nullptr)
        return false;

    length = std::clamp (length, 1, maxKernelLength);

    // An even length loses its last tap so that there is a single centre tap: 4,096 becomes 4,095
    // with its centre at 2,047.
    if (length % 2 == 0)
        --length;

    const int centre = (length - 1) / 2;
    const int count = partitionsForLength (length);
    // The accumulator can be borrowed because `accumulate` zeroes its sum before use, so nothing
    // in it carries over between calls.
    double* scratch = accumulator;

    for (int p = 0; p < count; ++p)
    {
        // The upper half stays zero: a 512-sample block convolved with 512 taps gives 1,023
        // samples, which fit the 1,024-point transform without wrapping round.
        std::fill (scratch, scratch + fftSize, 0.0);

        for (int m = 0; m < blockSize; ++m)
        {
            // Shifts the kernel so its centre lands at kernelCentre. With 5 taps the centre is 2,
            // and in partition 5 t = m - 190, so the taps fill m = 190 to 194 and the centre sits
            // at 2,560 + 192 = 2,752.
            const int t = blockSize * p + m + centre - kernelCentre;

            if (t >= 0 && t < length)
                scratch[m] = taps[t] * kernelScale;
        }

        setup->forward (scratch, kernel.spectra[p]);
    }

    std::fill (scratch, scratch + spectrumStride, 0.0);
    kernel.partitionCount = count;
    kernel.length = length;
    kernel.ready = true;
    return true;
}

//==============================================================================
void EqLinearPhasePartitionedFir::transformCurrentBlock (int channel) noexcept
{
    setup->forward (inputBlocks[channel], inputSpectra[channel][ringIndex]);
}

void EqLinearPhasePartitionedFir::accumulate (const Kernel& kernel, int channel, int slotOffset,
                                              double* sum) const noexcept
{
    std::fill (sum, sum + spectrumStride, 0.0);

    const int count = std::clamp (kernel.partitionCount, 0, maxPartitions);

    for (int i = 0; i < count; ++i)
    {
        // The ring index counts down, so adding to it goes back in time: with the current block in
        // slot 10, the block three before it is in slot 13 mod 12 = 1.
        const int slot = (ringIndex + slotOffset + i) % numInputSlots;
        complexMultiplyAccumulate (sum, kernel.spectra[i], inputSpectra[channel][slot]);
    }
}

void EqLinearPhasePartitionedFir::processBlock (const Kernel& kernel, const double* in, double* out, int channel,
                                                int offset, int count) noexcept
{
    // The input is copied before any output is written, which is what lets `in` and `out` be the
    // same buffer.
    std::copy (in + offset, in + offset + count, inputBlocks[channel] + position);
    // The whole block is transformed again for each chunk. Samples still to come are zero and
    // could only affect later outputs, so those from `position` to `position + count` are already
    // final.
    transformCurrentBlock (channel);

    accumulate (kernel, channel, 0, accumulator);
    setup->inverse (accumulator, work[channel]);

    // Without an output buffer the input history and the inverse transform are still updated, so
    // the channel can be heard later without a gap in its past.
    if (out != nullptr)
    {
        const double* result = work[channel] + position;
        const double* tail = overlaps[channel] + position;

        for (int k = 0; k < count; ++k)
            out[offset + k] = result[k] + tail[k];
    }
}

void EqLinearPhasePartitionedFir::endBlock() noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        // The tail is right only if `work` holds the transform of the full block, so the last
        // chunk must have been processed for both channels by now.
        std::copy (work[c] + blockSize, work[c] + fftSize, overlaps[c]);
        // Clearing the first half is enough, as input is never written beyond blockSize.
        std::fill (inputBlocks[c], inputBlocks[c] + blockSize, 0.0);
    }

    position = 0;
    ringIndex = ringIndex == 0 ? numInputSlots - 1 : ringIndex - 1;
}

void EqLinearPhasePartitionedFir::advance (int count) noexcept
{
    position += count;

    if (position >= blockSize)
        endBlock();
}

//==============================================================================
void EqLinearPhasePartitionedFir::processStereo (EqLinearPhasePartitionedFir& oldConvolver, const Kernel& oldKernel,
                                                 EqLinearPhasePartitionedFir& newConvolver, const Kernel& newKernel,
                                                 double* left, double* right, int numSamples, int& fadeRemaining,
                                                 int fadeLength) noexcept
{
    if (! (oldConvolver.isReady() && oldKernel.ready && newConvolver.isReady() && newKernel.ready && fadeLength >= 1
           && fadeRemaining >= 1))
        return;

    if (left == nullptr || right == nullptr || numSamples < 1)
        return;

    double* const channels[] { left, right };
    auto& in = newConvolver;
    auto& old = oldConvolver;

    for (int offset = 0; offset < numSamples;)
    {
        const int chunk = std::min (in.samplesToBlockEnd(), numSamples - offset);
        const int position = in.position;

        for (int c = 0; c < numChannels; ++c)
        {
            std::copy (channels[c] + offset, channels[c] + offset + chunk, in.inputBlocks[c] + position);
            in.transformCurrentBlock (c);

            // Both kernels run on the new convolver's input history.
            in.accumulate (oldKernel, c, 0, old.accumulator);
            old.setup->inverse (old.accumulator, old.work[c]);

            in.accumulate (newKernel, c, 0, in.accumulator);
            in.setup->inverse (in.accumulator, in.work[c]);
        }

        for (int k = 0; k < chunk; ++k)
        {
            // With a fadeLength of 4 the weights run 0, 0.25, 0.5, 0.75. Once the count reaches 0
            // the weight stays 1, so the rest of the block is the new kernel's output alone.
            const double weight = 1.0 - (double) fadeRemaining / (double) fadeLength;

            for (int c = 0; c < numChannels; ++c)
            {
                const double before = old.work[c][position + k] + old.overlaps[c][position + k];
                const double after = in.work[c][position + k] + in.overlaps[c][position + k];
                channels[c][offset + k] = before + (after - before) * weight;
            }

            // Counted once per frame, outside the channel loop, so left and right get the same
            // weight.
            if (fadeRemaining > 0)
                --fadeRemaining;
        }

        in.position += chunk;

        if (in.position >= blockSize)
        {
            old.ringIndex = in.ringIndex;
            in.endBlock();
            // Each convolver keeps its own tail, because the two `work` buffers hold the same
            // input filtered by different kernels.
            old.endBlock();
        }

        old.position = in.position;
        old.ringIndex = in.ringIndex;
        offset += chunk;
    }
}

bool EqLinearPhasePartitionedFir::multiplyAccumulate (const Kernel& kernel) noexcept
{
    if (! isReady() || ! kernel.ready)
        return false;

    // An offset of 1 pairs partition i with the block i + 1 back, which gives the previous block's
    // transform under the new kernel; its second half is the tail for the current block. Partition
    // 10 reaches 11 blocks back, hence one more input slot than partitions. Overwriting `work`
    // does no harm, since the next `processBlock` computes it afresh from the partial block.
    for (int c = 0; c < numChannels; ++c)
    {
        // The block before the current one and older blocks.
        accumulate (kernel, c, 1, accumulator);
        setup->inverse (accumulator, work[c]);
        std::copy (work[c] + blockSize, work[c] + fftSize, overlaps[c]);
    }

    return true;
}

} // namespace Quorvex::CppFx
