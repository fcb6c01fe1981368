// Instances of the product rendering the same input in real time, each on its own thread
// and paced like a host's audio callback, while threads that never sleep keep every core
// of the machine busy: the message thread, the instances and the product's own threads
// are preempted at any point. The instances must still agree sample for sample.

#include "shell/TheDrovaneProcessor.h"
#include "support/MessageLoop.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using Quorvex::TheDrovaneProcessor;

/** Threads that spin until told to stop. */
class BusyThreads
{
public:
    explicit BusyThreads (int count)
    {
        for (int i = 0; i < count; ++i)
            threads.emplace_back ([this]
            {
                volatile double x = 1.0;

                while (! stop.load (std::memory_order_relaxed))
                    for (int k = 0; k < 1000; ++k)
                        x = x * 1.0000001 + 1.0e-9;
            });
    }

    ~BusyThreads()
    {
        stop = true;

        for (auto& thread : threads)
            thread.join();
    }

private:
    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;
};

struct Instance
{
    TheDrovaneProcessor processor;
    juce::AudioBuffer<float> output;
    std::thread thread;
};

TEST (RealtimeOverload, InstancesRenderingTheSameInputAgreeSampleForSample)
{
    // Sixteen instances in blocks of 64 and two spinning threads per core: far more than
    // the machine does in real time, on two cores as on many.
    const auto cores = (int) juce::jmax (1u, std::thread::hardware_concurrency());
    constexpr int numInstances = 16;
    constexpr int blockSize = 64;
    constexpr double sampleRate = 48000.0;
    constexpr double seconds = 3.0;

    const auto input = QeltaTest::makeSungPhrase (sampleRate, seconds, -18.0);
    const auto numBlocks = input.getNumSamples() / blockSize;

    std::vector<std::unique_ptr<Instance>> instances;

    for (int i = 0; i < numInstances; ++i)
    {
        auto instance = std::make_unique<Instance>();
        instance->processor.prepareToPlay (sampleRate, blockSize);
        instance->output.setSize (2, numBlocks * blockSize);
        instance->output.clear();
        instances.push_back (std::move (instance));
    }

    std::atomic<int> running { numInstances };
    const auto blockDuration = std::chrono::duration<double> ((double) blockSize / sampleRate);

    {
        const BusyThreads busy (2 * cores);
        const auto start = std::chrono::steady_clock::now();

        for (auto& instance : instances)
        {
            instance->thread = std::thread ([&, which = instance.get()]
            {
                juce::AudioBuffer<float> block (2, blockSize);
                juce::MidiBuffer midi;

                for (int b = 0; b < numBlocks; ++b)
                {
                    // Each block is due when its predecessor's time has passed; a late
                    // instance goes on at once.
                    std::this_thread::sleep_until (start + std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockDuration * b));

                    for (int c = 0; c < 2; ++c)
                        block.copyFrom (c, 0, input, c, b * blockSize, blockSize);

                    which->processor.processBlock (block, midi);
                    midi.clear();

                    for (int c = 0; c < 2; ++c)
                        which->output.copyFrom (c, b * blockSize, block, c, 0, blockSize);
                }

                --running;
            });
        }

        // The message thread does its usual work meanwhile, just as late as everything else.
        QeltaTest::pumpMessagesUntil ([&] { return running.load() == 0; }, 300000);

        for (auto& instance : instances)
            instance->thread.join();
    }

    const auto& reference = instances.front()->output;
    ASSERT_GT (reference.getRMSLevel (0, 0, reference.getNumSamples()), 1.0e-3f);

    for (size_t i = 1; i < instances.size(); ++i)
    {
        const auto& other = instances[i]->output;
        float largest = 0.0f;
        int first = -1;

        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < reference.getNumSamples(); ++n)
            {
                const auto d = std::abs (reference.getSample (c, n) - other.getSample (c, n));

                if (d > 0.0f && (first < 0 || n < first))
                    first = n;

                largest = std::max (largest, d);
            }

        EXPECT_EQ (largest, 0.0f) << "instance " << i << " differs by up to " << largest << " from "
                                  << (first / sampleRate) << " s";
    }
}

} // namespace
