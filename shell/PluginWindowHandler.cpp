/*
 * Restores a plug-in editor's size from a small text file, writes new bounds back as the window
 * changes, and fits the resize limits to the display it is on. The constructor picks the size, and
 * a queued message applies it again and starts the worker thread and the timer. Editor events
 * restart the timer; when it fires, the message thread measures the window, leaves the bounds
 * under the lock and signals the worker, which writes them. The file's write permission is the
 * lock on the stored size: while it cannot be opened for writing, the timer passes nothing on.
 */
#include "shell/PluginWindowHandler.h"

#include <sys/stat.h>

namespace KT
{

namespace
{
    constexpr int debounceMs = 500;
    constexpr int stopTimeoutMs = 5000;

    /** C atoi: leading white space, an optional sign, decimal digits up to the first other
        character; 0 without digits. */
    int readInteger (const juce::String& token)
    {
        auto t = token.trimStart();
        bool negative = false;

        if (t.startsWithChar ('-') || t.startsWithChar ('+'))
        {
            negative = t[0] == '-';
            t = t.substring (1);
        }

        juce::int64 value = 0;

        for (auto c : t)
        {
            if (c < '0' || c > '9')
                break;

            // Clamping after each digit keeps the 64-bit value far from overflow however long the
            // text is: "99999999999" gives 2147483647, and with a minus sign -2147483647.
            value = juce::jmin ((juce::int64) std::numeric_limits<int>::max(), value * 10 + (c - '0'));
        }

        return (int) (negative ? -value : value);
    }
}

//==============================================================================
PluginWindowHandler::PluginWindowHandler (juce::AudioProcessorEditor& editorToUse, juce::File file, int width,
                                          int height, bool isResizable, bool keepRatio, double minScale,
                                          double maxScale, std::function<void()> ready)
    : juce::Thread ("NubPluginWindowHandlerWorker"),
      juce::WaitableEvent (false),
      editor (editorToUse),
      positionFile (std::move (file)),
      defaultWidth (width),
      defaultHeight (height),
      resizable (isResizable),
      keepAspectRatio (keepRatio),
      minimumScale (minScale),
      maximumScale (maxScale),
      onWindowReady (std::move (ready))
{
    editor.setResizable (resizable, resizable);
    editor.addComponentListener (this);

    // The callbacks queued below may run after the handler is gone; the weak reference then gives
    // null and they do nothing.
    juce::WeakReference<PluginWindowHandler> weak (this);

    if (resizable && defaultWidth * minimumScale > 0.0 && defaultWidth * maximumScale > 0.0)
    {
        if (editor.resizableCorner != nullptr)
            editor.resizableCorner->setAlwaysOnTop (true);

        juce::MessageManager::callAsync ([weak] {
            if (auto* handler = weak.get())
                handler->constrainToDisplay();
        });
    }

    if (keepAspectRatio && defaultHeight > 0)
        if (auto* constrainer = editor.getConstrainer())
            constrainer->setFixedAspectRatio ((double) defaultWidth / (double) defaultHeight);

    // The writer separates its numbers with spaces, so a file with a comma in it is in another
    // format. Deleting it leads to the branch below that creates an empty file and uses the
    // default size.
    if (positionFile.existsAsFile() && positionFile.loadFileAsString().containsChar (','))
        positionFile.deleteFile();

    auto size = juce::Point<int> (defaultWidth, defaultHeight);
    const auto fixedFile = getFixedPositionFile();

    if (positionFile == juce::File())
    {
        // Nowhere to keep the size (no home folder): the default size, nothing is written.
        editor.setSize (defaultWidth, defaultHeight);
    }
    else if (! positionFile.exists())
    {
        positionFile.create();
        editor.setSize (defaultWidth, defaultHeight);

        // This succeeds only if the editor already has a window. Otherwise the file stays empty,
        // which reads back as 0 by 0 and so as the default size, until the timer's first write.
        if (juce::Rectangle<int> bounds; getWindowBounds (bounds) && positionFile.existsAsFile())
        {
            if (! isPositionFileWritable())
            {
                setPositionFileLocked (false);
                writePositionFile (bounds);
                setPositionFileLocked (true);
            }
            else
            {
                writePositionFile (bounds);
            }
        }
    }
    else if (fixedFile.existsAsFile())
    {
        // The sibling file holds a percentage of the default size and takes precedence over the
        // stored bounds. With a default of 800 by 500, "150" asks for 1200 by 750, which the scale
        // limits may still reduce.
        const auto percent = readPercentage (fixedFile.loadFileAsString());
        size = limitSize (percent * defaultWidth / 100.0, percent * defaultHeight / 100.0, false);
    }
    else
    {
        const auto stored = readStoredSize (positionFile.loadFileAsString());

        if (stored.x > 0 && stored.y > 0)
            size = limitSize (stored.x, stored.y, true);
    }

    initialSize = size;
    editor.setSize (size.x, size.y);

    juce::MessageManager::callAsync ([weak] {
        if (auto* handler = weak.get())
            handler->deferredSetUp();
    });
}

// The editor must outlive this object, as its listener is removed here. The event sources stop
// first, so that nothing signals the worker any more; the worker then ends before the members it
// uses are destroyed.
PluginWindowHandler::~PluginWindowHandler()
{
    stopTimer();
    editor.removeComponentListener (this);
    stopWriter();
    masterReference.clear();
}

//==============================================================================
juce::Point<int> PluginWindowHandler::limitSize (double width, double height, bool limitWhenMinimumSet) const
{
    // Raising each maximum to at least the minimum keeps the range valid for jlimit. With a
    // default width of 800 and scales 0.5 and 2, the range is 400 to 1600, so a stored 2000
    // becomes 1600. With limitWhenMinimumSet, an axis whose minimum is zero or less is not limited
    // at all.
    const auto minW = defaultWidth * minimumScale, minH = defaultHeight * minimumScale;
    const auto maxW = juce::jmax (minW, defaultWidth * maximumScale),
               maxH = juce::jmax (minH, defaultHeight * maximumScale);

    auto axis = [limitWhenMinimumSet] (double value, double low, double high) {
        if (limitWhenMinimumSet && low <= 0.0)
            return (int) value;

        return juce::roundToInt (juce::jlimit (low, high, value));
    };

    return { axis (width, minW, maxW), axis (height, minH, maxH) };
}

// Reads the text Rectangle::toString() makes, "x y width height", and returns only the size: "100
// 80 640 400" gives 640 by 400. Leading white space is trimmed because it would shift the token
// positions.
juce::Point<int> PluginWindowHandler::readStoredSize (const juce::String& text)
{
    const auto trimmed = text.trimStart();
    juce::StringArray tokens;

    // Every separator ends a token, so two in a row give an empty one.
    juce::String current;

    for (auto c : trimmed)
    {
        if (juce::String (",; \t\r\n").containsChar (c))
        {
            tokens.add (current);
            current.clear();
        }
        else
        {
            current += juce::String::charToString (c);
        }
    }

    tokens.add (current);
    // A StringArray gives an empty string for an index past its end, so short or empty text yields
    // 0 and the constructor keeps the default size.
    return { readInteger (tokens[2]), readInteger (tokens[3]) };
}

int PluginWindowHandler::readPercentage (const juce::String& text) { return readInteger (text); }

juce::File PluginWindowHandler::getFixedPositionFile() const
{
    if (positionFile == juce::File())
        return {};

    return positionFile.getSiblingFile (positionFile.getFileName() + "_Fixed");
}

bool PluginWindowHandler::isPositionFileWritable() const
{
    if (! positionFile.existsAsFile())
        return false;

    // Opening is the test itself. A FileOutputStream on an existing file starts at its end without
    // truncating it, so the stored bounds survive the probe.
    juce::FileOutputStream stream (positionFile);
    return stream.openedOk();
}

//==============================================================================
void PluginWindowHandler::deferredSetUp()
{
    editor.setSize (initialSize.x, initialSize.y);
    constrainToDisplay();
    juce::Process::makeForegroundProcess();

    // With a read-only file no worker runs until setPositionFileLocked (false) starts one.
    if (isPositionFileWritable())
        startThread (juce::Thread::Priority::low);

    restartTimer();

    if (onWindowReady != nullptr)
        onWindowReady();
}

void PluginWindowHandler::restartTimer()
{
    const juce::ScopedLock sl (lock);
    startTimer (debounceMs);
}

void PluginWindowHandler::componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized)
{
    if (&component != &editor)
        return;

    if (wasMoved || wasResized)
        restartTimer();
    else
        constrainToDisplay();
}

