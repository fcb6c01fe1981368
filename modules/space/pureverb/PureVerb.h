#pragma once

#include "modules/api/ModuleSkeleton.h"
#include "modules/api/TableModule.h"
#include "modules/dsp/DcBlocker.h"
#include "modules/dsp/Ramps.h"
#include "modules/dsp/SamplePair.h"
#include "modules/dsp/SaturationCurves.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

namespace Quorvex::CppFx::PureVerb
{

/** Parameter indices, in table order. */
enum ParameterIndex
{
    decayIndex,
    lowpassIndex,
    highpassIndex,
    sizeIndex,
    mixIndex,
    stereoIndex,
    preDelayTimeIndex,
    preDelayBeatsIndex,
    preDelaySyncIndex,
    numParameters
};

extern const CppModuleParameterRow pureVerbParameters[numParameters];

//==============================================================================
// Design functions: pure, no processing state.

/** A polynomial tangent (wraps x into one turn first); 0 where its cosine is 0. Only
    accurate well inside (-pi/2, pi/2).
*/
double tanApprox (double x) noexcept;

/** Highest frequency handed to a filter design, as a fraction of the sample rate. The
    tangent pre-warp changes sign at half the rate, so every design frequency stays
    safely below it.
*/
constexpr double maximumDesignFraction = 0.45;

/** The pre-warped state-variable gain tan(pi f / rate), with f limited to
    maximumDesignFraction x rate (and to 0 or more).
*/
double prewarpedGain (double frequency, double sampleRate) noexcept;

/** The gain of the feedback low-pass, designed at 14001 Hz (or lower at low rates). */
double feedbackLowpassGain (double sampleRate) noexcept;

/** Decay % -> decay factor 60..97 (the network's loop gain in %). */
constexpr double decayFactorForPercent (double decay) noexcept { return decay / 100.0 * 37.0 + 60.0; }

/** Size % -> the network's longest line in samples at 44.1 kHz, 697..10050 (as many
    milliseconds at every rate: see ReferenceRate.h). */
constexpr double sizeSamplesForPercent (double size) noexcept
{
    return (size / 100.0 * 47.0 + 3.0) / 100.0 * 19900.0 + 100.0;
}

/** Relative lengths of the sixteen network lines (times the size in samples). */
constexpr std::array<double, 16> networkLineLengths { 0.154681, 0.197251, 0.24114,  0.294778, 0.357725, 0.424949,
                                                      0.499421, 0.588683, 0.678628, 0.776065, 0.884255, 1.0,
                                                      0.007663, 0.08916,  0.103115, 0.128232 };

/** Note factors of the synced pre-delay choices, times one bar. */
constexpr std::array<double, 5> preDelayNoteFactors { 0.0153, 0.0306, 0.0612, 0.125, 0.25 };

/** The pre-delay in ms, 0..100: the free time, or with sync on the chosen fraction of a bar
    at the given tempo and time signature.
*/
double preDelayMilliseconds (double timeMs, double beats, double sync, double tempo, int numerator,
                             int denominator) noexcept;

/** Loop gain per transform input: min(100, decay factor) / 400, 0 below 0. */
inline double loopGainForDecayFactor (double decayFactor) noexcept
{
    return decayFactor < 0.0 ? 0.0 : std::min (100.0, decayFactor) / 400.0;
}

/** t limited to [-1, 1] as std::clamp limits it (a NaN stays); for one value or lane by
    lane, where min (1, t) then max (-1, that) is the same comparison. */
inline double clampUnit (double t) noexcept { return std::clamp (t, -1.0, 1.0); }
inline Dsp::SamplePair clampUnit (Dsp::SamplePair t) noexcept
{
    const Dsp::SamplePair minusOne { -1.0, -1.0 }, one { 1.0, 1.0 };
    const auto upTo1 = one < t ? one : t;
    return minusOne > upTo1 ? minusOne : upTo1;
}

/** The network taps' saturator: 1.4 x a bounded Pade tanh, so |result| <= 1.4 (of a
    value, or of both channels as two lanes). The denominator is at least 135135 (or not
    a number), never 0. */
template <typename Value> Value saturateTap (Value tap) noexcept
{
    const auto x = 0.7852356346100726 * tap;
    const auto x2 = x * x;
    const auto den = 135135.0 + x2 * (62370.0 + x2 * (3150.0 + x2 * 28.0));
    return 1.4 * clampUnit (x * (135135.0 + x2 * (17325.0 + x2 * (378.0 + x2))) / den);
}

/** The diffuser's delays (5, 7, 11 and 19 samples at 44.1 kHz, as long in time at every
    rate, in whole samples) and the length less one of its lines: a power of two, at least
    32, that holds the longest. Each delay is named for what its read gives: the difference
    5 back for the other sum, 7 back for the first output, the other sum 11 back for the
    cross term, the cross term 19 back for the second output. */
struct DiffuserDelays
{
    int otherTap = 5, firstTap = 7, crossTap = 11, secondTap = 19;
    int mask = 31;

