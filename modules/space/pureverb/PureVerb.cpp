#include "modules/space/pureverb/PureVerb.h"

#include "modules/api/ParameterRows.h"
#include "modules/dsp/ReferenceRate.h"
#include "platform/ScopedFlushDenormals.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <cstring>

namespace Quorvex::CppFx::PureVerb
{

const CppModuleParameterRow pureVerbParameters[numParameters] {
    slider ("pureVerb/decay", "Decay", "%").range (0.0, 100.0, 1.0).defaultValue (80.0).order (2),
    slider ("pureVerb/lowpass", "Lowpass", "Hz")
        .range (20.0, 20000.0, 1.0)
        .defaultValue (8000.0)
        .order (4)
        .skewCentre (2000.0),
    slider ("pureVerb/highpass", "Highpass", "Hz")
        .range (20.0, 20000.0, 1.0)
        .defaultValue (350.0)
        .order (5)
        .skewCentre (2000.0),
    slider ("pureVerb/size", "Size", "%").range (0.0, 100.0, 1.0).defaultValue (80.0).order (3),
    slider ("pureVerb/mix", "Mix", "%").range (0.0, 100.0, 0.01).defaultValue (80.0).order (7),
    slider ("pureVerb/stereo", "Stereo", "%").range (0.0, 100.0, 1.0).defaultValue (80.0).order (6),
    slider ("pureVerb/preDelayTime", "Pre Delay Time", "ms").range (0.0, 250.0, 0.1).order (0).skewCentre (25.0),
    list ("pureVerb/preDelayBeats", "Pre Delay Beats", { "n1/64", "n1/32", "n1/16", "n1/8", "n1/4" }).order (0),
    toggle ("pureVerb/preDelaySync", "Pre Delay Sync").order (1),
};

namespace
{
    constexpr double flushThreshold = 1e-20;

    inline double flush (double v) noexcept { return std::abs (v) < flushThreshold ? 0.0 : v; }

    inline Dsp::SamplePair flush (Dsp::SamplePair v) noexcept
    {
        return Dsp::flushBelow (v, Dsp::SamplePair { flushThreshold, flushThreshold });
    }

