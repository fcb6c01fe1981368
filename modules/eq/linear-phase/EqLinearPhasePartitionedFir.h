#pragma once

#include "modules/eq/linear-phase/RealFft.h"

#include <memory>

namespace Quorvex::CppFx
{

/** A stereo, uniformly partitioned FFT convolver for long linear-phase kernels.

    Kernels of up to 5,505 taps are cut into at most 11 partitions of 512 samples and run
    with 1,024-point real FFTs. The convolver adds no delay of its own: every call returns
    the exact output for the samples it was given, even for part of a 512-sample block,
    because the part of the block not yet received is zero. The whole delay comes from
    where the kernel is placed: its centre tap sits at position 2,752, so the output lags
    the input by exactly 2,752 samples whatever the kernel's length.

    A plain structure of fixed-size buffers, held by value inside an engine. It allocates
    nothing after `prepare`, takes no lock and is used by one thread at a time. Copying it
    (the snapshot that keeps an old kernel running through a cross-fade) copies every
    buffer and shares the FFT set-up.

    The input history keeps the current block and the 11 blocks before it, so a kernel can
    be swapped in at any sample (`multiplyAccumulate`) with all 11 partitions' worth of
    past input at hand.
*/
struct EqLinearPhasePartitionedFir
{
    static constexpr int blockSize = 512;
    static constexpr int fftOrder = 10;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int maxPartitions = 11;
    static constexpr int numInputSlots = maxPartitions + 1;
    static constexpr int maxKernelLength = 5505;
    static constexpr int kernelCentre = (maxKernelLength - 1) / 2; // 2,752: the latency
    static constexpr int numChannels = 2;

    /** The taps are scaled by this so that the unnormalised inverse FFT comes out exact. */
    static constexpr double kernelScale = 1.0 / (double) fftSize;

    /** Doubles per spectrum: 513 complex bins, padded to a multiple of 64 bytes. */
    static constexpr int spectrumStride = 1032;

    /** The partitions a kernel of `length` taps occupies once its centre sits at 2,752. */
    static constexpr int partitionsForLength (int length) noexcept
    {
        const int span = kernelCentre + (length + 1) / 2;
        const int count = (span + blockSize - 1) / blockSize;
        return count < maxPartitions ? count : maxPartitions;
    }

    /** A kernel in the form the convolver uses: the spectrum of each partition. */
    struct Kernel
    {
        alignas (64) double spectra[maxPartitions][spectrumStride];
        int partitionCount = 0;
        int length = 1; // taps of the kernel it was made from (1 while empty)
        bool ready = false;

        /** Clears the spectra; length 1, not ready. */
        void clear() noexcept;
    };

    /** Gets the shared FFT set-up when there is none yet, then clears everything else.
        `ready` tells whether a set-up exists. Not for the audio thread the first time.
    */
    void prepare();

    /** Clears the running state (spectra, buffers, ring index, position); the set-up and
        `ready` stay.
    */
    void clearBuffers() noexcept;

    bool hasSetup() const noexcept { return setup != nullptr; }
    bool isReady() const noexcept { return ready && setup != nullptr; }

    /** Turns a time-domain kernel of odd length (1 to 5,505 taps, centre tap at
        (length - 1)/2) into `kernel`. The convolver must be ready; the running state is
        not touched. Returns whether the kernel is ready.
    */
    bool loadKernel (Kernel& kernel, const double* taps, int length) noexcept;

    /** Runs `count` samples of one channel (1 <= count <= 512 - position): reads from
        in[offset] and, when `out` is not null, writes the output to out[offset]. `in`
        and `out` may be the same buffer. Does not move the position: call `advance` once
        both channels of the chunk are done.
    */
    void processBlock (const Kernel& kernel, const double* in, double* out, int channel, int offset,
                       int count) noexcept;

    /** The block bookkeeping after both channels of a chunk: moves the position on and,
        at the end of a 512-sample block, keeps the overlaps and steps the ring back.
    */
    void advance (int count) noexcept;

    /** Samples left before the current 512-sample block ends. */
    int samplesToBlockEnd() const noexcept { return blockSize - position; }

    /** Processes a stereo block in place while cross-fading, per sample, from the output
        of `oldKernel` to that of `newKernel`. The old convolver is a snapshot of the new
        one taken before the new kernel was loaded; only the new one's input history is
        written, and both end at the same position. The weight of the new output is
        1 - remaining/fadeLength, `fadeRemaining` counting down once per sample.
        Does nothing unless both convolvers and kernels are ready, fadeLength >= 1 and
        fadeRemaining >= 1.
    */
    static void processStereo (EqLinearPhasePartitionedFir& oldConvolver, const Kernel& oldKernel,
                               EqLinearPhasePartitionedFir& newConvolver, const Kernel& newKernel, double* left,
                               double* right, int numSamples, int& fadeRemaining, int fadeLength) noexcept;

    /** After a new kernel was loaded into a running convolver: recomputes both channels'
        overlaps as if the new kernel had been in use all along, so that its output from
        now on is exact for input within the history. False, changing nothing, when the
        convolver or the kernel is not ready.
    */
    bool multiplyAccumulate (const Kernel& kernel) noexcept;

    //==============================================================================
    std::shared_ptr<const RealFft> setup;

    /** Per channel, the spectra of the current block (slot `ringIndex`) and of the blocks
        before it (slot (ringIndex + i) mod numInputSlots for i blocks ago).
    */
    alignas (64) double inputSpectra[numChannels][numInputSlots][spectrumStride];

    /** Per channel, the last inverse transform. */
    alignas (64) double work[numChannels][fftSize];

    /** Per channel, the samples of the current block received so far, zero after them;
        the second half is the transform's zero padding and stays zero.
    */
    alignas (64) double inputBlocks[numChannels][fftSize];

    /** Per channel, the second half of the previous block's inverse transform. */
    alignas (64) double overlaps[numChannels][blockSize];

    /** The spectral sum of one channel; also the time-domain scratch of `loadKernel`. */
    alignas (64) double accumulator[spectrumStride];

    int ringIndex = 0; // counts down once per block
    int position = 0;  // samples of the current block already received
    bool ready = false;

private:
    void transformCurrentBlock (int channel) noexcept;
    void accumulate (const Kernel& kernel, int channel, int slotOffset, double* sum) const noexcept;
    void endBlock() noexcept;
};

} // namespace Quorvex::CppFx