    static DiffuserDelays forRate (double sampleRate) noexcept;
};

/** The diffuser's three lines: the difference of the channels, the other sum and the cross
    term (see DiffuserDelays). */
struct DiffuserLines
{
    double* difference;
    double* other;
    double* cross;

    bool operator== (const DiffuserLines& o) const noexcept
    {
        return difference == o.difference && other == o.other && cross == o.cross;
    }
};

/** A two-pole state-variable low-pass stage (trapezoidal). */
struct SvfLowpass
{
    double s1 = 0.0, s2 = 0.0;

    struct Coefficients
    {
        double g = 0.0, gk = 0.0, a = 0.0;
    };

    static Coefficients design (double g, double k) noexcept
    {
        const auto denominator = 1.0 + g * (g + k);
        return { g, g + k, denominator != 0.0 ? g / denominator : 0.0 };
    }

    double process (double x, const Coefficients& c) noexcept
    {
        const auto v = (x - c.gk * s1 - s2) * c.a;
        const auto bp = s1 + v;
        const auto lp = s2 + c.g * bp;
        s1 = v + bp;
        s2 = c.g * bp + lp;
        return lp;
    }
};

/** Two `SvfLowpass` stages with one design, a stage per lane: the same arithmetic in the
    same order in each lane. Values under 1e-20 left in a state are kept as 0. */
struct SvfLowpassPair
{
    Dsp::SamplePair s1 {}, s2 {};

    Dsp::SamplePair process (Dsp::SamplePair x, const SvfLowpass::Coefficients& c) noexcept
    {
        const auto v = (x - c.gk * s1 - s2) * c.a;
        const auto bp = s1 + v;
        const auto lp = s2 + c.g * bp;
        s1 = flush (v + bp);
        s2 = flush (c.g * bp + lp);
        return lp;
    }

private:
    static Dsp::SamplePair flush (Dsp::SamplePair x) noexcept
    {
        return (Dsp::SamplePair) ((Dsp::SamplePairMask) x & ~(Dsp::SamplePairMask) (Dsp::absolute (x) < 1.0e-20));
    }
};

/** Damping of the three stages of the sixth-order Butterworth feedback low-pass, and of
    the output filters.
*/
constexpr std::array<double, 3> butterworthDampings { 0.51763809020504, 1.4142135623731, 1.9318516525781 };

//==============================================================================
/** "Vudi Zuri": a clean stereo reverb built on a sixteen-line feedback delay network
    mixed by a Hadamard transform.

    Input stage (DC blocker, slight bias, soft clip) -> pre-delay -> a small diffuser ->
    the network -> saturated taps -> width -> low-pass and high-pass -> parabolic dry/wet.
    Below 1 % mix the output fades to the untouched input over 10 ms.

    Every control glides with a 100 ms half-life from 0 after prepare, so the reverb
    fades in. The dry path is the DC-blocked input, barely smoothed; the smoothing carries
    no constant of its own, so silence in gives silence out.

    The network's and the diffuser's lengths are written in samples at 44.1 kHz and
    scaled to the rate (see ReferenceRate.h), so the reverb rings as long at every rate.

    Processing runs with flush-to-zero on and restores the caller's mode. prepare
    allocates 21 lines, each as long as the delays read from it can reach at the rate
    (about 0.9 MB at 48 kHz, in proportion to the rate);
    reset releases them and returns the module to its constructed state, after which it
    processes nothing until the next prepare.
*/
class Processor final : public TableModule
{
public:
    /** The write position runs through this many samples; every line takes it modulo
        its own length, a power of two that divides it. No line is longer (delays reach
        maximumLineDelay at most: the network's whole size up to about 287 kHz). */
    static constexpr int lineSize = 65536;
    static constexpr int lineMask = lineSize - 1;
    static constexpr int maximumLineDelay = lineSize - 4;

