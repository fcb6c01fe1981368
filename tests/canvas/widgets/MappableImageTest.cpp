/*
 * Tests an image component that picks one of several pictures, or one frame of a filmstrip, from a
 * parameter's value or another GUI node's state. The fixture puts one such node into a canvas
 * tree, builds it and returns the component; tests then change the parameter or the node and check
 * the index, the slots and the pixels of a snapshot. Pictures are plain colours, so a single pixel
 * tells which one is drawn. Changes to node properties are often checked at once, while parameter
 * changes are followed by pumping messages.
 */
#include "canvas/widgets/MappableImage.h"

#include "support/CanvasTestSupport.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Quorvex::TheOrlith;
using namespace QeltaTest;

namespace
{
    // The position links a colour to its slot or filmstrip frame, so the colours must stay
    // distinct. No test here uses more than five entries.
    const juce::Colour slotColours[] = { juce::Colours::red, juce::Colours::lime, juce::Colours::blue,
                                         juce::Colours::yellow, juce::Colours::magenta };

    /** A canvas whose View holds one mappable image at (100, 100, 120 x 80). */
    struct MappableFixture : CanvasFixtureBase, ::testing::Test
    {
        /** Builds the canvas with the mappable image after the other nodes. */
        MappableImageComponent& buildWith (juce::ValueTree mappable, std::initializer_list<juce::ValueTree> others = {})
        {
            // Keeps a handle to the same shared node that goes into the tree, so a test can set
            // properties on node later and reach the live component.
            node = mappable;
            auto tree = state.createDefaultGuiTree();
            auto v = tree.getChildWithName ("View");
            // Gives the View a fixed ID, so a state path such as the one ending in "view:toggle"
            // can name it.
            v.setProperty ("Uuid", "view", nullptr);

            for (auto other : others)
                v.appendChild (other, nullptr);

            v.appendChild (node, nullptr);
            // The finished tree has to be in the state before build() runs, as the item is looked
            // up straight afterwards.
            state.getGuiTree() = tree;
            build();
            pumpMessages (30);

            auto* item = dynamic_cast<MappableImageComponent*> (itemFor (node));

            if (item == nullptr)
                throw std::runtime_error ("the builder made no mappable image");

            return *item;
        }

        /** The key of a registered one-colour picture. */
        juce::String picture (juce::Colour colour)
        {
            // The colour is part of the file name, so pictures of different colours get different
            // names. The returned key is what goes into a slot property.
            return state.registerAsset (assetFrom (pngData (8, 8, colour), colour.toString() + ".png"))->getKey();
        }

        /** The colour at the middle of the item on a snapshot of the whole canvas. */
        juce::Colour shownColour (MappableImageComponent& item)
        {
            // The snapshot is taken at scale 1, so component coordinates serve directly as pixel
            // positions.
            const auto shot = parent.createComponentSnapshot (parent.getLocalBounds(), true, 1.0f);
            return shot.getPixelAt (item.getBoundsInParent().getCentreX(), item.getBoundsInParent().getCentreY());
        }

        static juce::ValueTree mappableNode (const juce::String& parameter)
        {
            return placedNode ("MappableImage", { 100, 100, 120, 80 }, { { "parameter", parameter } });
        }

        juce::ValueTree node;
    };

    /** Records the properties removed from a node, in order. */
    struct RemovalRecorder : juce::ValueTree::Listener
    {
        // Listens through its own member handle: JUCE ties a listener to the ValueTree object it
        // was added to, so a temporary handle would drop it.
        explicit RemovalRecorder (juce::ValueTree n) : node (n) { node.addListener (this); }
        ~RemovalRecorder() override { node.removeListener (this); }

        // JUCE uses this one callback for both setting and removing a property. A removal is
        // recognised by the property being gone when the call arrives. Comparing with node leaves
        // out changes in child nodes, which are reported here as well.
        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
        {
            if (tree == node && ! tree.hasProperty (property))
                removed.add (property.toString());
        }

