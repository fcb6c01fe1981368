#include "shell/EditorTestSupport.h"
#include "shell/TheDrovaneProcessor.h"

#include "rack/Processor.h"
#include "support/FormatClient.h"
#include "support/MessageLoop.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

// The bypass of the plug-in as an LV2. JUCE's LV2 client writes the host's lv2:enabled port
// into the processor's bypass before every block, whether the port changed or not, and then
// renders the block: these tests drive the processor the same way. The editor's switch is
// the plug-in's bypass parameter, as in the other formats.

namespace
{
using Quorvex::TheDrovaneProcessor;

constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr double pi = 3.14159265358979323846;

class Lv2Bypass : public QeltaTest::EditorFixture
{
protected:
    static void SetUpTestSuite()
    {
        processor = QeltaTest::makeAsClientOf<TheDrovaneProcessor> (juce::AudioProcessor::wrapperType_LV2);
    }

    static void TearDownTestSuite() { processor.reset(); }

    void SetUp() override
    {
        processor->prepareToPlay (rate, blockSize);
        latency = processor->getLatencySamples();
        hostEnabled = true;
        editorSwitch()->setValueNotifyingHost (0.0f);
        renderBlocks (blocksFor (1.0));
    }

    void TearDown() override
    {
        hostEnabled = true;
        renderBlocks (2);
        editorSwitch()->setValueNotifyingHost (0.0f);
        QeltaTest::pumpMessages();
    }

    /** The plug-in's own bypass: the parameter the editor's switch is bound to. */
    static juce::AudioProcessorParameter* editorSwitch()
    {
        for (auto* parameter : processor->getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter); withId != nullptr && withId->paramID == "bypass")
                return parameter;

        return nullptr;
    }

    double input (long long position) const
    {
        return position < 0 ? 0.0 : 0.25 * std::sin (2.0 * pi * 440.0 * (double) position / rate);
    }

    /** One block as JUCE's LV2 client renders it: the port into the processor's bypass, then
        the block. Returns how far the output strays from the input, late by the latency. */
    double renderBlock()
    {
        for (int i = 0; i < blockSize; ++i)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, (float) input (position + i));

        processor->getBypassParameter()->setValueNotifyingHost (hostEnabled ? 0.0f : 1.0f);
        processor->processBlock (block, midi);

        double stray = 0.0;

        for (int i = 0; i < blockSize; ++i)
            stray = juce::jmax (stray, std::abs ((double) block.getSample (0, i) - input (position + i - latency)));

        position += blockSize;
        return stray;
    }

    /** Renders the blocks; returns the largest stray of the last quarter of them. */
    double renderBlocks (int numBlocks)
    {
        double stray = 0.0;

        for (int b = 0; b < numBlocks; ++b)
        {
            const auto blockStray = renderBlock();

            if (b >= numBlocks - juce::jmax (1, numBlocks / 4))
                stray = juce::jmax (stray, blockStray);
        }

        return stray;
    }

    static int blocksFor (double seconds) { return (int) std::ceil (seconds * rate / blockSize); }

    static inline std::unique_ptr<TheDrovaneProcessor> processor;
    juce::AudioBuffer<float> block { 2, blockSize };
    juce::MidiBuffer midi;
    long long position = 0;
    int latency = 0;
    bool hostEnabled = true;
};

/** Records the values a parameter tells its listeners, and on which thread. */
struct SwitchListener : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float value) override
    {
        values.push_back (value);
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
    }

    void parameterGestureChanged (int, bool) override {}

    std::vector<float> values;
    bool onMessageThread = true;
};

