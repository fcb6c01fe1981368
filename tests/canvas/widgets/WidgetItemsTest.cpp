/*
 * Puts canvas widgets through whole round trips: a parameter, property or shared state changes and
 * the widget follows, or the widget is operated and the change comes out the other side. Most
 * canvas tests build their nodes into the fixture's parent, fetch the component for a node and
 * pump messages until the effect has arrived. A listener on a parameter counts gestures and
 * values, which shows whether one user action is reported once. Snapshots of the parent are
 * compared pixel by pixel for looks. A few tests need no canvas and call static helpers or a
 * single component directly.
 */
#include "canvas/widgets/DisplayItems.h"
#include "canvas/widgets/ListComponents.h"
#include "canvas/widgets/SliderComponent.h"
#include "canvas/widgets/SpecialButtons.h"
#include "canvas/widgets/TextItems.h"
#include "core/Identifiers.h"
#include "data/BuiltInData.h"

#include "support/CanvasTestSupport.h"
#include "support/Display.h"
#include "support/MessageLoop.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Quorvex::TheOrlith;
using namespace QeltaTest;

namespace
{
    /** A canvas whose View holds the given nodes, built into the fixture's parent. */
    struct WidgetFixture : CanvasFixtureBase, ::testing::Test
    {
    };

    // An empty parameter name leaves the property off the node altogether instead of storing an
    // empty one. Tests pass {} for widgets that have no parameter to follow.
    juce::ValueTree node (const juce::String& type, const juce::String& parameter, int x, int y, int w, int h)
    {
        juce::ValueTree n (type, { { "pos-x", x }, { "pos-y", y }, { "pos-width", w }, { "pos-height", h } });

        if (parameter.isNotEmpty())
            n.setProperty ("parameter", parameter, nullptr);

        return n;
    }

    /** Counts the gestures and values a parameter reports. */
    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        // The counter registers itself for exactly its own lifetime, so the parameter has to
        // outlive it. Tests create it after the starting values are set, so that only the action
        // under test is counted.
        explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
        ~GestureCounter() override { parameter.removeListener (this); }
        void parameterValueChanged (int, float) override { ++values; }
        // A gesture calls this twice, with true at its start and false at its end. Equal counts of
        // begins and ends therefore mean that no gesture was left open.
        void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }

        juce::AudioProcessorParameter& parameter;
        int values = 0, begins = 0, ends = 0;
    };

    /** Writes a picture into the folder QELTA_GUI_SHOTS names, when it names one. */
    void keepShot (const juce::Image& image, const juce::String& name)
    {
        const auto folder = juce::SystemStats::getEnvironmentVariable ("QELTA_GUI_SHOTS", {});

        if (folder.isEmpty())
            return;

        const auto file = juce::File (folder).getChildFile (name);
        // A FileOutputStream appends to a file that is already there, so the picture of an earlier
        // run is deleted before the stream is opened.
        file.deleteFile();
        juce::FileOutputStream out (file);

        if (out.openedOk())
            juce::PNGImageFormat().writeImageToStream (image, out);
    }

    /** How many pixels of an area lie within a tolerance of a colour (on each channel). */
    int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 48)
    {
        // The tolerance is inclusive and applies to red, green and blue separately; alpha is not
        // looked at. With white and the default of 48, a pixel counts when each of its channels is
        // at least 207.
        int count = 0;
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                count += (std::abs (p.getRed() - colour.getRed()) <= tolerance
                          && std::abs (p.getGreen() - colour.getGreen()) <= tolerance
                          && std::abs (p.getBlue() - colour.getBlue()) <= tolerance) ? 1 : 0;
            }
        }

        return count;
    }

}

TEST (SliderArc, NormalisesAnglesInOneStepAndRejectsNonFiniteValues)
{
    // -138 degrees is -2.4086 radians, and one full turn added gives 3.8746. The same turn added
    // to the end, 2.4086, gives 8.6918. The start thus lies within one turn while the end may go
    // past it, which keeps the end behind the start.
    auto arc = SliderComponentBase::rotaryArcFor (-138.0, 138.0);
    ASSERT_TRUE (arc.has_value());
    EXPECT_NEAR (arc->first, 3.8746f, 1.0e-3f);
    EXPECT_NEAR (arc->second, 8.6918f, 1.0e-3f);

    // Huge values used to spin in a loop adding 2 pi; infinities never ended.
    const auto inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE (SliderComponentBase::rotaryArcFor (inf, 10.0).has_value());
    EXPECT_FALSE (SliderComponentBase::rotaryArcFor (-inf, 10.0).has_value());
    EXPECT_FALSE (SliderComponentBase::rotaryArcFor (0.0, std::nan ("")).has_value());

    // A finite value is accepted however large it is. The exact angle means nothing at this size,
    // so only the rules are checked: the start lies in [0, 2 pi) and the end is not before it.
    auto huge = SliderComponentBase::rotaryArcFor (-1.0e300, -1.0e300);
    ASSERT_TRUE (huge.has_value());
    EXPECT_GE (huge->first, 0.0f);
    EXPECT_LT (huge->first, juce::MathConstants<float>::twoPi);
    EXPECT_GE (huge->second, huge->first);

    // The distance grows unevenly: the first half of the sensitivity range multiplies it by 10,
    // from 25 to 250 pixels, and the second by 16, up to 4000. Values outside 0 to 100 are held at
    // the ends, so -5 acts as 0 and 400 as 100.
    for (auto [sensitivity, pixels] : { std::pair<double, int> { 0, 25 }, { 50, 250 }, { 100, 4000 }, { -5, 25 }, { 400, 4000 } })
        EXPECT_EQ (SliderComponentBase::dragDistanceFor (sensitivity), pixels) << sensitivity;
}

