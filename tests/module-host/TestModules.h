/*
 * Provides modules with simple, predictable behaviour and a factory that creates them by type id.
 * RecordingModule takes the host's calls, stores parameter values, logs them and hands the audio
 * to the render method of the derived module. Each derived module covers one concern: custom
 * state, latency and tail, metering and ceiling, sidechain, extra inputs, or unusual parameter
 * records. The parameter index ties the parts together: it is the position in the row list, the
 * position in the value array and, where a module has one, the value of its enum.
 */
#pragma once

// Modules written against the module API alone, standing in for the product's modules in
// the node tests, and the factory that lets a node create them. Every module records
// what the host asked of it, without allocating while it processes.

#include "module-host/CppModuleFactory.h"
#include "module-host/ModuleRegistry.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace QeltaTest::Modules
{
    using Quorvex::CppModuleParameterRow;
    using Quorvex::CppModuleParameterInfo;
    using Quorvex::CppModuleOutputParameterInfo;

    // The numbers run default, minimum, maximum, step: 1.0, 0.0, 2.0, 0.0 is a default of 1 in a
    // range from 0 to 2. Fields without an argument here keep their initial value until a module
    // sets them on the finished row.
    inline CppModuleParameterRow makeRow (const char* id, const char* name, const char* unit,
                                          double defaultValue, double minimum, double maximum, double step,
                                          int order = 0, const char* style = "slider")
    {
        CppModuleParameterRow row {};
        row.paramId = id;
        row.name = name;
        row.unit = unit;
        row.defaultValue = defaultValue;
        row.minimum = minimum;
        row.maximum = maximum;
        row.step = step;
        row.order = order;
        row.style = style;
        return row;
    }

    //==============================================================================
    /** What every test module records. Calls are logged in a fixed table, so that the
        log itself never allocates on the audio thread. */
    class RecordingModule : public Quorvex::CppModuleProcessor
    {
    public:
        struct Call
        {
            int index = -1;
            float value = 0.0f;
            // Lets a test tell which thread made the call; an unused entry holds the id that
            // stands for no thread.
            std::thread::id thread;
        };

        // The two texts are kept as plain pointers, so they must outlive the module; the derived
        // modules pass string literals.
        RecordingModule (const char* typeIdToUse, const char* nameToUse, std::vector<CppModuleParameterRow> rowsToUse)
            : typeId (typeIdToUse), name (nameToUse), rows (std::move (rowsToUse))
        {
            // Reads the member, since the argument has been moved from. It ends at the 32nd value,
            // and a row beyond that would have no stored value.
            for (size_t i = 0; i < rows.size() && i < values.size(); ++i)
                values[i] = (float) rows[i].defaultValue;
        }

        const char* getTypeId() const override                { return typeId; }
        const char* getName() const override                  { return name; }
        const char* getCategory() const override              { return "Utility"; }
        int getNumInputChannels() const override              { return 2; }
        int getNumOutputChannels() const override             { return 2; }
        bool hasSidechainInput() const override               { return false; }
        int getSidechainLeftChannel() const override          { return -1; }
        int getSidechainRightChannel() const override         { return -1; }
        int getNumParameters() const override                 { return (int) rows.size(); }

        bool getParameterInfo (int index, CppModuleParameterInfo* info) const override
        {
            // Checks the index and the target before the copy, so a refused call leaves the record
            // untouched.
            if (index < 0 || index >= (int) rows.size() || info == nullptr)
                return false;

            copyParameterInfo (info, &rows[(size_t) index]);
            return true;
        }

        // Records the call and allocates nothing; a module that needs buffers makes them in its
        // constructor.
        void prepare (double sampleRate, int maximumBlockSize) override
        {
            preparedRate = sampleRate;
            preparedBlockSize = maximumBlockSize;
            ++prepareCount;
        }

        void reset() override                                 { ++resetCount; }

        void setParameter (int index, float value) override
        {
            // An index outside the value array is not stored, yet it is still logged below, so a
            // test can see that the host sent it.
            if (juce::isPositiveAndBelow (index, (int) values.size()))
                values[(size_t) index] = value;

            // The entry is written first and the count raised after it, so a thread that reads the
            // count finds that many finished entries. Reading and raising the count are separate
            // steps, which allows only one writer at a time. After 512 entries further calls are
            // dropped from the log.
            if (const auto n = callCount.load(); n < (int) calls.size())
            {
                calls[(size_t) n] = { index, value, std::this_thread::get_id() };
                callCount = n + 1;
            }
        }

        // Logs the request in its own table and leaves the parameter's value alone, so a sizing
        // call cannot be mistaken for a change.
        void reserveForParameter (int index, float value) override
        {
            if (const auto n = reservationCount.load(); n < (int) reservations.size())
            {
                reservations[(size_t) n] = { index, value, std::this_thread::get_id() };
                reservationCount = n + 1;
            }
        }

        void process (double** channels, int numChannels, int numSamples) override
        {
            // Goes through the other entry point without a position, so both ways of processing
            // are counted and recorded alike.
            processWithPosition (channels, numChannels, numSamples, nullptr);
        }

        void processWithPosition (double** channels, int numChannels, int numSamples,
                                  const Quorvex::CppModuleTimeInfo* position) override
        {
            ++processCount;
            lastNumChannels = numChannels;

            // Without a position the last one received stays in place.
            if (position != nullptr)
                lastPosition = *position;

            // Looks at the input before render overwrites it. A block with fewer than two channels
            // or without samples leaves the earlier finding as it was; otherwise one sample other
            // than zero is enough to make it false.
            if (numChannels >= 2 && numSamples > 0)
            {
                channelOneWasSilent = true;

                for (int i = 0; i < numSamples; ++i)
                    channelOneWasSilent = channelOneWasSilent && channels[1][i] == 0.0;
            }

            render (channels, numChannels, numSamples);
        }

        /** The module's own processing. */
        virtual void render (double** channels, int numChannels, int numSamples) = 0;

        // The index is not checked and must be from 0 to 31.
        float getValue (int index) const                      { return values[(size_t) index]; }

        /** The calls logged so far, and forgetting them. */
        std::vector<Call> getCalls() const                    { return { calls.begin(), calls.begin() + callCount.load() }; }
        void clearCalls()                                     { callCount = 0; }

        /** The sizing calls (reserveForParameter) logged so far. */
        std::vector<Call> getReservations() const             { return { reservations.begin(), reservations.begin() + reservationCount.load() }; }

        // Atomic, so a test may watch the counts while another thread processes.
        std::atomic<int> prepareCount { 0 }, resetCount { 0 }, processCount { 0 };
        // The fields from here to lastPosition are not atomic, so read them only while no other
        // thread is calling the module.
        double preparedRate = 0.0;
        int preparedBlockSize = 0;
        int lastNumChannels = 0;
        bool channelOneWasSilent = false;
        Quorvex::CppModuleTimeInfo lastPosition;

    protected:
        const char* typeId;
        const char* name;
        std::vector<CppModuleParameterRow> rows;
        // Entries without a row stay 0.
        std::array<float, 32> values {};

    private:
        // Of fixed size and part of the module itself. The getters copy the entries into a new
        // vector, which allocates, so they belong on the test's thread.
        std::array<Call, 512> calls {}, reservations {};
        std::atomic<int> callCount { 0 }, reservationCount { 0 };
    };

    //==============================================================================
    /** "qx_cppfx_testLevel": scales the main pair by "testLevel/level". Its "Kick" is a
        trigger parameter, "testLevel/private" stays out of presets, and it keeps custom
        state ("alpha"; the other entries are skipped by the host for an empty id, a size
        of 0 and a refused read). */
    class LevelModule final : public RecordingModule
    {
    public:
        // Must follow the order of the rows below, as these names index both rows and values. The
        // rows' own order numbers, 2, 1 and 0, run the other way and do not affect the index.
        enum Parameters { level, kick, privateSetting };

        static constexpr const char* typeIdText = "qx_cppfx_testLevel";

        LevelModule()
            : RecordingModule (typeIdText, "Test Level",
                               { makeRow ("testLevel/level", "Level", "", 1.0, 0.0, 2.0, 0.0, 2),
                                 makeRow ("testLevel/kick", "Kick", "", 0.0, 0.0, 4.0, 1.0, 1),
                                 makeRow ("testLevel/private", "Private", "", 5.0, 0.0, 10.0, 0.0, 0) })
        {
            // makeRow has no argument for this flag, so it is set on the stored row once the base
            // class has been built.
            rows[kick].auxiliaryFlag = true;
        }

        void render (double** channels, int numChannels, int numSamples) override
        {
            // Touches at most the first two channels, and a mono block is accepted. At the default
            // level of 1 the audio is unchanged.
            for (int ch = 0; ch < juce::jmin (2, numChannels); ++ch)
                for (int i = 0; i < numSamples; ++i)
                    channels[ch][i] *= values[level];
        }

        bool isPresetParameter (const char* paramId) const override
        {
            // Only this one id is kept out; an id the module does not know also counts as a preset
            // parameter.
            return std::strcmp (paramId, "testLevel/private") != 0;
        }

        int getNumCustomStates() const override                { return 4; }

        bool getCustomStateId (int index, char* out, int outSize) const override
        {
            static const char* const ids[] = { "alpha", "", "zero", "refused" };

            // The size is checked before the copy below, which has no limit of its own: the
            // longest id, "refused", needs 8 bytes with its terminator and fits into 16.
            if (index < 0 || index >= 4 || outSize < 16)
                return false;

            std::strcpy (out, ids[index]);
            return true;
        }

        int getCustomStateSize (const char* stateId) const override
        {
            // Any id other than "zero" gets 4, so "refused" announces a size and fails only when
            // its data is read.
            return std::strcmp (stateId, "zero") == 0 ? 0 : 4;
        }

        bool getCustomState (const char* stateId, void* buffer, int size) const override
        {
            // Demands exactly four bytes, the amount the copy below writes.
            if (std::strcmp (stateId, "alpha") != 0 || size != 4)
                return false;

            std::memcpy (buffer, customAlpha, 4);
            return true;
        }

        void setCustomState (const char* stateId, const void* data, int size) override
        {
            // Stores text such as "alpha=abcd". The size goes along because the data has no
            // terminator. Building the strings allocates, so this is no call for the audio thread.
            restoredStates.add (juce::String (stateId) + "=" + juce::String::fromUTF8 ((const char*) data, size));
        }

        // Four characters without a terminating zero; they must be read with their length.
        char customAlpha[4] = { 'a', 'b', 'c', 'd' };
        juce::StringArray restoredStates;
    };

    //==============================================================================
    /** "qx_cppfx_testDelay": delays the main pair by its latency, 64 samples, or 256
        with "testDelay/linearPhase" on; like a filter designer, a new latency takes
        10,000 processed samples to arrive. "Lookahead" (ms) adds to the node's latency,
        "testDelay/floor" is the latency floor, and "testDelay/tailMode" picks the tail:
        1.5 s, NaN, -1 s or 1.5 s + 1e-10 s. */
    class DelayModule final : public RecordingModule
    {
    public:
        // Indexes into values, in the order of the rows below.
        enum Parameters { linearPhase, lookahead, floor, tailMode };

        static constexpr const char* typeIdText = "qx_cppfx_testDelay";
        static constexpr int shortLatency = 64, longLatency = 256, switchDelaySamples = 10000;

        DelayModule()
            : RecordingModule (typeIdText, "Test Delay",
                               { makeRow ("testDelay/linearPhase", "Linear Phase", "", 0.0, 0.0, 1.0, 1.0, 0, "toggle"),
                                 makeRow ("testDelay/lookahead", "Lookahead", "ms", 0.0, 0.0, 10.0, 0.0, 1),
                                 makeRow ("testDelay/floor", "Floor", "", 0.0, 0.0, 10000.0, 1.0, 2),
                                 makeRow ("testDelay/tailMode", "Tail", "", 0.0, 0.0, 3.0, 1.0, 3, "list") })
        {
            // Allocated here so that render need not. The length must stay above the longest
            // latency, 256, and equal the 1024 used in render's wrapping.
            for (auto& line : lines)
                line.assign (1024, 0.0);
        }

        // Delays by writing each sample into a ring and reading back the one written latency
        // samples earlier. A latency change is counted down first, in whole blocks.
        void render (double** channels, int numChannels, int numSamples) override
        {
            const auto wanted = values[linearPhase] > 0.5f ? longLatency : shortLatency;

            if (wanted != latency)
            {
                // With blocks of 512 the count reaches 9728 after 19 blocks and 10240 in the 20th,
                // so the new latency applies from the start of the 20th block.
                pendingSamples += numSamples;

                if (pendingSamples >= switchDelaySamples)
                {
                    latency = wanted;
                    pendingSamples = 0;
                }
            }

            for (int ch = 0; ch < juce::jmin (2, numChannels); ++ch)
            {
                auto& line = lines[(size_t) ch];
                // Each channel walks on a copy of the shared position, so both start the block at
                // the same place in their rings.
                auto position = writePosition;

                for (int i = 0; i < numSamples; ++i)
                {
                    line[(size_t) position] = channels[ch][i];
                    // Adding 1024 keeps the sum from going negative before the wrap: position 10
                    // with a latency of 64 reads entry 970.
                    channels[ch][i] = line[(size_t) ((position - latency + 1024) % 1024)];
                    position = (position + 1) % 1024;
                }
            }

            // Moved once per block, after both channels; moving it inside the channel loop would
            // put the second channel out of step with the first.
            writePosition = (writePosition + numSamples) % 1024;
        }

        // Reports the latency in effect, so during a switch this is still the old value, in
        // agreement with the audio.
        int getProcessingLatencySamples() const override        { return latency; }
        int getLatencySamples() const override                  { return (int) values[floor]; }

        double getTailLengthSeconds() const override
        {
            // The value is cut to a whole number; 0, or anything the cases do not name, gives the
            // plain 1.5 s.
            switch ((int) values[tailMode])
            {
                case 1:  return std::numeric_limits<double>::quiet_NaN();
                case 2:  return -1.0;
                // The excess is far below one sample, even at 192 kHz, yet the number is not equal
                // to 1.5.
                case 3:  return 1.5 + 1.0e-10;
                default: return 1.5;
            }
        }

        int latency = shortLatency;

    private:
        std::array<std::vector<double>, 2> lines;
        int writePosition = 0, pendingSamples = 0;
    };

    //==============================================================================
    /** "qx_cppfx_testMeter": 2 in, 3 out. Writes "testMeter/reduction" (dB) into its
        gain-reduction channel 2 and into its first output value, reports a side value
        without channel, and has an output ceiling ("testMeter/ceiling", linear). */
    class MeterModule final : public RecordingModule
    {
    public:
        enum Parameters { reduction, ceiling };

        static constexpr const char* typeIdText = "qx_cppfx_testMeter";

        MeterModule()
            : RecordingModule (typeIdText, "Test Meter",
                               { makeRow ("testMeter/reduction", "Reduction", "dB", 0.0, -80.0, 0.0, 0.0),
                                 makeRow ("testMeter/ceiling", "Ceiling", "", 1.0, 0.0, 1.0, 0.0) })
        {}

        // The third channel carries the reduction in dB, not audio.
        int getNumOutputChannels() const override               { return 3; }
        bool hasGainReductionOutput() const override            { return true; }
        int getGainReductionChannel() const override            { return 2; }
        int getNumOutputParameters() const override             { return 2; }
        // The first output has its value both in channel 2 and in the value array; the side value
        // exists only in the array.
        int getOutputParameterChannel (int index) const override { return index == 0 ? 2 : -1; }

        bool getOutputParameterInfo (int index, CppModuleOutputParameterInfo* info) const override
        {
            // The base class describes the main output; only the side value needs a record written
            // here.
            if (index == 0)
                return CppModuleProcessor::getOutputParameterInfo (index, info);

            // Clears before the index is checked, so a refused index leaves an empty record rather
            // than old contents. The record must not be null here.
            Quorvex::clearModuleRecord (*info);

            if (index != 1)
                return false;

            Quorvex::copyModuleText (info->paramId, "gainReduction_left");
            Quorvex::copyModuleText (info->name, "Left");
            // Marks a band value and not the overall reduction, so it does not compete with output
            // 0 for the main meter.
            info->isSecondaryMeter = 1;
            info->channel = -1;
            return true;
        }

        bool hasOutputCeiling() const override                  { return true; }

        void applyOutputCeiling (double** channels, int numChannels, int numSamples, double) override
        {
            ++ceilingCount;

            // Limits the main pair only. Channel 2 has to stay out of it: with the ceiling at 1, a
            // reduction of -6 dB would be cut to -1.
            for (int ch = 0; ch < juce::jmin (2, numChannels); ++ch)
                for (int i = 0; i < numSamples; ++i)
                    channels[ch][i] = juce::jlimit (-(double) values[ceiling], (double) values[ceiling], channels[ch][i]);
        }

        void render (double** channels, int numChannels, int numSamples) override
        {
            // A two-channel block has no place for the meter signal; the reduction then shows in
            // the output value alone.
            if (numChannels > 2)
                for (int i = 0; i < numSamples; ++i)
                    channels[2][i] = values[reduction];

            // Set on each call, even for a block without samples.
            outputParameterValues[0] = values[reduction];
            outputParameterValues[1] = -3.0;
        }

        // Counts calls, including those with no channels to limit.
        std::atomic<int> ceilingCount { 0 };
    };

    //==============================================================================
    /** "qx_cppfx_testSidechain": 4 in, 2 out, sidechain on 2 and 3, added to the main pair.
        Its "Linear Phase" (which does nothing) makes the node watch its latency. */
    class SidechainModule final : public RecordingModule
    {
    public:
        static constexpr const char* typeIdText = "qx_cppfx_testSidechain";

        SidechainModule()
            : RecordingModule (typeIdText, "Test Sidechain", { makeRow ("testSidechain/amount", "Amount", "", 1.0, 0.0, 1.0, 0.0),
                                                               makeRow ("testSidechain/phase", "Linear Phase", "", 0.0, 0.0, 1.0, 1.0, 0, "toggle") })
        {}

        int getNumInputChannels() const override                { return 4; }
        bool hasSidechainInput() const override                 { return true; }
        int getSidechainLeftChannel() const override            { return 2; }
        int getSidechainRightChannel() const override           { return 3; }

        void render (double** channels, int numChannels, int numSamples) override
        {
            // True when both sidechain channels are the same memory, as when one mono signal feeds
            // both. It is set before the return below, so a block with fewer than four channels
            // reports false.
            sidechainPairWasShared = numChannels >= 4 && channels[2] == channels[3];

            if (numChannels < 4)
                return;

            // Both sums come before the scratching in each step. With a shared pair, writing
            // channel 2 first would add 0.25 to the right channel in place of the signal.
            for (int i = 0; i < numSamples; ++i)
            {
                channels[0][i] += channels[2][i];
                channels[1][i] += channels[3][i];
                channels[2][i] = 0.25;   // scratch the sidechain: it must not come back
                channels[3][i] = 0.25;
            }
        }

        bool sidechainPairWasShared = false;
    };

    //==============================================================================
    /** "qx_cppfx_testWide": 4 in, 2 out, no sidechain. Mixes each main channel with the
        other and adds its own of channels 2 and 3, which it then scratches: every input
        channel shows in the output, and two main channels sharing memory give another
        result than two of their own. */
    class WideModule final : public RecordingModule
    {
    public:
        static constexpr const char* typeIdText = "qx_cppfx_testWide";

        WideModule() : RecordingModule (typeIdText, "Test Wide", { makeRow ("testWide/amount", "Amount", "", 1.0, 0.0, 1.0, 0.0) }) {}

        int getNumInputChannels() const override { return 4; }

        // With all four inputs at 1 and memory of its own for each, the main pair becomes 1.75 and
        // 1.25, before channels 2 and 3 are overwritten.
        void render (double** channels, int numChannels, int numSamples) override
        {
            if (numChannels < 4)
                return;

            for (int i = 0; i < numSamples; ++i)
            {
                // Kept because channel 0 is overwritten before channel 1 needs its input. With
                // inputs of 1 and silent extra channels the pair gives 0.75 and 0.25; if both
                // shared memory, the second step would start from 0.75 and leave 0.125 in both.
                const auto left = channels[0][i];
                channels[0][i] = 0.5 * left + 0.25 * channels[1][i] + channels[2][i];
                channels[1][i] = 0.5 * channels[1][i] - 0.25 * left + channels[3][i];
                // Opposite signs show which of the two scratched channels leaked, should one turn
                // up in the output.
                channels[2][i] = 0.125;
                channels[3][i] = -0.125;
            }
        }
    };

    //==============================================================================
    /** "qx_cppfx_testZoo": one parameter of every kind the host turns into a host
        parameter, plus the records it must skip or merge. */
    class ZooModule final : public RecordingModule
    {
    public:
        static constexpr const char* typeIdText = "qx_cppfx_testZoo";
        // Must match the position of "testZoo/unreadable" in makeRows; a row inserted before that
        // one moves it.
        static constexpr int unreadableIndex = 12;

        ZooModule() : RecordingModule (typeIdText, "Test Zoo", makeRows()) {}

        // The number behind each row is its index. New rows belong at the end, so that the
        // existing indexes hold.
        static std::vector<CppModuleParameterRow> makeRows()
        {
            std::vector<CppModuleParameterRow> r;
            // Neither the default nor the limits are whole numbers, though the step is 1.
            r.push_back (makeRow ("testZoo/list", "List", "", 2.2, 0.4, 3.6, 1.0, 0, "list"));               // 0
            r.push_back (makeRow ("testZoo/toggle", "Toggle", "", 0.5, 0.0, 1.0, 1.0, 0, "toggle"));         // 1
            r.push_back (makeRow ("testZoo/button", "Button", "", 0.7, 0.0, 1.0, 1.0, 0, "button"));         // 2
            r.push_back (makeRow ("testZoo/plainSwitch", "Plain", "", 1.0, 0.0, 1.0, 1.0, 0, ""));           // 3
            r.push_back (makeRow ("testZoo/knob", "Knob", "", 1.0, 0.0, 1.0, 1.0, 0, "knob"));               // 4
            r.push_back (makeRow ("testZoo/frequency", "Frequency", "Hz", 1000.0, 20.0, 20000.0, 0.0));      // 5
            // Changes the row pushed just before, so these lines must stay directly behind it.
            r.back().hasSkewCentre = true;
            r.back().skewCentre = 1000.0;
            // Three decibel ranges: a lopsided one with its default at 0 dB, a symmetrical one,
            // and the lopsided one again with a default other than 0 dB.
            r.push_back (makeRow ("testZoo/gain", "Gain", "dB", 0.0, -60.0, 12.0, 0.0));                      // 6
            r.push_back (makeRow ("testZoo/trim", "Trim", "dB", 0.0, -24.0, 24.0, 0.0));                      // 7
            r.push_back (makeRow ("testZoo/offset", "Offset", "dB", -3.0, -60.0, 12.0, 0.0));                 // 8
            r.push_back (makeRow ("testZoo/edge", "Edge", "", 5.0, 0.0, 10.0, 0.0));                          // 9
            r.back().hasSkewCentre = true;
            // The skew centre sits on the lower limit and not inside the range, unlike the 1000 Hz
            // above.
            r.back().skewCentre = 0.0;
            // The one id outside the module's own "testZoo/" group.
            r.push_back (makeRow ("device/enabled", "Module Enabled", "", 0.0, 0.0, 1.0, 1.0, 0, "toggle")); // 10
            r.push_back (makeRow ("", "No Id", "", 0.0, 0.0, 1.0, 0.0));                                     // 11
            r.push_back (makeRow ("testZoo/unreadable", "Unreadable", "", 0.0, 0.0, 1.0, 0.0));               // 12
            r.push_back (makeRow ("testZoo/unnamed", "", "", 0.0, 0.0, 1.0, 0.0));                            // 13
            // The default of 9 lies above the maximum of 1.
            r.push_back (makeRow ("testZoo/high", "High", "", 9.0, 0.0, 1.0, 0.0));                           // 14
            // This id and the next both end in "mix", one of them a level deeper.
            r.push_back (makeRow ("testZoo/band/mix", "Band Mix", "%", 50.0, 0.0, 100.0, 0.0));               // 15
            r.push_back (makeRow ("testZoo/mix", "Mix", "%", 100.0, 0.0, 100.0, 0.0));                        // 16
            // Repeats the id of row 0 under another name, with another range and default.
            r.push_back (makeRow ("testZoo/list", "List Again", "", 0.0, 0.0, 1.0, 1.0, 0, "list"));          // 17
            r.back().latencyRole = Quorvex::CppModuleLatencyRole::delaySamples;
            return r;
        }

        bool getParameterInfo (int index, CppModuleParameterInfo* info) const override
        {
            // The row still counts in getNumParameters, so a host walking through all 18 indexes
            // meets a failed read in the middle and has to go on behind it.
            return index != unreadableIndex && RecordingModule::getParameterInfo (index, info);
        }

        void render (double**, int, int) override {}
    };

    //==============================================================================
    /** The factory over the test modules. "qx_cppfx_testMissing" is a known type whose
        module does not exist. */
    struct TestModuleFactory
    {
        static constexpr const char* missingTypeId = "qx_cppfx_testMissing";

        // Returns a new module that the caller owns, or null for a null, unknown or missing type
        // id. A new test module needs a line here and an entry in isKnown.
        static std::unique_ptr<Quorvex::CppModuleProcessor> create (const char* typeId)
        {
            if (typeId == nullptr)                                   return nullptr;
            if (std::strcmp (typeId, LevelModule::typeIdText) == 0)     return std::make_unique<LevelModule>();
            if (std::strcmp (typeId, DelayModule::typeIdText) == 0)     return std::make_unique<DelayModule>();
            if (std::strcmp (typeId, MeterModule::typeIdText) == 0)     return std::make_unique<MeterModule>();
            if (std::strcmp (typeId, SidechainModule::typeIdText) == 0) return std::make_unique<SidechainModule>();
            if (std::strcmp (typeId, ZooModule::typeIdText) == 0)       return std::make_unique<ZooModule>();
            if (std::strcmp (typeId, WideModule::typeIdText) == 0)      return std::make_unique<WideModule>();
            return nullptr;
        }

        // Answers true for the missing type as well, for which create returns null: being known
        // does not promise a module. A null id is unknown.
        static bool isKnown (const char* typeId) noexcept
        {
            for (const auto* known : { LevelModule::typeIdText, DelayModule::typeIdText, MeterModule::typeIdText,
                                       SidechainModule::typeIdText, ZooModule::typeIdText, WideModule::typeIdText, missingTypeId })
                if (typeId != nullptr && std::strcmp (typeId, known) == 0)
                    return true;

            return false;
        }

        /** The module-information record of a type, from a temporary instance. */
        static bool getInfo (const juce::String& typeId, Quorvex::CppModuleInfo* info)
        {
            // Cleared first, so that a failed lookup leaves an empty record and not the one of an
            // earlier type.
            Quorvex::clearModuleRecord (*info);
            const auto module = create (typeId.toRawUTF8());

            if (module == nullptr)
                return false;

            // The instance exists only to be asked and is destroyed on return.
            Quorvex::CppFx::fillModuleInfo (*module, *info);
            return true;
        }

        static const Quorvex::FxRack::CppModuleFactory& get()
        {
            // Built on the first call and kept until the program ends, so callers may hold on to
            // the reference. It contains only the three function pointers and no state of its own.
            static const Quorvex::FxRack::CppModuleFactory factory { &isKnown, &create, &getInfo };
            return factory;
        }
    };
}
