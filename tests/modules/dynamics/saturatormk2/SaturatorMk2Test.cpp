/*
 * Checks a saturator with filters around its curve, first through the bare circuit functions and
 * then through prepared modules. Tests of drive, compensation and mix switch the DC blockers and
 * the pre low-pass off, so a single sample has a result that can be worked out by hand; filter
 * tests measure sines or compare two runs. One circuit, Omega, carries a held peak from sample to
 * sample, so direct calls pass in an envelope and start it at a known value. Settings given before
 * prepare act at once, later ones glide from the next block.
 */
#include "modules/dynamics/saturatormk2/SaturatorMk2.h"
#include "modules/dynamics/saturation/SaturationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
using namespace Quorvex::CppFx::SaturatorMk2;
using QeltaTest::ChannelBlock;
namespace Sat = QeltaTest::Saturation;
namespace Curve = Quorvex::Dsp::Saturation;

// At this rate the 1 kHz test sines have 48 samples a period and the standard ramps take 480
// samples.
constexpr double rate = 48000.0;

std::unique_ptr<Quorvex::CppModuleProcessor> create() { return std::make_unique<Processor>(); }

// Leaves the DC blockers and the pre low-pass at their defaults, which are on, so the output
// depends on earlier samples. Use curveOnlyWith where one sample must have an exact value.
std::unique_ptr<Processor> preparedWith (std::initializer_list<Sat::Setting> settings, double sampleRate = rate)
{
    return Sat::preparedWith<Processor> (settings, sampleRate);
}

/** The settings that leave only drive, curve, compensation, output and mix: DC blockers
    and pre low-pass off (the focus and the shelves are flat by default).
*/
const std::initializer_list<Sat::Setting> curveOnly { { dcFilterIndex, 0.0f }, { preLpPowerIndex, 0.0f } };

std::unique_ptr<Processor> curveOnlyWith (std::initializer_list<Sat::Setting> settings)
{
    // This does not go through preparedWith because two lists have to be stored before the one
    // call to prepare.
    auto module = std::make_unique<Processor>();
    for (const auto& s : curveOnly)
        module->setParameter (s.index, s.value);
    // These come second, so a test can override a curveOnly value.
    for (const auto& s : settings)
        module->setParameter (s.index, s.value);
    // Prepare comes last, so the module starts at the stored values instead of gliding to them.
    module->prepare (rate, 128);
    return module;
}

// Takes the inputs by value, as processing overwrites them, and runs them as a single block.
std::vector<double> processValues (Processor& module, std::vector<double> inputs)
{
    Sat::processInBlocks (module, inputs, nullptr, (int) inputs.size());
    return inputs;
}