TEST_F (WidgetFixture, SliderAndButtonFollowTheirParametersAndSendGestures)
{
    auto slider = node ("Slider", "gain", 0, 0, 100, 100);
    auto button = node ("BypassButton", "bypass", 100, 0, 80, 40);
    buildWith ({ slider, button });

    auto* sliderItem = itemAs<SliderComponentBase> (slider);
    auto* buttonItem = itemAs<BypassButtonComponent> (button);
    ASSERT_NE (sliderItem, nullptr);
    ASSERT_NE (buttonItem, nullptr);
    EXPECT_EQ (sliderItem->getWarningOverlay(), nullptr);
    EXPECT_EQ (buttonItem->getWarningOverlay(), nullptr);

    // Value in: the host moves the parameter, the widgets follow on the message thread.
    processor.gain->setValueNotifyingHost (0.5f);
    processor.bypass->setValueNotifyingHost (1.0f);
    pumpMessagesUntil ([&] { return buttonItem->getButton().getToggleState(); });
    EXPECT_NEAR (sliderItem->getSlider().getValue(), processor.gain->get(), 1.0e-3);
    EXPECT_TRUE (buttonItem->getButton().getToggleState());

    // Gesture out, no echo: one user change gives one gesture and one value.
    GestureCounter counter (*processor.bypass);
    // triggerClick() only posts the click, so messages have to be pumped before anything can be
    // read.
    buttonItem->getButton().triggerClick();
    pumpMessages (30);
    EXPECT_FALSE (processor.bypass->get());
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
    EXPECT_EQ (counter.values, 1);
}

TEST_F (WidgetFixture, AKnobWithoutAnglesTurnsWithItsValueOverTheDefaultArc)
{
    auto slider = node ("Slider", "gain", 0, 0, 100, 100);
    buildWith ({ slider });
    auto* sliderItem = itemAs<SliderComponentBase> (slider);
    ASSERT_NE (sliderItem, nullptr);

    // The node gives no angles, so these must be the same two numbers that -138 and 138 degrees
    // produce.
    const auto arc = sliderItem->getSlider().getRotaryParameters();
    EXPECT_NEAR (arc.startAngleRadians, 3.8746f, 1.0e-3f);
    EXPECT_NEAR (arc.endAngleRadians, 8.6918f, 1.0e-3f);

    std::vector<juce::Image> shots;

    // Two values far apart, both away from the ends of the range, so a handle that turns has to
    // move a long way between the pictures.
    for (auto value : { 0.1f, 0.9f })
    {
        processor.gain->setValueNotifyingHost (value);
        pumpMessages (30);
        shots.push_back (sliderItem->createComponentSnapshot (sliderItem->getLocalBounds()));
    }

    EXPECT_GT (pixelsChanged (shots[0], shots[1], shots[0].getBounds()), 20) << "the handle turned";
}

TEST_F (WidgetFixture, WrongKindsAndMissingParametersShowWarnings)
{
    // Three different reasons for a warning: a list slider on a continuous parameter, an
    // identifier no parameter has, and entry index 3 on a list whose three entries are numbered 0
    // to 2.
    auto listSlider = node ("SliderListSlider", "gain", 0, 0, 100, 100);
    auto missing = node ("Slider", "no-such-parameter", 100, 0, 100, 100);
    auto listButton = node ("ListButton", "mode", 200, 0, 60, 30);
    listButton.setProperty ("ListButtonItemIndex", 3, nullptr);
    buildWith ({ listSlider, missing, listButton });

    ASSERT_NE (itemFor (listSlider)->getWarningOverlay(), nullptr);
    EXPECT_EQ (itemFor (listSlider)->getWarningOverlay()->getText(), "Parameter type mismatch");
    ASSERT_NE (itemFor (missing)->getWarningOverlay(), nullptr);
    EXPECT_EQ (itemFor (missing)->getWarningOverlay()->getText(), "Parameter missing");
    ASSERT_NE (itemFor (listButton)->getWarningOverlay(), nullptr);
    EXPECT_EQ (itemFor (listButton)->getWarningOverlay()->getText(), "Out of range");
}

TEST_F (WidgetFixture, ValueBoxTypingKeepsTheOldValueOnBadInput)
{
    auto box = node ("ValueBox", "gain", 0, 0, 120, 30);
    buildWith ({ box });
    auto* valueBox = itemAs<ValueBoxComponent> (box);
    ASSERT_NE (valueBox, nullptr);
    auto& container = valueBox->getContainer();

    // Through this base reference the test reads the normalised value and the text the parameter
    // makes of it. The plain value comes from processor.gain->get() further down.
    juce::RangedAudioParameter& gain = *processor.gain;
    gain.setValueNotifyingHost (0.25f);
    pumpMessages (30);
    const auto before = gain.getValue();

    for (auto text : { "", "-", ".", "abc" })
    {
        // The synchronous notification makes the label act as if the user had finished typing, and
        // the listeners have run by the time the call returns. The parameter must then be
        // unchanged and the label must show its text again, not the rejected input.
        container.valueLabel.setText (text, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (gain.getValue(), before) << text;
        EXPECT_FALSE (std::isnan (gain.getValue()));
        EXPECT_EQ (container.valueLabel.getText(), gain.getText (before, 255)) << text;
    }

    GestureCounter counter (*processor.gain);
    // The number is read in the parameter's plain units, not as a value from 0 to 1, and typing it
    // makes one complete gesture.
    container.valueLabel.setText ("5000", juce::sendNotificationSync);
    EXPECT_NEAR (processor.gain->get(), 5000.0f, 1.0f);
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);

    // The label is reachable by keyboard once editable.
    box.setProperty ("editable", 1, nullptr);
    // No messages are pumped after the property is set, so the change has to reach the label
    // within that call.
    EXPECT_TRUE (container.valueLabel.getWantsKeyboardFocus());
}

TEST_F (WidgetFixture, ListsAndListButtonsSelectEntries)
{
    // The list and the second button share one parameter, so a choice made in either must show in
    // the other. The cycle button sits on a continuous parameter on purpose, for the last check.
    auto list = node ("List", "mode", 0, 0, 120, 30);
    auto second = node ("ListButton", "mode", 0, 40, 60, 30);
    second.setProperty ("ListButtonItemIndex", 2, nullptr);
    auto cycle = node ("CycleListButton", "gain", 0, 80, 60, 30);
    buildWith ({ list, second, cycle });

    auto* listItem = itemAs<ListComponent> (list);
    ASSERT_NE (listItem, nullptr);
    EXPECT_EQ (listItem->getComboBox().getNumItems(), 3);
    EXPECT_EQ (listItem->getComboBox().getItemText (1), "On");

    // With the synchronous notification the parameter is already set when the call returns, so its
    // index can be read on the next line.
    listItem->getComboBox().setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (processor.mode->getIndex(), 1);

    auto* button = itemAs<ListButtonComponent> (second);
    ASSERT_NE (button, nullptr);
    button->getButton().triggerClick();
    // Waits for the button to light up, which happens once the parameter's change has come back to
    // it. The list is waited for separately, as it follows on its own.
    pumpMessagesUntil ([&] { return button->getButton().getToggleState(); });
    EXPECT_EQ (processor.mode->getIndex(), 2);
    pumpMessagesUntil ([&] { return listItem->getComboBox().getSelectedItemIndex() == 2; });
    EXPECT_EQ (listItem->getComboBox().getSelectedItemIndex(), 2);

    // An index beyond a shrunken list never leaves [0, 1].
    EXPECT_FLOAT_EQ (ButtonListAttachment::valueForEntry (5, 3), 1.0f);
    EXPECT_FLOAT_EQ (ButtonListAttachment::valueForEntry (0, 1), 0.0f);

    // A continuous parameter gets no per-step image sets (it would have 2^31).
    auto* cycleItem = itemAs<CycleListButtonComponent> (cycle);
    ASSERT_NE (cycleItem, nullptr);
    EXPECT_EQ (cycleItem->getEntryAssetSets().size(), 0);
}