void PluginWindowHandler::componentVisibilityChanged (juce::Component& component)
{
    if (&component == &editor)
        restartTimer();
}

void PluginWindowHandler::componentParentHierarchyChanged (juce::Component& component)
{
    if (&component == &editor)
        restartTimer();
}

void PluginWindowHandler::timerCallback()
{
    // JUCE timers repeat, so stopping here makes it fire once per burst of events. Moves at 0, 200
    // and 400 ms lead to a single callback at about 900 ms.
    stopTimer();
    constrainToDisplay();

    juce::Rectangle<int> bounds;

    if (isPositionFileWritable() && getWindowBounds (bounds))
    {
        {
            const juce::ScopedLock sl (lock);
            // There is one slot, not a queue: newer bounds replace any the worker has not taken
            // yet.
            pendingBounds = bounds;
            hasPendingBounds = true;
        }

        signal();
    }
}

void PluginWindowHandler::run()
{
    while (! threadShouldExit())
    {
        // The wait has no timeout and the event resets itself, so the thread sleeps until signal()
        // is called, either for new bounds or by stopWriter(). That is why the exit flag is
        // checked again right after it.
        juce::WaitableEvent::wait (-1);

        if (threadShouldExit())
            break;

        if (! isPositionFileWritable())
            continue;

        juce::Rectangle<int> bounds;

        {
            const juce::ScopedLock sl (lock);

            if (! hasPendingBounds)
                continue;

            bounds = pendingBounds;
            hasPendingBounds = false;
        }

        // The file is written outside the lock, so the message thread never waits for the disk
        // when it leaves new bounds.
        writePositionFile (bounds);
    }
}

