/*
 * Checks how gain-reduction values in decibels leave a module after a block and reach their
 * readers as linear gains: a parameter, a main meter and the band sinks. The first tests cover the
 * free functions that convert a value, choose the main output and read one output. The later ones
 * build an OutputParameterReadout from output descriptions, attach sinks and feed it either whole
 * blocks or single published values. MeteringModule and Block provide the two places a value can
 * come from, the module's own value array and a channel of the block. The last tests cover the
 * audio thread: calls under a realtime guard, and detaching a sink while another thread publishes.
 */
#include "module-host/OutputParameterReadout.h"
#include "support/MessageLoop.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace
{
using namespace Quorvex;
using namespace Quorvex::FxRack;

/** A module with a settable number of output parameters and nothing else. */
class MeteringModule final : public CppModuleProcessor
{
public:
    explicit MeteringModule (int outputs) : numOutputs (outputs) {}

    // This count is independent of how many entries a test fills in outputParameterValues, so a
    // test can set a value that lies beyond the declared outputs.
    int getNumOutputParameters() const override         { return numOutputs; }

    const char* getTypeId() const override              { return "qx_cppfx_metering"; }
    const char* getName() const override                { return "Metering"; }
    const char* getCategory() const override            { return "Dynamics"; }
    int getNumInputChannels() const override            { return 2; }
    int getNumOutputChannels() const override           { return 4; }
    bool hasSidechainInput() const override             { return false; }
    int getSidechainLeftChannel() const override        { return -1; }
    int getSidechainRightChannel() const override       { return -1; }
    int getNumParameters() const override               { return 0; }
    bool getParameterInfo (int, CppModuleParameterInfo*) const override { return false; }
    void prepare (double, int) override                 {}
    void reset() override                               {}
    void setParameter (int, float) override             {}
    void process (double**, int, int) override          {}

    int numOutputs;
};

class RecordingSink final : public GainReductionSink
{
public:
    void gainReductionArrived (float gain) noexcept override   { ++count; last = gain; }

    int count = 0;
    // Starts outside the 0 to 1 range of gains, so a sink that was never called cannot pass for
    // one that received a gain.
    float last = -1.0f;
};

// Describes one output: isSecondary 0 makes it an overall output, 1 a band. A channel of -1 means
// the value comes from the module's outputParameterValues instead of the block. The other fields
// stay zero through the value initialisation.
CppModuleOutputParameterInfo output (int isSecondary, int channel)
{
    CppModuleOutputParameterInfo info {};
    info.isSecondaryMeter = isSecondary;
    info.channel = channel;
    return info;
}

/** Four channels of eight samples: 0 and 1 audio, 2 and 3 meter signals. */
struct Block
{
    // The pointers lead into this object's own vectors, so a copied Block would still point at the
    // samples of the one it was copied from.
    Block()
    {
        // In a meter channel 0.0 means 0 dB, so a channel no test writes to stands for no
        // reduction, a gain of 1.
        for (auto& channel : data)
            channel.assign (8, 0.0);

        for (int c = 0; c < 4; ++c)
            pointers[c] = data[(size_t) c].data();
    }

    std::vector<double> data[4];
    double* pointers[4];
};

//==============================================================================
TEST (OutputParameterReadout, GainFollowsTheReduction)
{
    struct Case { double decibels, gain; };

    // The gain is 10^(dB / 20), so -6 dB gives 0.50118723. Values above 0 dB stay at 1, and from
    // -60 dB down the gain is exactly 0 instead of 0.001; -59.99 dB is still on the curve.
    for (auto c : { Case { 0.0, 1.0 }, Case { 3.0, 1.0 }, Case { -6.0, 0.50118723 }, Case { -59.99, 0.0010011 },
                    Case { -60.0, 0.0 }, Case { -80.0, 0.0 }, Case { -std::numeric_limits<double>::infinity(), 0.0 } })
        EXPECT_NEAR (gainForReductionDecibels (c.decibels), c.gain, 1.0e-6) << c.decibels;
}

TEST (OutputParameterReadout, MainOutputIsTheFirstOverallOneAmongTheFirstEight)
{
    // Entry 0 is a band and is passed over. Entries 1 and 2 are both overall outputs, and the
    // lower index wins.
    const CppModuleOutputParameterInfo bandThenMain[] { output (1, -1), output (0, 2), output (0, 3) };
    EXPECT_EQ (findMainGainReductionOutput (bandThenMain, 3), 1);

    const CppModuleOutputParameterInfo bandsOnly[] { output (1, -1), output (1, 3) };
    EXPECT_EQ (findMainGainReductionOutput (bandsOnly, 2), -1);

    // Eight bands fill indexes 0 to 7, so the only overall output sits at index 8, just past the
    // last one searched.
    CppModuleOutputParameterInfo nine[9];
    for (auto& o : nine) o = output (1, -1);
    nine[8] = output (0, 2);
    EXPECT_EQ (findMainGainReductionOutput (nine, 9), -1) << "outputs beyond the eighth are ignored";
    EXPECT_EQ (findMainGainReductionOutput (nullptr, 3), -1);
}

TEST (OutputParameterReadout, ReadsTheChannelMinimumOrTheModuleValue)
{
    // Two outputs are declared but three values are set: the read of index 2 has to fail because
    // of the count, not for want of a value.
    MeteringModule module (2);
    module.outputParameterValues[0] = -3.0;
    module.outputParameterValues[1] = -4.5;
    module.outputParameterValues[2] = -9.0;

    Block block;
    // The minimum lies inside the block and is followed by a higher value, so taking the first,
    // the last or the latest non-zero sample would not give -6.
    block.data[2][5] = -6.0;
    block.data[2][6] = -1.0;
    double* withNullChannel[3] { block.pointers[0], block.pointers[1], nullptr };

    struct Case
    {
        const char* name;
        int index, channel;
        double* const* channels;
        int numChannels, numSamples;
        bool hasValue;
        double value;
    };

    // A channel number outside the block falls back to the module's own value, here -3.0 for
    // output 0. A channel inside the block whose pointer is null, or a block without samples,
    // gives no value at all, with no fallback. An index past the module's count or past the eighth
    // output gives none either.
    const Case cases[] {
        { "channelMinimum",            0, 2,  block.pointers,  4, 8, true,  -6.0 },
        { "noChannelUsesModuleValue",  1, -1, block.pointers,  4, 8, true,  -4.5 },
        { "channelBeyondBlock",        0, 5,  block.pointers,  4, 8, true,  -3.0 },
        { "channelBeyondNarrowBlock",  0, 2,  block.pointers,  2, 8, true,  -3.0 },
        { "indexBeyondModuleCount",    2, -1, block.pointers,  4, 8, false, 0.0 },
        { "nullChannel",               0, 2,  withNullChannel, 3, 8, false, 0.0 },
        { "emptyBlock",                0, 2,  block.pointers,  4, 0, false, 0.0 },
        { "indexBeyondEight",          8, -1, block.pointers,  4, 8, false, 0.0 },
    };

    for (const auto& c : cases)
    {
        double value = 123.0;
        EXPECT_EQ (readOutputParameterValue (module, c.index, c.channel, c.channels, c.numChannels, c.numSamples, value),
                   c.hasValue) << c.name;

        // The value is compared only after a successful read; what the variable holds after a
        // failed one is left open here.
        if (c.hasValue)
        {
            EXPECT_EQ (value, c.value) << c.name;
        }
    }
}

TEST (OutputParameterReadout, PublishesTheMainOutputToParameterAndMeter)
{
    const CppModuleOutputParameterInfo outputs[] { output (0, 2) };
    OutputParameterReadout readout (outputs, 1);

    KT::GainReductionParameter parameter;
    RecordingSink meter;
    readout.attachGainReductionParameter (&parameter);
    readout.attachMainMeter (&meter);

    int notifications = 0;
    // Counts value changes through a reference to the test's own variable and ignores gestures.
    struct Counter final : juce::AudioProcessorParameter::Listener
    {
        explicit Counter (int& n) : count (n) {}
        void parameterValueChanged (int, float) override   { ++count; }
        void parameterGestureChanged (int, bool) override  {}
        int& count;
    } counter (notifications);
    parameter.addListener (&counter);

    MeteringModule module (1);
    Block block;
    block.data[2][3] = -6.0;   // one sample at -6 dB, 0 dB elsewhere

    // Three equal blocks tell the two readers apart: the meter is called three times, while the
    // parameter's value changes only on the first.
    for (int i = 0; i < 3; ++i)
        readout.readAfterBlock (&module, block.pointers, 4, 8);

    // The parameter shows the reduction, 1 - gain: -6 dB is a gain of 0.5012, so it reads 0.4988,
    // while the meter gets the gain itself.
    EXPECT_NEAR (parameter.getValue(), 0.4988, 1.0e-4);
    EXPECT_NEAR (meter.last, 0.5012, 1.0e-4);
    EXPECT_EQ (meter.count, 3) << "the meter hears every block";
    EXPECT_EQ (notifications, 0) << "the parameter's listeners hear from the message thread";
    // The notification arrives only once the message loop runs. The assertion ends the test here
    // if it never comes, as the count below would mean nothing.
    ASSERT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return notifications > 0; }));
    EXPECT_EQ (notifications, 1) << "the parameter only notifies changes";

    // With its one reduced sample cleared, the channel's minimum is 0 dB again: the gain returns
    // to exactly 1 and the parameter to exactly 0.
    block.data[2][3] = 0.0;
    readout.readAfterBlock (&module, block.pointers, 4, 8);
    EXPECT_EQ (parameter.getValue(), 0.0f);
    EXPECT_EQ (meter.last, 1.0f);

    // Publishing directly skips the block. At the -60 dB floor the gain is 0, so the parameter
    // reaches its full value of 1, which the NaN after it must leave standing.
    readout.publish (0, -60.0);
    EXPECT_EQ (parameter.getValue(), 1.0f);

    readout.publish (0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (parameter.getValue(), 1.0f) << "a value that is not a number is ignored";

    // The counter is declared after the parameter and so destroyed before it; it has to leave the
    // listener list first.
    parameter.removeListener (&counter);
}

