#include "tools/host/Commands.h"
#include "tools/host/GuiCheck.h"
#include "tools/host/ScreenTools.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace QeltaHost
{

namespace
{
    using namespace support;

    //==============================================================================
    /** WCAG's contrast ratio of two colours (1 to 21; 4.5 reads as body text). */
    double contrast (juce::Colour a, juce::Colour b)
    {
        const auto luminance = [] (juce::Colour c)
        {
            const auto channel = [] (juce::uint8 v)
            {
                const auto s = v / 255.0;
                return s <= 0.03928 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
            };

            return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
        };

        const auto la = luminance (a), lb = luminance (b);
        return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
    }

    juce::Colour dominantColour (const juce::Image& image, juce::Rectangle<int> area)
    {
        std::map<juce::uint32, int> counts;
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                ++counts[image.getPixelAt (x, y).getARGB() | 0xff000000u];

        auto best = std::max_element (counts.begin(), counts.end(), [] (auto& a, auto& b) { return a.second < b.second; });
        return best != counts.end() ? juce::Colour (best->first) : juce::Colour();
    }

    /** A run of pixel rows holding text: pixels that stand out from their row's background. */
    struct TextBand
    {
        int top = 0, bottom = 0;
        double contrast = 1.0;
    };

    std::vector<TextBand> textBands (const juce::Image& image, juce::Rectangle<int> area)
    {
        std::vector<TextBand> bands;
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            const auto background = dominantColour (image, { area.getX(), y, area.getWidth(), 1 });
            int marked = 0;
            double best = 1.0;

            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = contrast (image.getPixelAt (x, y), background);
                marked += c >= 1.6 ? 1 : 0;
                best = juce::jmax (best, c);
            }

            if (marked < 2)
                continue;

            if (! bands.empty() && bands.back().bottom == y)
                bands.back() = { bands.back().top, y + 1, juce::jmax (bands.back().contrast, best) };
            else
                bands.push_back ({ y, y + 1, best });
        }

        return bands;
    }

    int countWhere (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test)
    {
        int n = 0;
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += test (image.getPixelAt (x, y)) ? 1 : 0;

        return n;
    }

    bool isReddish (juce::Colour c) { return c.getRed() > 110 && c.getRed() > 2 * c.getGreen() && c.getRed() > 2 * c.getBlue(); }
    bool isTealish (juce::Colour c) { return c.getGreen() > 80 && c.getGreen() > c.getRed() * 3 / 2 && c.getBlue() > c.getRed() * 3 / 2; }

    bool near (juce::Colour a, juce::Colour b, int tolerance)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    //==============================================================================
    /** The looks of the open editor as a user meets them, each written as a PNG and checked by
        its pixels: the meters at silence and playing, the drop-down lists opened, a value typed,
        the bypass engaged, the preset browser and the question before a preset replaces unsaved
        changes. */
    struct Looks
    {
        Looks (GuiCheck& c, const CanvasFacts& f, const juce::File& folderToUse)
            : check (c), canvas (f), folder (folderToUse) {}

        /** An item's bounds on the screen, from its place on the canvas. */
        juce::Rectangle<int> onScreen (const juce::String& id) const
        {
            const auto it = canvas.itemBounds.find (id);

            if (it == canvas.itemBounds.end())
                return {};

            const auto scale = (double) check.editor.getWidth() / canvas.width;
            return (it->second.toDouble() * scale).toNearestInt() + check.editor.getScreenPosition();
        }

        /** The same in the editor's screenshot. */
        juce::Rectangle<int> inShot (const juce::String& id) const { return onScreen (id) - check.editor.getScreenPosition(); }

        juce::AudioProcessorParameter* parameterOf (const juce::String& id) const
        {
            const auto it = canvas.itemParameters.find (id);
            return it != canvas.itemParameters.end() ? findBound (check.instance, it->second) : nullptr;
        }

        /** Waits (bounded) for a window of the plug-in's own besides the editor's: a menu
            (popups) or a dialog. Its screen bounds, or empty when none came. */
        juce::Rectangle<int> waitForWindow (bool popups)
        {
            for (int attempt = 0; attempt < 100; ++attempt)
            {
                check.settle();

                if (const auto windows = otherWindowBounds (check.window, popups); ! windows.isEmpty())
                    return windows.getLast();
            }

            return {};
        }

        void waitForNoWindow (bool popups)
        {
            for (int attempt = 0; attempt < 100 && ! otherWindowBounds (check.window, popups).isEmpty(); ++attempt)
                check.settle();
        }

        /** The screen's pixels in an area (a window of the plug-in's own) once they have been
            drawn and stay the same for two looks in a row (bounded). */
        juce::Image steadyGrab (juce::Rectangle<int> area)
        {
            auto previous = grabScreen (area);

            for (int attempt = 0; attempt < 60; ++attempt)
            {
                check.settle();
                auto shot = grabScreen (area);

                if (sameImage (shot, previous) && ! looksBlank (shot))
                    break;

                previous = shot;
            }

            return previous;
        }

        void keep (const juce::Image& image, const juce::String& name)
        {
            const auto file = folder.getChildFile ("looks-" + name + ".png");
            writePng (image, file);
            printLine ("looks " + name + " " + file.getFullPathName() + elapsed());
        }

        /** Plays the probe (or silence) for a while, as a host does, the message loop between blocks. */
        void play (bool sound, int milliseconds)
        {
            auto& instance = check.instance;
            const auto channels = juce::jmax (2, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
            const auto blockSize = check.options.blockSize;
            juce::AudioBuffer<float> block (channels, blockSize);
            juce::MidiBuffer midi;
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

            while (juce::Time::getMillisecondCounter() < end)
            {
                block.clear();

                if (sound)
                    for (int c = 0; c < 2; ++c)
                        block.copyFrom (c, 0, probe, c, position, blockSize);

                position = (position + blockSize) % (probe.getNumSamples() - blockSize);
                midi.clear();
                instance.processBlock (block, midi);
                juce::MessageManager::getInstance()->runDispatchLoopUntil (juce::jmax (1, (int) (1000.0 * blockSize / guiSampleRate)));
            }
        }

        void meters()
        {
            play (false, 1500);
            const auto silence = check.steadyShot();
            keep (silence, "silence");
            play (true, 1500);
            const auto playing = check.look();
            keep (playing, "playing");

            for (auto id : { "inputMeter", "outputMeter" })
            {
                // The dB scale left of the bars: the numbers the canvas gives the meter (lines of
                // text at least 3 pixels high).
                const auto area = inShot (id);
                auto numbers = textBands (silence, area.withWidth (area.getWidth() / 2));
                numbers.erase (std::remove_if (numbers.begin(), numbers.end(), [] (auto& b) { return b.bottom - b.top < 3; }),
                               numbers.end());

                juce::StringArray marks;
                marks.addTokens (canvas.itemNodes.at (id).getProperty ("DisplayNumbers").toString(), " ", "\"");
                marks.removeEmptyStrings();

                if ((int) numbers.size() != marks.size())
                    check.fail (juce::String (id) + " shows " + juce::String ((int) numbers.size()) + " scale numbers, not "
                                + juce::String (marks.size()));

                if (sameImage (silence.getClippedImage (area), playing.getClippedImage (area)))
                    check.fail (juce::String (id) + " did not move while the probe played");
            }

            for (auto id : { "inputLevel", "outputLevel" })
            {
                const auto area = inShot (id);

                if (textBands (silence, area).empty())
                    check.fail (juce::String (id) + " shows no text at silence");

                if (sameImage (silence.getClippedImage (area), playing.getClippedImage (area)))
                    check.fail (juce::String (id) + " did not change while the probe played");
            }

            play (false, 2500);

            // Back at silence: the read-outs show what they showed before the probe (the output's
            // reverb tail outlasts the wait, the input and the compressor do not).
            const auto after = check.steadyShot();
            keep (after, "silence-after");

            // (Each read-out's area less 2 pixels all round: a neighbour's edge may reach into it.)
            for (auto id : { "inputLevel", "gainReductionLevel" })
                if (! sameImage (silence.getClippedImage (inShot (id).reduced (2)), after.getClippedImage (inShot (id).reduced (2))))
                    check.fail (juce::String (id) + " does not read as it did at silence once the probe stopped");
        }

        /** Opens each drop-down list with the mouse: its menu is opaque, one line per item,
            each readable against its own background. */
        void lists()
        {
            for (auto id : { "style", "space", "echoTime" })
            {
                auto* parameter = parameterOf (id);

                if (parameter == nullptr)
                {
                    check.fail (juce::String ("no parameter for the list ") + id);
                    continue;
                }

                check.mouse.click (onScreen (id).getCentre(), [this] { check.settle(); });

                const auto menu = waitForWindow (true);

                if (menu.isEmpty())
                {
                    check.fail (juce::String ("the list ") + id + " opened no menu");
                    continue;
                }

                const auto shot = steadyGrab (menu);
                keep (shot, juce::String ("list-") + id);

                // Inside the menu's frame: the frame's columns would join every row into one band.
                const auto bands = textBands (shot, shot.getBounds().reduced (3));
                const auto items = parameter->getNumSteps();
                printLine (juce::String ("list ") + id + " menu " + menu.toString() + ", " + juce::String ((int) bands.size())
                           + " lines for " + juce::String (items) + " items");

                if ((int) bands.size() != items)
                    check.fail (juce::String ("the menu of ") + id + " shows " + juce::String ((int) bands.size()) + " lines of text for "
                                + juce::String (items) + " items");

                for (const auto& band : bands)
                    if (band.contrast < 4.5)
                        check.fail (juce::String ("an item of ") + id + " reads poorly (contrast " + number (band.contrast) + ")");

                check.keyboard.press (FakeKeyboard::Key::escape, [this] { check.settle(); });
                waitForNoWindow (true);
            }
        }

        /** A click on a knob's value, "30" typed and Enter: the macro is at 30. */
        void typing()
        {
            auto* parameter = parameterOf ("reverbValue");

            if (parameter == nullptr)
                return check.fail ("no parameter for reverbValue");

            const auto before = parameter->getValue();
            const auto box = onScreen ("reverbValue");
            juce::String text;

            // The X server hands the keys to the window that has the focus: a window the click has
            // not reached yet misses them, so a miss is tried again (twice at most).
            for (int attempt = 1; attempt <= 3; ++attempt)
            {
                const auto closed = grabScreen (box);
                check.mouse.click (box.getCentre(), [this] { check.settle(); });

                for (int wait = 0; wait < 40 && sameImage (grabScreen (box), closed); ++wait)
                    check.settle();

                check.keyboard.type ("30", [this] { check.settle(); });
                keep (check.look(), "typing");
                check.keyboard.press (FakeKeyboard::Key::returnKey, [this] { check.settle(); });
                check.settle();

                text = parameter->getText (parameter->getValue(), 64);
                printLine ("typed 30 into reverbValue: " + quoted (text) + " (was " + number (before) + "), attempt " + juce::String (attempt));

                if (std::abs (parameter->getValue() - 0.3f) <= 0.005f)
                    return;

                check.keyboard.press (FakeKeyboard::Key::escape, [this] { check.settle(); });
            }

            check.fail ("typing 30 into the Reverb value left it at " + text);
        }

        /** The bypass engaged and not: red where the switch is and a red note, or the teal switch. */
        void bypass()
        {
            auto* parameter = check.instance.getBypassParameter();

            if (parameter == nullptr)
                return check.fail ("the plug-in has no bypass");

            for (bool engaged : { true, false })
            {
                check.setValue (*parameter, engaged ? 1.0f : 0.0f);
                const auto shot = check.steadyShot();
                keep (shot, engaged ? "bypassed" : "active");

                const auto button = inShot ("bypass");
                const auto red = countWhere (shot, button, isReddish), teal = countWhere (shot, button, isTealish);
                const auto noteRed = countWhere (shot, inShot ("bypassedNote"), isReddish);
                printLine (juce::String ("bypass ") + (engaged ? "on" : "off") + ": red " + juce::String (red) + ", teal "
                           + juce::String (teal) + " pixels on the switch; red " + juce::String (noteRed) + " in the strip");

                if (engaged && (red < button.getWidth() * button.getHeight() / 3 || teal > 0 || noteRed < 20))
                    check.fail ("engaged, the bypass does not show red");

                if (! engaged && (red > 0 || teal < button.getWidth() * button.getHeight() / 8 || noteRed > 0))
                    check.fail ("active, the bypass does not show its teal");
            }
        }

        /** The preset browser, opened by a click on the preset box once a preset is loaded:
            below the bar, rows 20 pixels apart that read on its overlay, the current preset shown
            and marked. */
        void browser()
        {
            const auto box = onScreen ("presetMenu");
            check.mouse.click (box.getCentre(), [this] { check.settle(); });
            const auto shot = check.steadyShot();
            keep (shot, "browser");

            // The browser's top, in the editor's pixels, as the preset box's node sets it.
            const auto bar = inShot ("presetMenu");
            const auto top = juce::jmax (bar.getBottom(), (int) canvas.itemNodes.at ("presetMenu").getProperty ("PresetMenuPaddingTop", 0));
            const auto below = juce::Rectangle<int> (0, top, check.editor.getWidth() * 6 / 10, check.editor.getHeight() - top);
            const auto rows = textBands (shot, below);
            printLine ("browser: " + juce::String ((int) rows.size()) + " rows below the bar");

            if (rows.size() < 7)
                check.fail ("the browser shows " + juce::String ((int) rows.size()) + " rows below the bar");

            for (size_t i = 1; i < rows.size(); ++i)
                if (rows[i].top - rows[i - 1].top != 20)
                    check.fail ("browser rows " + juce::String ((int) i - 1) + " and " + juce::String ((int) i) + " lie "
                                + juce::String (rows[i].top - rows[i - 1].top) + " pixels apart, not 20");

            for (const auto& row : rows)
                if (row.contrast < 4.5)
                    check.fail ("a browser row at y " + juce::String (row.top) + " reads poorly (contrast " + number (row.contrast) + ")");

            // The current preset (loaded before) is shown, its folder opened, its name the
            // brightest of all (names start right of x 100, the icons left of it).
            std::vector<float> brightness;

            for (const auto& row : rows)
            {
                float best = 0.0f;

                for (int y = row.top; y < row.bottom; ++y)
                    for (int x = 100; x < below.getRight(); ++x)
                        best = juce::jmax (best, shot.getPixelAt (x, y).getBrightness());

                brightness.push_back (best);
            }

            const auto brightest = std::max_element (brightness.begin(), brightness.end());

            if (brightest == brightness.end()
                || std::count_if (brightness.begin(), brightness.end(), [&] (float b) { return b >= *brightest - 0.02f; }) != 1)
                check.fail ("no single row of the browser stands out as the current preset");

            // The overlay dims the GUI below the bar.
            if (dominantColour (shot, below).getBrightness() > 0.12f)
                check.fail ("the browser's overlay does not dim the GUI");

            check.mouse.click (box.getCentre(), [this] { check.settle(); });
            check.steadyShot();
        }

        /** A preset loaded, a knob changed, the next preset asked for: the question comes in
            the GUI's panel colour with its teal button. */
        void question()
        {
            auto* parameter = parameterOf ("reverb");
            const auto next = onScreen ("presetNext").getCentre();

            if (parameter == nullptr)
                return check.fail ("no parameter for reverb");

            check.mouse.click (next, [this] { check.settle(); });
            check.steadyShot();
            check.setValue (*parameter, parameter->getValue() > 0.5f ? 0.2f : 0.8f);
            check.settle();
            check.mouse.click (next, [this] { check.settle(); });

            const auto dialog = waitForWindow (false);

            if (dialog.isEmpty())
                return check.fail ("no question came before the preset replaced changed settings");

            const auto shot = steadyGrab (dialog);
            keep (shot, "question");

            const auto inside = shot.getBounds().reduced (juce::jmin (20, shot.getWidth() / 8));
            const auto background = dominantColour (shot, inside);
            const auto teal = countWhere (shot, inside, [] (juce::Colour c) { return near (c, juce::Colour (0xff4fc8c9), 36); });
            printLine ("question " + dialog.toString() + ": background " + background.toDisplayString (false) + ", "
                       + juce::String (teal) + " teal pixels");

            if (! near (background, juce::Colour (0xff1d2027), 12))
                check.fail ("the question's background is " + background.toDisplayString (false) + ", not the panels' grey");

            if (teal < 100)
                check.fail ("the question's first button is not in the GUI's teal");

            // "No": the settings stay as they are.
            check.keyboard.press (FakeKeyboard::Key::escape, [this] { check.settle(); });
            waitForNoWindow (false);
        }

        GuiCheck& check;
        const CanvasFacts& canvas;
        juce::File folder;
        juce::AudioBuffer<float> probe = makeProbe();
        int position = 0;
    };
}

