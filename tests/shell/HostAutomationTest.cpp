// A host automating the plug-in's macros and its bypass, with the editor open.
//
// JUCE's VST3 client takes a host's parameter changes at the start of process(): for each
// parameter whose value changed it calls setValueNotifyingHost on the audio thread (the value
// is stored, then the parameter's listeners are told under the parameter's own listener lock,
// then the processor's listeners), and renders the block. The LV2 client does the same for a
// patch message, the plug-in's LV2 entry for a control port that changed
// (Lv2ControlPorts::applyHostChanges), and the client writes the host's enabled port into the
// bypass before every block, changed or not. These tests drive the plug-in processor the same
// ways on a thread of their own, under the real-time guard.
//
// The lock JUCE's parameter takes in sendValueChangedMessageToListeners, before any listener
// is called (the parameter's listener lock), is the client's own and is allowed: exactly one
// per notification the client makes (QeltaTest::toleratingParameterNotifications). Everything
// the plug-in does for the change (its macros moving their targets, the rows, the editor's
// controls, the preset's marker) takes no lock and allocates nothing.

#include "shell/EditorTestSupport.h"

#include "canvas/widgets/ButtonComponent.h"
#include "canvas/widgets/ListComponents.h"
#include "canvas/widgets/SliderComponent.h"
#include "macros/MacroParameter.h"
#include "presets/Presets.h"
#include "shell/Lv2ControlPorts.h"

#include "support/AudioThread.h"
#include "support/FormatClient.h"
#include "support/MessageLoop.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using namespace Quorvex;
using QeltaTest::pumpMessages;
using QeltaTest::pumpMessagesUntil;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr double pi = 3.14159265358979323846;

enum class Format
{
    vst3,
    lv2
};

const char* nameOf (Format format) { return format == Format::vst3 ? "VST3" : "LV2"; }

/** What the host does: set a parameter (by id) to a normalised value. */
struct Set
{
    const char* id;
    float value;
};

/** How the output must move in the blocks right after the change, against the blocks before. */
enum class Heard
{
    nothingMeasured,
    louder,          // both channels 2 dB or more up
    quieter,         // both channels 2 dB or more down
    leftQuieter,     // the left channel 2 dB or more down against the right (the balance: the
                     // whole level may still be moving after an earlier change)
    rightQuieter,    // the right channel 2 dB or more down against the left
    inputPassesLate, // the input, late by the latency, and nothing else
};

struct Case
{
    const char* what;
    const char* control;          // the editor's control bound to the parameter that moves last
    std::vector<std::vector<Set>> blocks; // the host's changes, block by block
    Heard heard;
};

class HostAutomation : public QeltaTest::EditorFixture
{
protected:
    /** An instance as a host runs it in one format: made as that format's client makes it
        (as an LV2 with its control ports connected), prepared in real time, the rack heard. */
    struct Instance
    {
        explicit Instance (Format formatToUse) : format (formatToUse)
        {
            processor = QeltaTest::makeAsClientOf<TheDrovaneProcessor> (format == Format::lv2 ? juce::AudioProcessor::wrapperType_LV2
                                                                                               : juce::AudioProcessor::wrapperType_VST3);

            if (format == Format::lv2)
            {
                ports = std::make_unique<Lv2ControlPorts> (*processor);
                withPorts = Lv2ControlPorts::parametersWithPorts (*processor);
                portValues.resize ((size_t) ports->getNumPorts());
                portChanged.resize ((size_t) ports->getNumPorts());

                for (int k = 0; k < ports->getNumPorts(); ++k)
                {
                    portValues[(size_t) k] = withPorts[k]->convertFrom0to1 (withPorts[k]->getDefaultValue());
                    ports->connect (Lv2ControlPorts::firstPortIndex (*processor) + k, &portValues[(size_t) k]);
                }
            }

            processor->prepareToPlay (sampleRate, blockSize);
            QeltaTest::playUntilTheRackIsHeard (*processor);
        }

        ~Instance()
        {
            editor.reset();
            processor->releaseResources();
        }

        juce::RangedAudioParameter* parameter (const juce::String& id) const
        {
            for (auto* p : processor->getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == id)
                    return ranged;

            return nullptr;
        }