TEST (LinkButton, PercentEncodesThePathBeforeTheBrowserSeesIt)
{
    // The leading slashes are dropped because the base address comes first. Slashes inside the
    // path stay, while a space becomes %20, a semicolon %3B, a dollar sign %24 and an opening
    // bracket %28.
    const auto address = QuorvexUrlButtonComponent::addressFor ("//docs/a b;$(rm -rf ~)`x`&y|z'\"");
    EXPECT_TRUE (address.startsWith (QuorvexUrlButtonComponent::baseAddress + "docs/a%20b%3B%24%28rm"));
    // Looks at the whole address, so the characters after the compared beginning are covered as
    // well.
    EXPECT_FALSE (address.containsAnyOf (" ;$()`&|'\""));
}

TEST_F (WidgetFixture, LinkAndManualButtonsCallOnlyTheirLaunchers)
{
    auto link = node ("QuorvexUrlButton", {}, 0, 0, 200, 50);
    link.setProperty ("Url", "help;touch /tmp/x", nullptr);
    auto manual = node ("ManualButton", {}, 0, 60, 100, 40);
    // The length is given beside the text: 13 bytes, without the terminating null. The same 13
    // characters are expected back from the opened file.
    auto pdf = state.registerAsset (assetFrom ({ "%PDF-1.4 test", 13 }, "manual.pdf"));
    manual.setProperty ("Manual", pdf != nullptr ? pdf->getKey() : juce::String(), nullptr);
    buildWith ({ link, manual });

    juce::StringArray launched;
    // Both functions hand out the launcher itself, which can be assigned to. `auto` takes a copy
    // of the present one, so that it can be put back at the end for the tests that follow.
    auto savedBrowser = QuorvexUrlButtonComponent::browserLauncher();
    auto savedOpener = ManualButtonComponent::fileOpener();
    // The replacements record what would have been opened and report success, so no browser or
    // viewer starts while the test runs.
    QuorvexUrlButtonComponent::browserLauncher() = [&] (const juce::URL& url) { launched.add (url.toString (true)); return true; };
    ManualButtonComponent::fileOpener() = [&] (const juce::File& f) { launched.add (f.getFullPathName()); return true; };

    itemAs<QuorvexUrlButtonComponent> (link)->getButton().triggerClick();
    pumpMessages (20);
    ASSERT_EQ (launched.size(), 1);
    EXPECT_EQ (launched[0], QuorvexUrlButtonComponent::baseAddress + "help%3Btouch%20/tmp/x");

    auto* manualItem = itemAs<ManualButtonComponent> (manual);
    ASSERT_NE (manualItem, nullptr);
    // Each call writes the manual to a new file, opens it and returns that file. Two calls must
    // give two different files, and neither may carry the asset's own name.
    const auto first = manualItem->openManual();
    const auto second = manualItem->openManual();
    ASSERT_TRUE (first.existsAsFile());
    EXPECT_NE (first, second);
    EXPECT_NE (first.getFileName(), "manual.pdf");
    EXPECT_EQ (first.loadFileAsString(), "%PDF-1.4 test");
    // One launch came from the link and one from each opening of the manual.
    EXPECT_EQ (launched.size(), 3);
    // The returned files are left on disk by openManual(), so the test removes them.
    first.deleteFile();
    second.deleteFile();

    QuorvexUrlButtonComponent::browserLauncher() = savedBrowser;
    ManualButtonComponent::fileOpener() = savedOpener;
}

TEST (ItemGroupTemplate, BypassTemplateIsANamedGroupAroundTheButton)
{
    juce::ValueTree sample ("BypassButton");
    auto group = createItemGroupTemplateNode (sample, 1, 1);
    EXPECT_EQ (group.getType().toString(), "ItemGroup");
    // The label comes first and the value box last, so the middle child is left for the button
    // itself. The count is asserted because the children are then read by index.
    ASSERT_EQ (group.getNumChildren(), 3);
    EXPECT_EQ (group.getChild (0).getType().toString(), "NameLabel");
    EXPECT_EQ (group.getChild (2).getType().toString(), "ValueBox");
    EXPECT_EQ ((int) group["pos-height"], 200);
    EXPECT_EQ (group["Uuid"], sample["Uuid"]);
    // The shared identifier is what ties the label to its group. The parameter belongs to the
    // children, so the group must not carry one.
    EXPECT_EQ (group["itemGroupIdentifier"], group.getChild (0)["itemGroupIdentifier"]);
    EXPECT_FALSE (group.hasProperty ("parameter"));
}

