#include "tools/host/Commands.h"
#include "tools/host/GuiCheck.h"
#include "tools/host/ScreenTools.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include <stdlib.h>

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
    /** The home folder the plug-in runs with while its looks are checked, HOME pointing at it
        while this lives: the caller's (--home) as it is, or else a private one made for the
        run, holding what the checks need of a user's (a long folder of 40 presets, "My
        Takes", for the browser's scroll bar) and removed afterwards. So the plug-in's factory
        presets are unpacked afresh, the preset the checks save goes there, and the user's
        own presets and window settings stay as they were. */
    class LooksHome
    {
    public:
        explicit LooksHome (const juce::File& given)
        {
            if (given != juce::File())
            {
                if (! given.isDirectory())
                {
                    printError ("--home " + given.getFullPathName() + " is not a folder");
                    return;
                }

                if (const auto missing = whatIsMissing (given); missing.isNotEmpty())
                {
                    printError ("--home " + given.getFullPathName() + " lacks " + missing
                                + ", which the preset browser's check opens; make it there, or leave --home out"
                                  " for a private home that has it");
                    return;
                }

                folder = given;
            }
            else
            {
                folder = makePrivateHome();

                if (folder == juce::File())
                    return;

                owned = true;
            }

            if (const char* old = std::getenv ("HOME"))
                previous = juce::String::fromUTF8 (old);

            ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
            printLine ("home " + folder.getFullPathName() + (owned ? " (private, removed afterwards)" : ""));
        }

        ~LooksHome()
        {
            if (folder == juce::File())
                return;

            if (previous.has_value())
                ::setenv ("HOME", previous->toRawUTF8(), 1);
            else
                ::unsetenv ("HOME");

            if (owned)
                folder.deleteRecursively (false);
        }

        /** The home in use; a null File when none could be had (the error is printed). */
        juce::File getFolder() const { return folder; }

    private:
        static juce::File makePrivateHome()
        {
            const auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                     .getChildFile ("qelta-looks-home-XXXXXX")
                                     .getFullPathName();
            std::vector<char> path (pattern.toRawUTF8(), pattern.toRawUTF8() + pattern.getNumBytesAsUTF8() + 1);

            if (::mkdtemp (path.data()) == nullptr)
            {
                printError ("no private home could be made in " + pattern);
                return {};
            }

            const juce::File home (juce::String::fromUTF8 (path.data()));
            const auto takes = longFolderIn (home);
            auto filled = takes.createDirectory().wasOk();

            for (int i = 1; i <= longFolderSize && filled; ++i)
                filled = takes.getChildFile ("Take " + juce::String (i) + ".qeltapreset").replaceWithText ("take " + juce::String (i));

            if (! filled)
            {
                printError ("the private home " + home.getFullPathName() + " could not be filled");
                home.deleteRecursively (false);
                return {};
            }

            return home;
        }

        /** The long folder of presets the browser's check opens, in a home. */
        static constexpr int longFolderSize = 40;
        static juce::File longFolderIn (const juce::File& home)
        {
            return home.getChildFile (".config/Tembrel Audio/Qelta/Presets/My Takes");
        }

        /** What a given home lacks of what the checks need; empty when it has it all. */
        static juce::String whatIsMissing (const juce::File& home)
        {
            const auto takes = longFolderIn (home);
            const auto what = "the folder " + takes.getFullPathName() + " with at least " + juce::String (longFolderSize)
                              + " presets (*.qeltapreset)";

            if (! takes.isDirectory())
                return what;

            const auto found = takes.getNumberOfChildFiles (juce::File::findFiles, "*.qeltapreset");
            return found < longFolderSize ? what + " (it holds " + juce::String (found) + ")" : juce::String();
        }

        juce::File folder;
        std::optional<juce::String> previous;
        bool owned = false;
    };

    //==============================================================================
    /** The looks of the open editor as a user meets them, each written as a PNG and checked by
        its pixels: the meters at silence and playing, the drop-down lists opened, a value typed,
        the bypass engaged, the Space's knobs dimmed and lit, the question before a preset replaces unsaved changes, the save of a
        factory preset (the chooser in the editor), the question before a preset is saved over,
        and the preset browser with a long folder. */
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

        /** The editor's steady pixels once an area of them differs from a shot taken before
            (bounded); nothing when it did not change. */
        std::optional<juce::Image> waitForChangeIn (juce::Rectangle<int> area, const juce::Image& before)
        {
            const auto part = before.getClippedImage (area);

            for (int attempt = 0; attempt < 100; ++attempt)
                if (! sameImage (check.look().getClippedImage (area), part))
                    return check.steadyShot();

            return std::nullopt;
        }

        void waitForNoWindow (bool popups)
        {
            for (int attempt = 0; attempt < 100 && ! otherWindowBounds (check.window, popups).isEmpty(); ++attempt)
                check.settle();
        }

        /** The editor's pixels on the screen as they are, without waiting: taken before a
            click opens a window of the plug-in's own, for steadyGrab. */
        juce::Image editorOnScreen() const { return grabScreen (check.editor.getScreenBounds()); }

        /** The screen's pixels in an area (a window of the plug-in's own) once they have been
            drawn and stay the same for two looks in a row (bounded). A window just mapped
            shows what was beneath it until it is painted, and on a busy machine that may
            last for looks in a row: given the editor's pixels from before the window opened,
            the area counts as drawn only once it differs from them. */
        juce::Image steadyGrab (juce::Rectangle<int> area, const juce::Image& editorBefore = {})
        {
            const auto beneath =
                editorBefore.isValid() ? editorBefore.getClippedImage (area - check.editor.getScreenPosition()) : juce::Image();
            const auto drawn = [&beneath] (const juce::Image& shot) {
                return ! looksBlank (shot) && ! (beneath.isValid() && sameImage (shot, beneath));
            };

            auto previous = grabScreen (area);

            for (int attempt = 0; attempt < 60; ++attempt)
            {
                check.settle();
                auto shot = grabScreen (area);

                if (sameImage (shot, previous) && drawn (shot))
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

                const auto beforeMenu = editorOnScreen();
                check.mouse.click (onScreen (id).getCentre(), [this] { check.settle(); });

                const auto menu = waitForWindow (true);

                if (menu.isEmpty())
                {
                    check.fail (juce::String ("the list ") + id + " opened no menu");
                    continue;
                }

                const auto shot = steadyGrab (menu, beforeMenu);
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

        /** The knobs of the effects the Space list picks: dimmed (no blue in the ring or the
            value) while the Space leaves their effect off, lit once it plays it. */
        void space()
        {
            auto* parameter = parameterOf ("space");

            if (parameter == nullptr)
                return check.fail ("no parameter for space");

            const auto original = parameter->getValue();
            const juce::Colour blue (0xff5fa9f2);

            for (auto [choice, lit] : { std::pair { "Dry", false }, std::pair { "Verb + Echo + Double", true } })
            {
                check.setValue (*parameter, parameter->getValueForText (choice));
                const auto shot = check.steadyShot();
                keep (shot, lit ? "space-all" : "space-dry");

                for (auto id : { "reverb", "echo", "double" })
                {
                    const auto knob = countWhere (shot, inShot (id), [&] (juce::Colour c) { return near (c, blue, 40); });
                    const auto value = countWhere (shot, inShot (juce::String (id) + "Value"), [&] (juce::Colour c) { return near (c, blue, 60); });
                    printLine (juce::String ("space ") + choice + ": " + id + " " + juce::String (knob) + " blue pixels in the knob, "
                               + juce::String (value) + " in the value");

                    if (lit != (knob > 30 && value > 5) || (! lit && (knob > 0 || value > 0)))
                        check.fail (juce::String (id) + (lit ? " is not lit with Space " : " is not dimmed with Space ") + choice);
                }
            }

            check.setValue (*parameter, original);
        }

        /** The preset box, its buttons and arrows together, in the editor's screenshot. */
        juce::Rectangle<int> presetItems() const
        {
            juce::Rectangle<int> area;

            for (auto id : { "presetMenu", "presetManage", "presetSave", "presetPrevious", "presetNext" })
                if (const auto r = inShot (id); ! r.isEmpty())
                    area = area.isEmpty() ? r : area.getUnion (r);

            return area;
        }

        /** The preset browser, opened by a click on the preset box once a preset is loaded: an
            opaque panel in the panels' colour right below the preset items, the GUI dimmed
            beside it, rows 20 pixels apart that read, the current preset on a teal mark; the
            controls beneath do not show through it; a long folder opened shows its scroll bar
            inside the panel. */
        void browser()
        {
            const juce::Colour panelColour (0xff1d2027);
            const auto items = presetItems();
            const auto closed = check.steadyShot();
            const auto box = onScreen ("presetMenu");
            check.mouse.click (box.getCentre(), [this] { check.settle(); });
            const auto shot = check.steadyShot (&closed);
            keep (shot, "browser");

            // The panel: from right below the items down, as far as its colour goes at its
            // left edge (inside its frame).
            const auto strip = juce::Rectangle<int> (items.getX() + 8, items.getBottom() + 2, items.getWidth() - 50, 14);

            if (! near (dominantColour (shot, strip), panelColour, 12))
                check.fail ("the browser does not start right below the preset bar (" + dominantColour (shot, strip).toDisplayString (false) + ")");

            // (Below the panel's rounded corner, left of its rows.)
            const auto panelIn = [&] (const juce::Image& image)
            {
                int bottom = items.getBottom() + 10;

                while (bottom < image.getHeight() && near (image.getPixelAt (items.getX() + 3, bottom), panelColour, 12))
                    ++bottom;

                return juce::Rectangle<int> (items.getX(), items.getBottom(), items.getWidth(), bottom - items.getBottom());
            };

            // Its rows lie below the strip with the close button, left of the scroll bar.
            const auto listIn = [] (juce::Rectangle<int> area) { return area.withTrimmedTop (28).reduced (8, 0).withTrimmedRight (14).withTrimmedBottom (4); };

            const auto panel = panelIn (shot);
            const auto list = listIn (panel);
            const auto rows = textBands (shot, list);
            printLine ("browser: panel " + panel.toString() + ", " + juce::String ((int) rows.size()) + " rows");

            // Its rows: "Factory Presets", "My Takes" and the preset saved before.
            if (rows.size() < 3)
                check.fail ("the browser shows " + juce::String ((int) rows.size()) + " rows below the bar");

            for (size_t i = 1; i < rows.size(); ++i)
                if (rows[i].top - rows[i - 1].top != 20)
                    check.fail ("browser rows " + juce::String ((int) i - 1) + " and " + juce::String ((int) i) + " lie "
                                + juce::String (rows[i].top - rows[i - 1].top) + " pixels apart, not 20");

            int marked = 0;

            for (const auto& row : rows)
            {
                if (row.contrast < 4.5)
                    check.fail ("a browser row at y " + juce::String (row.top) + " reads poorly (contrast " + number (row.contrast) + ")");

                marked += isTealish (dominantColour (shot, { list.getX(), row.top, list.getWidth(), row.bottom - row.top })) ? 1 : 0;
            }

            if (marked != 1)
                check.fail (juce::String (marked) + " rows of the browser wear the current preset's teal mark, not 1");

            // Beside the panel the GUI is dimmed.
            const auto beside = juce::Rectangle<int> (0, panel.getY(), panel.getX() - 4, panel.getHeight());

            if (dominantColour (shot, beside).getBrightness() > 0.12f)
                check.fail ("the browser's overlay does not dim the GUI beside it");

            // Opaque: controls turned beneath it change nothing inside it.
            std::vector<std::pair<juce::AudioProcessorParameter*, float>> turned;

            for (auto id : { "reverb", "echo", "double", "shimmer", "width", "volume", "pan", "lowCut", "character" })
                if (auto* parameter = parameterOf (id))
                    turned.push_back ({ parameter, parameter->getValue() });

            for (auto& [parameter, value] : turned)
                check.setValue (*parameter, value > 0.5f ? 0.05f : 0.95f);

            const auto under = check.steadyShot (&shot);

            if (! sameImage (shot.getClippedImage (panel), under.getClippedImage (panel)))
                check.fail ("the controls beneath show through the browser");

            for (auto& [parameter, value] : turned)
                check.setValue (*parameter, value);

            // A long folder (the user's "My Takes", the second row) opened: its scroll bar
            // stands inside the panel, beside the rows.
            if (rows.size() > 1)
            {
                check.mouse.click (check.editor.getScreenPosition() + juce::Point<int> (list.getCentreX(), (rows[1].top + rows[1].bottom) / 2),
                                   [this] { check.settle(); });
                const auto open = check.steadyShot (&under);
                keep (open, "browser-long");

                const auto openPanel = panelIn (open);
                const auto scrollColumn = openPanel.withTrimmedLeft (openPanel.getWidth() - 22).withTrimmedTop (30);
                const auto thumb = countWhere (open, scrollColumn, [] (juce::Colour c) { return near (c, juce::Colour (0xff5c6676), 12); });
                printLine ("browser: " + juce::String (thumb) + " scroll-thumb pixels beside the rows");

                if (thumb < 40)
                    check.fail ("no scroll bar beside the rows of the long folder");

                const auto takes = textBands (open, listIn (openPanel));

                if (takes.size() < 10)
                    check.fail ("the long folder shows " + juce::String ((int) takes.size()) + " rows");

                for (const auto& row : takes)
                    if (row.contrast < 4.5)
                        check.fail ("a row of the long folder at y " + juce::String (row.top) + " reads poorly (contrast "
                                    + number (row.contrast) + ")");
            }

            check.mouse.click (box.getCentre(), [this] { check.settle(); });
            check.steadyShot();
        }

        /** Saving the factory preset the question left current: no question comes, the file
            chooser opens inside the editor in the panels' colour with its teal Save, and Save
            writes a new preset into the user's preset folder (not into "Factory Presets"). */
        void save()
        {
            const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                    .getChildFile ("Tembrel Audio")
                                    .getChildFile ("Qelta")
                                    .getChildFile ("Presets");
            const auto presetsBefore = folder.findChildFiles (juce::File::findFiles, false, "*preset").size();

            const auto before = check.steadyShot();
            check.mouse.click (onScreen ("presetSave").getCentre(), [this] { check.settle(); });
            const auto shot = check.steadyShot (&before);
            keep (shot, "save");

            if (! otherWindowBounds (check.window, false).isEmpty())
                check.fail ("saving the factory preset opened a window of its own (a question?)");

            const auto dialog = largestChange (before, shot);
            const auto background = dominantColour (shot, dialog.reduced (8));
            const auto teal = countWhere (shot, dialog, [] (juce::Colour c) { return near (c, juce::Colour (0xff4fc8c9), 24); });
            printLine ("save: chooser " + dialog.toString() + ", background " + background.toDisplayString (false) + ", "
                       + juce::String (teal) + " teal pixels");

            if (dialog.getWidth() < check.editor.getWidth() / 3 || dialog.getHeight() < check.editor.getHeight() / 3)
                return check.fail ("no file chooser opened inside the editor");

            if (! near (background, juce::Colour (0xff1d2027), 40))
                check.fail ("the chooser's background is " + background.toDisplayString (false) + ", not the panels' grey");

            if (teal < 300)
                return check.fail ("the chooser has no teal Save button");

            // Its Save: the teal patch of its button row, runs of teal as wide as a button (the
            // frame's lines are thinner, or as long as the whole dialog).
            juce::Rectangle<int> saveButton;
            const auto buttonRow = dialog.withTrimmedTop (dialog.getHeight() - 60);

            for (int y = buttonRow.getY(); y < buttonRow.getBottom(); ++y)
            {
                int run = 0;

                for (int x = buttonRow.getX(); x <= buttonRow.getRight(); ++x)
                {
                    if (x < buttonRow.getRight() && near (shot.getPixelAt (x, y), juce::Colour (0xff4fc8c9), 24))
                    {
                        ++run;
                        continue;
                    }

                    if (run >= 30 && run <= dialog.getWidth() / 3)
                    {
                        const juce::Rectangle<int> part (x - run, y, run, 1);
                        saveButton = saveButton.isEmpty() ? part : saveButton.getUnion (part);
                    }

                    run = 0;
                }
            }

            check.mouse.click (check.editor.getScreenPosition() + saveButton.getCentre(), [this] { check.settle(); });

            int presetsAfter = presetsBefore;

            for (int attempt = 0; attempt < 100 && presetsAfter == presetsBefore; ++attempt)
            {
                check.settle();
                presetsAfter = folder.findChildFiles (juce::File::findFiles, false, "*preset").size();
            }

            printLine ("save: " + juce::String (presetsAfter - presetsBefore) + " new preset in " + folder.getFullPathName());

            if (presetsAfter != presetsBefore + 1)
                check.fail ("Save wrote no new preset into the user's preset folder");

            check.steadyShot();
        }

        /** The preset saved before, changed and saved again: the overwrite question in the
            panels' colour with its teal first button. */
        void overwrite()
        {
            auto* parameter = parameterOf ("reverb");

            if (parameter == nullptr)
                return check.fail ("no parameter for reverb");

            check.setValue (*parameter, parameter->getValue() > 0.5f ? 0.3f : 0.7f);
            check.settle();
            const auto beforeQuestion = editorOnScreen();
            check.mouse.click (onScreen ("presetSave").getCentre(), [this] { check.settle(); });

            const auto dialog = waitForWindow (false);

            if (dialog.isEmpty())
                return check.fail ("no question came before the preset was saved over");

            const auto shot = steadyGrab (dialog, beforeQuestion);
            keep (shot, "overwrite");

            const auto inside = shot.getBounds().reduced (juce::jmin (20, shot.getWidth() / 8));
            const auto background = dominantColour (shot, inside);
            const auto teal = countWhere (shot, inside, [] (juce::Colour c) { return near (c, juce::Colour (0xff4fc8c9), 36); });
            printLine ("overwrite " + dialog.toString() + ": background " + background.toDisplayString (false) + ", "
                       + juce::String (teal) + " teal pixels");

            if (! near (background, juce::Colour (0xff1d2027), 12))
                check.fail ("the overwrite question's background is " + background.toDisplayString (false) + ", not the panels' grey");

            if (teal < 100)
                check.fail ("the overwrite question's first button is not in the GUI's teal");

            // Cancel: nothing is written.
            check.keyboard.press (FakeKeyboard::Key::escape, [this] { check.settle(); });
            waitForNoWindow (false);
        }

        /** A preset loaded, a knob changed, the next preset asked for: the question comes in
            the GUI's panel colour with its teal button. */
        void question()
        {
            auto* parameter = parameterOf ("reverb");
            const auto next = onScreen ("presetNext").getCentre();

            if (parameter == nullptr)
                return check.fail ("no parameter for reverb");

            // The value typed before (no preset loaded yet) is asked about before the first
            // preset replaces it; "Yes" (Return) loads the preset.
            const auto nameArea = inShot ("presetMenu");
            const auto withoutPreset = check.steadyShot();
            auto beforeQuestion = editorOnScreen();
            check.mouse.click (next, [this] { check.settle(); });

            if (! askedInTheGuisColours ("question-unsaved", "the settings typed before any preset", beforeQuestion))
                return;

            check.keyboard.press (FakeKeyboard::Key::returnKey, [this] { check.settle(); });
            waitForNoWindow (false);

            // The plug-in acts on the answer on its own message thread, which on a busy machine
            // may be after its window has gone: the preset is in once its name shows. A change
            // made before that would be one the preset replaces.
            auto loaded = waitForChangeIn (nameArea, withoutPreset);

            if (! loaded)
            {
                // The question below is asked all the same, about the settings typed before.
                loaded = check.steadyShot();
                keep (*loaded, "question-answered");
                printLine ("question-unsaved: no preset name showed after \"Yes\"" + elapsed());
            }

            // The change marks the preset (a star after its name) before the next one is asked
            // for; should the mark never show, the question below says what is missing.
            check.setValue (*parameter, parameter->getValue() > 0.5f ? 0.2f : 0.8f);
            check.settle();
            waitForChangeIn (nameArea, *loaded);
            beforeQuestion = editorOnScreen();
            check.mouse.click (next, [this] { check.settle(); });

            if (! askedInTheGuisColours ("question", "changed settings", beforeQuestion))
                return;

            // "No": the settings stay as they are.
            check.keyboard.press (FakeKeyboard::Key::escape, [this] { check.settle(); });
            waitForNoWindow (false);
        }

        /** Waits for the question before a preset replaces settings, keeps it and checks its
            colours: the panels' grey and the teal first button (drawn: see steadyGrab, given the
            editor's pixels from before the click that asked). False when none came. */
        bool askedInTheGuisColours (const juce::String& name, const juce::String& what, const juce::Image& editorBefore)
        {
            const auto dialog = waitForWindow (false);

            if (dialog.isEmpty())
            {
                check.fail ("no question came before the preset replaced " + what);
                return false;
            }

            const auto shot = steadyGrab (dialog, editorBefore);
            keep (shot, name);

            const auto inside = shot.getBounds().reduced (juce::jmin (20, shot.getWidth() / 8));
            const auto background = dominantColour (shot, inside);
            const auto teal = countWhere (shot, inside, [] (juce::Colour c) { return near (c, juce::Colour (0xff4fc8c9), 36); });
            printLine (name + " " + dialog.toString() + ": background " + background.toDisplayString (false) + ", "
                       + juce::String (teal) + " teal pixels");

            if (! near (background, juce::Colour (0xff1d2027), 12))
                check.fail ("the question's background is " + background.toDisplayString (false) + ", not the panels' grey");

            if (teal < 100)
                check.fail ("the question's first button is not in the GUI's teal");

            return true;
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
    PluginLoader loader;
    juce::PluginDescription description;
    juce::String error;

    // Finding a VST3 makes an instance, which unpacks its presets where HOME says: a plug-in
    // named by its bundle is found in the run's home. An LV2 URI is looked up before HOME
    // changes, in the user's own folders too (~/.lv2); finding one makes no instance.
    const auto byUri = ! juce::File::getCurrentWorkingDirectory().getChildFile (options.plugin).exists();
    const auto find = [&] {
        if (loader.resolve (options.plugin, description, error))
            return true;

        printError (error);
        return false;
    };

    if (byUri && ! find())
        return exitLoadFailed;

    // The home goes after the plug-in.
    LooksHome home (options.home);

    if (home.getFolder() == juce::File())
        return exitUsage;

    if (! byUri && ! find())
        return exitLoadFailed;

    CanvasFacts canvas;
    Plugin plugin;
    plugin.description = description;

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
        looks.space();
        looks.question();
        looks.save();
        looks.overwrite();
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