        /** A change of the host, found out on the message thread (the audio thread only
            carries it out). */
        struct Change
        {
            juce::RangedAudioParameter* parameter = nullptr;
            float value = 0.0f;      // what the host sets, normalised
            float arrives = 0.0f;    // what the parameter gets (an LV2 port carries a plain value)
            bool bypass = false;
            int port = -1;
        };

        Change resolve (const Set& set) const
        {
            Change change;
            change.parameter = parameter (set.id);
            change.value = change.arrives = set.value;
            change.bypass = change.parameter != nullptr && change.parameter->getParameterID() == "bypass";

            if (format == Format::lv2 && ! change.bypass)
            {
                change.port = withPorts.indexOf (change.parameter);
                const auto& range = change.parameter->getNormalisableRange();
                change.arrives = change.parameter->convertTo0to1 (juce::jlimit (range.start, range.end,
                                                                                 change.parameter->convertFrom0to1 (set.value)));
            }

            return change;
        }

        /** The host's change, as its format's client makes it. Returns how many parameter
            notifications the client made (each takes the parameter's listener lock). */
        int hostSets (const Change& change)
        {
            if (format == Format::lv2)
            {
                // The enabled port and the control ports are read before the block (startBlock).
                if (change.bypass)
                {
                    lv2Enabled = change.value < 0.5f;
                }
                else
                {
                    portValues[(size_t) change.port] = change.parameter->convertFrom0to1 (change.value);
                    portChanged[(size_t) change.port] = true;
                }

                return 0;
            }

            // The VST3 client: a parameter whose value changed is set and its listeners told.
            if (change.parameter->getValue() == change.value)
                return 0;

            change.parameter->setValueNotifyingHost (change.value);
            return 1;
        }

        /** What the format's client does before it renders a block. Returns the parameter
            notifications it made. */
        int startBlock()
        {
            if (format == Format::vst3)
                return 0;

            // A changed port whose value the parameter does not hold yet is set, then the
            // enabled port is written into the bypass, changed or not.
            int notifications = 1;

            for (size_t k = 0; k < portChanged.size(); ++k)
            {
                if (portChanged[k] && withPorts[(int) k]->convertTo0to1 (portValues[k]) != withPorts[(int) k]->getValue())
                    ++notifications;

                portChanged[k] = false;
            }

            ports->applyHostChanges();
            processor->getBypassParameter()->setValueNotifyingHost (lv2Enabled ? 0.0f : 1.0f);
            return notifications;
        }

        const Format format;
        std::unique_ptr<TheDrovaneProcessor> processor;
        std::unique_ptr<TheDrovaneEditor> editor;
        std::unique_ptr<Lv2ControlPorts> ports;
        juce::Array<juce::RangedAudioParameter*> withPorts;
        std::vector<float> portValues;
        std::vector<bool> portChanged;
        bool lv2Enabled = true;
    };

    static int blocksFor (double seconds) { return (int) std::ceil (seconds * sampleRate / blockSize); }

    /** A steady two-tone input, the right channel quieter. */
    static float input (int channel, long long position)
    {
        if (position < 0)
            return 0.0f;

        const auto t = (double) position / sampleRate;
        const auto x = 0.1 * std::sin (2.0 * pi * 150.0 * t) + 0.03 * std::sin (2.0 * pi * 3000.0 * t);
        return (float) (channel == 0 ? x : 0.7 * x);
    }

    /** The value each target of the macro is given for the macro's value v. */
    static float mappedValue (MacroParameter& macro, MacroAssignableParameter& assignment, float v)
    {
        if (macro.getType() == MacroParameter::list || macro.getType() == MacroParameter::button)
            return assignment.mapDiscreteValue (v);

        return assignment.mapKnobValue (macro.getNormalisableRange(), v);
    }

    /** Whether the editor's control shows the parameter's value. */
    static bool controlShows (TheDrovaneEditor& editor, const char* control, const juce::RangedAudioParameter& parameter)
    {
        auto* item = findItem (editor, control);
        const auto v = parameter.getValue();

        if (auto* knob = dynamic_cast<TheOrlith::SliderComponentBase*> (item))
            return std::abs (knob->getSlider().getValue() - (double) parameter.convertFrom0to1 (v))
                <= 1.0e-3 * std::abs (parameter.getNormalisableRange().end - parameter.getNormalisableRange().start);

        if (auto* list = dynamic_cast<TheOrlith::ListComponent*> (item))
            return list->getComboBox().getSelectedItemIndex() == macroEntryForValue (v, list->getComboBox().getNumItems());

        if (auto* button = dynamic_cast<TheOrlith::ButtonComponentBase*> (item))
            return button->getButton().getToggleState() == (v >= 0.5f);

        return false;
    }
};

