/*
 * Checks an arctangent saturator in two ways: its design functions against fixed numbers, and
 * whole processors by the signals they return. A processor comes from preparedWith and then runs
 * through processed, which continues from the state the previous call left. Expected filter levels
 * are computed from coefficients on the unit circle, not taken from recorded output. Together the
 * tests describe a wet path with band-limiting pre filters, a driven arctangent, a three-band
 * equaliser and an output gain, joined to the dry signal by an equal-power mix.
 */
#include "modules/dynamics/crunchbox/CrunchBox.h"
#include "modules/dynamics/saturation/SaturationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
using namespace Quorvex::CppFx::CrunchBox;
using QeltaTest::ChannelBlock;
namespace Sat = QeltaTest::Saturation;

constexpr double rate = 48000.0;

// Handed as a factory to the shared checks, which then need only the base class and not Processor.
std::unique_ptr<Quorvex::CppModuleProcessor> create() { return std::make_unique<Processor>(); }

// Settings not listed keep their defaults, and several tests below count on that, for example on
// 20 Hz and 20 kHz for the pre filters.
std::unique_ptr<Processor> preparedWith (std::initializer_list<Sat::Setting> settings, double sampleRate = rate)
{
    return Sat::preparedWith<Processor> (settings, sampleRate);
}

// The signal is taken by value, so the caller's input stays intact for later comparison. The
// module is changed: filters and ramps move on by the length of the signal.
std::vector<double> processed (Processor& module, std::vector<double> signal)
{
    Sat::processInBlocks (module, signal);
    return signal;
}

// Evaluates the transfer function at z^-1 = e^(-jw). The feedback terms are added in the
// denominator, so a1 and a2 must carry the signs of the form 1 + a1 z^-1 + a2 z^-2.
std::complex<double> responseAt (const Quorvex::Dsp::Biquad::Coefficients& k, double frequency, double sampleRate)
{
    const auto z1 = std::polar (1.0, -2.0 * Sat::pi * frequency / sampleRate);
    return (k.b0 + k.b1 * z1 + k.b2 * z1 * z1) / (1.0 + k.a1 * z1 + k.a2 * z1 * z1);
}

double gainDbAt (const Quorvex::Dsp::Biquad::Coefficients& k, double frequency, double sampleRate)
{
    return 20.0 * std::log10 (std::abs (responseAt (k, frequency, sampleRate)));
}

// Response of y += k (x - y), that is k / (1 - (1 - k) z^-1). It is exactly 1 at 0 Hz, so one
// minus it is the matching high-pass.
std::complex<double> onePoleLowpassAt (double cutoff, double frequency, double sampleRate)
{
    const auto k = Quorvex::Dsp::onePoleCoefficient (cutoff, sampleRate);
    return k / (1.0 - (1.0 - k) * std::polar (1.0, -2.0 * Sat::pi * frequency / sampleRate));
}

//==============================================================================
TEST (CrunchBox, DriveGainAndCompensationFollowTheDrive)
{
    struct Case { double percent, gain, compensation; };

    for (const auto c : { Case { 0.0, 1.0, 0.99958 }, Case { 25.0, 8.81, 0.2972 }, Case { 50.0, 100.0, 0.1896 }, Case { 100.0, 1256.0, 0.18 } })
    {
        const auto g = driveGainForPercent (c.percent);
        // The gain spans three decades, so its tolerance is relative: 0.5 %, or 6.28 at a gain of
        // 1256.
        EXPECT_NEAR (g, c.gain, 0.005 * c.gain) << c.percent;
        EXPECT_NEAR (compensationForDriveGain (g), c.compensation, 5e-4) << c.percent;
    }
}

