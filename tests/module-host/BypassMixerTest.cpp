#include "module-host/BypassMixer.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace Quorvex::FxRack
{
// For the comparisons below (found by argument-dependent lookup).
bool operator== (const BypassMixer::ProcessState& a, const BypassMixer::ProcessState& b)
{
    return a.bypassed == b.bypassed && a.transitioning == b.transitioning && a.idle == b.idle;
}

void PrintTo (const BypassMixer::ProcessState& s, std::ostream* os)
{
    *os << "{bypassed " << s.bypassed << ", transitioning " << s.transitioning << ", idle " << s.idle << "}";
}
}

namespace
{
using Quorvex::FxRack::BypassMixer;

constexpr double rate = 48000.0;
constexpr int fadeLength = 2400;      // 0.05 s at 48 kHz
constexpr int minimumWarmUp = 1008;   // trunc (0.021 s × 48 kHz)

double sine (juce::int64 i)  { return std::sin (juce::MathConstants<double>::twoPi * 440.0 * (double) i / rate); }

/** The owner's processing: a pure delay of `latency` samples scaled by `gain`, with a
    history of its own, as a module with latency has. Pre-allocated. */
struct DelayingProcessing
{
    DelayingProcessing()  { ring.clear(); }

    void process (juce::AudioBuffer<double>& block)
    {
        const auto size = ring.getNumSamples();
        const auto numChannels = juce::jmin (block.getNumChannels(), ring.getNumChannels());

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* io = block.getWritePointer (ch);
            auto* history = ring.getWritePointer (ch);

            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                history[(writePos + i) % size] = io[i];
                io[i] = gain * history[(writePos + i - latency + size) % size];
            }
        }

        writePos = (writePos + block.getNumSamples()) % size;
        ran = true;
    }

    int latency = 0;
    double gain = 1.0;
    bool ran = false;
    juce::AudioBuffer<double> ring { 2, 1 << 15 };
    int writePos = 0;
};

/** A mixer around DelayingProcessing, fed block by block from a signal, recording what
    comes out and what the mixer reported. Channel 1 carries the negated signal. */
class Path
{
public:
    explicit Path (int maxBlockSize, double sampleRate = rate)
        : blockSize (maxBlockSize)
    {
        mixer.prepare ({ sampleRate, (juce::uint32) maxBlockSize, 2 });

        // A second of dry delay, as an owner grows it for its latency.
        mixer.growDryDelayCapacity ((int) std::ceil (sampleRate));
    }

    void run (int numSamples)  { run (numSamples, blockSize); }

    void run (int numSamples, int samplesPerBlock)
    {
        for (int done = 0; done < numSamples;)
        {
            const auto length = juce::jmin (samplesPerBlock, numSamples - done);
            juce::AudioBuffer<double> block (2, length);

            for (int i = 0; i < length; ++i)
            {
                block.setSample (0, i, signal (now + i));
                block.setSample (1, i, -signal (now + i));
            }

            processing.ran = false;

            if (runsSettledOnDirectly && mixer.isSettledOn())
            {
                // As a module node runs a playing block: no callbacks, its processing called directly.
                ++directBlocks;
                mixer.processSettledOn (block, midi, [this] (juce::AudioBuffer<double>& b, juce::MidiBuffer&) { processing.process (b); });
            }
            else
            {
                mixer.process (block, midi,
                               [this] (bool idle) { idleReports.push_back ({ idle, states.size() - 1 }); },
                               [this] (const BypassMixer::ProcessState& s)
                               {
                                   states.push_back (s);
                                   idleTestAgrees.push_back (mixer.isIdle() == s.idle);
                               });
            }

            processedBlocks.push_back (processing.ran);
            afterBlocks.push_back ({ mixer.isIdle(), mixer.wouldPassBlockUnchanged(), mixer.getWarmUpCount(),
                                     mixer.getDryRampSamplesRemaining(), mixer.getWetRampSamplesRemaining() });

            for (int i = 0; i < length; ++i)
            {
                output.push_back (block.getSample (0, i));
                output1.push_back (block.getSample (1, i));
            }

            now += length;
            done += length;
        }
    }

    struct IdleReport { bool idle; size_t block; };

    /** What the mixer tells after a block. */
    struct AfterBlock
    {
        bool idle, passesUnchanged;
        int warmUp, dryRamp, wetRamp;
        bool operator== (const AfterBlock& o) const
        {
            return idle == o.idle && passesUnchanged == o.passesUnchanged && warmUp == o.warmUp
                && dryRamp == o.dryRamp && wetRamp == o.wetRamp;
        }
    };

    const int blockSize;
    DelayingProcessing processing;
    BypassMixer mixer { [this] (juce::AudioBuffer<double>& b, juce::MidiBuffer&)
    {
        idleWhileProcessing = idleWhileProcessing || mixer.isIdle();
        processing.process (b);
    } };
    juce::MidiBuffer midi;

