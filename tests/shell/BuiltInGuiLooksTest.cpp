// The product's GUI as a vocalist reads it (under Xvfb), at the smallest and the default
// window size: the drop-down lists open on menus whose every item can be read, the meters
// say what they measure, the bypass shows when it is engaged, a value can be typed, the
// preset browser and its question come in the GUI's colours, and the panels leave nothing
// squeezed or empty. Each is checked by the pixels the editor draws. With QELTA_GUI_SHOTS
// set to a folder, the tests also write the pictures they check there.

#include "shell/EditorTestSupport.h"

#include "canvas/core/RootContainer.h"
#include "canvas/presets/PresetBrowser.h"
#include "canvas/metering/MeterComponents.h"
#include "canvas/widgets/DisplayItems.h"
#include "canvas/widgets/ListComponents.h"
#include "canvas/widgets/SliderComponent.h"
#include "canvas/widgets/TextItems.h"
#include "macros/GainReductionParameterManager.h"
#include "macros/MacroParameter.h"
#include "module-host/FxModuleProcessor.h"
#include "module-host/GainReductionParameter.h"
#include "presets/Presets.h"

#include "support/CanvasTestSupport.h"
#include "support/Display.h"
#include "support/MouseEvents.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

using namespace Quorvex;
using QeltaTest::EditorFixture;
using QeltaTest::pumpMessages;
using QeltaTest::pumpMessagesUntil;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    /** The window sizes a user meets: the smallest and the one it opens at. */
    constexpr int windowWidths[] { 873, 1164 };

    int heightFor (int width) { return juce::roundToInt (width * 600.0 / 1164.0); }

    /** Writes the picture into QELTA_GUI_SHOTS when that is set. */
    void keepShot (const juce::Image& image, const juce::String& name)
    {
        const auto folder = juce::SystemStats::getEnvironmentVariable ("QELTA_GUI_SHOTS", {});

        if (folder.isEmpty() || ! image.isValid())
            return;

        const auto file = juce::File (folder).getChildFile (name + ".png");
        file.getParentDirectory().createDirectory();
        file.deleteFile();

        if (auto stream = file.createOutputStream())
            juce::PNGImageFormat().writeImageToStream (image, *stream);
    }

    juce::Image snapshot (juce::Component& component)
    {
        return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    }

    //==============================================================================
    /** WCAG's relative luminance and contrast ratio (1 to 21; 4.5 reads as body text). */
    double luminance (juce::Colour c)
    {
        const auto channel = [] (juce::uint8 v)
        {
            const auto s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
        };

        return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
    }

    double contrast (juce::Colour a, juce::Colour b)
    {
        const auto la = luminance (a), lb = luminance (b);
        return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
    }

    /** The most common colour of an area. */
    juce::Colour dominantColour (const juce::Image& image, juce::Rectangle<int> area)
    {
        std::map<juce::uint32, int> counts;
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                ++counts[image.getPixelAt (x, y).getARGB()];

        auto best = std::max_element (counts.begin(), counts.end(), [] (auto& a, auto& b) { return a.second < b.second; });
        return best != counts.end() ? juce::Colour (best->first) : juce::Colour();
    }

    /** A run of pixel rows that hold text: rows with pixels that stand out from the row's own
        background; `contrast` is the best contrast a pixel of the run reaches against it. */
    struct TextBand
    {
        int top = 0, bottom = 0;
        double contrast = 1.0;
        juce::Colour background;
    };

    /** The text bands of an area, top to bottom. A pixel row is part of a band when at least
        two of its pixels reach a contrast of 1.6 with the row's most common colour. */
    std::vector<TextBand> textBands (const juce::Image& image, juce::Rectangle<int> area)
    {
        std::vector<TextBand> bands;
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            const auto row = juce::Rectangle<int> (area.getX(), y, area.getWidth(), 1);
            const auto background = dominantColour (image, row);
            int marked = 0;
            double best = 1.0;

            for (int x = row.getX(); x < row.getRight(); ++x)
            {
                const auto c = contrast (image.getPixelAt (x, y), background);

                if (c >= 1.6)
                    ++marked;

                best = juce::jmax (best, c);
            }

            if (marked < 2)
                continue;

            if (! bands.empty() && bands.back().bottom == y)
            {
                bands.back().bottom = y + 1;
                bands.back().contrast = juce::jmax (bands.back().contrast, best);
            }
            else
            {
                bands.push_back ({ y, y + 1, best, background });
            }
        }

        return bands;
    }

    /** How many pixels of an area are (nearly) the colour. */
    int countColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 24)
    {
        int n = 0;
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);

                if (std::abs (c.getRed() - colour.getRed()) + std::abs (c.getGreen() - colour.getGreen())
                        + std::abs (c.getBlue() - colour.getBlue()) <= tolerance)
                    ++n;
            }

        return n;
    }

    /** The runs of pixel rows of an area that hold light marks on a dark ground of any shades:
        rows with a pixel of contrast 1.6 or more with the area's darkest pixel (a thin glyph
        may cross a row in one pixel). */
    std::vector<std::pair<int, int>> lightLines (const juce::Image& image, juce::Rectangle<int> area)
    {
        std::vector<std::pair<int, int>> lines;
        area = area.getIntersection (image.getBounds());
        auto darkest = juce::Colours::white;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (luminance (image.getPixelAt (x, y)) < luminance (darkest))
                    darkest = image.getPixelAt (x, y);

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            int marked = 0;

            for (int x = area.getX(); x < area.getRight(); ++x)
                if (contrast (image.getPixelAt (x, y), darkest) >= 1.6)
                    ++marked;

            if (marked < 1)
                continue;

            if (! lines.empty() && lines.back().second == y)
                lines.back().second = y + 1;
            else
                lines.push_back ({ y, y + 1 });
        }

        return lines;
    }

    /** How many pixels of an area pass a test. */
    int countWhere (const juce::Image& image, juce::Rectangle<int> area, bool (*test) (juce::Colour))
    {
        int n = 0;
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (test (image.getPixelAt (x, y)))
                    ++n;

        return n;
    }

    /** The columns of an area that hold ink (a pixel of contrast 1.6 or more with the area's
        most common colour), as runs [first, last] with gaps of more than `gap` columns between them. */
    std::vector<std::pair<int, int>> inkColumns (const juce::Image& image, juce::Rectangle<int> area, int gap = 0)
    {
        std::vector<std::pair<int, int>> runs;
        area = area.getIntersection (image.getBounds());
        const auto background = dominantColour (image, area);

        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            bool marked = false;

            for (int y = area.getY(); y < area.getBottom() && ! marked; ++y)
                marked = contrast (image.getPixelAt (x, y), background) >= 1.6;

            if (! marked)
                continue;

            if (! runs.empty() && runs.back().second >= x - 1 - gap)
                runs.back().second = x;
            else
                runs.push_back ({ x, x });
        }

        return runs;
    }

    /** The rows [top, bottom) of an area that hold ink, against the area's most common colour. */
    std::pair<int, int> inkRows (const juce::Image& image, juce::Rectangle<int> area)
    {
        area = area.getIntersection (image.getBounds());
        const auto background = dominantColour (image, area);
        int top = -1, bottom = -1;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (contrast (image.getPixelAt (x, y), background) >= 1.6)
                {
                    if (top < 0)
                        top = y;

                    bottom = y + 1;
                    break;
                }

        return { top, bottom };
    }

    /** The baseline of a line of text: the last row under which the rows hold much less ink
        (under 40 % of the fullest row): descenders and the overshoot of round letters lie below it. */
    int baselineOf (const juce::Image& image, juce::Rectangle<int> area)
    {
        area = area.getIntersection (image.getBounds());
        const auto background = dominantColour (image, area);
        std::vector<int> counts;

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            int n = 0;

            for (int x = area.getX(); x < area.getRight(); ++x)
                if (contrast (image.getPixelAt (x, y), background) >= 1.6)
                    ++n;

            counts.push_back (n);
        }

        const auto fullest = counts.empty() ? 0 : *std::max_element (counts.begin(), counts.end());
        int last = -1;

        for (size_t i = 0; i < counts.size(); ++i)
            if (counts[i] * 10 >= fullest * 4)
                last = (int) i;

        return area.getY() + last + 1;
    }

    bool isReddish (juce::Colour c) { return c.getRed() > 110 && c.getRed() > 2 * c.getGreen() && c.getRed() > 2 * c.getBlue(); }
    bool isTealish (juce::Colour c) { return c.getGreen() > 80 && c.getGreen() > c.getRed() * 3 / 2 && c.getBlue() > c.getRed() * 3 / 2; }

    //==============================================================================
    /** The open popup menu window on the desktop, or null. */
    juce::Component* findOpenMenu()
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != nullptr && c->isShowing() && c->getName() == "menu")
                return c;

        return nullptr;
    }

    juce::AlertWindow* findOpenAlert()
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)); alert != nullptr && alert->isShowing())
                return alert;

        return nullptr;
    }

    /** The open preset browser of the editor, or null. */
    NubPresetMenu::PresetBrowser::Browser* findBrowser (juce::Component& editor)
    {
        for (auto* child : editor.getChildren())
            if (auto* browser = dynamic_cast<NubPresetMenu::PresetBrowser::Browser*> (child))
                return browser;

        return nullptr;
    }

    /** The file chooser open inside the editor, or null. */
    juce::FileChooserDialogBox* findChooser (juce::Component& editor)
    {
        for (auto* child : editor.getChildren())
            if (auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (child); dialog != nullptr && dialog->isShowing())
                return dialog;

        return nullptr;
    }

    template <typename Type>
    Type* findInside (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* found = dynamic_cast<Type*> (child))
                return found;

            if (auto* found = findInside<Type> (*child))
                return found;
        }

        return nullptr;
    }

    std::vector<juce::TextButton*> textButtonsIn (juce::Component& parent)
    {
        std::vector<juce::TextButton*> buttons;

        for (auto* child : parent.getChildren())
        {
            if (auto* b = dynamic_cast<juce::TextButton*> (child))
                buttons.push_back (b);

            for (auto* inner : textButtonsIn (*child))
                buttons.push_back (inner);
        }

        return buttons;
    }

    MacroParameter* macroNamed (TheDrovaneProcessor& processor, const juce::String& name)
    {
        for (auto* parameter : processor.getParameters())
            if (auto* macro = dynamic_cast<MacroParameter*> (parameter); macro != nullptr && macro->getName (100) == name)
                return macro;

        return nullptr;
    }

    juce::String textOf (const MacroParameter& macro) { return macro.getText (macro.getValue(), 100); }

    //==============================================================================
    struct GuiLooks : EditorFixture
    {
        void SetUp() override
        {
            if (! QeltaTest::hasDisplay())
                GTEST_SKIP() << QeltaTest::noDisplay;

            processor = std::make_unique<TheDrovaneProcessor>();
            processor->prepareToPlay (sampleRate, blockSize);
            editor = open (*processor);
            ASSERT_NE (editor, nullptr);
            ASSERT_TRUE (showOnScreen (*editor));
        }

        void TearDown() override
        {
            if (auto* menu = findOpenMenu())
                menu->exitModalState (0);

            if (auto* alert = findOpenAlert())
                alert->exitModalState (0);

            pumpMessages (50);

            if (editor != nullptr)
                editor->removeFromDesktop();

            editor.reset();

            if (processor != nullptr)
                processor->releaseResources();
        }

        void resize (int width)
        {
            editor->setSize (width, heightFor (width));
            pumpMessages (100);
        }

        /** Plays a sine at a level (dBFS; none for silence) in real time for a while: blocks
            go in as a host sends them, and the meters' timers run in between. */
        void play (std::optional<double> levelDb, int milliseconds)
        {
            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;
            const auto gain = levelDb.has_value() ? (float) juce::Decibels::decibelsToGain (*levelDb) : 0.0f;
            const auto blocks = (int) (milliseconds * 0.001 * sampleRate / blockSize);

            for (int b = 0; b < blocks; ++b)
            {
                for (int i = 0; i < blockSize; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / sampleRate)
                    for (int c = 0; c < 2; ++c)
                        block.setSample (c, i, gain * (float) std::sin (phase));

                processor->processBlock (block, midi);
                pumpMessages ((int) (1000.0 * blockSize / sampleRate));
            }
        }

        template <typename ItemType = TheOrlith::GuiItem>
        ItemType& item (const juce::String& id)
        {
            auto* found = findItem<ItemType> (*editor, id);

            if (found == nullptr)
                throw std::runtime_error (("no item " + id).toStdString());

            return *found;
        }

        /** Takes the mouse off the editor: the X server's pointer, which JUCE follows too, and
            the window's own. */
        void parkMouse()
        {
            juce::Desktop::setMousePosition (editor->getScreenPosition() - juce::Point<int> (10, 10));
            QeltaTest::WindowMouse (*editor).moveTo (juce::Point<float> (1.0f, 1.0f));
            pumpMessages (20);
        }

        /** Puts the mouse on the middle of a component: the X server's pointer too, which JUCE
            also follows. */
        void hover (juce::Component& c)
        {
            juce::Desktop::setMousePosition (c.getScreenBounds().getCentre());
            QeltaTest::WindowMouse mouse (*editor);
            mouse.moveTo (mouse.centreOf (c));
        }

        /** Hovers an item and waits (bounded) for its tooltip in the help line; what the line shows. */
        juce::String helpLineOver (TheOrlith::GuiItem& hovered)
        {
            auto& tips = item<TheOrlith::ToolTipComponent> ("toolTips");
            const auto expected = hovered.getNode().getProperty ("tooltip").toString();
            hover (hovered);
            pumpMessagesUntil ([&] { return tips.getText() == expected; }, 3000);
            return tips.getText();
        }

        /** An item's bounds on the editor's snapshot. */
        juce::Rectangle<int> boundsOf (juce::Component& c) const { return editor->getLocalArea (&c, c.getLocalBounds()); }

        /** A click with the mouse in the middle of a component of the editor. */
        void clickOn (juce::Component& c)
        {
            QeltaTest::WindowMouse mouse (*editor);
            mouse.moveTo (mouse.centreOf (c));
            mouse.press();
            mouse.release();
        }

        /** Turns a macro as its control does: one whole change gesture. */
        static void turn (MacroParameter& macro, float value)
        {
            macro.beginChangeGesture();
            macro.setValueNotifyingHost (value);
            macro.endChangeGesture();
        }

        std::unique_ptr<TheDrovaneProcessor> processor;
        std::unique_ptr<TheDrovaneEditor> editor;
        double phase = 0.0;
    };
}