TEST (CrunchBox, ArctangentCurveBoundsTheWetSignal)
{
    // Drive 0: quiet signals pass at the compensation times the band of the pre filters...
    auto quiet = preparedWith ({ { driveIndex, 0.0f } });
    const auto quietOut = processed (*quiet, Sat::sine (9600, 1000.0, rate, 0.001));
    const auto band = onePoleLowpassAt (20000.0, 1000.0, rate) * (1.0 - onePoleLowpassAt (20.0, 1000.0, rate));
    // At this level the curve is practically linear: the cubic term of the arctangent lowers the
    // fundamental by only 0.001^3 / 4 = 2.5e-10, far below the tolerance.
    EXPECT_NEAR (Sat::amplitudeAt (quietOut, 4800, 4800, 1000.0, rate), 0.001 * 0.99958 * std::abs (band), 1e-8);

    // ... and loud ones saturate towards pi/2 x 0.99958; at full drive the wet part stays
    // within pi/2 x 0.18 whatever comes in.
    struct Case { float drive; double amplitude, ceiling; };

    // The last case shows that full drive saturates a small input too: 0.05 x 1256 = 62.8, whose
    // arctangent is 1.555, and times 0.18 that gives 0.280, about 99 % of the ceiling.
    for (const auto c : { Case { 0.0f, 1.0e4, 1.5701 }, Case { 100.0f, 100.0, 0.2827 }, Case { 100.0f, 0.05, 0.2827 } })
    {
        auto module = preparedWith ({ { driveIndex, c.drive } });
        const auto out = processed (*module, Sat::sine (9600, 1000.0, rate, c.amplitude));
        double largest = 0.0;
        for (const auto y : out)
            largest = std::max (largest, std::abs (y));
        EXPECT_LE (largest, c.ceiling + 1e-4) << c.drive << " " << c.amplitude;
        EXPECT_GT (largest, 0.95 * c.ceiling) << c.drive << " " << c.amplitude;
    }
}

TEST (CrunchBox, SineGainsOnlyOddHarmonics)
{
    auto module = preparedWith ({ { driveIndex, 40.0f } });
    const auto out = processed (*module, Sat::sine (19200, 1000.0, rate, 0.3));

    // The first 9600 samples are left for the filters to settle. The 9600 measured ones hold 200
    // whole cycles of 1 kHz, so the harmonics do not leak into each other and the even ones can be
    // held to 1e-6.
    const auto h1 = Sat::amplitudeAt (out, 9600, 9600, 1000.0, rate);
    EXPECT_GT (Sat::amplitudeAt (out, 9600, 9600, 3000.0, rate), 0.05 * h1);
    EXPECT_GT (Sat::amplitudeAt (out, 9600, 9600, 5000.0, rate), 0.01 * h1);
    EXPECT_LT (Sat::amplitudeAt (out, 9600, 9600, 2000.0, rate), 1e-6 * h1);
    EXPECT_LT (std::abs (Sat::amplitudeAt (out, 9600, 9600, 0.0, rate)), 1e-6 * h1);
}

TEST (CrunchBox, MixIsAnEqualPowerCrossFadeAndOutputActsOnTheWetOnly)
{
    Sat::Noise noise;
    std::vector<double> input (1024);
    for (auto& x : input)
        x = 0.5 * noise.next();

    const auto dry = processed (*preparedWith ({ { mixIndex, 0.0f }, { outputIndex, 18.0f } }), input);
    // Exact equality is intended: at 0 % the dry gain must be exactly 1, and the +18 dB output
    // gain must not reach the dry signal.
    EXPECT_EQ (dry, input);

    const auto wet = processed (*preparedWith ({ { mixIndex, 100.0f } }), input);
    const auto half = processed (*preparedWith ({ { mixIndex, 50.0f }, { outputIndex, 6.0f } }), input);
    const auto g = std::pow (10.0, 6.0 / 20.0);

    // At 50 % both gains are sqrt (0.5). The constant is cos (pi/2) in double precision: the 100 %
    // run still holds that trace of dry signal, so it is subtracted to get the wet path alone
    // before the 6 dB gain g is applied.
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR (half[i], std::sqrt (0.5) * input[i] + std::sqrt (0.5) * g * (wet[i] - 6.123233995736766e-17 * input[i]), 1e-12) << i;
}