    std::function<double (juce::int64)> signal = [] (juce::int64) { return 1.0; };
    juce::int64 now = 0;
    std::vector<double> output, output1;
    std::vector<BypassMixer::ProcessState> states;
    std::vector<bool> processedBlocks;
    std::vector<IdleReport> idleReports;
    std::vector<bool> idleTestAgrees;   // isIdle() asked from the process-state callback
    bool idleWhileProcessing = false;   // isIdle() asked from the processing, ever true
    std::vector<AfterBlock> afterBlocks;
    bool runsSettledOnDirectly = false; // blocks of a settled-on path skip process()
    int directBlocks = 0;
};

/** Checks actual[i] against expected (i) for i in [from, to); names the first difference. */
template <typename Expected>
::testing::AssertionResult matches (const std::vector<double>& actual, size_t from, size_t to,
                                    Expected&& expected, double tolerance = 1.0e-9)
{
    if (to > actual.size())
        return ::testing::AssertionFailure() << "only " << actual.size() << " samples, wanted " << to;

    for (auto i = from; i < to; ++i)
        if (std::abs (actual[i] - expected ((juce::int64) i)) > tolerance)
            return ::testing::AssertionFailure() << "sample " << i << " is " << actual[i]
                                                 << ", expected " << expected ((juce::int64) i);

    return ::testing::AssertionSuccess();
}

/** The largest difference between neighbouring samples in [from, to). */
double largestStep (const std::vector<double>& samples, size_t from, size_t to)
{
    auto largest = 0.0;

    for (auto i = juce::jmax ((size_t) 1, from); i < juce::jmin (to, samples.size()); ++i)
        largest = juce::jmax (largest, std::abs (samples[i] - samples[i - 1]));

    return largest;
}

//==============================================================================
TEST (BypassMixer, SwitchingOffFadesToTheDelayedInputThenStopsTheProcessing)
{
    struct Case { int preparedBlock, blockSize; };

    // The second case hands the mixer blocks longer than it was prepared for.
    for (auto c : { Case { 256, 256 }, Case { 256, 1000 }, Case { 64, 48 } })
    {
        SCOPED_TRACE (::testing::Message() << "prepared " << c.preparedBlock << ", blocks of " << c.blockSize);

        constexpr int dryDelay = 37;
        Path path (c.preparedBlock);
        path.signal = sine;
        path.processing.gain = 0.0;   // the processed signal is silence: what is heard is the dry part
        path.mixer.setDryDelay (dryDelay);
        path.run (4 * c.blockSize, c.blockSize);

        const auto switchedAt = path.output.size();
        const auto firstBlock = path.states.size();
        path.mixer.setBypassed (true);
        path.run (fadeLength + 4 * c.blockSize, c.blockSize);

        EXPECT_TRUE (matches (path.output, 0, switchedAt, [] (auto) { return 0.0; }));
        EXPECT_TRUE (matches (path.output, switchedAt, path.output.size(), [&] (auto i)
        {
            const auto dryGain = juce::jmin (1.0, (double) (i - (juce::int64) switchedAt + 1) / fadeLength);
            return dryGain * sine (i - dryDelay);
        }));
        EXPECT_TRUE (matches (path.output1, switchedAt, path.output.size(), [&] (auto i) { return -path.output[(size_t) i]; }));

        // Processed while fading, then idle: no more processing, one report.
        const auto fadeBlocks = (fadeLength + c.blockSize - 1) / c.blockSize;

        for (auto b = firstBlock; b < path.states.size(); ++b)
        {
            const auto fading = b < firstBlock + (size_t) fadeBlocks;
            EXPECT_EQ (path.states[b], (BypassMixer::ProcessState { true, fading, ! fading })) << "block " << b;
            EXPECT_EQ (path.processedBlocks[b], fading) << "block " << b;
        }

        EXPECT_FALSE (path.idleWhileProcessing) << "the processing heard is told it may be skipped";
        ASSERT_EQ (path.idleReports.size(), 1u);
        EXPECT_TRUE (path.idleReports[0].idle);
        EXPECT_EQ (path.idleReports[0].block, firstBlock + (size_t) fadeBlocks);
        EXPECT_TRUE (path.mixer.isIdle());
    }
}