        juce::ValueTree node;
        juce::StringArray removed;
    };
}

TEST_F (MappableFixture, AChoiceParameterGetsOneSlotPerChoiceAndShowsTheChosenPicture)
{
    auto mappable = mappableNode ("mode");

    // NumAssets is not set, so the three slots expected below have to come from the parameter's
    // choices.
    for (int slot = 0; slot < 3; ++slot)
        mappable.setProperty (MappableImageComponent::slotProperty (slot), picture (slotColours[slot]), nullptr);

    auto& item = buildWith (mappable);
    ASSERT_EQ (item.getNumSlots(), 3);

    // The slots are listed by index, shown numbered from 01; the binding is the "Map" entry.
    juce::StringArray slotNames, slotCaptions;
    juce::String mapCaption, mapExtra;

    for (const auto& entry : item.getSettableProperties())
    {
        if (entry.name.toString().startsWith ("Asset_"))
        {
            slotNames.add (entry.name.toString());
            slotCaptions.add (entry.caption);
        }
        else if (entry.name.toString() == "parameter")
        {
            mapCaption = entry.caption;
            mapExtra = entry.extraValue.toString();
        }
    }

    EXPECT_EQ (slotNames, juce::StringArray ({ "Asset_0", "Asset_1", "Asset_2" }));
    EXPECT_EQ (slotCaptions, juce::StringArray ({ "Asset 01", "Asset 02", "Asset 03" }));
    EXPECT_EQ (mapCaption, "Map");
    EXPECT_EQ (mapExtra, "MapParameterToMappableImage");

    // Three choices lie at 0, 0.5 and 1. The last step goes back to 0 to show that the picture
    // also follows downwards.
    for (auto [value, index] : { std::pair<float, int> { 0.0f, 0 }, { 0.5f, 1 }, { 1.0f, 2 }, { 0.0f, 0 } })
    {
        processor.mode->setValueNotifyingHost (value);
        const int wanted = index; // a structured binding cannot be captured in C++17
        pumpMessagesUntil ([&] { return item.getCurrentIndex() == wanted; });
        EXPECT_EQ (item.getCurrentIndex(), index) << value;
        EXPECT_EQ (shownColour (item), slotColours[index]) << value;
    }
}

TEST_F (MappableFixture, AContinuousParameterSpreadsOverNumAssetsHalvesToEven)
{
    auto mappable = mappableNode ("gain");
    mappable.setProperty ("NumAssets", 3, nullptr);
    auto& item = buildWith (mappable);
    ASSERT_EQ (item.getNumSlots(), 3);

    struct Case { int numAssets; float value; int index; };

    // The expected index is the value times one less than the slot count, rounded: 0.3 with three
    // slots gives 0.6 and so 1, and 0.9 with one slot gives 0. The tied values are exact in
    // binary, so they really test the rounding of halves.
    const Case cases[] = {
        { 3, 0.25f, 0 },   // 0.5 goes to the even neighbour
        { 3, 0.75f, 2 },   // 1.5 as well
        { 3, 0.5f, 1 },
        { 3, 0.3f, 1 },
        { 5, 0.375f, 2 },  // 1.5
        { 5, 0.625f, 2 },  // 2.5
        { 1, 0.9f, 0 },    // one slot: always the first
    };

    for (const auto& c : cases)
    {
        // Changes the count on the live node, so the item has to adapt without being rebuilt.
        node.setProperty ("NumAssets", c.numAssets, nullptr);
        processor.gain->setValueNotifyingHost (c.value);
        pumpMessages (5);
        EXPECT_EQ (item.getNumSlots(), c.numAssets);
        EXPECT_EQ (item.getCurrentIndex(), c.index) << c.numAssets << " slots at " << c.value;
    }
}