    inline Dsp::SamplePair loadPair (const double* p) noexcept
    {
        Dsp::SamplePair v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    inline void storePair (double* p, Dsp::SamplePair v) noexcept { std::memcpy (p, &v, sizeof (v)); }
    inline Dsp::SamplePair swapLanes (Dsp::SamplePair v) noexcept { return Dsp::SamplePair { v[1], v[0] }; }

    inline bool sameBits (double a, double b) noexcept
    {
        uint64_t x, y;
        std::memcpy (&x, &a, sizeof (x));
        std::memcpy (&y, &b, sizeof (y));
        return x == y;
    }

    /** A line delay as the lines read it: 1 to maximumLineDelay samples. */
    inline double clampLineDelay (double delay) noexcept
    {
        return delay > (double) Processor::maximumLineDelay ? (double) Processor::maximumLineDelay
                                                            : std::max (1.0, delay);
    }

    /** How much of the diffuser's two outputs enters the network (about 1 / (2 sqrt 2)). */
    constexpr double diffuserGain = 0.3535;

    /** The network's next values, what its sixteen lines take this sample: the loop gain on
        the transform's inputs (the diffuser's two outputs added to the damped values y of
        lines 13 to 16 on the first four, the outputs o of lines 1 to 12 on the rest), mixed
        by a 16-point Hadamard transform, which keeps the energy of the loop (up to its norm
        gain of 4) while it spreads every line over all the others: a 4-point transform
        inside each block of four inputs, then the blocks combined with their signs: row
        group (N1-4, N5-8, N9-12, N13-16) by column group (t1-4, t5-8, t9-12, t13-16) is
        + - + -, + + - -, + - - +, + + + +. For one sample, or for two successive samples as
        two lanes. */
    template <typename Value> inline void mixNetwork (Value first, Value second, const Value* y, const Value* o,
                                                      double loopGain, Value* next) noexcept
    {
        Value t[16];
        t[0] = (diffuserGain * first + y[0]) * loopGain;
        t[1] = (diffuserGain * second + y[1]) * loopGain;
        t[2] = y[2] * loopGain;
        t[3] = y[3] * loopGain;

        for (int i = 0; i < 12; ++i)
            t[4 + i] = o[i] * loopGain;

        Value u[4][4];

        for (int blk = 0; blk < 4; ++blk)
        {
            const auto* tb = t + 4 * blk;
            const auto s01 = tb[0] + tb[1], d01 = tb[0] - tb[1];
            const auto s23 = tb[2] + tb[3], d23 = tb[2] - tb[3];
            u[blk][0] = s01 + s23;
            u[blk][1] = d01 + d23;
            u[blk][2] = s01 - s23;
            u[blk][3] = d01 - d23;
        }

        for (int r = 0; r < 4; ++r)
        {
            next[r] = flush (u[0][r] - u[1][r] + u[2][r] - u[3][r]);
            next[4 + r] = flush (u[0][r] + u[1][r] - u[2][r] - u[3][r]);
            next[8 + r] = flush (u[0][r] - u[1][r] - u[2][r] + u[3][r]);
            next[12 + r] = flush (u[0][r] + u[1][r] + u[2][r] + u[3][r]);
        }
    }

    /** What the diffuser hands the network: its first two inputs. */
    struct DiffuserOutput
    {
        double first, second;
    };

    /** The diffuser between the pre-delay and the network: it spreads the two pre-delayed
        channels over a few short fixed delays, so that what enters the network is already
        smeared in time. With the right channel a sample late (`heldRight` keeps it), the
        sum S = L + R and the difference D = L - R give (the delays as at 44.1 kHz)

            first  = S + D 7 samples back            (the network's first input)
            other  = S - D 5 samples back
            second = (first - other 11 samples back), 19 samples back   (its second input)

        D, other and the cross term first - other (11 back) go into the lines `difference`,
        `other` and `cross`, which are read at `w` before they are written. */
    inline DiffuserOutput diffuse (double left, double right, double& heldRight, const DiffuserLines& lines,
                                   const DiffuserDelays& delays, int w) noexcept
    {
        const auto mask = delays.mask;
        const auto sum = left + heldRight;
        const auto difference = left - heldRight;
        heldRight = flush (right);
        const auto first = sum + lines.difference[(w - delays.firstTap) & mask];
        const auto other = sum - lines.difference[(w - delays.otherTap) & mask];
        const auto cross = first - lines.other[(w - delays.crossTap) & mask];
        const auto second = lines.cross[(w - delays.secondTap) & mask];
        lines.difference[w & mask] = difference;
        lines.other[w & mask] = other;
        lines.cross[w & mask] = cross;
        return { first, second };
    }

    /** How much of the low-passed signal the damped lines carry in place of their own. */
    constexpr double loopDamping = 0.00992;

    /** The damping in the loop: the outputs of network lines 13 to 16, as two pairs of
        lanes, each through the sixth-order Butterworth low-pass (three stages, `stages` 0 to
        2 for the first pair and 3 to 5 for the second) and moved 0.992 % of the way to it, so
        that their highs die a little faster each time round. */
    inline void dampLoop (SvfLowpassPair* stages, const SvfLowpass::Coefficients* design, Dsp::SamplePair& lines13And14,
                          Dsp::SamplePair& lines15And16) noexcept
    {
        auto lp0 = lines13And14, lp1 = lines15And16;

        for (int s = 0; s < 3; ++s)
        {
            lp0 = stages[s].process (lp0, design[s]);
            lp1 = stages[3 + s].process (lp1, design[s]);
        }

        lines13And14 = lines13And14 + loopDamping * (lp0 - lines13And14);
        lines15And16 = lines15And16 + loopDamping * (lp1 - lines15And16);
    }

    /** Where a fixed delay's interpolated reads fall over `numSamples` successive write
        positions from `at`, as readInterpolated finds them. */
    struct ReadRun
    {
        int first = 0; // the first read's earlier sample (before masking)
        double frac = 0.0;
        bool steady = false; // each later read one sample on, with the same fraction
    };

    /** The run's first and last reads are worked out as readInterpolated does. The position
        (at + lineSize) - delay rounds the delay to the spacing of doubles at the position's
        magnitude, and the write position, a whole number, moves it without changing that
        rounding; every position of the run lies between the first and the last, so when
        those two share their fraction and lie numSamples - 1 apart, every read between them
        does the same. */
    inline ReadRun readRun (double delay, int at, int numSamples) noexcept
    {
        if (at + numSamples - 1 > Processor::lineMask)
            return {};

        const auto firstPosition = (double) (at + Processor::lineSize) - delay;
        const auto lastPosition = (double) (at + numSamples - 1 + Processor::lineSize) - delay;
        const auto first = (int) firstPosition, last = (int) lastPosition;
        const auto frac = firstPosition - (double) first;
        return { first, frac, last - first == numSamples - 1 && sameBits (frac, lastPosition - (double) last) };
    }

    inline void flush (SvfLowpass& stage) noexcept
    {
        stage.s1 = flush (stage.s1);
        stage.s2 = flush (stage.s2);
    }

    // Line slots.
    constexpr int leftPreDelayLine = 16, rightPreDelayLine = 17, diffuserCrossLine = 18, diffuserOtherLine = 19,
                  diffuserDifferenceLine = 20;

    /** The power of two that holds reads up to `maximumDelay` samples back. */
    int lineLengthFor (double maximumDelay) noexcept
    {
        int length = 1;

        while ((double) length < maximumDelay + 2.0)
            length <<= 1;

        return length;
    }
}

double tanApprox (double x) noexcept
{
    constexpr auto twoPi = juce::MathConstants<double>::twoPi;

    // Design angles lie in [0, pi/2): no turn to take off.
    if (! (x >= 0.0 && x < juce::MathConstants<double>::pi))
        x -= twoPi * std::trunc (x / twoPi);

    const auto q = x * x;
    const auto sinA = x * (1.0 + q * (-0.166667 + q * (0.008333 + q * (-0.000198 + q * (2.7526e-6 + q * -2.39e-8)))));
    const auto cosA = 1.0 + q * (-0.499923 + q * (0.041667 + q * (-0.001389 + q * (2.47609e-5 + q * -2.605e-7))));
    return cosA != 0.0 ? sinA / cosA : 0.0;
}

double prewarpedGain (double frequency, double sampleRate) noexcept
{
    sampleRate = sanitiseSampleRate (sampleRate);
    const auto limited = std::clamp (frequency, 0.0, maximumDesignFraction * sampleRate);
    return tanApprox (juce::MathConstants<double>::pi * limited / sampleRate);
}

double feedbackLowpassGain (double sampleRate) noexcept { return prewarpedGain (2.0 * 7000.5, sampleRate); }

DiffuserDelays DiffuserDelays::forRate (double sampleRate) noexcept
{
    const auto at = [rate = sanitiseSampleRate (sampleRate)] (int samplesAt44k) {
        return std::max (1, Dsp::ReferenceRate::wholeSamples (samplesAt44k, rate));
    };

    DiffuserDelays delays { at (5), at (7), at (11), at (19), 0 };
    delays.mask = lineLengthFor (std::max (30.0, (double) delays.secondTap)) - 1;
    return delays;
}

namespace
{
    /** The low-pass and high-pass output designs at once, one per lane: prewarpedGain then
        SvfLowpass::design, the same arithmetic in the same order in each lane. */
    void designOutputFilters (double lowpass, double highpass, double sampleRate, double damping,
                              SvfLowpass::Coefficients& low, SvfLowpass::Coefficients& high) noexcept
    {
        using Dsp::SamplePair;
        using Mask = Dsp::SamplePairMask;
        constexpr auto pi = juce::MathConstants<double>::pi;

        sampleRate = sanitiseSampleRate (sampleRate);
        const SamplePair zero {}, top { maximumDesignFraction * sampleRate, maximumDesignFraction * sampleRate };
        const SamplePair rate { sampleRate, sampleRate }, frequency { lowpass, highpass };

        // std::clamp: below the bottom the bottom, else above the top the top, else itself.
        const auto limited =
            Dsp::select ((Mask) (frequency < zero), zero, Dsp::select ((Mask) (top < frequency), top, frequency));
        const auto x = pi * limited / rate;

        // tanApprox takes a turn off an angle outside [0, pi) first; a design angle never is.
        if (! (x[0] >= 0.0 && x[0] < pi && x[1] >= 0.0 && x[1] < pi))
        {
            low = SvfLowpass::design (prewarpedGain (lowpass, sampleRate), damping);
            high = SvfLowpass::design (prewarpedGain (highpass, sampleRate), damping);
            return;
        }

        // Each constant as a pair, so that it is read whole rather than spread on each use.
        constexpr auto both = [] (double v) { return SamplePair { v, v }; };
        const auto q = x * x;
        const auto sinA = x
                        * (both (1.0)
                           + q
                                 * (both (-0.166667)
                                    + q
                                          * (both (0.008333)
                                             + q * (both (-0.000198) + q * (both (2.7526e-6) + q * both (-2.39e-8))))));
        const auto cosA =
            both (1.0)
            + q
                  * (both (-0.499923)
                     + q * (both (0.041667) + q * (both (-0.001389) + q * (both (2.47609e-5) + q * both (-2.605e-7)))));
        const auto g = Dsp::select ((Mask) (cosA != zero), sinA / cosA, zero);

        const auto gk = g + SamplePair { damping, damping };
        const auto denominator = both (1.0) + g * gk;
        const auto a = Dsp::select ((Mask) (denominator != zero), g / denominator, zero);
        low = { g[0], gk[0], a[0] };
        high = { g[1], gk[1], a[1] };
    }
}

double preDelayMilliseconds (double timeMs, double beats, double sync, double tempo, int numerator,
                             int denominator) noexcept
{
    double ms = timeMs;

    if (sync >= 0.5)
    {
        const auto n = (double) std::max (1, numerator);
        const auto dn = (double) std::max (1, denominator);
        const auto beat = tempo < 1.0 ? 60000.0 : 60000.0 / std::min (999.0, tempo);
        const auto choice = std::clamp (std::lround (beats), 0L, 4L);
        ms = n * 4.0 / dn * beat * preDelayNoteFactors[(size_t) choice];
    }

    return std::clamp (ms, 0.0, 100.0);
}

//==============================================================================
inline double Processor::InputStage::process (double x, double dcPole) noexcept
{
    const auto y = dcBlocker.process (x, dcPole);

    dry = flush (y + 0.0004 * (dry - y));
    const auto clip = Dsp::Saturation::polynomialSoftClip (dry);
    clipped = flush (clip + 0.0005 * (clipped - clip));
    return dry;
}

Processor::Processor() noexcept : TableModule (ModuleType::pureVerb, pureVerbParameters)
{
    for (int i = 0; i < numParameters; ++i)
        parameters[(size_t) i] = pureVerbParameters[i].defaultValue;

    updateTargets();
    designFeedback();
}

bool Processor::getParameterInfo (int index, CppModuleParameterInfo* info) const
{
    if (! TableModule::getParameterInfo (index, info))
        return false;

    if (index == preDelaySyncIndex)
    {
        appendVisibilityEntry (info, "pureVerb/preDelayTime");
        appendVisibilityEntry (info, "pureVerb/preDelayBeats");
    }

    return true;
}

void Processor::updateTargets() noexcept
{
    const auto& values = parameters;
    targets.decayFactor = decayFactorForPercent (values[decayIndex]);
    targets.sizeSamples = Dsp::ReferenceRate::samples (sizeSamplesForPercent (values[sizeIndex]), sampleRate);
    targets.mix = values[mixIndex] / 100.0;
    targets.stereo = values[stereoIndex] / 100.0;
    targets.lowpass = values[lowpassIndex];
    targets.highpass = values[highpassIndex];
    targets.preDelayMs = preDelayMilliseconds (values[preDelayTimeIndex], values[preDelayBeatsIndex],
                                               values[preDelaySyncIndex], tempo, numerator, denominator);
    tailSeconds.store (tailSecondsFor (values, tempo, numerator, denominator), std::memory_order_release);
}

double Processor::tailSecondsFor (const std::array<double, numParameters>& values, double tempo, int numerator,
                                  int denominator) noexcept
{
    if (values[mixIndex] < 1.0)
        return 0.0;

    double meanLength = 0.0;

    for (auto length : networkLineLengths)
        meanLength += length / (double) networkLineLengths.size();

    // The lengths are samples at 44.1 kHz, as long in time at every rate.
    const auto passSeconds = sizeSamplesForPercent (values[sizeIndex]) * meanLength / Dsp::ReferenceRate::hz;
    const auto loopGain =
        std::clamp (std::min (100.0, decayFactorForPercent (values[decayIndex])) / 100.0, 1.0e-3, 0.999);
    const auto preDelayMs = preDelayMilliseconds (values[preDelayTimeIndex], values[preDelayBeatsIndex],
                                                  values[preDelaySyncIndex], tempo, numerator, denominator);

    return preDelayMs * 0.001 + 3.0 * passSeconds / -std::log10 (loopGain) + 0.1;
}

void Processor::restartWetEnable() noexcept
{
    wetEnable.start (targets.mix >= 0.01 ? 1.0 : 0.0, std::max (1.0, sampleRate * 10.0 * 0.001));
}

void Processor::designFeedback() noexcept
{
    for (int s = 0; s < 3; ++s)
        feedbackDesign[(size_t) s] = SvfLowpass::design (feedbackGain, butterworthDampings[(size_t) s]);
}

void Processor::clearState() noexcept
{
    smoothed = {};
    heldRight = 0.0;
    feedbackStages = {};
    outputStages = {};
    mixSmoothed = width = 0.0;
    inputL.dry = inputL.clipped = inputR.dry = inputR.clipped = 0.0;
    wetEnable = {};
    outputDesign = {};
    restingSetUpKept = false;
}

void Processor::prepare (double newSampleRate, int)
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    k100 = 0.693147 / std::max (1.0, 0.1 * sampleRate);
    k30 = 0.693147 / std::max (1.0, 0.03 * sampleRate);
    dcPole = Dsp::ReferenceRate::pole (Dsp::DcBlocker::defaultPole, sampleRate);
    diffusion = DiffuserDelays::forRate (sampleRate);
    updateTargets();

