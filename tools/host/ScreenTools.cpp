/*
 * Reads the X screen back as images, measures and compares those images, and plays mouse and
 * keyboard input into the X server. Each grab, window listing and fake gesture opens a display
 * connection of its own and closes it before returning, so no connection is shared between calls.
 * waitUntilDrawn ties the image half together: it runs the message loop, grabs the editor's
 * rectangle and judges the shot by one histogram. The input half hands control to the caller's
 * callback after its steps, which is the caller's chance to let the events be handled before the
 * next one is sent.
 */
#include "tools/host/ScreenTools.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <vector>

namespace juce
{
    // JUCE's own step of the message loop (Linux): dispatches what is pending, window-system
    // events included, and answers whether there was anything; it never waits when asked.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace QeltaHost
{

// The 0 asks for no title bar buttons, and the last argument puts the window on the desktop
// straight away, so it has a native window from the start.
EditorWindow::EditorWindow (juce::Component& editor) : juce::DocumentWindow ("Qelta editor", juce::Colours::black, 0, true)
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (0);
    // With true the window fits itself to the editor and follows its later size changes, such as
    // the one-pixel nudge in waitUntilDrawn.
    setContentNonOwned (&editor, true);
    setTopLeftPosition (20, 20);
    setVisible (true);
    toFront (false);
}

// Reads from the root window, so whatever lies over the area is in the picture too. Pixel (0, 0)
// of the result is the corner of the clipped area: asking for x = -10 and width 100 gives an image
// 90 wide that starts at screen column 0.
juce::Image grabScreen (juce::Rectangle<int> area)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr || area.isEmpty())
    {
        // An empty area also ends up here, with the connection already open.
        if (display != nullptr)
            XCloseDisplay (display);

        return {};
    }

    // Only what is on the screen can be read back (X refuses a rectangle reaching past the
    // root window): the part of the area off it is left out of the image.
    area = area.getIntersection ({ 0, 0, DisplayWidth (display, DefaultScreen (display)),
                                   DisplayHeight (display, DefaultScreen (display)) });

    if (area.isEmpty())
    {
        XCloseDisplay (display);
        return {};
    }

    juce::Image result;
    auto* grabbed = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                               (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap);

    if (grabbed != nullptr)
    {
        // The new image is left uncleared (false) because the loops below write every pixel.
        result = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        const juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < area.getHeight(); ++y)
        {
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto p = XGetPixel (grabbed, x, y);
                // Red comes from bits 16 to 23, green from 8 to 15, blue from 0 to 7, so this
                // relies on a visual laid out that way: 0xff8000 becomes red 255, green 128, blue
                // 0.
                pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff),
                                                           (juce::uint8) (p & 0xff)));
            }
        }

        XDestroyImage (grabbed);
    }

    XCloseDisplay (display);
    return result;
}

// Keys have the form 0xffRRGGBB whatever the image's own alpha, which is the form showsEnoughOf
// looks up. A null image gives an empty map.
std::map<juce::uint32, int> histogram (const juce::Image& image)
{
    std::map<juce::uint32, int> counts;

    if (! image.isValid())
        return counts;

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ++counts[pixels.getPixelColour (x, y).withAlpha ((juce::uint8) 0xff).getARGB()];

    return counts;
}

// Takes counts already made, so that waitUntilDrawn can use one histogram for this and for its
// colour checks.
static bool looksBlank (const juce::Image& shot, const std::map<juce::uint32, int>& counts)
{
    const auto area = (juce::int64) shot.getWidth() * shot.getHeight();
    juce::int64 most = 0;

    for (const auto& entry : counts)
        most = juce::jmax (most, (juce::int64) entry.second);

    // A 200 x 100 shot has 20000 pixels and is blank once one colour holds 19800 of them. An image
    // without pixels counts as blank. The products are 64-bit because a count times 100 passes the
    // int range at about 21 million pixels.
    return area <= 0 || most * 100 >= area * 99;
}

bool looksBlank (const juce::Image& shot)
{
    return looksBlank (shot, histogram (shot));
}

// Two null images are not the same: the answer is true only for two valid images that match pixel
// for pixel.
bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return false;

    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (pa.getPixelColour (x, y) != pb.getPixelColour (x, y))
                return false;

    return true;
}