TEST (OutputParameterReadout, PublishedValuesAreThoseOfThePower)
{
    // Every reader takes the gain in single precision (the meters and bands as it is, the
    // parameter as 1 - gain): whatever way the gain is worked out, they must get exactly
    // what 10^(dB / 20) gives, over the whole range, for held and for changing values.
    const CppModuleOutputParameterInfo outputs[] { output (0, -1), output (1, -1) };
    OutputParameterReadout readout (outputs, 2);
    RecordingSink meter, band;
    readout.attachMainMeter (&meter);
    readout.getBands().attachMeter (1, &band);
    KT::GainReductionParameter parameter;
    readout.attachGainReductionParameter (&parameter);

    std::vector<double> values;

    // An even sweep in steps of 0.00031 dB from -61 to 1 dB, which crosses both the -60 dB floor
    // and the 0 dB ceiling.
    for (int i = 0; i <= 200000; ++i)
        values.push_back (-61.0 + 62.0 * i / 200000.0);

    // The fixed seed gives the same values on each run, so a mismatch can be reproduced.
    juce::Random random (48);

    for (int i = 0; i < 100000; ++i)
    {
        // The cube crowds the values towards 0 dB: a random 0.5 becomes -7.5 dB instead of -30 dB.
        const auto v = -60.0 * std::pow (random.nextDouble(), 3.0);
        // Each value is held once, left for a tiny positive one, then taken up again. A result
        // kept from an earlier value would show up as a mismatch at one of these steps.
        values.insert (values.end(), { v, v, -v * 1.0e-9, v });
    }

    // Borderline values: both signs of zero, the floor itself and a value just above it, and
    // values so close to 0 dB that the gain rounds to 1 in single precision.
    for (auto v : { 0.0, -0.0, -60.0, -59.999999999999, -1.0e-300, 1.0e-300, -1.0e-9 })
        values.push_back (v);

    int mismatches = 0;

    for (const auto decibels : values)
    {
        // The reference is worked out in double precision, with the same floor at -60 dB and the
        // same cap at 1 that the readout must keep.
        const auto power = decibels > -60.0 ? juce::jmin (1.0, std::pow (10.0, decibels * 0.05)) : 0.0;

        readout.publish (0, decibels);
        readout.publish (1, decibels);

        // The comparison is exact, without tolerance. The parameter's reference subtracts in
        // double and rounds once; subtracting the already rounded gain could differ in the last
        // bit.
        const auto same = meter.last == (float) power && band.last == (float) power
                       && readout.getBands().getLatestGain (1) == (float) power
                       && parameter.getValue() == (float) (1.0 - power);

        // Each mismatch is counted, but only the first five are reported one by one, so a
        // systematic error does not flood the output.
        if (! same && ++mismatches <= 5)
            ADD_FAILURE() << "at " << juce::String (decibels, 17) << " dB";
    }

    EXPECT_EQ (mismatches, 0);
}

