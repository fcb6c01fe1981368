/*
 * Exercises the module editor from its parameters to its widgets and back, mostly on a fixture
 * that builds a node and its editor from a table of rows. A parameter change, from whatever
 * thread, is noted by the editor and reaches the widget on the message thread, so the tests either
 * flush it with handleUpdateNowIfNeeded or pump messages before they look. A widget edit goes the
 * other way at once, inside a gesture. Parameter values and shown values differ: the parameter
 * side is normalised from 0 to 1, the widget side uses the row's own range. Overlays, locks, the
 * step sequencer, send names and macros are checked through the same editor, with a real rack
 * where macro assignments matter.
 */
#include "module-editor/ButtonList.h"
#include "module-editor/CircularStepSequencer.h"
#include "module-editor/EditorOverlays.h"
#include "module-editor/OptUiElementSwitcher.h"
#include "module-editor/ModuleEditorTestSupport.h"
#include "support/MouseEvents.h"
#include "support/ProcessorDefaults.h"
#include "support/RealtimeGuard.h"
#include "support/TestWrapper.h"
#include "macros/MacroParameter.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

using namespace QeltaTest::ModuleEditor;
using namespace Quorvex::FxRack;

namespace
{
    // The third knob runs from 0 to 10 so that normalised and shown values can't be confused: 0.75
    // on the parameter is 7.5 on its slider. The gain-reduction flag puts a parameter that is not
    // ranged in front of the three.
    Description threeKnobsWithGainReduction()
    {
        Description d;
        d.rows = { row ("t/a", "A", 0), row ("t/b", "B", 1), row ("t/c", "C", 2, "slider", nullptr, 0.0, 10.0, 0.5) };
        d.gainReduction = true;
        return d;
    }

    // Gives the position among all of the processor's parameters. Those that are not ranged can't
    // match but are still counted, so the result can be handed to parameterValueChanged as it is.
    // An unknown id gives -1.
    int indexOf (juce::AudioProcessor& p, const juce::String& id)
    {
        const auto& parameters = p.getParameters();

        for (int i = 0; i < parameters.size(); ++i)
            if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]); r != nullptr && r->getParameterID() == id)
                return i;

        return -1;
    }
}

TEST (ModuleEditor, CreatesOneWidgetPerParameterByItsKind)
{
    Description d;
    d.rows.push_back (row ("t/mode", "Mode", 0, "list"));
    // The stored texts are not what the box shows: "n1/4" appears as "1/4", "Name_Fast_Mode" loses
    // its first part and its underscores, and the blanks around "plain" go.
    d.rows.back().choices[0] = "n1/4";
    d.rows.back().choices[1] = "Name_Fast_Mode";
    d.rows.back().choices[2] = " plain ";
    d.rows.push_back (row ("t/on", "On", 1, "toggle", nullptr, 0.0, 1.0, 1.0));
    d.rows.push_back (row ("t/note", "Note", 2, "slider", nullptr, 0.0, 127.0, 1.0, "note"));
    d.rows.push_back (row ("t/freq", "Freq", 3, "slider", nullptr, 20.0, 20000.0, 1.0, "Hz"));
    d.rows.back().skewCentre = 700.0;
    d.rows.back().hasSkewCentre = true;
    EditorFixture f (d);
    auto& e = *f.editor;

    auto* box = dynamic_cast<ModuleComboBox*> (f.widget ("t/mode"));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getNumItems(), 3);
    EXPECT_EQ (box->getItemText (0), "1/4");
    EXPECT_EQ (box->getItemText (1), "Fast Mode");
    EXPECT_EQ (box->getItemText (2), "plain");
    EXPECT_EQ (box->getSelectedItemIndex(), 0);

    EXPECT_NE (dynamic_cast<ModuleThreadSafeButton*> (f.widget ("t/on")), nullptr);

    auto* note = dynamic_cast<ModuleThreadSafeSlider*> (f.widget ("t/note"));
    ASSERT_NE (note, nullptr);
    auto* noteLabel = dynamic_cast<ModuleSliderLabel*> (e.getSliderLabel (note->elementInfo));
    ASSERT_NE (noteLabel, nullptr);
    // A note value is turned into text by a translator, so the label must not add "note" as a unit
    // as well.
    EXPECT_NE (dynamic_cast<KT::SliderLabel::NoteLabelTranslator*> (noteLabel->getTranslator()), nullptr);
    EXPECT_TRUE (noteLabel->unit.isEmpty());

    // The skew puts the mid-point at the middle of the travel.
    auto* freq = dynamic_cast<juce::Slider*> (f.widget ("t/freq"));
    ASSERT_NE (freq, nullptr);
    // Without a skew the middle of 20 to 20000 would be 10010, far outside the tolerance of 1.
    EXPECT_NEAR (freq->proportionOfLengthToValue (0.5), 700.0, 1.0);
    auto* freqLabel = dynamic_cast<KT::SliderLabel*> (e.getSliderLabel (f.element ("t/freq")->elementInfo));
    ASSERT_NE (freqLabel, nullptr);
    EXPECT_EQ (freqLabel->unit, "Hz");
    EXPECT_FLOAT_EQ (freqLabel->unitMargin, 0.05f);

    // One entry per ranged parameter; the lock buttons are named after the elements.
    EXPECT_EQ (e.moduleUiElements.size(), e.parameterNames.size());
    EXPECT_TRUE (e.parameterNames.contains ("-unused-"));   // the node's "device/enabled" has no record
    juce::StringArray lockNames;

    for (auto* lock : e.elementLockButtons)
        lockNames.add (lock->getName());

    // Comparing the whole list also checks the order of the buttons and that the placeholder entry
    // got none.
    EXPECT_EQ (lockNames, juce::StringArray ({ "Mode_Lock", "On_Lock", "Note_Lock", "Freq_Lock" }));
}

