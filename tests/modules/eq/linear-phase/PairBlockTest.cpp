// The equalisers' two-channel blocks with their states in registers give, to the bit, what
// their cascades give sample by sample, bad samples included: a result that is not finite
// comes out as 0 and clears the channel's states (stale states the design does not use
// included), on one channel or both. Designs they leave to the engine's loop are left
// untouched.

#include "modules/eq/cutv2/EqCutV2Core.h"
#include "modules/eq/peakv2/PeakFilterDesign.h"
#include "modules/eq/shelfv2/ShelfFilterDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
using namespace Quorvex::CppFx;

constexpr double rate = 48000.0;
const auto nan = std::numeric_limits<double>::quiet_NaN();
const auto inf = std::numeric_limits<double>::infinity();

// One equaliser design with its two ways of processing. The functions hide the type of the
// sections, so peaks, cuts and shelves can share one table and one test loop.
struct PairCase
{
    const char* name;
    int numStates;
    std::function<double (double* state, double x)> sample;
    // Works in place on both channels and returns whether it took the block; on false the caller
    // still has to process it.
    std::function<bool (double* stateLeft, double* stateRight, double* left, double* right, int n)> pair;
    bool handled;
    // Index of the sample replaced by badValue on each channel; -1 leaves the channel as it is.
    int badLeft = -1, badRight = -1;
    double badValue = 0.0;
};

// Both functions capture their own copy of the same sections, so a case stays valid after the
// design that made it is gone, and any difference in output comes from the processing and not from
// the coefficients.
template <typename Sections, typename Sample, typename Pair>
PairCase makeCase (const char* name, int numStates, Sections sections, Sample sample, Pair pair, bool handled,
                   int badLeft = -1, int badRight = -1, double badValue = 0.0)
{
    return { name, numStates,
             [sections, sample] (double* state, double x) { return sample (sections, state, x); },
             [sections, pair] (double* sl, double* sr, double* l, double* r, int n) { return pair (sections, sl, sr, l, r, n); },
             handled, badLeft, badRight, badValue };
}

std::vector<PairCase> cases()
{
    const auto peak = [] (double f, double g, double q) { return PeakV2::designPeakSections (f, g, q, rate); };
    // The slope counts from 0 in steps of 6 dB: 0 is dB6, 2 is dB18 and 5 is dB36. The shelves
    // below count the same way, up to 7 for dB48.
    const auto cut = [] (CutV2::CutType t, double f, double q, int slope) { return CutV2::designFilterSet ({ t, f, q, slope, rate }); };
    const auto shelf = [] (bool high, int slope, double f, double g) { return ShelfV2::designSections (high, slope, f, g, 1.0, rate); };

    const auto peakSample = [] (const PeakV2::PeakSections& s, double* st, double x) { return PeakV2::processSample (s, st, x); };
    const auto cutSample = [] (const CutV2::FilterSet& s, double* st, double x) { return CutV2Shape::processSample (s, st, x); };
    const auto shelfSample = [] (const ShelfV2::SectionSet& s, double* st, double x) { return ShelfV2::processSample (s, st, x); };
    const auto peakPair = PeakV2::processOneSectionPair;
    const auto cutPair = CutV2Shape::processPairBlock;
    const auto shelfPair = ShelfV2::processShortPair;
    // The full state count of a channel, whatever the slope, so gentle designs leave some of their
    // states unused.
    constexpr int peakStates = PeakV2::statesPerChannel, cutStates = CutV2Shape::statesPerChannel,
                  shelfStates = ShelfV2::statesPerChannel;
    using CutV2::CutType;

    // The rows marked false must be refused: a peak of 0 dB gain and the two steep designs, dB36
    // and dB48. Bad samples sit well inside the 400-sample block: one at 17 leaves 382 samples
    // that must run on correctly from cleared states.
    return {
        makeCase ("peak", peakStates, peak (400.0, -2.0, 1.0), peakSample, peakPair, true),
        makeCase ("narrow peak near 0 Hz", peakStates, peak (40.0, 24.0, 20.0), peakSample, peakPair, true),
        makeCase ("peak, bad left", peakStates, peak (12000.0, -18.0, 0.1), peakSample, peakPair, true, 100, -1, nan),
        makeCase ("peak, bad both", peakStates, peak (700.0, 6.0, 2.0), peakSample, peakPair, true, 17, 17, -inf),
        makeCase ("flat peak", peakStates, peak (1000.0, 0.0, 1.0), peakSample, peakPair, false),

        makeCase ("low cut dB6", cutStates, cut (CutType::lowCut, 250.0, 1.0, 0), cutSample, cutPair, true),
        makeCase ("low cut dB12", cutStates, cut (CutType::lowCut, 250.0, 1.0, 1), cutSample, cutPair, true),
        makeCase ("resonant high cut dB12, bad left", cutStates, cut (CutType::highCut, 9000.0, 4.0, 1), cutSample, cutPair, true, 60, -1, nan),
        makeCase ("low cut dB18, bad right", cutStates, cut (CutType::lowCut, 80.0, 0.707, 2), cutSample, cutPair, true, -1, 7, inf),
        makeCase ("resonant low cut dB18, bad both", cutStates, cut (CutType::lowCut, 40.0, 8.0, 2), cutSample, cutPair, true, 33, 33, -inf),
        makeCase ("low cut dB36", cutStates, cut (CutType::lowCut, 100.0, 1.0, 5), cutSample, cutPair, false),

        makeCase ("high shelf dB6", shelfStates, shelf (true, 0, 6000.0, 3.0), shelfSample, shelfPair, true),
        makeCase ("high shelf dB12", shelfStates, shelf (true, 1, 10000.0, 2.0), shelfSample, shelfPair, true),
        makeCase ("low shelf dB18, bad left", shelfStates, shelf (false, 2, 200.0, -6.0), shelfSample, shelfPair, true, 5, -1, inf),
        makeCase ("high shelf dB12, bad both", shelfStates, shelf (true, 1, 4000.0, -6.0), shelfSample, shelfPair, true, 250, 250, nan),
        makeCase ("high shelf dB48", shelfStates, shelf (true, 7, 3000.0, 4.0), shelfSample, shelfPair, false),
    };
}