TEST (OutputParameterReadout, PublishesOtherOutputsToTheirBands)
{
    // A compressor-like module: overall on channel 2, then left and right without channels;
    // a multiband-like band on channel 3.
    const CppModuleOutputParameterInfo outputs[] { output (0, 2), output (1, -1), output (1, -1), output (1, 3) };
    OutputParameterReadout readout (outputs, 4);

    // Output 0 is the main one and has the band key -1; the others use their output index as their
    // key, which leaves three bands.
    EXPECT_EQ (readout.getMainOutput(), 0);
    EXPECT_EQ (readout.getBandKey (0), -1);
    EXPECT_EQ (readout.getBandKey (1), 1);
    EXPECT_EQ (readout.getBandKey (2), 2);
    EXPECT_EQ (readout.getBandKey (3), 3);
    EXPECT_EQ (readout.getBands().getNumBands(), 3);

    RecordingSink meter1, display1, meter3;
    EXPECT_TRUE (readout.getBands().attachMeter (1, &meter1));
    EXPECT_TRUE (readout.getBands().attachDisplay (1, &display1));
    EXPECT_TRUE (readout.getBands().attachMeter (3, &meter3));
    EXPECT_FALSE (readout.getBands().attachMeter (0, &meter1)) << "the main output is no band";

    KT::GainReductionParameter parameter;
    readout.attachGainReductionParameter (&parameter);

    MeteringModule module (4);
    // Band 1 reads -6 dB from here, a gain of 0.5012. Band 2 lies below the floor and gives 0.
    module.outputParameterValues[1] = -6.0;
    module.outputParameterValues[2] = -80.0;
    module.outputParameterValues[3] = -1.0;   // not read: output 3 has its channel
    Block block;
    // The minimum of channel 3 is -20 dB, which makes band 3 read 10^(-1) = 0.1 and not the -1 dB
    // set in the module.
    block.data[3][0] = -20.0;

    readout.readAfterBlock (&module, block.pointers, 4, 8);

    EXPECT_NEAR (meter1.last, 0.5012, 1.0e-4);
    EXPECT_EQ (display1.last, meter1.last);
    EXPECT_NEAR (meter3.last, 0.1, 1.0e-6);
    EXPECT_NEAR (readout.getBands().getLatestGain (1), 0.5012, 1.0e-4);
    // Band 2 has no sink attached; its latest gain is kept all the same.
    EXPECT_EQ (readout.getBands().getLatestGain (2), 0.0f);
    EXPECT_NEAR (readout.getBands().getLatestGain (3), 0.1, 1.0e-6);
    EXPECT_EQ (parameter.getValue(), 0.0f) << "band values never touch the read-out parameter";
}