    std::size_t total = 0;
    const auto largestSize = Dsp::ReferenceRate::samples (sizeSamplesForPercent (100.0), sampleRate);

    for (int i = 0; i < numLines; ++i)
    {
        const auto longestDelay = i < leftPreDelayLine  ? largestSize * networkLineLengths[(size_t) i]
                                : i < diffuserCrossLine ? 0.1 * sampleRate
                                                        : 0.0;
        const auto length = i < diffuserCrossLine
                              ? std::min (lineSize, lineLengthFor (std::min ((double) maximumLineDelay, longestDelay)))
                              : diffusion.mask + 1;
        lineStarts[(size_t) i] = total;
        lineMasks[(size_t) i] = length - 1;
        total += (std::size_t) length;
    }

    lines.assign (total, 0.0);
    writeIndex = 0;

    // A prepared reverb starts as a new one does: nothing of what it played before.
    clearState();
    inputL = {};
    inputR = {};
    feedbackGain = feedbackLowpassGain (sampleRate);
    designFeedback();

    prepared = true;
    restartWetEnable();
}

void Processor::reset()
{
    parameters = {};

    for (int i = 0; i < numParameters; ++i)
        parameters[(size_t) i] = pureVerbParameters[i].defaultValue;

    tempo = 120.0;
    numerator = denominator = 4;
    sampleRate = defaultModuleSampleRate;
    prepared = false;
    k100 = k30 = feedbackGain = 0.0;
    dcPole = Dsp::DcBlocker::defaultPole;
    diffusion = {};
    designFeedback();
    clearState();
    inputL = {};
    inputR = {};
    std::vector<double>().swap (lines);
    writeIndex = 0;
    updateTargets();
}

void Processor::setParameter (int index, float value)
{
    const auto snapped = snapParameterValue (index, value);

    if (! snapped)
        return;

    parameters[(size_t) index] = *snapped;
    updateTargets();

    if (index == mixIndex && prepared)
        restartWetEnable();
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    const CppModuleTimeInfo defaultPosition;
    processWithPosition (channels, numChannels, numSamples, &defaultPosition);
}

double* Processor::line (int index) noexcept { return lines.data() + lineStarts[(size_t) index]; }

inline double Processor::readInterpolated (const double* buffer, double delay, int mask, int at) noexcept
{
    const auto position = (double) (at + lineSize) - delay;
    const auto i = (int) position;
    const auto frac = position - (double) i;
    const auto a = buffer[i & mask];
    return a + frac * (buffer[(i + 1) & mask] - a);
}

//==============================================================================
void Processor::processWithPosition (double** channels, int numChannels, int numSamples,
                                     const CppModuleTimeInfo* position)
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0 || ! prepared)
        return;

    double* left = channels[0];
    double* right = numChannels >= 2 ? channels[1] : nullptr;

    if (left == nullptr && right == nullptr)
        return;

    const Platform::ScopedFlushDenormals noDenormals;

    if (position != nullptr)
    {
        const auto oldTempo = tempo;
        const auto oldNumerator = numerator, oldDenominator = denominator;

        if ((position->flags & CppModuleTimeInfo::hasBpmFlag) != 0 && ! std::isnan (position->bpm))
            tempo = std::clamp (position->bpm, 1.0, 999.0);

        if ((position->flags & CppModuleTimeInfo::hasTimeSignatureFlag) != 0 && position->timeSignatureNumerator >= 1
            && position->timeSignatureDenominator >= 1)
        {
            numerator = position->timeSignatureNumerator;
            denominator = position->timeSignatureDenominator;
        }

        // The parameters set the targets as they arrive; the host's tempo and metre only here.
        if (tempo != oldTempo || numerator != oldNumerator || denominator != oldDenominator)
            updateTargets();
    }

    // Once every glide has reached the value its next step leaves unchanged, the controls
    // hold through the block, and so do the delays: each stage can then run over a chunk
    // of samples at a time, the same arithmetic in the same order for each state and line.
    // What such a block runs on is designed once and kept while the controls rest.
    if (controlsRest())
    {
        if (! restingSetUpKept)
        {
            restingSetUp = designRestingSetUp();
            restingSetUpKept = true;
        }

        if (const auto chunk = restingSetUp.chunk; chunk >= 1)
        {
            for (int start = 0; start < numSamples; start += chunk)
                processRestingChunk (restingSetUp, left != nullptr ? left + start : nullptr,
                                     right != nullptr ? right + start : nullptr, std::min (chunk, numSamples - start));

            return;
        }
    }

    // The glides move here: a resting block after them designs its set-up again.
    restingSetUpKept = false;
    processGlidingBlock (left, right, numSamples);
}

