/*
 * Times the two ends of a send and receive pair separately. For the receiving end, a whole
 * processor is built, its rack is emptied and given one row with a send and one with a receive,
 * and the receive node alone is run in the timed loop. The publishing end is timed on a send
 * object that stands by itself. Both take their input from the same signal builder and report
 * through the same counter function, which needs the elapsed wall time of the finished loop.
 */
#include "shell/TheDrovaneProcessor.h"
#include "rack/Processor.h"
#include "module-host/CppFxModuleProcessor.h"
#include "module-host/sidechain/SidechainInput.h"
#include "core/ModuleCatalogue.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

// Routing between rows, double precision, stereo, 48 kHz, blocks of 128:
//
//   SidechainNodeReadingASend/0   a receive node with "No Input" (its sidechain pair cleared)
//   SidechainNodeReadingASend/1   the same node reading a published send: try-lock, map
//                                 look-up, two copies, gain ramp, latency-compensation delay
//   SendBusPublish                the send bus taking one block (copy of channels 2 and 3)
//
// Counters: ns_per_sample (wall time per sample frame); items_per_second counts frames.

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 128;

    using Clock = std::chrono::steady_clock;

    juce::AudioBuffer<double> makeSignal (int numChannels)
    {
        juce::AudioBuffer<double> block (numChannels, blockSize);

        // The channel number is added to the phase in radians, so no two channels carry the same
        // samples.
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, 0.25 * std::sin (0.01 * i + ch));

        return block;
    }

    void setCounters (benchmark::State& state, Clock::duration elapsed)
    {
        const auto frames = (double) state.iterations() * blockSize;
        state.SetItemsProcessed ((int64_t) frames);
        // Wall time divided by frames: 1000 iterations are 128000 frames, so 1.28 ms elapsed gives
        // 10 ns per sample. With no frames the counter is zero instead of a division by zero.
        state.counters["ns_per_sample"] = frames > 0.0 ? std::chrono::duration<double, std::nano> (elapsed).count() / frames : 0.0;
    }

    void SidechainNodeReadingASend (benchmark::State& state)
    {
        const auto readsSend = state.range (0) != 0;

        Quorvex::TheDrovaneProcessor processor;
        processor.prepareToPlay (sampleRate, blockSize);

        auto& rack = *processor.getRack();
        // Starts from an empty rack, so the rows added at 0 and 1 are the only ones.
        rack.removeAllRows();

        auto* sendNode = dynamic_cast<Quorvex::FxRack::CppFxModuleProcessor*> (rack.addRow (0)->appendFxNode (Quorvex::ModuleTypeId::send));
        auto* receiveNode = dynamic_cast<Quorvex::FxRack::CppFxModuleProcessor*> (rack.addRow (1)->appendFxNode (Quorvex::ModuleTypeId::receive));

        // A dynamic_cast gives null when the appended node is missing or of another type, so both
        // pointers are checked before use, along with the sidechain input that the selection below
        // relies on.
        if (sendNode == nullptr || receiveNode == nullptr || receiveNode->getSidechainInput() == nullptr)
        {
            state.SkipWithError ("no send or receive node");
            return;
        }

        if (readsSend)
            receiveNode->getSidechainInput()->selectSource (sendNode->getSend()->getUuid());

        // The send publishes one block, which the receive reads at every block.
        auto sendBlock = makeSignal (4);
        juce::MidiBuffer midi;
        // Called on the send itself and outside the timed loop, so the cost of publishing does not
        // enter the receive figures.
        sendNode->getSend()->processBlock (sendBlock, midi);

        const auto signal = makeSignal (2);
        juce::AudioBuffer<double> block (2, blockSize);

        // Sixteen untimed blocks, 2048 frames or about 43 ms, let the node get past its first
        // blocks before the clock starts.
        for (int i = 0; i < 16; ++i)
        {
            block.makeCopyOf (signal, true);
            receiveNode->processBlock (block, midi);
        }

        const auto start = Clock::now();

        for (auto _ : state)
        {
            // Restores the same input for each block. The true argument avoids reallocating, which
            // keeps memory allocation out of the measured time.
            block.makeCopyOf (signal, true);
            receiveNode->processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        setCounters (state, Clock::now() - start);
        state.SetLabel (readsSend ? "reading a send" : "no input");
        rack.removeAllRows();
    }

    void SendBusPublish (benchmark::State& state)
    {
        Quorvex::extdsp_Send send;
        send.prepareToPlay (sampleRate, blockSize);

        auto block = makeSignal (4);
        juce::MidiBuffer midi;
        const auto start = Clock::now();

        for (auto _ : state)
        {
            send.processBlock (block, midi);
            // Marks the send's own buffer as used, not the input block, so the compiler cannot
            // discard the writes being measured.
            benchmark::DoNotOptimize (send.buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        setCounters (state, Clock::now() - start);
    }
}

// Argument 0 leaves the source unselected and 1 selects the send; the difference between the two
// is the cost of reading it.
BENCHMARK (SidechainNodeReadingASend)->Arg (0)->Arg (1);
BENCHMARK (SendBusPublish);
