/*
 * The canvas state is driven here through its trees, its property paths and its asset storage,
 * mostly on a plain test processor and twice inside a full rack. Changes go into the trees or the
 * storage, and a recording listener shows which of them are told, in which order and on which
 * thread. The asset storage is shared by all states alive at the same time, so tests that count or
 * compare assets start from what it already holds. A listener has to be removed before it is
 * destroyed, and posted notifications arrive only once the message loop is pumped.
 */
#include "canvas/core/CanvasState.h"
#include "data/BuiltInData.h"
#include "macros/ParameterManager.h"
#include "rack/Processor.h"

#include "support/CanvasTestSupport.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <thread>

using namespace Quorvex::TheOrlith;
using namespace QeltaTest;

namespace
{
    /** Records the notifications of a canvas state. */
    struct Recorder : CanvasState::Listener
    {
        // Each callback adds one short text, so a test can compare a whole list and see what came,
        // how often and in which order. The node of a changed property is not recorded, only the
        // property's name.
        void editorPropertyChanged (const juce::Identifier& p, const juce::var& v) override { calls.add ("editor " + p.toString() + "=" + v.toString()); }
        void editorTreeRedirected() override { calls.add ("editor redirected"); }
        void guiTreeRedirected() override { calls.add ("gui redirected"); }
        void guiTreePropertyChanged (juce::ValueTree&, const juce::Identifier& p) override { calls.add ("property " + p.toString()); }
        void guiTreeStructureChanged() override { calls.add ("structure"); }
        void audioProcessorChanged (const juce::AudioProcessorListener::ChangeDetails&) override { calls.add ("processor"); }
        void assetsChanged() override { calls.add ("assets"); }

        juce::StringArray calls;
    };

    // The keys of these resources are looked up by name, and the number of names has to agree with
    // the seven font assets expected in a fresh storage.
    const char* const builtInFonts[] = { "RobotoMedium_ttf", "RobotoLight_ttf", "RobotoRegular_ttf", "RobotoItalic_ttf",
                                         "RobotoBold_ttf", "RobotoThin_ttf", "RobotoBlack_ttf" };
}

TEST (CanvasState, OneAssetStoragePerProcessWhileAStateHoldsIt)
{
    auto asset = assetFrom (pngData (8, 8));
    const auto key = asset->getKey();

    // Processor and state are on the heap so that the test can end them at a chosen moment. The
    // state was built on the processor and is therefore reset first.
    auto first = std::make_unique<CanvasTestProcessor>();
    auto firstState = std::make_unique<CanvasState> (*first);

    {
        CanvasTestProcessor second;
        CanvasState secondState (second);
        // The addresses are compared: both states must use one storage object, which is why an
        // asset added through the first is found through the second.
        EXPECT_EQ (&firstState->getAssetStorage(), &secondState.getAssetStorage());

        firstState->addAsset (asset);
        EXPECT_EQ (secondState.getAsset (key, false), asset);

        // The built-in fonts: one asset each for both, on the program's own bytes (no copy).
        for (const auto* font : builtInFonts)
        {
            SCOPED_TRACE (font);
            const auto* resource = Quorvex::BuiltInData::findCanvasResource (font);
            auto held = firstState->getAsset (resource->key, false);
            ASSERT_NE (held, nullptr);
            EXPECT_EQ (secondState.getAsset (resource->key, false), held);
            // The pointers are compared, not the contents, because an equal copy of the font bytes
            // would not do here.
            EXPECT_EQ (held->getRawBytes(), static_cast<const void*> (resource->data));
            EXPECT_EQ (held->getRawSize(), (size_t) resource->size);
        }
    }

    EXPECT_EQ (firstState->getAsset (key, false), asset) << "one state going keeps the storage";
    firstState.reset();
    first.reset();

    CanvasTestProcessor next;
    CanvasState nextState (next);
    // The local pointer still keeps the asset alive, so a null result means that the new storage
    // really does not know it.
    EXPECT_EQ (nextState.getAsset (key, false), nullptr) << "a new storage after the last state went";

    auto& storage = nextState.getAssetStorage();
    EXPECT_EQ (storage.fontAssets.size(), 7);

    for (const auto* font : builtInFonts)
    {
        SCOPED_TRACE (font);
        const auto* resource = Quorvex::BuiltInData::findCanvasResource (font);
        auto again = nextState.getAsset (resource->key, false);
        ASSERT_NE (again, nullptr);

        // Whole and the same after every state before it went; a block of the bytes (what a
        // save writes) is made on request and is theirs exactly.
        EXPECT_EQ (again->getRawBytes(), static_cast<const void*> (resource->data));
        ASSERT_NE (again->getRawData(), nullptr);
        EXPECT_EQ (*again->getRawData(), juce::MemoryBlock (resource->data, (size_t) resource->size));
        // The key of a built-in font comes with its resource. Computing it again from the bytes
        // shows that the two still belong together.
        EXPECT_EQ (Asset::computeKey (again->getRawData()->getData(), again->getRawData()->getSize()), again->getKey());
        EXPECT_TRUE (again->getFont().getTypefaceName().containsIgnoreCase ("Roboto")) << again->getFont().getTypefaceName();
    }
}

