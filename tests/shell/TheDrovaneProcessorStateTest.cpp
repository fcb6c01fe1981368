#include "shell/TheDrovaneProcessor.h"

#include "rack/Processor.h"
#include "core/TreeStreams.h"
#include "macros/InOutGainManager.h"
#include "macros/ParameterManager.h"
#include "canvas/core/CanvasState.h"
#include "core/ModuleCatalogue.h"

#include "support/BuiltInRack.h"

#include "support/DamagedBytes.h"
#include "support/MessageLoopIdle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace
{
using Quorvex::TheDrovaneProcessor;

const juce::String linkedPath { "extern:inoutgain:linked" };

juce::MemoryBlock chunkOf (TheDrovaneProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

std::vector<float> parameterValues (juce::AudioProcessor& processor)
{
    std::vector<float> values;

    for (auto* p : processor.getParameters())
        values.push_back (p->getValue());

    return values;
}

/** Every parameter to a value of its own, and the gain link on. */
void moveAwayFromDefaults (TheDrovaneProcessor& processor)
{
    auto& parameters = processor.getParameters();

    for (int i = 0; i < parameters.size(); ++i)
        parameters[i]->setValueNotifyingHost ((float) ((i * 53) % 97) / 96.0f);

    processor.getRack()->getPropertyAsValue (linkedPath) = true;
}

/** Renders a few blocks of a sine; false when anything came out non-finite. */
bool rendersFiniteAudio (TheDrovaneProcessor& processor)
{
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    for (int block = 0; block < 3; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (c, i, 0.5f * std::sin (0.05f * (float) (block * 256 + i)));

        processor.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                if (! std::isfinite (buffer.getSample (c, i)))
                    return false;
    }

    return true;
}

//==============================================================================
TEST (HostChunk, CarriesTheRevealedPropertiesAndOneSkeletonNodePerRowAndModule)
{
    TheDrovaneProcessor processor;
    auto& rack = *processor.getRack();
    QeltaTest::loadSingleGainRack (rack);

    auto* second = rack.addRow (1);
    second->insertFxNode (Quorvex::ModuleTypeId::gain, 0);
    second->insertFxNode (Quorvex::ModuleTypeId::pan, 1);
    rack.addRow (2);

    const auto chunk = processor.getStateInformation();
    ASSERT_TRUE (chunk.hasType ("NubboParamTree"));
    ASSERT_EQ (chunk.getNumChildren(), 3);
    EXPECT_TRUE (chunk.getChild (0).hasType ("NubboProperties"));
    EXPECT_TRUE (chunk.getChild (1).hasType ("PARAMS"));
    ASSERT_TRUE (chunk.getChild (2).hasType ("FxRack"));

    const auto revealed = chunk.getChild (2).getChildWithName ("ParameterManager")
                               .getChildWithName ("CanvasState").getChildWithName ("RevealedProperties");
    ASSERT_EQ (revealed.getNumProperties(), 1);
    EXPECT_EQ (revealed.getPropertyName (0).toString(), linkedPath);
    EXPECT_FALSE ((bool) revealed[juce::Identifier (linkedPath)]);

    const auto internals = chunk.getChild (2).getChildWithName ("drovaneInternals");
    ASSERT_EQ (internals.getNumChildren(), 3);
    const int expectedModules[] { 1, 2, 0 };

    for (int i = 0; i < 3; ++i)
    {
        const auto rackNode = internals.getChild (i);
        EXPECT_TRUE (rackNode.hasType ("RackNode"));
        EXPECT_EQ (rackNode.getNumProperties(), 0);
        ASSERT_EQ (rackNode.getNumChildren(), expectedModules[i]);

        for (const auto& fxNode : rackNode)
        {
            EXPECT_TRUE (fxNode.hasType ("FxNode"));
            EXPECT_EQ (fxNode.getNumProperties() + fxNode.getNumChildren(), 0);
        }
    }

    // The rack's own state is not part of the chunk.
    EXPECT_FALSE (chunk.getChild (2).getChildWithName ("RackNode").isValid());
}

TEST (HostChunk, RoundTripsIntoAFreshInstance)
{
    TheDrovaneProcessor source;
    moveAwayFromDefaults (source);
    const auto chunk = chunkOf (source);

    TheDrovaneProcessor restored;
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());

    EXPECT_EQ (parameterValues (restored), parameterValues (source));
    EXPECT_TRUE ((bool) restored.getRack()->getPropertyAsValue (linkedPath).getValue());
    EXPECT_TRUE (restored.getStateInformation().isEquivalentTo (source.getStateInformation()));
    EXPECT_FALSE (restored.getRack()->getInOutGainManager().paused.load());
}

/** A host loads a project and saves it at once, on the message thread or on a thread of its
    own while its message thread waits for it: the save holds what was loaded, and what the
    message thread does afterwards changes nothing of it. */
TEST (HostChunk, ASaveRightAfterALoadHoldsTheLoadedStateOnEveryThread)
{
    TheDrovaneProcessor source;
    moveAwayFromDefaults (source);
    QeltaTest::runMessagesUntilIdle();
    const auto chunk = chunkOf (source);
    const auto expected = source.getStateInformation();

    for (const bool onHostThread : { false, true })
    {
        SCOPED_TRACE (onHostThread ? "host thread" : "message thread");
        TheDrovaneProcessor restored;
        juce::MemoryBlock saved;

        const auto loadAndSave = [&]
        {
            restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
            saved = chunkOf (restored);
        };

        if (onHostThread)
            std::thread (loadAndSave).join();
        else
            loadAndSave();

        EXPECT_TRUE (Quorvex::readTreeFromBytes (saved.getData(), (int) saved.getSize()).isEquivalentTo (expected));

        QeltaTest::runMessagesUntilIdle();
        EXPECT_TRUE (restored.getStateInformation().isEquivalentTo (expected));
        EXPECT_EQ (parameterValues (restored), parameterValues (source));
    }
}

/** A host restores projects on a thread of its own while the message thread copies the
    canvas for its save snapshot: the canvas values a restore brings, and what the gain
    link does about them, are written on the message thread only, in the order of the
    restores. */
TEST (HostChunk, ARestoreOnAHostThreadWritesTheCanvasOnTheMessageThreadOnly)
{
    TheDrovaneProcessor source;
    moveAwayFromDefaults (source);
    const auto linkedChunk = chunkOf (source);
    source.getRack()->getPropertyAsValue (linkedPath) = false;
    QeltaTest::runMessagesUntilIdle();
    const auto unlinkedChunk = chunkOf (source);

    TheDrovaneProcessor restored;
    auto& canvas = dynamic_cast<Quorvex::TheOrlith::CanvasState&> (restored.getRack()->getParameterManager().getCanvasState());

    struct WriterThreads : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
        {
            const std::lock_guard<std::mutex> lock (mutex);
            threads.insert (juce::Thread::getCurrentThreadId());
        }

        std::mutex mutex;
        std::set<juce::Thread::ThreadID> threads;
    } writers;

    auto externTree = canvas.getExternTree();
    externTree.addListener (&writers);

    std::atomic<bool> done { false };

    std::thread host ([&]
    {
        for (int i = 0; i < 20; ++i)
        {
            const auto& chunk = i % 2 == 0 ? unlinkedChunk : linkedChunk;
            restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
        }

        done = true;
    });

    // Meanwhile the message thread works: it copies the canvas tree (the snapshot a host
    // thread's save gets) and runs what is posted to it.
    while (! done.load())
    {
        juce::ignoreUnused (canvas.createCanvasStateTree());
        juce::dispatchNextMessageOnSystemQueue (true);
    }

    host.join();
    QeltaTest::runMessagesUntilIdle();
    externTree.removeListener (&writers);

    const auto messageThread = juce::MessageManager::getInstance()->getCurrentMessageThread();
    EXPECT_FALSE (writers.threads.empty());
    EXPECT_EQ (writers.threads, std::set<juce::Thread::ThreadID> { messageThread });

    // The last restore holds: linked, the gains as saved, the link free again.
    EXPECT_TRUE ((bool) restored.getRack()->getPropertyAsValue (linkedPath).getValue());
    EXPECT_EQ (parameterValues (restored), parameterValues (source));
    EXPECT_FALSE (restored.getRack()->getInOutGainManager().paused.load());
    EXPECT_TRUE (restored.getRack()->getInOutGainManager().linkActive.load());
}

