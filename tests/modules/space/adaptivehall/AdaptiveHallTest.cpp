/*
 * These tests hold a stereo reverb to account at three levels: the functions that design its
 * network from size, mix and sample rate, the port that runs that network, and the hall module
 * that wraps it for a host. Most of them build a hall at given settings, play a known signal
 * through it in place and compare the result with a design figure, a second instance or the plain
 * sample-by-sample network written out below. Both the network and that plain copy start from seed
 * 1, which is why outputs can be compared sample by sample at all. Settings changed between blocks
 * take effect in the next block, so the tests place their moves on block boundaries.
 */
#include "modules/space/adaptivehall/AdaptiveHall.h"
#include "modules/dsp/ReferenceRate.h"
#include "support/ModuleTestSupport.h"
#include "support/ImpulseDecay.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <array>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

namespace
{
using namespace Quorvex::Airwindows::ReverbSource;
using Quorvex::CppFx::AdaptiveHall::Processor;
using Quorvex::CppFx::sanitiseSampleRate;
namespace Biquad = Quorvex::Dsp::Biquad;

// The decay helpers turn seconds into samples with this rate and take no other, so a hall they
// measure has to be built at makeHall's default. ReferenceHall has a member of the same name that
// hides this one inside the class.
constexpr double rate = 48000.0;

// Parameter 0 is the size and 1 the mix, both in percent and both set before the preparation. The
// 128 given to prepare does not bound the blocks: several tests go on to process 1000 samples or
// more at once.
std::unique_ptr<Processor> makeHall (double sizePercent, double mixPercent, double sampleRate = rate)
{
    auto hall = std::make_unique<Processor>();
    hall->setParameter (0, (float) sizePercent);
    hall->setParameter (1, (float) mixPercent);
    hall->prepare (sampleRate, 128);
    return hall;
}

/** Stereo output of a module for an input given per channel, run in blocks. */
struct Stereo { std::vector<double> left, right; };

// The vectors are taken by value and processed in place, so the caller's input survives for a
// later comparison. The last block is whatever remains: 8192 samples in blocks of 1000 end with
// one of 192. The right channel must be at least as long as the left.
Stereo run (Processor& hall, std::vector<double> left, std::vector<double> right, int blockSize = 128)
{
    for (size_t done = 0; done < left.size(); done += (size_t) blockSize)
    {
        const auto n = (int) std::min ((size_t) blockSize, left.size() - done);
        double* channels[] { left.data() + done, right.data() + done };
        hall.process (channels, 2, n);
    }

    return { std::move (left), std::move (right) };
}

// The length must be at least 1, since the first sample is written unconditionally. At the default
// 0.1 the network's sine stage stays almost linear (sin 0.1 is 0.0998), so a measured decay is not
// bent by the clipping.
std::vector<double> impulse (size_t length, double amplitude = 0.1)
{
    std::vector<double> v (length, 0.0);
    v[0] = amplitude;
    return v;
}

/** Least-squares slope, in dB per second, of the energy of consecutive windows. */
double decayDbPerSecond (const std::vector<double>& x, double fromSeconds, double toSeconds, double windowSeconds)
{
    const auto window = (size_t) (windowSeconds * rate);
    std::vector<double> times, levels;

    // A window that would run past the end is left out. From 0.12 to 0.24 s in windows of 0.01 s
    // this gives starts 5760 to 11040 in steps of 480, twelve levels in all.
    for (auto start = (size_t) (fromSeconds * rate); start + window <= (size_t) (toSeconds * rate); start += window)
    {
        double energy = 0.0;

        for (size_t i = start; i < start + window; ++i)
            energy += x[i] * x[i];

        times.push_back ((double) start / rate);
        // Mean power in dB turns an exponential decay into a straight line. A window of pure zeros
        // would give minus infinity and ruin the fit, so the range must lie where the tail still
        // sounds.
        levels.push_back (10.0 * std::log10 (energy / (double) window));
    }

    // The slope is the covariance of time and level over the variance of time. It needs at least
    // two windows: with one, both sums are 0 and the quotient is not a number.
    const auto n = (double) times.size();
    const auto meanT = std::accumulate (times.begin(), times.end(), 0.0) / n;
    const auto meanL = std::accumulate (levels.begin(), levels.end(), 0.0) / n;
    double num = 0.0, den = 0.0;

    for (size_t i = 0; i < times.size(); ++i)
    {
        num += (times[i] - meanT) * (levels[i] - meanL);
        den += (times[i] - meanT) * (times[i] - meanT);
    }

    return num / den;
}

/** What the network implies: every mode of the cross-fed tank loses 2 x regen per trip
    round a line of the mean tank length, and the longest diffuser halves its echo per
    trip; the slower of the two sets the late decay.
*/
double expectedDecayDbPerSecond (double big)
{
    const auto settings = designNetwork (big, 1.0, rate);
    double meanLength = 0.0;

    for (int x = 0; x < numTankLines; ++x)
        meanLength += settings.lengths[(size_t) x] / (double) numTankLines;

    // Loss per trip in dB times trips per second. With a regen of 0.49 a trip keeps 0.98 and loses
    // about 0.18 dB; with 0.126 it keeps 0.252 and loses about 12 dB, twice the diffuser's fixed 6
    // dB.
    const auto tank = 20.0 * std::log10 (2.0 * settings.regen) * rate / meanLength;
    const auto diffuser = 20.0 * std::log10 (0.5) * rate / settings.lengths[I];
    // Both rates are negative, so the larger one is the slower decay, and that is what remains
    // once the faster one has died away.
    return std::max (tank, diffuser);
}

//==============================================================================
TEST (HallReverbNetwork, SizeSetsLengthsFeedbackAndBlend)
{
    // The expected lengths follow 1 + 3 x big squared, cut to whole samples: at 0.5 the factor is
    // 1.75, so 1975 becomes 3456 (from 3456.25) and 725 becomes 1268 (from 1268.75). The blends
    // fit 0.78 - 0.525 x big squared in the same way.
    struct Case { double big; int a, m; double regen, blend; };

    for (const auto& c : { Case { 0.0, 1975, 725, 0.126, 0.78 },
                           Case { 0.5, 3456, 1268, 0.427, 0.64875 },
                           Case { 1.0, 7900, 2900, 0.490, 0.255 } })
    {
        SCOPED_TRACE (c.big);
        const auto s = designNetwork (c.big, 0.5, 44100.0);
        EXPECT_EQ (s.lengths[A], c.a);
        EXPECT_EQ (s.lengths[M], c.m);
        EXPECT_NEAR (s.regen, c.regen, 0.001);
        EXPECT_NEAR (s.blend, c.blend, 1e-9);

        // The modulated read looks up to 14 samples beyond a line's position at 44.1 kHz, as its
        // offset is (sine + 1) x 7. The buffer must have that much room above the length at the
        // largest size too.
        for (int x = 0; x < numSections; ++x)
            EXPECT_LT (s.lengths[(size_t) x] + 14, bufferSizes[(size_t) x]);
    }

    // The wet value is 0 here and 0.5 in the rows above, yet the first and last lengths are the
    // same 1975 and 725: the mix has no say in the lengths.
    const auto small = designNetwork (0.0, 0.0, 44100.0);
    EXPECT_EQ (small.lengths, (std::array<int, numSections> { 1975, 1825, 1775, 1675, 1525, 1475, 1325, 1175, 1075, 1025, 925, 775, 725 }));
}

TEST (HallReverbNetwork, DampingStaysBelowNyquistAndStable)
{
    // The rows cover both sides of the limit at 0.45 of the rate. At 44.1 kHz the damping sits at
    // its own 10000 or 7000 Hz; at 20 kHz it is held to 9000 and at 8 kHz to 3600. A rate of 0 is
    // designed as 44100.
    struct Case { double rate, big, wet, expectedHz; };

    for (const auto& c : { Case { 44100.0, 0.0, 1.0, 10000.0 }, Case { 44100.0, 1.0, 1.0, 7000.0 },
                           Case { 22050.0, 0.0, 0.0, 0.45 * 22050.0 }, Case { 20000.0, 0.0, 0.0, 9000.0 },
                           Case { 14000.0, 0.8, 1.0, 6300.0 }, Case { 8000.0, 1.0, 1.0, 3600.0 },
                           Case { 0.0, 0.0, 0.0, 10000.0 } })
    {
        SCOPED_TRACE (c.rate);
        const auto s = designNetwork (c.big, c.wet, c.rate);
        // The design gives the frequency as a fraction of the sample rate, so it is multiplied
        // back to Hz, with the fallback rate where the row's rate is 0.
        EXPECT_NEAR (s.frequency * (c.rate > 0.0 ? c.rate : 44100.0), c.expectedHz, 1e-6);

        for (const auto q : { qualityA, qualityB, qualityC })
        {
            const auto k = designLowPass (s.frequency, q);
            EXPECT_LT (std::abs (k.a2), 1.0);              // poles inside the unit circle
            EXPECT_LT (std::abs (k.a1), 1.0 + k.a2);
            EXPECT_NEAR ((k.b0 + k.b1 + k.b2) / (1.0 + k.a1 + k.a2), 1.0, 1e-9);   // unity at DC
        }
    }
}

#if defined(__GLIBC__)
// The port draws its starting phases and noise from this generator, so the sequence decides what
// it renders. The check is built for glibc alone because the sequence of rand belongs to the C
// library, not to the language.
TEST (HallReverbNetwork, PrivateGeneratorFollowsTheCLibrarySequence)
{
    std::srand (1);
    SeededRandom random (1);

    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (random.next(), std::rand()) << i;
}
#endif

TEST (HallReverbPort, InterfaceAnswers)
{
    auto reverb = std::make_unique<Reverb>();
    char text[64] {};

    EXPECT_TRUE (reverb->getEffectName (text));
    EXPECT_STREQ (text, "Reverb");
    EXPECT_TRUE (reverb->getEffectName (nullptr));
    reverb->getParameterName (1, text);
    EXPECT_STREQ (text, "Wet");
    reverb->getParameterDisplay (0, text);
    EXPECT_STREQ (text, "0.5000");
    EXPECT_EQ (reverb->canDo ("x2in2out"), 1);
    EXPECT_EQ (reverb->canDo ("receiveVstEvents"), -1);
    EXPECT_EQ (reverb->getUniqueId(), 0x72657662);

    // The name given has 30 characters and 23 come back, which with the terminator fill 24 bytes.
    // A longer name is cut, not refused.
    reverb->setProgramName ("abcdefghijklmnopqrstuvwxyz0123");
    reverb->getProgramName (text);
    EXPECT_STREQ (text, "abcdefghijklmnopqrstuvw");

    // A chunk is the two parameters as floats, 8 bytes. Values outside 0 to 1 are brought to the
    // nearer end on loading, so -1 and 2 are read back as 0 and 1.
    float chunk[] { -1.0f, 2.0f };
    reverb->setChunk (chunk, 8, false);
    void* out = nullptr;
    EXPECT_EQ (reverb->getChunk (&out, false), 8);
    ASSERT_NE (out, nullptr);
    EXPECT_EQ (static_cast<float*> (out)[0], 0.0f);
    EXPECT_EQ (static_cast<float*> (out)[1], 1.0f);
    // The chunk handed out by getChunk belongs to the caller, who releases it with free.
    std::free (out);
}

TEST (HallReverbPort, ModuleRotationPathMatchesThePortsSinePath)
{
    auto port = std::make_unique<Reverb>();
    auto driven = std::make_unique<Reverb>();
    port->setParameter (1, 0.7f);
    driven->setParameter (1, 0.7f);

    // The left channel carries a steady sine and the right a click every 97 samples, so the
    // channels differ and the network gets both a smooth and a broadband signal.
    std::vector<double> inL (20000), inR (20000);

    for (size_t i = 0; i < inL.size(); ++i)
    {
        inL[i] = 0.3 * std::sin (0.013 * (double) i);
        inR[i] = i % 97 == 0 ? 0.5 : 0.0;
    }

    auto outL = inL, outR = inR;
    double* inputs[] { inL.data(), inR.data() };
    double* outputs[] { outL.data(), outR.data() };
    // This must run before the loop below: the port writes to its own output buffers and reads the
    // inputs, while the driven network then overwrites those same inputs with its render.
    port->processDoubleReplacing (inputs, outputs, (int32_t) inL.size());

    // Blocks of 500 are no multiple of 64, so the points where the rotation starts again fall
    // inside blocks as well as near their edges.
    for (size_t done = 0; done < inL.size(); done += 500)
        driven->processInPlace (inL.data() + done, inR.data() + done, 500);

    // The rotation starts again from the phases every 64 samples while the port takes the
    // sine of every sample's phase: the two round apart, slightly.
    double error = 0.0, energy = 0.0;

    for (size_t i = 0; i < inL.size(); ++i)
    {
        error += (inL[i] - outL[i]) * (inL[i] - outL[i]) + (inR[i] - outR[i]) * (inR[i] - outR[i]);
        energy += outL[i] * outL[i] + outR[i] * outR[i];
    }

    // Without some energy in the port's output two silent renders would pass. The bound below it
    // is relative: an error of a thousandth of the signal's RMS, or -60 dB.
    EXPECT_GT (energy, 1.0);
    EXPECT_LT (std::sqrt (error / energy), 1e-3);

    std::vector<float> f (256, 0.0f);
    // One buffer serves as both channels and as input and output, so the float path is run fully
    // overlapped, on silence, where the noise fill is at work.
    float* fc[] { f.data(), f.data() };
    port->processReplacing (fc, fc, 256);

    for (auto v : f)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (HallReverbPort, BigWetAndTheRateReachTheNextBlock)
{
    // Each change between blocks, and a change back, sets the network up afresh for the
    // next block: its delays and damping are what the design gives for the settings then.
    struct Change
    {
        int parameter; // -1: the rate
        double value;
    };

    // Sized for the highest rate it sees: every rate then plays its whole delays.
    Reverb reverb (5, 1.0f, 96000.0);
    reverb.setSampleRate (44100.0);
    std::vector<double> left (64), right (64);

    // The list mixes changes of size, mix and rate, and ends by setting the mix to the 0.5 it
    // already has: a repeated value must leave the network as the design gives it.
    for (const auto& c : { Change { 0, 0.9 }, Change { 1, 0.2 }, Change { -1, 96000.0 }, Change { 0, 0.5 },
                           Change { 1, 0.5 }, Change { -1, 44100.0 }, Change { 1, 0.5 } })
    {
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = 0.3 * std::sin (0.05 * (double) i);

        // This block makes the network take up the old settings first. The change that follows
        // must then be noticed by the next block, not merely be read at the very first setup.
        reverb.processInPlace (left.data(), right.data(), (int) left.size());

        if (c.parameter >= 0)
            reverb.setParameter (c.parameter, (float) c.value);
        else
            reverb.setSampleRate (c.value);

        reverb.processInPlace (left.data(), right.data(), (int) left.size());

        // The design is computed from the values read back as floats. Using the doubles in the
        // list would design for slightly different numbers (0.9 is not exactly 0.9f) and the exact
        // comparisons below would fail.
        const auto settings = designNetwork ((double) reverb.getParameter (0), (double) reverb.getParameter (1),
                                             reverb.getSampleRate());
        const auto damping = designLowPass (settings.frequency, qualityA);
        const auto& used = reverb.getDampingCoefficients();
        SCOPED_TRACE (testing::Message() << c.parameter << " " << c.value);

        for (int x = 0; x < numSections; ++x)
            EXPECT_EQ (reverb.getDelayLength (x), settings.lengths[(size_t) x]);

        EXPECT_EQ (used.b0, damping.b0);
        EXPECT_EQ (used.b1, damping.b1);
        EXPECT_EQ (used.b2, damping.b2);
        EXPECT_EQ (used.a1, damping.a1);
        EXPECT_EQ (used.a2, damping.a2);
    }
}

/** FNV-1a over the bit patterns of a run of samples, folded into a running hash. */
template <typename Sample>
uint64_t foldBits (uint64_t hash, const std::vector<Sample>& samples)
{
    for (auto v : samples)
    {
        // The word is cleared first because a float fills four of its eight bytes; the rest would
        // otherwise be left over memory and the hash would change from run to run.
        uint64_t bits = 0;
        std::memcpy (&bits, &v, sizeof (v));
        // The multiplication after each sample makes the order count, so two swapped samples
        // change the result. Comparing patterns also tells 0.0 from -0.0, which == does not.
        hash = (hash ^ bits) * 0x100000001b3ull;
    }

    return hash;
}

TEST (HallReverbPort, RendersMatchTheirRecordedBitPatterns)
{
    // The port in double and in float with dither, held to the bits this build recorded: a
    // change that moves one bit of its output anywhere shows here.
    std::vector<double> in (3000);

    // A sine with clicks of 0.5 at samples 0, 701, 1402, 2103 and 2804. Past sample 2400 the last
    // term cancels the sine, so the end is silent but for the click at 2804. The right channel is
    // the same signal backwards and so starts with the quiet stretch.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.4 * std::sin (0.021 * (double) i) + (i % 701 == 0 ? 0.5 : 0.0) - (i > 2400 ? 0.4 * std::sin (0.021 * (double) i) : 0.0);

    std::vector<double> inRight (in.rbegin(), in.rend());
    uint64_t hash = 0xcbf29ce484222325ull;

    auto port = std::make_unique<Reverb> (7);
    port->setSampleRate (44100.0);
    port->setParameter (0, 0.8f);
    port->setParameter (1, 0.6f);
    auto outL = in, outR = inRight;
    auto inL = in, inR = inRight;
    double* inputs[] { inL.data(), inR.data() };
    double* outputs[] { outL.data(), outR.data() };
    port->processDoubleReplacing (inputs, outputs, (int32_t) in.size());
    hash = foldBits (foldBits (hash, outL), outR);

    std::vector<float> floatL (in.begin(), in.end()), floatR (inRight.begin(), inRight.end());
    auto floatOutL = floatL, floatOutR = floatR;
    float* floatInputs[] { floatL.data(), floatR.data() };
    float* floatOutputs[] { floatOutL.data(), floatOutR.data() };
    // The float run continues on the same port without a reset, so it starts from the state the
    // double run left behind. Swapping the two calls would change the hash.
    port->processReplacing (floatInputs, floatOutputs, (int32_t) in.size());
    hash = foldBits (foldBits (hash, floatOutL), floatOutR);

    // A wanted change of the sound needs a new recorded value. The input itself is made with the
    // library's sine, so a maths library that rounds differently can move the hash as well.
    EXPECT_EQ (hash, 0x8b6de1ea9d6b7175ull);
}

//==============================================================================
/** The module's network as it ran sample by sample with the library's sine and arcsine,
    each channel on its own: the reference the module's renders are held to. Built from
    seed 1, as the module's network is. Its lengths, and its modulation's step and depth,
    are the port's at 44.1 kHz scaled to the rate.
*/
class ReferenceHall
{
public:
    explicit ReferenceHall (double sampleRate) : rate (sampleRate)
    {
        int total = 0;

        for (int s = 0; s < numSections; ++s)
        {
            sections[(size_t) s] = { 1, lengthFactors[(size_t) s] };
            offsets[(size_t) s] = total;
            // The thirteen rings of a channel lie one after another in a single vector, and
            // offsets holds where each begins. The buffer sizes grow with the rate as the lengths
            // do, so that a line at its longest stays within its own ring.
            total += (int) (bufferSizes[(size_t) s] * Quorvex::Dsp::ReferenceRate::scale (rate));
        }

        left.assign ((size_t) total, 0.0);
        right.assign ((size_t) total, 0.0);

        // One generator feeds all the draws, so their order is part of the result: the left
        // phases, the right phases, the left noise, the right noise. Moving one draw shifts those
        // after it, and the render no longer matches the module's.
        SeededRandom random (1);

        const auto drawPhase = [&random]
        {
            // Unsigned arithmetic lets the product wrap instead of overflowing. The factor is 2^31
            // + 1 modulo 2^32, so an even draw stays as it is and an odd one also gains the top
            // bit: 4 gives 4, while 3 gives 2147483651, read as signed -2147483645. The result is
            // a phase in radians.
            const auto product = (uint32_t) random.next() * (uint32_t) -2147483647;
            return (double) (int32_t) product;
        };

        for (auto& phase : phaseLeft)
            phase = drawPhase();

        for (auto& phase : phaseRight)
            phase = drawPhase();

        // Negating the draw modulo 2^32 gives a large number: 5 becomes 4294967291. A draw of 0
        // stays 0 and is drawn again, which matters because the shift generator that advances the
        // noise cannot leave 0.
        while (noiseLeft < 16386)
            noiseLeft = 0u - (uint32_t) random.next();

        while (noiseRight < 16386)
            noiseRight = 0u - (uint32_t) random.next();
    }

    // The values are kept as floats, as the module's network keeps its parameters, so both sides
    // design from the same rounded numbers. They take effect at the start of the next call to
    // process; the lines and filters keep their contents.
    void setControls (double sizePercent, double mixPercent)
    {
        big = (float) Quorvex::CppFx::AdaptiveHall::bigForSize (sizePercent);
        wet = (float) Quorvex::CppFx::AdaptiveHall::wetForMix (mixPercent);
    }

    // Works in place: the buffers hold the input on entry and the mixed output on return. For each
    // sample the signal passes the pre-delay, a low pass and a sine, four diffusers and the tank
    // lines, whose outputs are summed for the output and mixed back as feedback for the next
    // sample.
    void process (double* outLeft, double* outRight, int numSamples)
    {
        const auto settings = designNetwork ((double) big, (double) wet, rate);

        // Lengths may change while the rings are full, and the counters stay where they are. One
        // that now lies beyond a shortened length goes back to 0 at its next step.
        for (int s = 0; s < numSections; ++s)
            sections[(size_t) s].length = settings.lengths[(size_t) s];

        const auto regen = settings.regen, blend = settings.blend;
        const Biquad::Coefficients kA = designLowPass (settings.frequency, qualityA);
        const Biquad::Coefficients kB = designLowPass (settings.frequency, qualityB);
        const Biquad::Coefficients kC = designLowPass (settings.frequency, qualityC);

        const auto wetAmount = (double) wet;
        const bool fullyWet = wet == 1.0f;
        const auto drySide = 1.0 - wetAmount;
        const auto tapShare = 1.0 - blend;

        std::array<double, numTankLines> stepSin {}, stepCos {};

        for (int x = 0; x < numTankLines; ++x)
        {
            const auto d = lineStep (x);
            stepSin[(size_t) x] = std::sin (d);
            stepCos[(size_t) x] = std::cos (d);
        }

        // An input too close to zero is replaced by a trace of noise so that the network does not
        // sink into denormals in silence. The noise is below 2^32, so the trace stays under
        // 5.1e-8.
        const auto fill = [] (double x, uint32_t noise) { return std::abs (x) < 1.18e-23 ? (double) noise * 1.18e-17 : x; };
        const auto advance = [] (uint32_t s) { s ^= s << 13; s ^= s >> 17; s ^= s << 5; return s; };
        // The counter runs from 0 to length inclusive, so a ring has length + 1 slots. Writing,
        // stepping and then reading finds the oldest sample: with length 3, a write to slot 0 is
        // followed by a read of slot 1, written three samples before.
        const auto step = [] (int counter, int length) { const auto next = counter + 1; return (next < 0 || next > length) ? 0 : next; };
        const auto bufferL = [this] (int s) { return left.data() + offsets[(size_t) s]; };
        const auto bufferR = [this] (int s) { return right.data() + offsets[(size_t) s]; };

        for (int i = 0; i < numSamples; ++i)
        {
            auto xL = fill (outLeft[i], noiseLeft);
            auto xR = fill (outRight[i], noiseRight);
            // The dry signal is taken after the fill, so the noise trace reaches the output even
            // where the mix is 0.
            const auto dryL = xL, dryR = xR;

            {
                auto& m = sections[M];
                bufferL (M)[m.counter] = xL;
                bufferR (M)[m.counter] = xR;
                m.counter = step (m.counter, m.length);
                xL = bufferL (M)[m.counter];
                xR = bufferR (M)[m.counter];
            }

            // The mix scales what enters the network, not what leaves it, so turning it down lets
            // a sounding tail ring out. The sine bounds the input to 1, and beyond a quarter turn
            // it folds back: an input of 4 at full mix gives sin 4, about -0.76.
            xL = std::sin (damping[0].process (xL, kA) * wetAmount);
            xR = std::sin (damping[1].process (xR, kA) * wetAmount);

            std::array<double, numSections> diffusedL {}, diffusedR {};

            for (int s = I; s <= L; ++s)
            {
                auto& section = sections[(size_t) s];
                auto* bufL = bufferL (s);
                auto* bufR = bufferR (s);
                const auto c = section.counter;
                const auto n = step (c, section.length);
                // Each diffuser is an all-pass with a gain of 0.5: it spreads the signal in time
                // without colouring it. An impulse of 1 comes out as 0.5 at once, 0.75 after one
                // trip and -0.375 after two, halving from then on.
                const auto vL = xL - bufL[n] * 0.5;
                const auto vR = xR - bufR[n] * 0.5;
                bufL[c] = vL;
                bufR[c] = vR;
                section.counter = n;
                diffusedL[(size_t) s] = vL * 0.5 + bufL[n];
                diffusedR[(size_t) s] = vR * 0.5 + bufR[n];
            }

            for (int x = 0; x < numTankLines; ++x)
            {
                const auto c = sections[(size_t) x].counter;
                // The feedback is the one worked out at the end of the previous sample. Every tank
                // line is written before the counters move on, so that the reads below see the
                // stepped position.
                bufferL (x)[c] = diffusedL[(size_t) tankInputs[(size_t) x]] + feedbackLeft[(size_t) x];
                bufferR (x)[c] = diffusedR[(size_t) tankInputs[(size_t) x]] + feedbackRight[(size_t) x];
            }

            for (int x = 0; x < numTankLines; ++x)
                sections[(size_t) x].counter = step (sections[(size_t) x].counter, sections[(size_t) x].length);

            std::array<double, numTankLines> outL {}, outR {};

            // The rotation starts again from the phases every 64 samples from the start.
            if (samplesSinceResync == 64)
            {
                // The phases are stepped further down in the same sample, so the step is added
                // here to get the sine for the phase they are about to reach. Starting afresh
                // keeps the rounding of the repeated rotation from building up.
                for (int x = 0; x < numTankLines; ++x)
                {
                    const auto d = lineStep (x);
                    sinL[(size_t) x] = std::sin (phaseLeft[(size_t) x] + d);
                    cosL[(size_t) x] = std::cos (phaseLeft[(size_t) x] + d);
                    sinR[(size_t) x] = std::sin (phaseRight[(size_t) x] + d);
                    cosR[(size_t) x] = std::cos (phaseRight[(size_t) x] + d);
                }

                samplesSinceResync = 0;
            }

            ++samplesSinceResync;

            for (int x = 0; x < numTankLines; ++x)
            {
                const auto d = lineStep (x);
                phaseLeft[(size_t) x] += d;
                phaseRight[(size_t) x] += d;

                const auto counter = sections[(size_t) x].counter;
                const auto length = sections[(size_t) x].length;

                const auto read = [&] (const double* buffer, double sine)
                {
                    // At 44.1 kHz the offset runs from 0 to 14 samples. Reading ahead of the
                    // counter reaches newer samples, so the modulation shortens the delay and does
                    // not lengthen it.
                    const auto offset = (sine + 1.0) * Quorvex::Dsp::ReferenceRate::samples (7.0, rate);
                    auto i0 = (int) ((double) counter + offset);

                    if (i0 > length)
                        i0 -= length + 1;

                    const auto i1 = i0 == length ? 0 : i0 + 1;
                    // The counter is a whole number, so the fraction of the offset is also the
                    // fraction of the position.
                    const auto frac = offset - std::floor (offset);
                    // The interpolation goes part of the way to the next sample, by the share the
                    // blend leaves. With a blend of 0.78 and a fraction of 0.5 it moves 0.5 x 0.22
                    // = 0.11 of the difference.
                    return buffer[i0] + (buffer[i1] - buffer[i0]) * frac * tapShare;
                };

                outL[(size_t) x] = read (bufferL (x), sinL[(size_t) x]);
                outR[(size_t) x] = read (bufferR (x), sinR[(size_t) x]);
            }

            for (int x = 0; x < numTankLines; ++x)
            {
                // Turns each sine and cosine pair on by one step with the angle-sum formulas,
                // ready for the next sample. The old values are copied first because the new
                // cosine needs the old sine.
                const auto s = stepSin[(size_t) x], c = stepCos[(size_t) x];
                const auto sl = sinL[(size_t) x], cl = cosL[(size_t) x];
                const auto sr = sinR[(size_t) x], cr = cosR[(size_t) x];
                sinL[(size_t) x] = sl * c + cl * s;
                cosL[(size_t) x] = cl * c - sl * s;
                sinR[(size_t) x] = sr * c + cr * s;
                cosR[(size_t) x] = cr * c - sr * s;
            }

            for (int group = 0; group < numTankLines; group += 4)
            {
                const auto sumL = outL[(size_t) group] + outL[(size_t) group + 1] + outL[(size_t) group + 2] + outL[(size_t) group + 3];
                const auto sumR = outR[(size_t) group] + outR[(size_t) group + 1] + outR[(size_t) group + 2] + outR[(size_t) group + 3];

                for (int x = group; x < group + 4; ++x)
                {
                    // Within a group of four, each line gets twice its own output less the sum of
                    // the group. This keeps energy up to a factor of 2 in level: 1, 0, 0, 0
                    // becomes 1, -1, -1, -1. The loop gain is therefore 2 x regen, and regen must
                    // stay below 0.5 for the tail to die away.
                    feedbackLeft[(size_t) x] = (2.0 * outL[(size_t) x] - sumL) * regen;
                    feedbackRight[(size_t) x] = (2.0 * outR[(size_t) x] - sumR) * regen;
                }
            }

            auto yL = 0.0, yR = 0.0;

            for (int x = 0; x < numTankLines; ++x)
            {
                yL += outL[(size_t) x];
                yR += outR[(size_t) x];
            }

            // The factor 0.125 averages the eight lines. The arcsine undoes the sine at the input,
            // and since it is defined from -1 to 1 alone, the clamp has to come first: a resonant
            // or overshooting filter would otherwise yield not-a-number.
            yL = smoothing[0].process (std::asin (std::clamp (lowPass[0].process (yL * 0.125, kB), -1.0, 1.0)), kC);
            yR = smoothing[1].process (std::asin (std::clamp (lowPass[1].process (yR * 0.125, kB), -1.0, 1.0)), kC);

            outLeft[i] = fullyWet ? yL : dryL * drySide + yL;
            outRight[i] = fullyWet ? yR : dryR * drySide + yR;

            // The noise moves on once per sample whether or not it was used, so its sequence
            // depends on the number of samples played and not on the signal.
            noiseLeft = advance (noiseLeft);
            noiseRight = advance (noiseRight);
        }
    }

private:
    struct Ring { int counter = 1, length = 0; };
    using Section = Quorvex::Dsp::Biquad::TransposedDirectFormII;

    /** A line's phase step per sample at the rate. */
    double lineStep (int x) const
    {
        return Quorvex::Dsp::ReferenceRate::perSample (modulationIncrements[(size_t) x] * 0.1, rate);
    }

    double rate;
    std::array<int, numSections> offsets {};
    float big = 0.4f, wet = 0.0f;
    std::vector<double> left, right;
    std::array<Ring, numSections> sections {};
    std::array<double, numTankLines> feedbackLeft {}, feedbackRight {}, phaseLeft {}, phaseRight {};
    std::array<double, numTankLines> sinL {}, cosL {}, sinR {}, cosR {};
    // Starting at 64 makes the first sample compute its sines from the phases; the arrays above
    // hold zeros until then.
    int samplesSinceResync = 64;
    // Any value below 16386 makes the seeding loops in the constructor draw at least once.
    uint32_t noiseLeft = 1, noiseRight = 1;
    Section damping[2], lowPass[2], smoothing[2];
};

/** A setting of the module changed at a sample of a render. */
struct Move { int at; double size, mix; };

/** Renders `seconds` of stereo input through the module and its reference in blocks of
    uneven sizes, moving the controls at their samples, and returns the largest difference
    over the peak of the reference. The input runs through quarter seconds of full-scale
    noise, a quiet bed, digital silence (the network's noise fill) and noise four times
    over full scale (the soft clip's sine beyond a quarter turn). Mono runs the module on
    the left channel alone, the reference on a copy of it as the right, in the module's
    mono pieces.
*/
double differenceFromReference (double sampleRate, double size, double mix, const std::vector<Move>& moves,
                                double seconds, bool mono = false)
{
    auto hall = makeHall (size, mix, sampleRate);
    ReferenceHall reference (sanitiseSampleRate (sampleRate));
    reference.setControls (size, mix);

    const int total = (int) (sampleRate * seconds);
    const int quarter = (int) (sampleRate * 0.25);
    constexpr int blockSizes[] { 128, 61, 1, 500, 32, 7, 33, 1024, 100, 31 };
    uint32_t noise = 2024u;
    // The top 24 bits run from 0 to 16777215, and dividing by half of that and taking off 1 gives
    // -1 to 1 inclusive. The low bits of such a generator repeat soon, so they are dropped.
    const auto next = [&noise] { noise = noise * 1664525u + 1013904223u; return (double) (noise >> 8) / 8388607.5 - 1.0; };

    double peak = 0.0, difference = 0.0;
    std::vector<double> left, right, expectedLeft, expectedRight;

    for (int done = 0, block = 0; done < total; ++block)
    {
        auto length = std::min (blockSizes[block % 10], total - done);

        // A move has to fall on the start of a block. With a block of 500 from sample 3900 and a
        // move at 4000, the block is cut to 100 and the move is applied when the loop comes round
        // at 4000.
        for (const auto& move : moves)
        {
            if (move.at == done)
            {
                hall->setParameter (0, (float) move.size);
                hall->setParameter (1, (float) move.mix);
                // The reference takes the percentages back from the hall, after the hall has
                // limited and rounded them, so the two cannot differ by the snapping.
                reference.setControls (hall->getSizePercent(), hall->getMixPercent());
            }
            else if (move.at > done && move.at < done + length)
            {
                length = move.at - done;
            }
        }

        left.resize ((size_t) length);
        right.resize ((size_t) length);

        for (int i = 0; i < length; ++i)
        {
            constexpr double levels[] { 1.0, 0.01, 0.0, 4.0 };
            // The level changes every quarter second and repeats after one second. At 48 kHz a
            // quarter is 12000 samples, so sample 30000 lies in the third stretch, the silent one.
            const auto level = levels[((done + i) / quarter) % 4];
            left[(size_t) i] = level * next();
            right[(size_t) i] = mono ? left[(size_t) i] : level * next();
        }

        // The copies must be taken before the hall runs, because it overwrites its input.
        expectedLeft = left;
        expectedRight = right;
        double* channels[] { left.data(), right.data() };
        hall->process (channels, mono ? 1 : 2, length);
        // Mono blocks reach the network in pieces.
        const auto piece = mono ? Processor::monoPieceSize : length;

        for (int start = 0; start < length; start += piece)
            reference.process (expectedLeft.data() + start, expectedRight.data() + start, std::min (piece, length - start));

        for (size_t i = 0; i < (size_t) length; ++i)
        {
            // In mono the module has no right output, so the right channel counts neither towards
            // the peak nor towards the difference.
            peak = std::max ({ peak, std::abs (expectedLeft[i]), mono ? 0.0 : std::abs (expectedRight[i]) });
            difference = std::max (difference, std::abs (left[i] - expectedLeft[i]));

            if (! mono)
                difference = std::max (difference, std::abs (right[i] - expectedRight[i]));
        }

        done += length;
    }

    return difference / peak;
}

TEST (HallReverbPort, ModuleRendersAsTheReferenceNetwork)
{
    // The module's network runs its channels as lanes, its stages over chunks, and takes
    // its sines and arcsines from polynomials: sample by sample it must render what the
    // plain network with the library's functions renders, within rounding.
    struct Case { const char* what; double rate, size, mix; std::vector<Move> moves; bool mono; };

    const Case cases[]
    {
        { "48 kHz, controls still",       48000.0, 50.0, 50.0, {}, false },
        { "44.1 kHz, fully wet, largest", 44100.0, 100.0, 100.0, {}, false },
        { "192 kHz, smallest, light",     192000.0, 0.0, 25.0, {}, false },
        { "8 kHz, controls moving",       8000.0, 35.0, 60.0,
          { { 4000, 80.0, 60.0 }, { 9600, 80.0, 100.0 }, { 16000, 10.0, 5.0 }, { 20001, 10.0, 0.0 }, { 22000, 64.0, 73.21 } }, false },
        { "48 kHz, controls moving",      48000.0, 20.0, 100.0,
          { { 1000, 21.0, 99.0 }, { 30000, 100.0, 100.0 }, { 70001, 0.0, 40.0 }, { 100000, 55.0, 0.01 } }, false },
        { "48 kHz, mono",                 48000.0, 70.0, 80.0, { { 50000, 30.0, 100.0 } }, true },
    };

    for (const auto& c : cases)
    {
        // Three seconds run through the four input levels three times and reach past the last move
        // of each case: 22000 of 24000 samples at 8 kHz, 100000 of 144000 at 48 kHz.
        const auto difference = differenceFromReference (c.rate, c.size, c.mix, c.moves, 3.0, c.mono);
        EXPECT_LT (difference, 1.0e-9) << c.what;
        std::printf ("%s: largest difference %.3g of the peak\n", c.what, difference);
    }
}

//==============================================================================
TEST (AdaptiveHall, ParametersSnapAndReachTheNetwork)
{
    Processor hall;
    Quorvex::CppModuleParameterInfo info {};
    EXPECT_TRUE (hall.getParameterInfo (1, &info));
    EXPECT_STREQ (info.paramId, "adaptiveHall/mix");
    EXPECT_FALSE (hall.getParameterInfo (2, &info));
    EXPECT_EQ (hall.getTailLengthSeconds(), 0.0);

    EXPECT_EQ (hall.getReverb().getSampleRate(), 44100.0);
    // Full size reaches the network as 0.8, not 1, and the mix is rounded to hundredths of a
    // percent: 37.456 becomes 37.46 and then 0.3746.
    hall.setParameter (0, 100.0f);
    hall.setParameter (1, 37.456f);
    EXPECT_EQ (hall.getSizePercent(), 100.0);
    EXPECT_NEAR (hall.getMixPercent(), 37.46, 1e-9);
    EXPECT_EQ (const_cast<Processor::Reverb&> (hall.getReverb()).getParameter (0), 0.8f);
    EXPECT_EQ (const_cast<Processor::Reverb&> (hall.getReverb()).getParameter (1), (float) 0.3746);

    // A size below the range is held at 0, and a parameter index the module does not have changes
    // nothing.
    hall.setParameter (0, -20.0f);
    hall.setParameter (5, 50.0f);
    EXPECT_EQ (hall.getSizePercent(), 0.0);
    EXPECT_EQ (const_cast<Processor::Reverb&> (hall.getReverb()).getParameter (0), 0.0f);

    // A reset rebuilds the network with the present values and rate.
    hall.prepare (96000.0, 64);
    hall.reset();
    EXPECT_EQ (hall.getReverb().getSampleRate(), 96000.0);
    EXPECT_EQ (const_cast<Processor::Reverb&> (hall.getReverb()).getParameter (1), (float) 0.3746);

    hall.prepare (0.0, 64);
    EXPECT_EQ (hall.getReverb().getSampleRate(), 44100.0);
}

TEST (AdaptiveHall, MixZeroPassesTheInput)
{
    auto hall = makeHall (100.0, 0.0);
    std::vector<double> in (4096);

    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.8 * std::sin (0.05 * (double) i);

    const auto out = run (*hall, in, in);

    // The first input sample is 0 and so is replaced by the fill, at most 5.1e-8, which is why the
    // comparison is not exact.
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR (out.left[i], in[i], 1e-7) << i;   // only the silence fill differs
}

TEST (AdaptiveHall, TailDecaysAtTheRateTheNetworkImplies)
{
    struct Case { double sizePercent, from, to, window; };

    double previousSlope = -1e9;

    // Each window range begins after the first echoes and is shorter for the small hall, whose
    // tail soon fades.
    for (const auto& c : { Case { 0.0, 0.12, 0.24, 0.01 }, Case { 50.0, 0.6, 1.0, 0.02 }, Case { 100.0, 0.6, 3.0, 0.05 } })
    {
        SCOPED_TRACE (c.sizePercent);
        auto hall = makeHall (c.sizePercent, 100.0);
        const auto length = (size_t) (c.to * rate) + 1;
        const auto out = run (*hall, impulse (length), impulse (length));

        const auto slope = decayDbPerSecond (out.left, c.from, c.to, c.window);
        const auto expected = expectedDecayDbPerSecond (c.sizePercent * 0.008);
        EXPECT_LT (slope, 0.0);
        // The modulated reads damp the highs a little on top: allow some faster decay.
        EXPECT_NEAR (slope, expected * 1.1, std::abs (expected) * 0.25);
        EXPECT_GT (slope, previousSlope);   // a larger room decays more slowly
        previousSlope = slope;
    }
}

TEST (AdaptiveHall, ReportsATailThatCoversItsDecay)
{
    struct Case { double sampleRate; float size; };

    for (const auto& c : { Case { 48000.0, 60.0f }, Case { 48000.0, 0.0f }, Case { 44100.0, 85.0f }, Case { 96000.0, 30.0f } })
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, size " << c.size);

        Processor module;
        module.setParameter (0, c.size);
        module.setParameter (1, 100.0f);

        const auto measured = QeltaTest::impulseDecaySeconds (module, c.sampleRate);
        // The reported tail may not fall short of the measured decay, or a host could cut it off.
        // It may exceed it to a limit: for a decay of 2 s, up to 3.5 s.
        EXPECT_GE (module.getTailLengthSeconds(), measured);
        EXPECT_LE (module.getTailLengthSeconds(), 1.6 * measured + 0.3);
    }

    Processor dry;
    dry.setParameter (1, 0.0f);
    EXPECT_EQ (dry.getTailLengthSeconds(), 0.0);
}

/** The tail is worked out where the size, the mix or the rate changes and kept: each
    change, between blocks, and back must leave the bits the settings give worked out anew. */
TEST (AdaptiveHall, KeptTailFollowsSizeMixAndRate)
{
    Processor module;
    QeltaTest::ChannelBlock block (2, 64, 0.1);
    double sampleRate = Quorvex::CppFx::defaultModuleSampleRate;
    double size = 50.0, mix = 0.0;

    struct Step
    {
        const char* name;
        std::function<void()> apply;
        bool changesTail;
    };

    // These helpers return the step to run later and change the module and the test's own copy of
    // the setting together. The value is captured by copy because the parameter is gone by the
    // time the step runs.
    const auto setSize = [&] (float value) { return [&, value] { size = value; module.setParameter (0, value); }; };
    const auto setMix = [&] (float value) { return [&, value] { mix = value; module.setParameter (1, value); }; };
    const auto prepareAt = [&] (double value) { return [&, value] { sampleRate = value; module.prepare (value, 64); }; };

    const Step steps[] {
        { "mix on", setMix (40.0f), true },
        { "size", setSize (71.0f), true },
        { "size back", setSize (50.0f), true },
        { "the same size again", setSize (50.0f), false },
        // Above 0 the mix leaves the decay alone.
        { "mix", setMix (77.5f), false },
        { "mix back", setMix (40.0f), false },
        { "rate", prepareAt (96000.0), true },
        { "rate back", prepareAt (44100.0), true },
        { "reset", [&] { module.reset(); }, false },
        { "prepared again at the same rate", prepareAt (44100.0), false },
        { "mix off", setMix (0.0f), true },
        { "size while off", setSize (100.0f), false },
        { "mix on at the new size", setMix (100.0f), true },
        { "rate", prepareAt (22050.0), true },
    };

    // Comparing bit patterns is stricter than ==: it demands the very same result, down to the
    // sign of a zero.
    const auto bitsOf = [] (double value) {
        uint64_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    };

    auto previous = module.getTailLengthSeconds();
    EXPECT_EQ (bitsOf (previous), bitsOf (Processor::tailSecondsFor (size, mix, sampleRate)));

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.apply();
        module.process (block.channels(), 2, 64);

        const auto tail = module.getTailLengthSeconds();
        EXPECT_EQ (bitsOf (tail), bitsOf (Processor::tailSecondsFor (size, mix, sampleRate)));
        EXPECT_EQ (tail != previous, step.changesTail);
        previous = tail;

        // A new module given these settings reports the same.
        Processor fresh;
        // The settings arrive here in another order, the rate first and the size last, so the tail
        // must follow from the values and not from the way they were reached.
        fresh.prepare (sampleRate, 64);
        fresh.setParameter (1, (float) mix);
        fresh.setParameter (0, (float) size);
        EXPECT_EQ (bitsOf (fresh.getTailLengthSeconds()), bitsOf (tail));
    }
}

