#include "module-host/CppFxModuleProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

// What a module node costs per block around its module: the same trivial module run
// directly (processWithPosition on the block) and through a node (bypass mixer, work
// buffer check, parameter hand-over, read-outs, tail bookkeeping), double precision,
// stereo, 48 kHz.
//
// Time is per block; items_per_second counts sample frames.

namespace
{
    constexpr double sampleRate = 48000.0;

    /** Scales the main pair by its one parameter. */
    class TrivialModule final : public Quorvex::CppModuleProcessor
    {
    public:
        static constexpr const char* typeId = "qx_cppfx_benchTrivial";

        const char* getTypeId() const override                { return typeId; }
        const char* getName() const override                  { return "Trivial"; }
        const char* getCategory() const override              { return "Utility"; }
        int getNumInputChannels() const override              { return 2; }
        int getNumOutputChannels() const override             { return 2; }
        bool hasSidechainInput() const override               { return false; }
        int getSidechainLeftChannel() const override          { return -1; }
        int getSidechainRightChannel() const override         { return -1; }
        int getNumParameters() const override                 { return 1; }

        bool getParameterInfo (int index, Quorvex::CppModuleParameterInfo* info) const override
        {
            if (index != 0)
                return false;

            static const auto row = []
            {
                Quorvex::CppModuleParameterRow r {};
                r.paramId = "trivial/level";
                r.name = "Level";
                r.defaultValue = 0.5;
                r.maximum = 1.0;
                return r;
            }();

            copyParameterInfo (info, &row);
            return true;
        }

        void prepare (double, int) override {}
        void reset() override {}
        void setParameter (int, float value) override          { level = value; }

        void process (double** channels, int numChannels, int numSamples) override
        {
            for (int ch = 0; ch < std::min (2, numChannels); ++ch)
                for (int i = 0; i < numSamples; ++i)
                    channels[ch][i] *= level;
        }

        double level = 0.5;
    };

    std::unique_ptr<Quorvex::CppModuleProcessor> createTrivial (const char* id)
    {
        return id != nullptr && std::strcmp (id, TrivialModule::typeId) == 0 ? std::make_unique<TrivialModule>() : nullptr;
    }

    bool isTrivial (const char* id) noexcept
    {
        return id != nullptr && std::strcmp (id, TrivialModule::typeId) == 0;
    }

    bool trivialInfo (const juce::String& id, Quorvex::CppModuleInfo* info)
    {
        Quorvex::clearModuleRecord (*info);

        if (! isTrivial (id.toRawUTF8()))
            return false;

        Quorvex::copyModuleText (info->typeId, TrivialModule::typeId);
        Quorvex::copyModuleText (info->name, "Trivial");
        info->numInputChannels = info->numOutputChannels = 2;
        return true;
    }

    const Quorvex::FxRack::CppModuleFactory trivialFactory { &isTrivial, &createTrivial, &trivialInfo };

    juce::AudioBuffer<double> makeSignal (int blockSize)
    {
        juce::AudioBuffer<double> block (2, blockSize);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, std::sin (0.01 * i + ch));

        return block;
    }

    void setItems (benchmark::State& state, int blockSize)
    {
        state.SetItemsProcessed ((int64_t) state.iterations() * blockSize);
        state.SetLabel ("2 channels");
    }

    void BM_ModuleDirect (benchmark::State& state)
    {
        const auto blockSize = (int) state.range (0);
        TrivialModule module;
        module.prepare (sampleRate, blockSize);
        auto block = makeSignal (blockSize);
        Quorvex::CppModuleTimeInfo position;

        for (auto _ : state)
        {
            module.processWithPosition (const_cast<double**> (block.getArrayOfWritePointers()), 2, blockSize, &position);
            module.level = 1.0 / module.level;   // keeps the signal bounded
            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        setItems (state, blockSize);
    }

    void BM_ModuleNode (benchmark::State& state)
    {
        const auto blockSize = (int) state.range (0);
        Quorvex::FxRack::CppFxModuleProcessor node (TrivialModule::typeId, nullptr, nullptr, {}, trivialFactory);
        node.prepareToPlay (sampleRate, blockSize);

        auto block = makeSignal (blockSize);
        juce::MidiBuffer midi;
        auto* module = static_cast<TrivialModule*> (node.getModule());

        for (int i = 0; i < 16; ++i)
            node.processBlock (block, midi);

        for (auto _ : state)
        {
            node.processBlock (block, midi);
            module->level = 1.0 / module->level;
            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        if (! std::isfinite (block.getSample (0, blockSize - 1)))
            state.SkipWithError ("the node produced a non-finite sample");

        setItems (state, blockSize);
    }
}

BENCHMARK (BM_ModuleDirect)->ArgName ("block")->Arg (64)->Arg (512);
BENCHMARK (BM_ModuleNode)->ArgName ("block")->Arg (64)->Arg (512);