int countColours (const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());

    if (area.isEmpty())
        return 0;

    return (int) histogram (image.getClippedImage (area)).size();
}

// Counts changed pixels per cell, then flood-fills from each changed cell not yet reached to
// collect its patch. The largest patch is the one with the most changed pixels, not the widest
// bounds. The result is in image coordinates, snapped outwards to the cell grid.
juce::Rectangle<int> largestChange (const juce::Image& before, const juce::Image& after)
{
    if (! before.isValid() || before.getBounds() != after.getBounds())
        return {};

    // Changed pixels on a coarse grid of 4 x 4 cells; neighbouring cells (diagonals too)
    // form one patch.
    constexpr int cell = 4;
    // Rounds up so that a partial cell at the edge gets its own column or row: a width of 10 gives
    // (10 + 3) / 4 = 3 columns, the last covering 2 pixels.
    const auto columns = (before.getWidth() + cell - 1) / cell, rows = (before.getHeight() + cell - 1) / cell;
    std::vector<int> changed ((size_t) (columns * rows), 0);
    const juce::Image::BitmapData pa (before, juce::Image::BitmapData::readOnly), pb (after, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            if (pa.getPixelColour (x, y) != pb.getPixelColour (x, y))
                ++changed[(size_t) ((y / cell) * columns + x / cell)];

    // Holds -1 for a cell not reached yet, otherwise the index of the cell its patch was started
    // from.
    std::vector<int> patch (changed.size(), -1);
    juce::Rectangle<int> best;
    int bestPixels = 0;

    for (int start = 0; start < (int) changed.size(); ++start)
    {
        if (changed[(size_t) start] == 0 || patch[(size_t) start] >= 0)
            continue;

        std::vector<int> stack { start };
        patch[(size_t) start] = start;
        // The bounds start inside out, so the first cell popped sets all four.
        int pixels = 0, left = columns, top = rows, right = -1, bottom = -1;

        while (! stack.empty())
        {
            const auto index = stack.back();
            stack.pop_back();
            const auto cx = index % columns, cy = index / columns;
            pixels += changed[(size_t) index];
            left = juce::jmin (left, cx), right = juce::jmax (right, cx);
            top = juce::jmin (top, cy), bottom = juce::jmax (bottom, cy);

            for (int dy = -1; dy <= 1; ++dy)
            {
                for (int dx = -1; dx <= 1; ++dx)
                {
                    const auto nx = cx + dx, ny = cy + dy;

                    // Without this test a column of -1 would turn into the last cell of the row
                    // above and join patches across the image's edges.
                    if (nx < 0 || ny < 0 || nx >= columns || ny >= rows)
                        continue;

                    const auto next = ny * columns + nx;

                    if (changed[(size_t) next] > 0 && patch[(size_t) next] < 0)
                    {
                        // Marked when pushed rather than when popped, so a cell enters the stack
                        // once and its pixels are added once.
                        patch[(size_t) next] = start;
                        stack.push_back (next);
                    }
                }
            }
        }

        // On a tie the patch met first, in row order, stays.
        if (pixels > bestPixels)
        {
            bestPixels = pixels;
            // Cells 2 to 3 across in row 1 give x 8, y 4, width 8, height 4. The intersection cuts
            // off what a partial edge cell adds beyond the image.
            best = juce::Rectangle<int> (left * cell, top * cell, (right - left + 1) * cell, (bottom - top + 1) * cell)
                       .getIntersection (before.getBounds());
        }
    }

    return best;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // FileOutputStream opens an existing file at its end, so without this the new PNG would land
    // behind the old data.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return image.isValid() && out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

// The colour must match exactly, but its alpha is ignored, so 0x3366cc and 0xff3366cc ask for the
// same. In a 200 x 100 shot 100 pixels are enough, as 100 * 200 reaches 20000.
bool showsEnoughOf (const juce::Image& shot, const std::map<juce::uint32, int>& counts, juce::uint32 colour)
{
    auto found = counts.find (colour | 0xff000000u);
    const auto area = juce::jmax (1, shot.getWidth() * shot.getHeight());
    return found != counts.end() && found->second * 200 >= area;
}

// Returns false when the deadline passes first. lastShot is filled in either way, and may then be
// a null image if no grab succeeded.
bool waitUntilDrawn (juce::AudioProcessorEditor& editor, bool nudge, const juce::Array<juce::uint32>& colours,
                     juce::Image* lastShot)
{
    // The bound only guards against a hang.
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    juce::Image shot;
    bool ready = false;

    while (! ready && juce::Time::getMillisecondCounter() <= deadline)
    {
        // The editor paints on this thread, so it can only draw while the loop runs here; this
        // also paces the grabs.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

        if (editor.getWidth() <= 0 || editor.getHeight() <= 0 || ! editor.isShowing())
            continue;

        shot = grabScreen (editor.getScreenBounds());
        const auto counts = histogram (shot);
        const auto blank = looksBlank (shot, counts);
        // With no colours asked for, a shot that isn't blank is enough.
        ready = shot.isValid() && ! blank;

        for (auto colour : colours)
            ready = ready && showsEnoughOf (shot, counts, colour);

        // A failed grab says nothing about the editor, so only a shot that was really read and
        // came out blank leads to a resize.
        if (nudge && shot.isValid() && blank)
        {
            const auto width = editor.getWidth(), height = editor.getHeight();
            editor.setSize (width + 1, height);
            // Lets the changed size be dealt with before it is taken back; the next round's grab
            // shows whether it helped.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
            editor.setSize (width, height);
        }
    }

    if (lastShot != nullptr)
        *lastShot = shot;

    return ready;
}

namespace
{
    /** Calls back for each viewable top-level window on screen besides the given one, with
        its attributes (override_redirect tells a menu or popup from a managed window). */
    void forEachOtherWindow (juce::Component& ownWindow, const std::function<void (Display*, ::Window, const XWindowAttributes&)>& visit)
    {
        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return;

        // Without a native window this is 0, which no window has as its id, so nothing is left
        // out.
        const auto own = ownWindow.getPeer() != nullptr ? (::Window) ownWindow.getPeer()->getNativeHandle() : 0;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count; ++i)
            {
                XWindowAttributes attributes {};

                if (children[i] != own && XGetWindowAttributes (display, children[i], &attributes) != 0
                    && attributes.map_state == IsViewable)
                    visit (display, children[i], attributes);
            }

            // Xlib allocated the list, and it is ours to free.
            if (children != nullptr)
                XFree (children);
        }

        XCloseDisplay (display);
    }
}