    /** The most samples a block with resting controls runs through each stage at a time. */
    static constexpr int restingChunk = 32;
    static constexpr int numLines = 21;


    Processor() noexcept;

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    void setParameter (int index, float value) override;
    bool getParameterInfo (int index, CppModuleParameterInfo* info) const override;
    void process (double** channels, int numChannels, int numSamples) override;
    void processWithPosition (double** channels, int numChannels, int numSamples,
                              const CppModuleTimeInfo* position) override;

    /** How long the reverb rings after its input stops, down by 60 dB: the pre-delay, the
        network's reverberation time (its loop gain per pass is the decay factor, and a
        pass takes the mean line length) and a little for the diffusers and filters. 0
        below 1 % mix, where the wet path is off.

        Worked out wherever a value it depends on changes (a parameter, the host's tempo
        or metre, the rate) and read here whole, so it may be asked from any thread, at any
        time, without a lock. */
    double getTailLengthSeconds() const override { return tailSeconds.load (std::memory_order_acquire); }

    /** The tail as above from the parameter values (in table order), the tempo and time
        signature alone: the network is as long in time at every rate. */
    static double tailSecondsFor (const std::array<double, numParameters>& parameterValues, double tempo, int numerator,
                                  int denominator) noexcept;

    double getParameterValue (int index) const noexcept
    {
        return index >= 0 && index < numParameters ? parameters[(size_t) index] : 0.0;
    }
    double getTempo() const noexcept { return tempo; }
    double getPreDelayMilliseconds() const noexcept { return targets.preDelayMs; }
    bool isPrepared() const noexcept { return prepared; }
    double getWetEnableGain() const noexcept { return wetEnable.current; }

    /** Whether every control has come to rest: no glide moves on its next step. A glide
        lands when its step falls below half a unit in the last place of its value, about
        41 half-lives (4 s) after a control moves from 0, and a little longer after a jump
        down to a small fraction of what it held. */
    bool areControlsAtRest() const noexcept { return controlsRest(); }
    std::size_t getLineBytes() const noexcept { return lines.capacity() * sizeof (double); }

    /** Whether a set-up for blocks whose controls rest is kept, and whether everything kept
        from block to block (that set-up, the feedback and output filter designs) holds the
        same bits as a design from the present state and rate would (both for tests). */
    bool hasKeptRestingSetUp() const noexcept { return restingSetUpKept; }
    bool keptSetUpIsCurrent() noexcept;

private:
    struct Targets
    {
        double mix = 0.0, preDelayMs = 0.0, stereo = 0.0, decayFactor = 0.0, sizeSamples = 0.0, highpass = 0.0,
               lowpass = 0.0;
    };

    struct InputStage
    {
        Dsp::DcBlocker dcBlocker;
        double dry = 0.0, clipped = 0.0; // biased values: the dry signal, and its soft clip

        double process (double x, double dcPole) noexcept;
    };

    void updateTargets() noexcept;
    void restartWetEnable() noexcept;
    void clearState() noexcept;
    void designFeedback() noexcept;

    double* line (int index) noexcept;
    /** Linear interpolation `delay` samples back from write position `at`, the delay
        already between 1 and maximumLineDelay. */
    static double readInterpolated (const double* buffer, double delay, int mask, int at) noexcept;

    /** What a block whose controls rest holds for all its samples: the lines, the filter
        designs and the delays of the present glides, rate and lines, and the most samples
        a chunk may take. */
    struct RestingBlock
    {
        double* network[16];
        double *preLeft, *preRight;
        DiffuserLines diffuserLines;
        SvfLowpass::Coefficients feedback[3], low, high;
        double preDelay, loopGain, networkDelays[16];
        int preMask, networkMasks[16];
        int chunk;
        double dcPole;
    };

    RestingBlock designRestingSetUp() noexcept;

    /** True when no glide moves on its next step (nor on any after it). */
    bool controlsRest() const noexcept;

    /** One step of every control's glide towards its target (100 ms half-life). */
    void glideControls() noexcept;