TEST (BypassMixer, SwitchingOnProcessesAtOnceButStaysDryForTheWarmUpThenFadesIn)
{
    struct Case { int ownerLatency, blockSize, warmUp; };

    for (auto c : { Case { 0, 256, minimumWarmUp },
                    Case { 0, 100, minimumWarmUp },
                    Case { 0, 4096, minimumWarmUp },    // the warm-up ends inside the first block
                    Case { 1500, 512, 1500 },
                    Case { 4800, 256, 4800 } })
    {
        SCOPED_TRACE (::testing::Message() << "owner latency " << c.ownerLatency << ", blocks of " << c.blockSize);

        Path path (c.blockSize);
        path.processing.gain = 0.0;
        path.mixer.setOwnerLatency (c.ownerLatency);
        path.mixer.setBypassed (true);
        path.mixer.snapToTarget();
        path.run (2 * c.blockSize);
        EXPECT_EQ (path.mixer.getWarmUpLimit(), c.warmUp);

        const auto switchedAt = path.output.size();
        const auto firstBlock = path.states.size();
        path.mixer.setBypassed (false);
        path.run (c.warmUp + fadeLength + 2 * c.blockSize);

        EXPECT_TRUE (matches (path.output, 0, switchedAt, [] (auto) { return 1.0; }));
        EXPECT_TRUE (matches (path.output, switchedAt, path.output.size(), [&] (auto i)
        {
            const auto sinceFadeStart = i - (juce::int64) switchedAt - c.warmUp;
            return sinceFadeStart < 0 ? 1.0 : 1.0 - juce::jmin (1.0, (double) (sinceFadeStart + 1) / fadeLength);
        }));

        for (auto b = firstBlock; b < path.processedBlocks.size(); ++b)
            EXPECT_TRUE (path.processedBlocks[b]) << "block " << b;

        EXPECT_EQ (path.states[firstBlock], (BypassMixer::ProcessState { false, true, false }));
        EXPECT_EQ (path.states.back(), (BypassMixer::ProcessState { false, false, false }));
        ASSERT_EQ (path.idleReports.size(), 1u);
        EXPECT_FALSE (path.idleReports[0].idle);
        EXPECT_EQ (path.idleReports[0].block, firstBlock);
        EXPECT_FALSE (path.mixer.isIdle());
    }
}

TEST (BypassMixer, AWarmUpCutShortByALowerLatencyStillFadesIn)
{
    Path path (256);
    path.processing.gain = 0.0;
    path.mixer.setOwnerLatency (4800);
    path.mixer.setBypassed (true);
    path.mixer.snapToTarget();
    path.run (512);

    path.mixer.setBypassed (false);
    path.run (2048);
    path.mixer.setOwnerLatency (0);   // the warm-up has already run past the new limit
    const auto loweredAt = path.output.size();
    path.run (fadeLength + 512);

    EXPECT_EQ (path.mixer.getWarmUpLimit(), minimumWarmUp);
    EXPECT_LE (largestStep (path.output, 0, path.output.size()), 1.0 / fadeLength + 1.0e-12);
    EXPECT_TRUE (matches (path.output, loweredAt, path.output.size(), [&] (auto i)
    {
        return 1.0 - juce::jmin (1.0, (double) (i - (juce::int64) loweredAt + 1) / fadeLength);
    }));
}

TEST (BypassMixer, DryPathLinesUpWithTheProcessingThroughEverySwitch)
{
    struct Case { int latency, blockSize; };

    juce::Random random (4711);
    std::vector<double> noise (60000);

    for (auto& n : noise)
        n = random.nextDouble() * 2.0 - 1.0;

    // The processing delays by its latency and keeps stale history while bypassed: the
    // output must be the input delayed by the latency at every sample, across fades,
    // warm-ups and switches in the middle of them.
    for (auto c : { Case { 0, 256 }, Case { 100, 256 }, Case { 700, 64 }, Case { 1500, 512 }, Case { 4800, 1000 } })
    {
        SCOPED_TRACE (::testing::Message() << "latency " << c.latency << ", blocks of " << c.blockSize);

        Path path (c.blockSize);
        path.signal = [&] (juce::int64 i) { return noise[(size_t) i]; };
        path.processing.latency = c.latency;
        path.mixer.setDryDelay (c.latency);
        path.mixer.setOwnerLatency (c.latency);

        for (auto [bypass, samples] : { std::pair { false, 6000 }, { true, 6000 }, { false, 9000 },
                                        { true, 1000 }, { false, 500 }, { true, 3000 }, { false, 12000 } })
        {
            path.mixer.setBypassed (bypass);
            path.run (samples);
        }

        EXPECT_TRUE (matches (path.output, 0, path.output.size(), [&] (auto i)
        {
            return i < c.latency ? 0.0 : noise[(size_t) (i - c.latency)];
        }));
        EXPECT_TRUE (matches (path.output1, 0, path.output1.size(), [&] (auto i) { return -path.output[(size_t) i]; }));
    }
}