TEST (HostChunk, EveryRevealedPropertyFoundIsAppliedAndAFailedReadLeavesTheLinkWorking)
{
    TheDrovaneProcessor processor;
    auto& gains = processor.getRack()->getInOutGainManager();

    juce::ValueTree revealed ("RevealedProperties");
    revealed.setProperty (juce::Identifier (linkedPath), true, nullptr);
    revealed.setProperty ("someOtherProperty", 3, nullptr);
    juce::ValueTree state ("SomethingElse");
    state.getOrCreateChildWithName ("FxRack", nullptr).getOrCreateChildWithName ("ParameterManager", nullptr)
         .getOrCreateChildWithName ("CanvasState", nullptr).appendChild (revealed, nullptr);

    processor.setStateInformation (state);
    EXPECT_TRUE ((bool) processor.getRack()->getPropertyAsValue (linkedPath).getValue());
    EXPECT_EQ ((int) processor.getRack()->getPropertyAsValue ("someOtherProperty").getValue(), 3);

    const char unreadable[] = { 1, 2, 3 };
    processor.setStateInformation (unreadable, 3);
    EXPECT_FALSE (gains.paused.load());
    EXPECT_TRUE ((bool) processor.getRack()->getPropertyAsValue (linkedPath).getValue());
}

TEST (HostChunk, PresetFilterRunsOverTheFirstSkeletonInPreOrder)
{
    TheDrovaneProcessor processor;

    const auto makeInternals = []
    {
        juce::ValueTree fxNode ("FxNode");
        fxNode.appendChild (juce::ValueTree ("CppModuleSessionCustomState"), nullptr);
        juce::ValueTree rackNode ("RackNode");
        rackNode.appendChild (fxNode, nullptr);
        juce::ValueTree internals ("drovaneInternals");
        internals.appendChild (rackNode, nullptr);
        return internals;
    };

    // The deeper skeleton comes first in pre-order.
    auto deep = makeInternals();
    auto shallow = makeInternals();
    juce::ValueTree state ("Preset");
    state.getOrCreateChildWithName ("A", nullptr).getOrCreateChildWithName ("B", nullptr).appendChild (deep, nullptr);
    state.appendChild (shallow, nullptr);

    processor.onBeforePresetSave ({}, state);

    EXPECT_EQ (deep.getChild (0).getChild (0).getNumChildren(), 0);
    EXPECT_EQ (shallow.getChild (0).getChild (0).getNumChildren(), 1);

    // A chunk written by the processor passes unchanged.
    auto chunk = processor.getStateInformation();
    const auto before = chunk.createCopy();
    processor.onBeforePresetSave ({}, chunk);
    EXPECT_TRUE (chunk.isEquivalentTo (before));
}