//==============================================================================
/*  Each drop-down list opens, under the mouse, on a menu drawn in the GUI's colours: opaque,
    one line of text per item, each reading against its own background (the chosen item's
    included) at a contrast of at least 4.5, and high enough on screen to be read. */
TEST_F (GuiLooks, EveryListOpensOnAMenuWhoseEveryItemReads)
{
    for (auto width : windowWidths)
    {
        resize (width);

        for (auto id : { "style", "space", "echoTime" })
        {
            SCOPED_TRACE (juce::String (id) + " at " + juce::String (width));
            auto& list = item<TheOrlith::ListComponent> (id);
            auto* box = dynamic_cast<juce::ComboBox*> (list.getWrappedComponent());
            ASSERT_NE (box, nullptr);

            QeltaTest::WindowMouse mouse (*editor);
            mouse.moveTo (mouse.centreOf (*box));
            mouse.press();
            mouse.release();
            ASSERT_TRUE (pumpMessagesUntil ([] { return findOpenMenu() != nullptr; }, 5000));
            pumpMessages (100);

            auto* menu = findOpenMenu();
            ASSERT_NE (menu, nullptr) << "the menu closed by itself";
            const auto shot = snapshot (*menu);
            keepShot (shot, "list-" + juce::String (id) + "-" + juce::String (width));

            for (int y = 0; y < shot.getHeight(); y += 3)
                for (int x = 0; x < shot.getWidth(); x += 3)
                    ASSERT_EQ (shot.getPixelAt (x, y).getAlpha(), 255) << "the menu is see-through at " << x << ", " << y;

            const auto bands = textBands (shot, shot.getBounds().reduced (4));
            ASSERT_EQ ((int) bands.size(), box->getNumItems());

            const auto scale = (double) menu->getScreenBounds().getHeight() / shot.getHeight();

            for (const auto& band : bands)
            {
                EXPECT_GE (band.contrast, 4.5) << "an item at y " << band.top << " reads poorly on " << band.background.toString();
                EXPECT_GE ((band.bottom - band.top) * scale, 6.0) << "an item's letters are under 6 pixels high on screen";
            }

            // The menu's text is the size of the box's own, and a frame sets the menu off
            // from the panels behind it.
            const auto boxShot = snapshot (*editor);
            const auto boxText = textBands (boxShot, boundsOf (*box));
            ASSERT_EQ (boxText.size(), 1u);
            const auto boxTextHeight = boxText.front().bottom - boxText.front().top;
            const auto chosen = (size_t) juce::jlimit (0, (int) bands.size() - 1, box->getSelectedItemIndex());
            const auto menuTextHeight = (bands[chosen].bottom - bands[chosen].top) * scale;
            EXPECT_NEAR (menuTextHeight / boxTextHeight, 1.0, 0.2) << "menu text " << menuTextHeight << " px, the box's " << boxTextHeight;
            std::printf ("%s at %d: menu text %.1f px high, the box's %d px\n", id, width, menuTextHeight, boxTextHeight);

            const auto fill = dominantColour (shot, shot.getBounds());

            for (auto edge : { juce::Point<int> (0, shot.getHeight() / 2), juce::Point<int> (shot.getWidth() - 1, shot.getHeight() / 2),
                               juce::Point<int> (shot.getWidth() / 2, 0), juce::Point<int> (shot.getWidth() / 2, shot.getHeight() - 1) })
                EXPECT_GE (contrast (shot.getPixelAt (edge.x, edge.y), fill), 1.5) << "no frame at " << edge.toString();

            // The chosen item stands out from the others.
            EXPECT_TRUE (std::any_of (bands.begin(), bands.end(), [&] (auto& b) { return b.background != bands.front().background; })
                         || box->getSelectedItemIndex() == 0);

            menu->exitModalState (0);
            pumpMessagesUntil ([] { return findOpenMenu() == nullptr; }, 3000);
        }
    }
}

/*  The space list's longest item stays clear of the list's arrow: on the list's picture,
    background columns lie between the last letter and the arrow. */
