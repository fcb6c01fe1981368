/*
 * Measures one saturator twice over: in a plain node, and in nodes that run it at a chosen
 * oversampling factor and filter. A factory of three free functions hands the node its module,
 * which reports oversampling support or not depending on the type id it was asked for. Each
 * benchmark builds a node, prepares it and passes it to a shared loop that refills a block from a
 * precomputed signal and processes it in place. Filter and factor are set before the node is
 * prepared, and the timing starts only once the requested processor is confirmed.
 */
#include "module-host/CppFxModuleProcessor.h"
#include "module-host/oversampling/CppOversamplingSwitcher.h"
#include "module-host/oversampling/OversamplingParameters.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

// What oversampling costs a module node: a tanh saturator run through its node at 1x
// (the switcher's pass-through stage), 2x, 4x, 8x and 16x with either filter, against
// the same saturator in a node without oversampling. 48 kHz, blocks of 128, stereo.
//
// Time is per block; items_per_second counts sample frames; "latency" is the node's
// reported latency in samples at 48 kHz.

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 128;

    /** tanh (drive x) / drive on the main pair; "benchTanh" has no oversampling. */
    class TanhModule final : public Quorvex::CppModuleProcessor
    {
    public:
        static constexpr const char* oversampledId = "qx_cppfx_benchTanhOversampled";
        static constexpr const char* plainId = "qx_cppfx_benchTanh";

        // The flag is fixed for the object's life, so the type id and the oversampling support it
        // reports cannot drift apart.
        explicit TanhModule (bool withOversamplingToUse) : withOversampling (withOversamplingToUse) {}

        const char* getTypeId() const override                { return withOversampling ? oversampledId : plainId; }
        const char* getName() const override                  { return "Tanh"; }
        const char* getCategory() const override              { return "Saturation"; }
        int getNumInputChannels() const override              { return 2; }
        int getNumOutputChannels() const override             { return 2; }
        bool hasSidechainInput() const override               { return false; }
        int getSidechainLeftChannel() const override          { return -1; }
        int getSidechainRightChannel() const override         { return -1; }
        bool supportsOversampling() const override            { return withOversampling; }
        int getNumOversamplingFactors() const override        { return 4; }
        // Indices 0 to 3 give 2, 4, 8 and 16. 1x is not in this list, although the benchmark's
        // exponent 0 selects it.
        int getOversamplingFactor (int index) const override  { return 2 << index; }
        int getNumParameters() const override                 { return 1; }

        bool getParameterInfo (int index, Quorvex::CppModuleParameterInfo* info) const override
        {
            if (index != 0)
                return false;

            // The lambda runs once, on the first valid call, and later calls copy from the same
            // row. The minimum of 0.1 keeps the declared range clear of zero, which process
            // divides by.
            static const auto row = []
            {
                Quorvex::CppModuleParameterRow r {};
                r.paramId = "tanh/drive";
                r.name = "Drive";
                r.defaultValue = 4.0;
                r.minimum = 0.1;
                r.maximum = 20.0;
                return r;
            }();

            copyParameterInfo (info, &row);
            return true;
        }

        void prepare (double, int) override {}
        void reset() override {}
        void setParameter (int, float value) override          { drive = value; }

        // Works in place on at most two channels and leaves further ones untouched. Dividing by
        // the drive keeps the gain near one for small signals and bounds the output to 1 / drive:
        // at the default of 4, an input of 0.5 gives tanh (2) / 4, about 0.241.
        void process (double** channels, int numChannels, int numSamples) override
        {
            for (int ch = 0; ch < std::min (2, numChannels); ++ch)
                for (int i = 0; i < numSamples; ++i)
                    channels[ch][i] = std::tanh (drive * channels[ch][i]) / drive;
        }

        double drive = 4.0;

    private:
        const bool withOversampling;
    };

    bool isTanh (const char* id) noexcept
    {
        // The null test has to come first, because strcmp on a null pointer is undefined.
        return id != nullptr && (std::strcmp (id, TanhModule::oversampledId) == 0 || std::strcmp (id, TanhModule::plainId) == 0);
    }

    std::unique_ptr<Quorvex::CppModuleProcessor> createTanh (const char* id)
    {
        // isTanh has already ruled out null and foreign ids, so the second comparison only picks
        // between the two variants. An unknown id gives an empty pointer.
        return isTanh (id) ? std::make_unique<TanhModule> (std::strcmp (id, TanhModule::oversampledId) == 0) : nullptr;
    }

    // Fills the record from a temporary module, so the ids and factors match what a created one
    // reports. The record must not be null; it is cleared before the id is checked, so a false
    // return leaves no stale fields behind.
    bool tanhInfo (const juce::String& id, Quorvex::CppModuleInfo* info)
    {
        Quorvex::clearModuleRecord (*info);

        if (! isTanh (id.toRawUTF8()))
            return false;

        const TanhModule module (id == TanhModule::oversampledId);
        Quorvex::copyModuleText (info->typeId, module.getTypeId());
        Quorvex::copyModuleText (info->name, module.getName());
        info->numInputChannels = info->numOutputChannels = 2;
        info->supportsOversampling = module.supportsOversampling() ? 1 : 0;

        if (info->supportsOversampling != 0)
        {
            info->numOversamplingFactors = module.getNumOversamplingFactors();

            for (int i = 0; i < info->numOversamplingFactors; ++i)
                info->oversamplingFactors[i] = module.getOversamplingFactor (i);
        }

        return true;
    }

    const Quorvex::FxRack::CppModuleFactory tanhFactory { &isTanh, &createTanh, &tanhInfo };

    /** A second of two sines, copied in before each block. */
    struct Source
    {
        Source() : signal (2, (int) sampleRate)
        {
            for (int i = 0; i < signal.getNumSamples(); ++i)
            {
                signal.setSample (0, i, 0.5 * std::sin (0.0288 * i));
                signal.setSample (1, i, 0.5 * std::cos (0.0291 * i));
            }
        }

        // Copies the next block and wraps before a read would pass the end. With 48000 samples and
        // blocks of 128, exactly 375 blocks fit, so the whole signal is used before the offset
        // returns to zero.
        void fill (juce::AudioBuffer<double>& block)
        {
            if (offset + blockSize > signal.getNumSamples())
                offset = 0;

            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, signal, ch, offset, blockSize);

            offset += blockSize;
        }

        juce::AudioBuffer<double> signal;
        int offset = 0;
    };

    void runNode (benchmark::State& state, Quorvex::FxRack::CppFxModuleProcessor& node)
    {
        Source source;
        juce::AudioBuffer<double> block (2, blockSize);
        juce::MidiBuffer midi;

        // Runs 64 blocks, 8192 samples or about 171 ms, before timing, so that start-up behaviour
        // stays out of the result.
        for (int b = 0; b < 64; ++b)
        {
            source.fill (block);
            node.processBlock (block, midi);
        }

        for (auto _ : state)
        {
            // The node overwrites the block, so it is refilled every time; otherwise the saturator
            // would be fed its own output. The copy is timed too, equally in the plain and the
            // oversampled runs.
            source.fill (block);
            node.processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        // Checked after the loop so that it costs no measured time. It looks at one sample, the
        // last one of the left channel in the final block.
        if (! std::isfinite (block.getSample (0, blockSize - 1)))
            state.SkipWithError ("the node produced a non-finite sample");

        state.SetItemsProcessed ((int64_t) state.iterations() * blockSize);
    }

    void BM_SaturatorNodeWithoutOversampling (benchmark::State& state)
    {
        Quorvex::FxRack::CppFxModuleProcessor node (TanhModule::plainId, nullptr, nullptr, {}, tanhFactory);
        node.prepareToPlay (sampleRate, blockSize);
        runNode (state, node);
        state.SetLabel ("plain node, 128 frames");
    }

    /** range (0): the exponent (0 = 1x ... 4 = 16x); range (1): 1 polyphase IIR, 0 FIR. */
    void BM_SaturatorNodeOversampled (benchmark::State& state)
    {
        const auto exponent = (int) state.range (0);
        const auto filter = (int) state.range (1);

        Quorvex::FxRack::CppFxModuleProcessor node (TanhModule::oversampledId, nullptr, nullptr, {}, tanhFactory);

        // Offline the processor is built at once, with no warm-up or fade to wait for.
        node.setNonRealtime (true);
        node.getOversamplingSwitcher()->setFilterType (filter);
        auto* factor = node.getOversamplingParameter();
        // setValueNotifyingHost takes a normalised value, so the exponent is first converted from
        // the parameter's own range.
        factor->setValueNotifyingHost (factor->convertTo0to1 ((float) exponent));
        node.prepareToPlay (sampleRate, blockSize);

        const auto current = node.getOversamplingSwitcher()->getCurrentProcessor();

        // Without this check, a node still running at another factor would be timed and labelled
        // as the requested one. Returning here skips the measuring loop altogether.
        if (current == nullptr || current->exponent != exponent)
        {
            state.SkipWithError ("the processor for the factor was not built");
            return;
        }

        runNode (state, node);
        state.counters["latency"] = node.getLatencySamples();
        // The shift turns the exponent into the factor, so 3 is labelled 8x.
        state.SetLabel (juce::String (1 << exponent).toStdString() + "x " + (filter == 0 ? "FIR" : "IIR"));
    }
}

BENCHMARK (BM_SaturatorNodeWithoutOversampling);
// The product of five exponents and two filter values gives ten runs.
BENCHMARK (BM_SaturatorNodeOversampled)
    ->ArgNames ({ "exponent", "iir" })
    ->ArgsProduct ({ { 0, 1, 2, 3, 4 }, { 1, 0 } });