//==============================================================================
// Damaged, truncated, foreign and random chunks: the plug-in neither crashes nor hangs,
// keeps rendering, and stays able to take a good chunk afterwards. Bytes that hold no
// readable tree change nothing at all.
/** A chunk whose revealed canvas values carry a name that is not text (a UTF-8 sequence
    cut short, as damage leaves it) restores the rest and leaves that one out: the canvas
    would split the name at its ':'s and read past its end. */
TEST (HostChunkFuzz, ARevealedValueWhoseNameIsNotTextIsLeftOut)
{
    TheDrovaneProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    auto state = processor.getStateInformation();
    auto revealed = state.getOrCreateChildWithName ("FxRack", nullptr)
                        .getOrCreateChildWithName ("ParameterManager", nullptr)
                        .getOrCreateChildWithName ("CanvasState", nullptr)
                        .getOrCreateChildWithName ("RevealedProperties", nullptr);
    revealed.setProperty (linkedPath, true, nullptr);

    // Two names with a byte each changed as damage changes them: a stray continuation
    // byte, and the first byte of a three-byte sequence followed by plain letters.
    struct Damage { const char* name; int at; unsigned char byte; };
    const Damage damages[] { { "extern:inoutQgain:linked", 11, 0xba }, { "extern:inoutgain:lQnked", 18, 0xe2 } };

    for (const auto& damage : damages)
        revealed.setProperty (damage.name, true, nullptr);

    juce::MemoryBlock bytes;
    {
        juce::MemoryOutputStream out (bytes, false);
        state.writeToStream (out);
    }

    for (const auto& damage : damages)
    {
        auto* data = static_cast<char*> (bytes.getData());
        const auto length = std::strlen (damage.name);
        const auto found = std::search (data, data + bytes.getSize(), damage.name, damage.name + length);
        ASSERT_NE (found, data + bytes.getSize()) << damage.name;
        found[damage.at] = (char) damage.byte;
    }

    processor.setStateInformation (bytes.getData(), (int) bytes.getSize());

    EXPECT_TRUE ((bool) processor.getRack()->getPropertyAsValue (linkedPath).getValue());
    EXPECT_TRUE (rendersFiniteAudio (processor));
}