TEST (CrunchBox, PostEqualiserPlacesItsBands)
{
    struct Case { const char* what; double sampleRate; float bass, mid, midPercent, treble; double frequency, gainDb; };

    // The treble rows measure at the shelf's corner, where half the gain in dB is reached: 9 of
    // 18. At a 6 kHz rate the corner is held to 0.49 x 6000 = 2940 Hz. The flat row moves the mid
    // frequency at 0 dB gain, which must change nothing.
    const Case cases[]
    {
        { "bass +18 dB at 100 Hz",              48000.0, 18.0f, 0.0f,   0.0f,    0.0f,   100.0,   18.0 },
        { "mid +18 dB at 500 Hz",               48000.0, 0.0f,  18.0f,  -100.0f, 0.0f,   500.0,   18.0 },
        { "mid -18 dB at 999.99 Hz",            48000.0, 0.0f,  -18.0f, 0.0f,    0.0f,   999.99,  -18.0 },
        { "mid +12 dB at 2 kHz",                48000.0, 0.0f,  12.0f,  100.0f,  0.0f,   2000.0,  12.0 },
        { "treble +18 dB: half at 3.3 kHz",     16000.0, 0.0f,  0.0f,   0.0f,    18.0f,  3300.0,  9.0 },
        { "treble limited to 2940 Hz at 6 kHz", 6000.0,  0.0f,  0.0f,   0.0f,    -18.0f, 2940.0,  -9.0 },
        { "flat at 0 dB",                       48000.0, 0.0f,  0.0f,   40.0f,   0.0f,   5000.0,  0.0 },
    };

    for (const auto& c : cases)
    {
        auto module = preparedWith ({ { postBassGainIndex, c.bass }, { postMidGainIndex, c.mid },
                                      { postMidFreqIndex, c.midPercent }, { postTrebleGainIndex, c.treble } }, c.sampleRate);
        const auto& eq = module->getPostEq();
        // The bands run in series, so their gains multiply and their decibels add.
        const auto total = gainDbAt (eq.bass, c.frequency, c.sampleRate) + gainDbAt (eq.mid, c.frequency, c.sampleRate)
                         + gainDbAt (eq.treble, c.frequency, c.sampleRate);
        EXPECT_NEAR (total, c.gainDb, 0.05) << c.what;
    }

    EXPECT_NEAR (midFrequencyForPercent (0.0), 999.99, 0.01);
}

TEST (CrunchBox, PreFiltersRemoveDc)
{
    auto module = preparedWith ({ { driveIndex, 60.0f } });
    // Half a second, 24000 samples, is over 60 time constants of the 20 Hz high-pass (about 8 ms
    // each). Sample 100 is still early in that decay, which proves the step did get through at
    // first.
    const auto out = processed (*module, std::vector<double> ((size_t) rate / 2, 0.5));
    EXPECT_GT (std::abs (out[100]), 0.1);
    EXPECT_LT (std::abs (out.back()), 1e-9);
}

TEST (CrunchBox, ChangesAfterPrepareRampAtOnceAndRedesignTheEqUntilTheyEnd)
{
    // Set before prepare, a value applies at once; set after it, it ramps from the call.
    auto module = preparedWith ({ { postBassGainIndex, -6.0f } });
    EXPECT_EQ (module->getPostEq().bass.b0, designPostEq (-6.0, 0.0, 0.0, 0.0, rate).bass.b0);

    module->setParameter (postBassGainIndex, 12.0f);
    module->setParameter (postMidFreqIndex, 100.0f);
    module->setParameter (postMidGainIndex, -9.0f);
    // Ramps advance only as samples are processed, so silence will do. They last 480 samples, 10
    // ms at 48 kHz: after 479 the design must still differ from the final one.
    processed (*module, std::vector<double> (479, 0.0));

    const auto final = designPostEq (12.0, -9.0, 100.0, 0.0, rate);
    EXPECT_NE (module->getPostEq().bass.b0, final.bass.b0);
    processed (*module, std::vector<double> (1, 0.0));
    // The 480th sample must land on the target exactly, not just near it, or the coefficients
    // would differ from a direct design.
    EXPECT_EQ (module->getPostEq().bass.b0, final.bass.b0);
    EXPECT_EQ (module->getPostEq().mid.a1, final.mid.a1);
}

