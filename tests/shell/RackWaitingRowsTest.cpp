// The built-in rack has many rows of which a few play: a row that is switched off when the
// plug-in is prepared keeps its nodes unprepared, and so none of the memory processing
// needs, until it is first switched on. Switched on on the message thread, it is prepared
// there and plays from the next block (RackRestingRows holds that render to the bit against
// a rack with every row prepared); switched on by the host's automation on the audio
// thread, the audio thread allocates nothing: the row plays its input until the message
// thread has prepared it. A waiting row makes neither its fade's dry copy nor its mix's dry
// line until then.

#include "shell/TheDrovaneProcessor.h"
#include "graph/ProcessorGraph.h"
#include "macros/MacroParameter.h"
#include "macros/RowParameters.h"
#include "module-host/FxModuleProcessor.h"
#include "rack/Processor.h"
#include "support/AudioThread.h"
#include "support/MessageLoop.h"
#include "support/RackMacroStates.h"
#include "support/RealtimeGuard.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <memory>

namespace
{
using Quorvex::FxRack::FxModuleProcessor;
using Quorvex::FxRack::ProcessorRow;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

std::size_t heapBytesInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

ProcessorRow* findRow (Quorvex::TheDrovaneProcessor& processor, const juce::String& name)
{
    for (auto* row : processor.getRack()->getRows())
        if (row->getName() == name)
            return row;

    return nullptr;
}

bool holdsEveryNode (ProcessorRow& row)
{
    for (int i = 0; i < row.getNumNodes(); ++i)
        if (auto* module = dynamic_cast<FxModuleProcessor*> (row.getNodeProcessor (i)))
            if (! module->isHoldingPreparation())
                return false;

    return true;
}

bool holdsAnyNode (ProcessorRow& row)
{
    for (int i = 0; i < row.getNumNodes(); ++i)
        if (auto* module = dynamic_cast<FxModuleProcessor*> (row.getNodeProcessor (i)))
            if (module->isHoldingPreparation())
                return true;

    return false;
}

/** The heap a prepared instance holds, every row prepared or not. */
std::size_t heapOfAPreparedInstance (bool rowsWait)
{
    Quorvex::ProcessorGraph::setSkippingUnchangedBlocks (rowsWait);
    QeltaTest::pumpMessages (1);
    const auto before = heapBytesInUse();
    std::size_t held = 0;

    {
        Quorvex::TheDrovaneProcessor processor;
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        QeltaTest::pumpMessages (1);
        held = heapBytesInUse() - before;
        processor.releaseResources();
    }

    Quorvex::ProcessorGraph::setSkippingUnchangedBlocks (true);
    return held;
}
}

TEST (RackWaitingRows, RowsSwitchedOffWhenPreparedHoldTheirNodesAndLittleMemory)
{
    {
        Quorvex::TheDrovaneProcessor processor;
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        int waiting = 0, playing = 0;

        for (auto* row : processor.getRack()->getRows())
        {
            SCOPED_TRACE (row->getName());
            EXPECT_EQ (row->isWaitingToBePrepared(), row->isBypassRequested());

            ASSERT_NE (row->getMixParameter(), nullptr);

            // Neither the fade's dry copy nor the mix's dry line until the row plays.
            const auto waits = row->isWaitingToBePrepared();
            EXPECT_EQ (row->getBypassMixer().hasOwnDryCopy(), ! waits);
            EXPECT_EQ (row->getMixParameter()->getDryLineLength() > 0, ! waits);

            if (waits)
            {
                EXPECT_TRUE (holdsEveryNode (*row));
                ++waiting;
            }
            else
            {
                EXPECT_FALSE (holdsAnyNode (*row));
                ++playing;
            }
        }

        EXPECT_GT (waiting, 0);
        EXPECT_GT (playing, 0);
        processor.releaseResources();
    }

    // Every row prepared (the graph's reference renders) against waiting rows.
    const auto everyRow = heapOfAPreparedInstance (false);
    const auto playingRows = heapOfAPreparedInstance (true);
    std::printf ("[ heap     ] every row prepared %zu KB, the playing ones %zu KB\n", everyRow / 1024, playingRows / 1024);

    if (everyRow == 0)
        GTEST_SKIP() << "the C library's heap figures read nothing here (a sanitizer's allocator)";

    // A prepared row's nodes borrow their work memory from the row, so what a waiting row
    // saves is mostly its modules' own buffers: still close to half of a fully prepared rack.
    EXPECT_LT (playingRows, everyRow * 11 / 20);
}

TEST (RackWaitingRows, ARowSwitchedOnOnTheAudioThreadWaitsForTheMessageThreadWithoutAllocating)
{
    Quorvex::TheDrovaneProcessor processor;
    processor.setNonRealtime (false);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    auto* plate = findRow (processor, "PLATE");
    ASSERT_NE (plate, nullptr);
    ASSERT_TRUE (plate->isWaitingToBePrepared());

    Quorvex::MacroParameter* macro = nullptr;

    for (auto* parameter : processor.getParameters())
        if (auto* m = dynamic_cast<Quorvex::MacroParameter*> (parameter); m != nullptr && m->getName (64) == "Plate")
            macro = m;

    ASSERT_NE (macro, nullptr);

    juce::AudioBuffer<float> block (juce::jmax (2, processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()),
                                    blockSize);
    juce::MidiBuffer midi;
    const auto phrase = QeltaTest::makeSungPhrase (sampleRate, 0.5, -20.0);

    const auto play = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            block.clear();
            block.copyFrom (0, 0, phrase, 0, (b * blockSize) % (phrase.getNumSamples() - blockSize), blockSize);
            midi.clear();
            processor.processBlock (block, midi);
        }
    };

    QeltaTest::AudioThread audioThread (QeltaTest::toleratingParameterNotifications());
    audioThread.runChecked ([&] { play (20); });

    // The host's automation, as its wrapper applies it at the start of a block.
    audioThread.runChecked ([&]
    {
        macro->setValue (1.0f);
        macro->sendValueChangedMessageToListeners (1.0f);
        play (20);
    });

    EXPECT_TRUE (audioThread.getGuard().clean()) << audioThread.getGuard().report();
    EXPECT_TRUE (plate->isWaitingToBePrepared());

    EXPECT_FALSE (plate->isBypassRequested());

    // The message thread prepares it (once its tick comes round), and it plays.
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return ! plate->isWaitingToBePrepared(); }));
    EXPECT_FALSE (holdsAnyNode (*plate));
    EXPECT_TRUE (plate->getBypassMixer().hasOwnDryCopy());
    EXPECT_EQ (plate->getMixParameter()->getDryLineLength(),
               Quorvex::FxRack::RowMixParameter::dryLineLengthFor (plate->getLatencySamples(), blockSize));
    audioThread.runChecked ([&] { play (20); });
    EXPECT_TRUE (audioThread.getGuard().clean()) << audioThread.getGuard().report();
    EXPECT_FALSE (plate->getBypassMixer().isBypassed());

    processor.releaseResources();
}