TEST (HostChunkFuzz, DamagedChunksLeaveThePluginWorking)
{
    TheDrovaneProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    auto& parameters = processor.getParameters();

    for (int i = 0; i < parameters.size(); ++i)
        parameters[i]->setValueNotifyingHost ((float) ((i * 29) % 31) / 30.0f);

    const auto good = chunkOf (processor);
    const auto goodValues = parameterValues (processor);

    juce::Random random (20240613);
    constexpr int rounds = 300;

    for (int round = 0; round < rounds; ++round)
    {
        juce::MemoryBlock bytes;
        const auto kind = round % 4;

        switch (kind)
        {
            case 0: bytes = QeltaTest::DamagedBytes::random (random, 600); break;
            case 1: bytes = QeltaTest::DamagedBytes::truncated (random, good); break;
            case 2: bytes = QeltaTest::DamagedBytes::withChangedBytes (random, good, 8); break;

            default: // another product's tree
            {
                juce::ValueTree foreign ("SomeOtherPlugin");
                foreign.setProperty ("value", random.nextDouble(), nullptr);
                foreign.appendChild (juce::ValueTree ("PARAMS"), nullptr);
                juce::MemoryOutputStream out (bytes, false);
                foreign.writeToStream (out);
                break;
            }
        }

        SCOPED_TRACE ("round " + juce::String (round) + ", kind " + juce::String (kind));

        processor.setStateInformation (bytes.getData(), (int) bytes.getSize());

        ASSERT_TRUE (rendersFiniteAudio (processor));
        ASSERT_FALSE (processor.getRack()->getInOutGainManager().paused.load());

        for (auto* p : parameters)
            ASSERT_TRUE (p->getValue() >= 0.0f && p->getValue() <= 1.0f);

        const auto readable = Quorvex::isReadableTreeStream (bytes.getData(), bytes.getSize());

        if (kind == 3 || ! readable)
            ASSERT_EQ (parameterValues (processor), goodValues);

        if (kind != 0 && kind != 3)
        {
            processor.setStateInformation (good.getData(), (int) good.getSize());
            ASSERT_EQ (parameterValues (processor), goodValues);
        }
    }
}

TEST (HostChunkFuzz, CountsTheBytesCannotHoldAreRefusedBeforeReading)
{
    juce::ValueTree tree ("T");
    tree.setProperty ("p", "text", nullptr);
    tree.appendChild (juce::ValueTree ("C"), nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    const auto good = out.getMemoryBlock();
    ASSERT_TRUE (Quorvex::isReadableTreeStream (good.getData(), good.getSize()));

    // "T\0", then a property count of 0x7fffffff: the reader would loop two billion times.
    const juce::uint8 hugeCount[] = { 'T', 0, 4, 0xff, 0xff, 0xff, 0x7f };
    EXPECT_FALSE (Quorvex::isReadableTreeStream (hugeCount, sizeof (hugeCount)));

    // A binary property claiming a gigabyte.
    const juce::uint8 hugeBlob[] = { 'T', 0, 1, 'p', 0, 4, 0, 0, 0, 0x40, 8, 0 };
    EXPECT_FALSE (Quorvex::isReadableTreeStream (hugeBlob, sizeof (hugeBlob)));

    // Nesting deeper than any state has.
    juce::MemoryOutputStream deep;

    for (int i = 0; i < 200; ++i)
    {
        deep.writeString ("N");
        deep.writeCompressedInt (0);
        deep.writeCompressedInt (1);
    }

    EXPECT_FALSE (Quorvex::isReadableTreeStream (deep.getData(), deep.getDataSize()));
    EXPECT_FALSE (Quorvex::readTreeFromUntrustedBytes (deep.getData(), (int) deep.getDataSize()).isValid());
}

} // namespace
