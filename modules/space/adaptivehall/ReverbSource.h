#pragma once

#include "modules/airwindows/AudioEffectX.h"
#include "modules/airwindows/SeededRandom.h"
#include "modules/dsp/BiquadFilter.h"
#include "modules/dsp/SamplePair.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

namespace Quorvex::Airwindows::ReverbSource
{

/** The reverb draws its modulation phases and noise seeds from a private copy of the C
    library's generator (see SeededRandom.h). */
using SeededRandom = Airwindows::SeededRandom;

//==============================================================================
/** Sections of the network, in member order: tank lines A to H, diffusers I to L and
    the pre-delay M.
*/
enum Section : int
{
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    numSections
};
constexpr int numTankLines = 8;

constexpr std::array<int, numSections> lengthFactors { 79, 73, 71, 67, 61, 59, 53, 47, 43, 41, 37, 31, 29 };
constexpr std::array<int, numSections> bufferSizes { 8111, 7511, 7311, 6911, 6311, 6111, 5511,
                                                     4911, 4511, 4311, 3911, 3311, 3111 };
constexpr std::array<double, numTankLines> modulationIncrements { 0.003251, 0.002999, 0.002917, 0.002749,
                                                                  0.002503, 0.002423, 0.002146, 0.002088 };

/** The diffuser each tank line is fed by. */
constexpr std::array<int, numTankLines> tankInputs { L, K, J, I, I, J, K, L };

constexpr int bufferOffset (int section) noexcept
{
    int offset = 0;

    for (int s = 0; s < section; ++s)
        offset += bufferSizes[(size_t) s];

    return offset;
}

/** Where each section starts in the buffer, as a table. */
constexpr std::array<int, numSections> bufferOffsets = [] {
    std::array<int, numSections> offsets {};

    for (int s = 0; s < numSections; ++s)
        offsets[(size_t) s] = bufferOffset (s);

    return offsets;
}();

/** Samples held per channel by all thirteen sections. */
constexpr int samplesPerChannel = bufferOffset (numSections);

/** The damping filters' design frequency never goes above this fraction of the sample
    rate, so that low rates (22.05 kHz and below) still get a stable low-pass.
*/
constexpr double maximumNormalisedFrequency = 0.45;

/** A second-order low-pass (bilinear, pre-warped) at a normalised frequency. */
Quorvex::Dsp::Biquad::Coefficients designLowPass (double normalisedFrequency, double q) noexcept;

/** Everything the network derives from Big and Wet at the start of a block. */
struct NetworkSettings
{
    double size;                          // 25 .. 100
    std::array<int, numSections> lengths; // int(factor x size) at 44.1 kHz, in proportion at other rates
    double regen;                         // tank feedback gain
    double blend;                         // share of the unmodulated tap
    double frequency;                     // damping, cycles per sample
};

NetworkSettings designNetwork (double big, double wet, double sampleRate) noexcept;

constexpr double qualityA = 1.618033988749895;
constexpr double qualityB = 0.6180339887498949;
constexpr double qualityC = 0.5;

//==============================================================================
/** Port of the Airwindows "Reverb": a pre-delay, a damping low-pass, a sine soft-clip,
    four diffusers and eight modulated tank lines in two cross-fed groups of four, then
    two more low-passes around an arcsine. "Big" sets the room, "Wet" the amount.

    The port's delay lengths, and its modulation's speed and depth, are counted in samples
    at 44.1 kHz; here they are scaled to the rate (see ReferenceRate.h), so the room rings
    as long, and its lines sweep as fast and as deep, at every rate.

    Its sections hold the longest delays that a Big up to the one it is built for sets at
    the rate it is built for (about 1.1 MB at a Big of 1 at 44.1 kHz, in proportion at
    other rates), the two channels side by side in each slot, all of them made and
    written by the constructor; a larger Big, or a higher rate written later, plays the
    longest delays they hold. After construction it never allocates. It has no reset: the
    owner builds it afresh.
*/
class Reverb final : public AudioEffectX
{
public:
    /** Draws the modulation phases and noise states from a private generator seeded with
        `seed`; two reverbs built with the same seed run identically. Sized for a Big up to
        `largestBig` (0 to 1) at `sampleRate` (0 or less: 44.1 kHz), which it runs at until
        the owner writes another.
    */
    explicit Reverb (uint32_t seed = 1, float largestBig = 1.0f, double sampleRate = 44100.0);

    bool getEffectName (char* name) override;
    int32_t getPlugCategory() override { return 1; }
    bool getProductString (char* text) override;
    bool getVendorString (char* text) override;
    int32_t getVendorVersion() override { return 1000; }
    void processReplacing (float** inputs, float** outputs, int32_t sampleFrames) override;
    void processDoubleReplacing (double** inputs, double** outputs, int32_t sampleFrames) override;
    int32_t getChunk (void** data, bool isPreset) override;
    int32_t setChunk (void* data, int32_t byteSize, bool isPreset) override;
    float getParameter (int32_t index) override;
    void setParameter (int32_t index, float value) override;
    void getParameterLabel (int32_t index, char* text) override;
    void getParameterName (int32_t index, char* text) override;
    void getParameterDisplay (int32_t index, char* text) override;

    /** Runs the network in place on two double channels without dither, with the tank
        modulation by rotation (one sine pair per line every 64 samples instead of a sine per
        sample, on a grid counted from construction, so that the output does not depend on
        how the signal is cut into blocks). This is the path of the Adaptive Hall module: the channels run as the two
        lanes of one vector, a chunk of samples at a time per stage, the soft clip's sine
        and the output's arcsine from polynomials.
    */
    void processInPlace (double* left, double* right, int numSamples) noexcept;