int runLooks (const Options& options)
{
    CanvasFacts canvas;
    PluginLoader loader;
    Plugin plugin;

    if (const auto failed = startGuiCommand ("looks", options, canvas, loader, plugin))
        return *failed;

    auto& instance = *plugin.instance;
    const bool lv2 = plugin.description.pluginFormatName == "LV2";

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());

    if (editor == nullptr)
    {
        printError ("the plug-in made no editor");
        return exitCheckFailed;
    }

    const auto folder = options.output;
    folder.createDirectory();
    int failures = 0;

    {
        EditorWindow window (*editor);

        GuiCheck check (options, instance, *editor, window);

        if (! waitUntilDrawn (*editor, lv2, {}))
        {
            printError ("the editor stayed blank");
            return exitCheckFailed;
        }

        printLine ("editor " + juce::String (editor->getWidth()) + "x" + juce::String (editor->getHeight()) + elapsed());

        Looks looks (check, canvas, folder);
        looks.meters();
        looks.lists();
        looks.typing();
        looks.bypass();
        looks.question();
        looks.browser();

        failures = check.failures;
        window.clearContentComponent();
    }

    deleteEditorWhenSettled (editor);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    release (plugin);
    printLine (failures == 0 ? "looks: OK" : "looks: FAILED");
    return failures == 0 ? exitOk : exitCheckFailed;
}

} // namespace QeltaHost
