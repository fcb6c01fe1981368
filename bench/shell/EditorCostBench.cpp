#include "shell/TheDrovaneProcessor.h"
#include "support/BenchHome.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include <malloc.h>
#include <time.h>

// What the plug-in's editor costs on the product (the built-in rack and canvas):
//
//   ProductEditorFirstPaint  the editor made by createEditor until its first paint is done:
//                            screen:0 paints it into an image, screen:1 puts it in a window
//                            and waits for the window's first paint. Goal: under 150 ms.
//   ProductEditorHeap        the heap the open, painted editor holds (heap_mb: bytes in use
//                            from the allocator, the canvas's unpacked assets included) and
//                            what it leaves behind once closed (left_kb).
//   ProductEditorIdle        an open editor on screen for two seconds, audio:1 with the audio
//                            running in real time on a thread of its own (a sine, so the meters
//                            move), audio:0 with no audio at all: msg_cpu_pct is the message
//                            thread's CPU time as a share of one core, paints_per_second counts
//                            the editor's paints. Goal: under 2 %.

#if JUCE_LINUX
namespace juce
{
    // JUCE's own step of the message loop (in juce_events): dispatches one event, or
    // sleeps in poll() until one comes.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
#endif

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    /** Two seconds, or QELTA_BENCH_IDLE_SECONDS when set (a longer window to profile). */
    int idleMilliseconds()
    {
        const auto seconds = juce::SystemStats::getEnvironmentVariable ("QELTA_BENCH_IDLE_SECONDS", "2").getDoubleValue();
        return juce::jlimit (100, 600000, juce::roundToInt (seconds * 1000.0));
    }

    /** Runs the message loop for a while the way a host's message thread does: asleep until
        an event comes. (runDispatchLoopUntil wakes every millisecond to look at the clock,
        which would be measured as the editor's cost.) */
    void runMessageLoopAsAHost (int milliseconds)
    {
       #if JUCE_LINUX
        struct WakeUp : juce::Timer
        {
            void timerCallback() override { stopTimer(); }
        } wakeUp;

        wakeUp.startTimer (milliseconds);
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        while (juce::Time::getMillisecondCounter() < end)
            juce::dispatchNextMessageOnSystemQueue (false);
       #else
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
       #endif
    }

    double heapInUse()
    {
        const auto info = mallinfo2();
        return (double) info.uordblks + (double) info.hblkhd;
    }

    double threadCpuSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
    }

    /** Counts the paints of the editor it covers (it lies on top and takes no clicks). */
    struct PaintCounter : juce::Component
    {
        PaintCounter() { setInterceptsMouseClicks (false, false); }
        void paint (juce::Graphics&) override { ++paints; }
        std::atomic<int> paints { 0 };
    };

    void coverWith (juce::Component& editor, PaintCounter& counter)
    {
        editor.addAndMakeVisible (counter);
        counter.setBounds (editor.getLocalBounds());
    }

    void putOnScreen (juce::Component& editor)
    {
        editor.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor.setTopLeftPosition (10, 10);
        editor.setVisible (true);
    }

    /** A host's audio thread: the processor renders a sine block by block at the pace of
        real time until stopped. */
    class AudioThread
    {
    public:
        explicit AudioThread (juce::AudioProcessor& processorToRun) : processor (processorToRun)
        {
            thread = std::thread ([this] { run(); });
        }

        ~AudioThread()
        {
            running = false;
            thread.join();
        }

    private:
        void run()
        {
            juce::AudioBuffer<float> buffer (juce::jmax (2, processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()),
                                             blockSize);
            juce::MidiBuffer midi;
            const auto period = std::chrono::duration<double> (blockSize / sampleRate);
            auto next = std::chrono::steady_clock::now();
            double phase = 0.0;

            while (running)
            {
                buffer.clear();

                for (int i = 0; i < blockSize; ++i)
                {
                    const auto sample = (float) (0.25 * std::sin (phase));
                    phase = std::fmod (phase + 2.0 * juce::MathConstants<double>::pi * 220.0 / sampleRate,
                                       2.0 * juce::MathConstants<double>::pi);
                    buffer.setSample (0, i, sample);
                    buffer.setSample (1, i, sample);
                }

                processor.processBlock (buffer, midi);
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
                std::this_thread::sleep_until (next);
            }
        }

        juce::AudioProcessor& processor;
        std::atomic<bool> running { true };
        std::thread thread;
    };
}

static void ProductEditorFirstPaint (benchmark::State& benchState)
{
    const BenchHome home;
    Quorvex::TheDrovaneProcessor processor;
    const bool onScreen = benchState.range (0) != 0;

    for (auto _ : benchState)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

        if (onScreen)
        {
            PaintCounter counter;
            coverWith (*editor, counter);
            putOnScreen (*editor);

            // The bound only guards against a hang.
            const auto deadline = juce::Time::getMillisecondCounter() + 10000;

            while (counter.paints == 0 && juce::Time::getMillisecondCounter() < deadline)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

            benchState.PauseTiming();
            editor->removeChildComponent (&counter);
            editor.reset();
            benchState.ResumeTiming();
        }
        else
        {
            auto image = editor->createComponentSnapshot (editor->getLocalBounds());
            benchmark::DoNotOptimize (image.getWidth());
            benchState.PauseTiming();
            editor.reset();
            benchState.ResumeTiming();
        }
    }
}
BENCHMARK (ProductEditorFirstPaint)->ArgName ("screen")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

static void ProductEditorHeap (benchmark::State& benchState)
{
    const BenchHome home;
    Quorvex::TheDrovaneProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    double held = 0.0, left = 0.0;

    for (auto _ : benchState)
    {
        const auto before = heapInUse();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto image = editor->createComponentSnapshot (editor->getLocalBounds());
        held = heapInUse() - before - (double) image.getWidth() * image.getHeight() * 4.0;
        image = {};
        editor.reset();
        left = heapInUse() - before;
    }

    benchState.counters["heap_mb"] = held / (1024.0 * 1024.0);
    benchState.counters["left_kb"] = left / 1024.0;
    processor.releaseResources();
}
BENCHMARK (ProductEditorHeap)->Unit (benchmark::kMillisecond)->Iterations (3);

static void ProductEditorIdle (benchmark::State& benchState)
{
    const BenchHome home;
    Quorvex::TheDrovaneProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    PaintCounter counter;
    coverWith (*editor, counter);
    putOnScreen (*editor);

    double cpu = 0.0, wall = 0.0;
    int paints = 0;

    {
        std::optional<AudioThread> audio;

        if (benchState.range (0) != 0)
            audio.emplace (processor);

        // Let the window appear, draw and the meters fill.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);

        for (auto _ : benchState)
        {
            counter.paints = 0;
            const auto cpuBefore = threadCpuSeconds();
            const auto start = juce::Time::getMillisecondCounterHiRes();
            runMessageLoopAsAHost (idleMilliseconds());
            wall += (juce::Time::getMillisecondCounterHiRes() - start) * 1.0e-3;
            cpu += threadCpuSeconds() - cpuBefore;
            paints += counter.paints;
        }
    }

    benchState.counters["msg_cpu_pct"] = wall > 0.0 ? 100.0 * cpu / wall : 0.0;
    benchState.counters["paints_per_second"] = wall > 0.0 ? paints / wall : 0.0;
    editor->removeChildComponent (&counter);
    editor.reset();
    processor.releaseResources();
}
BENCHMARK (ProductEditorIdle)->ArgName ("audio")->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond)->Iterations (1);