TEST (CrunchBox, ParameterJumpsGlideWithoutZipper)
{
    // The extra settings make a jump count: with the mid gain at 0 dB, for instance, moving the
    // mid frequency would not alter the sound.
    const std::vector<Sat::Jump> cases
    {
        { "drive 0 to 60 %", {}, { driveIndex, 0.0f }, { driveIndex, 60.0f } },
        { "output -18 to +18 dB", {}, { outputIndex, -18.0f }, { outputIndex, 18.0f } },
        { "mix 0 to 100 %", { { outputIndex, 18.0f } }, { mixIndex, 0.0f }, { mixIndex, 100.0f } },
        { "bass -18 to +18 dB", {}, { postBassGainIndex, -18.0f }, { postBassGainIndex, 18.0f } },
        { "mid frequency -100 to +100 %", { { postMidGainIndex, 18.0f } }, { postMidFreqIndex, -100.0f }, { postMidFreqIndex, 100.0f } },
        { "pre high cut 20 kHz to 300 Hz", {}, { preHighCutIndex, 20000.0f }, { preHighCutIndex, 300.0f } },
    };

    Sat::expectJumpsGlide (create, cases);
}

TEST (CrunchBox, StaysFiniteAtParameterExtremesAndOversampledRates)
{
    Sat::expectFiniteAtParameterExtremes (create, 1.0e4, { 6000.0, 22050.0, 48000.0, 192000.0 });
}

TEST (CrunchBox, ProcessesTheFirstTwoChannelsAndSkipsNullOnes)
{
    auto module = preparedWith ({});
    ChannelBlock block (3, 8, 0.5);
    block.pointers[0] = nullptr;
    module->process (block.channels(), 3, 8);

    // The null channel's own buffer and the third channel keep their 0.5, while the second is
    // processed although the first is missing.
    EXPECT_EQ (block.data[0][4], 0.5);
    EXPECT_NE (block.data[1][4], 0.5);
    EXPECT_EQ (block.data[2][4], 0.5);
}

TEST (CrunchBox, ModuleAnswersAndParameters)
{
    Processor module;
    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_crunchBox");
    EXPECT_STREQ (module.getName(), "Crunch Box");
    Sat::expectSaturationModuleAnswers (module);
    EXPECT_FALSE (module.hasOutputCeiling());
    // The order of the list is compared too, not only the names.
    EXPECT_EQ (Sat::parameterIds (module),
               (std::vector<std::string> { "crunchBox/preLowCut", "crunchBox/preHighCut", "crunchBox/drive", "crunchBox/postBassGain",
                                           "crunchBox/postMidGain", "crunchBox/output", "crunchBox/postMidFreq",
                                           "crunchBox/postTrebleGain", "crunchBox/mix" }));

    module.setParameter (preLowCutIndex, 10.0f);
    EXPECT_EQ (module.getStoredValue (preLowCutIndex), 20.0);
    module.setParameter (postMidFreqIndex, -33.5f);
    // Values snap to whole percents with halves going up, so -33.5 becomes -33; rounding halves
    // away from zero would give -34.
    EXPECT_EQ (module.getStoredValue (postMidFreqIndex), -33.0);

    Sat::expectArgumentChecks (module);
    Sat::expectRealtimeSafeProcessing (create, { { driveIndex, 80.0f }, { postMidGainIndex, 9.0f }, { mixIndex, 70.0f } });
}
} // namespace
