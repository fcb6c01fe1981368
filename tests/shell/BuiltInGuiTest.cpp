// The product's own GUI (under Xvfb): the editor of the plug-in with its built-in rack and
// canvas, as a vocalist meets it. Every item binds, every control is drawn at the sizes the
// window takes, each control moves its macro and the sound, and a project saved with the
// editor open comes back in a new instance.

#include "shell/EditorTestSupport.h"

#include "canvas/core/Asset.h"
#include "canvas/widgets/ButtonComponent.h"
#include "canvas/widgets/ListComponents.h"
#include "canvas/widgets/SliderComponent.h"
#include "macros/MacroParameter.h"

#include "support/AudioThread.h"
#include "support/Display.h"
#include "support/SyntheticVoice.h"

#include <cmath>
#include <map>
#include <set>

using namespace Quorvex;
using QeltaTest::EditorFixture;
using QeltaTest::pumpMessages;
using QeltaTest::pumpMessagesUntil;

namespace
{
    using TheOrlith::GuiItem;

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    void collectItems (juce::Component& component, std::vector<GuiItem*>& items)
    {
        if (auto* item = dynamic_cast<GuiItem*> (&component))
            items.push_back (item);

        for (auto* child : component.getChildren())
            collectItems (*child, items);
    }

    std::vector<GuiItem*> allItems (TheDrovaneEditor& editor)
    {
        std::vector<GuiItem*> items;
        collectItems (editor, items);
        return items;
    }

    /** "<id>: <text>" for every warning overlay anywhere in the component. */
    void collectWarnings (juce::Component& component, juce::StringArray& warnings)
    {
        if (auto* overlay = dynamic_cast<GuiItem::WarningOverlay*> (&component))
        {
            auto* item = dynamic_cast<GuiItem*> (overlay->getParentComponent());
            warnings.add ((item != nullptr ? item->getNode().getProperty ("id").toString() : juce::String ("?")) + ": " + overlay->getText());
        }

        for (auto* child : component.getChildren())
            collectWarnings (*child, warnings);
    }

    juce::String idOf (const GuiItem& item)             { return item.getNode().getProperty ("id").toString(); }
    juce::String parameterOf (const GuiItem& item)      { return item.getNode().getProperty ("parameter").toString(); }

    /** The items bound to a macro: the controls and their names and values. */
    std::vector<GuiItem*> macroItems (TheDrovaneEditor& editor)
    {
        std::vector<GuiItem*> items;

        for (auto* item : allItems (editor))
            if (parameterOf (*item).startsWith ("MacroParameter_") && ! item->getNode().hasType ("ItemGroup"))
                items.push_back (item);

        return items;
    }

    /** How many different colours an area of an image holds. */
    size_t coloursIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        std::set<juce::uint32> colours;
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                colours.insert (image.getPixelAt (x, y).getARGB());

        return colours.size();
    }

    std::vector<MacroParameter*> hostMacros (TheDrovaneProcessor& processor)
    {
        std::vector<MacroParameter*> macros;

        for (auto* parameter : processor.getParameters())
            if (auto* macro = dynamic_cast<MacroParameter*> (parameter))
                macros.push_back (macro);

        return macros;
    }

    MacroParameter* macroWithId (TheDrovaneProcessor& processor, const juce::String& id)
    {
        for (auto* macro : hostMacros (processor))
            if (macro->getParameterID() == id)
                return macro;

        return nullptr;
    }

    /** A stereo voice whose channels differ (the right a little later and quieter), so that
        what works on stereo (mono fold-down, width, pan) has something to change; a whole
        number of blocks long, its last 0.3 s silent for the tails. */
    const juce::AudioBuffer<float>& stereoVoice()
    {
        static const auto voice = []
        {
            auto phrase = QeltaTest::makeSungPhrase (sampleRate, 0.6, -20.0);
            const auto length = (phrase.getNumSamples() + (int) (0.3 * sampleRate)) / blockSize * blockSize;
            juce::AudioBuffer<float> out (2, length);
            out.clear();
            out.copyFrom (0, 0, phrase, 0, 0, phrase.getNumSamples());
            out.addFrom (1, 331, phrase, 0, 0, phrase.getNumSamples() - 331, 0.6f);
            return out;
        }();

        return voice;
    }
}