//==============================================================================
TEST (SaturatorMk2, TransferCurvesPerCircuit)
{
    // applyCircuit at v = -5, -1, -0.5, -0.1, 0, 0.1, 0.5, 1, 5 from a zero envelope, even amount 1.
    const std::vector<double> inputs { -5.0, -1.0, -0.5, -0.1, 0.0, 0.1, 0.5, 1.0, 5.0 };

    // `isOdd` says whether f(-v) = -f(v) holds for the circuit.
    struct Case { const char* name; std::vector<double> outputs; bool isOdd; };

    // The rows are looked up by circuit number, so their order is the order of the circuits and
    // there must be one for each number up to lastCircuit.
    const Case cases[]
    {
        { "Warmth",    { -0.999909204, -0.761594156, -0.462117157, -0.0996679946, 0, 0.0996679946, 0.462117157, 0.761594156, 0.999909204 }, true },
        { "Velvet",    { -1.88342732, -0.995162582, -0.5, -0.1, 0, 0.1, 0.5, 0.995162582, 1.88342732 }, true },
        { "Iron",      { -1, -1, -0.5, -0.1, 0, 0.1, 0.5, 1, 1 }, true },
        { "Magna",     { -1.7320508, -0.96402758, -0.659559886, -0.146377455, 0, 0.146377455, 0.659559886, 0.96402758, 1.7320508 }, true },
        { "Overdrive", { -0.625, -0.5, -0.4, -0.153846154, 0, 0.153846154, 0.4, 0.5, 0.625 }, true },
        { "Tube",      { 0.977777778, -0.444444444, -0.35483871, -0.106823866, 0, 0.106823866, 0.35483871, 0.444444444, -0.977777778 }, true },
        { "Valve",     { -0.990402077, -0.546031762, -0.312291701, -0.0685714379, 0, 0.0685714379, 0.312291701, 0.546031762, 0.990402077 }, true },
        { "Koren",     { -0.679285714, -0.505259098, -0.343540523, -0.0921740679, 0, 0.0928740446, 0.360684829, 0.558570689, 0.749285714 }, false },
        { "Omega",     { 2, 1.01113181e-06, -0.205746303, -0.0790787626, 0, 0.12831652, 0.705746379, 0.999998989, 3 }, false },
    };

    for (int circuit = 0; circuit <= lastCircuit; ++circuit)
    {
        const auto& c = cases[circuit];

        for (size_t i = 0; i < inputs.size(); ++i)
        {
            // A fresh envelope for each point: Omega raises it to the input's magnitude, so a
            // shared one would let an earlier, louder input change the result. At v = 5 Omega
            // gives 0.5 + 5 / 2 = 3, and at -5 it gives -0.5 + 5 / 2 = 2.
            double envelope = 0.0;
            EXPECT_NEAR (applyCircuit (circuit, inputs[i], envelope, 1.0), c.outputs[i], 1e-8) << c.name << " at " << inputs[i];
        }

        double asymmetry = 0.0;

        for (double v = 0.0; v <= 20.0; v += 0.01)
        {
            // Two envelopes, so the call for v cannot affect the one for -v.
            double e1 = 0.0, e2 = 0.0;
            asymmetry = std::max (asymmetry, std::abs (applyCircuit (circuit, v, e1, 1.0) + applyCircuit (circuit, -v, e2, 1.0)));
        }

        if (c.isOdd)
            EXPECT_LT (asymmetry, 1e-12) << c.name;
        else
            EXPECT_GT (asymmetry, 0.01) << c.name;
    }

    // Anything past the list plays as Warmth.
    double envelope = 0.0;
    // Circuit 9 is one past the last; the result must be the plain tanh of Warmth, to the bit.
    EXPECT_EQ (applyCircuit (9, 0.7, envelope, 1.0), std::tanh (0.7));
}

TEST (SaturatorMk2, CurveBoundsAndLoudInput)
{
    // Starts at zero for all circuits, but the sweep fills entries 0 to 6 only; Koren and Omega
    // are checked on their own below.
    double largest[lastCircuit + 1] {};

    // Steps of 0.01 inside -50 to 50, where the curves bend, and of 10 outside, which keeps the
    // sweep up to 10000 short.
    for (double v = -1.0e4; v <= 1.0e4; v += v > -50.0 && v < 50.0 ? 0.01 : 10.0)
        for (int circuit = 0; circuit <= 6; ++circuit)
        {
            double envelope = 0.0;
            largest[circuit] = std::max (largest[circuit], std::abs (applyCircuit (circuit, v, envelope, 1.0)));
        }

    // Warmth, Iron, Tube and Valve stay within 1. Magna, circuit 3, is missing from these limits
    // because it keeps growing with its input.
    for (const int circuit : { 0, 2, 5, 6 })
        EXPECT_LE (largest[circuit], 1.0) << circuit;

    EXPECT_LE (largest[4], 2.0 / 3.0);
    EXPECT_LE (largest[1], 1.9);
    EXPECT_NEAR (Curve::magna (1.0e4, Curve::Form::plain), std::sqrt (0.5 + 5000.0), 1e-9);   // unbounded, like sqrt(|v| / 2)

    // Koren peaks at |v| = sqrt(12.5) and falls back towards 0.035 for loud input of either sign.
    EXPECT_NEAR (Curve::koren (std::sqrt (12.5)), 0.767, 5e-4);
    // The two peaks differ in size because of the same offset of 0.035 that remains for loud
    // input: (0.767 - 0.697) / 2 = 0.035.
    EXPECT_NEAR (Curve::koren (-std::sqrt (12.5)), -0.697, 5e-4);
    EXPECT_LT (Curve::koren (std::sqrt (12.5) * 1.1), Curve::koren (std::sqrt (12.5)));
    EXPECT_NEAR (Curve::koren (1.0e8), 0.035, 1e-6);
    EXPECT_NEAR (Curve::koren (-1.0e8), 0.035, 1e-6);

    // Tube folds over: very loud input comes out near -sgn(v).
    EXPECT_NEAR (Curve::tube (50.0, Curve::Form::plain), -1.0, 1e-4);
    EXPECT_NEAR (Curve::tube (-50.0, Curve::Form::plain), 1.0, 1e-4);

    // Omega's even term follows the held peak: about q e / 2 for loud input, always positive.
    for (const double even : { 0.0, 0.5, 1.0 })
    {
        // Shared by the two calls below on purpose: the second has the same magnitude, so the held
        // peak stays at 1000 for it.
        double envelope = 0.0;
        // With an even amount of 0.5 the first call gives 0.5 + 250 = 250.5 and the second -0.5 +
        // 250 = 249.5.
        EXPECT_NEAR (omega (1000.0, envelope, even), 0.5 + even * 500.0, 1e-9) << even;
        EXPECT_EQ (envelope, 1000.0);
        EXPECT_NEAR (omega (-1000.0, envelope, even), -0.5 + even * 500.0, 1e-9) << even;
    }

    // The held peak falls by 0.5 % a sample.
    double envelope = 1.0;
    // The return value does not matter here; a zero input lets the envelope fall by one step.
    omega (0.0, envelope, 1.0);
    EXPECT_DOUBLE_EQ (envelope, 0.995);
}

