#pragma once

#include "modules/eq/linear-phase/EqLinearPhasePartitionedFir.h"
#include "modules/eq/linear-phase/LinearPhaseInputRing.h"
#include "modules/eq/linear-phase/ZeroPhaseKernelBuilder.h"

#include <memory>

namespace Quorvex::CppFx
{

/** The settings a linear-phase equaliser's filter is designed from. A shape without a
    gain (the cuts) leaves `gainDb` at 0.
*/
struct LinearPhaseEqSettings
{
    double frequency = 1000.0; // Hz
    double gainDb = 0.0;
    double q = 1.0;
    int slopeIndex = 1;
    double sampleRate = 44100.0;
};

/** What a linear-phase kernel is designed from: the cascade whose magnitude it samples,
    and how far its Hamming window is blended towards no taper (0 to 1).
*/
template <typename Sections> struct LinearPhaseKernelDesign
{
    Sections sections;
    double windowBlend = 0.0;
};

//==============================================================================
/** The signal core of the second-generation equalisers (the cuts, the shelf and the peak):
    a minimum-phase cascade and a linear-phase FIR version of the same magnitude response,
    with seamless changes between settings and between the two phase modes.

    Three outputs, kept running side by side so that any of them can be heard at any
    sample:
      - minimum phase: the `Shape`'s cascade, no delay, a 20 ms cross-fade from the old
        to the new coefficients after every settings change;
      - linear phase, direct form: a symmetric kernel of up to 5,505 taps on the input
        `History`, its centre 2,752 samples back;
      - linear phase, FFT: the same kernel in the partitioned convolver, used for kernels
        of more than 1,536 taps once the convolver has seen all the input they read.
    A new kernel is cross-faded over 20 ms, a change of phase mode over 60 ms.

    The `Shape` is what differs between the equalisers:
      - `Sections`, `statesPerChannel`, `Sections design (const LinearPhaseEqSettings&)`
        and the static `processSample (const Sections&, double* state, double x)` and
        `magnitudeAt (const Sections&, double w)`: the minimum-phase cascade; optionally
        a static `processPairBlock` that runs both channels of a block through it at once
        (see `LinearPhaseEqDetail::RunsPairBlocks`);
      - `int kernelLength (const LinearPhaseEqSettings&)`,
        `LinearPhaseKernelDesign<Sections> kernelDesign (const LinearPhaseEqSettings&, int
        length)` and `normaliseKernel (double* taps, int length)`: the kernel;
      - `getFlavour` and `setFlavour (int)`: a variant the kernel designer thread carries
        over to its own engine (high or low cut, high or low shelf);
      - `changesWaitForRunningFades`: whether a change that comes while a filter fade or
        a kernel fade runs waits for it to end (true), or restarts the filter fade from
        the cascade being faded in and replaces the kernel at once (false).

    The `History` keeps the input for the direct form: per frame `write` each channel,
    `directForm` for the frame written, `advance`; `writeBlock` keeps a block of frames
    that nothing reads yet (the minimum-phase path's input). One with `computesBlocks` also
    gives `directFormBlock`, the outputs of the last frames written, which the stereo paths
    then use a block at a time.

    The history belongs to the linear-phase buffers: until they are there, the engine keeps
    the input a block at a time in a ring of the frames the history would read, and hands
    them to the history when the buffers arrive.

    A plain structure held by value in its module (the kernel designer thread builds
    temporary ones); its large buffers are made by the first `prepare`. It allocates
    nothing after that and takes no lock; one thread uses it at a time. The module reads
    and sets its fields directly.
*/
template <typename Shape, typename History> struct LinearPhaseEqEngine
{
    using Fir = EqLinearPhasePartitionedFir;
    using Sections = typename Shape::Sections;

    static constexpr int numChannels = 2;
    static constexpr int maxKernelLength = Fir::maxKernelLength;
    static constexpr int latencySamples = Fir::kernelCentre; // 2,752
    static constexpr int longestDirectKernel = 1536;         // longer kernels may use the convolver
    static constexpr int statesPerChannel = Shape::statesPerChannel;
    static constexpr double filterFadeSeconds = 0.02;
    static constexpr double kernelFadeSeconds = 0.02;
    static constexpr double modeFadeSeconds = 0.06;
    static constexpr bool changesWaitForRunningFades = Shape::changesWaitForRunningFades;
    static constexpr int chunkFrames = 512; // frames the stereo direct form runs at a time

    /** What a kernel is designed from (see LinearPhaseFirDesigner); `blockSize` only sizes
        the designing engine, `flavour` is the shape's variant.
    */
    struct DesignSettings
    {
        double frequency = 0.0;
        double gainDb = 0.0;
        double q = 0.0;
        double sampleRate = 0.0;
        int slope = -1;
        int blockSize = 1;
        int flavour = 0;

        bool isSameDesign (const DesignSettings& other) const noexcept
        {
            return frequency == other.frequency && gainDb == other.gainDb && q == other.q && slope == other.slope
                && sampleRate == other.sampleRate && flavour == other.flavour;
        }
    };

    LinearPhaseEqEngine (double defaultFrequency, int defaultSlopeIndex, const Shape& = {}) noexcept;

    //==============================================================================
    /** Makes the linear-phase buffers when linear phase is on, else the input ring (first
        time only: not for the audio thread then), clears all running state and both
        kernels' spectra, sets the phase mode from the linear-phase setting and designs the
        minimum-phase filter. A rate of 0 or less means 44,100. The kernels' taps and
        lengths are kept.
    */
    void prepare (double sampleRate, int maxBlockSize);

    /** What the linear-phase paths hold, made and ready to be adopted (not on the audio thread). */
    struct Buffers;
    static std::unique_ptr<Buffers> makeBuffers();

    /** Takes buffers made by makeBuffers when the engine has none (it moves them out of
        `made`; a pointer moves, nothing is allocated or freed), hands the input the ring
        kept to their history, and starts the switch to linear phase that waited for them.
        Returns whether they were taken. */
    bool adoptBuffers (std::unique_ptr<Buffers>& made) noexcept;

    /** Whether the linear-phase buffers are there. */
    bool hasBuffers() const noexcept { return buffers != nullptr; }

    /** What the module's reset clears; the next `process` prepares again. */
    void clearForReset() noexcept;

    /** Rebuilds `currentSections` from the settings. */
    void designCurrentSections() noexcept;

    /** Keeps the cascade in force (and its states) running as the source of a 20 ms fade;
        called before a setting changes. Does nothing before `prepare`. A change during a
        running fade restarts it from the cascade being faded in, or, where changes wait
        for running fades, waits for it to end and then fades in from the cascade it
        brought in (changes made before the running fade's cascade was designed join it).
    */
    void beginFilterCrossfade() noexcept;

    /** |H| of the live minimum-phase design at w radians per sample. */
    double magnitudeAt (double w) const noexcept { return Shape::magnitudeAt (currentSections, w); }

    /** One frame of up to two channels through the minimum-phase path. */
    void processFrame (const double* in, double* out, int channels) noexcept;

    /** Writes one frame into the history and gives each channel's direct-form linear-phase
        output, cross-faded between the kernels while a kernel fade runs.
    */
    void processFirFrame (double in0, double in1, double* out, int channels) noexcept;

    /** The direct-form output of one channel for one kernel (after the frame's input was
        written to the history).
    */
    double directFirOutput (int channel, const double* kernel, int length) const noexcept
    {
        return buffers->history.directForm (channel, kernel, length);
    }

    /** Designs the kernel for the current settings into `currentKernel` and the current
        convolver, cross-fading from the previous one. Where changes wait for running
        fades, the processing paths design a stale kernel only once a running kernel fade
        has ended.
    */
    void designKernel() noexcept;

    /** Processes a block in place: channels 0 and 1; a null channel reads as silence and
        is not written; further channels pass unchanged.
    */
    void process (double** channels, int numChannels, int numSamples) noexcept;

    //==============================================================================
    /** Settings changes (values clamped and snapped by the module). Each starts a filter
        fade and marks the sections and the kernel out of date; returns false, changing
        nothing, when the value is the one in force.
    */
    bool setFrequency (double value) noexcept;
    bool setGainDb (double value) noexcept;
    bool setQ (double value) noexcept;
    bool setSlopeIndex (double value) noexcept;

    /** Switches the phase mode: at once before `prepare`, else through a 60 ms fade (or
        back at once when the mode still heard is asked for again). Without the
        linear-phase buffers, a switch on waits for them (adoptBuffers) and the
        minimum-phase path goes on meanwhile. Returns whether linear phase was on before.
    */
    bool setLinearPhase (double value) noexcept;

    /** A kernel has been designed for exactly the current settings and is not stale. */
    bool kernelMatchesSettings() const noexcept;

    /** A new kernel is being faded in. */
    bool isKernelFadeActive() const noexcept { return kernelFadeRemaining > 0 && kernelFadeLength > 0; }

    /** Whether a kernel the designer delivered may be taken now: not while the last one is
        still being faded in, where changes wait for running fades.
    */
    bool canTakeKernel() const noexcept { return ! (changesWaitForRunningFades && isKernelFadeActive()); }

    /** 2,752 while the linear-phase output is or may be heard, else 0. Hosts poll it
        every block: it reads a flag the engine keeps up to date. */
    int getLatencySamples() const noexcept { return linearPhaseInUse ? latencySamples : 0; }

    /** Samples the convolver must be fed after a clear before a kernel of `length` taps
        may be played from it: all the input its outer taps read, and a block more.
    */
    int warmUpSamplesFor (int length) const noexcept;

    LinearPhaseEqSettings getSettings() const noexcept { return { frequency, gainDb, q, slopeIndex, sampleRate }; }

    //==============================================================================
    // What the kernel designer thread needs (see LinearPhaseFirDesigner).
    DesignSettings getDesignRequest() const noexcept;
    DesignSettings getDesignedSettings() const noexcept;
    void designFor (const DesignSettings&);
    int getKernelLength() const noexcept { return currentKernelLength; }
    const double* getTaps() const noexcept { return buffers->currentKernel; }             // while it has its buffers
    const Fir::Kernel& getLiveKernel() const noexcept { return buffers->currentSpectra; } // while it has its buffers
    bool isLinearPhaseOn() const noexcept { return linearPhase >= 0.5; }
    bool isLinearPhaseInUse() const noexcept { return linearPhaseInUse; }
    void markKernelRequested() noexcept { kernelStale = false; }
    void acceptKernel (const double* taps, int length, const Fir::Kernel&, const DesignSettings&) noexcept;

    //==============================================================================
    Shape shape;

    Sections currentSections, previousSections;
    double currentState[numChannels][statesPerChannel] {};
    double previousState[numChannels][statesPerChannel] {};

    /** The input of an engine without linear-phase buffers, kept so that linear phase can
        be heard from any sample on: made by a `prepare` that finds no buffers, and written
        by the minimum-phase path until they arrive. */
    std::unique_ptr<LinearPhaseInputRing> ring;

    /** The kernels, the convolvers, the kernel builder and the input history: what the
        linear-phase paths hold (about 1.3 MB). Made by a `prepare` while linear phase is
        on, or off the audio thread when it is first switched on (adoptBuffers), with every
        page written where they are made, and kept until the engine goes: an engine whose
        linear phase is never switched on holds none of it.
    */
    struct Buffers
    {
        /** The input, kept up to date in both phase modes from the buffers' arrival on. */
        History history;

        alignas (64) double currentKernel[maxKernelLength] {};
        alignas (64) double previousKernel[maxKernelLength] {};

        Fir::Kernel currentSpectra;
        Fir currentConvolver;
        Fir::Kernel previousSpectra;
        Fir previousConvolver;

        ZeroPhaseKernelBuilder kernelBuilder;
    };

    std::unique_ptr<Buffers> buffers;

    double frequency;
    double gainDb = 0.0;
    double q = 1.0;
    double linearPhase = 0.0; // written only by the engine, as the modes below
    double sampleRate = 44100.0;

    double kernelFrequency = 0.0, kernelGainDb = 0.0, kernelQ = 0.0, kernelSampleRate = 0.0;

    int slopeIndex;
    int kernelSlopeIndex = -1;
    int currentKernelLength = 257;
    int previousKernelLength = 257;
    int maxBlockSize = 1;

    int filterFadeRemaining = 0, filterFadeLength = 0;
    int kernelFadeRemaining = 0, kernelFadeLength = 0;
    int modeFadeRemaining = 0, modeFadeLength = 0;
    int convolverWarmup = 0; // samples the current convolver must still be fed before it is heard
    int convolverFed = 0;    // samples fed since its history was last cleared (saturating)

    // Written only by the engine's own functions, which keep `linearPhaseInUse` in step.
    double activeMode = 0.0, modeFrom = 0.0, modeTo = 0.0; // 0 minimum phase, 1 linear phase

    bool sectionsDirty = true;
    bool filterChangePending = false; // a change waits for the running filter fade to end
    bool kernelStale = true;
    bool kernelValid = false;
    bool convolverFadeActive = false; // the previous kernel runs on in the previous convolver
    bool prepared = false;
    bool waitingForBuffers = false; // linear phase is on, to be heard once the buffers arrive

private:
    bool linearPhaseInUse = false; // from the modes and the setting, after every change of them

    void updateLinearPhaseInUse() noexcept;
    void restart (double sampleRate, int maxBlockSize) noexcept;
    void startModeFade (double mode) noexcept;
    int fadeLength (double seconds) const noexcept;
    template <typename Value> bool changeSetting (Value& setting, Value value) noexcept;
    void startFilterFade() noexcept;
    void updateSections() noexcept
    {
        if (sectionsDirty)
            designDirtySections();
    }

    [[gnu::noinline]] void designDirtySections() noexcept;
    bool needsKernelDesign() const noexcept;
    bool keepKernelForFade() noexcept;
    void continueOrRestartConvolver (bool swap) noexcept;
    void restartConvolverWarmUp() noexcept;
    void feedConvolver (const double* left, const double* right, int numSamples) noexcept;
    void convolveInPlace (double* left, double* right, int numSamples) noexcept;
    void countFed (int numSamples) noexcept;
    void runConvolver (const double* left, const double* right, double* outLeft, double* outRight,
                       int numSamples) noexcept;
    void countDownKernelFade (int frames) noexcept;
    double kernelFadedOutput (int channel) const noexcept;
    double runSections (const Sections&, double* state, double x) const noexcept;
    void runMinimumPhaseFrame (const double* in, double* out, int firstChannel, int endChannel) noexcept;
    bool isFilterFadeActive() const noexcept { return filterFadeRemaining > 0 && filterFadeLength > 0; }
    bool isConvolverCurrent() const noexcept
    {
        return buffers->currentSpectra.ready && buffers->currentConvolver.isReady();
    }
    bool isLongKernel() const noexcept { return currentKernelLength > longestDirectKernel; }

    [[gnu::noinline]] void processAfterReset (double** channels, int numChannels, int numSamples) noexcept;
    void processModeFade (double* left, double* right, int channels, int numSamples) noexcept;
    void processDirectForm (double* left, double* right, int numSamples) noexcept;
    void runDirectFormChunk (double* left, double* right, int offset, int chunk, double* minimumLeft,
                             double* minimumRight) noexcept;
    void processLinearPhase (double* left, double* right, int channels, int numSamples) noexcept;
    void processMinimumPhase (double* left, double* right, int channels, int numSamples) noexcept;
    [[gnu::noinline]] void runMinimumPhaseBlock (double* left, double* right, int channels, int numSamples) noexcept;
    void writeFrameAndRunMinimumPhase (const double* left, const double* right, int channels, int frame) noexcept;
};

} // namespace Quorvex::CppFx