void Processor::glideControls() noexcept
{
    const auto glide = [this] (double& s, double target) { s = flush (s + (target - s) * k100); };
    glide (smoothed.mix, targets.mix);
    glide (smoothed.preDelayMs, targets.preDelayMs);
    glide (smoothed.stereo, targets.stereo);
    glide (smoothed.decayFactor, targets.decayFactor);
    glide (smoothed.sizeSamples, targets.sizeSamples);
    glide (smoothed.highpass, targets.highpass);
    glide (smoothed.lowpass, targets.lowpass);
}

__attribute__ ((always_inline)) inline void
Processor::networkStep (double* const* network, const SvfLowpass::Coefficients* feedbackCoefficients, double first,
                        double second, double* next) noexcept
{
    // Its lines read at their share of the size, the last four damped, then all of them
    // mixed, with the diffuser's outputs and the loop gain of the decay, into the values they
    // take this sample.
    const auto loopGain = loopGainForDecayFactor (smoothed.decayFactor);
    double o[16];

    for (int i = 0; i < 16; ++i)
        o[i] = readInterpolated (network[i], clampLineDelay (smoothed.sizeSamples * networkLineLengths[(size_t) i]),
                                 lineMasks[(size_t) i], writeIndex);

    Dsp::SamplePair damped13And14 { o[12], o[13] }, damped15And16 { o[14], o[15] };
    dampLoop (feedbackStages.data(), feedbackCoefficients, damped13And14, damped15And16);
    const double y[4] { damped13And14[0], damped13And14[1], damped15And16[0], damped15And16[1] };

    mixNetwork (first, second, y, o, loopGain, next);
}