// A window without a name is still listed, under a placeholder, so the array's size is the number
// of such windows.
juce::StringArray otherWindows (juce::Component& ownWindow)
{
    juce::StringArray names;

    forEachOtherWindow (ownWindow, [&] (Display* display, ::Window window, const XWindowAttributes& attributes)
    {
        if (attributes.override_redirect)
            return;

        char* name = nullptr;
        XFetchName (display, window, &name);
        names.add (name != nullptr ? juce::String::fromUTF8 (name) : juce::String ("(unnamed)"));

        if (name != nullptr)
            XFree (name);
    });

    return names;
}

juce::Array<juce::Rectangle<int>> otherWindowBounds (juce::Component& ownWindow, bool popups)
{
    juce::Array<juce::Rectangle<int>> bounds;

    forEachOtherWindow (ownWindow, [&] (Display*, ::Window, const XWindowAttributes& attributes)
    {
        // The windows visited are children of the root, so their x and y are already screen
        // positions.
        if ((attributes.override_redirect != 0) == popups)
            bounds.add ({ attributes.x, attributes.y, attributes.width, attributes.height });
    });

    return bounds;
}

namespace
{
    // One connection for the length of one gesture, closed by the destructor. When the display
    // can't be opened, the methods quietly do nothing.
    struct TestDisplay
    {
        TestDisplay() : display (XOpenDisplay (nullptr)) {}
        ~TestDisplay() { if (display != nullptr) XCloseDisplay (display); }

        void moveTo (juce::Point<int> at)
        {
            if (display == nullptr)
                return;

            // The -1 means the screen the pointer is on, and CurrentTime, being 0, stands here for
            // no delay.
            XTestFakeMotionEvent (display, -1, at.x, at.y, CurrentTime);
            // Sends the request now; otherwise it could sit in Xlib's buffer while the caller
            // waits for its effect.
            XFlush (display);
        }