TEST_F (GuiLooks, TheLongestSpaceItemStaysClearOfTheListsArrow)
{
    auto* space = macroNamed (*processor, "Space");
    ASSERT_NE (space, nullptr);
    space->setValueNotifyingHost (1.0f);   // "Verb + Echo + Double"

    for (auto width : windowWidths)
    {
        resize (width);
        auto& list = item<TheOrlith::ListComponent> ("space");
        const auto shot = list.createComponentSnapshot (list.getLocalBounds(), true, 4.0f);
        keepShot (shot, "space-list-" + juce::String (width));

        // Columns of the box's middle that hold anything but the box's fill: the last run of
        // them is the arrow, the run before it the end of the text.
        const auto middle = juce::Rectangle<int> (0, shot.getHeight() / 4, shot.getWidth(), shot.getHeight() / 2);
        const auto fill = dominantColour (shot, middle);
        std::vector<std::pair<int, int>> runs;

        for (int x = shot.getWidth() / 8; x < shot.getWidth() * 15 / 16; ++x)
        {
            bool marked = false;

            for (int y = middle.getY(); y < middle.getBottom() && ! marked; ++y)
                marked = contrast (shot.getPixelAt (x, y), fill) >= 1.6;

            if (! marked)
                continue;

            if (! runs.empty() && runs.back().second >= x - 2)
                runs.back().second = x;
            else
                runs.push_back ({ x, x });
        }

        ASSERT_GE (runs.size(), 2u);
        const auto firstArrow = runs.back().first;
        const auto lastText = runs[runs.size() - 2].second;

        ASSERT_GT (lastText, 0);
        EXPECT_GT (firstArrow - lastText, shot.getWidth() / 50) << "the text runs into the arrow at " << width;

        // Centred in the field left of the arrow: as far from the field's left end (the first
        // column of the image) as from the arrow.
        const auto firstText = runs.front().first;
        const auto fieldStart = inkColumns (shot, shot.getBounds()).front().first;
        const auto leftMargin = firstText - fieldStart, rightMargin = firstArrow - lastText;
        EXPECT_LE (std::abs (leftMargin - rightMargin), (firstArrow - fieldStart) / 10)
            << "the text stands " << leftMargin << " px from the left end and " << rightMargin << " px from the arrow";

        // Not squeezed: as wide as the box's font writes it.
        auto* box = dynamic_cast<juce::ComboBox*> (list.getWrappedComponent());
        ASSERT_NE (box, nullptr);
        const auto font = box->getLookAndFeel().getComboBoxFont (*box);
        const auto natural = font.getStringWidthFloat (box->getText()) * 4.0f;
        EXPECT_GE ((float) (lastText - firstText + 1), 0.96f * natural) << "the text is squeezed at " << width;
    }
}

//==============================================================================
/*  At silence the read-outs say "-inf" (never 0 dB) and the gain reduction 0.0; playing, they
    show the level in dB with one decimal and no leading zero; the bars carry a dB scale, a
    unit stands under each read-out, and the tool-tip bar names what a meter shows. */
TEST_F (GuiLooks, TheMetersReadInDecibelsWithMinusInfAtSilence)
{
    auto& input = item<TheOrlith::MeterValueBoxDisplayComponent> ("inputLevel");
    auto& output = item<TheOrlith::MeterValueBoxDisplayComponent> ("outputLevel");
    auto& reduction = item<TheOrlith::MeterValueBoxDisplayComponent> ("gainReductionLevel");

    for (auto* readOut : { &input, &output, &reduction })
        ASSERT_NE (readOut->getReadOut(), nullptr);

    // Before any audio, and after a loud passage followed by silence.
    const auto checkSilence = [&] (const juce::String& when)
    {
        EXPECT_EQ (input.getReadOut()->getText(), "-inf") << when;
        EXPECT_EQ (output.getReadOut()->getText(), "-inf") << when;
        EXPECT_EQ (reduction.getReadOut()->getText(), "0.0") << when;
    };

    checkSilence ("before any audio");
    resize (873);
    keepShot (snapshot (*editor), "meters-silence-873");

    play (-12.0, 1500);
    const auto playing = snapshot (*editor);
    keepShot (playing, "meters-playing-873");

    const auto in = input.getReadOut()->getText();
    EXPECT_TRUE (in.matchesWildcard ("-1?.?", true) && ! in.startsWith ("-0")) << in;
    EXPECT_NEAR (in.getDoubleValue(), -12.0, 1.5) << in;
    EXPECT_TRUE (reduction.getReadOut()->getText().matchesWildcard ("-*.?", true)) << reduction.getReadOut()->getText();

    // The read-outs and the scale are drawn: the read-out's text colour, and the scale's grey
    // in six numbers beside each bar.
    for (auto* readOut : { &input, &output })
        EXPECT_GT (countColour (playing, boundsOf (*readOut), juce::Colour (0xffe6e9ef)), 10) << readOut->getNode().getProperty ("id").toString();

    for (auto id : { "inputMeter", "outputMeter", "gainReduction" })
    {
        auto& display = item<TheOrlith::MeterComponentBase> (id).getDisplay();
        ASSERT_FALSE (display.getBarBounds().isEmpty());
        const auto area = editor->getLocalArea (&display, display.getLocalBounds());
        const auto bar = editor->getLocalArea (&display, display.getBarBounds()[0]);
        const auto numbers = lightLines (playing, area.withRight (bar.getX() - 1));
        EXPECT_EQ ((int) numbers.size(), display.getScaleValues().size()) << id << ": the dB scale";
    }

    // The reduction read-out is the compressor's: on a steady tone it shows the compressor's
    // own gain reduction (to 1 dB; the read-out has one decimal and eases in).
    {
        auto& manager = processor->getRack()->getGainReductionParameterManager();
        std::optional<double> compressorDb;

        for (auto& [parameter, module] : manager.modulesByParameter)
            if (module != nullptr && module->getModuleTypeId().containsIgnoreCase ("compressor"))
                compressorDb = KT::GainReductionParameter::valueToDecibels (parameter->getValue());

        ASSERT_TRUE (compressorDb.has_value());
        EXPECT_LT (*compressorDb, -1.0) << "the compressor works on the tone";
        EXPECT_NEAR (reduction.getReadOut()->getText().getDoubleValue(), *compressorDb, 1.0);
    }

    for (auto id : { "inputLevelUnit", "outputLevelUnit", "gainReductionUnit" })
        EXPECT_EQ (item<TheOrlith::LabelComponent> (id).getContainer().valueLabel.getText(), "dB");

    play ({}, 2500);
    checkSilence ("after the audio stopped");
    keepShot (snapshot (*editor), "meters-after-873");

    // Hovering a meter, a read-out or the gain-reduction bar puts its tooltip in the bar.
    for (auto id : { "inputMeter", "outputLevel", "gainReduction", "gainReductionLevel" })
    {
        auto& meter = item (id);
        const auto shown = helpLineOver (meter);
        EXPECT_EQ (shown, meter.getNode().getProperty ("tooltip").toString()) << id;
        EXPECT_TRUE (shown.contains ("dB")) << id;
    }

    parkMouse();
}

/*  Each meter's scale reads at both window sizes: a number at each of its marks with digits
    at least 7 pixels high at 873 x 450 (9 at 1164 x 600), a minus sign more than half as wide
    as the digits are high (a dash, not a dot), a tick from each number to the bar, and a
    number at the top of the bar. */
TEST_F (GuiLooks, TheMeterScalesReadAtBothSizes)
{
    for (auto width : windowWidths)
    {
        resize (width);
        parkMouse();
        const auto shot = snapshot (*editor);
        keepShot (shot, "meter-scales-" + juce::String (width));
        const auto smallest = width < 1000 ? 7 : 9;

        for (auto id : { "inputMeter", "outputMeter", "gainReduction" })
        {
            SCOPED_TRACE (juce::String (id) + " at " + juce::String (width));
            auto& display = item<TheOrlith::MeterComponentBase> (id).getDisplay();
            const auto& values = display.getScaleValues();
            const auto& labels = display.getLabelBounds();
            const auto& ticks = display.getTickLines();
            ASSERT_GE (values.size(), 4);
            ASSERT_EQ (labels.size(), values.size());
            ASSERT_EQ (ticks.size(), values.size()) << "a tick at each number";
            ASSERT_FALSE (display.getBarBounds().isEmpty());

            const auto onShot = [&] (juce::Rectangle<float> r) { return editor->getLocalArea (&display, r.getSmallestIntegerContainer()); };
            const auto bar = onShot (display.getBarBounds()[0].toFloat());
            const auto meterArea = onShot (display.getLocalBounds().toFloat());

            // One line of numbers per mark, left of the bars.
            const auto lines = lightLines (shot, meterArea.withRight (bar.getX() - 1));
            juce::String seen;

            for (const auto& line : lines)
                seen << line.first << ".." << line.second << " ";

            EXPECT_EQ ((int) lines.size(), values.size()) << seen;

            int shortestDigits = 1000, narrowestMinus = 1000;

            for (int i = 0; i < values.size(); ++i)
            {
                SCOPED_TRACE (display.scaleText (values[i]));
                const auto label = onShot (labels[i]);
                const auto [top, bottom] = inkRows (shot, label);
                EXPECT_GE (bottom - top, smallest) << "digits";
                shortestDigits = juce::jmin (shortestDigits, bottom - top);

                const auto glyphs = inkColumns (shot, label);
                ASSERT_FALSE (glyphs.empty());

                if (values[i] < 0.0f)
                {
                    const auto minus = glyphs.front().second - glyphs.front().first + 1;
                    EXPECT_GE (minus, smallest * 6 / 10) << "the minus sign";
                    narrowestMinus = juce::jmin (narrowestMinus, minus);
                }

                // The tick stands out from the meter's background, beside its number.
                const auto tick = ticks[i];
                const auto tickArea = onShot (juce::Rectangle<float> (tick.getStart(), tick.getEnd()).expanded (0.0f, 1.0f));
                const auto background = dominantColour (shot, meterArea);
                int marked = 0;

                for (int x = tickArea.getX(); x < tickArea.getRight(); ++x)
                    for (int y = tickArea.getY(); y < tickArea.getBottom(); ++y)
                        if (contrast (shot.getPixelAt (x, y), background) >= 2.0)
                        {
                            ++marked;
                            break;
                        }

                EXPECT_GE (marked, juce::jmax (2, tickArea.getWidth() - 2)) << "the tick at " << tickArea.toString();
                EXPECT_LE (tickArea.getX(), bar.getX()) << "the tick lies between the number and the bar";
                EXPECT_GE (tickArea.getX(), glyphs.back().second);
            }

            std::printf ("%s at %d: digits %d px high at the least, minus signs %d px wide\n", id, width, shortestDigits, narrowestMinus);

            // The top of the bar carries a number: the highest mark sits at the bar's top end.
            const auto highest = std::max_element (values.begin(), values.end()) - values.begin();
            const auto topTick = onShot (juce::Rectangle<float> (ticks[(int) highest].getStart(), ticks[(int) highest].getEnd()));
            EXPECT_LE (std::abs (topTick.getCentreY() - bar.getY()), 2) << "the bar runs from " << bar.getY() << ", its top mark is at "
                                                                          << topTick.getCentreY();
        }
    }
}