TEST_F (WidgetFixture, ScreenshotShowsEveryWidgetKind)
{
    auto image = node ("Image", {}, 300, 0, 60, 60);
    image.setProperty ("Assets:NormalImageA", state.registerAsset (assetFrom (pngData (8, 8, juce::Colours::blue), "blue.png"))->getKey(), nullptr);
    auto alert = node ("AlertButton", {}, 300, 100, 120, 40);
    alert.setProperty ("AlertButtonBackgroundColourNormal", "ff00ff00", nullptr);

    const juce::ValueTree nodes[] = { node ("Slider", "gain", 0, 0, 100, 100), node ("Button", "bypass", 110, 0, 80, 40),
                                      node ("List", "mode", 0, 110, 120, 30), node ("ValueBox", "gain", 0, 150, 120, 30),
                                      image, alert };
    buildWith ({ nodes[0], nodes[1], nodes[2], nodes[3], nodes[4], nodes[5] });

    const auto shot = parent.createComponentSnapshot (parent.getLocalBounds(), true, 1.0f);
    // A point near the far corner, well away from every widget, gives the colour of the empty
    // canvas.
    const auto background = shot.getPixelAt (790, 590);

    // Any deviation from the background counts here, however small. The aim is only to show that
    // something was drawn, not what it looks like.
    auto differs = [&] (juce::Rectangle<int> area)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += shot.getPixelAt (x, y) != background ? 1 : 0;

        return count;
    };

    for (auto& n : nodes)
    {
        auto* i = itemFor (n);
        ASSERT_NE (i, nullptr) << n.getType().toString();
        // The outer two pixels are left out, so a widget that drew nothing but a thin border would
        // not pass.
        EXPECT_GT (differs (i->getBoundsInParent().reduced (2)), 20) << n.getType().toString();
    }

    // The exact centre of the image item: it spans 300 to 360 across and 0 to 60 down. The next
    // point is the centre of the alert button, which spans 300 to 420 and 100 to 140.
    EXPECT_EQ (shot.getPixelAt (330, 30), juce::Colours::blue);
    EXPECT_EQ (shot.getPixelAt (360, 120), juce::Colour (0xff00ff00));
}

TEST_F (WidgetFixture, TooltipBarShowsTheTooltipOfTheItemEnteredAndClearsItOnExit)
{
    const juce::String shownUuid = juce::Uuid().toString(), otherUuid = juce::Uuid().toString();
    auto bar = node ("ToolTipBar", {}, 0, 300, 400, 60);
    // White text on a black bar with a black outline: any white pixel found in the bar must then
    // belong to the text.
    bar.setProperty ("TextColour", "ffffffff", nullptr);
    bar.setProperty ("BackgroundColour", "ff000000", nullptr);
    bar.setProperty ("OutlineColour", "ff000000", nullptr);
    bar.setProperty ("FontSize", 24, nullptr);
    auto slider = node ("Slider", "gain", 0, 0, 100, 100);
    slider.setProperty ("tooltip", "Cutoff of the filter", nullptr);
    slider.setProperty ("Uuid", shownUuid, nullptr);
    auto button = node ("Button", "bypass", 120, 0, 80, 40);
    button.setProperty ("tooltip", "Bypass", nullptr);
    button.setProperty ("Uuid", otherUuid, nullptr);
    buildWith ({ bar, slider, button });

    auto* barItem = itemAs<ToolTipComponent> (bar);
    auto* sliderItem = itemAs<SliderComponentBase> (slider);
    auto* buttonItem = itemAs<ButtonComponentBase> (button);
    ASSERT_TRUE (barItem != nullptr && sliderItem != nullptr && buttonItem != nullptr);
    const auto area = barItem->getBoundsInParent().reduced (4);
    // Takes a new picture on each call, so it reports the bar as it is at that moment.
    auto textPixels = [&] { return pixelsNear (parent.createComponentSnapshot (parent.getLocalBounds()), area, juce::Colours::white); };

    ASSERT_EQ (textPixels(), 0) << "an empty bar before any item is entered";

    // Entering an item shows its tooltip; leaving it clears the bar.
    barItem->showTooltipFor (&sliderItem->getSlider(), true);
    EXPECT_EQ (barItem->getText(), "Cutoff of the filter");
    EXPECT_GT (textPixels(), 30);

    barItem->showTooltipFor (&buttonItem->getButton(), false);
    EXPECT_EQ (barItem->getText(), "Cutoff of the filter") << "leaving another item keeps the text";

    barItem->showTooltipFor (&sliderItem->getSlider(), false);
    EXPECT_TRUE (barItem->getText().isEmpty());
    EXPECT_EQ (textPixels(), 0);

    // With a selection, only the selected items show their tooltips.
    bar.setProperty ("SelectedItems", shownUuid, nullptr);
    barItem->showTooltipFor (&buttonItem->getButton(), true);
    EXPECT_TRUE (barItem->getText().isEmpty());
    barItem->showTooltipFor (&sliderItem->getSlider(), true);
    EXPECT_EQ (barItem->getText(), "Cutoff of the filter");

    // In edit mode the bar shows its preview text whatever is entered.
    builder->setEditMode (true);
    barItem->showTooltipFor (&buttonItem->getButton(), true);
    EXPECT_EQ (barItem->getText(), ToolTipComponent::editModePreviewText);
}

/*  The tooltip bar draws its text with a plain component, not a text editor: it must look as the
    read-only, word-wrapping juce::TextEditor the bar used before looked, for every justification,
    wrapped and broken lines and text clipped at the bottom. Both are drawn side by side here. */