TEST (ModuleEditor, ParameterChangesReachTheirOwnWidgetsThroughTheIndexMap)
{
    // The node's first parameter is its gain-reduction read-out, which is not ranged and
    // has no widget slot: processor indexes and slots differ by one.
    EditorFixture f (threeKnobsWithGainReduction());
    auto& processor = f.node->getAudioProcessor();
    auto* c = f.node->getParameterById ("t/c");
    ASSERT_NE (c, nullptr);
    // A precondition: if the parameter at index 0 were ranged, indexes and slots would agree and
    // the test could not tell a right mapping from a missing one.
    ASSERT_EQ (dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[0]), nullptr);

    // Many changes from another thread: one widget update with the last value.
    std::thread worker ([c]
    {
        // The values climb from 0 to 0.5 in steps of 0.05, so the last one shows as 5.0 on the 0
        // to 10 range.
        for (int i = 0; i <= 10; ++i)
            c->setValueNotifyingHost ((float) i / 20.0f);
    });
    // Joined before any message is pumped, so all eleven changes have been made by the time the
    // widget is updated.
    worker.join();

    auto* slider = dynamic_cast<juce::Slider*> (f.widget ("t/c"));
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([slider] { return slider->getValue() == 5.0; }));
    EXPECT_DOUBLE_EQ (slider->getValue(), 5.0);
    // The neighbour must stay put: "t/c" has processor index 3 and slot 2, and a mapping one slot
    // too low would move "t/b".
    EXPECT_DOUBLE_EQ (dynamic_cast<juce::Slider*> (f.widget ("t/b"))->getValue(), 0.0);

    // An index outside the list, or of a parameter without a slot, is ignored.
    f.editor->parameterValueChanged (0, 0.9f);
    f.editor->parameterValueChanged (processor.getParameters().size(), 0.9f);
    f.editor->parameterValueChanged (-1, 0.9f);
    // Carries out a pending update right here, so an index taken by mistake would do its harm
    // inside this test.
    f.editor->handleUpdateNowIfNeeded();
    EXPECT_EQ (indexOf (processor, "t/c"), 3);
}

TEST (ModuleEditor, ParameterChangesOnTheAudioThreadNeitherAllocateNorLock)
{
    EditorFixture f (threeKnobsWithGainReduction());
    // Looked up before the guarded section, so that the guard measures the editor's call and not
    // this search.
    const auto index = indexOf (f.node->getAudioProcessor(), "t/a");
    // Starts as a failure: if the guarded call never ran, the test could not pass by accident.
    auto clean = ::testing::AssertionFailure();

    // What the editor does when a macro moves a module parameter on the audio thread.
    std::thread audio ([&]
    {
        clean = (QeltaTest::runsRealtimeSafe ([&]
        {
            for (int i = 0; i < 8; ++i)
                f.editor->parameterValueChanged (index, 0.1f * (float) i);
        }));
    });
    audio.join();
    EXPECT_TRUE (clean);

    auto* slider = dynamic_cast<juce::Slider*> (f.widget ("t/a"));
    // The editor was called directly, so the parameter itself never moved and the slider can get
    // to 0.7 only through the value passed in. The tolerance covers the float product 0.1f * 7.
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([slider] { return std::abs (slider->getValue() - 0.7) < 1.0e-6; }));
}

TEST (ModuleEditor, WidgetEditsReachTheParameterInsideAGesture)
{
    EditorFixture f (threeKnobsWithGainReduction());
    auto* slider = dynamic_cast<juce::Slider*> (f.widget ("t/c"));
    auto* parameter = f.node->getParameterById ("t/c");

    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { ++values; }
        // The flag is true when a gesture begins and false when it ends, so a balanced edit raises
        // both counters equally.
        void parameterGestureChanged (int, bool starting) override { starting ? ++begins : ++ends; }
        int values = 0, begins = 0, ends = 0;
    } counter;

    parameter->addListener (&counter);
    // The synchronous notification makes the slider report the edit before setValue returns, so
    // the counter has seen it all when it is removed on the next line. It has to be removed, as it
    // is a local that the parameter would otherwise keep pointing to.
    slider->setValue (7.5, juce::sendNotificationSync);
    parameter->removeListener (&counter);

    EXPECT_FLOAT_EQ (parameter->getValue(), 0.75f);
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
    // One edit must give one value change; a second would mean that the widget's update was sent
    // back to the parameter.
    EXPECT_EQ (counter.values, 1);
}

TEST (ModuleEditor, ShownParameterValuesDoNotEchoBackToTheParameter)
{
    EditorFixture f (threeKnobsWithGainReduction());
    auto* parameter = f.node->getParameterById ("t/c");
    parameter->setValueNotifyingHost (0.2f);
    // Brings the slider to 2.0 first. Left pending, this update could arrive after
    // showParameterValue and overwrite the shown 0.7.
    f.editor->handleUpdateNowIfNeeded();

    // The macro side shows a value on the widget; the parameter itself keeps its own.
    f.editor->showParameterValue ("t/c", 0.7);
    // Gives an echo, which might be posted rather than immediate, time to reach the parameter
    // before it is checked.
    QeltaTest::pumpMessages (30);

    // The value was given as normalised 0.7, which is 7.0 on the range from 0 to 10.
    EXPECT_DOUBLE_EQ (dynamic_cast<juce::Slider*> (f.widget ("t/c"))->getValue(), 7.0);
    EXPECT_FLOAT_EQ (parameter->getValue(), 0.2f);
}

TEST (ModuleEditor, RandomizeSkipsLockedAndProtectedParameters)
{
    Description d;
    // Just "t/b" is locked below. "t/bypassMix" and "enabled" stay unlocked and have to be skipped
    // all the same.
    d.rows = { row ("t/a", "A", 0), row ("t/b", "B", 1), row ("t/bypassMix", "Bypass Mix", 2), row ("enabled", "On", 3) };
    EditorFixture f (d);
    auto& e = *f.editor;

    for (auto* lock : e.elementLockButtons)
        if (lock->getName() == "B_Lock")
            lock->setToggleState (true, juce::dontSendNotification);

    for (const auto* id : { "t/a", "t/b", "t/bypassMix", "enabled" })
        f.node->getParameterById (id)->setValueNotifyingHost (0.5f);

    e.randomizeModuleParameters (1.0f);

    EXPECT_FLOAT_EQ (f.node->getParameterById ("t/b")->getValue(), 0.5f);
    EXPECT_FLOAT_EQ (f.node->getParameterById ("t/bypassMix")->getValue(), 0.5f);
    EXPECT_FLOAT_EQ (f.node->getParameterById ("enabled")->getValue(), 0.5f);
    EXPECT_NE (f.node->getParameterById ("t/a")->getValue(), 0.5f);

    // Strength 0 moves nothing.
    const auto before = f.node->getParameterById ("t/a")->getValue();
    e.randomizeModuleParameters (0.0f);
    EXPECT_FLOAT_EQ (f.node->getParameterById ("t/a")->getValue(), before);
}