TEST_F (MappableFixture, LoweringTheSlotCountDeletesTheDroppedSlotPropertiesFromTheEnd)
{
    auto mappable = mappableNode ("gain");
    mappable.setProperty ("NumAssets", 5, nullptr);

    for (int slot = 0; slot < 5; ++slot)
        mappable.setProperty (MappableImageComponent::slotProperty (slot), picture (slotColours[slot]), nullptr);

    auto& item = buildWith (mappable);
    ASSERT_EQ (item.getNumSlots(), 5);

    // Attached after building, so it records only what the change of the count removes. The order
    // matters: the highest slot goes first.
    RemovalRecorder recorder (node);
    node.setProperty ("NumAssets", 3, nullptr);
    EXPECT_EQ (item.getNumSlots(), 3);
    EXPECT_EQ (recorder.removed, juce::StringArray ({ "Asset_4", "Asset_3" }));

    // Growing again makes room but brings nothing back: slot 2 was never dropped and keeps its
    // picture, while slots 3 and 4 return empty and without a property.
    node.setProperty ("NumAssets", 5, nullptr);
    ASSERT_EQ (item.getNumSlots(), 5);
    EXPECT_NE (item.getSlotAsset (2), nullptr);
    EXPECT_EQ (item.getSlotAsset (3), nullptr) << "a dropped slot is not kept for a later growth";
    EXPECT_EQ (item.getSlotAsset (4), nullptr);
    EXPECT_FALSE (node.hasProperty ("Asset_3"));

    // A slot property that names nothing clears its slot, and never adds slots.
    node.setProperty ("Asset_1", "", nullptr);
    EXPECT_EQ (item.getSlotAsset (1), nullptr);
    node.setProperty ("Asset_9", "", nullptr);
    EXPECT_EQ (item.getNumSlots(), 5);

    // One that names a picture past the end grows the slots to reach it.
    node.setProperty ("Asset_6", picture (juce::Colours::white), nullptr);
    // Slot 6 is the seventh counted from zero, so the count goes from 5 to 7 and slot 5 is added
    // on the way.
    EXPECT_EQ (item.getNumSlots(), 7);
    EXPECT_NE (item.getSlotAsset (6), nullptr);
}

TEST_F (MappableFixture, AFilmstripTakesThePlaceOfTheSlotsAndIsDrawnFittedAndCentred)
{
    // Four frames of 10 x 10 side by side, one colour each.
    juce::Image strip (juce::Image::ARGB, 40, 10, true);

    // Frame n covers the ten columns from n * 10, so frame 2 fills columns 20 to 29.
    for (int frame = 0; frame < 4; ++frame)
        strip.clear ({ frame * 10, 0, 10, 10 }, slotColours[frame]);

    juce::MemoryOutputStream png;
    // PNG is lossless, so the colours can be compared exactly after decoding.
    juce::PNGImageFormat().writeImageToStream (strip, png);
    const auto key = state.registerAsset (assetFrom (png.getMemoryBlock(), "strip.png"))->getKey();

    auto mappable = mappableNode ("gain");
    // Slots are set up as well, with a white picture in the first, to show that the filmstrip
    // wins: the slot count must be 0 and white is never the expected colour.
    mappable.setProperty ("NumAssets", 3, nullptr);
    mappable.setProperty ("Asset_0", picture (juce::Colours::white), nullptr);
    mappable.setProperty ("UseFilmstrips", true, nullptr);
    mappable.setProperty ("Filmstrip", key, nullptr);
    mappable.setProperty ("NumImagesInFilmstrip", 4, nullptr);
    auto& item = buildWith (mappable);

    EXPECT_EQ (item.getNumSlots(), 0);

    // With four frames the value is spread over 0 to 3: 0.34 gives 1.02 and so frame 1, and 1.0
    // gives frame 3.
    for (auto [value, frame] : { std::pair<float, int> { 0.0f, 0 }, { 0.34f, 1 }, { 1.0f, 3 } })
    {
        processor.gain->setValueNotifyingHost (value);
        pumpMessages (5);
        EXPECT_EQ (item.getCurrentIndex(), frame) << value;

        // A square frame in a 120 x 80 item: 80 x 80, centred, with 20 free at each side.
        const auto shot = parent.createComponentSnapshot (parent.getLocalBounds(), true, 1.0f);
        const auto area = item.getBoundsInParent();
        EXPECT_EQ (shot.getPixelAt (area.getCentreX(), area.getCentreY()), slotColours[frame]) << value;
        // The probes sit close to the frame's edges. It covers columns 20 to 99 of the item, so 22
        // is just inside, while 17 and 120 - 17 = 103 are just outside. Row 2 shows that it
        // reaches up to the top.
        EXPECT_EQ (shot.getPixelAt (area.getX() + 22, area.getY() + 2), slotColours[frame]) << value;
        EXPECT_NE (shot.getPixelAt (area.getX() + 17, area.getCentreY()), slotColours[frame]) << "left of the frame";
        EXPECT_NE (shot.getPixelAt (area.getRight() - 17, area.getCentreY()), slotColours[frame]) << "right of the frame";
    }
}