TEST (TooltipText, DrawsItsTextAsTheReadOnlyTextEditorDrewIt)
{
    const auto* resource = Quorvex::BuiltInData::findCanvasResource ("RobotoMedium_ttf");
    ASSERT_NE (resource, nullptr);
    // The typeface is made from the built-in font data, so both drawings use the same letters
    // whatever fonts the machine has installed.
    const auto typeface = juce::Typeface::createSystemTypefaceFor (resource->data, (size_t) resource->size);

    // The width and height of the box together with the font height decide where lines wrap and
    // whether the last ones are cut off.
    struct Case { const char* text; int justification; int width, height; float fontHeight; };
    const Case cases[] = {
        { "De-ess: tames harsh S and T sounds",                   juce::Justification::centredLeft, 600, 40, 28.0f },
        { "Low Cut: removes rumble and boom below this frequency", juce::Justification::centred,     700, 64, 28.0f },
        { "Bypass",                                                juce::Justification::bottomRight, 300, 80, 24.0f },
        { "A tip long enough to wrap over several lines of a narrow bar", juce::Justification::topLeft, 200, 140, 18.0f },
        { "Supercalifragilisticexpialidocious words", juce::Justification::centred,  140, 120, 20.0f },
        { "Line one\nLine two\r\nLine three",                     juce::Justification::centredRight, 260, 110, 20.0f },
        { "Too many words for this small bar to show them all",   juce::Justification::centredLeft, 160, 30, 22.0f },
        // Spaces at a row's end, empty rows, a lone carriage return, a text that ends in a
        // line break, and a word too long for a row after others on its row.
        { "Sibilance            tamer  \nof rows   \n",            juce::Justification::centred,      110, 130, 20.0f },
        { "One\n\nThree\rFour",                                 juce::Justification::bottomLeft,   200, 130, 20.0f },
        { "Set  Pneumonoultramicroscopicsilicovolcanoconiosis now", juce::Justification::centredRight, 180, 130, 20.0f },
        { "  Leading spaces",                                      juce::Justification::topRight,     200, 60, 20.0f },
    };

    const auto text = juce::Colour (0xff9aa3b2), background = juce::Colour (0xff0d0f13), outline = juce::Colour (0xff2d323c);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto font = juce::Font (typeface).withHeight (c.fontHeight);

        // A generic lambda, so that the text editor and the plain component get exactly the same
        // settings. This works because the plain component offers the same setters and uses the
        // text editor's colour ids.
        auto style = [&] (auto& box)
        {
            box.setColour (juce::TextEditor::textColourId, text);
            box.setColour (juce::TextEditor::backgroundColourId, background);
            box.setColour (juce::TextEditor::outlineColourId, outline);
            box.setFont (font);
            box.setJustification (juce::Justification (c.justification));
            box.setBounds (0, 0, c.width, c.height);
        };

        // The bar's text editor as it was set up: read-only, wrapping, no caret, no scroll bars.
        juce::TextEditor editor;
        editor.setReadOnly (true);
        editor.setMultiLine (true, true);
        editor.setCaretVisible (false);
        editor.setScrollbarsShown (false);
        // The style has to come before the text: a juce::TextEditor applies a new font or text
        // colour only to text inserted afterwards.
        style (editor);
        editor.setText (c.text, true);

        TooltipText plain;
        style (plain);

        const auto area = plain.getLocalBounds();
        // Pictured before the text is set, so it shows the bare background and outline that the
        // next two checks compare with.
        const auto empty = plain.createComponentSnapshot (area, true, 1.0f);
        plain.setText (c.text);
        const auto expected = editor.createComponentSnapshot (area, true, 1.0f);
        const auto drawn = plain.createComponentSnapshot (area, true, 1.0f);

        EXPECT_GT (pixelsChanged (empty, drawn, area), 40) << "the text is drawn";
        // The top row holds only the outline. If it matches the empty bar, the editor's picture
        // has the same outline and its text did not spill over it.
        EXPECT_EQ (pixelsChanged (empty, expected, area.withHeight (1)), 0) << "the outline is kept";

        int differing = 0, largest = 0;

        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                const auto a = expected.getPixelAt (x, y), b = drawn.getPixelAt (x, y);
                // The difference of a pixel is that of its worst channel, so an error in one
                // colour is not averaged away.
                const auto d = juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                           std::abs (a.getBlue() - b.getBlue()));
                largest = juce::jmax (largest, d);
                differing += d > 8 ? 1 : 0;
            }

        // At most four pixels may be off by more than 8 levels, and none by more than 48. A line
        // shifted by a single pixel would change far more than that.
        EXPECT_LE (differing, 4) << "pixels that differ by more than anti-aliasing";
        EXPECT_LE (largest, 48);
    }
}

TEST_F (WidgetFixture, HoverHighlightFadesTheTextToItsColourAndBack)
{
    auto text = node ("Text", {}, 0, 0, 200, 60);
    text.setProperty ("text", "HELLO", nullptr);
    text.setProperty ("FontSize", 40, nullptr);
    text.setProperty ("label-text", "ffffffff", nullptr);
    text.setProperty ("HighlightText", true, nullptr);
    // A short fade keeps the waits below brief.
    text.setProperty ("HighlightTextAnimationTime", 40, nullptr);
    text.setProperty ("HighlightedTextColour", "ff00ff00", nullptr);
    auto plain = node ("Text", {}, 0, 100, 200, 60);
    plain.setProperty ("text", "HELLO", nullptr);
    plain.setProperty ("label-text", "ffffffff", nullptr);
    buildWith ({ text, plain });

    auto* highlighted = itemAs<TextItemComponent> (text);
    auto* other = itemAs<TextItemComponent> (plain);
    ASSERT_TRUE (highlighted != nullptr && other != nullptr);
    const auto area = highlighted->getBoundsInParent();
    auto shot = [&] { return parent.createComponentSnapshot (parent.getLocalBounds()); };

    // The resting look, taken before any mouse event. It is the reference for both items at the
    // end.
    const auto before = shot();
    ASSERT_GT (pixelsNear (before, area, juce::Colours::white), 20) << "white text before the mouse enters";
    ASSERT_EQ (pixelsNear (before, area, juce::Colour (0xff00ff00)), 0);

    highlighted->mouseEnter (mouseEventFor (*highlighted, {}));
    // The picture must wait for the end of the fade: halfway through, the text is neither white
    // nor green, and both counts below would mislead.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return highlighted->getHighlightAmount() >= 1.0f; }));
    const auto over = shot();
    EXPECT_GT (pixelsNear (over, area, juce::Colour (0xff00ff00)), 20);
    EXPECT_EQ (pixelsNear (over, area, juce::Colours::white), 0);

    highlighted->mouseExit (mouseEventFor (*highlighted, {}));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return highlighted->getHighlightAmount() <= 0.0f; }));
    const auto after = shot();
    EXPECT_EQ (pixelsNear (after, area, juce::Colour (0xff00ff00)), 0);
    // No pixel may differ, so the fade has to end exactly on the original colour and not merely
    // near it.
    EXPECT_EQ (pixelsChanged (before, after, area), 0) << "back to the look before the mouse came";

    // An item without the highlight keeps its look when hovered.
    other->mouseEnter (mouseEventFor (*other, {}));
    // An unwanted highlight would need time to show, so messages run for a while before the
    // pictures are compared.
    pumpMessages (60);
    EXPECT_EQ (pixelsChanged (before, shot(), other->getBoundsInParent()), 0);
}