TEST (ModuleEditor, LockStatesOutliveTheEditor)
{
    Description d;
    d.rows = { row ("t/mix", "Mix", 0), row ("t/b", "B", 1) };
    EditorFixture f (d);

    // Searches again on each call because the buttons belong to the editor, which is replaced
    // below; a pointer kept from before would then dangle.
    const auto findLock = [&f] () -> juce::Button*
    {
        for (auto* lock : f.editor->elementLockButtons)
            if (lock->getName() == "Mix_Lock")
                return lock;

        return nullptr;
    };

    ASSERT_NE (findLock(), nullptr);
    EXPECT_FALSE (findLock()->isVisible());
    // Sent as a real click, so that whatever reacts to it has run before the editor is replaced.
    findLock()->setToggleState (true, juce::sendNotificationSync);

    // The Lock toggle shows the lock buttons of visible widgets.
    f.editor->lockButton.setToggleState (true, juce::sendNotificationSync);
    f.editor->updateLockButtonsVisibility();
    EXPECT_TRUE (findLock()->isVisible());

    // The new editor is constructed while the old one still exists, since the assignment destroys
    // the old one afterwards. Lock states that were stored only when an editor closes would come
    // too late for it.
    f.editor = std::make_unique<CppFxModuleEditor> (*f.node, nullptr);
    ASSERT_NE (findLock(), nullptr);
    EXPECT_TRUE (findLock()->getToggleState());
    EXPECT_TRUE (f.editor->lockButton.getToggleState());
}

TEST (ModuleEditor, OptionalElementsFollowTheSlopeOfTheHighCut)
{
    // The factory has to be in place before the node is asked for its editor, which the cast below
    // expects to be a CppFxModuleEditor.
    installModuleEditorFactory();
    CppFxModuleProcessor node ("qx_cppfx_eqHighCut", nullptr, nullptr, {});
    // Declared after the node so that it is destroyed first: a JUCE processor must outlive its
    // editor.
    std::unique_ptr<juce::AudioProcessorEditor> base (node.createEditorIfNeeded());
    auto* editor = dynamic_cast<CppFxModuleEditor*> (base.get());
    ASSERT_NE (editor, nullptr);
    ASSERT_FALSE (editor->optUiElementSwitchers.isEmpty());

    auto* slope = node.getParameterById ("eqHighCut/slope");
    ASSERT_NE (slope, nullptr);

    juce::Component* q = nullptr;

    for (const auto& element : editor->moduleUiInfo.elements)
        if (element.name == "Q" || element.id.endsWith ("/q"))
            q = editor->getComponentForParameter (element.id);

    ASSERT_NE (q, nullptr);

    slope->setValueNotifyingHost (0.0f);   // db6
    // Applies the change synchronously, so the visibility can be checked without pumping. That
    // matters for the end of the test, which needs the message posted at construction to be still
    // waiting.
    editor->handleUpdateNowIfNeeded();
    EXPECT_FALSE (q->isVisible());

    slope->setValueNotifyingHost (1.0f);   // dB12, as automation would set it
    editor->handleUpdateNowIfNeeded();
    EXPECT_TRUE (q->isVisible());

    // The refresh posted at construction does nothing once its switcher is gone.
    editor->optUiElementSwitchers.clear();
    // Hidden by hand while the slope still stands at its last choice: a late refresh that acted
    // would show the component again and be noticed.
    q->setVisible (false);
    QeltaTest::pumpMessages (30);
    EXPECT_FALSE (q->isVisible());
}

TEST (ModuleEditor, VotesOfTwoSwitchersCombine)
{
    // The components are declared before the switchers, which hold pointers to them, and so
    // outlive them. A juce::Component starts out hidden, so when b is visible below, a switcher
    // has made it so.
    juce::Component a, b;
    juce::ToggleButton first, second;
    using Group = juce::Array<juce::Component*>;
    juce::Array<Group> firstGroups, secondGroups;
    // The value picks one group, and a null entry stands for a group that shows nothing. At 1.0
    // the first switcher picks its second group, a and b, while the second one picks its empty
    // group and thereby votes against a. One vote against is enough to hide a; b has just the one
    // vote for it.
    firstGroups.add (Group ({ nullptr }));
    firstGroups.add (Group ({ &a, &b }));
    secondGroups.add (Group ({ &a }));
    secondGroups.add (Group ({ nullptr }));
    auto one = std::make_unique<KT::OptUiElementSwitcher> (nullptr, &first, nullptr, nullptr, firstGroups);
    auto two = std::make_unique<KT::OptUiElementSwitcher> (nullptr, &second, nullptr, nullptr, secondGroups);
    one->applyValue (1.0f);
    two->applyValue (1.0f);
    EXPECT_FALSE (a.isVisible());
    EXPECT_TRUE (b.isVisible());

    // Destroying a switcher withdraws its votes, so the first one's vote for a decides alone.
    two.reset();
    EXPECT_TRUE (a.isVisible());

    one->applyValue (0.5f);   // two groups: 0.5 rounds to the first
    EXPECT_FALSE (a.isVisible());
    one.reset();
    // The votes are shared by all switchers and keyed to components, so an entry left behind would
    // outlive the component it is about.
    EXPECT_TRUE (KT::OptUiElementSwitcher::visibilityVotes().empty());
}

TEST (ModuleEditor, RepeatedCustomElementNamesBuildOneStepSequencer)
{
    Description d;
    d.rows = { row ("t/a", "A", 0) };
    // The same name twice must not build a second sequencer over the first.
    d.auxiliaryNames = { "circular_step_sequencer", "circular_step_sequencer" };
    EditorFixture f (d);

    int sequencers = 0;

    for (auto* child : f.editor->getChildren())
        sequencers += dynamic_cast<CircularStepSequencer*> (child) != nullptr ? 1 : 0;

    EXPECT_EQ (sequencers, 1);
    ASSERT_NE (f.editor->circularStepSequencerLockButton, nullptr);
    EXPECT_EQ (f.editor->circularStepSequencerLockButton->getName(), "Circular Step Sequencer Lock");
    EXPECT_FALSE (f.editor->circularStepSequencerLockButton->isVisible());
}

