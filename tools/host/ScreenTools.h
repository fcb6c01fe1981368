#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>

/** The screen as the editor commands of qelta-host see and drive it: pixels read back from
    the X server (the plug-in's own window inside the host's included), comparisons of
    screenshots, and a mouse moved through the X server's test extension, so that the
    plug-in gets the same events a user's mouse gives. Message thread. */
namespace QeltaHost
{

/** The host's window around a plug-in's editor: no title bar, never closed by the user.
    Shown at once, in front, near the screen's top left, holding the editor (not owning it). */
struct EditorWindow : juce::DocumentWindow
{
    explicit EditorWindow (juce::Component& editor);
    void closeButtonPressed() override {}
};

/** Deletes a plug-in's editor once nothing that the window system or the message queue
    holds for it is waiting. JUCE's view embedding on Linux (XEmbedComponent, the VST3's view)
    posts a call that keeps a plain pointer to itself whenever the plug-in's window is
    configured; one that runs after the view is gone crashes the host. The loop runs until
    three rounds in a row find nothing to do (bounded), so every such call runs first. */
void deleteEditorWhenSettled (std::unique_ptr<juce::AudioProcessorEditor>& editor);

/** The screen's pixels in a rectangle, clipped to the screen; a null image when there is no
    display or the rectangle lies off it. */
juce::Image grabScreen (juce::Rectangle<int> area);

/** How many pixels of each colour the image holds (opaque colours). */
std::map<juce::uint32, int> histogram (const juce::Image& image);

/** Whether an image shows next to nothing: one colour covers 99 % of it or more. */
bool looksBlank (const juce::Image& shot);

bool sameImage (const juce::Image& a, const juce::Image& b);

/** The number of different colours inside an area of the image (clipped to it). */
int countColours (const juce::Image& image, juce::Rectangle<int> area);

/** The bounds of the largest patch of pixels that differ between two screenshots of one
    size (pixels a few apart count as one patch); empty when nothing differs. */
juce::Rectangle<int> largestChange (const juce::Image& before, const juce::Image& after);

bool writePng (const juce::Image& image, const juce::File& file);

/** Waits (bounded) until the editor has drawn: its pixels are more than one colour and each
    of the colours asked for covers at least 0.5 % of it. With nudge, a blank editor is
    resized there and back now and then (JUCE 7's LV2 host may miss a view's first size). */
bool waitUntilDrawn (juce::AudioProcessorEditor& editor, bool nudge, const juce::Array<juce::uint32>& colours,
                     juce::Image* lastShot = nullptr);

/** Whether the image shows enough of a colour: 0.5 % of its pixels or more. */
bool showsEnoughOf (const juce::Image& shot, const std::map<juce::uint32, int>& counts, juce::uint32 colour);

/** The names of the top-level windows on screen besides the given one (a message box, an
    alert, a stray popup). */
juce::StringArray otherWindows (juce::Component& ownWindow);

/** The screen bounds of the windows on screen besides the given one: with popups true the
    menus and other windows placed by their owner (override-redirect), otherwise the
    windows a window manager would place (a message box, an alert). */
juce::Array<juce::Rectangle<int>> otherWindowBounds (juce::Component& ownWindow, bool popups);

/** The X server's pointer, moved by its test extension. */
struct FakeMouse
{
    /** Presses and releases the left button at a screen position. */
    void click (juce::Point<int> at, const std::function<void()>& between);

    /** Presses at a screen position, moves by an offset in small steps and releases; then
        parks the pointer off the editor. */
    void drag (juce::Point<int> from, juce::Point<int> offset, const std::function<void()>& between);
};

/** The X server's keyboard, pressed through its test extension: keys go to the window that
    has the focus (an open popup menu, say). */
struct FakeKeyboard
{
    enum class Key { down, up, returnKey, escape };

    /** Presses and releases a key. */
    void press (Key key, const std::function<void()>& between);

    /** Types a text of digits, signs, points, spaces and letters, key by key (a capital
        letter with the shift key held). */
    void type (const juce::String& text, const std::function<void()>& between);
};

} // namespace QeltaHost