        void button (bool down)
        {
            if (display == nullptr)
                return;

            XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
            XFlush (display);
        }

        // The symbol only picks a physical key, so a shifted character needs shifted set as well.
        // Shift goes down before the key and comes up after it, as the server applies the events
        // in order.
        void key (KeySym symbol, bool shifted = false)
        {
            if (display == nullptr)
                return;

            const auto shift = XKeysymToKeycode (display, XK_Shift_L);

            if (shifted)
                XTestFakeKeyEvent (display, shift, True, CurrentTime);

            const auto code = XKeysymToKeycode (display, symbol);
            XTestFakeKeyEvent (display, code, True, CurrentTime);
            XTestFakeKeyEvent (display, code, False, CurrentTime);

            if (shifted)
                XTestFakeKeyEvent (display, shift, False, CurrentTime);

            XFlush (display);
        }

        /** Off any editor: the bottom right corner of the screen (the host's window sits at
            the top left). */
        juce::Point<int> parking() const
        {
            if (display == nullptr)
                return {};

            // On a 1920 x 1080 screen this is (1918, 1078).
            return { DisplayWidth (display, DefaultScreen (display)) - 2, DisplayHeight (display, DefaultScreen (display)) - 2 };
        }

        Display* display;
    };
}

void FakeKeyboard::press (Key key, const std::function<void()>& between)
{
    TestDisplay x;
    x.key (key == Key::down ? XK_Down : key == Key::up ? XK_Up : key == Key::returnKey ? XK_Return : XK_Escape);
    between();
}

// A character with no key symbol here is skipped, without a call to between.
void FakeKeyboard::type (const juce::String& text, const std::function<void()>& between)
{
    TestDisplay x;

    for (auto c : text)
    {
        KeySym symbol = NoSymbol;

        switch (c)
        {
            case '-': symbol = XK_minus; break;
            case '.': symbol = XK_period; break;
            case ' ': symbol = XK_space; break;
            case '%': symbol = XK_percent; break;
            // For letters and digits the X name of the symbol is the character itself, so "a" and
            // "7" can be looked up directly. Capitals are looked up in lower case and get their
            // shift below.
            default:  symbol = juce::CharacterFunctions::isLetterOrDigit (c) ? XStringToKeysym (juce::String::charToString (juce::CharacterFunctions::toLowerCase (c)).toRawUTF8())
                                                                             : NoSymbol; break;
        }

        if (symbol == NoSymbol)
            continue;

        // The percent sign is typed with shift held, which counts on a layout that has it on a
        // shifted key.
        x.key (symbol, juce::CharacterFunctions::isUpperCase (c) || c == '%');
        between();
    }
}

// The pointer is moved first because a button event carries no position of its own. It is parked
// at the end so that no hover effect stays in later screenshots.
void FakeMouse::click (juce::Point<int> at, const std::function<void()>& between)
{
    TestDisplay x;
    x.moveTo (at);
    between();
    x.button (true);
    between();
    x.button (false);
    between();
    x.moveTo (x.parking());
    between();
}

void FakeMouse::drag (juce::Point<int> from, juce::Point<int> offset, const std::function<void()>& between)
{
    constexpr int steps = 6;
    TestDisplay x;
    x.moveTo (from);
    between();
    x.button (true);
    between();

    for (int step = 1; step <= steps; ++step)
    {
        // Multiplying before dividing makes the last step land exactly on the offset: 20 pixels go
        // 3, 6, 10, 13, 16, 20.
        x.moveTo (from + juce::Point<int> (offset.x * step / steps, offset.y * step / steps));
        between();
    }

    x.button (false);
    between();
    x.moveTo (x.parking());
    between();
}

void deleteEditorWhenSettled (std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    // Any message handled sets the quiet count back to 0, so only three idle rounds in a row end
    // the wait early. After 400 rounds the editor is deleted regardless; the sleeps add up to
    // about 2 s at most.
    for (int quiet = 0, rounds = 0; quiet < 3 && rounds < 400; ++rounds)
    {
        if (juce::dispatchNextMessageOnSystemQueue (true))
        {
            quiet = 0;
        }
        else
        {
            ++quiet;
            juce::Thread::sleep (5);   // lets the X server deliver what is on its way
        }
    }

    editor.reset();
}

} // namespace QeltaHost