//==============================================================================
/*  The bypass cannot be misread: while Qelta works the switch is lit in the GUI's teal beside
    "ACTIVE"; bypassed it turns red, "BYPASSED" stands beside it and the bottom strip says so. */
TEST_F (GuiLooks, TheBypassShowsWhichStateItIsIn)
{
    auto* bypass = processor->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    const auto red = juce::Colour (0xffef5350), teal = juce::Colour (0xff4fc8c9);

    for (auto width : windowWidths)
    {
        resize (width);

        for (bool bypassed : { false, true })
        {
            SCOPED_TRACE ((bypassed ? "bypassed at " : "active at ") + juce::String (width));
            bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
            pumpMessages (100);
            const auto shot = snapshot (*editor);
            keepShot (shot, (bypassed ? "bypass-on-" : "bypass-off-") + juce::String (width));

            EXPECT_EQ (item ("bypassBypassed").isVisible(), bypassed);
            EXPECT_EQ (item ("bypassedNote").isVisible(), bypassed);
            EXPECT_EQ (item ("bypassActive").isVisible(), ! bypassed);
            EXPECT_EQ (item ("hint").isVisible(), ! bypassed);

            const auto button = boundsOf (item ("bypass"));
            const auto header = button.getUnion (boundsOf (item ("bypassActive")));
            const auto redPixels = countWhere (shot, header, isReddish);
            const auto tealPixels = countWhere (shot, header, isTealish);

            if (bypassed)
            {
                EXPECT_GT (countWhere (shot, button, isReddish), button.getWidth() * button.getHeight() / 3);
                EXPECT_EQ (tealPixels, 0);
                EXPECT_GT (countColour (shot, boundsOf (item ("bypassedNote")), red, 40), 20);
            }
            else
            {
                EXPECT_EQ (redPixels, 0);
                EXPECT_GT (countWhere (shot, button, isTealish), button.getWidth() * button.getHeight() / 8);
                EXPECT_GT (countColour (shot, boundsOf (item ("bypassActive")), teal, 40), 20);
            }
        }
    }

    bypass->setValueNotifyingHost (0.0f);
}

//==============================================================================
/*  The names above the controls of a row of panels stand on one baseline, whether they name
    a knob, a switch or a list. */
TEST_F (GuiLooks, TheNamesOfARowOfControlsShareABaseline)
{
    const std::vector<std::vector<const char*>> rows {
        { "lowCutName", "deEssName", "tightenName", "monoInName", "bodyName", "airName", "compressName", "styleName", "characterName" },
        { "spaceName", "reverbName", "echoName", "doubleName", "shimmerName", "plateName", "throwName", "widthName", "panName", "volumeName",
          "dryName" },
    };

    for (auto width : windowWidths)
    {
        resize (width);
        parkMouse();
        const auto shot = snapshot (*editor);
        keepShot (shot, "names-" + juce::String (width));

        for (const auto& row : rows)
        {
            std::map<int, juce::StringArray> baselines;

            for (auto id : row)
                baselines[baselineOf (shot, boundsOf (item (id)))].add (id);

            juce::String seen;

            for (auto& [y, ids] : baselines)
                seen << y << ": " << ids.joinIntoString (", ") << "; ";

            EXPECT_LE (baselines.rbegin()->first - baselines.begin()->first, 1) << "at " << width << ": " << seen;
        }
    }
}

/*  The two states of the bypass read as a pair: the same capitals, every letter as high as
    the first, on the same line. */
TEST_F (GuiLooks, TheBypassStatesReadAsAPair)
{
    auto* bypass = processor->getBypassParameter();
    ASSERT_NE (bypass, nullptr);

    for (auto width : windowWidths)
    {
        resize (width);
        std::vector<std::pair<int, int>> lines;

        for (bool bypassed : { false, true })
        {
            SCOPED_TRACE ((bypassed ? "bypassed at " : "active at ") + juce::String (width));
            bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
            pumpMessages (100);
            const auto shot = snapshot (*editor);
            const auto area = boundsOf (item (bypassed ? "bypassBypassed" : "bypassActive"));
            const auto line = inkRows (shot, area);
            lines.push_back (line);

            for (const auto& [first, last] : inkColumns (shot, area))
                EXPECT_LE (inkRows (shot, area.withLeft (first).withRight (last + 1)).first, line.first + 1)
                    << "a letter at x " << first << " is lower than a capital";
        }

        EXPECT_LE (std::abs (lines[0].first - lines[1].first), 1) << "tops";
        EXPECT_LE (std::abs (lines[0].second - lines[1].second), 1) << "baselines";
    }

    bypass->setValueNotifyingHost (0.0f);
}

/*  The "Manage presets" icon, on a system with no file manager to show the preset folder in,
    says so (and where the presets are) instead of doing nothing. */
TEST_F (GuiLooks, ManagingPresetsWithoutAFileManagerSaysSo)
{
    // No program of the system can be found: no file manager either.
    QeltaTest::TemporaryFolder emptyPath;
    const juce::String path (std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "");
    ::setenv ("PATH", emptyPath.folder.getFullPathName().toRawUTF8(), 1);

    resize (1164);
    QeltaTest::WindowMouse mouse (*editor);
    auto& manage = item ("presetManage");
    mouse.moveTo (mouse.centreOf (manage));
    mouse.press();
    mouse.release();
    const auto shown = pumpMessagesUntil ([] { return findOpenAlert() != nullptr; }, 5000);
    ::setenv ("PATH", path.toRawUTF8(), 1);
    ASSERT_TRUE (shown) << "nothing visible happened";
    pumpMessages (100);

    auto* alert = findOpenAlert();
    ASSERT_NE (alert, nullptr);
    const auto shot = snapshot (*alert);
    keepShot (shot, "manage-presets-1164");

    EXPECT_TRUE (alert->getName().containsIgnoreCase ("file manager")) << alert->getName();

    const auto bands = textBands (shot, shot.getBounds().reduced (20));
    ASSERT_GE (bands.size(), 3u);

    for (const auto& band : bands)
        EXPECT_GE (band.contrast, 3.0) << "text at y " << band.top;

    alert->exitModalState (0);
}

/*  Started where HOME names a file, the plug-in has no folder of the user's: the editor opens
    at its default size and writes no window settings, the browser opens empty and says why in
    an alert that reads, at both sizes, and the save button says why nothing can be saved. */
TEST_F (GuiLooks, WithoutAHomeThePresetsSayWhyTheyAreMissing)
{
    editor->removeFromDesktop();
    editor.reset();
    processor->releaseResources();

    const auto notAFolder = home.folder.file ("not a folder", "a file");
    const auto listing = [this] {
        juce::StringArray files;

        for (const auto& entry : juce::RangedDirectoryIterator (home.folder.folder, true, "*", juce::File::findFilesAndDirectories))
            files.add (entry.getFile().getFullPathName() + " " + juce::String (entry.getFileSize()));

        files.sort (false);
        return files;
    };
    const auto before = listing();
    ::setenv ("HOME", notAFolder.getFullPathName().toRawUTF8(), 1);
    processor = std::make_unique<TheDrovaneProcessor>();
    processor->prepareToPlay (sampleRate, blockSize);
    editor = open (*processor);
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (showOnScreen (*editor));

    auto* presets = processor->getCreatorPresets();
    ASSERT_NE (presets, nullptr);
    EXPECT_EQ (presets->getPresetFolder(), juce::File());
    EXPECT_EQ (TheDrovaneEditor::getPositionFile ("Tembrel Audio", "Qelta"), juce::File());

    for (auto width : windowWidths)
    {
        SCOPED_TRACE (width);
        resize (width);
        parkMouse();

        // The first opening of the browser tells why it is empty; the alert reads.
        clickOn (item ("presetMenu"));

        if (width == windowWidths[0])
        {
            ASSERT_TRUE (pumpMessagesUntil ([] { return findOpenAlert() != nullptr; }, 5000)) << "nothing said why";
            pumpMessages (100);
            auto* alert = findOpenAlert();
            ASSERT_NE (alert, nullptr);
            EXPECT_EQ (alert->getName(), "Presets Not Available");
            EXPECT_TRUE (presets->isPresetBrowserOpen());

            const auto shot = snapshot (*alert);
            keepShot (shot, "no-home-browser-" + juce::String (width));
            const auto bands = textBands (shot, shot.getBounds().reduced (20));
            ASSERT_GE (bands.size(), 3u);

            for (const auto& band : bands)
                EXPECT_GE (band.contrast, 3.0) << "text at y " << band.top;

            alert->exitModalState (0);
            pumpMessages (50);
            clickOn (item ("presetMenu"));
            pumpMessages (50);
            continue;
        }

        // Told once: the second opening shows the empty browser alone.
        pumpMessages (200);
        EXPECT_EQ (findOpenAlert(), nullptr);
        auto* browser = findBrowser (*editor);
        ASSERT_NE (browser, nullptr);
        EXPECT_EQ (browser->container.getElements().size(), 0);
        keepShot (snapshot (*editor), "no-home-browser-" + juce::String (width));
        clickOn (item ("presetMenu"));
        pumpMessages (50);

        // The save button has nowhere to save to, and says so instead of opening a chooser.
        clickOn (item ("presetSave"));
        ASSERT_TRUE (pumpMessagesUntil ([] { return findOpenAlert() != nullptr; }, 5000));
        pumpMessages (100);
        EXPECT_EQ (findChooser (*editor), nullptr);
        auto* alert = findOpenAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Preset Not Saved");
        const auto shot = snapshot (*alert);
        keepShot (shot, "no-home-save-" + juce::String (width));
        EXPECT_GE (textBands (shot, shot.getBounds().reduced (20)).size(), 3u);
        alert->exitModalState (0);
    }

    pumpMessages (700); // longer than the window handler waits before it would write
    EXPECT_EQ (listing(), before);
    EXPECT_EQ (notAFolder.loadFileAsString(), "a file");
}