TEST (CanvasState, PropertyPaths)
{
    CanvasTestProcessor processor;
    CanvasState state (processor);
    // Loading an empty tree sets up the default GUI tree, where the View is looked up further
    // down.
    state.loadCanvasState ({}, {});

    // An empty path gives a fresh value at each call, so two of them are not connected. A path of
    // separators alone is treated as one without content too.
    EXPECT_FALSE (state.getPropertyAsValue ({}).refersToSameSourceAs (state.getPropertyAsValue ({})));
    EXPECT_TRUE (state.getPropertyAsValue (":::").getValue().isVoid());

    // One word: a void property of the stand-alone properties tree.
    state.getPropertyAsValue ("x");
    EXPECT_TRUE (state.getPropertyAsValue ("x").getValue().isVoid());
    EXPECT_TRUE (state.getPropertiesTree().hasProperty ("x"));

    // "extern" alone: the property "extern" of state/Properties.
    state.getPropertyAsValue ("extern");
    EXPECT_TRUE (state.getStateTree().getChildWithName ("Properties").hasProperty ("extern"));

    // extern:a:b: the property b of state/Properties/extern/a.
    state.getPropertyAsValue ("extern:a:b") = 5;
    EXPECT_EQ ((int) state.getStateTree().getChildWithName ("Properties").getChildWithName ("extern")
                          .getChildWithName ("a").getProperty ("b"), 5);

    // gui:<uuid>:<property>: by the children's Uuids; nothing is created for a missing one.
    auto view = state.getGuiTree().getChildWithName ("View");
    view.setProperty ("Uuid", "u1", nullptr);
    juce::ValueTree item ("Slider");
    item.setProperty ("Uuid", "u2", nullptr);
    view.appendChild (item, nullptr);

    // All parts between "gui" and the last one are Uuids, followed level by level: u1 is the View,
    // u2 the slider within it, and caption is the property.
    state.getPropertyAsValue ("gui:u1:u2:caption") = "hello";
    EXPECT_EQ (item.getProperty ("caption").toString(), "hello");

    const auto children = state.getGuiTree().getNumChildren();
    auto missing = state.getPropertyAsValue ("gui:nobody:caption");
    // The value for a missing node is not tied to the tree, so writing to it must leave the GUI
    // tree unchanged.
    missing = 3;
    EXPECT_EQ (state.getGuiTree().getNumChildren(), children);
    EXPECT_TRUE (state.getPropertyAsValue ("gui").getValue().isVoid());
}

TEST (CanvasState, FindTreeForPath)
{
    CanvasTestProcessor processor;
    CanvasState state (processor);
    state.loadCanvasState ({}, {});

    auto view = state.getGuiTree().getChildWithName ("View");
    view.setProperty ("Uuid", "U1", nullptr);
    juce::ValueTree child ("Button", { { "Uuid", "U2" } });
    view.appendChild (child, nullptr);

    auto properties = state.getStateTree().getOrCreateChildWithName ("Properties", nullptr);
    juce::ValueTree stored ("node", { { "Uuid", "P1" } });
    properties.appendChild (stored, nullptr);

    // With dropLast set, the last part is taken as a property name and cut off before the search,
    // so "gui:U1:U2:caption" finds the same node as "gui:U1:U2".
    struct Case { juce::String path; bool dropLast; juce::ValueTree expected; };
    const Case cases[] =
    {
        { "gui:U1:U2", false, child },
        { "__value_tree_path_identifier__:gui:U1:U2", false, child },
        { "gui:U1:U2:caption", true, child },
        { "gui:U1:missing", false, {} },
        { "P1", false, stored },
        { "", true, {} },
        { " : ", false, {} },
    };

    // Trees are compared by node identity, so an equal copy would fail. The empty tree in a row
    // stands for nothing found.
    for (const auto& c : cases)
        EXPECT_EQ (CanvasState::findTreeForPath (state, c.path, c.dropLast), c.expected) << c.path;

    EXPECT_EQ (CanvasState::findTreeForPath (state, "extern", false), state.getExternTree());
}