TEST (SaturatorMk2, CircuitBetweenTwoCircuitsBlendsThem)
{
    double envelope = 0.0;
    // 2.25 is a quarter of the way from Iron to Magna. Iron clips 1.5 to 1, which is the 1.0 in
    // the first term.
    EXPECT_NEAR (applyCircuitBlend (2.25, 1.5, envelope, 1.0), 0.75 * 1.0 + 0.25 * Curve::magna (1.5, Curve::Form::plain), 1e-15);

    // Between Koren and Omega only Omega moves the envelope: it lands half way.
    envelope = 0.2;
    // Omega on its own needs a separate envelope, or this call would raise the one that the blend
    // is about to start from.
    double omegaEnvelope = 0.2;
    const auto omegaValue = omega (0.8, omegaEnvelope, 0.5);
    EXPECT_NEAR (applyCircuitBlend (7.5, 0.8, envelope, 0.5), 0.5 * Curve::koren (0.8) + 0.5 * omegaValue, 1e-15);
    // Omega alone would lift the peak from 0.2 to 0.8. At half weight the blend moves it half as
    // far, to 0.5, so the envelope does not jump when the circuit glides into Omega.
    EXPECT_NEAR (envelope, 0.5 * 0.2 + 0.5 * 0.8, 1e-15);
}

TEST (SaturatorMk2, DriveFadesTheCurveInOverThreeDecibelsAndCompensationHalvesIt)
{
    struct Case { float driveDb; float compensation; double input, output; };

    // Converts dB to a linear gain.
    const auto g = [] (double dB) { return std::pow (10.0, dB / 20.0); };
    // Iron suits these sums because it is linear up to 1 and flat above. At 1.5 dB, 0.9 becomes
    // 1.070, and half the way to the clipped value 1 is 1.035. At 24 dB the compensation is half
    // the drive in dB, a factor of 0.251, so the clipped 0.5 comes out at 0.251.
    const Case cases[]
    {
        { 0.0f,  0.0f, 0.9,  0.9 },                                               // no curve at all
        { 0.0f,  0.0f, 1.7,  1.7 },
        { 1.5f,  0.0f, 0.9,  0.9 * g (1.5) + 0.5 * (1.0 - 0.9 * g (1.5)) },        // half the curve's difference
        { 3.0f,  0.0f, 0.9,  1.0 },                                               // the whole curve: Iron clips
        { 6.0f,  0.0f, -0.8, -1.0 },
        { 24.0f, 0.0f, 0.01, 0.01 * g (24.0) },
        { 24.0f, 1.0f, 0.01, 0.01 * g (24.0) * std::pow (10.0, -24.0 / 40.0) },   // -12 dB
        { 24.0f, 1.0f, 0.5,  std::pow (10.0, -24.0 / 40.0) },
    };

    for (const auto& c : cases)
    {
        // A new module for each case, so no filter state or held peak carries over.
        auto module = curveOnlyWith ({ { circuitIndex, 2.0f }, { driveIndex, c.driveDb }, { gainCompensationIndex, c.compensation } });
        EXPECT_NEAR (processValues (*module, { c.input })[0], c.output, 1e-12) << c.driveDb << " dB, " << c.input;
    }

    // Output gain and mix act after the compensation; a mix of 0 returns the input.
    auto module = curveOnlyWith ({ { circuitIndex, 2.0f }, { driveIndex, 12.0f }, { outputIndex, -6.0f }, { mixIndex, 25.0f } });
    // 0.5 at 12 dB is 1.99 and clips to 1; compensation and output gain take about 6 dB each,
    // leaving 0.251. A quarter of the way from 0.5 to that is 0.438. Compensation is not set
    // above, so the sum relies on its default being on.
    EXPECT_NEAR (processValues (*module, { 0.5 })[0], 0.5 + 0.25 * (std::pow (10.0, -12.0 / 40.0) * g (-6.0) - 0.5), 1e-12);

    auto dry = curveOnlyWith ({ { driveIndex, 48.0f }, { mixIndex, 0.0f } });
    // Exact equality: with 48 dB of drive any trace of the wet signal would show.
    EXPECT_EQ (processValues (*dry, { 0.3, -0.7 }), (std::vector<double> { 0.3, -0.7 }));
}

