/*
 * Builds small audio processors whose output can be worked out by hand, so that a test can tell
 * what a host did with them. A shared base stores parameter rows, oversampling factors and current
 * values, and funnels both processing entry points into one virtual render, so subclasses supply
 * only their arithmetic and the traits in which they differ. Calls to prepare, reset, setParameter
 * and processing leave counts and last-seen arguments in public fields. The factory at the end
 * maps type id strings to new instances and can describe a module by building a temporary one.
 */
#pragma once

// Modules that support oversampling, standing in for the product's in the oversampling
// tests, and the factory that lets a node create them. They record, without allocating
// while they process, the rate they were prepared at and the threads that called them.

#include "module-host/CppModuleFactory.h"
#include "module-host/ModuleRegistry.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace QeltaTest::OversamplingModules
{
    inline Quorvex::CppModuleParameterRow makeRow (const char* id, const char* name, double defaultValue,
                                                   double minimum, double maximum, double step, const char* style = "slider")
    {
        // Value-initialisation gives fields that are not assigned below a zero or default value
        // instead of leaving them indeterminate.
        Quorvex::CppModuleParameterRow row {};
        row.paramId = id;
        row.name = name;
        row.unit = "";
        row.defaultValue = defaultValue;
        row.minimum = minimum;
        row.maximum = maximum;
        row.step = step;
        row.style = style;
        return row;
    }

    /** What every module here shares: two channels, its parameter rows, its factors. */
    class Module : public Quorvex::CppModuleProcessor
    {
    public:
        // The type id pointer is kept without copying its text, so it must outlive the module; the
        // subclasses pass static literals.
        Module (const char* typeIdToUse, std::vector<Quorvex::CppModuleParameterRow> rowsToUse, std::vector<int> factorsToUse)
            : typeId (typeIdToUse), rows (std::move (rowsToUse)), factors (std::move (factorsToUse))
        {
            // Reads the members, because the constructor arguments have been moved from by now.
            // The values array holds eight floats, so a module may declare at most eight rows.
            for (size_t i = 0; i < rows.size(); ++i)
                values[i] = (float) rows[i].defaultValue;

            ++liveInstances;
        }

        // Pairs with the increment in the constructor. The count is shared by all module types
        // here, so a test should compare it with an earlier reading and bear in mind that
        // Factory::getInfo raises it for a moment.
        ~Module() override { --liveInstances; }

        const char* getTypeId() const override                { return typeId; }
        const char* getName() const override                  { return typeId; }
        const char* getCategory() const override              { return "Saturation"; }
        int getNumInputChannels() const override              { return 2; }
        int getNumOutputChannels() const override             { return 2; }
        bool hasSidechainInput() const override               { return false; }
        int getSidechainLeftChannel() const override          { return -1; }
        int getSidechainRightChannel() const override         { return -1; }
        // Follows from the factor list alone: a subclass that passes an empty list reports no
        // support.
        bool supportsOversampling() const override            { return ! factors.empty(); }
        int getNumOversamplingFactors() const override        { return (int) factors.size(); }
        // The index is not checked, so callers stay between 0 and getNumOversamplingFactors() - 1.
        int getOversamplingFactor (int index) const override  { return factors[(size_t) index]; }
        int getNumParameters() const override                 { return (int) rows.size(); }

        bool getParameterInfo (int index, Quorvex::CppModuleParameterInfo* info) const override
        {
            if (index < 0 || index >= (int) rows.size() || info == nullptr)
                return false;

            copyParameterInfo (info, &rows[(size_t) index]);
            return true;
        }

        void prepare (double sampleRate, int maximumBlockSize) override
        {
            // Keeps the rate and block size of the latest call only, which for an oversampled
            // module shows the rate it was really given.
            preparedRate = sampleRate;
            preparedBlockSize = maximumBlockSize;
            ++prepareCount;
        }

        // Only counts. No module here clears signal state on reset, so the delay lines in
        // LinearModule keep their contents until its next prepare.
        void reset() override                                 { ++resetCount; }

        void setParameter (int index, float value) override
        {
            // An index out of range changes no value, yet the call is still counted and its thread
            // recorded below. The value is stored as given, without clamping to the row's minimum
            // and maximum.
            if (juce::isPositiveAndBelow (index, (int) rows.size()))
                values[(size_t) index] = value;

            lastSetParameterThread = std::this_thread::get_id();
            ++setParameterCount;
        }

        void process (double** channels, int numChannels, int numSamples) override
        {
            // Forwards with no time info, so a block is counted once whichever of the two entry
            // points the host uses.
            processWithPosition (channels, numChannels, numSamples, nullptr);
        }

        void processWithPosition (double** channels, int numChannels, int numSamples, const Quorvex::CppModuleTimeInfo*) override
        {
            // The bookkeeping sits here rather than in render, so subclasses cannot forget it. It
            // stores a few plain numbers and a thread id and needs no heap memory.
            ++processCount;
            lastNumSamples = numSamples;
            lastProcessThread = std::this_thread::get_id();
            render (channels, numChannels, numSamples);
        }

        // Works in place: the channels hold the input on entry and the output on return.
        // Implementations must cope with fewer channels than they declare, hence the channel
        // checks in the subclasses.
        virtual void render (double** channels, int numChannels, int numSamples) = 0;

        float getValue (int index) const                      { return values[(size_t) index]; }

        // Atomic, so a test thread can read them while another thread is processing.
        std::atomic<int> prepareCount { 0 }, resetCount { 0 }, processCount { 0 }, setParameterCount { 0 };
        std::atomic<double> preparedRate { 0.0 };
        std::atomic<int> preparedBlockSize { 0 }, lastNumSamples { 0 };
        // These two are plain fields, so read them once the calls that write them are over.
        std::thread::id lastSetParameterThread, lastProcessThread;

        static inline std::atomic<int> liveInstances { 0 };

    protected:
        const char* typeId;
        std::vector<Quorvex::CppModuleParameterRow> rows;
        std::vector<int> factors;
        std::array<float, 8> values {};
    };

    //==============================================================================
    /** "qx_cppfx_testSaturator": tanh (drive x) / drive on the main pair, offered at
        2x, 4x, 8x and 16x (and a few factors the host must ignore). Tail 0.25 s. */
    class SaturatorModule final : public Module
    {
    public:
        static constexpr const char* typeIdText = "qx_cppfx_testSaturator";
        // Used as indices into values, so the order must match the rows passed to the constructor;
        // LinearModule's single row is read as values[0] instead.
        enum Parameters { drive, gain };

        SaturatorModule()
            : Module (typeIdText, { makeRow ("testSaturator/drive", "Drive", 1.0, 0.1, 20.0, 0.0),
                                    makeRow ("testSaturator/gain", "Gain", 1.0, 0.0, 2.0, 0.0) },
                      { 1, 2, 4, 6, 8, 16 })
        {}

        void render (double** channels, int numChannels, int numSamples) override
        {
            // Both values are read once per block, so the whole block uses the same settings.
            // Drive is a divisor and must stay above zero, as its row minimum of 0.1 asks.
            const auto d = (double) values[drive];
            const auto g = (double) values[gain];

            for (int ch = 0; ch < juce::jmin (2, numChannels); ++ch)
                for (int i = 0; i < numSamples; ++i)
                    channels[ch][i] = g * std::tanh (d * channels[ch][i]) / d;
        }

        // Scales with the gain, so a parameter change also changes the reported tail: 0.25 s at
        // the default gain of 1, 0.5 s at gain 2 and none at gain 0.
        double getTailLengthSeconds() const override          { return 0.25 * values[gain]; }
    };

    //==============================================================================
    /** "qx_cppfx_testLinear": like a linear-phase filter, it delays the main pair by 64
        samples at the rate it runs at (128 with "testLinear/long" on). Offered at 2x only. */
    class LinearModule final : public Module
    {
    public:
        static constexpr const char* typeIdText = "qx_cppfx_testLinear";
        // Counted at the rate the module runs at: at 2x, 64 samples last as long as 32 at the
        // host's rate, and 128 as long as 64. Both must stay below the 512 samples of the delay
        // line.
        static constexpr int shortLatency = 64, longLatency = 128;

        LinearModule()
            : Module (typeIdText, { makeRow ("testLinear/long", "Long", 0.0, 0.0, 1.0, 1.0, "toggle") }, { 2 })
        {
            // The lines get their full size here, so prepare and render never have to allocate.
            for (auto& line : lines)
                line.assign (512, 0.0);
        }

        // A delay starts empty at every preparation.
        void prepare (double sampleRate, int maximumBlockSize) override
        {
            Module::prepare (sampleRate, maximumBlockSize);

            for (auto& line : lines)
                std::fill (line.begin(), line.end(), 0.0);

            // Moves back to the start together with the cleared lines; render keeps it between 0
            // and 511.
            writePosition = 0;
        }

        void render (double** channels, int numChannels, int numSamples) override
        {
            for (int ch = 0; ch < juce::jmin (2, numChannels); ++ch)
            {
                // Each channel walks its own copy from the same start. Advancing the shared member
                // inside the channel loop would put the second channel's samples in the wrong
                // place.
                auto position = writePosition;

                for (int i = 0; i < numSamples; ++i)
                {
                    // The input must be stored before the next line overwrites it with the delayed
                    // sample.
                    lines[(size_t) ch][(size_t) position] = channels[ch][i];
                    // Adding 512 keeps the index from going negative: at position 10 with a
                    // latency of 64 it reads slot (10 - 64 + 512) % 512 = 458. The delay comes
                    // from the same method that reports the latency, so the two cannot disagree.
                    channels[ch][i] = lines[(size_t) ch][(size_t) ((position - getProcessingLatencySamples() + 512) % 512)];
                    position = (position + 1) % 512;
                }
            }

            // Advances once per block, after both channels are done, so the next block continues
            // where this one ended.
            writePosition = (writePosition + numSamples) % 512;
        }

        // Anything above 0.5 counts as on, exactly 0.5 as off. The result can change between
        // blocks without a new prepare.
        int getProcessingLatencySamples() const override      { return values[0] > 0.5f ? longLatency : shortLatency; }

    private:
        std::array<std::vector<double>, 2> lines;
        int writePosition = 0;
    };

    //==============================================================================
    /** "qx_cppfx_testOsMeter": 2 in, 3 out; writes "testOsMeter/reduction" (dB) into its
        gain-reduction channel 2; an output ceiling at "testOsMeter/ceiling". 2x and 4x. */
    class MeterModule final : public Module
    {
    public:
        static constexpr const char* typeIdText = "qx_cppfx_testOsMeter";
        enum Parameters { reduction, ceiling };

        MeterModule()
            : Module (typeIdText, { makeRow ("testOsMeter/reduction", "Reduction", 0.0, -80.0, 0.0, 0.0),
                                    makeRow ("testOsMeter/ceiling", "Ceiling", 1.0, 0.0, 1.0, 0.0) },
                      { 2, 4 })
        {}

        // The third output carries the reduction and is not audio; the channel getters below
        // return 2, its zero-based index.
        int getNumOutputChannels() const override               { return 3; }
        bool hasGainReductionOutput() const override            { return true; }
        int getGainReductionChannel() const override            { return 2; }
        int getNumOutputParameters() const override             { return 1; }
        int getOutputParameterChannel (int) const override      { return 2; }
        bool hasOutputCeiling() const override                  { return true; }

        // Separate from render, so the ceiling takes effect only if the host calls this. With a
        // ceiling of 0.5 a sample of -0.8 becomes -0.5; channel 2 is left alone so that the meter
        // value is not clipped.
        void applyOutputCeiling (double** channels, int numChannels, int numSamples, double) override
        {
            ++ceilingCount;

            for (int ch = 0; ch < juce::jmin (2, numChannels); ++ch)
                for (int i = 0; i < numSamples; ++i)
                    channels[ch][i] = juce::jlimit (-(double) values[ceiling], (double) values[ceiling], channels[ch][i]);
        }

        void render (double** channels, int numChannels, int numSamples) override
        {
            // Without a third channel there is nowhere to put the reading, so nothing is written.
            // The main pair passes through untouched in either case.
            if (numChannels > 2)
                for (int i = 0; i < numSamples; ++i)
                    channels[2][i] = values[reduction];
        }

        std::atomic<int> ceilingCount { 0 };
    };

    //==============================================================================
    /** "qx_cppfx_testPlain": no oversampling at all. */
    class PlainModule final : public Module
    {
    public:
        static constexpr const char* typeIdText = "qx_cppfx_testPlain";

        PlainModule() : Module (typeIdText, { makeRow ("testPlain/level", "Level", 1.0, 0.0, 1.0, 0.0) }, {}) {}

        // Leaves the buffer as it came, so the audio passes unchanged and the level parameter has
        // no effect on it.
        void render (double**, int, int) override {}
    };

    //==============================================================================
    struct Factory
    {
        // Returns a new instance that the caller owns, or null for a null or unknown id. A new
        // module type must be added both here and in isKnown, or the two will disagree.
        static std::unique_ptr<Quorvex::CppModuleProcessor> create (const char* typeId)
        {
            if (typeId == nullptr)                                    return nullptr;
            if (std::strcmp (typeId, SaturatorModule::typeIdText) == 0) return std::make_unique<SaturatorModule>();
            if (std::strcmp (typeId, LinearModule::typeIdText) == 0)    return std::make_unique<LinearModule>();
            if (std::strcmp (typeId, MeterModule::typeIdText) == 0)     return std::make_unique<MeterModule>();
            if (std::strcmp (typeId, PlainModule::typeIdText) == 0)     return std::make_unique<PlainModule>();
            return nullptr;
        }

        static bool isKnown (const char* typeId) noexcept
        {
            // Compares the text, not the pointers, since an id may arrive in a different buffer. A
            // null id matches nothing and gives false.
            for (const auto* known : { SaturatorModule::typeIdText, LinearModule::typeIdText,
                                       MeterModule::typeIdText, PlainModule::typeIdText })
                if (typeId != nullptr && std::strcmp (typeId, known) == 0)
                    return true;

            return false;
        }

        static bool getInfo (const juce::String& typeId, Quorvex::CppModuleInfo* info)
        {
            // Cleared before the lookup, so an unknown id leaves an empty record rather than old
            // data. The info pointer is dereferenced at once and must not be null.
            Quorvex::clearModuleRecord (*info);
            // Builds a real module just to describe it, and destroys it on return. The module
            // keeps a pointer to its own static id text, not to this string.
            const auto module = create (typeId.toRawUTF8());

            if (module == nullptr)
                return false;

            Quorvex::CppFx::fillModuleInfo (*module, *info);
            return true;
        }

        static const Quorvex::FxRack::CppModuleFactory& get()
        {
            // Built on the first call and kept until the program ends, so callers may hold on to
            // the reference.
            static const Quorvex::FxRack::CppModuleFactory factory { &isKnown, &create, &getInfo };
            return factory;
        }
    };
}