TEST (AdaptiveHall, TailIsDecorrelatedBetweenChannels)
{
    // Both channels get the same impulse, so any difference between them comes from the network,
    // whose left and right phases are drawn separately.
    auto hall = makeHall (60.0, 100.0);
    const auto length = (size_t) rate;
    const auto out = run (*hall, impulse (length), impulse (length));

    double lr = 0.0, ll = 0.0, rr = 0.0;

    for (auto i = (size_t) (0.3 * rate); i < length; ++i)
    {
        lr += out.left[i] * out.right[i];
        ll += out.left[i] * out.left[i];
        rr += out.right[i] * out.right[i];
    }

    EXPECT_GT (ll, 0.0);
    // This is the normalised correlation: 1 or -1 for channels that are copies up to a gain, near
    // 0 for unrelated ones. The first 0.3 s are left out so that the late tail alone is judged.
    EXPECT_LT (std::abs (lr / std::sqrt (ll * rr)), 0.5);
}

TEST (AdaptiveHall, StaysFiniteAtEveryRateAndExtreme)
{
    for (const auto sampleRate : { 8000.0, 16000.0, 20000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const auto size : { 0.0, 100.0 })
            for (const auto mix : { 0.01, 100.0 })
            {
                SCOPED_TRACE (testing::Message() << sampleRate << " Hz, size " << size << ", mix " << mix);
                auto hall = makeHall (size, mix, sampleRate);
                std::vector<double> in (8192);
                uint32_t noise = 12345;

                for (auto& v : in)
                {
                    noise = noise * 1664525u + 1013904223u;
                    v = ((double) noise / 4294967296.0 - 0.5) * 40.0;   // far beyond full scale
                }

                const auto out = run (*hall, in, in, 1000);

                for (size_t i = 0; i < in.size(); ++i)
                    ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << i;
            }
}

TEST (AdaptiveHall, SilenceAfterATailHoldsNoDenormals)
{
    auto hall = makeHall (100.0, 100.0);
    run (*hall, impulse (4800, 1.0), impulse (4800, 1.0));

    // The mix is turned to 0 on the same hall, so the second pass hears what is left of the tail
    // together with the filled dry path.
    for (const auto mix : { 100.0, 0.0 })
    {
        hall->setParameter (1, (float) mix);
        const auto out = run (*hall, std::vector<double> (48000, 0.0), std::vector<double> (48000, 0.0), 512);

        for (const auto& channel : { out.left, out.right })
            for (const auto v : channel)
                ASSERT_TRUE (std::isfinite (v) && (v == 0.0 || std::abs (v) >= DBL_MIN)) << v;
    }
}

TEST (AdaptiveHall, ChangesDuringPlayAndResetsAreRepeatable)
{
    // The same parameter moves give the same output; a reset brings back the start.
    const auto play = [] (Processor& hall)
    {
        std::vector<double> out;

        for (int block = 0; block < 60; ++block)
        {
            // Size and mix jump at each block, by 7 and 13 modulo 101, which keeps both within 0
            // to 100. The left input is a constant 0.5 in one block of five and the right stays
            // silent.
            hall.setParameter (0, (float) (block * 7 % 101));
            hall.setParameter (1, (float) (block * 13 % 101));
            std::vector<double> left (256, block % 5 == 0 ? 0.5 : 0.0), right (256, 0.0);
            double* channels[] { left.data(), right.data() };
            hall.process (channels, 2, 256);
            out.insert (out.end(), left.begin(), left.end());
        }

        return out;
    };

    auto a = makeHall (50.0, 0.0);
    auto b = makeHall (50.0, 0.0);
    const auto first = play (*a);

    for (auto v : first)
        ASSERT_TRUE (std::isfinite (v) && std::abs (v) < 4.0);

    EXPECT_EQ (play (*b), first);

    // The reset builds the network afresh where it was (a preparation resets too): one
    // network's memory per hall, however often it is reset or prepared.
    const auto* network = &a->getReverb();
    // The playing above ends at size 9 and mix 60. The starting values are put back first because
    // a reset builds the network from the settings it finds.
    a->setParameter (0, 50.0f);
    a->setParameter (1, 0.0f);
    a->reset();
    a->prepare (rate, 128);
    EXPECT_EQ (&a->getReverb(), network);
    EXPECT_EQ (play (*a), first);
}

TEST (AdaptiveHall, NetworkMadeForTheLargestSizeRendersAsThePortsFullOne)
{
    // The hall's network holds only the delays its largest size reads, a third less than
    // the port's: grown to that size from the smallest while it plays, and shrunk back, it
    // renders bit for bit what a network of the port's full size renders.
    auto hall = makeHall (0.0, 100.0);
    auto full = std::make_unique<Reverb>();
    full->setSampleRate (rate);
    full->setParameter (0, (float) Quorvex::CppFx::AdaptiveHall::bigForSize (0.0));
    full->setParameter (1, (float) Quorvex::CppFx::AdaptiveHall::wetForMix (100.0));

    std::mt19937 random (5);
    std::uniform_real_distribution<double> uniform (-0.5, 0.5);

    for (int block = 0; block < 400; ++block)
    {
        // The size jumps to the largest at block 40 and back at block 300. The input stops at
        // block 200, so the shrink happens while a tail alone is ringing.
        if (block == 40 || block == 300)
        {
            const auto size = block == 40 ? 100.0 : 0.0;
            hall->setParameter (0, (float) size);
            full->setParameter (0, (float) Quorvex::CppFx::AdaptiveHall::bigForSize (size));
        }

        std::vector<double> left (256), right (256);

        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = block < 200 ? uniform (random) : 0.0;
            right[i] = block < 200 ? uniform (random) : 0.0;
        }

        auto fullLeft = left, fullRight = right;
        double* channels[] { left.data(), right.data() };
        hall->process (channels, 2, 256);
        // The full network is driven through the module's own processing path, so a difference in
        // the output can only come from the size of the buffers.
        Processor::processReverb (*full, fullLeft.data(), fullRight.data(), 256);
        ASSERT_TRUE (left == fullLeft && right == fullRight) << "block " << block;
    }

    EXPECT_EQ (hall->getReverb().getDelayLength (A), full->getDelayLength (A));
}

