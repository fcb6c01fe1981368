/*
 * Checks how a canvas is written to a value tree and read back, using CanvasState objects that sit
 * on a test processor. Most tests build or fetch a tree, hand it to loadCanvasState with chosen
 * options, and then look at the GUI, state and editor trees, the revealed property paths and the
 * asset storage. Stored assets travel as a zlib block inside the "Assets" child, which a helper
 * unpacks for inspection. Some tests start real threads to stand for a host; these are joined
 * before the locals they capture by reference go away.
 */
#include "canvas/core/CanvasDataSafety.h"
#include "canvas/core/CanvasState.h"
#include "data/BuiltInData.h"

#include "support/CanvasTestSupport.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <thread>

using namespace Quorvex::TheOrlith;
using namespace QeltaTest;

namespace
{
    // Gives an invalid tree both when there is no binary block and when the block does not
    // inflate. Looking up a child of an invalid tree is harmless and gives another invalid tree,
    // so callers may chain getChildWithName onto the result.
    juce::ValueTree unzipAssets (const juce::ValueTree& stored)
    {
        // An absent "Assets" child, an absent property and a value that is not binary all end in a
        // null pointer here, so the one check below covers the three of them.
        auto* block = stored.getChildWithName ("Assets").getProperty ("ZippedAssets").getBinaryData();

        if (block == nullptr)
            return {};

        juce::MemoryBlock unzipped;

        if (! CanvasDataSafety::inflateZlib (block->getData(), block->getSize(), unzipped))
            return {};

        return juce::ValueTree::readFromData (unzipped.getData(), unzipped.getSize());
    }

    // The node's type is the digest of the bytes as they are at this call. A caller that replaces
    // "Data" later gets a child whose key no longer matches its content, which ReaderRules makes
    // use of.
    juce::ValueTree storedAsset (const juce::MemoryBlock& data, const juce::String& name, int layout = 0)
    {
        juce::ValueTree child (juce::Identifier (Asset::computeKey (data.getData(), data.getSize())));
        child.setProperty ("Data", data, nullptr);
        child.setProperty ("Name", name, nullptr);
        child.setProperty ("Layout", layout, nullptr);
        child.setProperty ("Default", false, nullptr);
        return child;
    }

    // Sets just the two switches that most tests vary; fromOutside keeps its default, and tests
    // that need it fill in LoadOptions themselves.
    CanvasState::LoadOptions options (bool loadAssets, bool clear)
    {
        CanvasState::LoadOptions o;
        o.loadAssets = loadAssets;
        o.clearAssetStorage = clear;
        return o;
    }

    // The parts of this path are tree levels: "extern" below "Properties" in the state tree, then
    // the child "inoutgain", then its property "linked". ExternValuesLiveOnAcrossLoads builds the
    // same levels by hand.
    const juce::String revealedPath = "extern:inoutgain:linked";
}

