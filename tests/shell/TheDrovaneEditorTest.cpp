#include "shell/EditorTestSupport.h"

#include "canvas/metering/MeterComponents.h"

#include "support/Display.h"

#include <algorithm>

using namespace Quorvex;
using QeltaTest::EditorFixture;
using QeltaTest::pumpMessages;
using QeltaTest::pumpMessagesUntil;

/*  The plug-in's editor on the built-in canvas (under Xvfb): the shared editor state across
    editors of several instances, the canvas state each editor loads and leaves, the window
    size the handler remembers, and the meters on screen. Each test runs with a home folder
    of its own, so the window settings and presets go there. */

namespace
{
    size_t numStoredAssets (TheOrlith::CanvasState& state)
    {
        const juce::ScopedLock sl (state.getAssetStorage().lock);
        return state.getAssetStorage().assets.size();
    }

    juce::var backdropImageKey (TheOrlith::CanvasState& state)
    {
        return state.findNodeWithProperty ("id", "backdrop").getProperty ("Assets:NormalImageA");
    }

    bool showsTheBuiltInCanvas (TheOrlith::CanvasState& state)
    {
        return state.guiTreeHasNodeWithProperty ("parameter", "MacroParameter_00");
    }

    juce::File positionFile (const QeltaTest::ScopedTemporaryHome& home)
    {
        return home.folder.folder.getChildFile (".config/Tembrel Audio/Qelta/WindowSettings");
    }
}

TEST_F (EditorFixture, EditorsOfSeveralInstancesShareOneParsedCanvasAndOneAssetStorage)
{
    ASSERT_EQ (TheDrovaneAssetLoader::getOpenEditorCount(), 0);

    TheDrovaneProcessor first, second;
    auto& firstCanvas = canvasOf (first);
    auto& secondCanvas = canvasOf (second);
    EXPECT_FALSE (showsTheBuiltInCanvas (firstCanvas)) << "the default GUI until an editor opens";

    // The first editor parses the canvas and unpacks its assets.
    auto a = open (first);
    ASSERT_NE (a, nullptr);
    EXPECT_TRUE (TheDrovaneAssetLoader::hasParsedCanvas());
    EXPECT_EQ (TheDrovaneAssetLoader::getOpenEditorCount(), 1);
    EXPECT_TRUE (showsTheBuiltInCanvas (firstCanvas));
    const auto key = backdropImageKey (firstCanvas);
    ASSERT_TRUE (key.toString().isNotEmpty());
    EXPECT_NE (firstCanvas.findAsset (key), nullptr);
    const auto storedWithOne = numStoredAssets (firstCanvas);

    // A second editor (another instance) loads the copy without assets: its items find the
    // assets in the shared storage, and nothing new is stored.
    auto b = open (second);
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (TheDrovaneAssetLoader::getOpenEditorCount(), 2);
    EXPECT_TRUE (showsTheBuiltInCanvas (secondCanvas));
    EXPECT_EQ (backdropImageKey (secondCanvas), key);
    EXPECT_NE (secondCanvas.findAsset (key), nullptr);
    EXPECT_EQ (numStoredAssets (secondCanvas), storedWithOne);
    EXPECT_NE (secondCanvas.getGuiTree(), firstCanvas.getGuiTree()) << "each editor loads a copy of its own";

    // Closing one: its canvas goes back to the default GUI, the storage stays filled.
    a.reset();
    EXPECT_EQ (TheDrovaneAssetLoader::getOpenEditorCount(), 1);
    EXPECT_FALSE (showsTheBuiltInCanvas (firstCanvas));
    EXPECT_NE (secondCanvas.findAsset (key), nullptr);

    // Closing the last empties the storage.
    b.reset();
    EXPECT_EQ (TheDrovaneAssetLoader::getOpenEditorCount(), 0);
    EXPECT_FALSE (showsTheBuiltInCanvas (secondCanvas));
    EXPECT_EQ (secondCanvas.findAsset (key), nullptr);

    // Opening again: the kept canvas with its assets unpacked once more.
    auto c = open (second);
    EXPECT_EQ (TheDrovaneAssetLoader::getOpenEditorCount(), 1);
    EXPECT_NE (secondCanvas.findAsset (key), nullptr);
    c.reset();
    EXPECT_EQ (TheDrovaneAssetLoader::getOpenEditorCount(), 0);
}

