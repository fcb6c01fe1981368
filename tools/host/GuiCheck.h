#pragma once

#include "tools/host/Commands.h"
#include "tools/host/HostSupport.h"
#include "tools/host/ScreenTools.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <optional>

/** What the editor commands of qelta-host (gui, looks) share: the facts of the plug-in's
    canvas, the parameters it binds, a probe signal, and the open editor as a check drives it.
    Message thread. */
namespace QeltaHost::support
{

/** What the plug-in's built-in canvas holds: its design size, the parameters its items bind,
    in the order the items come, and each item with an "id": its node, its parameter and where
    it sits in design pixels (inside
    the views that hold it, as the canvas lays them out: a view's items start inside its margin,
    border and padding). */
struct CanvasFacts
{
    int width = 0, height = 0;
    juce::StringArray boundIds;
    std::map<juce::String, juce::Rectangle<int>> itemBounds;
    std::map<juce::String, juce::String> itemParameters;
    std::map<juce::String, juce::ValueTree> itemNodes;
};

bool readCanvas (const juce::File& file, CanvasFacts& facts);

/** The hosted parameter a canvas binds by its id: LV2 keeps the id, VST3 has the hash
    JUCE's wrapper makes of it. The canvas's "bypass" is the host's bypass: an LV2 host
    shows the plug-in's own bypass as well, but the lv2:enabled port overrides it in
    every block. */
juce::AudioProcessorParameter* findBound (juce::AudioPluginInstance& plugin, const juce::String& id);

bool isTwoState (const juce::AudioProcessorParameter& parameter);
float lowEnd (const juce::AudioProcessorParameter& parameter);
float highEnd (const juce::AudioProcessorParameter& parameter);

/** A parameter the canvas binds, and where its control showed on the open editor. */
struct Bound
{
    juce::String id;
    juce::AudioProcessorParameter* parameter = nullptr;
    juce::Rectangle<int> grip; // the largest patch of change: where the mouse takes the control
};

/** Seconds since the command started, for the log of a slow run. */
juce::String elapsed();

constexpr double guiSampleRate = 48000.0;
constexpr int probeFrames = 72000;

/** What the gui and looks commands do first: they need a display; the canvas is read, the
    plug-in loaded with stereo main buses and prepared. Returns the exit code when a step
    failed, nothing when all went well. */
std::optional<int> startGuiCommand (const juce::String& command, const Options& options, CanvasFacts& canvas,
                                    PluginLoader& loader, Plugin& plugin);

/** Lets go of an instance: first the messages it posted to the host are handled (JUCE's
    VST3 host answers a plug-in's restart request, a latency change say, later on the
    message thread, and would find the instance gone). */
void release (Plugin& plugin);

/** A fixed, rich test signal: tones across the range under a slow burst envelope, with noise. */
juce::AudioBuffer<float> makeProbe();

//==============================================================================
//==============================================================================
/** The open editor as the checks drive it: the host's parameters, the screen and the mouse. */
struct GuiCheck
{
    GuiCheck (const Options& o, juce::AudioPluginInstance& p, juce::AudioProcessorEditor& e, EditorWindow& w)
        : options (o), instance (p), editor (e), window (w) {}