TEST (CanvasState, TellsItsListenersWhatChanged)
{
    CanvasTestProcessor processor;
    CanvasState state (processor);
    state.loadCanvasState ({}, {});
    Recorder recorder;
    // The listener is added after the load, so the notifications of that load are not in its list.
    state.addListener (&recorder);

    state.getEditorTree().setProperty ("edit-mode-enabled", true, nullptr);
    EXPECT_EQ (recorder.calls, juce::StringArray ({ "editor edit-mode-enabled=1" }));

    recorder.calls.clear();
    state.getPropertyAsValue ("extern:inoutgain:linked", true) = true;
    EXPECT_TRUE (recorder.calls.isEmpty()) << "changes inside state/Properties are not told";

    state.getStateTree().setProperty ("other", 1, nullptr);
    EXPECT_TRUE (recorder.calls.isEmpty()) << "nor changes of the state tree's root";

    // Adding a node outside the GUI tree gives no "structure" entry. Only the later property
    // change is told, which is why the expected list has a single element.
    juce::ValueTree elsewhere ("Elsewhere");
    state.getStateTree().appendChild (elsewhere, nullptr);
    elsewhere.setProperty ("p", 1, nullptr);
    EXPECT_EQ (recorder.calls, juce::StringArray ({ "property p" })) << "other nodes of the state tree are";

    recorder.calls.clear();
    auto view = state.getGuiTree().getChildWithName ("View");
    view.appendChild (juce::ValueTree ("Slider"), nullptr);
    view.setProperty ("caption", "c", nullptr);
    EXPECT_EQ (recorder.calls, juce::StringArray ({ "structure", "property caption" }));

    recorder.calls.clear();
    // The load may tell more than these two things, so the list is searched here and not compared
    // as a whole.
    state.loadCanvasState ({}, {});
    EXPECT_TRUE (recorder.calls.contains ("gui redirected"));
    EXPECT_TRUE (recorder.calls.contains ("editor redirected"));

    // The recorder was declared after the state and is destroyed before it, so without this call
    // the state would keep a pointer to a listener that is gone.
    state.removeListener (&recorder);
}

TEST (CanvasState, ProcessorChangesReachTheItemsOnTheMessageThread)
{
    CanvasTestProcessor processor;
    // Held by pointer so that the state can be destroyed below while a posted change is still
    // waiting.
    auto state = std::make_unique<CanvasState> (processor);
    Recorder recorder;
    state->addListener (&recorder);

    state->audioProcessorChanged (&processor, juce::AudioProcessorListener::ChangeDetails().withLatencyChanged (true));
    EXPECT_TRUE (recorder.calls.isEmpty()) << "a latency change alone is not passed on";

    // The test runs on the message thread, so this change is told directly and is in the list
    // without pumping.
    state->audioProcessorChanged (&processor, juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
    EXPECT_EQ (recorder.calls, juce::StringArray ({ "processor" }));

    recorder.calls.clear();
    // Joining makes sure that the call is over before the list is read. The list is still empty
    // then, because the message loop has not run since, and the entry appears only once it is
    // pumped.
    std::thread other ([&] { state->audioProcessorChanged (&processor, juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true)); });
    other.join();
    EXPECT_TRUE (recorder.calls.isEmpty()) << "from another thread the change is posted";
    EXPECT_TRUE (pumpMessagesUntil ([&] { return recorder.calls.contains ("processor"); }));

    // A posted change that arrives after the state is gone does nothing.
    std::thread late ([&] { state->audioProcessorChanged (&processor, juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true)); });
    late.join();
    state->removeListener (&recorder);
    state.reset();
    // Delivers the change that is still waiting. There is nothing left to compare; the call just
    // has to return without touching the state that is gone.
    pumpMessages (20);
}