TEST (StoredCanvasState, WritesAndReadsBackTreesAndHeldAssets)
{
    CanvasTestProcessor processor;
    CanvasState state (processor);
    // Loading an invalid tree sets up the default canvas, which supplies the "View" child that
    // gets a caption further down.
    state.loadCanvasState ({}, {});

    // Assets something holds besides the storage are written; others are not.
    juce::Array<AssetPtr> held { state.addAsset (assetFrom (pngData (10, 100), "tall")),
                                 state.addAsset (assetFrom (svgRectangle (30, 20), "wide", 0, true)),
                                 state.addAsset (assetFrom (pngData (5, 5), "stored", 1)) };
    auto storageOnly = assetFrom (pngData (3, 3), "storage only");
    // The key is copied while the asset can still be reached, since the local pointer is cleared
    // before the key is needed.
    const auto storageOnlyKey = storageOnly->getKey();
    state.addAsset (storageOnly);
    // Without this the test itself would count as a holder, and the asset would be written like
    // the three in the array.
    storageOnly = nullptr;

    // Each of the changes from here to exchangeAssetsCounted goes to a different place in the
    // stored tree, so the round trip covers the GUI tree, the editor tree, the path list and the
    // counted flag.
    state.getGuiTree().getChildWithName ("View").setProperty ("caption", "kept", nullptr);
    state.getEditorTree().setProperty ("presentationMode", false, nullptr);
    state.setRevealedProperties (juce::StringArray (revealedPath, "extern:other"));
    state.exchangeAssetsCounted (true);

    const auto stored = state.createCanvasStateTree();
    ASSERT_EQ (stored.getType().toString(), "CanvasState");
    EXPECT_EQ (stored.getChild (0).getType().toString(), "magic");
    EXPECT_EQ (stored.getChild (1).getType().toString(), "state");
    EXPECT_EQ (stored.getChild (2).getType().toString(), "Editor");
    EXPECT_EQ (stored.getChild (3).getType().toString(), "Assets");
    // The paths are joined by semicolons into one string property on the root, in the order they
    // were given.
    EXPECT_EQ (stored.getProperty ("RevealedProperties").toString(), revealedPath + ";extern:other");
    // The assets are packed into the "ZippedAssets" property, so the node has no asset children of
    // its own.
    EXPECT_EQ (stored.getChildWithName ("Assets").getNumChildren(), 0);

    auto* block = stored.getChildWithName ("Assets").getProperty ("ZippedAssets").getBinaryData();
    ASSERT_NE (block, nullptr);
    // Must stop the test on failure, because the next two lines index the first two bytes.
    ASSERT_GT (block->getSize(), 2u);
    // A zlib header: 0x78 stands for deflate with a 32 KB window, and the two bytes read together,
    // 0x785e or 30814, must divide by 31, which gives 994.
    EXPECT_EQ ((juce::uint8) (*block)[0], 0x78);
    EXPECT_EQ ((juce::uint8) (*block)[1], 0x5e);

    const auto assetTree = unzipAssets (stored);
    ASSERT_TRUE (assetTree.isValid());
    EXPECT_TRUE ((bool) assetTree.getProperty ("Counted"));
    // Four assets were added and one of them is held by the storage alone, which leaves three.
    ASSERT_EQ (assetTree.getNumChildren(), 3);

    // Starts at 1 so that each child is compared with the one before it. The strict comparison
    // also rules out two children with the same key.
    for (int i = 1; i < assetTree.getNumChildren(); ++i)
        EXPECT_LT (assetTree.getChild (i - 1).getType().toString(), assetTree.getChild (i).getType().toString()) << "key order";

    EXPECT_FALSE (assetTree.getChildWithName (storageOnlyKey).isValid());

    // Read back into a fresh storage: the same keys, names, layouts, flags and bytes.
    state.loadCanvasState ({}, options (false, true));
    // The array still keeps the old asset objects alive, but the emptied storage no longer finds
    // them. Whatever the next load registers therefore has to come from the stored bytes.
    EXPECT_EQ (state.getAsset (held[0]->getKey(), false), nullptr);

    const auto result = state.loadCanvasState (stored, options (true, true));
    EXPECT_TRUE (result.accepted);

    for (const auto& original : held)
    {
        auto loaded = state.getAsset (original->getKey(), false);
        ASSERT_NE (loaded, nullptr) << original->getName();
        // A different object with equal content shows that the asset was built anew and not picked
        // up from the array.
        EXPECT_NE (loaded, original);
        EXPECT_EQ (loaded->getName(), original->getName());
        EXPECT_EQ (loaded->getLayout(), original->getLayout());
        EXPECT_EQ (loaded->isDefaultAsset(), original->isDefaultAsset());
        // Dereferenced on both sides so that the bytes are compared and not the addresses.
        EXPECT_EQ (*loaded->getRawData(), *original->getRawData());
    }

    EXPECT_EQ (state.getGuiTree().getChildWithName ("View").getProperty ("caption").toString(), "kept");
    EXPECT_EQ (state.getRevealedProperties(), juce::StringArray (revealedPath, "extern:other"));
    EXPECT_TRUE (state.areAssetsCounted());
}