TEST (AdaptiveHall, MonoRunsLeftAgainstACopyInPieces)
{
    auto mono = makeHall (40.0, 60.0);
    auto stereo = makeHall (40.0, 60.0);

    std::vector<double> in (1300);

    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.5 * std::sin (0.031 * (double) i) + (i == 0 ? 0.5 : 0.0);

    auto monoLeft = in;
    std::vector<double> untouched (1300, 7.0);
    // A null right pointer makes the call mono even though three channels are announced. The left
    // must match a stereo run fed the same signal twice, and the third channel must be left as it
    // was.
    double* monoChannels[] { monoLeft.data(), nullptr, untouched.data() };
    mono->process (monoChannels, 3, 1300);

    const auto reference = run (*stereo, in, in, 1300);
    EXPECT_EQ (monoLeft, reference.left);
    EXPECT_EQ (untouched, std::vector<double> (1300, 7.0));
}

TEST (AdaptiveHall, RendersTheSameAtEveryBlockSize)
{
    // The tank's modulation runs on the module's own sample grid counted from the reset, so
    // the way the host cuts the signal into blocks must not move a bit of the output.
    constexpr size_t length = 3 * 48000;
    std::vector<double> inLeft (length), inRight (length);
    uint32_t noise = 77u;

    for (size_t i = 0; i < length; ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        const auto level = (i / 24000) % 3 == 1 ? 0.0 : 0.3;
        inLeft[i] = level * ((double) (noise >> 8) / 8388607.5 - 1.0);
        // The clicks are not scaled by the level, so some fall into the silent half seconds, such
        // as the one at sample 27003.
        inRight[i] = level * std::sin (0.017 * (double) i) + (i % 9001 == 0 ? 0.5 : 0.0);
    }

    // Blocks of a fixed size, or of sizes that run through an uneven table.
    const auto render = [&] (Processor& hall, int fixedSize) {
        // The sizes 63, 64 and 65 lie around the modulation's interval of 64 samples, where a grid
        // tied to the blocks instead of the sample count would show.
        constexpr int uneven[] { 1, 97, 512, 3, 64, 63, 65, 1000, 128, 31, 2 };
        hall.reset();
        auto left = inLeft, right = inRight;

        for (size_t done = 0, block = 0; done < length; ++block)
        {
            const auto size = fixedSize > 0 ? fixedSize : uneven[block % std::size (uneven)];
            const auto n = (int) std::min ((size_t) size, length - done);
            double* channels[] { left.data() + done, right.data() + done };
            hall.process (channels, 2, n);
            done += (size_t) n;
        }

        return Stereo { std::move (left), std::move (right) };
    };

    auto hall = makeHall (70.0, 100.0, 48000.0);
    const auto reference = render (*hall, 512);
    double peak = 0.0;

    for (size_t i = 0; i < length; ++i)
        peak = std::max ({ peak, std::abs (reference.left[i]), std::abs (reference.right[i]) });

    ASSERT_GT (peak, 0.05);

    // The uneven render follows others on the same module: its reset must restart the grid.
    for (const int size : { 1, 97, 0 })
    {
        const auto other = render (*hall, size);
        double worst = 0.0;

        for (size_t i = 0; i < length; ++i)
            worst = std::max ({ worst, std::abs (other.left[i] - reference.left[i]), std::abs (other.right[i] - reference.right[i]) });

        // The difference is printed to help find the cause; the test itself allows none. With a
        // difference of 0 there is no logarithm to take.
        if (worst > 0.0)
            std::printf ("blocks of %d against 512: largest difference %.1f dB of the peak\n", size, 20.0 * std::log10 (worst / peak));
        EXPECT_EQ (other.left, reference.left) << "blocks of " << size;
        EXPECT_EQ (other.right, reference.right) << "blocks of " << size;
    }
}