TEST (PairBlock, BothChannelsAtOnceGiveTheSampleBySampleResultsToTheBit)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        std::vector<double> left (400), right (400);

        // The channels get different signals, so an output taken from the other channel cannot
        // pass. The steps added at every 7th and 5th sample bring in high frequencies beside the
        // slow waves.
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = std::sin (0.05 * (double) i) * 0.5 + (i % 7 == 0 ? 0.3 : 0.0);
            right[i] = std::cos (0.021 * (double) i) * 0.4 - (i % 5 == 0 ? 0.2 : 0.0);
        }

        // Planted before the copies below are taken, so both ways of processing meet the same bad
        // sample.
        if (c.badLeft >= 0)  left[(size_t) c.badLeft] = c.badValue;
        if (c.badRight >= 0) right[(size_t) c.badRight] = c.badValue;

        // Stale values in the states the design does not use: kept, or cleared with the
        // others after a bad sample.
        const auto n = (size_t) c.numStates;
        std::vector<double> stateLeft (n, 0.25), stateRight (n, -0.5);
        auto expectedLeft = stateLeft, expectedRight = stateRight;
        auto wantLeft = left, wantRight = right;

        // The rule the pair blocks have to match. The test is on the result y, not on the input:
        // in a recursive filter a bad value stays in the states, and every later output would be
        // bad too if they were kept. The whole state vector is cleared, so an unused state goes
        // from 0.25 to 0 as well.
        const auto sampleBySample = [&c] (std::vector<double>& state, std::vector<double>& samples)
        {
            for (auto& x : samples)
            {
                const auto y = c.sample (state.data(), x);

                if (std::isfinite (y))
                    x = y;
                else
                    std::fill (state.begin(), state.end(), 0.0), x = 0.0;
            }
        };

        // Each channel runs alone: a bad sample on the left clears the left states and leaves the
        // right ones running.
        sampleBySample (expectedLeft, wantLeft);
        sampleBySample (expectedRight, wantRight);

        // The pair function overwrites its buffers, so what went in is kept to show that a refused
        // block was not touched.
        const auto inputLeft = left, inputRight = right;
        const auto statesBefore = stateLeft;

        ASSERT_EQ (c.pair (stateLeft.data(), stateRight.data(), left.data(), right.data(), (int) left.size()), c.handled);

        if (! c.handled)
        {
            // A refusal has to come before anything is written, since the caller then processes
            // these same samples from these same states.
            EXPECT_EQ (left, inputLeft);
            EXPECT_EQ (right, inputRight);
            EXPECT_EQ (stateLeft, statesBefore);
            continue;
        }

        for (size_t i = 0; i < left.size(); ++i)
        {
            // Compared for equality and not within a tolerance: the order of the arithmetic has to
            // match too. A NaN left in the output fails here, as it equals nothing.
            ASSERT_EQ (left[i], wantLeft[i]) << "left at " << i;
            ASSERT_EQ (right[i], wantRight[i]) << "right at " << i;
        }

        // Matching states mean the next block would also start alike. On a channel without a bad
        // sample the unused ones must still hold 0.25 or -0.5.
        EXPECT_EQ (stateLeft, expectedLeft);
        EXPECT_EQ (stateRight, expectedRight);
    }
}
}