    int getDelayLength (int section) const noexcept { return ringLengths[(size_t) section]; }
    const Quorvex::Dsp::Biquad::Coefficients& getDampingCoefficients() const noexcept { return biquadA.coefficients; }

    /** A ring counter stepped once: past `length` (or negative) it starts again at 0. */
    static int stepped (int counter, int length) noexcept
    {
        const auto next = counter + 1;
        return (next < 0 || next > length) ? 0 : next;
    }
    uint32_t getNoiseStateLeft() const noexcept { return noiseStateLeft; }
    uint32_t getNoiseStateRight() const noexcept { return noiseStateRight; }

private:
    using SamplePair = Quorvex::Dsp::SamplePair;

    /** A low-pass section in transposed direct form II, for each of the two channels. */
    struct Biquad
    {
        Quorvex::Dsp::Biquad::Coefficients coefficients;
        Quorvex::Dsp::Biquad::TransposedDirectFormII channels[2];

        double run (double x, int channel) noexcept { return channels[channel].process (x, coefficients); }
    };

    void setUpBlock() noexcept;

    /** The tank modulation's steps and depth for a rate. */
    void setModulationRate (double rate) noexcept;

    /** The rotation's sines and cosines taken afresh, one step ahead of its phases. */
    void startRotation() noexcept;

    // The steps of one sample of the host path, both channels.
    template <int size> using ChannelValues = std::array<double, size>;
    void preDelaySample (double& xL, double& xR) noexcept;
    void diffuseSample (double xL, double xR, ChannelValues<numSections>& diffusedL,
                        ChannelValues<numSections>& diffusedR) noexcept;
    void writeTankSample (const ChannelValues<numSections>& diffusedL,
                          const ChannelValues<numSections>& diffusedR) noexcept;
    void readTankSample (double tapShare, ChannelValues<numTankLines>& outL,
                         ChannelValues<numTankLines>& outR) noexcept;
    void crossFeedSample (const ChannelValues<numTankLines>& outL, const ChannelValues<numTankLines>& outR) noexcept;

    template <typename Sample> void runNetwork (const Sample* inLeft, const Sample* inRight, Sample* outLeft,
                                                Sample* outRight, int numSamples, bool dither) noexcept;

    void runInPlace (double* left, double* right, int numSamples) noexcept;

    /** The longest run of samples each stage of the in-place path takes at a time. */
    static constexpr int chunkSize = 32;

    /** The tank modulation of all lines over a run of `n` samples: their read offsets into
        `offsets`, the rotation's state carried on in the members. Takes the samples since the
        last resync and returns them after the run.
    */
    int advanceModulation (int n, int sinceResync, SamplePair (*offsets)[chunkSize + 1]) noexcept;

    /** The tank over a run, sample by sample: writes, then the reads (one may land on the slot
        just written), the cross-feed and the sum of the lines into `signal`.
    */
    void runTank (int n, const SamplePair (*diffused)[chunkSize], const uint32_t (*slots)[chunkSize][4],
                  const SamplePair (*fractions)[chunkSize], std::array<int, numSections>& counters,
                  std::array<SamplePair, numTankLines>& feedback, double tapShare, double feedbackGain,
                  SamplePair* signal) noexcept;

    SamplePair* section (int s) noexcept { return buffers.get() + sectionStarts[(size_t) s]; }

    Biquad biquadA, biquadB, biquadC;
    std::unique_ptr<SamplePair[]> buffers; // left and right lanes, the sections one after another
    std::array<int, numSections> sectionStarts {}, lastSlots {};

    // Each section's write position and delay length (its last slot in use), in two
    // arrays, so that a block takes and gives back each set in a few vector moves.
    std::array<int, numSections> ringCounters {}, ringLengths {};

    std::array<double, numTankLines> phaseLeft {}, phaseRight {}, increments {};

    // Each line's phase step per sample, and the depth of the reads' sweep (samples either
    // side of its middle), at the rate they were set for.
    std::array<double, numTankLines> lineSteps {};
    double modulationDepth = 7.0, modulationRate = 44100.0;

    // Each tank line's feedback, left and right as lanes.
    std::array<SamplePair, numTankLines> tankFeedback {};

    // Each line's modulation step and sin and cos of it, in both lanes, for the rotation:
    // fixed at construction (and for a new rate), so that a block need not set them up.
    std::array<SamplePair, numTankLines> rotationStep {}, rotationStepSine {}, rotationStepCosine {};

    // The in-place path's modulation, both channels as lanes: each line's phase, summed on
    // sample by sample as the port sums it, and sin and cos of it one step ahead, carried
    // from block to block and set again from the phase every `resyncInterval` samples
    // counted from construction, so that no block boundary moves them (the rounding the
    // large phases gather is taken up on that grid alone). The port's phases above stay the
    // port's own.
    static constexpr int resyncInterval = 64;
    std::array<SamplePair, numTankLines> rotationPhase {}, rotationSine {}, rotationCosine {};
    int samplesSinceResync = 0;

    uint32_t noiseStateLeft = 1, noiseStateRight = 1;

    float big = 0.5f, wet = 0.5f;

    // What the network was last set up for (nothing yet): a block for the same Big, Wet
    // and rate keeps that set-up.
    float setUpBig = std::numeric_limits<float>::quiet_NaN(), setUpWet = std::numeric_limits<float>::quiet_NaN();
    double setUpRate = std::numeric_limits<double>::quiet_NaN();

    // Per-block values of the set-up.
    double regen = 0.0, blend = 0.0;
};

} // namespace Quorvex::Airwindows::ReverbSource