__attribute__ ((always_inline)) inline Dsp::SamplePair Processor::wetStep (const double* next, OutputDesign& design,
                                                                           double outputDamping) noexcept
{
    // Two of the new values for each channel, saturated, spread between the channels by the
    // width, then band-limited (the low-pass less its own low-pass at the high-pass
    // frequency).
    const auto tapL = saturateTap (next[8] + next[10]);
    const auto tapR = saturateTap (next[9] + next[11]);

    // The mix glides with a 30 ms half-life, the width quickly (it settles 0.0004 above
    // its target): stereo 100 % keeps the channels apart, 0 % gives both their mean.
    mixSmoothed = flush (mixSmoothed + (smoothed.mix - mixSmoothed) * k30);
    const auto widthTarget = 0.5 - 0.5 * smoothed.stereo;
    width = flush (widthTarget + 0.0004 * (width + 0.9996 - widthTarget));

    const auto inL = (1.0 - width) * tapL + width * tapR;
    const auto inR = (1.0 - width) * tapR + width * tapL;

    // Designed again only while their controls move, both at once (a design gives the
    // same bits again for a control that has not moved).
    if (smoothed.lowpass != design.lowFor || smoothed.highpass != design.highFor)
    {
        design.lowFor = smoothed.lowpass;
        design.highFor = smoothed.highpass;
        designOutputFilters (design.lowFor, design.highFor, sampleRate, outputDamping, design.low, design.high);
    }

    const auto lowL = outputStages[0].process (inL, design.low);
    const auto wetL = lowL - outputStages[1].process (lowL, design.high);
    const auto lowR = outputStages[2].process (inR, design.low);
    const auto wetR = lowR - outputStages[3].process (lowR, design.high);

    for (auto& stage : outputStages)
        flush (stage);

    return Dsp::SamplePair { wetL, wetR };
}