    /** Lets the plug-in hear what the host did: a few blocks of silence (parameters reach
        the audio side with them) and the message loop. */
    void settle()
    {
        processSilence (instance, 2, options.blockSize);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    juce::Image look()
    {
        settle();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        return grabScreen (editor.getScreenBounds());
    }

    /** The editor's pixels once they stay the same for three looks in a row. With a previous
        shot, first waits for the pixels to differ from it: a change the plug-in hears late
        (through its own message thread) still shows. The bounds only guard against a hang:
        a change that never shows gives the unchanged pixels. */
    juce::Image steadyShot (const juce::Image* differentFrom = nullptr)
    {
        auto previous = look();

        if (differentFrom != nullptr)
            for (int attempt = 0; attempt < 40 && sameImage (previous, *differentFrom); ++attempt)
                previous = look();

        // Meters of a plug-in with a message thread of its own fall at their own pace:
        // steady is three equal looks in a row.
        for (int attempt = 0, equal = 0; attempt < 60; ++attempt)
        {
            auto shot = look();
            equal = sameImage (shot, previous) ? equal + 1 : 0;
            previous = shot;

            if (equal == 2)
                break;
        }

        return previous;
    }

    /** The editor's pixels in two settings, each shown in full. Waiting for the pixels to
        change ends at the first changed pixel, and that need not be the change asked for: a
        control drawn again after an earlier move may differ from its first drawing by a shade
        along an edge (a strip one grid cell wide). On a busy machine the change asked for may
        then be painted only after three equal looks, and its place would be taken from the
        strip. So the settings take turns until each shows the same pixels twice in a row
        (bounded: the bound only guards against a plug-in whose pixels never settle). */
    std::pair<juce::Image, juce::Image> confirmedPair (const std::function<void()>& setFirst,
                                                       const std::function<void()>& setSecond, const juce::String& what)
    {
        setFirst();
        auto first = steadyShot();
        setSecond();
        auto second = steadyShot (&first);

        for (int attempt = 0; attempt < 4; ++attempt)
        {
            setFirst();
            auto firstAgain = steadyShot (&second);
            setSecond();
            auto secondAgain = steadyShot (&firstAgain);

            if (sameImage (firstAgain, first) && sameImage (secondAgain, second))
                return { first, second };

            printLine (what + ": the editor showed other pixels the second time (at "
                       + largestChange (first, firstAgain).toString() + " and " + largestChange (second, secondAgain).toString()
                       + "), again" + elapsed());
            first = firstAgain;
            second = secondAgain;
        }

        printLine (what + ": the pixels did not settle; the last ones are used" + elapsed());
        return { first, second };
    }

    void setValue (juce::AudioProcessorParameter& parameter, float value)
    {
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (value);
        parameter.endChangeGesture();
    }

    void setAll (std::vector<Bound>& bound, float (*valueFor) (const juce::AudioProcessorParameter&))
    {
        for (auto& b : bound)
            setValue (*b.parameter, valueFor (*b.parameter));
    }

    void fail (const juce::String& message)
    {
        printError (message);
        ++failures;
    }

    /** Finds each parameter's control: all parameters near their low ends, then each in turn
        near its high end and back; what changes on screen is its control. */
    void findControls (std::vector<Bound>& bound, const juce::File& folder)
    {
        setAll (bound, lowEnd);
        const auto low = steadyShot();
        writePng (low, folder.getChildFile ("controls-low.png"));

        for (auto& b : bound)
        {
            const auto [before, high] = confirmedPair ([&] { setValue (*b.parameter, lowEnd (*b.parameter)); },
                                                       [&] { setValue (*b.parameter, highEnd (*b.parameter)); }, b.id);
            b.grip = largestChange (before, high);
            setValue (*b.parameter, lowEnd (*b.parameter));
            steadyShot (&high);
        }
    }

    /** Sizes the editor to a share of the canvas's design size: not blank, and every control
        drawn and alive there (moving all parameters from one end to the other changes the
        pixels where each control sits, scaled). */
    void checkScale (int percent, const CanvasFacts& canvas, const juce::File& folder, std::vector<Bound>& bound)
    {
        const auto openSize = editor.getLocalBounds();

        // At the top left, an editor as large as the screen allows stays all on it.
        window.setTopLeftPosition (0, 0);
        const auto width = juce::roundToInt (canvas.width * percent / 100.0);
        const auto height = juce::roundToInt (canvas.height * percent / 100.0);
        resizeTo (width, height);

        const auto [low, high] = confirmedPair ([&] { setAll (bound, lowEnd); }, [&] { setAll (bound, highEnd); },
                                                "every control at " + juce::String (percent) + " %");
        const auto file = folder.getChildFile ("editor-" + juce::String (percent) + ".png");
        writePng (high, file);

        printLine ("scale " + juce::String (percent) + " % asked " + juce::String (width) + "x" + juce::String (height)
                   + " editor " + juce::String (editor.getWidth()) + "x" + juce::String (editor.getHeight())
                   + " screenshot " + file.getFullPathName() + elapsed());

        if (std::abs (editor.getWidth() - width) > width / 100 + 1 || std::abs (editor.getHeight() - height) > height / 100 + 1)
            printLine ("scale " + juce::String (percent) + " %: the editor keeps to its limits");

        if (looksBlank (high))
            fail ("the editor is blank at " + juce::String (percent) + " %");

        const auto sx = (double) high.getWidth() / juce::jmax (1, openSize.getWidth());
        const auto sy = (double) high.getHeight() / juce::jmax (1, openSize.getHeight());

        for (const auto& b : bound)
        {
            const auto scaled = juce::Rectangle<double> (b.grip.getX() * sx, b.grip.getY() * sy, b.grip.getWidth() * sx,
                                                         b.grip.getHeight() * sy)
                                    .getSmallestIntegerContainer()
                                    .expanded (2);

            if (sameImage (low.getClippedImage (scaled.getIntersection (low.getBounds())),
                           high.getClippedImage (scaled.getIntersection (high.getBounds()))))
                fail ("at " + juce::String (percent) + " % the control of " + b.id + " (" + scaled.toString() + ") does not show");
        }

        resizeTo (openSize.getWidth(), openSize.getHeight());
    }

    /** Asks the editor for a size until it keeps it or a size near it: the plug-in may set
        its own size once more just after opening (bounded). */
    void resizeTo (int width, int height)
    {
        auto near = [&] { return std::abs (editor.getWidth() - width) <= width / 100 + 1
                                 && std::abs (editor.getHeight() - height) <= height / 100 + 1; };

        for (int attempt = 0; attempt < 20; ++attempt)
        {
            editor.setSize (width, height);
            window.setSize (editor.getWidth(), editor.getHeight());
            look();

            if (near())
                return;
        }
    }

    /** Moves the parameter's control with the mouse: a click, then drags up and to the right
        and down and to the left, until the parameter has moved. Returns how it moved. */
    juce::String moveWithMouse (juce::AudioProcessorParameter& parameter, juce::Rectangle<int> control)
    {
        const auto centre = editor.getScreenPosition() + control.getCentre();
        const auto start = parameter.getValue();
        auto moved = [&] { settle(); return std::abs (parameter.getValue() - start) > 1.0e-4f; };

        mouse.click (centre, [this] { settle(); });

        if (moved())
            return "click";

        for (auto direction : { juce::Point<int> (1, -1), juce::Point<int> (-1, 1) })
        {
            mouse.drag (centre, direction * 60, [this] { settle(); });

            if (moved())
                return "drag";
        }

        // A drop-down list: a click opens its menu, the keys pick another item (the first
        // Down may only reach the item already chosen).
        for (int downs = 1; downs <= 2; ++downs)
        {
            keyboard.press (FakeKeyboard::Key::escape, [this] { settle(); });
            mouse.click (centre, [this] { settle(); });

            for (int i = 0; i < downs; ++i)
                keyboard.press (FakeKeyboard::Key::down, [this] { settle(); });

            keyboard.press (FakeKeyboard::Key::returnKey, [this] { settle(); });

            if (moved())
                return "list";
        }

        keyboard.press (FakeKeyboard::Key::escape, [this] { settle(); });
        return {};
    }

    const Options& options;
    juce::AudioPluginInstance& instance;
    juce::AudioProcessorEditor& editor;
    EditorWindow& window;
    FakeMouse mouse;
    FakeKeyboard keyboard;
    int failures = 0;
};

} // namespace QeltaHost::support