//==============================================================================
/*  A click on a knob's value opens it for typing; the typed text becomes the macro's value on
    Enter: a number with or without its unit, "k" for thousands, the pan's side; a value out of
    range goes to the nearest end. A text that says no value leaves the value as it was and
    shows so: the old value comes back outlined in red. */
TEST_F (GuiLooks, AValueTypedIntoAKnobsBoxSetsItsMacro)
{
    struct Case { const char* box; const char* macro; const char* typed; const char* shows; };   // shows: null when refused
    const Case cases[] = {
        { "reverbValue", "Reverb", "30", "30" },
        { "volumeValue", "Volume", "-6 dB", "-6.0" },
        { "lowCutValue", "Low Cut", "120Hz", "120" },
        { "bodyValue", "Body", "2.5", "2.5" },
        { "widthValue", "Width", "150 %", "150" },
        { "lowCutValue", "Low Cut", "1k", "300" },
        { "lowCutValue", "Low Cut", "0.15 kHz", "150" },
        { "panValue", "Pan", "L20", "L20 %" },
        { "panValue", "Pan", "35 R", "R35 %" },
        { "panValue", "Pan", "C", "C" },
        { "volumeValue", "Volume", "+30", "24.0" },
        { "lowCutValue", "Low Cut", "loud", nullptr },
        { "panValue", "Pan", "L", nullptr },
    };

    resize (1164);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.box) + " \"" + c.typed + "\"");
        auto& box = item<TheOrlith::ValueBoxComponent> (c.box);
        auto& label = box.getContainer().valueLabel;
        auto* macro = macroNamed (*processor, c.macro);
        ASSERT_NE (macro, nullptr);
        const auto before = textOf (*macro);
        const auto shown = c.shows != nullptr ? juce::String (c.shows) : before;

        // No messages are run between the click and Enter: the test X server is shared with other
        // tests' windows, and a focus change it reports in between would close the box unasked.
        QeltaTest::WindowMouse mouse (*editor);
        mouse.moveTo (mouse.centreOf (label));
        mouse.press();
        mouse.release();

        auto* textEditor = label.getCurrentTextEditor();
        ASSERT_NE (textEditor, nullptr) << "a click did not open the value for typing";

        textEditor->selectAll();
        textEditor->insertTextAtCaret (c.typed);
        EXPECT_EQ (textEditor->getText(), c.typed) << "the text is typed as it is";
        keepShot (snapshot (*editor), "typing-" + juce::String (c.box));

        textEditor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

        // As soon as the box has taken the text: a refused text stays marked while the mouse
        // rests on it (and for a few seconds).
        ASSERT_TRUE (pumpMessagesUntil ([&] { return label.getCurrentTextEditor() == nullptr; }, 3000));
        const auto after = snapshot (*editor);
        const auto red = countWhere (after, boundsOf (box), isReddish);
        keepShot (after, "typed-" + juce::String (c.box) + (c.shows != nullptr ? "" : "-refused"));

        if (c.shows != nullptr)
            EXPECT_EQ (red, 0) << "a value that was taken is not flagged";
        else
            EXPECT_GT (red, 30) << "a refused text leaves no visible sign";

        EXPECT_EQ (textOf (*macro), shown);
        EXPECT_TRUE (label.getText().startsWith (shown)) << label.getText();
    }
}

//==============================================================================
/*  A control whose effect the chosen Space leaves off reads as off: its knob's ring, pointer
    and value are dimmed (Echo Time's item too), and its help line says which Space brings the
    effect in, on one line. It still turns, so it can be set before the Space is chosen. While
    the Space plays its effect it is lit as every other control, with its help line as before.
    Shimmer plays with a Space that has Verb, or with Plate on. */
TEST_F (GuiLooks, AControlWhoseEffectTheSpaceLeavesOffShowsAsOff)
{
    auto* space = macroNamed (*processor, "Space");
    auto* plate = macroNamed (*processor, "Plate");
    auto* shimmer = macroNamed (*processor, "Shimmer");
    ASSERT_TRUE (space != nullptr && plate != nullptr && shimmer != nullptr);

    // Each such control: its items while the effect plays (and while Plate alone brings it
    // in), while it is off, and the word a Space's name holds when it plays the effect.
    struct Control { const char* lit; const char* litByPlate; const char* off; const char* needs; bool knob; };
    const Control controls[] = {
        { "reverb", nullptr, "reverbInactive", "Verb", true },
        { "echo", nullptr, "echoInactive", "Echo", true },
        { "double", nullptr, "doubleInactive", "Double", true },
        { "shimmer", "shimmerPlate", "shimmerInactive", "Verb", true },
        { "echoTime", nullptr, "echoTimeInactive", "Echo", false },
    };

    const auto members = [] (const Control& c, const juce::String& id)
    {
        juce::StringArray ids { id + "Name", id };

        if (c.knob)
            ids.add (id + "Value");

        return ids;
    };

    const auto choose = [this] (MacroParameter& macro, const juce::String& text)
    {
        const auto last = (float) (macro.getNumSteps() - 1);

        for (int i = 0; i < macro.getNumSteps(); ++i)
            if (macro.getText ((float) i / last, 100) == text)
                turn (macro, (float) i / last);

        ASSERT_EQ (textOf (macro), text);
        pumpMessages (20);
    };

    // Which items show, for every Space and both Plate settings: one copy of each control.
    const auto shownCopy = [&] (const Control& c, bool plateOn) -> juce::String
    {
        if (textOf (*space).contains (c.needs))
            return c.lit;

        return c.litByPlate != nullptr && plateOn ? c.litByPlate : c.off;
    };

    for (auto plateOn : { false, true })
    {
        choose (*plate, plateOn ? "On" : "Off");

        for (int i = 0; i < space->getNumSteps(); ++i)
        {
            choose (*space, space->getText ((float) i / (float) (space->getNumSteps() - 1), 100));

            for (const auto& c : controls)
            {
                const auto shown = shownCopy (c, plateOn);

                juce::StringArray copies { c.lit, c.off };

                if (c.litByPlate != nullptr)
                    copies.add (c.litByPlate);

                for (const auto& copy : copies)
                    for (const auto& id : members (c, copy))
                            EXPECT_EQ (item (id).isVisible(), copy == shown) << id << " with Space " << textOf (*space)
                                                                             << ", Plate " << textOf (*plate);
            }
        }
    }

    // What a user sees: with every effect off, with the reverb alone, with all three, and with
    // Plate bringing in Shimmer alone. Shimmer is turned up, so that its ring shows a value.
    turn (*shimmer, 0.5f);
    const juce::Colour accent (0xff5fa9f2), dimmedRing (0xff34445a);
    auto& tips = item<TheOrlith::ToolTipComponent> ("toolTips");
    const auto isBright = [] (juce::Colour c) { return luminance (c) > 0.6; };
    const auto isLight = [] (juce::Colour c) { return luminance (c) > 0.45; };

    struct Case { const char* space; bool plateOn; const char* shot; bool hover; };
    const Case cases[] = { { "Dry", false, "dry", true }, { "Verb", false, "verb", false },
                           { "Verb + Echo + Double", false, "all", true }, { "Dry", true, "dry-plate", false } };

    for (auto width : windowWidths)
    {
        resize (width);

        for (const auto& k : cases)
        {
            SCOPED_TRACE (juce::String ("Space ") + k.space + (k.plateOn ? ", Plate on" : "") + " at " + juce::String (width));
            choose (*plate, k.plateOn ? "On" : "Off");
            choose (*space, k.space);
            parkMouse();
            const auto shot = snapshot (*editor);
            keepShot (shot, "space-" + juce::String (k.shot) + "-" + juce::String (width));

            for (const auto& c : controls)
            {
                const auto shown = shownCopy (c, k.plateOn);
                const bool lit = shown != c.off;
                SCOPED_TRACE (shown);
                const auto area = boundsOf (item (shown));
                EXPECT_GE (textBands (shot, boundsOf (item (shown + "Name"))).size(), 1u) << "its name reads";

                if (c.knob)
                {
                    // The ring in the GUI's blue and the pointer white while lit; a dim ring and
                    // a grey pointer while off, the value still there, in grey.
                    const auto value = boundsOf (item (shown + "Value"));
                    EXPECT_EQ (countColour (shot, area, accent, 40) > 30, lit) << countColour (shot, area, accent, 40);
                    EXPECT_EQ (countColour (shot, area, dimmedRing, 20) > 30, ! lit) << countColour (shot, area, dimmedRing, 20);
                    EXPECT_EQ (countWhere (shot, area, isBright) > 5, lit) << countWhere (shot, area, isBright);
                    EXPECT_EQ (countColour (shot, value, accent, 60) > 5, lit);
                    EXPECT_GE (textBands (shot, value).size(), 1u) << "the value reads";
                }
                else
                {
                    // The item's text light while lit, grey while off (the list's arrow stays grey).
                    EXPECT_EQ (countWhere (shot, area, isLight) > 3, lit) << countWhere (shot, area, isLight);
                    EXPECT_GE (textBands (shot, area).size(), 1u) << "the item reads";
                }

                if (! k.hover)
                    continue;

                // Hovering each of its items puts its help line in the bar, on one line.
                for (const auto& id : members (c, shown))
                {
                    auto& hovered = item (id);
                    const auto expected = hovered.getNode().getProperty ("tooltip").toString();
                    EXPECT_EQ (helpLineOver (hovered), expected) << id;
                    EXPECT_EQ (expected.contains ("Space with " + juce::String (c.needs)), ! lit) << expected;
                    EXPECT_EQ (expected.contains ("Plate"), ! lit && c.litByPlate != nullptr) << expected;

                    pumpMessages (20);
                    const auto help = snapshot (*editor);
                    EXPECT_EQ (textBands (help, boundsOf (tips).reduced (4)).size(), 1u) << expected << " on one line";

                    if (! lit && id == shown)
                        keepShot (help, "help-" + id + "-" + juce::String (width));
                }
            }

            // An inactive knob still turns, dragged as a user drags it.
            if (! k.plateOn && juce::String (k.space) == "Dry")
            {
                auto& knob = item<TheOrlith::SliderComponentBase> ("reverbInactive").getSlider();
                auto* reverb = macroNamed (*processor, "Reverb");
                ASSERT_NE (reverb, nullptr);
                const auto before = reverb->getValue();
                QeltaTest::WindowMouse mouse (*editor);
                const auto centre = mouse.centreOf (knob);
                mouse.moveTo (centre);
                mouse.press();

                for (int step = 1; step <= 8; ++step)
                    mouse.dragTo (centre.translated (0.0f, -5.0f * (float) step));

                mouse.release();
                pumpMessages (20);
                EXPECT_GT (reverb->getValue(), before + 0.05f) << "the knob did not turn";
                turn (*reverb, before);
            }
        }
    }

    // The host changes the Space while the mouse rests on a knob: the help line follows.
    choose (*space, "Verb");
    const auto lit = helpLineOver (item ("reverb"));
    choose (*space, "Dry");
    const auto off = item ("reverbInactive").getNode().getProperty ("tooltip").toString();
    pumpMessagesUntil ([&] { return tips.getText() == off; }, 3000);
    EXPECT_EQ (tips.getText(), off) << "was " << lit;

    parkMouse();
}