TEST (ModuleEditor, StepSequencerRingAndCurrentStep)
{
    Description d;
    // The rows are out of order on purpose. Sorted as plain text, "Step 10" would come before
    // "Step 2"; sorted by the order number it would come third, as its 4 lies before the 5 of
    // "Step 3". The expected last place shows that the number in the name decides.
    d.rows = { row ("t/s10", "Step 10", 4, "toggle", nullptr, 0.0, 1.0, 1.0), row ("t/s2", "Step 2", 3, "toggle", nullptr, 0.0, 1.0, 1.0),
               row ("t/s1", "Step 1", 2, "toggle", nullptr, 0.0, 1.0, 1.0), row ("t/s3", "Step 3", 5, "toggle", nullptr, 0.0, 1.0, 1.0) };

    // One entry for each row, all naming the same element: the four toggles become steps of a
    // single sequencer.
    d.customElements.assign (d.rows.size(), "circular_step_sequencer");

    EditorFixture f (d);
    auto* sequencer = f.editor->circularStepSequencer.get();
    ASSERT_NE (sequencer, nullptr);   // built without a step source

    ASSERT_EQ (sequencer->steps.size(), 4);
    EXPECT_EQ (sequencer->steps[0].info.name, "Step 1");
    EXPECT_EQ (sequencer->steps[3].info.name, "Step 10");
    // The lowest order number among the steps, here that of "Step 1", not that of the row that
    // comes first in the table.
    EXPECT_EQ (sequencer->firstStepOrder, 2);
    EXPECT_EQ (sequencer->steps[0].button->getParentComponent(), sequencer);

    // Steps and their custom element get no lock buttons of their own.
    EXPECT_TRUE (f.editor->elementLockButtons.isEmpty());

    const double block[] = { 0.0, 1.0, 2.4 };
    // The last sample of a block decides: 2.4 gives step 2, whatever came before it.
    sequencer->newStepBlock (block, 3);
    EXPECT_EQ (sequencer->currentStep.load(), 2);
    // With four steps the valid range is 0 to 3, so 7 selects none, which is written as -1.
    const double outside[] = { 7.0 };
    sequencer->newStepBlock (outside, 1);
    EXPECT_EQ (sequencer->currentStep.load(), -1);
    // An empty block comes with a null pointer, which must not be read.
    sequencer->newStepBlock (nullptr, 0);
    EXPECT_EQ (sequencer->currentStep.load(), -1);

    // The ring: 100 x 100 gives a margin of 12, a radius of 38 and buttons 9.5 (10) wide.
    sequencer->setBounds (0, 0, 100, 100);
    EXPECT_EQ (sequencer->steps[0].button->getWidth(), 10);
}

TEST (ModuleEditor, WidgetOverlaysFollowTheMarks)
{
    EditorFixture f (threeKnobsWithGainReduction());
    auto* element = f.element ("t/a");
    auto* widget = f.widget ("t/a");

    element->setMappedToAutomation (true, 0);
    // With both marks set the macro overlay is the one shown, while the automation mark has to be
    // remembered behind it.
    element->setAssignedToMacro (true, 3);
    EXPECT_NE (dynamic_cast<ModuleAssignedToMacroOverlay*> (element->overlay.get()), nullptr);
    EXPECT_EQ (element->overlay->getParentComponent(), widget);
    EXPECT_EQ (element->overlay->getBounds(), widget->getLocalBounds());

    // The automation mark is cleared while the macro overlay hides it. If that did not reach the
    // mark set aside, it would come back on the next line when the macro mark goes.
    element->setMappedToAutomation (false, -1);
    element->setAssignedToMacro (false, -1);
    EXPECT_EQ (element->overlay, nullptr);
    EXPECT_EQ (element->stashedOverlay, nullptr);

    // Drag and drop sets the automation overlay aside and brings it back.
    element->setMappedToAutomation (true, 2);
    element->setDragAndDropTargetActive (true);
    EXPECT_NE (dynamic_cast<ModuleDragAndDropTargetActiveOverlay*> (element->overlay.get()), nullptr);
    element->setDragAndDropTargetActive (false);
    EXPECT_NE (dynamic_cast<ModuleMappedToAutomationOverlay*> (element->overlay.get()), nullptr);

    // The automation overlay draws its slot counted from 1, over a yellow frame.
    element->overlay->setBounds (0, 0, 100, 40);
    const auto image = element->overlay->createComponentSnapshot ({ 0, 0, 100, 40 });
    // The left edge at half height lies on the frame.
    EXPECT_EQ (image.getPixelAt (0, 20), juce::Colours::yellow);
}

TEST (ModuleEditor, MacroOverlayRepaintsOnTheMessageThreadOnly)
{
    EditorFixture f (threeKnobsWithGainReduction());
    auto* element = f.element ("t/a");
    element->setAssignedToMacro (true, 1);
    auto* overlay = dynamic_cast<ModuleAssignedToMacroOverlay*> (element->overlay.get());
    ASSERT_NE (overlay, nullptr);

    // Announced on another thread, the repaint is posted: the overlay is only touched
    // on the message thread, and not at all once it is gone.
    juce::AudioProcessorListener::ChangeDetails details;
    // The call returns a changed copy, so its result has to be assigned.
    details = details.withParameterInfoChanged (true);
    std::thread worker ([overlay, details] { overlay->audioProcessorChanged (nullptr, details); });
    worker.join();

    // Deletes the overlay while the posted repaint is still waiting; pumping then runs that
    // message with its target gone. A message that held a bare pointer would touch freed memory
    // here.
    element->setAssignedToMacro (false, -1);
    QeltaTest::pumpMessages (30);
    EXPECT_EQ (element->overlay, nullptr);

    // The value text: rounded to the step, with the unit.
    ModuleUiElementInfo info;
    info.step = 0.01;
    info.rangeStart = 0.0;
    info.rangeEnd = 1.0;
    info.unit = "dB";
    // Declared before the overlay that refers to it, so that it is destroyed after it.
    ModuleThreadSafeSlider slider (info);
    // An interval of 0 keeps the slider from snapping, so it really holds 0.456 and the rounding
    // to 0.46 is the work of getValueText.
    slider.setRange (0.0, 1.0, 0.0);
    slider.setValue (0.456, juce::dontSendNotification);
    ModuleAssignedToMacroOverlay macro (slider);
    EXPECT_EQ (macro.getValueText(), "0.46 dB");
    // The overlay reads the record of its slider on each call, so a new step shows without
    // building a new overlay. A step of 1 rounds 0.456 to 0 and drops the decimals.
    slider.elementInfo.step = 1.0;
    EXPECT_EQ (macro.getValueText(), "0 dB");
    // Without a step the text falls back to two decimals, and a tiny value must not turn into
    // exponent notation.
    slider.elementInfo.step = 0.0;
    slider.setValue (0.0000001, juce::dontSendNotification);
    EXPECT_EQ (macro.getValueText(), "0.00 dB");
}