TEST_F (EditorFixture, OpensAtTheCanvasSizeAndRemembersTheSizeTheUserLeftIt)
{
    TheDrovaneProcessor processor;

    {
        auto editor = open (processor);
        ASSERT_NE (editor, nullptr);

        // The product's canvas: 2327 x 1200 at 50 %, resizable.
        EXPECT_EQ (editor->getWidth(), 1164);
        EXPECT_EQ (editor->getHeight(), 600);
        EXPECT_TRUE (editor->isResizable());
        ASSERT_NE (editor->getWindowHandler(), nullptr);
        EXPECT_TRUE (positionFile (home).existsAsFile()) << positionFile (home).getFullPathName();

        bool interceptsSelf = true, interceptsChildren = false;
        editor->getInterceptsMouseClicks (interceptsSelf, interceptsChildren);
        EXPECT_FALSE (interceptsSelf);
        EXPECT_TRUE (interceptsChildren);

        auto* constrainer = editor->getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        EXPECT_NEAR (constrainer->getFixedAspectRatio(), 1164.0 / 600.0, 1e-9);
    }

    // A size the user left gives the next editor its size, within the canvas's limits.
    positionFile (home).replaceWithText ("10 20 1455 750");

    {
        auto editor = open (processor);
        EXPECT_EQ (editor->getWidth(), 1455);
        EXPECT_EQ (editor->getHeight(), 750);
    }

    positionFile (home).replaceWithText ("10 20 5000 5000");

    {
        auto editor = open (processor);
        EXPECT_EQ (editor->getWidth(), 2328) << "200 % of the default size at most";
        EXPECT_EQ (editor->getHeight(), 1200);
    }
}

TEST_F (EditorFixture, ItsMetersShowTheLevelOfTheAudioFed)
{
    if (! QeltaTest::hasDisplay())
        GTEST_SKIP() << QeltaTest::noDisplay;

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    TheDrovaneProcessor processor;
    processor.setNonRealtime (true);
    processor.prepareToPlay (sampleRate, blockSize);
    auto editor = open (processor);
    ASSERT_NE (editor, nullptr);

    ASSERT_TRUE (showOnScreen (*editor));

    auto* root = editor->getBuilder()->getRootItem();
    ASSERT_NE (root, nullptr);
    auto* input = dynamic_cast<TheOrlith::MeterComponent*> (root->findGuiItemWithId ("inputMeter"));
    auto* output = dynamic_cast<TheOrlith::MeterComponent*> (root->findGuiItemWithId ("outputMeter"));
    auto* readOut = dynamic_cast<TheOrlith::MeterValueBoxDisplayComponent*> (root->findGuiItemWithId ("inputLevel"));
    ASSERT_NE (input, nullptr);
    ASSERT_NE (output, nullptr);
    ASSERT_NE (readOut, nullptr);
    ASSERT_EQ (readOut->getFollowedMeter(), input);

    for (auto* meter : { input, output })
    {
        EXPECT_EQ (meter->getWarningOverlay(), nullptr) << "the rack publishes the meter's source";
        ASSERT_EQ (meter->getDisplay().getBarBounds().size(), 2);
        // Levels jump to what is measured, so what is shown does not depend on when it is drawn.
        meter->getNode().setProperty ("RampTimeInSeconds", 0.0, nullptr);
    }

    // The part of the left bar that is lit, counted up its middle column on a screenshot
    // (the editor shows the canvas scaled, so the bar is measured where it is drawn).
    const auto litPart = [&] (TheOrlith::MeterComponent& meter)
    {
        for (auto* display : std::initializer_list<KT::Meters::Display*> { &meter.getDisplay(), readOut->getReadOut() })
            display->updateDisplayedLevels();

        const auto shot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        const auto bar = editor->getLocalArea (&meter.getDisplay(), meter.getDisplay().getBarBounds()[0]);
        const auto& display = meter.getDisplay();
        const juce::uint32 litColours[] { display.findColour (KT::Meters::Display::lowLevelColourId).getARGB(),
                                          display.findColour (KT::Meters::Display::midLevelColourId).getARGB(),
                                          display.findColour (KT::Meters::Display::highLevelColourId).getARGB() };
        int lit = 0;

        for (int y = bar.getY(); y < bar.getBottom(); ++y)
        {
            const auto c = shot.getPixelAt (bar.getCentreX(), y).getARGB();
            lit += std::find (std::begin (litColours), std::end (litColours), c) != std::end (litColours) ? 1 : 0;
        }

        return (float) lit / (float) bar.getHeight();
    };

    const auto proportion = [&] (TheOrlith::MeterComponent& meter, float db)
    {
        return juce::jlimit (0.0f, 1.0f, meter.getDisplay().getRange().convertTo0to1 (db));
    };

    EXPECT_EQ (litPart (*input), 0.0f) << "no audio yet";

    const auto feed = [&] (float level)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int b = 0; b < 20; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < blockSize; ++s)
                    buffer.setSample (c, s, level * std::sin (juce::MathConstants<float>::twoPi * 375.0f * (float) (b * blockSize + s) / (float) sampleRate));

            processor.processBlock (buffer, midi);
        }
    };

    // Half scale in: the input bar rises to -6 dB, the read-out says so, the output moves.
    feed (0.5f);
    const auto loud = litPart (*input);
    EXPECT_NEAR (loud, proportion (*input, -6.02f), 0.02f);
    EXPECT_EQ (readOut->getReadOut()->getText(), "-6.0");
    EXPECT_GT (litPart (*output), 0.0f);

    // Twenty decibels quieter: the bar falls with it.
    feed (0.05f);
    const auto quiet = litPart (*input);
    EXPECT_LT (quiet, loud);
    EXPECT_NEAR (quiet, proportion (*input, -26.02f), 0.02f);
    EXPECT_EQ (readOut->getReadOut()->getText(), "-26.0");

    editor->removeFromDesktop();
}