//==============================================================================
/*  Under the mouse a preset arrow keeps its chevron, lit: the same shape in the same place,
    brighter, on the bar's own ground (no box behind it). Pressed, the same again. */
TEST_F (GuiLooks, ThePresetArrowsLightTheirOwnChevronUnderTheMouse)
{
    // The box of the pixels of an area that stand out from its most common colour, and the
    // brightest of them.
    struct Ink { juce::Rectangle<int> box; double brightest = 0.0; juce::Colour ground; };
    const auto inkOf = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        Ink ink;
        ink.ground = dominantColour (image, area);

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (const auto c = image.getPixelAt (x, y); contrast (c, ink.ground) >= 1.6)
                {
                    ink.box = ink.box.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.box.getUnion ({ x, y, 1, 1 });
                    ink.brightest = juce::jmax (ink.brightest, luminance (c));
                }

        return ink;
    };

    for (auto width : windowWidths)
    {
        resize (width);

        for (auto id : { "presetPrevious", "presetNext" })
        {
            SCOPED_TRACE (juce::String (id) + " at " + juce::String (width));
            auto& arrow = item (id);
            const auto area = boundsOf (arrow);

            parkMouse();
            const auto resting = inkOf (snapshot (*editor), area);
            ASSERT_FALSE (resting.box.isEmpty()) << "no arrow at rest";
            EXPECT_GT (resting.box.getHeight(), area.getHeight() / 3) << "the chevron at rest is big";

            hover (arrow);
            pumpMessages (50);
            const auto hoverShot = snapshot (*editor);
            keepShot (hoverShot.getClippedImage (area.expanded (area.getWidth())), juce::String (id) + "-hover-" + juce::String (width));

            QeltaTest::WindowMouse mouse (*editor);
            mouse.moveTo (mouse.centreOf (arrow));
            mouse.press();
            pumpMessages (50);
            const auto pressedShot = snapshot (*editor);

            // Off the arrow before the button comes up: no preset is loaded.
            mouse.dragTo (mouse.centreOf (arrow).translated (0.0f, (float) -area.getHeight() * 2.0f));
            mouse.release();
            parkMouse();

            for (const auto& [state, shot] : { std::pair { "under the mouse", hoverShot }, std::pair { "pressed", pressedShot } })
            {
                SCOPED_TRACE (state);
                const auto ink = inkOf (shot, area);
                EXPECT_EQ (ink.ground.toString(), resting.ground.toString()) << "a box behind the arrow";
                EXPECT_LE (std::abs (ink.box.getX() - resting.box.getX()), 1) << ink.box.toString() << " against " << resting.box.toString();
                EXPECT_LE (std::abs (ink.box.getY() - resting.box.getY()), 1) << ink.box.toString() << " against " << resting.box.toString();
                EXPECT_LE (std::abs (ink.box.getRight() - resting.box.getRight()), 1) << ink.box.toString();
                EXPECT_LE (std::abs (ink.box.getBottom() - resting.box.getBottom()), 1) << ink.box.toString();
                EXPECT_GT (ink.brightest, 2.0 * resting.brightest) << "not lit";
            }
        }
    }
}

//==============================================================================
/*  The preset browser opens below the preset bar, inside the editor, in rows of 20 pixels;
    every row's name reads on the dark overlay, and the current preset's name is drawn brighter
    than the others. */
TEST_F (GuiLooks, ThePresetBrowserListsTheFactoryPresetsReadablyWithTheCurrentOneMarked)
{
    auto* presets = processor->getCreatorPresets();
    ASSERT_NE (presets, nullptr);
    const auto files = presets->getPresetFiles();
    ASSERT_GE (files.size(), 15);

    // The current preset: one in the first folder. Icons stand left of x 100, names right of it.
    bool loaded = false;
    presets->processLoadCurrentStateFromPreset (files[1], true, [&] (bool ok, juce::File) { loaded = ok; });
    ASSERT_TRUE (loaded);

    for (auto width : windowWidths)
    {
        resize (width);
        parkMouse();
        presets->showPresetBrowser (true);
        pumpMessages (200);
        ASSERT_TRUE (presets->isPresetBrowserOpen());

        const auto shot = snapshot (*editor);
        keepShot (shot, "browser-" + juce::String (width));

        // Below the bar, to the bottom of the editor.
        juce::Component* browser = nullptr;

        for (auto* child : editor->getChildren())
            if (child->getNumChildComponents() > 0 && child->getBounds().getY() > 0 && child->getWidth() == editor->getWidth()
                && child->getBottom() == editor->getHeight())
                browser = child;

        ASSERT_NE (browser, nullptr);
        const auto bar = boundsOf (item ("presetMenu"));
        EXPECT_GE (browser->getY(), bar.getBottom());
        EXPECT_LT (browser->getY(), editor->getHeight() / 3);

        // The rows: the folder "Factory Presets", its sub-folders and, opened, the current
        // preset's folder with its presets; one text band per row, each readable. They lie in
        // the browser's list.
        auto* list = findBrowser (*editor);
        ASSERT_EQ (list, browser);
        const auto listArea = editor->getLocalArea (&list->viewport, list->viewport.getLocalBounds());
        const auto rows = textBands (shot, listArea);
        ASSERT_GE (rows.size(), 6u);

        for (size_t i = 1; i < rows.size(); ++i)
            EXPECT_EQ (rows[i].top - rows[i - 1].top, 20) << "row " << i;

        for (const auto& row : rows)
            EXPECT_GE (row.contrast, 4.5) << "a row at y " << row.top;

        // The current preset is shown (its folder opened) and its name is the brightest.
        const auto brightness = [&] (const TextBand& row)
        {
            float best = 0.0f;

            for (int y = row.top; y < row.bottom; ++y)
                for (int x = listArea.getX() + 100; x < listArea.getRight(); ++x)
                    best = juce::jmax (best, shot.getPixelAt (x, y).getBrightness());

            return best;
        };

        std::vector<float> levels;

        for (const auto& row : rows)
            levels.push_back (brightness (row));

        const auto brightest = std::max_element (levels.begin(), levels.end());
        EXPECT_EQ (std::count_if (levels.begin(), levels.end(), [&] (float l) { return l >= *brightest - 0.02f; }), 1)
            << "no single row stands out as the current preset";

        presets->showPresetBrowser (false);
        pumpMessages (50);
    }
}

/*  With a long folder open the browser is an opaque panel right below the preset bar, at
    every size: nothing beneath shows through its rows however the controls there change, its
    scroll bar stands beside the names, every row reads, and the current preset wears a filled
    mark far stronger than the light wash under the mouse. */
