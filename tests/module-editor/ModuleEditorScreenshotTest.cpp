#include "module-host/ModuleRegistry.h"
#include "module-editor/ModuleCategoryStyle.h"
#include "support/Display.h"
#include "support/UniqueTemporaryFolder.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

/*  Runs the tool that opens the editor of every module type under the display and checks
    each screenshot by its pixels: not blank, the module's widgets drawn in its category's
    colours, captions drawn. */
namespace
{
    juce::File toolFile()
    {
        return juce::File (QELTA_BINARY_DIR).getChildFile ("tools/module-editors/qelta-module-editors");
    }

    float distance (juce::Colour a, juce::Colour b)
    {
        const auto dr = (float) a.getRed() - (float) b.getRed();
        const auto dg = (float) a.getGreen() - (float) b.getGreen();
        const auto db = (float) a.getBlue() - (float) b.getBlue();
        return std::sqrt (dr * dr + dg * dg + db * db);
    }

    struct PixelCounts
    {
        int nonBlack = 0, categoryColoured = 0, captionGrey = 0, widgetBody = 0, total = 0;
    };

    PixelCounts countPixels (const juce::Image& image, const Quorvex::ModuleCategoryStyle& style)
    {
        PixelCounts counts;

        for (int y = 0; y < image.getHeight(); ++y)
        {
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                ++counts.total;
                counts.nonBlack += c.getBrightness() > 0.05f ? 1 : 0;
                counts.categoryColoured += (distance (c, style.colour1) < 40.0f || distance (c, style.colour2) < 40.0f) ? 1 : 0;
                counts.captionGrey += distance (c, juce::Colour (0xff998d8d)) < 30.0f ? 1 : 0;

                // Knob bodies (dark greys) and list bodies (slate).
                const auto grey = c.getRed() == c.getGreen() && c.getGreen() == c.getBlue() && c.getRed() >= 0x14 && c.getRed() <= 0x2c;
                counts.widgetBody += (grey || distance (c, juce::Colour (0xff2b3840)) < 6.0f) ? 1 : 0;
            }
        }

        return counts;
    }
}

TEST (ModuleEditorScreenshots, EveryModuleEditorOpensAndDraws)
{
    if (! toolFile().existsAsFile())
        GTEST_SKIP() << "qelta-module-editors is not built (tools are off)";

    if (! QeltaTest::hasDisplay())
        GTEST_SKIP() << QeltaTest::noDisplay;

    const auto folder = QeltaTest::createUniqueTemporaryFolder ("qelta-module-editors");
    ASSERT_TRUE (folder.isDirectory());

    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (juce::StringArray { toolFile().getFullPathName(), folder.getFullPathName(), "600", "300" }));
    const auto output = tool.readAllProcessOutput();
    ASSERT_TRUE (tool.waitForProcessToFinish (240000)) << output;
    EXPECT_EQ (tool.getExitCode(), 0u) << output;

    // A centred knob at its middle shows no value arc: most editors, not all, show their
    // category's colours.
    int withWidgets = 0, inCategoryColours = 0;

    for (const auto& row : Quorvex::CppFx::moduleRegistry)
    {
        const juce::String typeId (row.getTypeId());
        const auto file = folder.getChildFile (typeId + ".png");
        ASSERT_TRUE (file.existsAsFile()) << typeId;

        const auto image = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (image.isValid()) << typeId;
        EXPECT_EQ (image.getWidth(), 600) << typeId;
        EXPECT_EQ (image.getHeight(), 300) << typeId;

        Quorvex::CppModuleInfo info {};
        Quorvex::CppFx::getModuleInfo (typeId, &info);
        const auto& style = Quorvex::findModuleCategoryStyle (juce::String::fromUTF8 (info.category));
        const auto counts = countPixels (image, style);

        // The meter column alone draws something in every editor.
        EXPECT_GT (counts.nonBlack, counts.total / 200) << typeId;

        // Modules with parameters: widgets drawn (their bodies, and values in the category's
        // colours where a value arc or fill shows), and their captions.
        if (output.contains (typeId + " widgets 0"))
            continue;

        EXPECT_GT (counts.nonBlack, counts.total / 50) << typeId;
        // A new send has no name yet: its editor opens with the name panel over the widgets.
        if (typeId != "qx_cppfx_send")
            EXPECT_GT (counts.widgetBody, 300) << typeId;
        ++withWidgets;
        inCategoryColours += counts.categoryColoured > 20 ? 1 : 0;
        EXPECT_GT (counts.captionGrey, 10) << typeId;
    }

    EXPECT_GE (withWidgets, 38);
    EXPECT_GE (inCategoryColours, withWidgets - 6);
    folder.deleteRecursively();
}
