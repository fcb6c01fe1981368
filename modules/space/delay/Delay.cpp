/*
 * Runs a stereo echo sample by sample and supplies its parameter table, colour filter design and
 * blur stage setup. For each sample the write path puts the previous sample's sum into the delay
 * line, a tap is read, the dry input is balanced, blurred and filtered, and the result plus the
 * scaled tap is kept for the next write. Blur and colour thus act once on what enters the loop and
 * are not applied again to the repeats. Colour, blur, duck and ping-pong reach the loop through 10
 * ms smoothers. prepare sizes the buffers; startBlock then runs initialise, when due, before the
 * block reads any state it resets.
 */
#include "modules/space/delay/Delay.h"

#include "modules/api/ParameterRows.h"
#include "modules/dsp/CpuFeatures.h"

#include <algorithm>
#include <cmath>

namespace Quorvex::CppFx::Delay
{

using namespace DelayTiming;

namespace
{
    constexpr double tiny = 1.0e-20;
    // Must cover the longest entry of blurStageSettings, 12.73 ms; a longer stage delay would be
    // cut by the clamp in BlurStage::prepare.
    constexpr double blurHistoryMs = 13.0;

    // Applied to the feedback, so that decaying repeats end in exact zeros instead of circulating
    // as ever smaller numbers.
    double flush (double v) noexcept { return std::abs (v) < tiny ? 0.0 : v; }

}

// Rows stand in the order of the Parameter enum, because values and the index constants address
// them by position; order() is separate from that index. Inserting a row means inserting its enum
// entry at the same place.
const CppModuleParameterRow parameterRows[numParameters] {
    slider ("delay/mix", "Mix", "%").range (0.0, 100.0, 0.01).defaultValue (50.0).order (9),
    slider ("delay/duck", "Duck", "%").range (0.0, 100.0, 1.0).order (8),
    slider ("delay/color", "Color", "%").range (-100.0, 100.0, 1.0).order (6),
    delayTimeRow ("delay/delayTime"),
    delayBeatsRow ("delay/delayBeats"),
    slider ("delay/feedback", "Feedback", "%").range (0.0, 100.0, 1.0).defaultValue (50.0).order (4),
    delaySyncRow ("delay/delaySync", 1.0),
    slider ("delay/blur", "Blur", "%").range (0.0, 100.0, 1.0).defaultValue (25.0).order (7),
    slider ("delay/pingPong", "Ping Pong", "%").range (-100.0, 100.0, 1.0).defaultValue (25.0).order (5),
    list ("delay/timeChangeMode", "Time Mode", { "Clean", "Tape" }).order (2),
    slider ("delay/glide", "Glide", "ms").range (10.0, 2000.0, 1.0).defaultValue (100.0).order (3).skewCentre (250.0),
};

//==============================================================================
double highCutForColor (double colorPercent) noexcept
{
    const auto color = std::clamp (colorPercent, -100.0, 100.0);
    // The exponent 0.3 makes the first part of the knob's travel close fastest: -10 gives about
    // 10076 Hz, -50 about 3917 Hz and -100 exactly 200 Hz.
    return color >= 0.0 ? 20000.0 : 20000.0 - 19800.0 * std::pow (-color / 100.0, 0.3);
}

double lowCutForColor (double colorPercent) noexcept
{
    const auto color = std::clamp (colorPercent, -100.0, 100.0);
    // The cube keeps the low cut low for much of the travel: 50 gives 20 + 5980 x 0.125 = 767.5
    // Hz, 100 gives 6000 Hz.
    return color <= 0.0 ? 20.0 : 20.0 + 5980.0 * std::pow (color / 100.0, 3.0);
}

namespace
{
    double colourFilterAngularFrequency (double frequency, double sampleRate) noexcept
    {
        // Keeps the design frequency below Nyquist at low rates: at 44100 Hz the limit is 19845
        // Hz, so a high cut gliding down from 20 kHz holds one design until it passes that point.
        return Dsp::Biquad::angularFrequency (std::min (frequency, 0.45 * sampleRate), sampleRate);
    }

