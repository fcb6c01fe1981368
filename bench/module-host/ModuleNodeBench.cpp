/*
 * Measures the cost of wrapping a module in a node by giving the same tiny module to three
 * benchmarks: called directly, inside one node, and inside a chain of nodes in a graph. The
 * module's arithmetic is kept to one multiplication per sample, so the gap between the direct and
 * the node figures is the wrapper's share. Nodes find the module through a small factory of three
 * functions, which must agree on the one type id they accept. The node and graph runs render some
 * blocks before timing and check afterwards that the output is still finite.
 */
#include "graph/AudioGraphIOProcessor.h"
#include "module-host/CppFxModuleProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>

// What a module node costs per block around its module: the same trivial module run
// directly (processWithPosition on the block) and through a node (bypass mixer, work
// buffer check, parameter hand-over, read-outs, tail bookkeeping), double precision,
// stereo, 48 kHz.
//
// Time is per block; items_per_second counts sample frames.
//
// BM_ModuleNodesInAGraph: a graph of 32 such nodes in a chain, all switched on (on:1) or
// all switched off and settled (on:0); ns_per_node_block is what one node costs per block,
// the graph's step included: for a node switched off, its whole cost at rest.

namespace
{
    constexpr double sampleRate = 48000.0;

    /** Scales the main pair by its one parameter. */
    class TrivialModule final : public Quorvex::CppModuleProcessor
    {
    public:
        // The one id the factory functions below accept. They compare its text, not its address,
        // so a copy of the string matches too.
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
            // There is only parameter 0; for other indices info is left as it was.
            if (index != 0)
                return false;

            // Built once, on the first call, and shared by later ones. The default of 0.5 has to
            // match the initial value of level, so that module and description agree before a
            // parameter is set.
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
        // The index is ignored, as there is a single parameter.
        void setParameter (int, float value) override          { level = value; }

        void process (double** channels, int numChannels, int numSamples) override
        {
            // Channels after the main pair are left alone, and a mono call handles just the one it
            // has.
            for (int ch = 0; ch < std::min (2, numChannels); ++ch)
                for (int i = 0; i < numSamples; ++i)
                    channels[ch][i] *= level;
        }

        double level = 0.5;
    };

    // Gives the caller ownership of a new module, or nullptr for a null or unknown id.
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
        // Cleared before the id is checked, so an unknown id leaves an empty record and not the
        // details of an earlier query. info must not be null.
        Quorvex::clearModuleRecord (*info);

        if (! isTrivial (id.toRawUTF8()))
            return false;