TEST (CanvasState, AssetRegistration)
{
    CanvasTestProcessor processor;
    CanvasState state (processor);
    Recorder recorder;
    state.addListener (&recorder);
    // Setting up the state may have posted a notification for the built-in fonts. It is delivered
    // and thrown away first, so the count below covers only what this test registers.
    pumpMessages (10);
    recorder.calls.clear();

    // Both assets are built from the same bytes and so have the same key; their different names
    // play no part in it.
    auto data = pngData (6, 6);
    auto first = assetFrom (data, "first");
    auto second = assetFrom (data, "second");

    EXPECT_EQ (state.addAsset (first), first);
    EXPECT_EQ (state.addAsset (second), first) << "the first asset of a key stays";
    EXPECT_EQ (state.getAsset (first->getKey(), false), first);

    EXPECT_EQ (state.addAsset (nullptr), nullptr);
    EXPECT_EQ (state.addAsset (Asset::createEmpty()), nullptr) << "an asset without content is refused";

    state.addAsset (assetFrom (pngData (7, 7)));
    state.addAsset (assetFrom (pngData (9, 9)));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return recorder.calls.contains ("assets"); }));
    // Pumping a little longer gives a second notification the chance to arrive. Three different
    // assets were registered without a pump in between, and still the list must hold one entry.
    pumpMessages (20);
    EXPECT_EQ (recorder.calls.size(), 1) << "registrations in one turn give one notification";

    // Missing names: an empty asset on request, never registered.
    auto empty = state.getAsset ("no such key", true);
    ASSERT_NE (empty, nullptr);
    EXPECT_FALSE (empty->hasContent());
    EXPECT_EQ (state.getAsset ("no such key", false), nullptr);
    // An empty name gives nothing even when an empty asset is asked for, unlike an unknown name.
    EXPECT_EQ (state.getAsset ({}, true), nullptr);
    EXPECT_EQ (state.findAsset ({}), nullptr);

    // Built-in defaults: one asset per resource, registered; unknown names give nothing.
    auto handle = state.getDefaultAsset ("Rotary_Default_Handle_svg", 0);
    ASSERT_NE (handle, nullptr);
    EXPECT_TRUE (handle->isDefaultAsset());
    EXPECT_EQ (state.getDefaultAsset ("Rotary_Default_Handle_svg", 0), handle);
    EXPECT_EQ (handle->getKey(), Asset::computeKey (handle->getRawData()->getData(), handle->getRawData()->getSize()));
    EXPECT_EQ (state.getDefaultAsset ("No_Such_Resource", 0), nullptr);
    EXPECT_EQ (state.getDefaultAsset ({}, 0), nullptr);

    state.removeListener (&recorder);
}

TEST (CanvasState, DefaultGuiTree)
{
    CanvasTestProcessor processor;
    CanvasState state (processor);
    const auto tree = state.createDefaultGuiTree();

    EXPECT_EQ (tree.getType().toString(), "magic");
    const auto view = tree.getChildWithName ("View");
    // Index 1 is the last place, as the tree has just the Styles node in front of the View.
    EXPECT_EQ (tree.indexOf (view), 1) << "the View comes last";
    EXPECT_EQ (view.getProperty ("background-color").toString(), "ff808080");
    EXPECT_EQ ((int) view.getProperty ("pos-width"), 800);
    EXPECT_EQ ((int) view.getProperty ("pos-height"), 600);
    EXPECT_TRUE ((bool) view.getProperty ("resizable"));

    const auto classes = tree.getChildWithName ("Styles").getChildWithName ("Style").getChildWithName ("Classes");
    EXPECT_EQ (classes.getNumChildren(), 4);
    EXPECT_EQ (classes.getChildWithName ("group").getProperty ("flex-direction").toString(), "column");
}

TEST (CanvasState, ParameterMapHoldsMacrosInUseAndBypass)
{
    MacroRack fixture;
    auto& canvas = fixture.canvas();
    // The fixture delivers this macro already assigned, which the assertions make sure of before
    // the test takes the assignment away.
    auto* macro = fixture.macro ("MacroParameter_02");
    ASSERT_NE (macro, nullptr);
    ASSERT_TRUE (macro->isInUse());

    // The map is refreshed by hand after each change of an assignment, and only then are the
    // parameters looked up again.
    canvas.refreshParameterMap();
    EXPECT_NE (canvas.getParameter ("MacroParameter_02"), nullptr);
    EXPECT_EQ (canvas.getParameter ("MacroParameter_05"), nullptr);

    for (const auto& id : canvas.getParameterNames())
        EXPECT_TRUE (id == "bypass" || id.startsWith ("MacroParameter_")) << id;

    auto* target = macro->getAssignmentAt (0) != nullptr ? macro->getAssignmentAt (0)->getTarget() : nullptr;
    ASSERT_NE (target, nullptr);
    // Target and processor are read out before the assignment is removed, since both are needed to
    // remove it and later to add the same one again.
    auto* targetProcessor = macro->getAssignmentAt (0)->getTargetProcessor();

    macro->removeAssignment (target, targetProcessor);
    canvas.refreshParameterMap();
    EXPECT_EQ (canvas.getParameter ("MacroParameter_02"), nullptr) << "a macro without assignment is left out";

    macro->addAssignment (target, targetProcessor);
    canvas.refreshParameterMap();
    EXPECT_NE (canvas.getParameter ("MacroParameter_02"), nullptr);
}