void PluginWindowHandler::stopWriter()
{
    if (! isThreadRunning())
        return;

    signalThreadShouldExit();
    // The worker sleeps on this object's own event, which stopThread() does not signal. Without
    // this call it would sleep through the whole timeout. The exit flag is set first so that the
    // woken loop sees it.
    signal();
    stopThread (stopTimeoutMs);
}

//==============================================================================
bool PluginWindowHandler::isOnScreen() const
{
    auto* peer = editor.getPeer();
    return peer != nullptr && juce::ComponentPeer::isValidPeer (peer);
}

bool PluginWindowHandler::getWindowBounds (juce::Rectangle<int>& bounds) const
{
    if (! isOnScreen())
        return false;

    const auto r = editor.getScreenBounds();

    if (r.getWidth() <= 0 || r.getHeight() <= 0)
        return false;

    const auto t = editor.getTransform();
    // The square root of the determinant is the transform's overall scale. Dividing by it stores
    // an unscaled size: 1200 by 750 on screen at scale 1.5 is kept as 800 by 500. A transform that
    // collapses to zero leaves the screen bounds as they are.
    const auto scale = std::sqrt (std::abs (t.mat00 * t.mat11 - t.mat01 * t.mat10));

    if (scale > 0.0f)
    {
        bounds = (r.toFloat() / scale).getSmallestIntegerContainer();
        return bounds.getWidth() > 0 && bounds.getHeight() > 0;
    }

    bounds = r;
    return true;
}

void PluginWindowHandler::writePositionFile (juce::Rectangle<int> bounds) const
{
    if (bounds.getWidth() <= 0 || bounds.getHeight() <= 0 || ! positionFile.existsAsFile())
        return;

    // The text goes to a temporary file that then replaces the real one, so a failed write leaves
    // the earlier bounds intact. The inner scope closes the stream before the replacement.
    const juce::TemporaryFile temporary (positionFile, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream stream (temporary.getFile());

        if (! stream.openedOk())
            return;

        stream.writeText (bounds.toString(), false, false, nullptr);
        stream.flush();

        if (stream.getStatus().failed())
            return;
    }

    temporary.overwriteTargetFileWithTemporary();
}