TEST_F (MappableFixture, AGuiStateNodePicksThePictureOfItsStateAndAnUnknownStateShowsTheCrossInEditMode)
{
    auto toggle = placedNode ("GuiButtonComponent", { 0, 0, 80, 40 },
                              { { "Uuid", "toggle" }, { "GuiItemState", "On" }, { "GuiItemAvailableStates", "Off;On" } });
    // The last two parts of the path are the Uuid values of the View, set in buildWith, and of the
    // toggle above. The index is the state's place in "Off;On", so "On" selects slot 1.
    auto mappable = mappableNode ("__value_tree_path_identifier__:gui:view:toggle");
    mappable.setProperty ("Asset_0", picture (juce::Colours::red), nullptr);
    mappable.setProperty ("Asset_1", picture (juce::Colours::lime), nullptr);

    auto* item = &buildWith (mappable, { toggle });
    EXPECT_EQ (item->getNumSlots(), 2);
    EXPECT_EQ (item->getCurrentIndex(), 1);
    EXPECT_EQ (shownColour (*item), juce::Colours::lime);

    // No messages are pumped before the checks, so the item must react within the property change
    // itself.
    toggle.setProperty ("GuiItemState", "Off", nullptr);
    EXPECT_EQ (item->getCurrentIndex(), 0);
    EXPECT_EQ (shownColour (*item), juce::Colours::red);

    // A state that is not among the available ones shows nothing; in edit mode a red cross.
    toggle.setProperty ("GuiItemState", "Maybe", nullptr);
    EXPECT_EQ (item->getCurrentIndex(), -1);
    const auto background = shownColour (*item);
    EXPECT_NE (background, juce::Colours::red);
    EXPECT_NE (background, juce::Colours::lime);

    // The state is still unknown here; only edit mode changes, so the red lines found below come
    // from it.
    builder->setEditMode (true);
    pumpMessages (20);
    const auto shot = parent.createComponentSnapshot (parent.getLocalBounds(), true, 1.0f);
    const auto area = item->getBoundsInParent();
    int redOnDiagonal = 0;

    // Walks down the diagonal from the top left, leaving out ten rows at each end. The item is 120
    // by 80, so row i belongs to column i * 1.5: row 10 to column 15, row 40 to column 60.
    // Multiplying before dividing matters, since 120 / 80 alone would be cut to 1.
    for (int i = 10; i < 70; ++i)
    {
        const auto p = shot.getPixelAt (area.getX() + i * area.getWidth() / area.getHeight(), area.getY() + i);
        // Counts pixels that are clearly red rather than exactly red, so softened line edges still
        // pass. Of the 60 samples more than 40 must match.
        redOnDiagonal += p.getRed() > 200 && p.getGreen() < 80 && p.getBlue() < 80 ? 1 : 0;
    }

    EXPECT_GT (redOnDiagonal, 40) << "the cross runs from corner to corner";
    // In row 10 the diagonals are at columns 15 and 105, far from the centre column 60, so an item
    // filled with red would fail here.
    EXPECT_NE (shot.getPixelAt (area.getCentreX(), area.getY() + 10), juce::Colours::red) << "only the diagonals";
}