TEST (BypassMixer, ASettledOnPathRunDirectlyPlaysExactlyAsProcessDoes)
{
    struct Case { int latency, blockSize; std::vector<std::pair<bool, int>> switching; };

    juce::Random random (1234);
    std::vector<double> noise (120000);

    for (auto& n : noise)
        n = random.nextDouble() * 2.0 - 1.0;

    // Long steady stretches run directly keep the dry history a fade then reads at once:
    // switched off after them, in the middle of a fade-in and right after a warm-up.
    const std::vector<std::pair<bool, int>> longSteady { { false, 40000 }, { true, 5000 }, { false, 30000 }, { true, 700 },
                                                         { false, 1500 }, { true, 3000 }, { false, 20000 } };
    const std::vector<std::pair<bool, int>> shortSwitches { { false, 3 }, { true, 90 }, { false, 5000 }, { true, 37 },
                                                            { false, 2431 }, { true, 2400 }, { false, 9000 } };
    const std::vector<Case> cases { { 0, 32, longSteady },      { 100, 32, longSteady },   { 2000, 32, longSteady },
                                    { 1500, 64, shortSwitches }, { 5000, 37, longSteady }, { 700, 512, shortSwitches },
                                    { 30, 1, shortSwitches } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "latency " << c.latency << ", blocks of " << c.blockSize);

        Path viaProcess (c.blockSize), direct (c.blockSize);
        direct.runsSettledOnDirectly = true;

        for (auto* path : { &viaProcess, &direct })
        {
            path->signal = [&] (juce::int64 i) { return noise[(size_t) i % noise.size()]; };
            path->processing.latency = c.latency;
            path->processing.gain = 0.5; // the processed and the dry signal tell apart
            path->mixer.setDryDelay (c.latency);
            path->mixer.setOwnerLatency (c.latency);

            for (auto [bypass, samples] : c.switching)
            {
                path->mixer.setBypassed (bypass);
                path->run (samples);

                // A latency change while playing (the dry line jumps) and one while heard.
                if (samples == 30000 || samples == 2400)
                    path->mixer.setDryDelay (c.latency / 2);
            }
        }

        EXPECT_GT (direct.directBlocks, 0);
        EXPECT_EQ (direct.output, viaProcess.output);
        EXPECT_EQ (direct.output1, viaProcess.output1);
        EXPECT_EQ (direct.processedBlocks, viaProcess.processedBlocks);
        EXPECT_TRUE (direct.afterBlocks == viaProcess.afterBlocks);
    }
}