TEST (StoredCanvasState, AssetsHeldOnlyByUndoHistoryAreLeftOut)
{
    // An action that changes nothing. Both methods return true because the undo manager discards
    // an action whose perform fails, and then the history would hold no asset.
    struct Hold : Asset::UndoableAction
    {
        bool perform() override { return true; }
        bool undo() override { return true; }
    };

    CanvasTestProcessor processor;
    CanvasState state (processor);
    auto asset = state.addAsset (assetFrom (pngData (12, 12)));
    const auto key = asset->getKey();

    // Created with a plain new because the undo manager takes ownership in perform; the test must
    // not delete it.
    auto* action = new Hold();
    action->hold (asset);
    state.getUndoManager().perform (action);
    // From here on no user has the asset, just the storage and the undo history.
    asset = nullptr;

    // Being held by the history must not count as use, although it does keep the asset alive.
    EXPECT_FALSE (unzipAssets (state.createCanvasStateTree()).getChildWithName (key).isValid());

    // Fetching the asset again makes this local variable a user, so the same asset is now written.
    // This also shows that the block unpacks, which gives the expectation above its meaning.
    asset = state.getAsset (key, false);
    EXPECT_TRUE (unzipAssets (state.createCanvasStateTree()).getChildWithName (key).isValid()) << "held again by a user";
}

TEST (StoredCanvasState, ReaderRules)
{
    CanvasTestProcessor processor;
    CanvasState state (processor);

    // The two pictures differ in height, 4 and 5, so their bytes and therefore their keys differ.
    const auto good = pngData (4, 4, juce::Colours::green);
    auto altered = pngData (4, 5, juce::Colours::green);
    // Keyed from the intact bytes. The var inside the child has its own copy of the block, so the
    // change made on the next line has to be put into the child again afterwards.
    auto alteredChild = storedAsset (altered, "altered");
    // Flips a single bit in the middle and leaves the size alone, so the digest is what gives the
    // damage away.
    static_cast<char*> (altered.getData())[altered.getSize() / 2] ^= 0x10;
    alteredChild.setProperty ("Data", altered, nullptr);

    // The uncompressed form: the asset children sit in "Assets" itself.
    juce::ValueTree tree ("CanvasState");
    juce::ValueTree magic ("magic");
    magic.appendChild (juce::ValueTree ("View", { { "id", "loaded" } }), nullptr);
    // Two "Assets" children beside the view make three children in all. The load takes out one,
    // and the count of 2 checked below shows that the second stays.
    magic.appendChild (juce::ValueTree ("Assets"), nullptr);
    magic.appendChild (juce::ValueTree ("Assets"), nullptr);
    tree.appendChild (magic, nullptr);

    juce::ValueTree assets ("Assets");
    assets.appendChild (storedAsset (good, "good"), nullptr);
    assets.appendChild (alteredChild, nullptr);
    // A child without a name goes through the same load, where it must not upset what is checked
    // for the other children.
    auto noName = storedAsset (pngData (2, 2), "x");
    noName.removeProperty ("Name", nullptr);
    assets.appendChild (noName, nullptr);
    tree.appendChild (assets, nullptr);
    tree.setProperty ("RevealedProperties", "a;b", nullptr);

    // Without loadAssets: the trees, flags and paths, but no asset.
    state.loadCanvasState (tree, options (false, true));
    // The key is worked out from the bytes again and equals the child's type, so a hit would mean
    // that the asset was registered in spite of the option.
    EXPECT_EQ (state.getAsset (Asset::computeKey (good.getData(), good.getSize()), false), nullptr);
    EXPECT_EQ (state.getGuiTree().getChildWithName ("View").getProperty ("id").toString(), "loaded");
    EXPECT_EQ (state.getRevealedProperties(), juce::StringArray ({ "a", "b" }));
    EXPECT_EQ (state.getGuiTree().getNumChildren(), 2) << "only the first Assets child of magic goes";

    state.loadCanvasState (tree, options (true, true));
    // The good asset is registered although the child next to it is refused, so one bad entry does
    // not end the reading.
    EXPECT_NE (state.getAsset (Asset::computeKey (good.getData(), good.getSize()), false), nullptr);
    EXPECT_EQ (state.getAsset (alteredChild.getType().toString(), false), nullptr) << "data that does not hash to its key";
    // The given tree has neither a "state" nor an "Editor" child, yet both trees must exist with
    // the right type after the load.
    EXPECT_EQ (state.getStateTree().getType().toString(), "state");
    EXPECT_EQ (state.getEditorTree().getType().toString(), "Editor");

    // An invalid tree with clearing: the default GUI and an empty storage.
    state.loadCanvasState ({}, options (false, true));
    // "root" is the id of the default canvas, which tells it apart from the "loaded" view put in
    // above.
    EXPECT_EQ (state.getGuiTree().getChildWithName ("View").getProperty ("id").toString(), "root");
    EXPECT_EQ (state.getAsset (Asset::computeKey (good.getData(), good.getSize()), false), nullptr);
    EXPECT_TRUE (state.getAssetStorage().assets.empty());
    EXPECT_EQ (state.getRevealedProperties(), juce::StringArray ({ "a", "b" })) << "unloading keeps the paths";
    EXPECT_FALSE (state.areAssetsCounted());
    // The kept paths are written out again, so unloading followed by saving does not lose them.
    EXPECT_EQ (state.createCanvasStateTree().getProperty ("RevealedProperties").toString(), "a;b");

    // A valid tree without paths reveals none.
    tree.removeProperty ("RevealedProperties", nullptr);
    state.loadCanvasState (tree, options (false, false));
    // Contrast with the invalid tree above: a valid canvas decides the list even when it says
    // nothing about it, while an invalid one leaves the list alone.
    EXPECT_TRUE (state.getRevealedProperties().isEmpty());
}