TEST (SaturatorMk2, AtZeroDriveOnlyTheDcBlockersAndTheLowpassAct)
{
    // Defaults: a loud 1 kHz sine comes out as the linear chain DC blocker -> 10 kHz one-pole
    // -> DC blocker gives it: no curve, so half the input gives exactly half the output.
    const auto input = Sat::sine (9600, 1000.0, rate, 2.0);
    // An amplitude of 2 lies well beyond the point where the curves bend, so even a small share of
    // the curve would break the proportion tested below.
    auto output = input;
    auto module = preparedWith ({});
    Sat::processInBlocks (*module, output);

    auto halfOutput = input;
    for (auto& x : halfOutput)
        x *= 0.5;
    // Needs a module of its own, because the filters of the first one still hold state from the
    // louder run.
    Sat::processInBlocks (*preparedWith ({}), halfOutput);

    for (size_t i = 0; i < output.size(); ++i)
        ASSERT_NEAR (halfOutput[i], 0.5 * output[i], 1e-14) << i;

    // `z` is the delay of one sample at 1 kHz, which turns the filters' difference equations into
    // a complex gain.
    const auto z = std::polar (1.0, -2.0 * Sat::pi * 1000.0 / rate);
    // The one-pole coefficient for 10 kHz, about 0.73 at 48 kHz.
    const auto c = 1.0 - std::exp (-2.0 * Sat::pi * 10000.0 / rate);
    const auto lowpass = c / (1.0 - (1.0 - c) * z);
    // The response of y[n] = x[n] - x[n-1] + 0.9997 y[n-1], which has its zero at DC.
    const auto dcBlocker = (1.0 - z) / (1.0 - 0.9997 * z);
    // The DC blocker appears twice, before and after the low-pass; the 2.0 is the input amplitude.
    const auto expected = 2.0 * std::abs (lowpass * dcBlocker * dcBlocker);

    // Leaves out the first 4800 samples with the filters' start-up and measures 100 whole periods
    // of the rest.
    EXPECT_NEAR (Sat::amplitudeAt (output, 4800, 4800, 1000.0, rate), expected, 1e-4);
}

TEST (SaturatorMk2, FocusBandCancelsWhereTheCurveIsBypassed)
{
    Sat::Noise noise;
    std::vector<double> input (2048);
    for (auto& x : input)
        x = 0.5 * noise.next();

    // Every run gets a fresh module and the same noise, so two outputs differ only through the
    // arguments.
    const auto run = [&] (float drive, float focusAmount)
    {
        auto module = preparedWith ({ { driveIndex, drive }, { focusAmountIndex, focusAmount }, { focusWidthIndex, 20.0f } });
        return processValues (*module, input);
    };

    // Without drive the curve is out of the path, and a full focus must give the output of none.
    // The limit is not zero because the extra filtering still rounds.
    const auto flat = run (0.0f, 0.0f), focused = run (0.0f, 100.0f);
    double difference = 0.0;
    for (size_t i = 0; i < input.size(); ++i)
        difference = std::max (difference, std::abs (flat[i] - focused[i]));
    EXPECT_LT (difference, 1e-12);

    const auto drivenFlat = run (12.0f, 0.0f), drivenFocused = run (12.0f, 100.0f);
    // Must be cleared, or the figure from the first comparison would carry over.
    difference = 0.0;
    for (size_t i = 0; i < input.size(); ++i)
        difference = std::max (difference, std::abs (drivenFlat[i] - drivenFocused[i]));
    // With 12 dB of drive the curve bends the focused band differently, so the cancellation no
    // longer holds. This also shows that the focus settings do reach the signal.
    EXPECT_GT (difference, 0.01);
}