    /** The sample-by-sample loop over a block whose controls glide: each sample runs every
        stage, its controls one step further on. */
    void processGlidingBlock (double* left, double* right, int numSamples) noexcept;

    // The steps of a gliding sample.

    /** The network's reads, damping and transform for this sample, its lines' next values
        into `next`. */
    void networkStep (double* const* network, const SvfLowpass::Coefficients* feedbackCoefficients, double first,
                      double second, double* next) noexcept;

    struct OutputDesign;

    /** The reverb's output for this sample from the network's next values: the taps, the
        width and the output filters (designed again into `design` while they glide). */
    Dsp::SamplePair wetStep (const double* next, OutputDesign& design, double outputDamping) noexcept;

    /** The sample-by-sample loop over a chunk with resting controls, stage by stage: valid
        when every network delay is longer than the chunk. */
    void processRestingChunk (const RestingBlock& block, double* left, double* right, int numSamples) noexcept;

    // The steps of a resting chunk.

    /** The input stages, the pre-delay and the diffuser over a run: the channels `x` in,
        the dry signals `h` and the diffuser's two outputs out. */
    void runInputAndDiffuser (const RestingBlock& block, const Dsp::SamplePair* x, Dsp::SamplePair* h, double* first,
                              double* second, int numSamples) noexcept;

    /** A run of interpolated reads of a line `delay` back from successive write positions. */
    static void readLineRun (const double* buffer, int mask, double delay, int at, double* out,
                             int numSamples) noexcept;

    /** The damping of lines 13 to 16 over a run: their reads `o` in, the damped values `y` out. */
    void dampRun (const RestingBlock& block, const double (*o)[restingChunk], double (*y)[restingChunk],
                  int numSamples) noexcept;

    /** The network's lines take their next values of a run. */
    void writeNetworkRun (const RestingBlock& block, const double (*next)[restingChunk], int numSamples) noexcept;

    /** The taps, the width, the output filters and the blend with the dry signal `h` over a
        run, into the channels `x` (which hold the untouched input). */
    void mixOutputRun (const RestingBlock& block, const double (*next)[restingChunk], const Dsp::SamplePair* h,
                       Dsp::SamplePair* x, int numSamples) noexcept;

    std::array<double, numParameters> parameters {};
    Targets targets;
    std::atomic<double> tailSeconds { 0.0 };
    double tempo = 120.0;
    int numerator = 4, denominator = 4;

    double sampleRate = defaultModuleSampleRate;
    bool prepared = false;
    double k100 = 0.0, k30 = 0.0, feedbackGain = 0.0;
    double dcPole = Dsp::DcBlocker::defaultPole; // the input's DC blocker at the rate
    DiffuserDelays diffusion;
    std::array<SvfLowpass::Coefficients, 3> feedbackDesign {}; // of feedbackGain
    Dsp::LinearSegment wetEnable;                              // stepped, then read

    // Processing state.
    InputStage inputL, inputR;
    Targets smoothed;
    double heldRight = 0.0;
    std::array<SvfLowpassPair, 6> feedbackStages {}; // values 1-2 and 3-4 in pairs, 3 stages each
    double mixSmoothed = 0.0, width = 0.0;
    std::array<SvfLowpass, 4> outputStages {}; // per channel: low-pass, high-pass split

    // Lines 0..15 the network, then the pre-delays L and R, the diffuser's cross, other and
    // difference lines.
    std::vector<double> lines;

    // Each line is a power of two long, as long as the longest delay read from it needs:
    // a network line what its share of the largest size reads, a pre-delay line 100 ms
    // at the prepared rate. Its start in `lines` and its length less one.
    std::array<std::size_t, numLines> lineStarts {};
    std::array<int, numLines> lineMasks {};
    int writeIndex = 0;

    // The output filters' designs and the frequencies they were made for (none yet), carried
    // from block to block.
    struct OutputDesign
    {
        SvfLowpass::Coefficients low, high;
        double lowFor = std::numeric_limits<double>::quiet_NaN(), highFor = std::numeric_limits<double>::quiet_NaN();
    };

    OutputDesign outputDesign;

    // The set-up of blocks whose controls rest, designed at the first such block and kept
    // until a glide moves again or the module is prepared or reset.
    RestingBlock restingSetUp {};
    bool restingSetUpKept = false;
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::PureVerb
