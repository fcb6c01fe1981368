#pragma once

#include "modules/eq/cutv2/CutFilterDesign.h"
#include "modules/eq/linear-phase/EqLinearPhasePartitionedFir.h"
#include "modules/eq/linear-phase/LinearPhaseHistory.h"
#include "modules/eq/linear-phase/ZeroPhaseKernelBuilder.h"

namespace Quorvex::CppFx
{

/** The signal core of the second-generation cut equalisers: a steep minimum-phase cut
    whose resonance bump keeps its height on every slope, and a linear-phase FIR version
    of the same magnitude response.

    Three outputs, kept running side by side so that any of them can be heard at any
    sample:
      - minimum phase: the cascade of `CutV2::FilterSet`, no delay;
      - linear phase, direct form: a symmetric kernel of up to 5,505 taps on the input
        history, its centre 2,752 samples back;
      - linear phase, FFT: the same kernel in the partitioned convolver, used for kernels
        of more than 1,536 taps once the convolver has seen enough input.
    Coefficient and kernel changes are cross-faded over 20 ms, a change of phase mode over
    60 ms.

    A plain structure (about 1.4 MB, held by value in its module; the kernel designer
    thread builds temporary ones). It allocates nothing after `prepare` and takes no lock;
    one thread uses it at a time.
*/
struct EqCutV2Core
{
    using Fir = EqLinearPhasePartitionedFir;

    static constexpr int numChannels = 2;
    static constexpr int maxKernelLength = Fir::maxKernelLength;
    static constexpr int latencySamples = Fir::kernelCentre;   // 2,752
    static constexpr int longestDirectKernel = 1536;           // longer kernels may use the convolver
    static constexpr int statesPerChannel = 19;
    static constexpr double coefficientFadeSeconds = 0.02;
    static constexpr double kernelFadeSeconds = 0.02;
    static constexpr double phaseFadeSeconds = 0.06;

    /** What a kernel is designed from; `blockSize` only sizes the designing engine. */
    struct DesignSettings
    {
        double frequency = 0.0;
        double q = 0.0;
        double sampleRate = 0.0;
        int slope = -1;
        int blockSize = 1;

        bool isSameDesign (const DesignSettings& other) const noexcept
        {
            return frequency == other.frequency && q == other.q && slope == other.slope && sampleRate == other.sampleRate;
        }
    };

    EqCutV2Core (CutV2::CutType type, double defaultFrequency) noexcept;

    //==============================================================================
    /** Clears all running state and the kernels, gets the shared FFTs (first time only),
        sets the phase mode from the linear-phase setting and designs the minimum-phase
        filter. A rate of 0 or less means 44,100.
    */
    void prepare (double sampleRate, int maxBlockSize);

    /** What the module's reset clears; the next `process` prepares again. */
    void clearForReset() noexcept;

    /** Recomputes the minimum-phase design when a setting changed since. */
    void updateFilters() noexcept;

    /** |H| of the live minimum-phase design at w radians per sample. */
    double magnitudeAt (double w) const noexcept { return CutV2::magnitudeAt (current, w); }

    /** Designs the kernel for the current settings into `taps` and the live convolver,
        cross-fading from the previous one.
    */
    void designKernel() noexcept;

    /** One frame of up to two channels through the minimum-phase path. */
    void processMinimumPhaseFrame (const double* in, double* out, int numChannels) noexcept;

    /** Runs the live convolver without output, to keep its history current. */
    void feedConvolver (const double* left, const double* right, int numSamples) noexcept;

    /** One output sample of the direct-form FIR of a channel (after the frame's input was
        written to the history).
    */
    double directFormFrame (int channel, const double* kernel, int length) const noexcept
    {
        return history.directForm (channel, kernel, length);
    }

    /** Processes a block in place: channels 0 and 1, a null channel reads as silence and
        is not written.
    */
    void process (double** channels, int numChannels, int numSamples) noexcept;

    /** Settings, clamped and snapped by the module. */
    void setFrequency (double value) noexcept;
    void setQ (double value) noexcept;
    void setSlope (double value) noexcept;
    void setLinearPhase (double value) noexcept;

    /** 2,752 while the linear-phase output is or may be heard, else 0. */
    int getLatencySamples() const noexcept;