TEST (SaturatorMk2, ShelvesShapeTheSaturatedSignal)
{
    // An initializer_list does not own its elements. They live as long as `cases` does, so a Case
    // must not be copied out of this test.
    struct Case { const char* what; std::initializer_list<Sat::Setting> settings; double frequency, gainDb; };

    const Case cases[]
    {
        { "high shelf +12 dB at 2 kHz, 15 kHz", { { peqHighGainIndex, 12.0f }, { peqHighFrequencyIndex, 2000.0f } }, 15000.0, 12.0 },
        { "low shelf -12 dB at 1 kHz, 60 Hz", { { peqLowGainIndex, -12.0f }, { peqLowFrequencyIndex, 1000.0f } }, 60.0, -12.0 },
        { "flat shelves, 5 kHz", {}, 5000.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        // The drive stays at its default of 0 dB, where the curve is bypassed, so the measured
        // gain belongs to the shelves.
        auto module = curveOnlyWith (c.settings);
        auto output = Sat::sine (19200, c.frequency, rate, 0.1);
        Sat::processInBlocks (*module, output);
        // The second half holds whole periods of every test frequency, for instance 12 of the 60
        // Hz sine at 800 samples each, so the one-bin measurement is exact.
        const auto gain = Sat::amplitudeAt (output, 9600, 9600, c.frequency, rate) / 0.1;
        // Half a dB of tolerance, since each sine lies well inside its shelf but not at the very
        // end of the slope.
        EXPECT_NEAR (20.0 * std::log10 (gain), c.gainDb, 0.5) << c.what;
    }
}

TEST (SaturatorMk2, EvenMattersOnlyForOmegaAndAddsEvenHarmonics)
{
    const auto input = Sat::sine (9600, 1000.0, rate, 0.5);

    // Returns the full output, so the runs can be compared sample by sample as well as by their
    // harmonics.
    const auto run = [&] (float circuit, float even)
    {
        // DC blockers off: their start-up offset would bias the curve into even harmonics.
        auto module = preparedWith ({ { circuitIndex, circuit }, { evenIndex, even }, { driveIndex, 6.0f }, { dcFilterIndex, 0.0f } });
        auto output = input;
        Sat::processInBlocks (*module, output);
        return output;
    };

    // Koren serves as the circuit that ignores the even amount; the outputs must agree to the bit.
    EXPECT_EQ (run (7.0f, 0.0f), run (7.0f, 100.0f));

    // Koren has even harmonics with the amount at 0, because its curve is asymmetric by itself.
    // Warmth has none even at 100, and Omega gets them from the amount alone.
    struct Case { float circuit, even; bool hasEvenHarmonics; };

    for (const auto c : { Case { 0.0f, 100.0f, false }, Case { 8.0f, 0.0f, false }, Case { 8.0f, 100.0f, true }, Case { 7.0f, 0.0f, true } })
    {
        const auto output = run (c.circuit, c.even);
        // The first 4800 samples are left out because Omega's held peak starts at zero and has to
        // reach its steady pattern first.
        const auto h1 = Sat::amplitudeAt (output, 4800, 4800, 1000.0, rate);
        const auto h2 = Sat::amplitudeAt (output, 4800, 4800, 2000.0, rate);
        const auto h3 = Sat::amplitudeAt (output, 4800, 4800, 3000.0, rate);

        EXPECT_GT (h3, 1e-3 * h1) << c.circuit << " " << c.even;

        if (c.hasEvenHarmonics)
            EXPECT_GT (h2, 1e-3 * h1) << c.circuit << " " << c.even;
        else
            EXPECT_LT (h2, 1e-9 * h1) << c.circuit << " " << c.even;
    }
}

TEST (SaturatorMk2, DcFilterRemovesTheOffsetOfAsymmetricCurves)
{
    // Koren and Omega are the two circuits whose curves are not odd and so produce an offset.
    for (const float circuit : { 7.0f, 8.0f })
        for (const float dcFilter : { 0.0f, 1.0f })
        {
            auto module = preparedWith ({ { circuitIndex, circuit }, { driveIndex, 12.0f }, { dcFilterIndex, dcFilter } });
            auto output = Sat::sine (48000, 1000.0, rate, 0.5);
            Sat::processInBlocks (*module, output);

            // Measures the last quarter of a second, 250 whole periods. With a blocker coefficient
            // of 0.9997, what remains of the start-up after 36000 samples is about 0.00002 of its
            // size.
            const auto h1 = Sat::amplitudeAt (output, 36000, 12000, 1000.0, rate);
            const auto dc = std::abs (Sat::amplitudeAt (output, 36000, 12000, 0.0, rate));

            // With the filter on the offset must be below 0.1 % of the fundamental, with it off
            // above 1 %, so the two cases cannot both pass by accident.
            if (dcFilter > 0.5f)
                EXPECT_LT (dc, 1e-3 * h1) << circuit;
            else
                EXPECT_GT (dc, 1e-2 * h1) << circuit;
        }
}

TEST (SaturatorMk2, CircuitChangeGlidesThroughTheCurvesBetween)
{
    // Warmth to Omega over 480 samples: every 60 samples the circuit value passes the next
    // whole circuit. A constant input (DC blockers off) shows the curve of the moment.
    auto module = curveOnlyWith ({ { driveIndex, 6.0f } });
    processValues (*module, std::vector<double> (16, 0.25));
    // Stored between two blocks, so the ramp's first step is sample 0 of the next block.
    module->setParameter (circuitIndex, 8.0f);
    const auto output = processValues (*module, std::vector<double> (480, 0.25));

    // The curve sees the input after the drive, 0.25 * 1.995 = 0.499, and the result is then
    // scaled by a compensation of -3 dB.
    const auto v = 0.25 * std::pow (10.0, 6.0 / 20.0);
    const auto compensation = std::pow (10.0, -6.0 / 40.0);

    for (int circuit = 1; circuit < lastCircuit; ++circuit)
    {
        double envelope = 0.0;
        // Sample n has n + 1 steps of 8 / 480 behind it, so sample 59 is at circuit 1, Velvet, and
        // sample 419 at circuit 7, Koren. At a whole number the blend gives that one curve. The
        // even amount of 1.0 has no effect on these circuits.
        EXPECT_NEAR (output[(size_t) (60 * circuit - 1)], applyCircuit (circuit, v, envelope, 1.0) * compensation, 1e-9) << circuit;
    }

    // The last step lands exactly on the target, so no blend with Koren remains.
    EXPECT_EQ (module->getRamp (circuitIndex).getCurrentValue(), 8.0);
}

TEST (SaturatorMk2, ChangesRampFromTheNextBlockAndShelfFrequenciesTakeEightyMilliseconds)
{
    auto module = preparedWith ({}, 44100.0);
    module->setParameter (peqLowFrequencyIndex, 1000.0f);
    module->setParameter (driveIndex, 12.0f);
    // Storing a value does not start a ramp by itself; process picks it up at the start of the
    // next block.
    EXPECT_FALSE (module->getRamp (driveIndex).isRamping());

    processValues (*module, std::vector<double> (100, 0.1));
    // 80 ms at 44.1 kHz are 3528 steps and 10 ms are 441; the block has used 100 of each.
    EXPECT_EQ (module->getRamp (peqLowFrequencyIndex).getRemainingSteps(), 3528 - 100);
    EXPECT_EQ (module->getRamp (driveIndex).getRemainingSteps(), 441 - 100);

    // After a reset everything starts at its value.
    module->reset();
    // One sample is enough to show whether the block started a ramp: after a reset it must not.
    processValues (*module, std::vector<double> (1, 0.1));
    EXPECT_FALSE (module->getRamp (peqLowFrequencyIndex).isRamping());
    EXPECT_EQ (module->getRamp (peqLowFrequencyIndex).getCurrentValue(), 1000.0);
}

TEST (SaturatorMk2, ParameterJumpsGlideWithoutZipper)
{
    // The base settings place the 200 Hz test sine where the change is felt. A low shelf or a
    // high-pass at 2000 Hz covers it, and with drive the curve separates the wet signal from the
    // dry one.
    const std::vector<Sat::Jump> cases
    {
        { "drive 0 to 12 dB", {}, { driveIndex, 0.0f }, { driveIndex, 12.0f } },
        { "output -24 to +12 dB", { { driveIndex, 6.0f } }, { outputIndex, -24.0f }, { outputIndex, 12.0f } },
        { "mix 0 to 100 %", { { driveIndex, 24.0f } }, { mixIndex, 0.0f }, { mixIndex, 100.0f } },
        { "circuit Warmth to Omega", { { driveIndex, 6.0f } }, { circuitIndex, 0.0f }, { circuitIndex, 8.0f } },
        { "low shelf -12 to +12 dB", { { peqLowFrequencyIndex, 2000.0f } }, { peqLowGainIndex, -12.0f }, { peqLowGainIndex, 12.0f } },
        { "pre high-pass on", { { preHighpassIndex, 2000.0f } }, { preHpPowerIndex, 0.0f }, { preHpPowerIndex, 1.0f } },
        { "compensation off to on", { { driveIndex, 24.0f } }, { gainCompensationIndex, 0.0f }, { gainCompensationIndex, 1.0f } },
    };

    Sat::expectJumpsGlide (create, cases);
}

TEST (SaturatorMk2, FiltersNearNyquistStayStableAtLowRates)
{
    // At 32 kHz and below the highest settings lie above Nyquist. Designed at Nyquist itself
    // a shelf or peak has a double pole at z = -1, and whatever its state holds when the
    // frequency gets there grows without bound; the filters stop just below it instead.
    for (const auto sampleRate : { 16000.0, 22050.0, 32000.0 })
    {
        // Starts at the default frequencies with strong shelves, focus and drive, so the filters
        // work normally before they are moved.
        auto module = preparedWith ({ { peqHighGainIndex, 12.0f }, { peqLowGainIndex, -12.0f }, { peqLowQIndex, 2.0f },
                                      { focusAmountIndex, 100.0f }, { driveIndex, 12.0f }, { preHpPowerIndex, 1.0f } },
                                    sampleRate);
        // Only the state it leaves behind matters here, so the result is dropped. Starting with
        // empty filters at the top frequency would not test what happens to a state that is
        // already there.
        Sat::largestOutputForLoudInput (*module, sampleRate, 0.1);

        // 20 kHz lies above half of each rate: 8000, 11025 and 16000 Hz. The frequencies glide
        // there during the next run.
        for (const auto index : { peqHighFrequencyIndex, peqLowFrequencyIndex, focusFrequencyIndex, preHighpassIndex, preLowpassIndex })
            module->setParameter (index, 20000.0f);

        // Four seconds give a slow growth time to show, and the last quarter of the input is
        // silence, where a sound filter decays. A non-finite sample is returned as infinity and
        // fails too.
        EXPECT_LT (Sat::largestOutputForLoudInput (*module, sampleRate, 4.0), 1.0e3) << sampleRate;
    }
}

TEST (SaturatorMk2, StaysFiniteAtParameterExtremesAndOversampledRates)
{
    // The bound is wide because Magna and Omega grow with their input: 48 dB of drive alone takes
    // 100 to about 25000, before shelves and output gain. It serves to catch runaway values, not
    // to state a level.
    Sat::expectFiniteAtParameterExtremes (create, 1.0e8);
}

TEST (SaturatorMk2, OneChannelReadsAndWritesChannelZeroOnly)
{
    Sat::Noise noise;
    ChannelBlock stereo (2, 256, 0.0);
    // Both channels get the same noise, so left and right can be compared with each other
    // afterwards.
    for (size_t i = 0; i < 256; ++i)
        stereo.data[0][i] = stereo.data[1][i] = noise.next();

    ChannelBlock mono (2, 256, 0.0);
    mono.data[0] = stereo.data[0];
    // A marker value that the module must leave standing when it is told to process one channel.
    mono.data[1].assign (256, 0.5);
    // Announces two channels but gives a null right pointer, which must act like mono.
    ChannelBlock nullRight (2, 256, 0.0);
    nullRight.data[0] = stereo.data[0];
    nullRight.pointers[1] = nullptr;

    // A fresh module for every block, so the three runs start from the same state and their left
    // channels can be compared to the bit.
    for (auto* block : { &stereo, &mono, &nullRight })
        preparedWith ({ { driveIndex, 12.0f } })->process (block->channels(), block == &mono ? 1 : 2, 256);

    EXPECT_EQ (mono.data[0], stereo.data[0]);
    EXPECT_EQ (nullRight.data[0], stereo.data[0]);
    EXPECT_EQ (mono.data[1], std::vector<double> (256, 0.5));
    // Equal inputs give equal outputs, so neither channel's state leaks into the other.
    EXPECT_EQ (stereo.data[0], stereo.data[1]);

    // A missing left channel leaves the block alone.
    ChannelBlock noLeft (2, 16, 0.5);
    noLeft.pointers[0] = nullptr;
    preparedWith ({ { driveIndex, 12.0f } })->process (noLeft.channels(), 2, 16);
    EXPECT_EQ (noLeft.data[1], std::vector<double> (16, 0.5));
}

TEST (SaturatorMk2, ModuleAnswersParametersAndLinkedLists)
{
    Processor module;
    EXPECT_STREQ (module.getTypeId(), "qx_cppfx_saturatorMk2");
    EXPECT_STREQ (module.getName(), "Saturator Mk2");
    Sat::expectSaturationModuleAnswers (module);
    EXPECT_EQ (module.getNumParameters(), 21);

    auto info = std::make_unique<Quorvex::CppModuleParameterInfo>();
    ASSERT_TRUE (module.getParameterInfo (showTabIndex, info.get()));
    ASSERT_EQ (info->numVisibilityEntries, 4);
    // The number of parameters linked to each of the four entries, 20 together.
    const int counts[] { 7, 4, 3, 6 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (info->visibilityEntries[i].count, counts[i]) << i;
    // Checks the first and last ids of lists whose lengths are known from above, which catches a
    // shifted or shortened list.
    EXPECT_STREQ (info->visibilityEntries[0].paramIds[0], "saturatorMk2/saturationDSP/circuit");
    EXPECT_STREQ (info->visibilityEntries[0].paramIds[6], "saturatorMk2/saturationDSP/even");
    EXPECT_STREQ (info->visibilityEntries[3].paramIds[5], "saturatorMk2/lowHighShelf/peqHighQ");

    ASSERT_TRUE (module.getParameterInfo (circuitIndex, info.get()));
    // One entry for each circuit, in the same order as the choices. Koren at 7 links to nothing,
    // which is spelled NONE, and Omega at 8 links to the even amount, the parameter it responds
    // to.
    ASSERT_EQ (info->numVisibilityEntries, 9);
    EXPECT_STREQ (info->visibilityEntries[7].paramIds[0], "NONE");
    EXPECT_STREQ (info->visibilityEntries[8].paramIds[0], "saturatorMk2/saturationDSP/even");
    EXPECT_EQ (info->numChoices, 9);
    EXPECT_STREQ (info->choices[8], "Omega");

    ASSERT_TRUE (module.getParameterInfo (driveIndex, info.get()));
    // `info` still holds the nine entries of the call before, so this also shows that
    // getParameterInfo overwrites the count for a parameter without links.
    EXPECT_EQ (info->numVisibilityEntries, 0);

    module.setParameter (peqHighQIndex, 0.7071f);
    // Stored values are rounded to the parameter's step, here 0.7071 to 0.707.
    EXPECT_NEAR (module.getStoredValue (peqHighQIndex), 0.707, 1e-12);
    module.setParameter (circuitIndex, 12.0f);
    // 12 is clamped to the last circuit when stored; the Warmth fallback for numbers past the list
    // belongs to applyCircuit.
    EXPECT_EQ (module.getStoredValue (circuitIndex), 8.0);

    Sat::expectArgumentChecks (module);
    // Halving these values moves the shelf frequency to 450 Hz and the circuit from Omega to
    // Overdrive, so filter and curve changes happen while the guard is active.
    Sat::expectRealtimeSafeProcessing (create, { { driveIndex, 24.0f }, { peqLowFrequencyIndex, 900.0f }, { circuitIndex, 8.0f },
                                                 { focusAmountIndex, 50.0f } });
}
} // namespace
