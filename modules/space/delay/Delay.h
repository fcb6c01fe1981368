#pragma once

#include "modules/api/ModuleSkeleton.h"
#include "modules/dsp/BiquadFilter.h"
#include "modules/dsp/Flush.h"
#include "modules/dsp/Ramps.h"
#include "modules/space/delayline/DelayTiming.h"
#include "modules/space/delayline/EchoModule.h"
#include "modules/space/delayline/StereoDelayLine.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace Quorvex::CppFx::Delay
{

/** Parameter indices. */
enum Parameter : int
{
    mixIndex = 0,
    duckIndex,
    colorIndex,
    delayTimeIndex,
    delayBeatsIndex,
    feedbackIndex,
    delaySyncIndex,
    blurIndex,
    pingPongIndex,
    timeChangeModeIndex,
    glideIndex,
    numParameters
};

extern const CppModuleParameterRow parameterRows[numParameters];

//==============================================================================
// The colour knob: below 0 a high cut closing toward 200 Hz, above 0 a low cut rising
// toward 6 kHz; at 0 both are open (20 kHz and 20 Hz exactly).
double highCutForColor (double colorPercent) noexcept;
double lowCutForColor (double colorPercent) noexcept;

/** The filters switch off at their open ends. */
constexpr double lowCutOffBelow = 20.000000001;
constexpr double highCutOffAbove = 19999.999999999;

/** RBJ cookbook designs with Q = 1; the frequency is limited to 0.45 x rate. */
Dsp::Biquad::Coefficients highPassCoefficients (double frequency, double sampleRate) noexcept;
Dsp::Biquad::Coefficients lowPassCoefficients (double frequency, double sampleRate) noexcept;

/** The tape glide's path from 0 to 1: 6u^5 - 15u^4 + 10u^3. */
inline double glideCurve (double u) noexcept { return u * u * u * (u * (6.0 * u - 15.0) + 10.0); }

/** Glide length in samples for a glide time in ms (limited to 10..2000): at least 1. */
int glideLengthSamples (double glideMs, double sampleRate) noexcept;

/** Delays (ms) and gains of the four all-pass stages of each blur chain. */
struct BlurStageSetting
{
    double delayMs, gain;
};
constexpr BlurStageSetting blurStageSettings[] { { 4.76, 0.75 }, { 3.58, 0.75 }, { 12.73, 0.625 }, { 9.3, 0.625 } };
constexpr int numBlurStages = 4;

//==============================================================================
/** One all-pass diffuser stage of both channels, a channel per lane (the two share the
    delay and gain): y = x(n - M) - g (x - y(n - M)), with a linearly interpolated M taken
    from input and output histories of up to 13 ms.
*/
class BlurStage
{
public:
    void prepare (double sampleRate, double delayMs, double gain);
    void clear() noexcept;
    Dsp::SamplePair process (Dsp::SamplePair x) noexcept;

    std::size_t getMemoryBytes() const noexcept { return (input.capacity() + output.capacity()) * sizeof (double); }

private:
    // Both channels interleaved, a frame per pair of doubles.
    std::vector<double> input, output;
    int writeIndex = 0, mask = 0, wholeDelay = 0;
    double fraction = 0.0, gain = 0.0;

    static Dsp::SamplePair load (const std::vector<double>& v, int frame) noexcept
    {
        Dsp::SamplePair pair;
        std::memcpy (&pair, v.data() + 2 * frame, sizeof (pair));
        return pair;
    }

    static void store (std::vector<double>& v, int frame, Dsp::SamplePair pair) noexcept
    {
        std::memcpy (v.data() + 2 * frame, &pair, sizeof (pair));
    }
};

/** Inline: the echo runs four stages per sample. */
inline Dsp::SamplePair BlurStage::process (Dsp::SamplePair x) noexcept
{
    if (mask == 0)
        return Dsp::SamplePair {};

    const auto i0 = (writeIndex - wholeDelay) & mask;
    const auto i1 = (writeIndex - wholeDelay + 1) & mask;

    auto tx = load (input, i0);
    auto ty = load (output, i0);

    if (fraction != 0.0)
    {
        tx += fraction * (load (input, i1) - tx);
        ty += fraction * (load (output, i1) - ty);
    }

    const auto y = Dsp::flushBelow (tx - gain * (x - ty), Dsp::SamplePair { 1.0e-20, 1.0e-20 });
    store (input, writeIndex, x);
    store (output, writeIndex, y);
    writeIndex = (writeIndex + 1) & mask;
    return y;
}

//==============================================================================
/** The full stereo echo: free or synced time, feedback, ping-pong, blur and colour on
    the signal entering the line, ducking by the dry signal and an equal-power mix.
    A new time either cross-fades between taps (Clean) or glides the read point (Tape).

    prepare allocates the blur stages and a line for the delay of the stored values
    and tempo; a longer delay grows the line (see EchoModule).
*/
class Processor final : public EchoModule<numParameters>
{
public:
    Processor() noexcept;

    bool getParameterInfo (int index, CppModuleParameterInfo* info) const override;

    void prepare (double sampleRate, int maximumBlockSize) override;
    void processWithPosition (double** channels, int numChannels, int numSamples,
                              const CppModuleTimeInfo* position) override;
    /** processWithPosition's work, run in the build Dsp::runInChosenBuild chooses (plain or AVX2). */
    void processWithPositionPlain (double** channels, int numChannels, int numSamples,
                                   const CppModuleTimeInfo* position);

    /** The tape read delay (samples) and whether a glide is running. */
    double getTapeDelay() const noexcept { return glide.current; }
    bool isGliding() const noexcept { return glide.length > 0; }
    bool isSwitching() const noexcept { return cleanSwitch.isSwitching(); }

    /** Bytes held by the delay line and the blur stages (0 until prepared). */
    std::size_t getMemoryBytes() const noexcept;

private:
    struct TapeGlide
    {
        double current = 0.0, start = 0.0, target = 0.0, lastGlideMs = -1.0;
        int count = 0, length = 0;
        bool initialised = false;

        void settle (double delay) noexcept
        {
            current = start = target = delay;
            count = length = 0;
            initialised = true;
        }
    };

    void initialise() override;
    void parameterChanged (int index, double value, double previous) override;
    void updateSmoothedTargets() noexcept;
    void updateFilters() noexcept;

    /** The tape tap of one sample: the glide towards `target` started or stepped on, the
        read at its point, and the delay in ms it stands at (for the feedback). */
    StereoFrame readTapeTap (double target, double glideMs, double msPerSample, double& tapMs) noexcept;

    /** What enters the line of one sample before the feedback: the input balanced by the
        ping-pong, blurred and filtered. */
    Dsp::SamplePair colourLineInput (double xL, double xR, double blurAmount, double pingPongAmount) noexcept;

    DelayCleanSwitch cleanSwitch;
    TapeGlide glide;

    BlurStage blurStages[numBlurStages];

    // The colour filters of both channels, each on only away from its open end.
    Dsp::Biquad::DirectFormIPair lowCutFilter, highCutFilter;
    Dsp::Biquad::Coefficients lowCutCoefficients, highCutCoefficients;
    bool lowCutOn = false, highCutOn = false;
    double lastLowCut = -1.0, lastHighCut = -1.0;

    // Stepped, then read; a new target restarts them, and so does any setting while they move.
    Dsp::LinearSegment highCut, lowCut, blur, duck, pingPong;
    double duckEnvelope = 0.0;
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::Delay