    //==============================================================================
    // What the kernel designer thread needs (see LinearPhaseFirDesigner).
    DesignSettings getDesignRequest() const noexcept;
    DesignSettings getDesignedSettings() const noexcept;
    void designFor (const DesignSettings&);
    int getKernelLength() const noexcept                    { return kernelLength; }
    const double* getTaps() const noexcept                  { return taps; }
    const Fir::Kernel& getLiveKernel() const noexcept       { return liveKernel; }
    bool isLinearPhaseOn() const noexcept                   { return linearPhase >= 0.5; }
    bool isLinearPhaseInUse() const noexcept;
    bool needsKernelDesign() const noexcept;
    void markKernelRequested() noexcept                     { kernelDirty = false; }
    void acceptKernel (const double* newTaps, int length, const Fir::Kernel&, const DesignSettings&) noexcept;

    /** Samples the convolver must be fed after a clear before a kernel of `length` taps
        may be played from it: all the input its outer taps read, and a block more.
    */
    int warmUpSamplesFor (int length) const noexcept;

    //==============================================================================
    const CutV2::CutType type;

    CutV2::FilterSet current, previous;
    double currentStates[numChannels][statesPerChannel] {};
    double previousStates[numChannels][statesPerChannel] {};

    alignas (64) double taps[maxKernelLength] {};
    alignas (64) double previousTaps[maxKernelLength] {};

    LinearPhaseHistory history;

    Fir::Kernel liveKernel;
    Fir liveConvolver;
    Fir::Kernel snapshotKernel;
    Fir snapshotConvolver;

    ZeroPhaseKernelBuilder kernelBuilder;

    double frequency;
    double q = 1.0;
    double linearPhase = 0.0;
    double sampleRate = 44100.0;

    double designedFrequency = 0.0, designedQ = 0.0, designedSampleRate = 0.0;

    int slope = 3;
    int designedSlope = -1;
    int kernelLength = 257;
    int previousKernelLength = 257;
    int maxBlockSize = 1;

    int coefficientFadeRemaining = 0, coefficientFadeTotal = 0;
    int kernelFadeRemaining = 0, kernelFadeTotal = 0;
    int phaseFadeRemaining = 0, phaseFadeTotal = 0;
    int warmUp = 0;            // samples the live convolver must still be fed before it is heard
    int convolverFed = 0;      // samples fed since its history was last cleared (saturating)

    double phaseMode = 0.0, phaseFrom = 0.0, phaseTo = 0.0;   // 0 minimum phase, 1 linear phase

    bool filtersDirty = true;
    bool kernelDirty = true;
    bool kernelDesigned = false;
    bool fftCrossFade = false;
    bool prepared = false;

private:
    CutV2::CutSettings getCutSettings() const noexcept;
    int fadeLength (double seconds) const noexcept;
    void startCoefficientFade() noexcept;
    void prepareKernelCrossFade() noexcept;
    void continueOrRestartConvolver (bool wasRunningLong) noexcept;
    void restartConvolverWarmUp() noexcept;
    void countDownKernelFade() noexcept;
    double linearFrame (int channel) const noexcept;
    bool isKernelFadeActive() const noexcept { return kernelFadeRemaining > 0 && kernelFadeTotal > 0; }
    bool canPlayFromConvolver() const noexcept;

    void processPhaseTransition (double* left, double* right, int numChannels, int numSamples) noexcept;
    void processLinearPhase (double* left, double* right, int numChannels, int numSamples) noexcept;
    void processMinimumPhase (double* left, double* right, int numSamples) noexcept;
    void writeHistoryAndRunMinimumPhase (const double* left, const double* right, int numChannels, int frame) noexcept;
};

/** The high cut's engine: low-pass sections, kernel normalised at DC. */
struct EqHighCutV2Core : EqCutV2Core
{
    static constexpr double defaultFrequency = 4000.0;
    EqHighCutV2Core() noexcept : EqCutV2Core (CutV2::CutType::highCut, defaultFrequency) {}
};

/** The low cut's engine: high-pass sections, kernel designed with the Q it can resolve
    and normalised at the Nyquist frequency.
*/
struct EqLowCutV2Core : EqCutV2Core
{
    static constexpr double defaultFrequency = 200.0;
    EqLowCutV2Core() noexcept : EqCutV2Core (CutV2::CutType::lowCut, defaultFrequency) {}
};

} // namespace Quorvex::CppFx