TEST (StoredCanvasState, RevealsTheBuiltInCanvasPathsBeforeAnyLoadAndKeepsTheirValuesForEveryThread)
{
    CanvasTestProcessor processor;
    CanvasState state (processor);

    // Before any editor loaded the built-in canvas, the plug-in state carries its paths.
    EXPECT_EQ (CanvasState::getBuiltInRevealedProperties(), juce::StringArray (revealedPath));
    EXPECT_EQ (state.getRevealedPropertyPaths(), juce::StringArray (revealedPath));
    // The path is known but nothing has given it a value yet, so no entry appears for it.
    EXPECT_EQ (state.getRevealedPropertyValues().size(), 0) << "void values are left out";

    // The copy follows every change at once, without creating what it reads.
    auto linked = state.getPropertyAsValue (revealedPath, true);
    // Assigning to a juce::Value writes to the source behind it. The same object is used for all
    // later changes, across the reloads too.
    linked = true;
    ASSERT_EQ (state.getRevealedPropertyValues().size(), 1);
    EXPECT_EQ (state.getRevealedPropertyValues().getName (0).toString(), revealedPath);
    EXPECT_TRUE ((bool) *state.getRevealedPropertyValues().getVarPointer (revealedPath));

    linked = false;
    EXPECT_FALSE ((bool) *state.getRevealedPropertyValues().getVarPointer (revealedPath));

    // One path has a value, one leads to an extern child that does not exist and one to an absent
    // GUI node, so a single entry is expected.
    state.setRevealedProperties ({ revealedPath, "extern:missing:value", "gui:nothing:here" });
    EXPECT_EQ (state.getRevealedPropertyValues().size(), 1);
    EXPECT_FALSE (state.getExternTree().getChildWithName ("missing").isValid()) << "reading creates nothing";

    // A host thread reads the values while the message thread flips them and reloads.
    std::atomic<bool> stop { false };
    // Atomic because the host thread counts while this thread waits on the number of reads.
    std::atomic<int> reads { 0 }, bad { 0 };

    // The thread counts bad results and leaves the expectations to the main thread. No ASSERT may
    // stand between here and the join: its early return would destroy a thread that is still
    // joinable, which ends the program.
    std::thread host ([&]
    {
        while (! stop.load())
        {
            const auto values = state.getRevealedPropertyValues();

            // The size is tested first, so the pointer is followed just when an entry is there. A
            // copy taken in the middle of a reload would show up as a wrong size or as a value
            // that is not a bool.
            if (values.size() != 1 || ! values.getVarPointer (revealedPath)->isBool())
                ++bad;

            ++reads;
        }
    });

    for (int i = 0; i < 200; ++i)
    {
        // Even rounds set true and odd ones false. The last round is 199, so the value ends as
        // false, which the final expectation relies on. Reloads come at rounds 0, 50, 100 and 150.
        linked = (i % 2) == 0;

        if (i % 50 == 0)
            state.loadCanvasState ({}, options (false, false));
    }

    // The thread may start late, even after the loop has ended. Waiting for ten reads makes sure
    // that it did some work before it is stopped.
    while (reads.load() < 10)
        std::this_thread::yield();

    stop = true;
    host.join();
    EXPECT_EQ (bad.load(), 0);
    EXPECT_FALSE ((bool) *state.getRevealedPropertyValues().getVarPointer (revealedPath)) << "the last value set";
}