TEST (AdaptiveHall, BadArgumentsLeaveTheBlockAlone)
{
    auto hall = makeHall (50.0, 100.0);
    QeltaTest::ChannelBlock block (2, 64, 0.25);

    hall->process (nullptr, 2, 64);
    hall->process (block.channels(), 0, 64);
    hall->process (block.channels(), 2, 0);
    // A missing left channel leaves the block alone, unlike a missing right one, which means mono.
    // The right data, still reachable here, must stay unchanged too.
    block.pointers[0] = nullptr;
    hall->process (block.channels(), 2, 64);

    for (const auto& channel : block.data)
        EXPECT_EQ (channel, std::vector<double> (64, 0.25));
}

TEST (AdaptiveHall, ProcessAndParameterChangesAreRealtimeSafe)
{
    auto hall = makeHall (60.0, 50.0);
    QeltaTest::ChannelBlock block (2, 1024, 0.1);
    QeltaTest::ChannelBlock mono (1, 1024, 0.1);

    QeltaTest::expectRealtimeSafe ([&]
    {
        // The changes are made inside the guarded section so that the next block has to set the
        // network up afresh there, with blocks of 1024 against the 128 given at preparation.
        hall->setParameter (0, 90.0f);
        hall->setParameter (1, 20.0f);
        hall->process (block.channels(), 2, 1024);
        hall->process (mono.channels(), 1, 1024);
        hall->processWithPosition (block.channels(), 2, 1024, nullptr);
    });
}

} // namespace