//==============================================================================
TEST_F (EditorFixture, TheProductsGuiBindsEveryItemAndEveryAsset)
{
    if (! QeltaTest::hasDisplay())
        GTEST_SKIP() << QeltaTest::noDisplay;

    TheDrovaneProcessor processor;
    auto editor = open (processor);
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (showOnScreen (*editor));

    // No item shows a warning: every parameter, source and item type is found.
    juce::StringArray warnings;
    collectWarnings (*editor, warnings);
    EXPECT_TRUE (warnings.isEmpty()) << warnings.joinIntoString ("\n");

    // Every image and font the GUI names is one the canvas holds, with content: a key
    // that names nothing draws nothing, without a warning.
    auto& state = canvasOf (processor);
    std::function<void (const juce::ValueTree&)> checkAssets = [&] (const juce::ValueTree& node)
    {
        for (int i = 0; i < node.getNumProperties(); ++i)
        {
            const auto name = node.getPropertyName (i).toString();
            const auto value = node.getProperty (node.getPropertyName (i)).toString();

            if (name.contains ("Image") || name.endsWith (":Mask") || name == "Font" || name == "unit-font")
            {
                auto asset = state.findAsset (value);
                ASSERT_NE (asset, nullptr) << node.getProperty ("id").toString() << " " << name;
                EXPECT_TRUE (asset->getDrawable() != nullptr || asset->isFontAsset())
                    << node.getProperty ("id").toString() << " " << name << " has no content";
            }
        }

        for (const auto& child : node)
            checkAssets (child);
    };
    checkAssets (state.getGuiTree());

    // Every macro of the rack has its control, and every bound item binds a macro the
    // host sees.
    std::set<juce::String> bound;

    for (auto* item : macroItems (*editor))
        bound.insert (parameterOf (*item));

    const auto macros = hostMacros (processor);
    ASSERT_FALSE (macros.empty());

    for (auto* macro : macros)
        EXPECT_EQ (bound.count (macro->getParameterID()), 1u) << macro->getName (64) << " has no control";

    EXPECT_EQ (bound.size(), macros.size());
    EXPECT_NE (findItem (*editor, "bypass"), nullptr);
    EXPECT_NE (findItem (*editor, "toolTips"), nullptr);
    EXPECT_NE (findItem (*editor, "gainReduction"), nullptr);
    EXPECT_NE (findItem (*editor, "presetMenu"), nullptr);

    // The look-out above sees a binding that fails: a knob pointed at a macro the rack
    // leaves unassigned.
    auto* volume = findItem (*editor, "volume");
    ASSERT_NE (volume, nullptr);
    volume->getNode().setProperty ("parameter", "MacroParameter_63", nullptr);
    pumpMessages (1);
    warnings.clear();
    collectWarnings (*editor, warnings);
    EXPECT_EQ (warnings, juce::StringArray ("volume: Parameter missing"));

    editor->removeFromDesktop();
}

/*  The artwork fits together: the canvas fits each drawing by its content's bounds, so the
    images of one control share their bounds (a knob's pointer turns about the knob's centre,
    a button does not jump between states), the value arc's mask keeps its corners clear (so
    its outline alone clips the arc) and the knob's drawings are square. */