TEST (CanvasState, TheRackStoresTheCanvasBetweenTheMacroSettingsAndTheGainMacros)
{
    MacroRack fixture;
    auto& canvas = fixture.canvas();

    CanvasState::LoadOptions options;
    // The assets have to be loaded as well, or the check of the zipped assets at the end would not
    // test what was loaded here.
    options.loadAssets = true;
    canvas.loadCanvasState (juce::ValueTree::readFromData (Quorvex::BuiltInData::canvasStateTree,
                                                           (size_t) Quorvex::BuiltInData::canvasStateTreeSize), options);

    const auto state = fixture.rack.getStateInformation();
    const auto stored = state.getChildWithName ("CanvasState");
    ASSERT_TRUE (stored.isValid());
    // The position among the children of the rack's tree is checked from both sides, so the canvas
    // has to lie between the two other nodes.
    EXPECT_GT (state.indexOf (stored), state.indexOf (state.getChildWithName ("MacroSettings")));
    EXPECT_LT (state.indexOf (stored), state.indexOf (state.getChildWithName ("InOutGainManager")));

    const auto expected = canvas.createCanvasStateTree();
    // The stored tree is a different object from the one created here, so the contents are
    // compared and not the node identity.
    EXPECT_TRUE (stored.getChildWithName ("magic").isEquivalentTo (expected.getChildWithName ("magic")));
    EXPECT_EQ (stored.getProperty ("RevealedProperties").toString(), "extern:inoutgain:linked");
    // The pointer is null unless the property really holds binary data, so a missing property or
    // one stored as text fails as well.
    EXPECT_NE (stored.getChildWithName ("Assets").getProperty ("ZippedAssets").getBinaryData(), nullptr);
}

TEST (CanvasState, TheStorageCountsTheBytesOfTheAssetsItHolds)
{
    CanvasTestProcessor processor;
    CanvasState state (processor);
    auto& storage = state.getAssetStorage();

    // Adds up the sizes entry by entry under the storage's lock, independently of the running
    // total it is compared with. An entry may be null and is then skipped.
    auto bytesHeld = [&storage] {
        const juce::ScopedLock sl (storage.lock);
        juce::int64 sum = 0;

        for (const auto& entry : storage.assets)
            if (entry.second != nullptr)
                sum += (juce::int64) entry.second->getRawSize();

        return sum;
    };

    // The built-in fonts are there from the start, and counted.
    EXPECT_GT (storage.totalBytes, 0);
    EXPECT_EQ (storage.totalBytes, bytesHeld());

    const auto before = storage.totalBytes;
    const auto data = pngData (11, 13);
    state.registerAsset (assetFrom (data, "one"));
    EXPECT_EQ (storage.totalBytes, before + (juce::int64) data.getSize());

    // The same bytes again, an asset without content, an unknown resource: nothing more.
    state.registerAsset (assetFrom (data, "again"));
    state.registerAsset (Asset::createEmpty());
    state.getDefaultAsset ("No_Such_Resource", 0);
    EXPECT_EQ (storage.totalBytes, before + (juce::int64) data.getSize());

    // A built-in default registered on first use is counted once.
    auto handle = state.getDefaultAsset ("Rotary_Default_Handle_svg", 0);
    ASSERT_NE (handle, nullptr);
    state.getDefaultAsset ("Rotary_Default_Handle_svg", 0);
    // The size of the built-in drawing is not known here, so the total is compared with the sum
    // over the entries. Counting the second request again would make the total larger than that
    // sum.
    EXPECT_EQ (storage.totalBytes, bytesHeld());

    // Emptied with the storage.
    CanvasState::LoadOptions options;
    options.clearAssetStorage = true;
    state.loadCanvasState ({}, options);
    EXPECT_EQ (storage.totalBytes, bytesHeld());
    // The total was taken before this test registered anything of its own. Falling below it shows
    // that content the storage started with has gone too, not only the assets added here.
    EXPECT_LT (storage.totalBytes, before);
}