void Processor::processGlidingBlock (double* left, double* right, int numSamples) noexcept
{
    double* network[16];

    for (int i = 0; i < 16; ++i)
        network[i] = line (i);

    double* preLeft = line (leftPreDelayLine);
    double* preRight = line (rightPreDelayLine);
    const DiffuserLines diffuserLines { line (diffuserDifferenceLine), line (diffuserOtherLine),
                                        line (diffuserCrossLine) };
    const auto preMask = lineMasks[leftPreDelayLine];

    SvfLowpass::Coefficients feedbackCoefficients[3];

    for (int s = 0; s < 3; ++s)
        feedbackCoefficients[s] = feedbackDesign[(size_t) s];

    // The output filters as the last sample left them (both designs give the same bits for
    // the same frequencies), designed again here only after a prepare or reset.
    const auto outputDamping = butterworthDampings[2];
    auto design = outputDesign;

    if (smoothed.lowpass != design.lowFor || smoothed.highpass != design.highFor)
    {
        design.lowFor = smoothed.lowpass;
        design.highFor = smoothed.highpass;
        design.low = SvfLowpass::design (prewarpedGain (design.lowFor, sampleRate), outputDamping);
        design.high = SvfLowpass::design (prewarpedGain (design.highFor, sampleRate), outputDamping);
    }

    for (int n = 0; n < numSamples; ++n)
    {
        const auto xL = left != nullptr ? left[n] : 0.0;
        const auto xR = right != nullptr ? right[n] : 0.0;

        // The input stage: its output, the input DC-blocked and barely smoothed, is the dry
        // signal; its soft clip (`clipped`, kept in the stage) is what the reverb hears.
        const auto dryL = inputL.process (xL, dcPole);
        const auto dryR = inputR.process (xR, dcPole);

        glideControls();

        // The pre-delay, read before this sample's clipped input goes in, then the diffuser.
        const auto preDelay = smoothed.preDelayMs * sampleRate * 0.001;
        const auto preDelayedL = readInterpolated (preLeft, clampLineDelay (preDelay), preMask, writeIndex);
        const auto preDelayedR = readInterpolated (preRight, clampLineDelay (preDelay), preMask, writeIndex);
        const auto diffused = diffuse (preDelayedL, preDelayedR, heldRight, diffuserLines, diffusion, writeIndex);

        double next[16];
        networkStep (network, feedbackCoefficients, diffused.first, diffused.second, next);
        const auto wet = wetStep (next, design, outputDamping);

        // The parabolic blend of the dry signal and the reverb.
        const auto mix = mixSmoothed;
        const auto dryGain = 1.0 - mix * mix;
        const auto wetGain = mix * (2.0 - mix);
        const auto outL = dryL * dryGain + wet[0] * wetGain;
        const auto outR = dryR * dryGain + wet[1] * wetGain;

        // The pre-delay takes the clipped input and the network its new values (the
        // diffuser has written its lines); then every line moves on a sample.
        preLeft[writeIndex & preMask] = inputL.clipped;
        preRight[writeIndex & preMask] = inputR.clipped;

        for (int i = 0; i < 16; ++i)
            network[i][writeIndex & lineMasks[(size_t) i]] = next[i];

        writeIndex = (writeIndex + 1) & lineMask;

        // Below 1 % mix the output fades to the untouched input.
        const auto enable = wetEnable.next();

        if (left != nullptr)
            left[n] = xL + enable * (outL - xL);

        if (right != nullptr)
            right[n] = xR + enable * (outR - xR);
    }

    outputDesign = design;
}

Processor::RestingBlock Processor::designRestingSetUp() noexcept
{
    RestingBlock block;

    for (int i = 0; i < 16; ++i)
        block.network[i] = line (i);

    block.preLeft = line (leftPreDelayLine);
    block.preRight = line (rightPreDelayLine);
    block.diffuserLines = { line (diffuserDifferenceLine), line (diffuserOtherLine), line (diffuserCrossLine) };

    for (int s = 0; s < 3; ++s)
        block.feedback[s] = feedbackDesign[(size_t) s];

    const auto outputDamping = butterworthDampings[2];
    block.low = SvfLowpass::design (prewarpedGain (smoothed.lowpass, sampleRate), outputDamping);
    block.high = SvfLowpass::design (prewarpedGain (smoothed.highpass, sampleRate), outputDamping);
    block.preDelay = clampLineDelay (smoothed.preDelayMs * sampleRate * 0.001);
    block.loopGain = loopGainForDecayFactor (smoothed.decayFactor);
    block.dcPole = dcPole;
    auto shortest = (double) maximumLineDelay;
    block.preMask = lineMasks[leftPreDelayLine];

    for (int i = 0; i < 16; ++i)
    {
        block.networkMasks[i] = lineMasks[(size_t) i];
        block.networkDelays[i] = clampLineDelay (smoothed.sizeSamples * networkLineLengths[(size_t) i]);
        shortest = std::min (shortest, block.networkDelays[i]);
    }

    // The network's reads of a chunk all lie before the chunk's writes.
    block.chunk = std::min (restingChunk, (int) shortest - 1);
    return block;
}

bool Processor::keptSetUpIsCurrent() noexcept
{
    const auto sameCoefficients = [] (const SvfLowpass::Coefficients& a, const SvfLowpass::Coefficients& b) {
        return sameBits (a.g, b.g) && sameBits (a.gk, b.gk) && sameBits (a.a, b.a);
    };

    const auto outputDamping = butterworthDampings[2];
    auto same = true;

    for (int s = 0; s < 3; ++s)
        same = same
            && sameCoefficients (feedbackDesign[(size_t) s],
                                 SvfLowpass::design (feedbackGain, butterworthDampings[(size_t) s]));

    if (! std::isnan (outputDesign.lowFor))
        same = same
            && sameCoefficients (outputDesign.low,
                                 SvfLowpass::design (prewarpedGain (outputDesign.lowFor, sampleRate), outputDamping))
            && sameCoefficients (outputDesign.high,
                                 SvfLowpass::design (prewarpedGain (outputDesign.highFor, sampleRate), outputDamping));

    if (! restingSetUpKept)
        return same;

    const auto design = designRestingSetUp();
    const auto& kept = restingSetUp;

    same = same && kept.preLeft == design.preLeft && kept.preRight == design.preRight
        && kept.diffuserLines == design.diffuserLines && sameCoefficients (kept.low, design.low)
        && sameCoefficients (kept.high, design.high) && sameBits (kept.preDelay, design.preDelay)
        && sameBits (kept.loopGain, design.loopGain) && kept.preMask == design.preMask && kept.chunk == design.chunk
        && sameBits (kept.dcPole, design.dcPole);

    for (int s = 0; s < 3; ++s)
        same = same && sameCoefficients (kept.feedback[s], design.feedback[s]);

    for (int i = 0; i < 16; ++i)
        same = same && kept.network[i] == design.network[i] && sameBits (kept.networkDelays[i], design.networkDelays[i])
            && kept.networkMasks[i] == design.networkMasks[i];

    return same;
}