TEST_F (GuiLooks, TheBrowserIsAnOpaquePanelBelowTheBarWithTheCurrentPresetMarkedAndItsScrollBarBesideTheList)
{
    auto* presets = processor->getCreatorPresets();
    ASSERT_NE (presets, nullptr);
    const auto factory = presets->getPresetFiles();
    ASSERT_FALSE (factory.isEmpty());

    // A user's folder of 40 takes.
    const auto takes = presets->getPresetFolder().getChildFile ("My Takes");
    ASSERT_TRUE (takes.createDirectory().wasOk());

    for (int i = 1; i <= 40; ++i)
        ASSERT_TRUE (factory[0].copyFileTo (takes.getChildFile ("Take " + juce::String (i) + presets->getFileExtension())));

    presets->refreshPresetList();
    const auto current = takes.getChildFile ("Take 12" + presets->getFileExtension());
    const auto hovered = takes.getChildFile ("Take 14" + presets->getFileExtension());
    bool loaded = false;
    presets->processLoadCurrentStateFromPreset (current, true, [&] (bool ok, juce::File) { loaded = ok; });
    ASSERT_TRUE (loaded);

    const char* beneath[] = { "Reverb", "Echo", "Double", "Shimmer", "Width", "Volume", "Pan", "Low Cut", "De-ess", "Character" };

    for (auto width : windowWidths)
    {
        SCOPED_TRACE (width);
        resize (width);
        parkMouse();
        presets->showPresetBrowser (true);
        pumpMessages (200);

        auto* browser = findBrowser (*editor);
        ASSERT_NE (browser, nullptr);
        const auto panel = browser->getPanelArea() + browser->getPosition();
        const auto list = editor->getLocalArea (&browser->viewport, browser->viewport.getLocalBounds());
        const auto bar = boundsOf (item ("presetMenu"));

        // Right below the bar and under it, at every size.
        EXPECT_GE (panel.getY(), bar.getBottom());
        EXPECT_LE (panel.getY() - bar.getBottom(), 8);
        EXPECT_LE (panel.getX(), bar.getX());
        EXPECT_GE (panel.getRight(), bar.getRight());
        EXPECT_TRUE (panel.contains (list));

        const auto shot = snapshot (*editor);
        keepShot (shot, "browser-long-" + juce::String (width));

        // Opaque: controls turned beneath change nothing inside the panel, while the editor
        // around it shows they moved.
        std::vector<std::pair<MacroParameter*, float>> before;

        for (auto name : beneath)
        {
            auto* macro = macroNamed (*processor, name);
            ASSERT_NE (macro, nullptr) << name;
            before.push_back ({ macro, macro->getValue() });
            macro->setValueNotifyingHost (macro->getValue() > 0.5f ? 0.05f : 0.95f);
        }

        pumpMessages (200);
        const auto turned = snapshot (*editor);
        EXPECT_EQ (QeltaTest::pixelsChanged (shot, turned, panel), 0) << "the controls beneath show through the browser";
        EXPECT_GT (QeltaTest::pixelsChanged (shot, turned, editor->getLocalBounds()), 100);

        for (auto& [macro, value] : before)
            macro->setValueNotifyingHost (value);

        pumpMessages (100);

        // The scroll bar: shown, and beside the names, not a window's width away.
        auto& scrollBar = browser->viewport.getVerticalScrollBar();
        ASSERT_TRUE (scrollBar.isVisible());
        const auto thumbColour = scrollBar.findColour (juce::ScrollBar::thumbColourId);
        int thumbLeft = -1;

        for (int x = list.getX(); x < list.getRight() && thumbLeft < 0; ++x)
            if (countColour (shot, { x, list.getY(), 1, list.getHeight() }, thumbColour, 12) > 10)
                thumbLeft = x;

        ASSERT_GT (thumbLeft, list.getX()) << "no scroll thumb drawn in the list";
        const auto names = list.withRight (thumbLeft - 1);
        const auto rows = textBands (shot, names);
        ASSERT_GE (rows.size(), 12u);
        int inkRight = 0;

        for (const auto& row : rows)
            for (int y = row.top; y < row.bottom; ++y)
                for (int x = names.getX(); x < names.getRight(); ++x)
                    if (contrast (shot.getPixelAt (x, y), row.background) >= 1.6)
                        inkRight = juce::jmax (inkRight, x);

        EXPECT_LT (thumbLeft - inkRight, editor->getWidth() / 3) << "the scroll bar stands " << thumbLeft - inkRight << " pixels from the names";

        // Under the mouse a row is washed lightly; the current preset's row is filled.
        auto* container = &browser->container;
        auto* currentRow = container->findElement (current);
        auto* hoveredRow = container->findElement (hovered);
        ASSERT_NE (currentRow, nullptr);
        ASSERT_NE (hoveredRow, nullptr);
        ASSERT_TRUE (list.contains (boundsOf (*currentRow))) << "the current preset is not in view";
        ASSERT_TRUE (list.contains (boundsOf (*hoveredRow)));

        // The server's pointer goes there too: on a busy machine its report of where it was
        // parked may come after the window's own move and take the hover off the row again.
        hover (*hoveredRow);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return hoveredRow->hovered.load(); }, 3000)) << "the row never heard the mouse";
        pumpMessages (50);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return hoveredRow->hovered.load(); }, 3000)) << "the row lost the mouse";
        const auto hoverShot = snapshot (*editor);
        keepShot (hoverShot, "browser-long-hover-" + juce::String (width));

        const auto panelColour = dominantColour (hoverShot, list);
        const auto currentColour = dominantColour (hoverShot, boundsOf (*currentRow));

        // The rows reach the scroll bar: the current one's mark runs up to it.
        const auto markRow = boundsOf (*currentRow).getCentreY();
        int markRight = 0;

        for (int x = list.getX(); x < thumbLeft; ++x)
            if (hoverShot.getPixelAt (x, markRow) == currentColour)
                markRight = x;

        EXPECT_GE (markRight, thumbLeft - 4) << "the rows end " << thumbLeft - markRight << " pixels before the scroll bar";
        const auto hoverColour = dominantColour (hoverShot, boundsOf (*hoveredRow));
        EXPECT_GT (contrast (hoverColour, panelColour), 1.15) << "the hover does not show";
        EXPECT_GT (contrast (currentColour, panelColour), contrast (hoverColour, panelColour) + 2.0)
            << "the current preset is marked no stronger than the hover: " << currentColour.toString() << " on "
            << panelColour.toString();

        for (const auto& row : textBands (hoverShot, names))
            EXPECT_GE (row.contrast, 4.5) << "a row at y " << row.top << " on " << row.background.toString();

        parkMouse();
        presets->showPresetBrowser (false);
        pumpMessages (50);
    }
}

/*  Saving a factory preset never writes over it: the save icon asks nothing and opens the file
    chooser inside the editor, in the GUI's colours with whole captions, in the user's preset
    folder on the preset's name. Cancel writes nothing; its highlighted Save makes a new preset
    there, which becomes the current one, and the factory preset stays as it came. */
TEST_F (GuiLooks, SavingAFactoryPresetOpensTheChooserInTheEditorInTheUsersFolder)
{
    auto* presets = processor->getCreatorPresets();
    ASSERT_NE (presets, nullptr);
    const auto factory = presets->getPresetFiles()[2];
    ASSERT_TRUE (presets->isFactoryPreset (factory));

    juce::MemoryBlock factoryBytes;
    ASSERT_TRUE (factory.loadFileAsData (factoryBytes));
    bool loaded = false;
    presets->processLoadCurrentStateFromPreset (factory, true, [&] (bool ok, juce::File) { loaded = ok; });
    ASSERT_TRUE (loaded);

    auto* reverb = macroNamed (*processor, "Reverb");
    ASSERT_NE (reverb, nullptr);
    turn (*reverb, reverb->getValue() > 0.5f ? 0.2f : 0.8f);
    pumpMessages (50);
    ASSERT_TRUE (presets->getCurrentPresetWasModified());

    const auto proposed = presets->getPresetFolder().getChildFile (factory.getFileName());

    for (auto width : windowWidths)
    {
        SCOPED_TRACE (width);
        resize (width);
        parkMouse();
        clickOn (item ("presetSave"));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return findChooser (*editor) != nullptr; }, 5000));
        pumpMessages (150);
        EXPECT_EQ (findOpenAlert(), nullptr) << "a question came before the chooser";

        auto* dialog = findChooser (*editor);
        ASSERT_NE (dialog, nullptr);
        auto* files = findInside<juce::FileBrowserComponent> (*dialog);
        ASSERT_NE (files, nullptr);
        EXPECT_EQ (files->getRoot(), presets->getPresetFolder());
        EXPECT_EQ (files->getSelectedFile (0), proposed);

        const auto area = boundsOf (*dialog);
        EXPECT_TRUE (editor->getLocalBounds().contains (area)) << area.toString();
        const auto shot = snapshot (*editor);
        keepShot (shot, "save-chooser-" + juce::String (width));

        // The GUI's dark panel colour, its teal on the Save button, every caption whole.
        EXPECT_LT (contrast (dominantColour (shot, area.reduced (8)), juce::Colour (0xff1d2027)), 1.25);
        EXPECT_GT (countColour (shot, area, juce::Colour (0xff4fc8c9), 12), 300) << "no teal Save button";

        const auto buttons = textButtonsIn (*dialog);
        ASSERT_GE (buttons.size(), 2u);

        for (auto* b : buttons)
        {
            if (! b->isShowing())
                continue;

            SCOPED_TRACE (b->getButtonText());
            const auto caption = b->getButtonText().toLowerCase();
            const auto role = caption == "save" ? Quorvex::FxRack::AlertButtonRole::primary
                                                : Quorvex::FxRack::classifyAlertButton (caption, 1);
            const auto style = Quorvex::FxRack::findProvidedAlertWindowStyle (editor.get());
            EXPECT_EQ (QeltaTest::pixelsUnlikeWholeCaption (*b, style.buttonFont, style.getButtonColours (role).textNormal), 0);
        }

        // Cancel at the first size, Save at the last.
        const bool save = width == windowWidths[std::size (windowWidths) - 1];
        auto* button = *std::find_if (buttons.begin(), buttons.end(), [&] (auto* b) { return b->getButtonText() == (save ? "Save" : "Cancel"); });
        clickOn (*button);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return findChooser (*editor) == nullptr; }, 5000));

        if (save)
        {
            ASSERT_TRUE (pumpMessagesUntil ([&] { return presets->getCurrentPresetFile() == proposed; }, 5000));
            EXPECT_FALSE (presets->getCurrentPresetWasModified());
        }

        EXPECT_EQ (proposed.existsAsFile(), save);
        juce::MemoryBlock now;
        ASSERT_TRUE (factory.loadFileAsData (now));
        EXPECT_EQ (now, factoryBytes) << "the factory preset was written over";
    }
}

/*  Saving over a preset of the user's asks first, and every button of that question shows its
    whole caption at both sizes, in the caption's own colour and font. */