TEST_F (EditorFixture, TheArtworkOfEachControlSharesItsBounds)
{
    TheDrovaneProcessor processor;
    auto editor = open (processor);
    ASSERT_NE (editor, nullptr);

    auto& storage = canvasOf (processor).getAssetStorage();
    std::map<juce::String, TheOrlith::AssetPtr> byName;

    {
        const juce::ScopedLock sl (storage.lock);

        for (const auto& [key, asset] : storage.assets)
            byName[asset->getName()] = asset;
    }

    const std::vector<std::vector<const char*>> sets {
        { "knob background", "knob pointer", "knob pointer dim", "knob ring" },
        { "button off", "button off over", "button on", "button on over" },
        { "list", "list over" },
    };

    for (const auto& set : sets)
    {
        ASSERT_EQ (byName.count (set.front()), 1u) << set.front();
        const auto bounds = byName[set.front()]->getTransformedBounds();
        EXPECT_FALSE (bounds.isEmpty()) << set.front();

        for (auto* name : set)
        {
            ASSERT_EQ (byName.count (name), 1u) << name;
            const auto other = byName[name]->getTransformedBounds();
            EXPECT_NEAR (other.getX(), bounds.getX(), 0.05f) << name;
            EXPECT_NEAR (other.getY(), bounds.getY(), 0.05f) << name;
            EXPECT_NEAR (other.getWidth(), bounds.getWidth(), 0.05f) << name;
            EXPECT_NEAR (other.getHeight(), bounds.getHeight(), 0.05f) << name;
        }
    }

    EXPECT_TRUE (byName["knob ring"]->hasTransparentCorners());
    const auto knob = byName["knob background"]->getTransformedBounds();
    EXPECT_NEAR (knob.getWidth(), knob.getHeight(), 0.05f);
}

TEST_F (EditorFixture, EveryControlIsDrawnAtTheSizesTheWindowTakes)
{
    if (! QeltaTest::hasDisplay())
        GTEST_SKIP() << QeltaTest::noDisplay;

    TheDrovaneProcessor processor;
    auto editor = open (processor);
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (showOnScreen (*editor));

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);

    struct Case { const char* name; int width; float snapshotScale; };
    const Case cases[] = {
        { "default size (the canvas at 50 %)", 1164, 1.0f },
        { "the canvas at 100 %",               1164, 2.0f },
        { "the smallest window",               constrainer->getMinimumWidth(), 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        editor->setSize (c.width, juce::roundToInt (c.width * 600.0 / 1164.0));
        pumpMessages (20);

        const auto shot = editor->createComponentSnapshot (editor->getLocalBounds(), true, c.snapshotScale);
        ASSERT_EQ (shot.getWidth(), juce::roundToInt ((float) editor->getWidth() * c.snapshotScale));
        EXPECT_GT (coloursIn (shot, shot.getBounds()), 500u) << "the window is not blank";

        // Each control, name and value is drawn: its bounds on the screenshot are not one
        // flat colour.
        for (auto* item : macroItems (*editor))
        {
            const auto area = (editor->getLocalArea (item, item->getLocalBounds()).toFloat() * c.snapshotScale).toNearestInt();
            ASSERT_FALSE (area.isEmpty()) << idOf (*item);
            EXPECT_GE (coloursIn (shot, area), 3u) << idOf (*item) << " at " << area.toString();
        }
    }

    editor->removeFromDesktop();
}

//==============================================================================
/*  Each control, moved through its widget, moves its macro and changes what the product
    plays. Every render comes from a fresh instance prepared offline (so renders are
    repeatable to the sample): the instance whose editor moved a control is compared with
    one that only got the same Space setting. */