TEST (StoredCanvasState, ExternValuesLiveOnAcrossLoads)
{
    CanvasTestProcessor processor;
    CanvasState state (processor);

    // The live value is set to true and this handle is kept, to see whether it stays attached
    // through the load.
    auto linked = state.getPropertyAsValue (revealedPath, true);
    linked = true;

    juce::ValueTree stored ("CanvasState");
    juce::ValueTree storedState ("state");
    // Stores false where the live value is true, so the result shows which of the two wins.
    storedState.getOrCreateChildWithName ("Properties", nullptr).getOrCreateChildWithName ("extern", nullptr)
               .getOrCreateChildWithName ("inoutgain", nullptr).setProperty ("linked", false, nullptr);
    stored.appendChild (storedState, nullptr);

    state.loadCanvasState (stored, options (false, false));
    EXPECT_TRUE ((bool) linked.getValue()) << "the live value is kept";
    EXPECT_TRUE ((bool) state.getPropertyAsValue (revealedPath).getValue()) << "and is the canvas's value";

    // Writes through a new handle and reads through the old one. Two separate values that merely
    // happened to be equal would pass the checks above but fail here.
    state.getPropertyAsValue (revealedPath) = false;
    EXPECT_FALSE ((bool) linked.getValue()) << "one value for both";
}