TEST (ModuleEditor, ButtonListMirrorsItsComboBox)
{
    Description d;
    d.rows.push_back (row ("t/shape", "Shape", 0, "list", "buttonListVertical"));
    d.rows.back().choices[0] = "Soft";
    d.rows.back().choices[1] = "Hard";
    d.rows.back().choices[2] = "Fold";
    EditorFixture f (d);

    auto* list = dynamic_cast<ButtonListBase*> (f.editor->getComponentForParameter ("t/shape"));
    ASSERT_NE (list, nullptr);
    ASSERT_EQ (list->buttons.size(), 3);
    // The buttons take over the box's selection by way of messages, so these run before the first
    // state is checked.
    QeltaTest::pumpMessages (30);
    EXPECT_TRUE (list->buttons[0]->getToggleState());

    // Called directly, without a mouse click that could toggle the button by itself: the states
    // checked next are set by the list. Choosing the last of three gives the normalised value 2 /
    // (3 - 1) = 1.0.
    list->buttonClicked (list->buttons[2]);
    EXPECT_TRUE (list->buttons[2]->getToggleState());
    EXPECT_FALSE (list->buttons[0]->getToggleState());
    EXPECT_FLOAT_EQ (f.node->getParameterById ("t/shape")->getValue(), 1.0f);

    // 100 wide: buttons 80 wide, as high as the capsule's proportions.
    list->setBounds (0, 0, 100, 300);
    EXPECT_EQ (list->buttons[0]->getWidth(), 80);
    // 80 * 30 / 107 is about 22.4; the tolerance allows for rounding to whole pixels.
    EXPECT_NEAR (list->buttons[0]->getHeight(), 80.0 * 30.0 / 107.0, 1.0);
}

TEST (ModuleEditor, ForcedSendNameAsksForANameAndSurvivesItsOwnReplacement)
{
    installModuleEditorFactory();
    CppFxModuleProcessor node ("qx_cppfx_send", nullptr, nullptr, {});
    auto* send = node.getSend();
    ASSERT_NE (send, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> base (node.createEditorIfNeeded());
    auto* editor = dynamic_cast<CppFxModuleEditor*> (base.get());
    ASSERT_NE (editor, nullptr);
    editor->setSize (600, 300);
    ASSERT_NE (editor->sendNameLabel, nullptr);

    // A new send carries no name yet, so its display name is "Send <id>": the editor asks
    // for a name at once. An ordinary rename only updates the label.
    EXPECT_NE (dynamic_cast<ForcedSendNameChangeOverlay*> (editor->overlay.get()), nullptr);
    // The label is checked without pumping, so the rename has to reach it within this call.
    send->setSendName ("Vox");
    EXPECT_EQ (editor->sendNameLabel->getText(), "Vox");

    // Emptying the name forces "Send <id>" again.
    send->setSendName ({});
    // Fetched again, since asking for a name a second time may have put a new overlay in place.
    auto* forced = dynamic_cast<ForcedSendNameChangeOverlay*> (editor->overlay.get());
    ASSERT_NE (forced, nullptr);
    EXPECT_FALSE (forced->okButton.isVisible());
    // A text editor reports its changes by a posted message, so the OK button can't react until
    // messages are pumped. The forced name itself is no answer and must leave the button hidden,
    // as an empty name does further down.
    forced->nameEditor.setText (forced->forcedName, true);
    QeltaTest::pumpMessages (20);
    EXPECT_FALSE (forced->okButton.isVisible());
    forced->nameEditor.setText ("Lead", true);
    // A change that should come is waited for, while the checks that nothing happens pump for a
    // fixed time, as they have no event to wait for.
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([forced] { return forced->okButton.isVisible(); }));
    forced->nameEditor.setText ({}, true);
    QeltaTest::pumpMessages (20);
    EXPECT_FALSE (forced->okButton.isVisible());

    // A name that carries the id again makes the editor replace the overlay while its OK
    // handler runs.
    forced->nameEditor.setText ("copy " + send->getUuid().toString(), true);
    // The pointer must not be used after this call, which replaces the object it points to while
    // that object's own method is running. The overlay is therefore fetched anew from the editor.
    forced->applySendName();
    auto* replacement = dynamic_cast<ForcedSendNameChangeOverlay*> (editor->overlay.get());
    ASSERT_NE (replacement, nullptr);
    EXPECT_TRUE (replacement->isVisible());

    replacement->nameEditor.setText ("Lead", true);
    replacement->applySendName();
    EXPECT_EQ (send->getSendName(), "Lead");
    // An accepted name hides the overlay without destroying it inside its own handler, so it can
    // still be asked here.
    EXPECT_FALSE (replacement->isVisible());
}

TEST (ModuleEditor, CategoryStylesFallBackToTheFirst)
{
    EXPECT_EQ (Quorvex::findModuleCategoryStyle ("Dynamics").colour1, juce::Colour (0xffd6b93e));
    // The lookup is case-sensitive: the lower-case spelling matches nothing and gets the first
    // style.
    EXPECT_EQ (Quorvex::findModuleCategoryStyle ("dynamics").name, "Delay & Reverb");
    EXPECT_EQ (Quorvex::findModuleCategoryStyle ("Utility").colour2, Quorvex::findModuleCategoryStyle ("System").colour2);

    Description d;
    d.rows = { row ("t/a", "A", 0) };
    // The same fallback, reached through an editor whose category has no style.
    d.category = "Nothing Like It";
    EditorFixture f (d);
    EXPECT_EQ (f.editor->categoryStyle.name, "Delay & Reverb");
}

TEST (ModuleEditor, FindsElementsByNameThenLabel)
{
    juce::Array<ModuleUiElementInfo> elements;
    ModuleUiElementInfo q;
    q.isValid = true;
    q.name = "Q";
    q.label = "Quality";
    elements.add (q);

    EXPECT_TRUE (CppFxModuleEditor::findModuleUiElement (elements, "Q").isValid);
    EXPECT_TRUE (CppFxModuleEditor::findModuleUiElement (elements, "Quality").isValid);
    // Differs from the name "Q" by case alone and is still not found. A miss gives a default
    // record instead of a pointer, so callers have to test isValid before they use its index or
    // range.
    const auto missing = CppFxModuleEditor::findModuleUiElement (elements, "q");
    EXPECT_FALSE (missing.isValid);
    EXPECT_EQ (missing.parameterIndex, -1);
    EXPECT_EQ (missing.rangeEnd, 1.0);
}