TEST_F (EditorFixture, EachControlMovesItsMacroAndTheSound)
{
    enum Move { turnUp, turnDown, click, pick };

    // One row per macro: its control, how it is moved, and what it needs to be heard
    // (the Space list picks which effects play; "Verb" is its initial choice).
    struct Case { const char* control; Move move; int item; const char* space; };
    const Case cases[] = {
        { "volume",  turnDown, 0, "Verb" }, { "style",   pick,   4, "Verb" }, { "space",       pick,   0, "Verb" },
        { "reverb",  turnUp,   0, "Verb" }, { "echo",    turnUp, 0, "Echo" }, { "double",      turnUp, 0, "Double" },
        { "shimmer", turnUp,   0, "Verb" }, { "lowCut",  turnUp, 0, "Verb" }, { "body",        turnUp, 0, "Verb" },
        { "air",     turnUp,   0, "Verb" }, { "deEss",   turnUp, 0, "Verb" }, { "compress",    turnUp, 0, "Verb" },
        { "character", turnUp, 0, "Verb" }, { "width",   turnDown, 0, "Verb" }, { "plate",     click,  0, "Verb" },
        { "throw",   click,    0, "Verb" }, { "chorus",  click,  0, "Verb" }, { "flanger",     click,  0, "Verb" },
        { "phaser",  click,    0, "Verb" }, { "octave",  click,  0, "Verb" }, { "roomControl", click,  0, "Verb" },
        { "monoIn",  click,    0, "Verb" }, { "tighten", click,  0, "Verb" }, { "smooth",      click,  0, "Verb" },
        { "dry",     click,    0, "Verb" }, { "echoTime", pick,  0, "Echo" }, { "pan",         turnUp, 0, "Verb" },
    };

    const auto prepared = [] (TheDrovaneProcessor& processor, const juce::String& space)
    {
        processor.setNonRealtime (true);
        processor.prepareToPlay (sampleRate, blockSize);
        auto* macro = macroWithId (processor, "MacroParameter_02");
        const auto index = juce::StringArray { "Dry", "Verb", "Echo", "Verb + Echo", "Double" }.indexOf (space);
        macro->setValueNotifyingHost ((float) index / (float) (macro->getNumSteps() - 1));
        pumpMessages (1);
    };

    const auto render = [] (TheDrovaneProcessor& processor)
    {
        const auto& input = stereoVoice();
        juce::AudioBuffer<float> output (2, input.getNumSamples());
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (int position = 0; position < input.getNumSamples(); position += blockSize)
        {
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, position, blockSize);

            processor.processBlock (block, midi);

            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, position, block, ch, 0, blockSize);
        }

        return output;
    };

    // How far apart two renders are: the energy of their difference against the first's (dB).
    const auto differenceDb = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        double diff = 0.0, level = 0.0;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
            {
                diff += juce::square ((double) a.getSample (ch, i) - (double) b.getSample (ch, i));
                level += juce::square ((double) a.getSample (ch, i));
            }

        return level <= 0.0 ? 400.0 : diff <= 0.0 ? -400.0 : 10.0 * std::log10 (diff / level);
    };

    // What each Space setting plays with every other control where it starts; two fresh
    // instances play it alike.
    std::map<juce::String, juce::AudioBuffer<float>> references;

    for (auto space : { "Verb", "Echo", "Double" })
    {
        TheDrovaneProcessor reference;
        prepared (reference, space);
        references[space] = render (reference);
    }

    {
        TheDrovaneProcessor again;
        prepared (again, "Verb");
        EXPECT_LT (differenceDb (references["Verb"], render (again)), -120.0) << "fresh instances render alike";
    }

    // An editor kept open keeps the canvas's assets unpacked for the editors below.
    TheDrovaneProcessor keeper;
    auto keeperEditor = open (keeper);

    std::set<juce::String> macrosMoved;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.control);
        TheDrovaneProcessor processor;
        prepared (processor, c.space);
        auto editor = open (processor);
        ASSERT_NE (editor, nullptr);

        auto* item = findItem (*editor, c.control);
        ASSERT_NE (item, nullptr);
        auto* macro = macroWithId (processor, parameterOf (*item));
        ASSERT_NE (macro, nullptr);
        const auto valueBefore = macro->getValue();

        // The move, through the widget, as a user's drag, click or choice ends in it.
        if (auto* knob = dynamic_cast<TheOrlith::SliderComponentBase*> (item))
        {
            auto& slider = knob->getSlider();
            const auto target = c.move == turnUp ? slider.getMaximum() : slider.getMinimum();
            slider.setValue (slider.getValue() + 0.8 * (target - slider.getValue()), juce::sendNotificationSync);
        }
        else if (auto* button = dynamic_cast<TheOrlith::ButtonComponentBase*> (item))
        {
            button->getButton().triggerClick();
            pumpMessagesUntil ([&] { return macro->getValue() != valueBefore; });
        }
        else if (auto* list = dynamic_cast<TheOrlith::ListComponent*> (item))
        {
            list->getComboBox().setSelectedItemIndex (c.item, juce::sendNotificationSync);
        }
        else
        {
            FAIL() << "not a control";
        }

        pumpMessages (1);
        EXPECT_NE (macro->getValue(), valueBefore) << "the macro moved";
        // Fresh instances render alike to below -120 dB; the gentlest control here (Tighten,
        // on a voice with little between its phrases) changes the sound by about -47 dB.
        EXPECT_GT (differenceDb (references[c.space], render (processor)), -80.0) << "the sound changed";
        macrosMoved.insert (macro->getParameterID());
    }

    EXPECT_EQ (macrosMoved.size(), std::size (cases)) << "one row per macro";
}