TEST_F (WidgetFixture, HoverHighlightFollowsTheMouseOntoTheTextAndOffTheWholeItem)
{
    if (! hasDisplay())
        GTEST_SKIP() << noDisplay;

    auto text = node ("Text", {}, 0, 0, 200, 60);
    text.setProperty ("text", "HELLO", nullptr);
    // The margin leaves a border of the item that its label does not cover. The point (3, 3) used
    // below lies in that border.
    text.setProperty ("margin", 10, nullptr);
    text.setProperty ("label-text", "ffffffff", nullptr);
    text.setProperty ("HighlightText", true, nullptr);
    text.setProperty ("HighlightTextAnimationTime", 40, nullptr);
    text.setProperty ("HighlightedTextColour", "ff00ff00", nullptr);
    auto other = node ("Text", {}, 0, 100, 200, 60);
    other.setProperty ("text", "OTHER", nullptr);
    buildWith ({ text, other });

    auto* item = itemAs<TextItemComponent> (text);
    auto* otherItem = itemAs<TextItemComponent> (other);
    ASSERT_TRUE (item != nullptr && otherItem != nullptr);

    // A small window in the screen's corner, away from where the screen's pointer rests (its
    // centre): the window system's own pointer events would otherwise mix with the window's
    // mouse below. The pointer itself, which other tests on the display share, is left alone.
    parent.setSize (220, 180);
    parent.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    parent.setTopLeftPosition (10, 10);
    parent.setVisible (true);
    // The window system may take a while to show the window, and the mouse is set up only once the
    // window is there.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return parent.getPeer() != nullptr && parent.isShowing(); }));
    pumpMessages (50);

    WindowMouse mouse (parent);
    const auto moveTo = [&] (juce::Component& c, juce::Point<int> point) { mouse.moveTo (c, point); };
    // A point off both items, right of x = 200 and between the rows. The move onto the label that
    // follows is therefore a real entry.
    moveTo (parent, { 210, 80 });
    auto& label = item->getContainer().valueLabel;

    // Straight onto the text: the label under the mouse covers the item.
    moveTo (label, label.getLocalBounds().getCentre());
    EXPECT_TRUE (pumpMessagesUntil ([&] { return item->getHighlightAmount() >= 1.0f; }, 3000))
        << "hovering the text highlights it";

    // Onto the item's own margin and back onto the text: one hover, nothing fades between.
    moveTo (*item, { 3, 3 });
    moveTo (label, label.getLocalBounds().getCentre());
    // Much longer than the fade time of 40, so if passing from the label to the margin had ended
    // the hover, there would have been time for the highlight to change.
    pumpMessages (150);
    EXPECT_GE (item->getHighlightAmount(), 1.0f);

    // Onto another item: the highlight fades back.
    moveTo (otherItem->getContainer(), otherItem->getContainer().getLocalBounds().getCentre());
    EXPECT_TRUE (pumpMessagesUntil ([&] { return item->getHighlightAmount() <= 0.0f; }, 3000))
        << "leaving the item ends the highlight";

    // Takes the parent off the screen again, so that it ends the test without a window, as it
    // began.
    parent.removeFromDesktop();
}

TEST_F (WidgetFixture, GuiButtonTogglesItsStateAndTheItemsThatFollowIt)
{
    auto toggle = node ("GuiButtonComponent", {}, 0, 0, 80, 40);
    // The two Uuids set here and on the View form the name "gui:view:toggle", by which the image
    // refers to this button's state.
    toggle.setProperty ("Uuid", "toggle", nullptr);
    toggle.setProperty ("GuiItemState", "Off", nullptr);
    toggle.setProperty ("GuiItemAvailableStates", "On;Off", nullptr);
    auto image = node ("Image", {}, 200, 0, 60, 60);
    image.setProperty ("Assets:NormalImageA", state.registerAsset (assetFrom (pngData (8, 8, juce::Colours::blue), "blue.png"))->getKey(), nullptr);
    image.setProperty ("EnableCtrlParam", "gui:view:toggle", nullptr);
    image.setProperty ("VisibleSettings", "On", nullptr);
    // An alpha of 0 hides the image completely when its condition fails, so a count of zero blue
    // pixels is a clear sign.
    image.setProperty ("alpha-when-disabled", 0.0, nullptr);

    // The tree is put together by hand because the View needs a known Uuid. It is complete before
    // the state takes it over and the canvas is built from it.
    auto tree = state.createDefaultGuiTree();
    auto v = tree.getChildWithName ("View");
    v.setProperty ("Uuid", "view", nullptr);
    v.appendChild (toggle, nullptr);
    v.appendChild (image, nullptr);
    state.getGuiTree() = tree;
    build();
    pumpMessages (30);

    auto* buttonItem = itemAs<GuiButtonComponent> (toggle);
    ASSERT_NE (buttonItem, nullptr);
    const auto imageArea = itemFor (image)->getBoundsInParent().reduced (4);
    // Counts within a tight tolerance of 8, in an area 4 pixels inside the image's edges, so the
    // result depends on the picture alone.
    auto bluePixels = [&] { return pixelsNear (parent.createComponentSnapshot (parent.getLocalBounds()), imageArea, juce::Colours::blue, 8); };

    EXPECT_FALSE (buttonItem->getButton().getToggleState());
    EXPECT_EQ (bluePixels(), 0) << "hidden while the state is Off";

    // Three clicks starting from Off give On, Off and On. The third shows that the states go round
    // and do not stop at the last one.
    for (auto [expectedState, expectedBlue] : { std::pair<const char*, bool> { "On", true }, { "Off", false }, { "On", true } })
    {
        buttonItem->getButton().triggerClick();
        const juce::String wanted (expectedState); // a structured binding cannot be captured in C++17
        pumpMessagesUntil ([&] { return toggle["GuiItemState"].toString() == wanted; });
        EXPECT_EQ (toggle["GuiItemState"].toString(), expectedState);
        EXPECT_EQ (buttonItem->getButton().getToggleState(), expectedBlue);
        // Both sides are compared as booleans: more than 100 blue pixels when the state is On, and
        // not more than 100 when it is Off.
        EXPECT_EQ (bluePixels() > 100, expectedBlue) << expectedState;
    }

    // A state set from elsewhere moves the button too.
    toggle.setProperty ("GuiItemState", "Off", nullptr);
    pumpMessages (20);
    EXPECT_FALSE (buttonItem->getButton().getToggleState());
    EXPECT_EQ (bluePixels(), 0);
}