TEST (ModuleEditor, AutomationLeavesADraggedSliderToTheMouse)
{
    EditorFixture f (threeKnobsWithGainReduction());
    auto* slider = dynamic_cast<juce::Slider*> (f.widget ("t/c"));
    auto* element = f.element ("t/c");
    auto* parameter = f.node->getParameterById ("t/c");
    ASSERT_NE (slider, nullptr);

    juce::Array<double> shown;
    element->uiValueCallbacks.add ([&shown] (double v) { shown.add (v); });

    // The user holds the knob at 2.0 while automation moves the parameter.
    slider->setValue (2.0, juce::sendNotificationSync);
    slider->mouseDown (QeltaTest::mouseEventFor (*slider, juce::ModifierKeys::leftButtonModifier));
    // A precondition: JUCE gives -1 when no thumb is held, and then the test would not be about
    // dragging at all.
    ASSERT_GE (slider->getThumbBeingDragged(), 0);
    // Drops what the user's own edit reported, so that the next entry can come only from the
    // automation.
    shown.clear();

    parameter->setValueNotifyingHost (0.9f);
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&shown] { return ! shown.isEmpty(); }));
    // Had the automation moved the slider, it would stand at 9.0.
    EXPECT_DOUBLE_EQ (slider->getValue(), 2.0);
    ASSERT_FALSE (shown.isEmpty());
    EXPECT_NEAR (shown.getLast(), 0.9, 1.0e-6);   // the element still hears the value

    // Once released (a mouse-up still names the button it releases), the next change moves it.
    slider->mouseUp (QeltaTest::mouseEventFor (*slider, juce::ModifierKeys::leftButtonModifier));
    ASSERT_LT (slider->getThumbBeingDragged(), 0);
    parameter->setValueNotifyingHost (0.3f);
    // The comparison has a tolerance because 0.3f is not exactly 0.3, so the shown value is only
    // close to 3.0.
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([slider] { return std::abs (slider->getValue() - 3.0) < 1.0e-6; }));
}

TEST (ModuleEditor, SliderLabelsAreFoundByParameterIdAlone)
{
    EditorFixture f (threeKnobsWithGainReduction());
    // Returns a copy, so the cases below can change a label or an id without touching the editor's
    // own record.
    const auto recordOf = [&f] (const juce::String& id) { return f.element (id)->elementInfo; };

    struct Case { const char* what; ModuleUiElementInfo info; const char* labelOf; };
    auto relabelled = recordOf ("t/b");
    relabelled.label = "Renamed";
    auto unknown = recordOf ("t/b");
    unknown.id = "t/unknown";      // its index still points into the label list
    auto empty = ModuleUiElementInfo();

    const Case cases[] =
    {
        { "its own record",                   recordOf ("t/a"), "t/a" },
        { "the same id under another label",  relabelled,       "t/b" },
        { "an id no slider has",              unknown,          nullptr },
        { "the record of a failed lookup",    empty,            nullptr },
    };

    for (const auto& c : cases)
    {
        auto* label = dynamic_cast<ModuleSliderLabel*> (f.editor->getSliderLabel (c.info));

        if (c.labelOf == nullptr)
            EXPECT_EQ (label, nullptr) << c.what;
        else
            EXPECT_EQ (label != nullptr ? label->elementInfo.id : juce::String ("none"), c.labelOf) << c.what;
    }
}

TEST (ModuleEditor, StepSequencerIsPlacedInTheSingleLayoutToo)
{
    // One knob and the steps of a sequencer: the knob is the one counted element.
    Description d;
    d.rows = { row ("t/gain", "Gain", 1), row ("t/s1", "Step 1", 0, "toggle", nullptr, 0.0, 1.0, 1.0),
               row ("t/s2", "Step 2", 1, "toggle", nullptr, 0.0, 1.0, 1.0) };
    // The null entry leaves the knob outside any custom element; the other two rows become steps,
    // which is why a single cell is counted.
    d.customElements = { nullptr, "circular_step_sequencer", "circular_step_sequencer" };
    EditorFixture f (d, 600, 300);
    auto& e = *f.editor;

    ASSERT_EQ (e.cellBounds.size(), 1);
    ASSERT_NE (e.circularStepSequencer, nullptr);
    ASSERT_NE (e.circularStepSequencerLockButton, nullptr);

    // From its first step's cell (the single cell) to cells the single layout does not
    // have: it stands at the cell's corner without size, its lock button centred on it.
    const auto cell = e.cellBounds[0];
    EXPECT_EQ (e.circularStepSequencer->getBounds(), juce::Rectangle<int> (cell.getX(), cell.getY(), 0, 0));
    // 0.075 of the height of 300 is 22.5, cut to 22, so half of it is 11. The button's centre lies
    // halfway between the cell's corner and the origin: with a corner at x = 40 its left edge
    // would be 40 - 20 - 11 = 9.
    const auto L = (int) (0.075f * 300.0f);
    EXPECT_EQ (e.circularStepSequencerLockButton->getBounds(),
               juce::Rectangle<int> (cell.getX() - cell.getX() / 2 - L / 2, cell.getY() - cell.getY() / 2 - L / 2, L, L));
}

TEST (ModuleEditor, ASendShowsItsNameReadablyAndHidesItsIdWhileAskingForOne)
{
    installModuleEditorFactory();

    for (const auto& size : { std::make_pair (600, 300), std::make_pair (900, 450) })
    {
        // A fresh node for each size, because a send that already has a name would not ask for
        // one.
        CppFxModuleProcessor node ("qx_cppfx_send", nullptr, nullptr, {});
        auto* send = node.getSend();
        ASSERT_NE (send, nullptr);
        std::unique_ptr<juce::AudioProcessorEditor> base (node.createEditorIfNeeded());
        auto* editor = dynamic_cast<CppFxModuleEditor*> (base.get());
        ASSERT_NE (editor, nullptr);
        editor->setSize (size.first, size.second);
        auto& label = *editor->sendNameLabel;

        // A new send asks for a name: the field behind the panel, which would show the
        // send's id, is hidden.
        auto* forced = dynamic_cast<ForcedSendNameChangeOverlay*> (editor->overlay.get());
        ASSERT_NE (forced, nullptr);
        EXPECT_FALSE (label.isVisible());

        forced->nameEditor.setText ("Lead Vocal Bus", true);
        forced->applySendName();
        EXPECT_TRUE (label.isVisible());
        EXPECT_EQ (label.getText(), "Lead Vocal Bus");

        // The name fits its field on one line (narrowed no further than the label allows), in
        // a font that grows with the editor.
        const auto font = label.getFont();
        const auto textRoom = label.getBorderSize().subtractedFrom (label.getLocalBounds());
        // A JUCE label may squeeze its text down to this horizontal scale, so the text fits if its
        // width at that scale does.
        EXPECT_LE (font.getStringWidthFloat (label.getText()) * label.getMinimumHorizontalScale(),
                   (float) textRoom.getWidth())
            << size.second;
        // At least 15 for a height of 300 and 22.5 for 450, so a fixed small font would fail at
        // the larger size.
        EXPECT_GE (font.getHeight(), 0.05f * (float) size.second) << size.second;
        EXPECT_LE (font.getHeight(), (float) textRoom.getHeight());
    }
}