TEST (OutputParameterReadout, ModulesWithoutOutputsPublishNothing)
{
    const CppModuleOutputParameterInfo outputs[] { output (0, -1) };
    OutputParameterReadout readout (outputs, 1);
    RecordingSink meter;
    readout.attachMainMeter (&meter);

    // The readout expects one output but this module declares none, so nothing may reach the
    // meter. A null module is accepted in the same way.
    MeteringModule silent (0);
    Block block;
    readout.readAfterBlock (&silent, block.pointers, 4, 8);
    readout.readAfterBlock (nullptr, block.pointers, 4, 8);
    EXPECT_EQ (meter.count, 0);

    // Built without descriptions, it has no outputs, so a block and a publish to index 0 must both
    // pass without effect.
    OutputParameterReadout empty;
    MeteringModule module (1);
    empty.readAfterBlock (&module, block.pointers, 4, 8);
    empty.publish (0, -6.0);
    EXPECT_EQ (empty.getNumOutputs(), 0);
}

TEST (BandGainReductionSet, KnowsOnlyTheBandsItWasMadeWith)
{
    // -1 and the second 9 fall away, which leaves the keys 9, 70 and 2.
    const int keys[] { 9, -1, 70, 9, 2 };
    BandGainReductionSet bands (keys, 5);
    EXPECT_EQ (bands.getNumBands(), 3) << "negative and repeated keys are dropped";

    RecordingSink meter;
    EXPECT_TRUE (bands.attachMeter (70, &meter));

    // A key the set was not made with is refused, and its latest gain reads as 1, no reduction.
    EXPECT_FALSE (bands.setBandGainReduction (4, 0.5));
    EXPECT_EQ (bands.getLatestGain (4), 1.0f);

    EXPECT_TRUE (bands.setBandGainReduction (70, 1.5));
    EXPECT_EQ (meter.last, 1.0f) << "gains are clamped to 0..1";
    EXPECT_EQ (bands.getLatestGain (70), 1.0f) << "keys above 63 have no table entry";

    EXPECT_TRUE (bands.setBandGainReduction (2, -0.5));
    EXPECT_EQ (bands.getLatestGain (2), 0.0f);

    // Detaching is attaching null, and it succeeds because key 70 is known. The meter's count
    // stays at the 1 from the earlier call.
    EXPECT_TRUE (bands.attachMeter (70, nullptr));
    bands.setBandGainReduction (70, 0.25);
    EXPECT_EQ (meter.count, 1) << "a detached meter hears nothing";
}