    /** A smoother's new target: a segment of `steps` from where it is, unless it already
        rests on that target.
    */
    void moveTo (Dsp::LinearSegment& smoother, double value, int steps) noexcept
    {
        // A smoother still moving is restarted even for an unchanged target, which gives it a full
        // new segment; one resting on the value is left alone, so it stays eligible for the
        // at-rest path of the block loop.
        if (value != smoother.target || smoother.isMoving() || smoother.target != smoother.current)
            smoother.start (value, (double) steps);
    }
}

Dsp::Biquad::Coefficients highPassCoefficients (double frequency, double sampleRate) noexcept
{
    return Dsp::Biquad::highPass (colourFilterAngularFrequency (frequency, sampleRate), 1.0);
}

Dsp::Biquad::Coefficients lowPassCoefficients (double frequency, double sampleRate) noexcept
{
    return Dsp::Biquad::lowPass (colourFilterAngularFrequency (frequency, sampleRate), 1.0);
}

int glideLengthSamples (double glideMs, double sampleRate) noexcept
{
    const auto length = (int) std::round (std::clamp (glideMs, 10.0, 2000.0) * sampleRate / 1000.0);
    // Never 0, since TapeGlide reads a length of 0 as "no glide running" and readTapeTap divides
    // by it.
    return length < 2 ? 1 : length;
}

//==============================================================================
void BlurStage::prepare (double sampleRate, double delayMs, double stageGain)
{
    // At 48 kHz this is 624 frames, so the search below for a power of two of at least 628 ends at
    // 1024. The power of two lets process wrap its indices with a mask.
    const auto longest = (int) std::ceil (sampleRate * blurHistoryMs / 1000.0);
    const auto maximumDelay = longest + 2;
    int length = 1;

    while (length < longest + 4)
        length <<= 1;

    // Two doubles per frame, one for each channel. Preparing again with the same length reuses the
    // buffers without allocating.
    if ((int) input.size() != 2 * length)
    {
        // With a zero mask process returns silence, so a failed allocation below leaves a silent
        // stage rather than indices into an empty buffer. The swaps release the old memory before
        // the new is requested.
        mask = 0;
        std::vector<double> (0).swap (input);
        std::vector<double> (0).swap (output);
        input.assign (2 * (size_t) length, 0.0);
        output.assign (2 * (size_t) length, 0.0);
    }

    mask = length - 1;
    const auto delaySamples = std::clamp (delayMs * sampleRate / 1000.0, 0.0, (double) maximumDelay);
    wholeDelay = (int) std::floor (delaySamples);
    fraction = delaySamples - std::floor (delaySamples);
    // The stage feeds its own output history back by this gain, so it has to stay below 1 for the
    // tail to decay.
    gain = std::clamp (stageGain, 0.0, 0.99);
    clear();
}

void BlurStage::clear() noexcept
{
    std::fill (input.begin(), input.end(), 0.0);
    std::fill (output.begin(), output.end(), 0.0);
    writeIndex = 0;
}


//==============================================================================
Processor::Processor() noexcept
    : EchoModule (ModuleType::delay, parameterRows,
                  { delaySyncIndex, delayTimeIndex, delayBeatsIndex, mixIndex, feedbackIndex })
{
}

bool Processor::getParameterInfo (int index, CppModuleParameterInfo* info) const
{
    if (! EchoModule::getParameterInfo (index, info))
        return false;

    // One entry for each choice in list order: none for Clean, the glide control for Tape.
    if (index == timeChangeModeIndex)
        for (const auto* id : { "NONE", "delay/glide" })
            appendVisibilityEntry (info, id);

    return true;
}

std::size_t Processor::getMemoryBytes() const noexcept
{
    auto bytes = line.getMemoryBytes();

    for (const auto& stage : blurStages)
        bytes += stage.getMemoryBytes();

    return bytes;
}

void Processor::prepare (double newSampleRate, int maximumBlockSize)
{
    // The returned rate is the sanitised one (0 becomes 44100, for example) and everything below
    // must use it, or the blur times would disagree with the line.
    const auto rate = prepareLine (newSampleRate);

    for (int s = 0; s < numBlurStages; ++s)
        blurStages[s].prepare (rate, blurStageSettings[s].delayMs, blurStageSettings[s].gain);

    // Skips EchoModule::prepare on purpose of order: that would size the line a second time.
    StoredValueModule::prepare (rate, maximumBlockSize);
}

void Processor::initialise()
{
    EchoModule::initialise();

    // Colour and duck start from their neutral values and move to the stored ones within 10 ms
    // once the targets are set below; blur and ping-pong start directly on theirs.
    highCut.jumpTo (20000.0);
    lowCut.jumpTo (20.0);
    blur.jumpTo (values[blurIndex] / 100.0);
    duck.jumpTo (0.0);
    pingPong.jumpTo (std::clamp (values[pingPongIndex] / 100.0, -1.0, 1.0));

    updateSmoothedTargets();

    for (auto& stage : blurStages)
        stage.clear();

    // The colour filters start from silence too: the high cut glides in from 20 kHz and
    // stays on, so nothing else would clear what it held from the last run.
    lowCutFilter = {};
    highCutFilter = {};

    cleanSwitch.clear();
    cleanSwitch.setRate (sampleRate);
    glide.lastGlideMs = -1.0;
    duckEnvelope = 0.0;
    // No smoothed frequency is negative, so the first updateFilters call sets up both filters
    // whatever the colour.
    lastLowCut = lastHighCut = -1.0;

    // startBlock initialises before it takes the host's tempo, so this is the delay for the
    // previous tempo; in Tape mode a different tempo in the first block glides from here.
    glide.settle (getTargetDelaySamples());
}

void Processor::updateSmoothedTargets() noexcept
{
    // 10 ms, which is 480 steps at 48 kHz.
    const auto n = std::max (1, (int) std::round (10.0 * sampleRate / 1000.0));
    const auto steps = n < 2 ? 1 : n;
    const auto color = values[colorIndex];

    moveTo (highCut, highCutForColor (color), steps);
    moveTo (lowCut, lowCutForColor (color), steps);
    moveTo (blur, values[blurIndex] / 100.0, steps);
    moveTo (duck, values[duckIndex] / 100.0, steps);
    moveTo (pingPong, std::clamp (values[pingPongIndex] / 100.0, -1.0, 1.0), steps);
}

void Processor::parameterChanged (int index, double value, double previous)
{
    EchoModule::parameterChanged (index, value, previous);
    // Runs for every parameter, since moveTo ignores smoothers already resting on their targets.
    updateSmoothedTargets();
}

void Processor::updateFilters() noexcept
{
    // Each call advances both smoothers by one step, so the loop must call this once per sample
    // while anything moves.
    const auto lowCutFrequency = lowCut.next();
    const auto highCutFrequency = highCut.next();

    if (lowCutFrequency != lastLowCut)
    {
        lastLowCut = lowCutFrequency;

        if (lowCutFrequency <= lowCutOffBelow)
        {
            lowCutOn = false;
            // Dropping the history here means the filter starts from silence when it is next
            // switched on. A redesign in the other branch keeps the history, so a sweep runs on
            // without a break.
            lowCutFilter = {};
        }
        else
        {
            lowCutCoefficients = highPassCoefficients (lowCutFrequency, sampleRate);
            lowCutOn = true;
        }
    }

    if (highCutFrequency != lastHighCut)
    {
        lastHighCut = highCutFrequency;

        if (highCutFrequency >= highCutOffAbove)
        {
            highCutOn = false;
            highCutFilter = {};
        }
        else
        {
            highCutCoefficients = lowPassCoefficients (highCutFrequency, sampleRate);
            highCutOn = true;
        }
    }
}

void Processor::processWithPosition (double** channels, int numChannels, int numSamples,
                                     const CppModuleTimeInfo* position)
{
    Dsp::runInChosenBuild ([&] { processWithPositionPlain (channels, numChannels, numSamples, position); });
}

__attribute__ ((always_inline)) inline StereoFrame Processor::readTapeTap (double target, double glideMs,
                                                                           double msPerSample, double& tapMs) noexcept
{
    // Keeps the Clean switch at the current target, so that a change to Clean does not begin from
    // an outdated delay.
    cleanSwitch.setImmediately (target);

    if (! glide.initialised)
    {
        glide.settle (target);
    }
    else if (std::abs (target - glide.target) > 1.0e-9
             || (glide.length > 0 && std::abs (glideMs - glide.lastGlideMs) > 1.0e-9))
    {
        // Starting from the current point keeps the read position continuous when a target arrives
        // in mid-glide. For 100 to 200 ms at 48 kHz with a 100 ms glide, the delay goes from 4799
        // to 9599 samples in 4800 steps and stands at 7199 halfway.
        glide.start = glide.current;
        glide.target = target;
        glide.lastGlideMs = glideMs;
        glide.count = 0;
        glide.length = glideLengthSamples (glideMs, sampleRate);
    }

    // Read before the step, so the first sample of a glide still plays the old point.
    const auto tap = line.readInterpolated (glide.current);

    if (glide.count < glide.length)
    {
        ++glide.count;
        const auto progress = std::clamp ((double) glide.count / (double) glide.length, 0.0, 1.0);
        glide.current = glide.start + (glide.target - glide.start) * glideCurve (progress);

        if (glide.count >= glide.length)
        {
            // Landing exactly on the target removes rounding left by the curve, and the zero
            // length ends the glide, after which a new glide time alone starts nothing.
            glide.current = glide.start = glide.target;
            glide.count = glide.length = 0;
        }
    }

    // A glide through very short delays lowers the feedback on its way: at 2.5 ms the factor is
    // 0.5^0.25, about 0.84.
    tapMs = std::max (glide.current, 0.0) * msPerSample;
    return tap;
}

__attribute__ ((always_inline)) inline Dsp::SamplePair
Processor::colourLineInput (double xL, double xR, double blurAmount, double pingPongAmount) noexcept
{
    // Input balance: ping-pong keeps one side out of the line.
    const Dsp::SamplePair in { (pingPongAmount > 0.0 ? 1.0 - pingPongAmount : 1.0) * xL,
                               (pingPongAmount < 0.0 ? 1.0 + pingPongAmount : 1.0) * xR };
    auto diffused = in;

    // The stages run in series even at zero blur, so their histories are current when the blur is
    // turned up.
    for (auto& stage : blurStages)
        diffused = stage.process (diffused);

    auto coloured = in + (diffused - in) * blurAmount;

    if (lowCutOn)
        coloured = lowCutFilter.process (coloured, lowCutCoefficients);

    if (highCutOn)
        coloured = highCutFilter.process (coloured, highCutCoefficients);

    return coloured;
}

void Processor::processWithPositionPlain (double** channels, int numChannels, int numSamples,
                                          const CppModuleTimeInfo* position)
{
    // Leaves before startBlock, so an empty block neither initialises the module nor takes a
    // tempo.
    if (channels == nullptr || numChannels < 1 || numSamples < 1 || channels[0] == nullptr)
        return;

    // Has to precede the reads below: it may run initialise, which resets the smoothers and
    // filters they inspect.
    const auto blockTime = startBlock (position);
    const auto nominalMs = blockTime.nominalMs, target = blockTime.targetSamples;

    auto* left = channels[0];
    auto* right = numChannels >= 2 ? channels[1] : nullptr;
    const bool tapeMode = (int) std::round (values[timeChangeModeIndex]) == 1;
    // One-pole coefficients: the envelope covers about 63% of a step in 5 ms when rising and in
    // 120 ms when falling.
    const auto attack = std::exp (-1.0 / (0.005 * sampleRate));
    const auto release = std::exp (-1.0 / (0.12 * sampleRate));
    const auto glideMs = std::clamp (values[glideIndex], 10.0, 2000.0);
    const auto msPerSample = 1000.0 / sampleRate;

    const auto readFrame = [this] (double d) { return line.readInterpolated (d); };

    EchoMixGains mix (mixRamp);

    // Smoothers at rest give their target on every step, and filters already designed for
    // it stay as they are: a block that starts so reads them once. So does a steady
    // feedback gain (Clean reads it at the nominal time).
    const auto atRest = [] (const Dsp::LinearSegment& segment) {
        return ! segment.isMoving() && segment.current == segment.target;
    };
    // The comparison with the last designed frequencies matters after initialise, when the
    // smoothers may already rest but the filters have not been set up.
    const bool smoothersAtRest = atRest (highCut) && atRest (lowCut) && atRest (blur) && atRest (duck)
                              && atRest (pingPong) && lastLowCut == lowCut.target && lastHighCut == highCut.target;
    // Tape is excluded because its feedback gain follows the moving tap time.
    const bool feedbackSteady =
        ! tapeMode && ! feedbackRamp.isRamping() && feedbackRamp.getCurrentValue() == feedbackRamp.getTargetValue();
    const auto steadyFeedbackGain = feedbackGain (feedbackRamp.getTargetValue(), nominalMs);

    // Clean settled on the target stays there for the whole block: the delay is clamped once.
    const bool cleanSteady = ! tapeMode && ! cleanSwitch.isSwitching() && cleanSwitch.getCurrentDelay() == target;
    const auto steadyDelay = line.clampDelay (target);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto xL = left[i];
        // A mono input feeds both sides of the line, but only the left result is written out.
        const auto xR = right != nullptr ? right[i] : xL;

        // Writes the sum stored at the end of the previous sample. That one-sample lag is why the
        // target delay is a sample short: 100 ms at 48 kHz reads 4799 samples back.
        writePath.writeInto (line);

        // The tap, and the delay time that sets the feedback's short-delay factor.
        StereoFrame tap;
        double tapMs;

        if (tapeMode)
        {
            tap = readTapeTap (target, glideMs, msPerSample, tapMs);
        }
        else
        {
            // Keeps the glide resting on the target, so a change to Tape starts there and not at
            // the delay of its last use.
            glide.settle (target);
            tap = cleanSteady ? line.readClamped (steadyDelay) : cleanSwitch.next (target, readFrame);
            tapMs = nominalMs;
        }

        if (! smoothersAtRest)
            updateFilters();

        const auto blurAmount = smoothersAtRest ? blur.target : blur.next();
        const auto pingPongAmount = smoothersAtRest ? pingPong.target : pingPong.next();
        const auto coloured = colourLineInput (xL, xR, blurAmount, pingPongAmount);

        const auto gain = feedbackSteady ? steadyFeedbackGain : feedbackGain (feedbackRamp.getNextValue(), tapMs);
        const auto cross = std::abs (pingPongAmount);
        // Splits the loop gain between the same and the opposite side, the total unchanged: 25%
        // keeps 0.75 and crosses 0.25, while 100% swaps sides on each repeat. The sign matters
        // only for the input balance in colourLineInput.
        const auto fed = coloured + (1.0 - cross) * gain * Dsp::SamplePair { tap.left, tap.right }
                       + cross * gain * Dsp::SamplePair { tap.right, tap.left };
        writePath.feedback = { flush (fed[0]), flush (fed[1]) };

        // Ducking follows the dry input; it acts on the echoes heard, not on the repeats.
        const auto level = std::abs (xL + xR);
        duckEnvelope += (level - duckEnvelope) * (1.0 - (level > duckEnvelope ? attack : release));
        const auto duckAmount = smoothersAtRest ? duck.target : duck.next();
        // The envelope follows |L + R| and can exceed 1, so the clamp stops the echoes from
        // inverting: an envelope of 2 at full duck would give -1 and becomes 0.
        const auto duckGain = duckAmount == 0.0 ? 1.0 : std::clamp (1.0 - duckEnvelope * duckAmount, 0.0, 1.0);

        mix.next();
        const auto dryGain = mix.dryGain(), wetGain = mix.wetGain();

        left[i] = xL * dryGain + tap.left * duckGain * wetGain;

        if (right != nullptr)
            right[i] = xR * dryGain + tap.right * duckGain * wetGain;

        // Comes last, so the write and the tap read of one sample share the same line position.
        line.advance();
    }
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::Delay