TEST (ModuleEditor, TheBackEndResolvesElementsAndMarksDragAndDropTargets)
{
    Description d;
    d.rows = { row ("t/a", "A", 0), row ("t/b", "B", 1), row ("t/shape", "Shape", 2, "list", "buttonListVertical") };
    d.rows.back().choices[0] = "Soft";
    d.rows.back().choices[1] = "Hard";
    EditorFixture f (d);
    auto& backend = *f.editor->backend;
    auto* a = f.element ("t/a");
    auto* b = f.element ("t/b");
    auto* list = dynamic_cast<ButtonListBase*> (backend.getComponentForParameter ("t/shape"));
    ASSERT_NE (list, nullptr);
    ASSERT_EQ (list->buttons.size(), 2);

    // A widget, its overlay, a button list and its buttons all stand for their parameter;
    // anything else for none.
    a->setMappedToAutomation (true, 0);
    juce::Component unrelated;
    const std::pair<juce::Component*, const char*> cases[] = {
        { f.widget ("t/a"), "t/a" },      { a->overlay.get(), "t/a" }, { list, "t/shape" },
        { list->buttons[1], "t/shape" }, { &unrelated, "" },          { nullptr, "" },
    };

    // A component that belongs to no parameter, a null pointer included, gives an empty id rather
    // than an error.
    for (const auto& [component, id] : cases)
        EXPECT_EQ (backend.getParameterIdForComponent (component), id) << id;

    EXPECT_EQ (backend.getModuleUiElementComponent ("t/b"), f.widget ("t/b"));
    EXPECT_EQ (backend.getModuleUiElementComponent ("t/none"), nullptr);
    EXPECT_FALSE (backend.spareQuery());

    const auto isDropTarget = [] (ModuleUiElement* e) {
        return dynamic_cast<ModuleDragAndDropTargetActiveOverlay*> (e->overlay.get()) != nullptr;
    };

    // One target at a time, named by any of its components; the automation mark set aside
    // while its element is the target comes back after.
    backend.setOnlyDragAndDropTarget (list->buttons[0]);
    EXPECT_TRUE (isDropTarget (f.element ("t/shape")));
    EXPECT_FALSE (isDropTarget (b));
    EXPECT_NE (dynamic_cast<ModuleMappedToAutomationOverlay*> (a->overlay.get()), nullptr);

    // The overlay passed in is the very one that this call sets aside, so its element has to be
    // worked out before the overlays change. Naming a new target must also release the old one.
    backend.setOnlyDragAndDropTarget (a->overlay.get());
    EXPECT_TRUE (isDropTarget (a));
    EXPECT_FALSE (isDropTarget (f.element ("t/shape")));

    backend.setDragAndDropTargetActive (f.widget ("t/a"), false);
    EXPECT_NE (dynamic_cast<ModuleMappedToAutomationOverlay*> (a->overlay.get()), nullptr);
}

TEST (ModuleEditor, AWidgetMovedToItsParameterRunsItsSyncCallbacks)
{
    EditorFixture f (threeKnobsWithGainReduction());
    auto* element = f.element ("t/c");
    juce::Array<double> shown;
    int synced = 0;
    element->uiValueCallbacks.add ([&shown] (double v) { shown.add (v); });
    // A sync callback takes no value and may read the widget instead, which is why it has to run
    // after the value callbacks.
    element->syncCallbacks.add ([&synced, &shown] {
        ++synced;
        EXPECT_FALSE (shown.isEmpty());   // after the value reached the widget
    });

    f.node->getParameterById ("t/c")->setValueNotifyingHost (0.25f);
    f.editor->handleUpdateNowIfNeeded();
    // The callbacks may have run in the flush above or may still be posted; the wait covers both.
    ASSERT_TRUE (QeltaTest::pumpMessagesUntil ([&synced] { return synced > 0; }));
    EXPECT_EQ (synced, 1);
    EXPECT_DOUBLE_EQ (dynamic_cast<juce::Slider*> (f.widget ("t/c"))->getValue(), 2.5);
    ASSERT_EQ (shown.size(), 1);
    // The value callback gets the normalised 0.25, while the slider shows 2.5.
    EXPECT_DOUBLE_EQ (shown[0], 0.25);

    // A widget's own edit reaches the parameter; the parameter's report comes back and
    // leaves the widget where it is.
    dynamic_cast<juce::Slider*> (f.widget ("t/c"))->setValue (5.0, juce::sendNotificationSync);
    ASSERT_TRUE (QeltaTest::pumpMessagesUntil ([&synced] { return synced > 1; }));
    EXPECT_FLOAT_EQ (f.node->getParameterById ("t/c")->getValue(), 0.5f);
    EXPECT_DOUBLE_EQ (dynamic_cast<juce::Slider*> (f.widget ("t/c"))->getValue(), 5.0);
    // The parameter's report counts as one more sync although the slider already stood at 5.0.
    // More than one would mean that widget and parameter keep answering each other.
    EXPECT_EQ (synced, 2);
}

namespace
{
    /** A plug-in-level processor holding one macro, and an editor of it that holds a
        module editor, as the plug-in's editor would. */
    struct MacroHost final : Quorvex::ProcessorDefaults
    {
        explicit MacroHost (Quorvex::FxRack::RackContext& rack)
        {
            macro = new Quorvex::MacroParameter (*this, rack, 2, juce::ParameterID ("MacroParameter_02", 1));
            // The processor takes ownership of the parameter here, so the member is a plain
            // pointer and must not be deleted.
            addParameter (macro);
        }