//==============================================================================
TEST_F (HostAutomation, AHostsChangeTakesNoLockOfThePluginAndReachesTheTargetsBeforeTheNextBlock)
{
    // Macros of every kind: knobs that move a module's value with a ramp, lists and buttons
    // that switch rows on and off or change a style, a row's mix, several changes in one
    // block, changes that come while the message thread does not run, and the bypass.
    const std::vector<Case> cases {
        { "a knob: Volume up",                      "volume",   { { { "MacroParameter_00", 1.0f } } },                     Heard::louder },
        { "a knob: Volume down",                    "volume",   { { { "MacroParameter_00", 0.3f } } },                     Heard::quieter },
        { "a knob with a ramp: Low Cut 300 Hz",     "lowCut",   { { { "MacroParameter_07", 1.0f } } },                     Heard::quieter },
        { "a knob with a ramp: Low Cut 20 Hz",      "lowCut",   { { { "MacroParameter_07", 0.0f } } },                     Heard::louder },
        { "a list switching style rows: Radio",     "style",    { { { "MacroParameter_01", 1.0f } } },                     Heard::quieter },
        { "a knob with sides: Pan left",            "pan",      { { { "MacroParameter_26", 0.0f } } },                     Heard::rightQuieter },
        { "a knob with sides: Pan right",           "pan",      { { { "MacroParameter_26", 1.0f } } },                     Heard::leftQuieter },
        { "a knob with sides: Pan centre",          "pan",      { { { "MacroParameter_26", 0.5f } } },                     Heard::nothingMeasured },
        { "a button switching a row off: Dry",      "dry",      { { { "MacroParameter_24", 0.0f } } },                     Heard::quieter },
        { "a button switching a resting row on",    "plate",    { { { "MacroParameter_14", 1.0f } } },                     Heard::nothingMeasured },
        { "a button switching a module on",         "monoIn",   { { { "MacroParameter_21", 1.0f } } },                     Heard::nothingMeasured },
        { "a knob moving a row's mix: Reverb",      "reverb",   { { { "MacroParameter_03", 0.0f } } },                     Heard::nothingMeasured },
        { "a list switching rows and a module",     "space",    { { { "MacroParameter_02", 1.0f } } },                     Heard::nothingMeasured },
        { "two macros and a list twice, one block", "style",    { { { "MacroParameter_00", 0.6f }, { "MacroParameter_01", 0.0f },
                                                                    { "MacroParameter_13", 0.2f }, { "MacroParameter_01", 2.0f / 7.0f } } },
                                                                                                                           Heard::nothingMeasured },
        { "changes over blocks, no message loop",   "echoTime", { { { "MacroParameter_25", 0.0f } }, { { "MacroParameter_25", 1.0f } },
                                                                  { { "MacroParameter_25", 0.6f } } },                     Heard::nothingMeasured },
        { "the bypass",                             "bypass",   { { { "bypass", 1.0f } } },                                Heard::inputPassesLate },
        { "the bypass off again",                   "bypass",   { { { "bypass", 0.0f } } },                                Heard::nothingMeasured },
    };

    for (const auto format : { Format::vst3, Format::lv2 })
    {
        SCOPED_TRACE (nameOf (format));

        Instance instance (format);
        auto& processor = *instance.processor;
        instance.editor = open (processor);
        ASSERT_NE (instance.editor, nullptr);
        ASSERT_TRUE (showOnScreen (*instance.editor));

        // A preset is the current one, so that a change shows on its marker.
        auto* presets = processor.getCreatorPresets();
        ASSERT_NE (presets, nullptr);
        ASSERT_GT (presets->getNumPresets(), 0);
        presets->setCurrentPresetFile (presets->getPresetFiles()[0]);
        presets->updateCurrentPresetName();
        pumpMessages (20);

        const auto latency = processor.getLatencySamples();
        QeltaTest::AudioThread audio (QeltaTest::toleratingParameterNotifications());
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        long long position = 0;

        // Each channel's energy over some blocks, and the largest stray of the output from the
        // input late by the latency.
        struct Measure
        {
            double left = 0.0, right = 0.0, stray = 0.0;
        };

        const auto fillBlock = [&]
        {
            for (int i = 0; i < blockSize; ++i)
                for (int c = 0; c < 2; ++c)
                    block.setSample (c, i, input (c, position + i));
        };

        const auto render = [&] (int numBlocks, int& notifications)
        {
            Measure m;

            for (int b = 0; b < numBlocks; ++b)
            {
                fillBlock();
                notifications += instance.startBlock();
                processor.processBlock (block, midi);

                for (int i = 0; i < blockSize; ++i)
                {
                    m.left += juce::square ((double) block.getSample (0, i));
                    m.right += juce::square ((double) block.getSample (1, i));

                    for (int c = 0; c < 2; ++c)
                        m.stray = juce::jmax (m.stray, std::abs ((double) block.getSample (c, i) - (double) input (c, position + i - latency)));
                }

                position += blockSize;
            }

            return m;
        };

        // The thread's first blocks, unchecked (the client's own first-block work), and the
        // rack settles on the input.
        int unused = 0;
        audio.runChecked ([&] { render (blocksFor (0.5), unused); });
        audio.getGuard().reset();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            presets->setCurrentPresetWasModified (false);
            ASSERT_TRUE (pumpMessagesUntil ([&] { return ! presets->getCurrentPresetName().endsWith ("*"); }));

            Measure before, after;
            int notifications = 0;
            audio.runChecked ([&] { before = render (8, notifications); });

            for (size_t b = 0; b < c.blocks.size(); ++b)
            {
                std::vector<Instance::Change> changes;

                for (const auto& set : c.blocks[b])
                {
                    changes.push_back (instance.resolve (set));
                    ASSERT_NE (changes.back().parameter, nullptr) << set.id;
                }

                // Every target of every macro the block moves, and the value it must hold
                // (a target that a later change of the block moves again, the later one's).
                struct Expected
                {
                    juce::AudioProcessorParameter* target;
                    float value;
                };

                std::vector<Expected> expected;

                for (const auto& change : changes)
                {
                    if (auto* macro = dynamic_cast<MacroParameter*> (change.parameter))
                    {
                        for (int a = 0; a < macro->getNumAssignments(); ++a)
                        {
                            auto* assignment = macro->getAssignmentAt (a);
                            auto* target = assignment->getTarget();
                            const auto value = mappedValue (*macro, *assignment, change.arrives);
                            auto known = std::find_if (expected.begin(), expected.end(), [target] (const Expected& e) { return e.target == target; });

                            if (known != expected.end())
                                known->value = value;
                            else
                                expected.push_back ({ target, value });
                        }
                    }
                }

                std::vector<float> held;
                held.reserve (expected.size());
                const auto isLast = b + 1 == c.blocks.size();

                audio.runChecked ([&]
                {
                    for (const auto& change : changes)
                        notifications += instance.hostSets (change);

                    // What the client does before the block (LV2: the ports, the enabled port).
                    notifications += instance.startBlock();

                    for (const auto& e : expected)
                        held.push_back (e.target->getValue());

                    fillBlock();
                    processor.processBlock (block, midi);
                    position += blockSize;

                    if (isLast)
                        after = render (8, notifications);
                });

                ASSERT_EQ (held.size(), expected.size());

                for (size_t i = 0; i < expected.size(); ++i)
                    EXPECT_NEAR (held[i], expected[i].value, 1.0e-5) << "target " << i << " (" << expected[i].target->getName (100)
                                                                      << ") before block " << b << " after the change";
            }

            // The client's own lock, one per notification; nothing else. (Under a sanitizer
            // the guard sees nothing: it counts no lock.)
            auto& guard = audio.getGuard();
            const auto counted = QeltaTest::RealtimeGuard::hooksInstalled();
            EXPECT_TRUE (guard.clean()) << guard.report();
            EXPECT_EQ (guard.toleratedLocks(), counted ? notifications : 0) << "locks of the client's parameter notifications";
            guard.reset();

            const auto db = [] (double a, double b) { return 10.0 * std::log10 ((a + 1.0e-30) / (b + 1.0e-30)); };

            switch (c.heard)
            {
                case Heard::louder:
                    EXPECT_GT (db (after.left, before.left), 2.0);
                    EXPECT_GT (db (after.right, before.right), 2.0);
                    break;
                case Heard::quieter:
                    EXPECT_LT (db (after.left, before.left), -2.0);
                    EXPECT_LT (db (after.right, before.right), -2.0);
                    break;
                case Heard::leftQuieter:
                    EXPECT_LT (db (after.left, before.left) - db (after.right, before.right), -2.0);
                    break;
                case Heard::rightQuieter:
                    EXPECT_LT (db (after.right, before.right) - db (after.left, before.left), -2.0);
                    break;
                case Heard::inputPassesLate:
                {
                    // Past the cross-fade the output is the input, late by the latency.
                    int more = 0;
                    Measure bypassed;
                    audio.runChecked ([&] { render (blocksFor (0.5), more); bypassed = render (8, more); });
                    EXPECT_LT (bypassed.stray, 1.0e-4);
                    EXPECT_TRUE (guard.clean()) << guard.report();
                    EXPECT_EQ (guard.toleratedLocks(), counted ? more : 0);
                    guard.reset();
                    break;
                }
                case Heard::nothingMeasured: break;
            }

            // The editor follows, from the message thread; a macro's change marks the preset.
            const auto& lastSet = c.blocks.back().back();
            auto* moved = instance.parameter (lastSet.id);
            EXPECT_NEAR (moved->getValue(), instance.resolve (lastSet).arrives, 1.0e-6);
            EXPECT_TRUE (pumpMessagesUntil ([&] { return controlShows (*instance.editor, c.control, *moved); }))
                << c.control << " does not show " << moved->getText (moved->getValue(), 100);

            if (dynamic_cast<MacroParameter*> (moved) != nullptr)
            {
                EXPECT_TRUE (presets->getCurrentPresetWasModified());
                EXPECT_TRUE (pumpMessagesUntil ([&] { return presets->getCurrentPresetName().endsWith ("*"); }))
                    << presets->getCurrentPresetName();
            }
        }

        instance.editor->removeFromDesktop();
    }
}