TEST_F (GuiLooks, TheOverwriteQuestionShowsEveryButtonsWholeCaption)
{
    auto* presets = processor->getCreatorPresets();
    ASSERT_NE (presets, nullptr);
    const auto mine = presets->getPresetFolder().getChildFile ("My Take" + presets->getFileExtension());
    bool saved = false;
    presets->saveCurrentStateAsPreset (mine, [&] (bool ok, juce::File) { saved = ok; });
    ASSERT_TRUE (saved);

    auto* reverb = macroNamed (*processor, "Reverb");
    ASSERT_NE (reverb, nullptr);
    turn (*reverb, reverb->getValue() > 0.5f ? 0.2f : 0.8f);
    pumpMessages (50);

    for (auto width : windowWidths)
    {
        SCOPED_TRACE (width);
        resize (width);
        parkMouse();
        clickOn (item ("presetSave"));
        ASSERT_TRUE (pumpMessagesUntil ([] { return findOpenAlert() != nullptr; }, 5000));
        pumpMessages (100);

        auto* alert = findOpenAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Overwrite Preset?");
        keepShot (snapshot (*alert), "overwrite-" + juce::String (width));

        const juce::StringArray captions { "Yes", "New Preset", "Cancel" };
        juce::StringArray shown;

        for (auto* b : textButtonsIn (*alert))
        {
            SCOPED_TRACE (b->getButtonText());
            shown.add (b->getButtonText());
            const auto style = Quorvex::FxRack::findAlertWindowStyle (*b);
            const auto role = Quorvex::FxRack::classifyAlertButton (b->getButtonText(), captions.indexOf (b->getButtonText()));
            EXPECT_EQ (QeltaTest::pixelsUnlikeWholeCaption (*b, style.buttonFont, style.getButtonColours (role).textNormal), 0);
        }

        shown.sort (false);
        auto expected = captions;
        expected.sort (false);
        EXPECT_EQ (shown, expected);

        alert->exitModalState (0);
        pumpMessagesUntil ([] { return findOpenAlert() == nullptr; }, 3000);
    }
}

/*  Settings changed before any preset was loaded are not lost unasked: a click on a preset in
    the browser asks "Load Preset?" in the GUI's colours; No keeps the changes, Yes loads it. */
TEST_F (GuiLooks, ChangesMadeBeforeAnyPresetAreAskedForBeforeAPresetReplacesThem)
{
    auto* presets = processor->getCreatorPresets();
    ASSERT_NE (presets, nullptr);
    ASSERT_EQ (presets->getCurrentPresetFile(), juce::File());
    EXPECT_FALSE (presets->hasUnsavedChangesWithoutPreset()) << "a fresh instance counts as changed";
    const auto preset = presets->getPresetFiles()[0];

    // The Reverb knob turned with the mouse.
    auto* reverb = macroNamed (*processor, "Reverb");
    ASSERT_NE (reverb, nullptr);
    resize (1164);
    parkMouse();
    auto& knob = item ("reverb");
    QeltaTest::WindowMouse mouse (*editor);
    const auto centre = mouse.centreOf (knob);
    const auto before = reverb->getValue();
    mouse.moveTo (centre);
    mouse.press();
    mouse.dragTo (centre + juce::Point<float> (0.0f, before > 0.5f ? 60.0f : -60.0f));
    mouse.release();
    pumpMessages (50);
    const auto turned = reverb->getValue();
    ASSERT_GT (std::abs (turned - before), 0.05f);
    EXPECT_TRUE (presets->hasUnsavedChangesWithoutPreset());

    for (auto [width, answer] : { std::pair { 873, 0 }, std::pair { 1164, 1 } })
    {
        SCOPED_TRACE (width);
        resize (width);
        parkMouse();
        presets->showPresetBrowser (true);
        pumpMessages (100);
        auto* browser = findBrowser (*editor);
        ASSERT_NE (browser, nullptr);

        // The preset's folder opened with a click, then the preset clicked.
        auto* folder = browser->container.findElement (preset.getParentDirectory());
        ASSERT_NE (folder, nullptr);

        if (! folder->isOpen())
        {
            clickOn (*folder);
            pumpMessages (50);
        }

        auto* row = browser->container.findElement (preset);
        ASSERT_NE (row, nullptr);
        ASSERT_FALSE (boundsOf (*row).isEmpty());
        clickOn (*row);

        ASSERT_TRUE (pumpMessagesUntil ([] { return findOpenAlert() != nullptr; }, 5000)) << "the changes were replaced unasked";
        pumpMessages (100);
        auto* alert = findOpenAlert();
        EXPECT_EQ (alert->getName(), "Load Preset?");
        const auto shot = snapshot (*alert);
        keepShot (shot, "question-unsaved-" + juce::String (width));
        EXPECT_EQ (dominantColour (shot, shot.getBounds().reduced (20)), juce::Colour (0xff1d2027));

        alert->exitModalState (answer);
        pumpMessagesUntil ([] { return findOpenAlert() == nullptr; }, 3000);
        pumpMessages (100);

        if (answer == 0)
        {
            EXPECT_FLOAT_EQ (reverb->getValue(), turned);
            EXPECT_EQ (presets->getCurrentPresetFile(), juce::File());
        }
        else
        {
            EXPECT_TRUE (pumpMessagesUntil ([&] { return presets->getCurrentPresetFile() == preset; }, 3000));
            EXPECT_FALSE (presets->hasUnsavedChangesWithoutPreset());
        }

        presets->showPresetBrowser (false);
        pumpMessages (50);
    }
}

/*  The question before loading over unsaved changes is drawn in the GUI's colours: the
    panels' dark grey, not black, with the GUI's teal on its first button. */
TEST_F (GuiLooks, TheLoadPresetQuestionComesInTheGuisColours)
{
    auto* presets = processor->getCreatorPresets();
    ASSERT_NE (presets, nullptr);
    presets->setCurrentPresetFile (presets->getPresetFiles()[0]);
    presets->setCurrentPresetWasModified (true);

    resize (1164);
    presets->loadNextPreset();
    ASSERT_TRUE (pumpMessagesUntil ([] { return findOpenAlert() != nullptr; }, 5000));
    pumpMessages (100);

    auto* alert = findOpenAlert();
    const auto shot = snapshot (*alert);
    keepShot (shot, "question-1164");

    const auto inside = shot.getBounds().reduced (20);
    EXPECT_EQ (dominantColour (shot, inside), juce::Colour (0xff1d2027));
    EXPECT_GT (countColour (shot, inside, juce::Colour (0xff4fc8c9), 12), 200) << "the Yes button in the GUI's teal";

    const auto bands = textBands (shot, inside);
    ASSERT_GE (bands.size(), 3u);

    for (const auto& band : bands)
        EXPECT_GE (band.contrast, 3.0) << "text at y " << band.top;

    alert->exitModalState (0);
}

//==============================================================================
/*  Nothing squeezed, nothing left empty: every knob in dB shows the same number of decimals,
    every item lies inside its panel, the bottom strip always says something, and the STYLE
    panel says what each style does. */
TEST_F (GuiLooks, ThePanelsShowConsistentValuesNoEmptyPlacesAndNothingCutOff)
{
    std::map<juce::String, int> decimals;

    for (auto id : { "bodyValue", "airValue", "volumeValue" })
    {
        const auto text = item<TheOrlith::ValueBoxComponent> (id).getContainer().valueLabel.getText();
        ASSERT_TRUE (text.endsWith ("dB")) << text;
        decimals[id] = text.upToFirstOccurrenceOf (" ", false, false).fromFirstOccurrenceOf (".", false, false).length();
    }

    EXPECT_EQ (decimals["bodyValue"], decimals["volumeValue"]);
    EXPECT_EQ (decimals["airValue"], decimals["volumeValue"]);

    auto* style = macroNamed (*processor, "Style");
    ASSERT_NE (style, nullptr);
    resize (873);

    for (int i = 0; i < style->getNumSteps(); ++i)
    {
        style->setValueNotifyingHost ((float) i / (float) (style->getNumSteps() - 1));
        pumpMessages (50);
        const auto name = textOf (*style);
        auto& about = item<TheOrlith::LabelComponent> ("styleAbout" + name);
        EXPECT_TRUE (about.isVisible()) << name;
        EXPECT_GT (about.getContainer().valueLabel.getText().length(), 30) << name;

        const auto shot = snapshot (*editor);
        EXPECT_GE (textBands (shot, boundsOf (about)).size(), 2u) << name << ": its lines on screen";

        for (int j = 0; j < style->getNumSteps(); ++j)
            if (j != i)
                EXPECT_FALSE (item ("styleAbout" + style->getText ((float) j / (float) (style->getNumSteps() - 1), 100)).isVisible());
    }

    // Every item lies inside the panel that holds it: nothing is cut off at a panel's edge.
    int checked = 0;
    std::function<void (juce::Component&)> checkInside = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            auto* inner = dynamic_cast<TheOrlith::GuiItem*> (child);
            auto* panel = child->findParentComponentOfClass<TheOrlith::Container>();

            if (inner != nullptr && dynamic_cast<TheOrlith::Container*> (child) == nullptr && panel != nullptr
                && dynamic_cast<TheOrlith::RootContainer*> (panel) == nullptr && child->isVisible())
            {
                ++checked;
                const auto area = editor->getLocalArea (panel, panel->getClientBounds()).expanded (1);
                const auto bounds = editor->getLocalArea (child, child->getLocalBounds());
                EXPECT_TRUE (area.contains (bounds)) << inner->getNode().getProperty ("id").toString() << " at " << bounds.toString()
                                                     << " leaves " << panel->getNode().getProperty ("id").toString() << "'s area "
                                                     << area.toString();
            }

            checkInside (*child);
        }
    };
    checkInside (*editor);
    EXPECT_GT (checked, 60);

    // With the mouse nowhere near a control, the bottom strip still reads.
    parkMouse();
    const auto shot = snapshot (*editor);
    EXPECT_GE (textBands (shot, boundsOf (item ("hint"))).size(), 1u);
}