        const juce::String getName() const override { return "host"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}

        Quorvex::MacroParameter* macro = nullptr;
    };

    struct HostEditor final : juce::AudioProcessorEditor
    {
        explicit HostEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) {}
    };
}

TEST (ModuleEditor, AMacroOverlayNamesTheMacroOfTheEditorAroundTheModuleEditor)
{
    // The order of these locals matters: the macro refers to the rack, the outer editor to the
    // host, and the module editor becomes a child of the outer one. Destruction in reverse order
    // takes down the user before what it uses.
    QeltaTest::TestWrapper wrapper { QeltaTest::TestWrapper::stereoBuses() };
    MacroHost host (*wrapper.getRack());
    HostEditor outer (host);
    outer.setSize (600, 300);
    EditorFixture f (threeKnobsWithGainReduction());
    auto* element = f.element ("t/a");

    // On its own the module editor has no editor around it: the overlay stays unbound and
    // draws nothing.
    element->setAssignedToMacro (true, 2);
    auto* alone = dynamic_cast<ModuleAssignedToMacroOverlay*> (element->overlay.get());
    ASSERT_NE (alone, nullptr);
    EXPECT_EQ (alone->macroParameter, nullptr);

    // Inside the host's editor it finds the macro of its index among the host's parameters
    // and draws the macro's name on a white panel.
    outer.addAndMakeVisible (*f.editor);
    auto* overlay = dynamic_cast<ModuleAssignedToMacroOverlay*> (element->overlay.get());
    ASSERT_NE (overlay, nullptr);
    EXPECT_EQ (overlay->macroParameter, host.macro);
    EXPECT_EQ (overlay->processor, &host);

    overlay->setBounds (0, 0, 120, 40);
    // At a scale of 1 a pixel stands for one unit of the overlay, so the coordinates below can be
    // used directly.
    const auto image = overlay->createComponentSnapshot ({ 0, 0, 120, 40 }, true, 1.0f);
    int dark = 0;

    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x)
            dark += image.getPixelAt (x, y).getBrightness() < 0.3f && image.getPixelAt (x, y).getAlpha() > 0x80 ? 1 : 0;

    EXPECT_GT (dark, 10);   // the name's text
    EXPECT_EQ (image.getPixelAt (60, 20).getAlpha(), 0x73);   // the translucent panel

    // Taken out again, it unbinds.
    outer.removeChildComponent (f.editor.get());
    // Unbinding has to happen within the removal, as no messages are pumped: the overlay must not
    // keep pointers to a processor whose editor it has left.
    EXPECT_EQ (overlay->macroParameter, nullptr);
    EXPECT_EQ (overlay->processor, nullptr);
}

TEST (ModuleEditor, RandomizeLeavesTheParametersTheRacksMacrosDriveAlone)
{
    // A real rack, its macros handed to the plug-in processor by a restore that assigns two of
    // a compressor's parameters to them: the editor opened on that node in that rack.
    QeltaTest::TestWrapper wrapper { QeltaTest::TestWrapper::stereoBuses() };
    auto& rack = *wrapper.getRack();
    rack.getRow (0)->insertFxNode ("qx_cppfx_compressor", 0);

    auto state = rack.getStateInformation();
    // Goes down to the parameter list of the first node in the first row. Copies of a ValueTree
    // share their data, so the properties set below change the state itself, which is then
    // restored.
    auto params = state.getChildWithName ("FxRack").getChild (0).getChildWithName ("FxNodes").getChild (0)
                      .getChildWithName ("FxNodeParams").getChildWithName ("PARAMS");
    params.getChildWithProperty ("paramId", "compressor/threshold").setProperty ("macroParameter", "MacroParameter_02", nullptr);
    params.getChildWithProperty ("paramId", "compressor/knee").setProperty ("macroParameter", "MacroParameter_40", nullptr);
    rack.setStateInformation (state);

    // Looked up after the restore, which may have built the nodes anew.
    auto* node = dynamic_cast<FxModuleProcessor*> (rack.getRow (0)->getNodeProcessor (0));
    ASSERT_NE (node, nullptr);
    auto* threshold = node->getParameterById ("compressor/threshold");
    auto* knee = node->getParameterById ("compressor/knee");
    ASSERT_NE (threshold, nullptr);
    ASSERT_NE (knee, nullptr);
    // Without these assignments the two parameters would be free, and the test would not be about
    // macros.
    ASSERT_TRUE (rack.getParameterManager().isAssignedToAnyMacro (threshold));
    ASSERT_TRUE (rack.getParameterManager().isAssignedToAnyMacro (knee));

    // The macros live on the plug-in processor, not on the rack.
    int macrosOnThePlugin = 0;

    for (auto* parameter : wrapper.getParameters())
        macrosOnThePlugin += dynamic_cast<Quorvex::MacroParameter*> (parameter) != nullptr ? 1 : 0;

    // Two different macros were named in the state, so two must now exist on the plug-in
    // processor.
    ASSERT_EQ (macrosOnThePlugin, 2);

    // The rack goes in as well, since it is the one that knows which parameters its macros drive.
    CppFxModuleEditor editor (*node, &rack);
    juce::StringArray free { "compressor/attack", "compressor/release", "compressor/ratio", "compressor/mix",
                             "compressor/inputGain", "compressor/outputGain" };
    std::map<juce::String, float> before;

    for (const auto& id : free)
        node->getParameterById (id)->setValueNotifyingHost (0.5f);

    // Recorded after the free parameters were set to 0.5, and for all ranged ones, so that the
    // threshold and the knee are included with whatever values they have.
    for (auto* parameter : node->getAudioProcessor().getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            before[ranged->getParameterID()] = ranged->getValue();

    // Three rounds, so that a driven parameter has more than one chance to be moved by mistake.
    for (int click = 0; click < 3; ++click)
        editor.randomizeModuleParameters (1.0f);

    // Compared exactly: a parameter that is left alone keeps its value to the last bit.
    EXPECT_EQ (threshold->getValue(), before["compressor/threshold"]) << "a macro drives the threshold";
    EXPECT_EQ (knee->getValue(), before["compressor/knee"]) << "a macro drives the knee";

    int moved = 0;

    for (const auto& id : free)
        moved += node->getParameterById (id)->getValue() != before[id] ? 1 : 0;

    EXPECT_EQ (moved, free.size()) << "the parameters no macro drives are randomized";
}