TEST_F (WidgetFixture, GainLinkButtonTogglesTheSharedLinkSettingBothWays)
{
    auto link = node ("InOutGainLinkButton", {}, 0, 0, 60, 60);
    buildWith ({ link });
    auto* linkItem = itemAs<InOutGainLinkButtonComponent> (link);
    ASSERT_NE (linkItem, nullptr);

    // A juce::Value is a handle to the shared setting. Writing through it has the effect of a
    // change made elsewhere, and reading it shows what the button has written.
    auto linked = state.getPropertyAsValue (Quorvex::Ids::Binding::inOutGainLinked);
    // Set explicitly, so the test does not depend on what the setting was before. Values report
    // their changes asynchronously, hence the pumping.
    linked = false;
    pumpMessages (20);
    const auto area = linkItem->getBoundsInParent();
    const auto off = parent.createComponentSnapshot (parent.getLocalBounds());
    ASSERT_FALSE (linkItem->getButton().getToggleState());

    // A click flashes the button down for a moment: compare the images of the resting state.
    linkItem->getButton().triggerClick();
    pumpMessagesUntil ([&] { return (bool) linked.getValue(); });
    // Ends the pressed look by hand. Without it the difference between the pictures could come
    // from the press and not from the linked state.
    linkItem->getButton().setState (juce::Button::buttonNormal);
    EXPECT_TRUE ((bool) linked.getValue());
    const auto on = parent.createComponentSnapshot (parent.getLocalBounds());
    EXPECT_GT (pixelsChanged (off, on, area), 20) << "the on images differ from the off images";

    linked = false;
    pumpMessages (20);
    EXPECT_FALSE (linkItem->getButton().getToggleState());
    // The second resting picture must match the first exactly, so nothing of the linked look may
    // remain.
    EXPECT_EQ (pixelsChanged (off, parent.createComponentSnapshot (parent.getLocalBounds()), area), 0);
}

TEST_F (WidgetFixture, ListsAndValueBoxesWorkFromTheKeyboard)
{
    auto list = node ("List", "mode", 0, 0, 120, 30);
    auto box = node ("ValueBox", "gain", 0, 40, 120, 30);
    // Makes the label editable, which is what brings it into the keyboard focus order.
    box.setProperty ("editable", 2, nullptr);
    buildWith ({ list, box });

    auto* listItem = itemAs<ListComponent> (list);
    auto* boxItem = itemAs<ValueBoxComponent> (box);
    ASSERT_TRUE (listItem != nullptr && boxItem != nullptr);
    auto& combo = listItem->getComboBox();
    auto& label = boxItem->getContainer().valueLabel;

    // Both are reached by moving the keyboard focus through the editor.
    auto traverser = parent.createKeyboardFocusTraverser();
    const auto reachable = traverser->getAllComponents (&parent);
    auto reaches = [&] (juce::Component& c) { return std::find (reachable.begin(), reachable.end(), &c) != reachable.end(); };
    EXPECT_TRUE (reaches (combo));
    EXPECT_TRUE (reaches (label));

    // Arrow keys step through the list's entries, each step one gesture; the ends hold.
    GestureCounter modeCount (*processor.mode);
    // The list starts at entry 0. The third press finds it already on the last entry, 2, and must
    // stay there, while the key still counts as handled.
    const std::pair<int, int> steps[] = { { juce::KeyPress::downKey, 1 }, { juce::KeyPress::downKey, 2 },
                                          { juce::KeyPress::downKey, 2 }, { juce::KeyPress::upKey, 1 } };

    for (auto [key, expected] : steps)
    {
        EXPECT_TRUE (combo.keyPressed (juce::KeyPress (key)));
        const auto wanted = expected; // a structured binding cannot be captured in C++17
        pumpMessagesUntil ([&] { return processor.mode->getIndex() == wanted; }, 1000);
        EXPECT_EQ (processor.mode->getIndex(), expected) << key;
    }

    // Four keys were pressed but only three changed the entry, so the press at the end of the list
    // must not have opened a gesture.
    EXPECT_EQ (modeCount.begins, 3);
    EXPECT_EQ (modeCount.ends, 3);

    // Typing into the value box: return applies, escape keeps the old value.
    GestureCounter gainCount (*processor.gain);
    // Opens the label's editor, puts the text in and presses one key. That key closes and deletes
    // the editor, so its pointer is not used after the press.
    auto type = [&] (const juce::String& text, int key)
    {
        label.showEditor();
        auto* editor = label.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        // Set without a change message: JUCE's label commits any change at once while its
        // editor lacks the keyboard focus, which only a real window gives it.
        editor->setText (text, false);
        editor->keyPressed (juce::KeyPress (key));
        pumpMessagesUntil ([&] { return ! label.isBeingEdited(); });
        EXPECT_FALSE (label.isBeingEdited());
    };

    type ("5000", juce::KeyPress::returnKey);
    EXPECT_NEAR (processor.gain->get(), 5000.0f, 1.0f);
    EXPECT_EQ (gainCount.begins, 1);

    // Neither the value nor the number of gestures may change: a cancelled entry must not reach
    // the parameter at all.
    type ("7000", juce::KeyPress::escapeKey);
    EXPECT_NEAR (processor.gain->get(), 5000.0f, 1.0f);
    EXPECT_EQ (gainCount.begins, 1);
}

TEST_F (WidgetFixture, LinkButtonTextIsOpaqueWhiteUnlessItsNodeGivesAColour)
{
    const auto bold = juce::String (Quorvex::BuiltInData::findCanvasResource ("RobotoBold_ttf")->key);

    // The same text, large and bold, on a link button and on a plain button.
    auto link = node ("QuorvexUrlButton", {}, 0, 0, 400, 60);
    link.setProperty ("Url", "help", nullptr);
    auto plain = node ("Button", {}, 0, 100, 400, 60);
    plain.setProperty ("DrawText", true, nullptr);
    // The link button shows its address without the scheme. The plain button is given that same
    // text, so the two differ in colour and not in wording, which the assertion after the build
    // confirms.
    plain.setProperty ("text", QuorvexUrlButtonComponent::baseAddress.fromFirstOccurrenceOf ("://", false, false) + "help", nullptr);

    for (auto* n : { &link, &plain })
    {
        n->setProperty ("Font", bold, nullptr);
        n->setProperty ("FontSize", 30, nullptr);
    }

    buildWith ({ link, plain });
    auto* linkItem = itemAs<QuorvexUrlButtonComponent> (link);
    auto* plainItem = itemAs<ButtonComponent> (plain);
    ASSERT_TRUE (linkItem != nullptr && plainItem != nullptr);
    ASSERT_EQ (linkItem->getButton().getButtonText(), plainItem->getButton().getButtonText());

    // The link button has one text colour, captioned so; the other buttons keep theirs.
    EXPECT_EQ (linkItem->getColourCaption ("text-colour-off"), "Text Colour");
    EXPECT_EQ (plainItem->getColourCaption ("text-colour-off"), "Colour Off");
    EXPECT_EQ (linkItem->getButton().getCurrentTextColour(), juce::Colours::white);
    EXPECT_EQ (plainItem->getButton().getCurrentTextColour(), juce::Colour (0xccffffff));

    // On screen: only the link button's text reaches pure white.
    auto shot = [&] { return parent.createComponentSnapshot (parent.getLocalBounds(), true, 1.0f); };
    auto image = shot();
    keepShot (image, "link-button-text.png");
    // A tolerance of 3 accepts only channels of 252 and above. White at 80 percent opacity stays
    // below that on a darker ground, so the plain button must give none.
    EXPECT_GT (pixelsNear (image, linkItem->getBoundsInParent(), juce::Colours::white, 3), 50);
    EXPECT_EQ (pixelsNear (image, plainItem->getBoundsInParent(), juce::Colours::white, 3), 0);

    // A colour of the node wins over the default.
    link.setProperty ("text-colour-off", "ff00ff00", nullptr);
    pumpMessages (20);
    image = shot();
    keepShot (image, "link-button-text-coloured.png");
    EXPECT_GT (pixelsNear (image, linkItem->getBoundsInParent(), juce::Colour (0xff00ff00), 3), 50);
    EXPECT_EQ (pixelsNear (image, linkItem->getBoundsInParent(), juce::Colours::white, 3), 0);
}