//==============================================================================
TEST_F (Lv2Bypass, TheHostSwitchIsNoSecondParameter)
{
    auto* own = editorSwitch();
    ASSERT_NE (own, nullptr);
    ASSERT_NE (processor->getBypassParameter(), nullptr);

    // The host's port has a switch of its own, in no list: the plug-in lists one bypass.
    EXPECT_NE (processor->getBypassParameter(), own);
    EXPECT_FALSE (processor->getParameters().contains (processor->getBypassParameter()));
    EXPECT_EQ (processor->getBypassParameter()->getName (100), "Bypass");

    // The other formats' hosts drive the plug-in's own bypass.
    TheDrovaneProcessor vst3;
    EXPECT_EQ (vst3.getBypassParameter(), vst3.getParameters()[0]);
}

TEST_F (Lv2Bypass, TheEditorsSwitchAndTheHostsPortAreOneSwitchTheLastChangeWins)
{
    // Each step: the port, or the editor's switch, changes; the blocks that follow restate
    // the port every time, as the client does. Then the bypass and the sound are checked.
    struct Step
    {
        const char* what;
        bool hostEnabled;
        float editorSets; // < 0: the editor does nothing
        bool bypassed;
    };

    const Step steps[] {
        { "the editor bypasses; the port stays on", true, 1.0f, true },
        { "the editor switches back on", true, 0.0f, false },
        { "the host bypasses by its port", false, -1.0f, true },
        { "the editor switches on while the port stays off", false, 0.0f, false },
        { "the editor bypasses again, the port still off", false, 1.0f, true },
        { "the host's port comes on", true, -1.0f, false },
    };

    SwitchListener listener;
    editorSwitch()->addListener (&listener);

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);

        hostEnabled = step.hostEnabled;

        if (step.editorSets >= 0.0f)
            editorSwitch()->setValueNotifyingHost (step.editorSets);

        const auto stray = renderBlocks (blocksFor (1.0));
        EXPECT_EQ (editorSwitch()->getValue(), step.bypassed ? 1.0f : 0.0f);

        // Bypassed, the output is the input, late by the reported latency; playing, it is not.
        if (step.bypassed)
            EXPECT_LT (stray, 1.0e-4);
        else
            EXPECT_GT (stray, 0.01);

        // The editor's switch shows what the host's port did, told on the message thread.
        listener.values.clear();
        QeltaTest::pumpMessagesUntil ([&] { return step.editorSets >= 0.0f || ! listener.values.empty(); });

        if (step.editorSets < 0.0f)
            EXPECT_EQ (listener.values, std::vector<float> { step.bypassed ? 1.0f : 0.0f });
    }

    editorSwitch()->removeListener (&listener);
    EXPECT_TRUE (listener.onMessageThread);
}

TEST_F (Lv2Bypass, TheHostsPortTakesNoLockOfTheProductOnTheAudioThread)
{
    // With the editor open, as a user has it: its switch listens to the bypass.
    auto editor = open (*processor);
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (showOnScreen (*editor));

    // The client's call lands in JUCE's own parameter code, which takes that parameter's
    // listener lock: that one lock per call is JUCE's and is allowed; anything the product
    // does for the port (a listener of the bypass, a macro, the rack) is not.
    const auto options = QeltaTest::toleratingParameterNotifications();

    int calls = 0;
    auto clean = ::testing::AssertionFailure();
    int tolerated = 0;

    std::thread audio ([&]
    {
        // The wrapper sizes its conversion buffers on a thread's first block.
        renderBlock();

        QeltaTest::RealtimeGuard guard (options);

        for (int b = 0; b < blocksFor (1.0); ++b)
        {
            // The port restated, then switched off and on again.
            hostEnabled = b < blocksFor (0.3) || b >= blocksFor (0.6);
            renderBlock();
            ++calls;
        }

        guard.disarm();
        tolerated = guard.toleratedLocks();
        clean = guard.clean() ? ::testing::AssertionSuccess() : (::testing::AssertionFailure() << guard.report());
    });

    audio.join();
    EXPECT_TRUE (clean);
    EXPECT_EQ (tolerated, QeltaTest::RealtimeGuard::hooksInstalled() ? calls : 0) << "JUCE's own lock, one a call";
    QeltaTest::pumpMessages();
    editor.reset();
}

} // namespace
