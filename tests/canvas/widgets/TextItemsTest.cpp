/*
 * Builds small canvases of text items from ValueTree nodes and checks what each item lists for the
 * inspector, shows on screen and writes back to its node. A test makes its nodes, hands them to
 * the fixture, looks the built component up by its node and then acts on the component, the node
 * or the builder. Nodes are shared handles, so the test sees what an item writes and the item sees
 * what the test sets. Effects can arrive through the message queue, so messages are pumped between
 * an action and its check. Looks are judged by comparing snapshots.
 */
#include "canvas/widgets/SliderComponent.h"
#include "canvas/widgets/SpecialButtons.h"
#include "canvas/widgets/TextItems.h"

#include "support/CanvasTestSupport.h"
#include "support/MessageLoop.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Quorvex::TheOrlith;
using namespace QeltaTest;

namespace
{
    struct TextItemFixture : CanvasFixtureBase, ::testing::Test
    {
        // The whole parent is pictured at scale 1, so bounds taken from an item's
        // getBoundsInParent() index the image directly, without conversion.
        juce::Image shot() { return parent.createComponentSnapshot (parent.getLocalBounds(), true, 1.0f); }
    };

    /** Pixels of an area that a light grey line drawn over it made lighter than they were in
        the other picture (a one-pixel stroke on the edge covers its pixels only in part). */
    int lighterPixels (const juce::Image& image, const juce::Image& before, juce::Rectangle<int> area)
    {
        int count = 0;
        // Clipping keeps the loop inside the image. The other picture is read at the same
        // positions, so both have to be the same size. An area wholly outside gives 0.
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += image.getPixelAt (x, y).getBrightness() > before.getPixelAt (x, y).getBrightness() + 0.08f ? 1 : 0;

        return count;
    }

    // The result points into the list passed in, so callers keep that list in a named variable
    // while they use the entry. The first match wins. Null means that no entry has the name, which
    // the tests also use to prove that a setting is not offered.
    const foleys::SettableProperty* entryFor (const std::vector<foleys::SettableProperty>& list, const char* name)
    {
        for (auto& entry : list)
            if (entry.name.toString() == name)
                return &entry;

        return nullptr;
    }
}