bool Processor::controlsRest() const noexcept
{
    const auto holds = [] (double value, double next) { return sameBits (value, flush (next)); };
    const auto glideHolds = [&] (double value, double target) {
        return holds (value, value + (target - value) * k100);
    };
    const auto widthTarget = 0.5 - 0.5 * smoothed.stereo;

    return glideHolds (smoothed.mix, targets.mix) && glideHolds (smoothed.preDelayMs, targets.preDelayMs)
        && glideHolds (smoothed.stereo, targets.stereo) && glideHolds (smoothed.decayFactor, targets.decayFactor)
        && glideHolds (smoothed.sizeSamples, targets.sizeSamples) && glideHolds (smoothed.highpass, targets.highpass)
        && glideHolds (smoothed.lowpass, targets.lowpass)
        && holds (mixSmoothed, mixSmoothed + (smoothed.mix - mixSmoothed) * k30)
        && holds (width, widthTarget + 0.0004 * (width + 0.9996 - widthTarget));
}

__attribute__ ((always_inline)) inline void Processor::runInputAndDiffuser (const RestingBlock& block,
                                                                            const Dsp::SamplePair* x,
                                                                            Dsp::SamplePair* h, double* first,
                                                                            double* second, int numSamples) noexcept
{
    using Dsp::SamplePair;
    SamplePair dcInput { inputL.dcBlocker.previousInput, inputR.dcBlocker.previousInput };
    SamplePair dcOutput { inputL.dcBlocker.previousOutput, inputR.dcBlocker.previousOutput };
    SamplePair biased { inputL.dry, inputR.dry }, clipped { inputL.clipped, inputR.clipped };
    auto held = heldRight;
    const auto pole = block.dcPole;
    const auto preMask = block.preMask;

    for (int n = 0, w = writeIndex; n < numSamples; ++n, w = (w + 1) & lineMask)
    {
        const auto y = x[n] - dcInput + pole * dcOutput;
        dcInput = x[n];
        dcOutput = y;
        biased = flush (y + 0.0004 * (biased - y));
        const auto clip = Dsp::Saturation::polynomialSoftClip (biased);
        clipped = flush (clip + 0.0005 * (clipped - clip));
        h[n] = biased;

        const auto position = (double) (w + lineSize) - block.preDelay;
        const auto earlierIndex = (int) position;
        const auto frac = position - (double) earlierIndex;
        const SamplePair earlier { block.preLeft[earlierIndex & preMask], block.preRight[earlierIndex & preMask] };
        const SamplePair later { block.preLeft[(earlierIndex + 1) & preMask],
                                 block.preRight[(earlierIndex + 1) & preMask] };
        const auto delayed = earlier + frac * (later - earlier);
        block.preLeft[w & preMask] = clipped[0];
        block.preRight[w & preMask] = clipped[1];

        const auto diffused = diffuse (delayed[0], delayed[1], held, block.diffuserLines, diffusion, w);
        first[n] = diffused.first;
        second[n] = diffused.second;
    }

    inputL.dcBlocker.previousInput = dcInput[0];
    inputR.dcBlocker.previousInput = dcInput[1];
    inputL.dcBlocker.previousOutput = dcOutput[0];
    inputR.dcBlocker.previousOutput = dcOutput[1];
    inputL.dry = biased[0];
    inputR.dry = biased[1];
    inputL.clipped = clipped[0];
    inputR.clipped = clipped[1];
    heldRight = held;
}

__attribute__ ((always_inline)) inline void Processor::readLineRun (const double* buffer, int mask, double delay,
                                                                    int at, double* out, int numSamples) noexcept
{
    // Where the delay's reads step on one sample at a time with one fraction and do not
    // wrap round the line, straight from the line, two at a time.
    const auto run = readRun (delay, at, numSamples);
    const auto start = run.first & mask;

    if (run.steady && start + numSamples <= mask)
    {
        const auto* from = buffer + start;
        const Dsp::SamplePair frac { run.frac, run.frac };

        int n = 0;

        for (; n + 1 < numSamples; n += 2)
        {
            const auto a = loadPair (from + n);
            storePair (out + n, a + frac * (loadPair (from + n + 1) - a));
        }

        if (n < numSamples)
            out[n] = from[n] + run.frac * (from[n + 1] - from[n]);
    }
    else if (run.steady)
    {
        for (int n = 0; n < numSamples; ++n)
        {
            const auto a = buffer[(run.first + n) & mask];
            out[n] = a + run.frac * (buffer[(run.first + n + 1) & mask] - a);
        }
    }
    else
    {
        for (int n = 0; n < numSamples; ++n)
            out[n] = readInterpolated (buffer, delay, mask, (at + n) & lineMask);
    }
}

__attribute__ ((always_inline)) inline void Processor::dampRun (const RestingBlock& block,
                                                                const double (*o)[restingChunk],
                                                                double (*y)[restingChunk], int numSamples) noexcept
{
    auto stages = feedbackStages;

    for (int n = 0; n < numSamples; ++n)
    {
        Dsp::SamplePair damped13And14 { o[12][n], o[13][n] }, damped15And16 { o[14][n], o[15][n] };
        dampLoop (stages.data(), block.feedback, damped13And14, damped15And16);
        y[0][n] = damped13And14[0];
        y[1][n] = damped13And14[1];
        y[2][n] = damped15And16[0];
        y[3][n] = damped15And16[1];
    }

    feedbackStages = stages;
}