//==============================================================================
/*  The other ways a macro moves, with the editor open: the editor's own controls on the
    message thread (the targets, the other controls and the host hear at once, a click is one
    gesture), a state a host restores (on the message thread, and on a thread of its own) and
    a preset. The targets follow each, the controls show it, and the audio thread stays clean. */
TEST_F (HostAutomation, TheEditorAStateAndAPresetStillMoveTheTargetsAndTheControls)
{
    Instance instance (Format::vst3);
    auto& processor = *instance.processor;
    instance.editor = open (processor);
    ASSERT_NE (instance.editor, nullptr);
    ASSERT_TRUE (showOnScreen (*instance.editor));
    auto& editor = *instance.editor;

    auto* presets = processor.getCreatorPresets();
    ASSERT_NE (presets, nullptr);
    ASSERT_GT (presets->getNumPresets(), 1);
    presets->setCurrentPresetFile (presets->getPresetFiles()[0]);
    presets->updateCurrentPresetName();

    struct HostListener final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            changed.push_back (index);
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { gestures.push_back (index); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { gestures.push_back (-1 - index); }

        std::vector<int> changed, gestures;
        bool onMessageThread = true;
    };

    HostListener host;
    processor.addListener (&host);

    const auto macro = [&] (const char* id) { return dynamic_cast<MacroParameter*> (instance.parameter (id)); };

    const auto targetsFollow = [&] (MacroParameter& m)
    {
        for (int a = 0; a < m.getNumAssignments(); ++a)
        {
            auto& assignment = *m.getAssignmentAt (a);

            if (std::abs (assignment.getTarget()->getValue() - mappedValue (m, assignment, m.getValue())) > 1.0e-5f)
                return false;
        }

        return true;
    };

    struct Moved
    {
        const char* id;
        const char* control;
    };

    const auto everythingFollows = [&] (std::initializer_list<Moved> moved)
    {
        for (const auto& m : moved)
        {
            SCOPED_TRACE (m.id);
            EXPECT_TRUE (targetsFollow (*macro (m.id)));
            EXPECT_TRUE (pumpMessagesUntil ([&] { return controlShows (editor, m.control, *macro (m.id)); }))
                << m.control << " does not show " << macro (m.id)->getText (macro (m.id)->getValue(), 100);
        }
    };

    // The editor's knob, as its drag ends in it: the macro, its targets and the host at once.
    {
        SCOPED_TRACE ("the editor's knob");
        auto& volume = *macro ("MacroParameter_00");
        auto* knob = findItem<TheOrlith::SliderComponentBase> (editor, "volume");
        ASSERT_NE (knob, nullptr);
        host.changed.clear();
        knob->getSlider().setValue (-12.0, juce::sendNotificationSync);

        EXPECT_NEAR (volume.convertFrom0to1 (volume.getValue()), -12.0f, 0.01f);
        EXPECT_TRUE (targetsFollow (volume)) << "at once";
        EXPECT_EQ (host.changed, std::vector<int> { volume.getParameterIndex() });
        EXPECT_TRUE (presets->getCurrentPresetWasModified());
    }

    // The editor's button: one gesture around the change, which the host hears.
    {
        SCOPED_TRACE ("the editor's button");
        auto& plate = *macro ("MacroParameter_14");
        auto* button = findItem<TheOrlith::ButtonComponentBase> (editor, "plate");
        ASSERT_NE (button, nullptr);
        host.gestures.clear();
        button->getButton().triggerClick();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return plate.getValue() == 1.0f; }));

        EXPECT_TRUE (targetsFollow (plate));
        EXPECT_EQ (host.gestures, (std::vector<int> { plate.getParameterIndex(), -1 - plate.getParameterIndex() }));
    }

    EXPECT_TRUE (host.onMessageThread);
    processor.removeListener (&host);

    // A state saved by another instance, restored on the message thread, then on a host's
    // thread of its own.
    juce::MemoryBlock saved, initial;
    {
        TheDrovaneProcessor other;
        other.getStateInformation (initial);

        for (auto [id, value] : { std::pair { "MacroParameter_00", 0.375f }, { "MacroParameter_01", 2.0f / 7.0f },
                                  { "MacroParameter_02", 2.0f / 7.0f }, { "MacroParameter_14", 0.0f } })
            dynamic_cast<juce::AudioProcessorParameter*> (other.getParameters()[instance.parameter (id)->getParameterIndex()])->setValueNotifyingHost (value);

        other.getStateInformation (saved);
    }

    const std::initializer_list<Moved> restored { { "MacroParameter_00", "volume" }, { "MacroParameter_01", "style" },
                                                  { "MacroParameter_02", "space" }, { "MacroParameter_14", "plate" } };

    {
        SCOPED_TRACE ("a state restored on the message thread");
        processor.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (macro ("MacroParameter_01")->getText (macro ("MacroParameter_01")->getValue(), 100), "Tape");
        everythingFollows (restored);
    }

    {
        SCOPED_TRACE ("a state restored on a host's thread");
        processor.setStateInformation (initial.getData(), (int) initial.getSize());
        pumpMessages (20);
        std::thread ([&] { processor.setStateInformation (saved.getData(), (int) saved.getSize()); }).join();
        EXPECT_EQ (macro ("MacroParameter_02")->getText (macro ("MacroParameter_02")->getValue(), 100), "Echo");
        everythingFollows (restored);
    }

    // A preset: every macro at the preset's value, its targets and its control following.
    {
        SCOPED_TRACE ("a preset");
        bool loaded = false;
        const auto file = presets->getPresetFiles()[1];
        presets->processLoadCurrentStateFromPreset (file, true, [&] (bool ok, juce::File) { loaded = ok; });
        ASSERT_TRUE (pumpMessagesUntil ([&] { return loaded; }));
        EXPECT_EQ (presets->getCurrentPresetFile(), file);
        EXPECT_FALSE (presets->getCurrentPresetWasModified());
        everythingFollows ({ { "MacroParameter_00", "volume" }, { "MacroParameter_01", "style" }, { "MacroParameter_02", "space" },
                             { "MacroParameter_07", "lowCut" }, { "MacroParameter_14", "plate" }, { "MacroParameter_24", "dry" },
                             { "MacroParameter_26", "pan" } });
    }

    // Meanwhile nothing of this reaches the audio thread's blocks as a lock or an allocation.
    QeltaTest::AudioThread audio ({});
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    audio.runChecked ([&] { for (int b = 0; b < 4; ++b) { block.clear(); processor.processBlock (block, midi); } });
    audio.getGuard().reset();
    audio.runChecked ([&] { for (int b = 0; b < blocksFor (0.25); ++b) { block.clear(); processor.processBlock (block, midi); } });
    EXPECT_TRUE (audio.getGuard().clean()) << audio.getGuard().report();

    editor.removeFromDesktop();
}

} // namespace