TEST (StoredCanvasState, OtherThreadsGetTheSnapshotAndPostTheirLoads)
{
    CanvasTestProcessor processor;
    CanvasState state (processor);
    state.loadCanvasState ({}, {});
    state.getGuiTree().getChildWithName ("View").setProperty ("caption", "first", nullptr);
    // Lets messages run so that the copy given to other threads can catch up with the caption.
    pumpMessages (20);

    juce::ValueTree fromHost;
    // This thread blocks in join and runs no messages meanwhile. If the call waited for the
    // message thread, the test would hang here.
    std::thread host ([&] { fromHost = state.createCanvasStateTree(); });
    host.join();
    EXPECT_EQ (fromHost.getChildWithName ("magic").getChildWithName ("View").getProperty ("caption").toString(), "first");

    state.getGuiTree().getChildWithName ("View").setProperty ("caption", "second", nullptr);
    // Polls because the copy is renewed by messages. Each try asks from a new thread, since a call
    // made on this thread would not show what other threads get.
    EXPECT_TRUE (pumpMessagesUntil ([&]
    {
        juce::ValueTree latest;
        std::thread again ([&] { latest = state.createCanvasStateTree(); });
        again.join();
        return latest.getChildWithName ("magic").getChildWithName ("View").getProperty ("caption").toString() == "second";
    }));

    // A state chunk given on another thread is loaded on the message thread.
    juce::ValueTree tree ("CanvasState");
    juce::ValueTree magic ("magic");
    magic.appendChild (juce::ValueTree ("View", { { "id", "posted" } }), nullptr);
    tree.appendChild (magic, nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    const auto bytes = out.getMemoryBlock();

    // The setter returns before the load has happened; the view is replaced when a later message
    // runs.
    std::thread setter ([&] { state.setStateInformation (bytes.getData(), (int) bytes.getSize()); });
    setter.join();
    // No message has run since the join, so the old view must still be there. A load carried out
    // on the setter's thread would fail here.
    EXPECT_NE (state.getGuiTree().getChildWithName ("View").getProperty ("id").toString(), "posted");
    EXPECT_TRUE (pumpMessagesUntil ([&] { return state.getGuiTree().getChildWithName ("View").getProperty ("id").toString() == "posted"; }));

    // getStateInformation appends the stored canvas.
    juce::MemoryBlock destination ("xy", 2);
    state.getStateInformation (destination);
    // Skips the two bytes that were in the block beforehand. The tree is readable at offset 2 if
    // the canvas was appended, and not if it replaced them.
    EXPECT_EQ (juce::ValueTree::readFromData (static_cast<const char*> (destination.getData()) + 2, destination.getSize() - 2)
                   .getType().toString(), "CanvasState");
}

TEST (StoredCanvasState, TheBuiltInCanvasLoadsWithItsAssets)
{
    CanvasTestProcessor processor;
    CanvasState state (processor);
    const auto tree = juce::ValueTree::readFromData (Quorvex::BuiltInData::canvasStateTree,
                                                     (size_t) Quorvex::BuiltInData::canvasStateTreeSize);
    ASSERT_EQ (tree.getType().toString(), "CanvasState");

    const auto assetTree = unzipAssets (tree);
    ASSERT_TRUE (assetTree.isValid());
    ASSERT_GT (assetTree.getNumChildren(), 0);

    for (const auto& child : assetTree)
    {
        auto* data = child.getProperty ("Data").getBinaryData();
        ASSERT_NE (data, nullptr);
        EXPECT_EQ (child.getType().toString(), Asset::computeKey (data->getData(), data->getSize())) << "keys are the data's digests";
    }

    // ValueTree handles share their nodes, so the load gets a copy and cannot alter the tree read
    // above.
    const auto result = state.loadCanvasState (tree.createCopy(), options (true, false));
    EXPECT_TRUE (result.accepted);

    for (const auto& child : assetTree)
        EXPECT_NE (state.getAsset (child.getType().toString(), false), nullptr);

    EXPECT_EQ (state.getRevealedProperties(), juce::StringArray (revealedPath));
    EXPECT_TRUE (state.getGuiTree().getChildWithName ("View").isValid());
}

namespace
{
    /** Whether a thread other than the caller's could take the asset storage's lock now. */
    bool assetStorageIsFreeForOtherThreads (CanvasState& state)
    {
        bool isFree = false;

        // The lock has to be tried from another thread because a juce::CriticalSection is
        // re-entrant: the thread that holds it would always succeed.
        std::thread other ([&]
        {
            auto& lock = state.getAssetStorage().lock;

            // Must not wait. The caller may be the one holding the lock while it is stuck in join,
            // so a blocking enter would never return.
            if (lock.tryEnter())
            {
                isFree = true;
                lock.exit();
            }
        });

        // The join also orders the write to isFree before the read below, so a plain bool is
        // enough.
        other.join();
        return isFree;
    }

    /** Records, at every call a load makes to the canvas's listeners and to those of its
        trees, whether the asset storage's lock was free for other threads. An item that
        looks up an asset from such a call on another thread, while another thread holds
        a lock the item's callback waits for, must never find the storage held. */
    struct StorageLockWitness : CanvasState::Listener, juce::ValueTree::Listener
    {
        explicit StorageLockWitness (CanvasState& s) : state (s) {}

        void note (const char* what)
        {
            // Counted even when the lock is free, so the test can tell a load that kept the rule
            // from one that reached no listener.
            ++calls;

            if (! assetStorageIsFreeForOtherThreads (state))
                heldDuring.add (what);
        }

        void editorPropertyChanged (const juce::Identifier&, const juce::var&) override  { note ("editorPropertyChanged"); }
        void editorTreeRedirected() override                                              { note ("editorTreeRedirected"); }
        void guiTreeRedirected() override                                                 { note ("guiTreeRedirected"); }
        void guiTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override  { note ("guiTreePropertyChanged"); }
        void guiTreeStructureChanged() override                                           { note ("guiTreeStructureChanged"); }

        void valueTreeRedirected (juce::ValueTree&) override                              { note ("valueTreeRedirected"); }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override            { note ("valueTreeChildAdded"); }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override     { note ("valueTreeChildRemoved"); }

        CanvasState& state;
        int calls = 0;
        juce::StringArray heldDuring;
    };
}

TEST (StoredCanvasState, ALoadCallsNoListenerWhileHoldingTheAssetStorage)
{
    const auto builtIn = juce::ValueTree::readFromData (Quorvex::BuiltInData::canvasStateTree,
                                                        (size_t) Quorvex::BuiltInData::canvasStateTreeSize);
    ASSERT_TRUE (builtIn.isValid());

    // A view whose width is text, which a load from outside has to cope with while the witness
    // listens.
    juce::ValueTree damaged ("CanvasState");
    damaged.appendChild (juce::ValueTree ("magic"), nullptr);
    damaged.getChild (0).appendChild (juce::ValueTree ("View", { { "width", "not a number" } }), nullptr);

    struct Case
    {
        const char* name;
        juce::ValueTree tree;
        bool loadAssets, clearStorage, fromOutside;
    };

    // The order matters because one CanvasState runs through the cases: the second needs the
    // assets registered by the first, and the last ones empty the storage, as checked at the end.
    const Case cases[] {
        { "the built-in canvas with its assets, storage emptied", builtIn, true, true, false },
        { "the built-in canvas again, its assets already there", builtIn, true, false, false },
        { "the built-in canvas without assets", builtIn, false, false, true },
        { "unloading, storage emptied", {}, false, true, false },
        { "a damaged canvas from outside", damaged, true, true, true },
    };

    CanvasTestProcessor processor;
    CanvasState state (processor);

    // A value below "extern" is carried from one state tree to the next at every load.
    state.getPropertyAsValue (revealedPath, true) = true;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // A new witness per case, so the counts and names belong to one load alone.
        StorageLockWitness witness (state);
        state.addListener (&witness);
        state.getGuiTree().addListener (&witness);
        state.getEditorTree().addListener (&witness);
        auto externTree = state.getExternTree();
        // A listener belongs to the ValueTree object it was added to and not to the node behind
        // it, so this local must live until removeListener. It keeps pointing at the old parent of
        // "extern", which lets the witness see the values being moved away.
        auto properties = externTree.getParent();
        properties.addListener (&witness);

        CanvasState::LoadOptions o;
        o.loadAssets = c.loadAssets;
        o.clearAssetStorage = c.clearStorage;
        o.fromOutside = c.fromOutside;
        // The built-in tree serves three cases, so each load gets a copy of its own.
        state.loadCanvasState (c.tree.isValid() ? c.tree.createCopy() : juce::ValueTree(), o);

        // The witness is destroyed at the end of this round, so it has to be taken off all four
        // places first.
        properties.removeListener (&witness);
        state.getEditorTree().removeListener (&witness);
        state.getGuiTree().removeListener (&witness);
        state.removeListener (&witness);

        // Guards against an empty success: with no calls the list below would be empty as well.
        EXPECT_GE (witness.calls, 3) << "the trees were replaced and the extern values carried over";
        EXPECT_TRUE (witness.heldDuring.isEmpty()) << witness.heldDuring.joinIntoString (", ").toStdString();
        EXPECT_TRUE ((bool) state.getPropertyAsValue (revealedPath).getValue());
    }

    // The storage holds what the last loads registered: the built-in canvas's assets stayed
    // until the storage was emptied.
    EXPECT_TRUE (state.getAssetStorage().assets.empty());
}