TEST (OutputParameterReadout, AudioSideIsRealtimeSafe)
{
    const CppModuleOutputParameterInfo outputs[] { output (0, 2), output (1, -1), output (1, 3) };
    OutputParameterReadout readout (outputs, 3);
    RecordingSink meter, band1, band3;
    readout.attachMainMeter (&meter);
    readout.getBands().attachMeter (1, &band1);
    readout.getBands().attachDisplay (3, &band3);

    MeteringModule module (3);
    Block block;
    block.data[2][1] = -3.0;

    // Construction and attaching stay outside the guard; only the calls the audio thread makes are
    // inside. Key 42 is unknown, so the refusing path is covered as well.
    QeltaTest::expectRealtimeSafe ([&]
    {
        readout.readAfterBlock (&module, block.pointers, 4, 8);
        readout.publish (1, -12.0);
        readout.getBands().setBandGainReduction (42, 0.5);
        readout.getBands().setBandGainReduction (3, 0.5);
    });

    EXPECT_EQ (meter.count, 1);
    // Each band sink hears the block once and then one direct call: the publish to output 1, and
    // the gain set for key 3.
    EXPECT_EQ (band1.count, 2);
    EXPECT_EQ (band3.count, 2);
}

TEST (OutputParameterReadout, DetachingWaitsUntilTheAudioThreadLetsGo)
{
    // A band's sink and the main output's meter: once detaching returns, the audio thread
    // no longer calls the sink, so its owner may destroy it.
    struct GuardedSink final : GainReductionSink
    {
        void gainReductionArrived (float) noexcept override
        {
            // The flag is raised only after detaching has returned, so a call that finds it set
            // came too late.
            if (gone.load())
                ++callsAfterDetach;

            ++calls;
        }

        std::atomic<bool> gone { false };
        std::atomic<int> calls { 0 }, callsAfterDetach { 0 };
    };

    const CppModuleOutputParameterInfo outputs[] { output (0, -1), output (1, -1) };
    OutputParameterReadout readout (outputs, 2);
    KT::GainReductionParameter parameter;
    readout.attachGainReductionParameter (&parameter);

    // Both ways of attaching run through the same loop below, with null as the detaching call.
    const std::function<void (GainReductionSink*)> attachers[] {
        [&] (GainReductionSink* sink) { readout.getBands().attachMeter (1, sink); },
        [&] (GainReductionSink* sink) { readout.attachMainMeter (sink); },
    };

    for (const auto& attach : attachers)
    {
        std::atomic<bool> stop { false };
        std::thread audio ([&]
        {
            for (int i = 0; ! stop.load(); ++i)
            {
                // Steps through 0 to -3 dB, so the parameter's value keeps changing while sinks
                // come and go.
                readout.publish (0, -0.5 * (i % 7));
                readout.publish (1, -6.0);
            }
        });

        for (int round = 0; round < 200; ++round)
        {
            // Lives on the stack for one round only, so a late call would reach an object that may
            // already be destroyed.
            GuardedSink sink;
            attach (&sink);

            // Waits for a first call, so that detaching happens while the audio thread is really
            // using this sink.
            while (sink.calls.load() == 0)
                std::this_thread::yield();

            attach (nullptr);
            sink.gone.store (true);
            std::this_thread::yield();
            EXPECT_EQ (sink.callsAfterDetach.load(), 0);
        }

        // The thread must have ended before stop, which it reads by reference, goes out of scope.
        stop.store (true);
        audio.join();
    }

    // The parameter is declared after the readout and destroyed first, so it is detached while
    // both still exist.
    readout.attachGainReductionParameter (nullptr);
}

} // namespace