TEST_F (WidgetFixture, ManualAndLinkButtonsDrawFromTheirOwnSetAndKeepTheButtonSetFirst)
{
    auto manual = node ("ManualButton", {}, 0, 0, 135, 40);
    auto link = node ("QuorvexUrlButton", {}, 0, 60, 316, 34);
    buildWith ({ manual, link });

    // The casts to the common base let one loop check both kinds. A failed lookup stays null
    // through the cast and is caught by the first assertion.
    for (auto* button : { static_cast<ButtonComponentBase*> (itemAs<ManualButtonComponent> (manual)),
                          static_cast<ButtonComponentBase*> (itemAs<QuorvexUrlButtonComponent> (link)) })
    {
        ASSERT_NE (button, nullptr);
        const auto& sets = button->getAssetSets();
        // The count is asserted because both sets are then read by index. The order matters:
        // getAssetSet() must keep returning the button base's set, although the images come from
        // the second.
        ASSERT_EQ (sets.size(), 2);
        EXPECT_EQ (sets[0]->roles.size(), 8) << "the button base's set stays first";
        EXPECT_EQ (sets[1]->roles.size(), 4) << "the images come from the set of the A roles";
        EXPECT_EQ (button->getAssetSet(), sets[0]);

        // The inspector offers the four roles of the set the images come from.
        int roleEntries = 0;

        // Entries are recognised by the beginning of their names. Four of them means that the
        // eight roles of the first set are not offered as well.
        for (const auto& entry : button->getSettableProperties())
            roleEntries += entry.name.toString().startsWith ("Assets:") ? 1 : 0;

        EXPECT_EQ (roleEntries, 4);
    }
}

TEST_F (WidgetFixture, TheGainLinkButtonLeavesTheStateItCreatedWhenItGoes)
{
    // A GUI-state value in "Properties", as an item that made it names it in "CreatedByValue".
    auto properties = state.getStateTree().getOrCreateChildWithName ("Properties", nullptr);
    // One holder with two values: the first is named by the link button's node, the second by the
    // plain button's. Each reference has the form of a Uuid, a colon and a property name.
    juce::ValueTree holder ("Holder", { { "Uuid", "holder" }, { "linked", true }, { "other", true } });
    properties.appendChild (holder, nullptr);

    auto link = node ("InOutGainLinkButton", {}, 0, 0, 60, 60);
    link.setProperty ("CreatedByValue", "holder:linked", nullptr);
    auto plain = node ("Button", {}, 100, 0, 60, 60);
    plain.setProperty ("CreatedByValue", "holder:other", nullptr);
    buildWith ({ link, plain });

    // Called directly, without taking the nodes off the canvas, so any change in the holder comes
    // from this step alone.
    itemAs<InOutGainLinkButtonComponent> (link)->prepareForRemoval();
    itemAs<ButtonComponent> (plain)->prepareForRemoval();

    EXPECT_TRUE (holder.hasProperty ("linked")) << "the link setting outlives its button";
    EXPECT_FALSE (holder.hasProperty ("other")) << "another item takes away what it created";
}

TEST_F (WidgetFixture, ASelectedSliderAnnouncesItsNewStyleOnceItsLayoutIsDone)
{
    auto knob = node ("Slider", "gain", 0, 0, 100, 100);
    buildWith ({ knob });
    auto* slider = itemAs<SliderComponent> (knob);
    ASSERT_NE (slider, nullptr);

    // Keeps every node announced, so the test can tell whether an announcement came, when it came
    // and for which item.
    struct Announcements : foleys::MagicGUIBuilder::Listener
    {
        void selectedItem (const juce::ValueTree& n) override { nodes.add (n); }
        juce::Array<juce::ValueTree> nodes;
    } heard;

    // The selection is made before the listener is added, so the announcement of the selection
    // itself is not recorded.
    builder->setSelectedNodes ({ knob });
    builder->addListener (&heard);

    // Across the 2 : 1 limit the rotary knob turns into a fader.
    knob.setProperty ("pos-width", 300, nullptr);
    ASSERT_TRUE (slider->getSlider().isHorizontal());
    EXPECT_TRUE (heard.nodes.isEmpty()) << "not in the middle of the layout";
    EXPECT_TRUE (builder->isSelectionUpdatePending());

    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! heard.nodes.isEmpty(); }));
    EXPECT_EQ (heard.nodes.getFirst(), knob);

    bool linearEntries = false;

    // The entries are read after the announcement, at the moment when a listener would rebuild its
    // list.
    for (const auto& entry : slider->getSettableProperties())
        linearEntries = linearEntries || entry.name.toString().startsWith ("Assets Linear:");

    EXPECT_TRUE (linearEntries) << "the entries of the new style";

    // An unselected slider announces nothing.
    builder->setSelectedNodes ({});
    // Cleared after the selection is emptied, so that nothing announced by that step is counted.
    heard.nodes.clear();
    // Back to a square, which changes the style again. Only the missing selection keeps this
    // change silent.
    knob.setProperty ("pos-width", 100, nullptr);
    pumpMessages (20);
    EXPECT_TRUE (heard.nodes.isEmpty());
    // The listener is a local object, so it has to be taken off the builder before it goes out of
    // scope.
    builder->removeListener (&heard);
}