TEST_F (TextItemFixture, EachTextItemListsItsOwnSettingsAfterTheCommonOnes)
{
    struct Case
    {
        const char* type;
        // The names, in order, that must close the item's list; the common entries in front of
        // them are not compared.
        std::vector<const char*> own;
    };

    const Case cases[] = {
        { "Text", { "text", "Font", "justification", "FontSize" } },
        { "ValueBox",
          { "parameter", "Font", "justification", "FontSize", "unit-font", "unit-justification", "unit-font-size",
            "drag-changes-value", "editable", "disappearing", "LabelContainerRatioId", "Assets:NormalImageA",
            "Assets:OverImageA", "Assets:DownImageA", "Assets:DisabledImageA" } },
        { "NameLabel",
          { "parameter", "disappearing", "Font", "justification", "FontSize", "allCaps", "HighlightedTextColour",
            "HighlightText", "HighlightTextAnimationTime", "Assets:NormalImageA", "Assets:OverImageA",
            "Assets:DownImageA", "Assets:DisabledImageA" } },
    };

    std::vector<juce::ValueTree> nodes;

    // The vector's size is read before each node is added, so the nodes are stacked at y = 0, 40
    // and 80. Each is 30 high, so none overlaps the next.
    for (auto& c : cases)
        nodes.push_back (placedNode (c.type, { 0, 40 * (int) nodes.size(), 200, 30 }));

    buildWith ({ nodes[0], nodes[1], nodes[2] });

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        auto* textItem = itemAs<TextItemComponent> (nodes[i]);
        ASSERT_NE (textItem, nullptr) << cases[i].type;
        const auto list = textItem->getSettableProperties();
        const auto& own = cases[i].own;
        ASSERT_GE (list.size(), own.size()) << cases[i].type;

        // The item's own entries are the tail of the list: with 12 entries in all and 4 of its
        // own, the comparison starts at index 8. The size check above also keeps this unsigned
        // subtraction from wrapping.
        const auto first = list.size() - own.size();

        for (size_t k = 0; k < own.size(); ++k)
            EXPECT_EQ (list[first + k].name.toString(), juce::String (own[k])) << cases[i].type << " entry " << k;
    }

    const auto text = itemAs<TextItemComponent> (nodes[0])->getSettableProperties();
    ASSERT_NE (entryFor (text, "text"), nullptr);
    EXPECT_EQ (entryFor (text, "text")->caption, "Display Text");
    EXPECT_EQ (entryFor (text, "text")->group, "Text");
    EXPECT_EQ (entryFor (text, "allCaps"), nullptr);

    // The value box: its chooser carries flag word 0, the others the kit's 3.
    const auto box = itemAs<TextItemComponent> (nodes[1])->getSettableProperties();
    EXPECT_EQ (entryFor (box, "parameter")->type, foleys::SettableProperty::Choice);
    EXPECT_EQ (entryFor (box, "parameter")->flags, 0);
    EXPECT_EQ (entryFor (box, "editable")->flags, 3);
    EXPECT_EQ (entryFor (box, "unit-font")->group, "Unit");
    EXPECT_EQ (entryFor (box, "drag-changes-value")->caption, "Drag changes value");
    EXPECT_TRUE ((bool) entryFor (box, "drag-changes-value")->defaultValue);
    EXPECT_DOUBLE_EQ ((double) entryFor (box, "LabelContainerRatioId")->defaultValue, 0.75);
    EXPECT_EQ (entryFor (box, "Assets:OverImageA")->caption, "Background Over");

    const auto* editable = entryFor (box, "editable");
    EXPECT_EQ (editable->type, foleys::SettableProperty::Choice);
    EXPECT_EQ ((int) editable->defaultValue, 1);
    // The creator fills a menu supplied by its caller, so an empty ComboBox is enough to see the
    // choices. They are looked up by id, not by position: the default of 1 is the double click, 2
    // the single click and -1 means no editing.
    juce::ComboBox menu;
    ASSERT_TRUE (editable->menuCreator != nullptr);
    editable->menuCreator (menu);
    const std::pair<const char*, int> choices[] = { { "Not Editable", -1 },
                                                    { "Single Click to Edit", 2 },
                                                    { "Double Click to Edit", 1 } };

    for (auto [caption, id] : choices)
        EXPECT_EQ (menu.getItemText (menu.indexOfItemId (id)), caption) << id;

    const auto name = itemAs<TextItemComponent> (nodes[2])->getSettableProperties();
    EXPECT_EQ (entryFor (name, "parameter")->flags, 0);
    EXPECT_EQ (entryFor (name, "allCaps")->caption, "All Caps");
    EXPECT_EQ (entryFor (name, "HighlightedTextColour")->type, foleys::SettableProperty::Colour);
    EXPECT_EQ (entryFor (name, "HighlightedTextColour")->defaultValue.toString(), "ffffffff");
    EXPECT_EQ (entryFor (name, "HighlightedTextColour")->caption, "Highlighted Colour");
    EXPECT_EQ (entryFor (name, "HighlightText")->caption, "Highlight Text");
    EXPECT_EQ ((int) entryFor (name, "HighlightTextAnimationTime")->defaultValue, 250);
    EXPECT_EQ (entryFor (name, "HighlightTextAnimationTime")->caption, "Highlight Time");

    // Applying the listed settings of a node that sets none leaves the value box whole: its
    // unit still takes the quarter of the width beside the value.
    auto* valueBox = itemAs<ValueBoxComponent> (nodes[1]);
    // The parameter is set only after the build, so the living item has to take it from its
    // changed node.
    valueBox->getNode().setProperty ("parameter", "gain", nullptr);
    pumpMessages (10);
    auto& container = valueBox->getContainer();
    // The unit gets its text without a notification, and the layout is then asked for directly, so
    // the widths read below belong to a box that has a unit.
    container.unitLabel.setText ("Hz", juce::dontSendNotification);
    container.updateLayout();
    // In a container 200 pixels wide the value label would ideally take 150 pixels, and the
    // tolerance accepts 146 to 154.
    EXPECT_NEAR ((float) container.valueLabel.getWidth() / (float) container.getWidth(), 0.75f, 0.02f);
}