/*  With the editor open, its meters following the audio, the audio thread still neither
    allocates nor takes a lock. */
TEST_F (EditorFixture, WithTheEditorOpenTheAudioThreadStaysRealtimeSafe)
{
    TheDrovaneProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    auto editor = open (processor);
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (showOnScreen (*editor));
    QeltaTest::playUntilTheRackIsHeard (processor);

    QeltaTest::AudioThread audio ({});
    const auto& input = stereoVoice();
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (int position = 0; position < input.getNumSamples(); position += blockSize)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, position, blockSize);

        audio.runChecked ([&] { processor.processBlock (block, midi); });
        pumpMessages (1);
    }

    EXPECT_TRUE (audio.getGuard().clean()) << audio.getGuard().report();
    editor->removeFromDesktop();
    processor.releaseResources();
}

//==============================================================================
TEST_F (EditorFixture, AProjectSavedWithTheEditorOpenComesBackInANewInstance)
{
    if (! QeltaTest::hasDisplay())
        GTEST_SKIP() << QeltaTest::noDisplay;

    TheDrovaneProcessor source;
    auto editor = open (source);
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (showOnScreen (*editor));

    // A vocalist's settings, made on the GUI.
    auto* lowCut = findItem<TheOrlith::SliderComponentBase> (*editor, "lowCut");
    auto* style = findItem<TheOrlith::ListComponent> (*editor, "style");
    auto* plate = findItem<TheOrlith::ButtonComponentBase> (*editor, "plate");
    ASSERT_TRUE (lowCut != nullptr && style != nullptr && plate != nullptr);

    // The knob dragged up with the mouse, as a user turns it.
    auto& knob = lowCut->getSlider();
    const auto lowCutBefore = knob.getValue();
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    const auto mouse = [&] (juce::Point<float> position, bool dragged) -> juce::MouseEvent
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys::leftButtonModifier,
                 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &knob, &knob, now, centre, now, 1, dragged };
    };

    knob.mouseDown (mouse (centre, false));

    for (int step = 1; step <= 10; ++step)
        knob.mouseDrag (mouse (centre.translated (0.0f, -8.0f * (float) step), true));

    knob.mouseUp (mouse (centre.translated (0.0f, -80.0f), true));
    pumpMessages (1);
    ASSERT_GT (knob.getValue(), lowCutBefore + 10.0);
    const auto lowCutSet = knob.getValue();
    EXPECT_NEAR (macroWithId (source, "MacroParameter_07")->convertFrom0to1 (macroWithId (source, "MacroParameter_07")->getValue()), lowCutSet, 0.5);

    style->getComboBox().setSelectedItemIndex (2, juce::sendNotificationSync);
    plate->getButton().triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return macroWithId (source, "MacroParameter_14")->getValue() > 0.5f; }));

    juce::MemoryBlock chunk;
    source.getStateInformation (chunk);

    TheDrovaneProcessor restored;
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
    pumpMessages (1);

    for (auto* macro : hostMacros (source))
        EXPECT_EQ (macroWithId (restored, macro->getParameterID())->getValue(), macro->getValue()) << macro->getName (64);

    EXPECT_TRUE (restored.getStateInformation().isEquivalentTo (source.getStateInformation()));

    // The new instance's editor shows the settings.
    auto reopened = open (restored);
    ASSERT_NE (reopened, nullptr);
    pumpMessages (20);
    EXPECT_NEAR (findItem<TheOrlith::SliderComponentBase> (*reopened, "lowCut")->getSlider().getValue(), lowCutSet, 0.5);
    EXPECT_EQ (findItem<TheOrlith::ListComponent> (*reopened, "style")->getComboBox().getText(), "Tape");
    EXPECT_TRUE (findItem<TheOrlith::ButtonComponentBase> (*reopened, "plate")->getButton().getToggleState());

    editor->removeFromDesktop();
}