TEST (BypassMixer, GainsNeverJumpAndReportsFollowTheIdleStateWhateverTheSwitching)
{
    struct Case { const char* what; std::function<bool (int block)> bypassedIn; };

    juce::Random random (99);
    std::vector<bool> randomPattern (400);

    auto bypassed = false;

    for (size_t i = 0; i < randomPattern.size(); ++i)
    {
        if (random.nextInt (6) == 0)
            bypassed = ! bypassed;

        randomPattern[i] = bypassed;
    }

    const Case cases[] {
        { "every block", [] (int b) { return b % 2 == 1; } },
        { "every 3 blocks", [] (int b) { return (b / 3) % 2 == 1; } },
        { "every 7 blocks", [] (int b) { return (b / 7) % 2 == 1; } },
        { "every 30 blocks", [] (int b) { return (b / 30) % 2 == 1; } },
        { "random", [&] (int b) { return (bool) randomPattern[(size_t) b]; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // DC in, silence from the processing: the output is the dry gain itself.
        Path path (128);
        path.processing.gain = 0.0;

        for (int b = 0; b < 400; ++b)
        {
            path.mixer.setBypassed (c.bypassedIn (b));
            path.run (128);
        }

        EXPECT_LE (largestStep (path.output, 0, path.output.size()), 1.0 / fadeLength + 1.0e-12);

        for (auto s : path.output)
            ASSERT_TRUE (s >= -1.0e-12 && s <= 1.0 + 1.0e-12) << s;

        // The processing runs exactly in the blocks that are not idle; the state callback
        // hears of every change of idle, and of nothing else.
        auto lastIdle = false;
        size_t report = 0;

        for (size_t b = 0; b < path.states.size(); ++b)
        {
            const auto& s = path.states[b];
            EXPECT_EQ (s.bypassed, c.bypassedIn ((int) b)) << "block " << b;
            EXPECT_EQ (path.processedBlocks[b], ! s.idle) << "block " << b;
            EXPECT_TRUE (path.idleTestAgrees[b]) << "block " << b;

            if (s.idle != lastIdle)
            {
                ASSERT_LT (report, path.idleReports.size()) << "block " << b;
                EXPECT_EQ (path.idleReports[report].block, b);
                EXPECT_EQ (path.idleReports[report].idle, s.idle);
                ++report;
                lastIdle = s.idle;
            }
        }

        EXPECT_EQ (report, path.idleReports.size());

        // Left on bypass long enough, it settles on the dry signal.
        path.mixer.setBypassed (true);
        path.run (fadeLength + 256);
        EXPECT_TRUE (path.mixer.isIdle());
        EXPECT_EQ (path.output.back(), 1.0);
    }
}

TEST (BypassMixer, PrepareSettlesOnTheCurrentTargetWithoutAFade)
{
    struct Case { bool bypassed; int dryDelay; };

    for (auto c : { Case { true, 0 }, Case { true, 64 }, Case { false, 64 } })
    {
        SCOPED_TRACE (::testing::Message() << "bypassed " << c.bypassed << ", dry delay " << c.dryDelay);

        Path path (256);
        path.signal = sine;
        path.processing.gain = 0.5;
        path.mixer.setBypassed (c.bypassed);
        path.mixer.setDryDelay (c.dryDelay);
        path.mixer.prepare ({ rate, 256, 2 });

        EXPECT_EQ (path.mixer.isIdle(), c.bypassed);
        path.run (512);

        EXPECT_TRUE (matches (path.output, 0, path.output.size(), [&] (auto i)
        {
            if (! c.bypassed)
                return 0.5 * sine (i);

            return i < c.dryDelay ? 0.0 : sine (i - c.dryDelay);   // no delay at all: the input itself
        }));
        EXPECT_EQ (path.states.front(), (BypassMixer::ProcessState { c.bypassed, false, c.bypassed }));
        EXPECT_EQ (path.processedBlocks.front(), ! c.bypassed);
        EXPECT_TRUE (path.idleReports.empty());
    }
}

TEST (BypassMixer, SnapToTargetJumpsWithoutFadeOrWarmUp)
{
    Path path (256);
    path.signal = sine;
    path.processing.gain = 0.5;
    path.mixer.setDryDelay (10);
    path.run (1024);

    // Off: dry at once, idle before the next block, nothing to report.
    path.mixer.setBypassed (true);
    path.mixer.snapToTarget();
    EXPECT_TRUE (path.mixer.isIdle());
    auto from = path.output.size();
    path.run (512);
    EXPECT_TRUE (matches (path.output, from, path.output.size(), [] (auto i) { return sine (i - 10); }));

    // A new dry delay is taken at once too.
    path.mixer.setDryDelay (50);
    path.mixer.snapToTarget();
    from = path.output.size();
    path.run (512);
    EXPECT_TRUE (matches (path.output, from, path.output.size(), [] (auto i) { return sine (i - 50); }));

    // On: processed at once, no warm-up.
    path.mixer.setBypassed (false);
    path.mixer.snapToTarget();
    EXPECT_EQ (path.mixer.getWarmUpCount(), -1);
    from = path.output.size();
    path.run (512);
    EXPECT_TRUE (matches (path.output, from, path.output.size(), [] (auto i) { return 0.5 * sine (i); }));

    for (auto& s : path.states)
        EXPECT_FALSE (s.transitioning);

    EXPECT_TRUE (path.idleReports.empty());
}

TEST (BypassMixer, DryDelayChangesCrossFadeWhileHeardAndJumpWhileProcessing)
{
    struct Case { const char* what; int from; std::vector<int> changes; int hold, blockSize; };

    // 54 samples is about half a period of the 440 Hz sine: a jump between such taps
    // is a step of up to 2.
    const Case cases[] {
        { "longer", 0, { 54 }, 1000, 256 },
        { "shorter", 300, { 246 }, 1000, 128 },
        { "again during the cross-fade", 0, { 54, 108 }, 1000, 256 },
        { "at every block, as while a knob is dragged", 10, { 20, 40, 60, 80, 100, 120, 140, 160, 180, 200 }, 64, 64 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        Path path (c.blockSize);
        path.signal = sine;
        path.mixer.setBypassed (true);
        path.mixer.setDryDelay (c.from);
        path.mixer.snapToTarget();
        path.run (4800);

        const auto changedAt = path.output.size();

        for (auto delay : c.changes)
        {
            path.mixer.setDryDelay (delay);
            path.run (c.hold);
        }

        path.run (3 * fadeLength);

        const auto finalDelay = c.changes.back();
        const auto sineSlope = juce::MathConstants<double>::twoPi * 440.0 / rate;
        EXPECT_LE (largestStep (path.output, 1, path.output.size()), sineSlope + 2.0 / fadeLength);
        EXPECT_NEAR (path.output[changedAt], sine ((juce::int64) changedAt - c.from), 1.0e-9) << "the change did not fade";
        EXPECT_TRUE (matches (path.output, path.output.size() - 1000, path.output.size(),
                              [&] (auto i) { return sine (i - finalDelay); }));
    }

    // While processing nothing of the dry signal is heard: the new delay applies at once.
    Path path (256);
    path.signal = sine;
    path.processing.gain = 0.0;
    path.run (4800);
    path.mixer.setDryDelay (300);
    path.run (512);
    path.mixer.setBypassed (true);
    const auto switchedAt = path.output.size();
    path.run (fadeLength);

    EXPECT_TRUE (matches (path.output, switchedAt, path.output.size(), [&] (auto i)
    {
        return (double) (i - (juce::int64) switchedAt + 1) / fadeLength * sine (i - 300);
    }));
}

TEST (BypassMixer, DryDelayLineHoldsTheLatencyGrowsOnRequestAndNeverShrinks)
{
    struct Case { int latency, capacity; };

    for (const auto c : { Case { -5, 64 }, Case { 0, 64 }, Case { 1, 1024 }, Case { 1024, 1024 }, Case { 1025, 2048 } })
        EXPECT_EQ (BypassMixer::dryDelayCapacityFor (c.latency), c.capacity) << c.latency;

    BypassMixer mixer { [] (juce::AudioBuffer<double>&, juce::MidiBuffer&) {} };

    EXPECT_FALSE (mixer.hasDryDelayLine());
    EXPECT_EQ (mixer.getDryDelayCapacity(), 0);
    EXPECT_FALSE (mixer.growDryDelayCapacity (1000));
    EXPECT_EQ (mixer.makeGrownDryDelayLine (1000), nullptr);

    mixer.prepare ({ 44100.5, 256, 2 });
    EXPECT_EQ (mixer.getDryDelayCapacity(), BypassMixer::minimumDryDelayCapacity);
    EXPECT_EQ (mixer.getMinimumWarmUp(), 926);

    mixer.setDryDelay (96000);
    mixer.prepare ({ rate, 256, 2 });
    EXPECT_EQ (mixer.getDryDelayCapacity(), BypassMixer::dryDelayCapacityFor (96000));

    // A grown line is made apart and put in place; the one it replaces comes back.
    auto line = mixer.makeGrownDryDelayLine (150000);
    ASSERT_NE (line, nullptr);
    EXPECT_EQ (mixer.getDryDelayCapacity(), BypassMixer::dryDelayCapacityFor (96000));
    line = mixer.installDryDelayLine (std::move (line));
    ASSERT_NE (line, nullptr);
    EXPECT_EQ (line->getMaximumDelayInSamples(), BypassMixer::dryDelayCapacityFor (96000));
    EXPECT_EQ (mixer.getDryDelayCapacity(), 150000);
    EXPECT_EQ (mixer.makeGrownDryDelayLine (100), nullptr);

    EXPECT_TRUE (mixer.growDryDelayCapacity (200000));
    EXPECT_EQ (mixer.getDryDelayCapacity(), 200000);
    EXPECT_FALSE (mixer.growDryDelayCapacity (10));

    mixer.setDryDelay (0);
    mixer.prepare ({ 8000.0, 64, 1 });
    EXPECT_EQ (mixer.getDryDelayCapacity(), 200000);

    // A dry delay beyond the line is cut to what it holds.
    Path path (100, 1000.0);
    path.signal = [] (juce::int64 i) { return (double) i + 1.0; };
    path.mixer.setBypassed (true);
    path.mixer.setDryDelay (5000);
    path.mixer.snapToTarget();
    path.run (3000);
    EXPECT_TRUE (matches (path.output, 0, path.output.size(), [] (auto i) { return juce::jmax (0.0, (double) i + 1.0 - 1000.0); }));
}

TEST (BypassMixer, ALatencyBeyondTheLinePlaysCutUntilAGrownLineIsInPlaceThenExactly)
{
    constexpr int latency = 5000;
    Path path (100, 1000.0);   // a line of 1000 samples
    path.signal = [] (juce::int64 i) { return (double) i + 1.0; };
    path.mixer.setBypassed (true);
    path.mixer.snapToTarget();
    path.run (2000);
    path.mixer.setDryDelay (latency);
    path.run (2000);

    // Made off the audio thread; putting it in place neither allocates nor frees nor locks.
    auto line = path.mixer.makeGrownDryDelayLine (BypassMixer::dryDelayCapacityFor (latency));
    ASSERT_NE (line, nullptr);
    const auto grownAt = path.output.size();

    QeltaTest::expectRealtimeSafe ([&] { line = path.mixer.installDryDelayLine (std::move (line)); });
    EXPECT_EQ (line->getMaximumDelayInSamples(), 1000);
    line.reset();

    path.run (2 * latency);

    // Cut to the line before (which starts silent when the delay starts); after the grow the line starts silent, then the delay is exact.
    EXPECT_TRUE (matches (path.output, 3000, grownAt, [] (auto i) { return (double) i + 1.0 - 1000.0; }));
    EXPECT_TRUE (matches (path.output, grownAt, grownAt + latency, [] (auto) { return 0.0; }));
    EXPECT_TRUE (matches (path.output, grownAt + latency, path.output.size(), [] (auto i) { return (double) i + 1.0 - latency; }));
}

TEST (BypassMixer, OnlyThePreparedChannelsAreDelayedAndMixed)
{
    int channelsSeen = 0;
    BypassMixer mixer { [&] (juce::AudioBuffer<double>& b, juce::MidiBuffer&)
    {
        channelsSeen = b.getNumChannels();
        b.applyGain (-1.0);
    } };

    mixer.setDryDelay (5);
    mixer.prepare ({ rate, 64, 2 });

    juce::MidiBuffer midi;
    juce::AudioBuffer<double> block (3, 64);

    auto fill = [&]
    {
        for (int ch = 0; ch < 3; ++ch)
            for (int i = 0; i < 64; ++i)
                block.setSample (ch, i, (double) (ch * 100 + i + 1));
    };

    fill();
    mixer.process (block, midi, {});
    EXPECT_EQ (channelsSeen, 3);
    EXPECT_EQ (block.getSample (2, 10), -211.0);

    // Fade out, then settled in bypass: channels 0 and 1 are delayed, channel 2 is the
    // processed signal while fading and the untouched input afterwards.
    mixer.setBypassed (true);

    for (int b = 0; b < 60; ++b)
    {
        fill();
        channelsSeen = 0;
        mixer.process (block, midi, {});

        if (channelsSeen == 3)
        {
            EXPECT_EQ (block.getSample (2, 10), -211.0) << "block " << b;
        }
    }

    ASSERT_TRUE (mixer.isIdle());
    EXPECT_EQ (block.getSample (0, 10), 6.0);
    EXPECT_EQ (block.getSample (1, 10), 106.0);
    EXPECT_EQ (block.getSample (2, 10), 211.0);
}

TEST (BypassMixer, ASwitchBackWhileTheFadeOutIsHeardTurnsTheFadeWithoutAWarmUp)
{
    struct Case { const char* what; int backAfter; bool interrupted, warmsUp; };

    const Case cases[] {
        { "a quarter into the fade out", fadeLength / 4, false, false },
        { "halfway through the fade out", fadeLength / 2, false, false },
        { "halfway, after a block the processing could not run", fadeLength / 2, true, true },
        { "once the fade out has ended", fadeLength + 256, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // DC in, half of it processed: the output is 1 - wet / 2.
        Path path (128);
        path.processing.gain = 0.5;
        path.run (1024);

        path.mixer.setBypassed (true);
        path.run (c.backAfter);

        if (c.interrupted)
            path.mixer.noteProcessingInterrupted();

        const auto backAt = path.output.size();
        const auto firstBack = path.states.size();
        const auto atSwitch = path.output.back();
        path.mixer.setBypassed (false);
        path.run (minimumWarmUp + 2 * fadeLength + 256);

        EXPECT_EQ (path.afterBlocks[firstBack].warmUp >= 0, c.warmsUp);
        EXPECT_LE (largestStep (path.output, 0, path.output.size()), 0.5 / fadeLength + 1.0e-12);
        EXPECT_EQ (path.output.back(), 0.5);

        if (! c.warmsUp)
        {
            // The fade turns where it stands: the output falls from there, never to the dry
            // signal, and the processing runs in every block.
            const auto highest = *std::max_element (path.output.begin() + (std::ptrdiff_t) backAt, path.output.end());
            EXPECT_LE (highest, atSwitch);
            EXPECT_LT (atSwitch, 1.0);
            EXPECT_TRUE (std::all_of (path.processedBlocks.begin(), path.processedBlocks.end(), [] (bool b) { return b; }));
        }
    }
}

/** The owner's processing is an echo: it plays its input 3000 samples late, a delay the
    mixer is not told of. Switched on, its input starts; switched off, the mixer stops it
    once faded out, and switched on again it plays what it held. Without the input fade
    both show as steps when the echo reaches them; with it, neither does, and what the
    processing holds when it stops ends in silence. */
TEST (BypassMixer, WithItsInputFadedTheProcessingHoldsNoStepToPlayBack)
{
    constexpr int echo = 3000;
    const auto inputFade = (int) std::floor (BypassMixer::inputFadeSeconds * rate);
    const auto signal = [] (juce::int64 i) { return 0.5 + 0.5 * sine (i); };
    const auto ownStep = 0.5 * 2.0 * std::sin (juce::MathConstants<double>::pi * 440.0 / rate);

    for (const auto fadesInput : { false, true })
    {
        SCOPED_TRACE (fadesInput ? "the input fades" : "the input does not fade");

        Path path (256);
        path.signal = signal;
        path.processing.latency = echo;
        path.mixer.setFadesProcessingInput (fadesInput);
        path.mixer.prepare ({ rate, 256, 2 });
        path.mixer.setBypassed (true);
        path.mixer.snapToTarget();
        path.run (1024);

        path.mixer.setBypassed (false);
        path.run (3 * echo);
        const auto onAgain = path.output.size();

        path.mixer.setBypassed (true);
        const auto offBlock = path.states.size();
        path.run (fadeLength + minimumWarmUp + 1024);
        EXPECT_TRUE (path.mixer.isIdle());

        // The last samples the processing took before it stopped.
        const auto last = (path.processing.writePos + path.processing.ring.getNumSamples() - 1) % path.processing.ring.getNumSamples();

        if (fadesInput)
        {
            EXPECT_EQ (path.processing.ring.getSample (0, last), 0.0);

            // It ran on after the fade out, muting its input, for the drain.
            const auto fadeBlocks = (fadeLength + 255) / 256, drainBlocks = (minimumWarmUp + 255) / 256;

            for (auto b = offBlock; b < path.states.size(); ++b)
            {
                const auto running = b < offBlock + (size_t) (fadeBlocks + drainBlocks);
                EXPECT_EQ (path.processedBlocks[b], running) << "block " << b;
            }
        }

        path.mixer.setBypassed (false);
        path.run (3 * echo);

        const auto first = largestStep (path.output, 0, onAgain);
        const auto again = largestStep (path.output, onAgain, path.output.size());

        if (fadesInput)
        {
            const auto bound = ownStep + 1.0 / inputFade + 1.0 / fadeLength;
            EXPECT_LE (first, bound);
            EXPECT_LE (again, bound);
        }
        else
        {
            EXPECT_GT (first, 0.1);
            EXPECT_GT (again, 0.1);
        }
    }
}

TEST (BypassMixer, ProcessAllocatesNothingAndNeverBlocks)
{
    for (const auto fadesInput : { false, true })
    {
        SCOPED_TRACE (fadesInput ? "the input fades" : "the input does not fade");
        DelayingProcessing processing;
        processing.latency = 300;
        BypassMixer mixer { [&] (juce::AudioBuffer<double>& b, juce::MidiBuffer&) { processing.process (b); } };
        mixer.setFadesProcessingInput (fadesInput);
        mixer.setDryDelay (300);
        mixer.setOwnerLatency (300);
        mixer.prepare ({ rate, 512, 2 });

        juce::AudioBuffer<double> block (2, 512), shortBlock (2, 100), wideBlock (3, 512);
        juce::MidiBuffer midi;
        int reports = 0, states = 0;
        const BypassMixer::StateCallback onIdleChanged = [&] (bool) { ++reports; };
        const BypassMixer::ProcessStateCallback onState = [&] (const BypassMixer::ProcessState&) { ++states; };

        auto runBlocks = [&] (juce::AudioBuffer<double>& b, int count)
        {
            for (int i = 0; i < count; ++i)
            {
                for (int ch = 0; ch < b.getNumChannels(); ++ch)
                    for (int s = 0; s < b.getNumSamples(); ++s)
                        b.setSample (ch, s, sine (s + i * b.getNumSamples()));

                mixer.process (b, midi, onIdleChanged, onState);
            }
        };

        QeltaTest::expectRealtimeSafe ([&]
        {
            runBlocks (block, 10);                      // processing
            mixer.setBypassed (true);
            runBlocks (block, 3);                       // fading out
            runBlocks (shortBlock, 40);                 // to idle, in shorter blocks
            mixer.setDryDelay (700);
            runBlocks (block, 10);                      // dry delay cross-fade
            mixer.setBypassed (false);
            mixer.setOwnerLatency (700);
            runBlocks (wideBlock, 12);                  // warm-up and fade-in, an extra channel
            mixer.setBypassed (true);
            mixer.snapToTarget();
            runBlocks (block, 2);
            (void) mixer.isIdle();
        });

        EXPECT_EQ (states, 77);
        EXPECT_EQ (reports, 2);   // idle, then processing again; a snap reports nothing
    }
}

} // namespace

// The dry line hands back runs with copies; what comes out must be, sample for sample,
// what JUCE's per-sample delay line gives (pushing and popping each sample at the same
// whole delay), whatever the run lengths, the wrap points and the delay (up to the
// line's maximum), and a per-sample cross-fade between two delays must read the same.
TEST (BypassMixer, TheDryLineGivesWhatAPerSampleDelayLineGives)
{
    using Reference = juce::dsp::DelayLine<double, juce::dsp::DelayLineInterpolationTypes::Linear>;
    struct Case { int maximum, delay; std::vector<int> runs; };

    const std::vector<Case> cases {
        { 64, 0, { 1, 63, 64, 7 } },
        { 64, 1, { 64, 63, 3, 64 } },
        { 64, 64, { 1, 1, 1, 1 } },                 // the longest delay: one sample per run
        { 64, 40, { 25, 25, 13, 1, 25 } },          // runs as long as the line holds beside the delay
        { 1024, 72, { 128, 128, 512, 256, 952 } },  // a compressor's lookahead in blocks
        { 3, 2, { 2, 1, 2, 2 } },                   // a line shorter than JUCE's smallest holds four
    };

    for (const auto& c : cases)
    {
        Reference reference (c.maximum);
        Quorvex::FxRack::DryDelayLine line (c.maximum);
        const juce::dsp::ProcessSpec spec { rate, 1024, 1 };
        reference.prepare (spec);
        line.prepare (spec);
        ASSERT_EQ (line.getMaximumDelayInSamples(), reference.getMaximumDelayInSamples());

        juce::int64 t = 0;

        for (int pass = 0; pass < 40; ++pass)
        {
            for (auto run : c.runs)
            {
                run = juce::jmin (run, line.getMaximumDelayInSamples() + 1 - c.delay);
                std::vector<double> input ((size_t) run), expected ((size_t) run), actual ((size_t) run);

                for (int i = 0; i < run; ++i)
                {
                    input[(size_t) i] = sine (t++) + 0.001 * (double) pass;
                    reference.pushSample (0, input[(size_t) i]);
                    expected[(size_t) i] = reference.popSample (0, (double) c.delay, true);
                }

                line.write (0, input.data(), run);
                line.read (0, actual.data(), run, c.delay);
                ASSERT_EQ (actual, expected) << "line " << c.maximum << ", delay " << c.delay << ", pass " << pass;
            }
        }

        // One sample at a time, reading two delays as a cross-fade does.
        const auto other = c.delay / 2;

        for (int i = 0; i < 300; ++i)
        {
            const auto x = sine (t++);
            reference.pushSample (0, x);
            line.pushSample (0, x);
            ASSERT_EQ (line.popSample (0, other), reference.popSample (0, (double) other, false));
            ASSERT_EQ (line.popSample (0, c.delay), reference.popSample (0, (double) c.delay, true));
        }
    }
}