namespace
{
    /** The transform over a run, two samples at a time (a run of odd length padded with a
        zero sample): the network's next values of each line into `next`. */
    __attribute__ ((always_inline)) inline void mixNetworkRun (const double* first, const double* second,
                                                               const double (*o)[Processor::restingChunk],
                                                               const double (*y)[Processor::restingChunk],
                                                               double loopGain, double (*next)[Processor::restingChunk],
                                                               int numSamples) noexcept
    {
        for (int n = 0; n < numSamples; n += 2)
        {
            Dsp::SamplePair lineOutputs[12], damped[4], mixed[16];

            for (int i = 0; i < 12; ++i)
                lineOutputs[i] = loadPair (o[i] + n);

            for (int i = 0; i < 4; ++i)
                damped[i] = loadPair (y[i] + n);

            mixNetwork (loadPair (first + n), loadPair (second + n), damped, lineOutputs, loopGain, mixed);

            for (int i = 0; i < 16; ++i)
                storePair (next[i] + n, mixed[i]);
        }
    }
}

__attribute__ ((always_inline)) inline void
Processor::writeNetworkRun (const RestingBlock& block, const double (*next)[restingChunk], int numSamples) noexcept
{
    for (int i = 0; i < 16; ++i)
    {
        const auto mask = block.networkMasks[i];
        const auto begin = writeIndex & mask;
        const auto before = std::min (numSamples, mask + 1 - begin);
        std::memcpy (block.network[i] + begin, next[i], (size_t) before * sizeof (double));
        std::memcpy (block.network[i], next[i] + before, (size_t) (numSamples - before) * sizeof (double));
    }
}

__attribute__ ((always_inline)) inline void Processor::mixOutputRun (const RestingBlock& block,
                                                                     const double (*next)[restingChunk],
                                                                     const Dsp::SamplePair* h, Dsp::SamplePair* x,
                                                                     int numSamples) noexcept
{
    using Dsp::SamplePair;
    const auto mix = mixSmoothed;
    const auto dryGain = 1.0 - mix * mix;
    const auto wetGain = mix * (2.0 - mix);
    SvfLowpassPair low { { outputStages[0].s1, outputStages[2].s1 }, { outputStages[0].s2, outputStages[2].s2 } };
    SvfLowpassPair high { { outputStages[1].s1, outputStages[3].s1 }, { outputStages[1].s2, outputStages[3].s2 } };

    // A finished fade holds its target: each step then gives the target again.
    const auto enableHolds = ! wetEnable.isMoving();
    const auto heldEnable = wetEnable.target;

    SamplePair taps[restingChunk];

    for (int n = 0; n < numSamples; ++n)
        taps[n] = saturateTap (SamplePair { next[8][n] + next[10][n], next[9][n] + next[11][n] });

    for (int n = 0; n < numSamples; ++n)
    {
        const auto tap = taps[n];
        const auto in = (1.0 - width) * tap + width * swapLanes (tap);
        const auto l1 = low.process (in, block.low);
        const auto wet = l1 - high.process (l1, block.high);
        const auto out = h[n] * dryGain + wet * wetGain;
        const auto enable = enableHolds ? heldEnable : wetEnable.next();
        x[n] += enable * (out - x[n]);
    }

    if (enableHolds)
        wetEnable.jumpTo (heldEnable);

    outputStages[0] = { low.s1[0], low.s2[0] };
    outputStages[2] = { low.s1[1], low.s2[1] };
    outputStages[1] = { high.s1[0], high.s2[0] };
    outputStages[3] = { high.s1[1], high.s2[1] };
}

void Processor::processRestingChunk (const RestingBlock& block, double* left, double* right, int numSamples) noexcept
{
    using Dsp::SamplePair;
    jassert (numSamples >= 1 && numSamples <= restingChunk);
    static_assert (restingChunk % 2 == 0, "a chunk's samples are taken two at a time");

    // Both channels run as the two lanes of a pair wherever their arithmetic is the same.
    SamplePair x[restingChunk], h[restingChunk];

    for (int n = 0; n < numSamples; ++n)
        x[n] = SamplePair { left != nullptr ? left[n] : 0.0, right != nullptr ? right[n] : 0.0 };

    // The input stages, the pre-delay (each sample reads its delay before writing) and the
    // diffuser (its lines are shorter than a chunk), sample by sample.
    double first[restingChunk], second[restingChunk]; // the diffuser's outputs
    runInputAndDiffuser (block, x, h, first, second, numSamples);

    const auto odd = (numSamples & 1) != 0;

    if (odd)
        first[numSamples] = second[numSamples] = 0.0;

    // The network's reads, line by line.
    alignas (16) double o[16][restingChunk];

    for (int i = 0; i < 16; ++i)
    {
        readLineRun (block.network[i], block.networkMasks[i], block.networkDelays[i], writeIndex, o[i], numSamples);

        if (odd)
            o[i][numSamples] = 0.0;
    }

    // The damping of lines 13 to 16.
    alignas (16) double y[4][restingChunk];
    dampRun (block, o, y, numSamples);

    if (odd)
        for (auto& line : y)
            line[numSamples] = 0.0;

    // The transform, then the network's writes.
    alignas (16) double next[16][restingChunk];
    mixNetworkRun (first, second, o, y, block.loopGain, next, numSamples);
    writeNetworkRun (block, next, numSamples);

    // Taps, width, output filters and the blend.
    mixOutputRun (block, next, h, x, numSamples);

    if (left != nullptr)
        for (int n = 0; n < numSamples; ++n)
            left[n] = x[n][0];

    if (right != nullptr)
        for (int n = 0; n < numSamples; ++n)
            right[n] = x[n][1];

    writeIndex = (writeIndex + numSamples) & lineMask;
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::PureVerb