        Quorvex::copyModuleText (info->typeId, TrivialModule::typeId);
        Quorvex::copyModuleText (info->name, "Trivial");
        // Has to match the channel counts that TrivialModule itself reports.
        info->numInputChannels = info->numOutputChannels = 2;
        return true;
    }

    // Has static lifetime, so it outlives the nodes that the benchmarks build with it.
    const Quorvex::FxRack::CppModuleFactory trivialFactory { &isTrivial, &createTrivial, &trivialInfo };

    // A sine at full scale on both channels, the second one radian ahead, so the two do not carry
    // the same samples.
    juce::AudioBuffer<double> makeSignal (int blockSize)
    {
        juce::AudioBuffer<double> block (2, blockSize);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, std::sin (0.01 * i + ch));

        return block;
    }

    // Counts sample frames, not single samples: 1000 iterations of 512 are 512,000 items, although
    // two channels were processed.
    void setItems (benchmark::State& state, int blockSize)
    {
        state.SetItemsProcessed ((int64_t) state.iterations() * blockSize);
        state.SetLabel ("2 channels");
    }

    // The baseline for BM_ModuleNode: same module, signal and block sizes, but no node in between.
    void BM_ModuleDirect (benchmark::State& state)
    {
        const auto blockSize = (int) state.range (0);
        TrivialModule module;
        module.prepare (sampleRate, blockSize);
        auto block = makeSignal (blockSize);
        Quorvex::CppModuleTimeInfo position;

        for (auto _ : state)
        {
            // The cast drops the const from JUCE's array of channel pointers to fit the module's
            // signature; the pointers themselves must not be changed through it.
            module.processWithPosition (const_cast<double**> (block.getArrayOfWritePointers()), 2, blockSize, &position);
            // The level alternates between 0.5 and 2.0, so a sample of 0.8 becomes 0.4 and then
            // 0.8 again. At a constant 0.5 the block would halve each time and sink into denormal
            // numbers after about a thousand blocks, where arithmetic can be much slower.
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
        // The cast holds because trivialFactory creates nothing but TrivialModule. The pointer is
        // used only while node is alive.
        auto* module = static_cast<TrivialModule*> (node.getModule());

        // Sixteen untimed blocks let the node get past its start before the loop measures it.
        for (int i = 0; i < 16; ++i)
            node.processBlock (block, midi);

        for (auto _ : state)
        {
            node.processBlock (block, midi);
            module->level = 1.0 / module->level;
            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        // One sample is enough as a check here: the last of the first channel. A failure marks the
        // run as an error in the report, so its time is not taken for a valid result.
        if (! std::isfinite (block.getSample (0, blockSize - 1)))
            state.SkipWithError ("the node produced a non-finite sample");

        setItems (state, blockSize);
    }
}

namespace
{
    void BM_ModuleNodesInAGraph (benchmark::State& state)
    {
        using Graph = Quorvex::ProcessorGraph;
        using IO = Graph::AudioGraphIOProcessor;
        constexpr int numNodes = 32;
        const auto switchedOn = state.range (0) != 0;
        const auto blockSize = (int) state.range (1);

        Graph graph;
        graph.setProcessingPrecision (juce::AudioProcessor::doublePrecision);
        // Starts as the graph's input and moves along the chain, always naming the node that feeds
        // the next one.
        auto previous = graph.addNode (std::make_unique<IO> (IO::audioInputNode));
        const auto out = graph.addNode (std::make_unique<IO> (IO::audioOutputNode));

        const auto connect = [&graph] (const Graph::Node::Ptr& from, const Graph::Node::Ptr& to) {
            for (int channel = 0; channel < 2; ++channel)
                graph.addConnection ({ { from->nodeID, channel }, { to->nodeID, channel } });
        };

        for (int i = 0; i < numNodes; ++i)
        {
            auto owned = std::make_unique<Quorvex::FxRack::CppFxModuleProcessor> (TrivialModule::typeId, nullptr, nullptr,
                                                                                  Quorvex::FxRack::FxModuleProcessor::ModuleHostCallbacks {},
                                                                                  trivialFactory);
            // Switched while the node is still outside the graph and before prepareToPlay, so the
            // chain is prepared with its nodes in the wanted state. The value is normalised: 1 is
            // on, 0 is off.
            owned->getEnabledParameter()->setValueNotifyingHost (switchedOn ? 1.0f : 0.0f);
            // owned is empty after the move; from here on the node is reached through the graph's
            // pointer.
            auto node = graph.addNode (std::move (owned));
            connect (previous, node);
            previous = node;
        }

        connect (previous, out);
        graph.prepareToPlay (sampleRate, blockSize);

        auto block = makeSignal (blockSize);
        juce::MidiBuffer midi;

        // Fades over, warm-ups done: the nodes that are off are at rest.
        for (int i = 0; i < 64; ++i)
            graph.processBlock (block, midi);

        const auto start = std::chrono::steady_clock::now();

        for (auto _ : state)
        {
            graph.processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        // 1000 blocks in 3.2 ms give 3,200,000 / (1000 * 32) = 100 ns. The lower bound of 1
        // prevents a division by zero when no iteration ran.
        state.counters["ns_per_node_block"] = elapsed.count() / ((double) std::max<int64_t> (1, (int64_t) state.iterations()) * numNodes);

        if (! std::isfinite (block.getSample (0, blockSize - 1)))
            state.SkipWithError ("the graph produced a non-finite sample");

        setItems (state, blockSize);
    }
}

// Two block sizes help tell the fixed cost per block from the cost that grows with the samples.
// Compare each size with the same one of BM_ModuleNode.
BENCHMARK (BM_ModuleDirect)->ArgName ("block")->Arg (64)->Arg (512);
BENCHMARK (BM_ModuleNode)->ArgName ("block")->Arg (64)->Arg (512);
// The product yields two runs, off and on, both with blocks of 32 frames; such short blocks make
// the fixed cost of a node stand out.
BENCHMARK (BM_ModuleNodesInAGraph)->ArgNames ({ "on", "block" })->ArgsProduct ({ { 0, 1 }, { 32 } });