TEST_F (TextItemFixture, CaptionsAreEditedInPlaceInEditModeButNeverAlertPlaceholders)
{
    auto caption = placedNode ("Text", { 20, 20, 300, 60 }, { { "text", "CAPTION" }, { "FontSize", 30 } });
    // The role is what marks these two nodes as alert placeholders. Each carries a different one,
    // so both kinds are tried.
    auto title = placedNode ("Text", { 20, 120, 300, 60 }, { { "text", "TITLE" }, { "AlertWindowRole", "AlertWindowTitle" } });
    auto message = placedNode ("Text", { 20, 220, 300, 60 }, { { "text", "MESSAGE" }, { "AlertWindowRole", "AlertWindowMessage" } });
    buildWith ({ caption, title, message });

    auto* captionItem = itemAs<LabelComponent> (caption);
    ASSERT_NE (captionItem, nullptr);
    auto& label = captionItem->getContainer().valueLabel;

    // Outside edit mode a double click opens nothing.
    captionItem->mouseDoubleClick (mouseEventFor (*captionItem, {}));
    // Pumping matters even before a negative check: an editor opened later by a message would
    // otherwise go unnoticed.
    pumpMessages (5);
    EXPECT_FALSE (label.isBeingEdited());

    builder->setEditMode (true);
    pumpMessages (5);

    for (auto& placeholder : { title, message })
    {
        auto* placeholderItem = itemAs<LabelComponent> (placeholder);
        ASSERT_NE (placeholderItem, nullptr);
        placeholderItem->mouseDoubleClick (mouseEventFor (*placeholderItem, {}));
        pumpMessages (5);
        EXPECT_FALSE (placeholderItem->getContainer().valueLabel.isBeingEdited()) << placeholder["text"].toString();
    }

    // Bounds and picture are taken in edit mode with no editor open. Whatever edit mode itself
    // draws is therefore in the reference, and only the open editor makes a difference.
    const auto area = captionItem->getBoundsInParent();
    const auto closed = shot();

    captionItem->mouseDoubleClick (mouseEventFor (*captionItem, {}));
    pumpMessages (5);
    ASSERT_TRUE (label.isBeingEdited());
    auto* editor = label.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_FLOAT_EQ (editor->getFont().getHeight(), label.getFont().getHeight()) << "the editor takes the label's font";

    // While the caption is edited, a dashed outline runs round the item: along its top edge
    // grey dashes alternate with gaps.
    const auto open = shot();

    // The picture is written only on request, when the environment variable names a folder. A
    // FileOutputStream appends to an existing file, so the position is reset and the old content
    // cut off first.
    if (auto folder = juce::SystemStats::getEnvironmentVariable ("QELTA_GUI_SHOTS", {}); folder.isNotEmpty())
    {
        juce::FileOutputStream out (juce::File (folder).getChildFile ("caption-editing.png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (open, out);
    }
    // A strip one pixel high along the top edge, 8 pixels in from each corner. For an item 300
    // wide it is 284 long, so more than 71 and fewer than 213 pixels must be lighter; a solid line
    // would light nearly all of them.
    const auto top = juce::Rectangle<int> (area.getX() + 8, area.getY(), area.getWidth() - 16, 1);
    const auto onTop = lighterPixels (open, closed, top);
    EXPECT_GT (onTop, top.getWidth() / 4) << "dashes on the top edge";
    EXPECT_LT (onTop, top.getWidth() * 3 / 4) << "with gaps between them";

    // The history is emptied first, so canUndo() below can be true only through the edit itself.
    state.getUndoManager().clearUndoHistory();
    editor->setText ("NEW CAPTION");
    // Passing false keeps the typed text, so closing commits it. The label deletes its editor on
    // closing, which is why the second edit asks for a new pointer.
    label.hideEditor (false);
    pumpMessages (10);

    EXPECT_EQ (caption["text"].toString(), "NEW CAPTION");
    EXPECT_FALSE (state.getUndoManager().canUndo()) << "the caption is written without an undo step";
    // The strip covers only the top edge, so the new wording further down does not disturb the
    // comparison with the old picture.
    EXPECT_EQ (lighterPixels (shot(), closed, top), 0) << "no outline once closed";

    // A second edit is written as the first was.
    captionItem->mouseDoubleClick (mouseEventFor (*captionItem, {}));
    pumpMessages (5);
    ASSERT_NE (label.getCurrentTextEditor(), nullptr);
    label.getCurrentTextEditor()->setText ("AGAIN");
    label.hideEditor (false);
    pumpMessages (10);
    EXPECT_EQ (caption["text"].toString(), "AGAIN");
}

TEST_F (TextItemFixture, ACaptionEditOpenWhileTheItemIsRefreshedIsStillWrittenToTheNode)
{
    // What refreshes a text item while its caption is being edited: the processor reporting a
    // change (which binds the item's parameter again), and the canvas leaving edit mode
    // (which leaves the open edit to the label).
    struct Case
    {
        const char* what;
        // Receives both the item and the builder, and each case uses the one it needs.
        std::function<void (LabelComponent&, CanvasBuilder&)> refresh;
    };

    const Case cases[] = {
        { "the processor reports a change",
          [] (LabelComponent& item, CanvasBuilder&) {
              item.audioProcessorChanged (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));
          } },
        { "edit mode is left", [] (LabelComponent&, CanvasBuilder& b) { b.setEditMode (false); } },
    };

    // Each case builds its own canvas and looks its item and label up again, since pointers from
    // the canvas before must not be carried over.
    for (const auto& c : cases)
    {
        auto caption = placedNode ("Text", { 20, 20, 300, 60 }, { { "text", "CAPTION" }, { "FontSize", 30 } });
        buildWith ({ caption });
        auto* item = itemAs<LabelComponent> (caption);
        ASSERT_NE (item, nullptr) << c.what;
        auto& label = item->getContainer().valueLabel;

        builder->setEditMode (true);
        pumpMessages (5);
        item->mouseDoubleClick (mouseEventFor (*item, {}));
        pumpMessages (5);
        ASSERT_NE (label.getCurrentTextEditor(), nullptr) << c.what;

        // The refresh falls between opening the editor and typing. Messages are pumped before the
        // check, so a refresh that closes the editor with some delay is caught too.
        c.refresh (*item, *builder);
        pumpMessages (5);
        ASSERT_NE (label.getCurrentTextEditor(), nullptr) << c.what << ": the edit stays open";

        label.getCurrentTextEditor()->setText ("EDITED");
        label.hideEditor (false);
        pumpMessages (10);
        EXPECT_EQ (caption["text"].toString(), "EDITED") << c.what;
        // Leaves edit mode so that the next case starts alike; after the second case the mode is
        // already off.
        builder->setEditMode (false);
        pumpMessages (5);
    }
}

TEST_F (TextItemFixture, AValueBoxFollowsTheKnobOfItsGroupButNotAListSlider)
{
    // Makes a group whose child 0 is the slider and child 1 the value box, an order the lookups
    // below rely on. Both children carry the group's identifier and the same parameter, so the
    // kind of slider decides whether the box links to it.
    auto group = [] (const juce::String& id, const juce::String& sliderType, const juce::String& parameter, int x) {
        juce::ValueTree g ("ItemGroup", { { "itemGroupIdentifier", id }, { "pos-x", x }, { "pos-y", 0 },
                                          { "pos-width", 150 }, { "pos-height", 200 } });
        g.appendChild (placedNode (sliderType, { 0, 0, 100, 100 }, { { "parameter", parameter },
                                                                    { "itemGroupIdentifier", id } }),
                       nullptr);
        g.appendChild (placedNode ("ValueBox", { 0, 120, 120, 30 }, { { "parameter", parameter },
                                                                     { "itemGroupIdentifier", id } }),
                       nullptr);
        return g;
    };

    auto knob = group ("knob", "Slider", "gain", 0);
    auto list = group ("list", "SliderListSlider", "mode", 200);
    buildWith ({ knob, list });

    auto* knobBox = itemAs<ValueBoxComponent> (knob.getChild (1));
    auto* listBox = itemAs<ValueBoxComponent> (list.getChild (1));
    ASSERT_TRUE (knobBox != nullptr && listBox != nullptr);

    // Asserted rather than expected, because the next line reads the first element.
    ASSERT_EQ (knobBox->getLinkedComponents().size(), 1);
    EXPECT_EQ (knobBox->getLinkedComponents()[0], itemFor (knob.getChild (0)));
    EXPECT_TRUE (listBox->getLinkedComponents().isEmpty());
}

TEST_F (TextItemFixture, ALinkButtonsTextIsOpaqueWhiteAndOtherButtonsAreDimmed)
{
    // Neither node sets a colour, so the defaults of the two button kinds show.
    auto link = placedNode ("QuorvexUrlButton", { 0, 0, 200, 50 });
    auto button = placedNode ("Button", { 0, 60, 200, 50 });
    buildWith ({ link, button });

    auto* linkItem = itemAs<QuorvexUrlButtonComponent> (link);
    auto* buttonItem = itemAs<ButtonComponent> (button);
    ASSERT_TRUE (linkItem != nullptr && buttonItem != nullptr);

    EXPECT_EQ (linkItem->getButton().findColour (juce::DrawableButton::textColourId), juce::Colours::white);
    EXPECT_EQ (linkItem->getColourCaption ("text-colour-off"), "Text Colour");
    // An alpha of 0xcc is 204 of 255, which is white at 80 percent opacity.
    EXPECT_EQ (buttonItem->getButton().findColour (juce::DrawableButton::textColourId), juce::Colour (0xccffffff));
    EXPECT_EQ (buttonItem->getColourCaption ("text-colour-off"), "Colour Off");

    // A node's own colour still wins.
    link.setProperty ("text-colour-off", "ff00ff00", nullptr);
    pumpMessages (10);
    EXPECT_EQ (linkItem->getButton().findColour (juce::DrawableButton::textColourId), juce::Colour (0xff00ff00));
}

TEST_F (TextItemFixture, ANameLabelShowsItsParametersNameAndNeverDrivesIt)
{
    struct Case
    {
        const char* parameter;
        bool allCaps;
        // The text expected on the label: allCaps makes the second one read MODE, and an unknown
        // parameter leaves the label empty.
        const char* shown;
    };

    const Case cases[] = { { "gain", false, "Gain" }, { "mode", true, "MODE" }, { "no-such-parameter", false, "" } };
    std::vector<juce::ValueTree> nodes;

    for (auto& c : cases)
        nodes.push_back (placedNode ("NameLabel", { 0, 50 * (int) nodes.size(), 200, 40 },
                                     { { "parameter", c.parameter }, { "allCaps", c.allCaps }, { "FontSize", 24 },
                                       { "label-text", "ffffffff" } }));

    buildWith ({ nodes[0], nodes[1], nodes[2] });

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        auto* label = itemAs<NameLabelComponent> (nodes[i]);
        ASSERT_NE (label, nullptr) << cases[i].parameter;
        // The wait ends as soon as the text matches. If the time runs out instead, the comparison
        // after it reports the text actually shown. For the missing parameter an empty label
        // satisfies the wait at once.
        pumpMessagesUntil ([&] { return label->getContainer().valueLabel.getText() == cases[i].shown; });
        EXPECT_EQ (label->getContainer().valueLabel.getText(), cases[i].shown) << cases[i].parameter;
        EXPECT_EQ (label->getContainer().controller, nullptr) << "a name label drives nothing";
        EXPECT_TRUE (label->getContainer().unitLabel.getText().isEmpty());
    }

    // The names are drawn in white; the label of a missing parameter says that it is missing.
    const auto picture = shot();
    // A brightness above 0.9 admits only nearly full white and leaves out the dim, anti-aliased
    // edges of the letters, so the 20 pixels asked for below are solid strokes.
    auto whitePixels = [&] (const juce::ValueTree& node) {
        int count = 0;
        const auto area = itemFor (node)->getBoundsInParent();

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += picture.getPixelAt (x, y).getBrightness() > 0.9f ? 1 : 0;

        return count;
    };

    EXPECT_GT (whitePixels (nodes[0]), 20);
    EXPECT_GT (whitePixels (nodes[1]), 20);
    // Asserted first, since the next line reads the text through this pointer.
    ASSERT_NE (itemFor (nodes[2])->getWarningOverlay(), nullptr);
    EXPECT_EQ (itemFor (nodes[2])->getWarningOverlay()->getText(), "Parameter missing");
}
