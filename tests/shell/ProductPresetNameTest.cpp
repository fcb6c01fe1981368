#include "shell/EditorTestSupport.h"

#include "canvas/presets/PresetItems.h"

#include "support/Display.h"

#include <cstdlib>

using namespace Quorvex;
using QeltaTest::EditorFixture;
using QeltaTest::pumpMessagesUntil;

/*  The preset name in the plug-in's editor (under Xvfb): however long, it is drawn in the
    middle of the preset box and never over the manage and save buttons at its ends. */

namespace
{
    /** Whether two snapshots hold the same pixels in the area. */
    int countDifferentPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        area = area.getIntersection (a.getBounds()).getIntersection (b.getBounds());
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

        return count;
    }

    /** Keeps the snapshot as a PNG in the folder QELTA_TEST_SCREENSHOTS names, when set. */
    void keepScreenshot (const juce::Image& image, const juce::String& name)
    {
        if (const char* folder = std::getenv ("QELTA_TEST_SCREENSHOTS"))
        {
            juce::FileOutputStream out (juce::File (folder).getChildFile (name + ".png"));
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
    }
}

TEST_F (EditorFixture, ALongPresetNameStaysClearOfTheManageAndSaveButtons)
{
    if (! QeltaTest::hasDisplay())
        GTEST_SKIP() << QeltaTest::noDisplay;

    TheDrovaneProcessor processor;
    auto* presets = processor.getCreatorPresets();
    ASSERT_NE (presets, nullptr);

    // 230 characters, as long as file names go with the extension.
    const auto longName = juce::String::repeatedString ("Breathy Lead ", 18).substring (0, 230);
    const auto shortPreset = presets->getPresetFolder().getChildFile ("Dry" + presets->getFileExtension());
    const auto longPreset = presets->getPresetFolder().getChildFile (longName + presets->getFileExtension());

    for (const auto& file : { shortPreset, longPreset })
    {
        bool saved = false;
        presets->saveCurrentStateAsPreset (file, [&saved] (bool ok, juce::File) { saved = ok; });
        ASSERT_TRUE (saved) << file.getFileName();
    }

    auto editor = open (processor);
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (showOnScreen (*editor));

    auto* box = findItem<TheOrlith::PresetMenuButtonBase> (*editor, "presetMenu");
    auto* manage = findItem (*editor, "presetManage");
    auto* save = findItem (*editor, "presetSave");
    ASSERT_NE (box, nullptr);
    ASSERT_NE (manage, nullptr);
    ASSERT_NE (save, nullptr);

    const auto snapshotWith = [&] (const juce::File& file, const juce::String& name)
    {
        presets->setCurrentPresetFile (file);
        presets->updateCurrentPresetName();
        EXPECT_TRUE (pumpMessagesUntil ([&] { return box->getButton().getButtonText() == name; })) << name;
        return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    };

    const auto withShortName = snapshotWith (shortPreset, "Dry");
    const auto withLongName = snapshotWith (longPreset, longName);
    keepScreenshot (withLongName, "preset-name-long");

    const auto areaOf = [&] (juce::Component& c) { return editor->getLocalArea (&c, c.getLocalBounds()); };

    // The buttons look the same whatever the name; the long name is drawn between them.
    EXPECT_EQ (countDifferentPixels (withShortName, withLongName, areaOf (*manage)), 0);
    EXPECT_EQ (countDifferentPixels (withShortName, withLongName, areaOf (*save)), 0);

    const auto boxArea = areaOf (*box);
    const auto between = boxArea.withLeft (areaOf (*manage).getRight()).withRight (areaOf (*save).getX());
    EXPECT_GT (countDifferentPixels (withShortName, withLongName, between.withTrimmedLeft (between.getWidth() / 8)
                                                                         .withTrimmedRight (between.getWidth() / 2)), 50);
}