void PluginWindowHandler::constrainToDisplay()
{
    if (minimumScale <= 0.0 || maximumScale <= 0.0 || ! isOnScreen())
        return;

    const auto r = editor.getScreenBounds();

    if (r.getWidth() <= 0 || r.getHeight() <= 0)
        return;

    const auto& displays = juce::Desktop::getInstance().getDisplays().displays;

    if (displays.isEmpty())
        return;

    const juce::Displays::Display* best = nullptr;
    // Starting below zero means a window that overlaps no display still selects one, so best is
    // never null after the loop. On a tie the later display wins.
    juce::int64 bestOverlap = -1;

    for (const auto& display : displays)
    {
        const auto overlap = display.totalArea.getIntersection (r);
        const auto area = (juce::int64) overlap.getWidth() * overlap.getHeight();

        if (area >= bestOverlap)
        {
            bestOverlap = area;
            best = &display;
        }
    }

    const auto uw = (double) best->userArea.getWidth(), uh = (double) best->userArea.getHeight();
    const auto dw = (double) defaultWidth, dh = (double) defaultHeight;
    auto maxW = juce::jmin (uw, dw * maximumScale);
    double maxH;

    if (keepAspectRatio)
    {
        // The width bounds the height first, then the height may bound the width. For a default of
        // 800 by 500, a maximum scale of 3 and a user area of 1920 by 1000, the width gives a
        // height of 1200; that exceeds 1000, so the limits become 1600 by 1000.
        maxH = uw < dw * maximumScale ? dh / dw * uw : maximumScale * dh;

        if (maxH > uh)
        {
            maxH = uh;
            maxW = dw / dh * uh;
        }
    }
    else
    {
        maxH = juce::jmin (uh, dh * maximumScale);
    }

    editor.setResizeLimits (juce::roundToInt (minimumScale * dw), juce::roundToInt (minimumScale * dh),
                            juce::roundToInt (maxW), juce::roundToInt (maxH));
}

//==============================================================================
void PluginWindowHandler::setPositionFileLocked (bool locked)
{
    struct stat status
    {
    };

    if (positionFile.exists() && ::stat (positionFile.getFullPathName().toRawUTF8(), &status) == 0)
    {
        // Locking clears the write bits, for example 0644 to 0444, which makes
        // isPositionFileWritable() fail for an ordinary user.
        const auto kept = (mode_t) (status.st_mode & 0555);
        ::chmod (positionFile.getFullPathName().toRawUTF8(), locked ? kept : (mode_t) (kept | 0222));
    }

    if (! locked)
    {
        // Unlocking also drops the fixed percentage; otherwise the next editor would open at that
        // size and ignore the stored bounds.
        const auto fixedFile = getFixedPositionFile();

        if (fixedFile != juce::File() && fixedFile.exists())
            fixedFile.deleteFile();
    }

    juce::WeakReference<PluginWindowHandler> weak (this);

    if (locked)
    {
        juce::MessageManager::callAsync ([weak] {
            if (auto* handler = weak.get())
                handler->stopWriter();
        });
        return;
    }

    // A worker that ended is started again; one that is being stopped is asked again later.
    // A worker stopped by an earlier lock still reads as asked to exit (JUCE clears that
    // flag only when the thread starts again), so it is started whatever the flag says:
    // otherwise an unlocked file would never be written again while the editor is open.
    if (! isThreadRunning())
    {
        startThread (juce::Thread::Priority::low);
    }
    else if (isThreadRunning() && threadShouldExit())
    {
        // The old worker is still ending, so the request is queued again until it has gone and a
        // new one can start.
        juce::MessageManager::callAsync ([weak] {
            if (auto* handler = weak.get())
                handler->setPositionFileLocked (false);
        });
    }
}

} // namespace KT
