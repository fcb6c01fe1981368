#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace KT
{

/**
    Remembers a plug-in editor's size in a small text file and keeps its resize limits
    fitted to the display that shows it.

    On construction the editor gets its size from the position file (the text of a
    rectangle, "x y width height"), or, when a companion file "<name>_Fixed" holds a
    percentage, that percentage of the default size; sizes are kept between the minimum
    and maximum scale of the default size. 500 ms after the last move, resize, visibility
    or parent change of the editor, its on-screen rectangle is handed to a worker thread
    ("NubPluginWindowHandlerWorker") that writes it atomically (a hidden temporary file
    replaces the old one), so the message thread never waits for the disk. A position file
    that cannot be opened for writing is "locked": it still gives the size but is never
    written. Without a position file (a null File: no home folder to keep one in) the editor
    opens at the default size and nothing is read or written.

    Everything but the worker runs on the message thread.
*/
class PluginWindowHandler : private juce::Thread,
                            private juce::WaitableEvent,
                            private juce::Timer,
                            private juce::ComponentListener
{
public:
    PluginWindowHandler (juce::AudioProcessorEditor& editor, juce::File positionFile, int defaultWidth,
                         int defaultHeight, bool resizable, bool keepAspectRatio, double minimumScale,
                         double maximumScale, std::function<void()> onWindowReady = {});
    ~PluginWindowHandler() override;

    /** Locks (read-only, no writer) or unlocks (writable, writer started, fixed-size file
        removed) the position file. */
    void setPositionFileLocked (bool locked);

    /** The companion file that fixes the size as a percentage: "<position file>_Fixed" (a
        null File without a position file). */
    juce::File getFixedPositionFile() const;

    /** The editor's on-screen rectangle, divided by the editor's own scale; false while the
        editor is not on screen. */
    bool getWindowBounds (juce::Rectangle<int>& bounds) const;

    /** Writes one rectangle into the (existing) position file, through a temporary file. */
    void writePositionFile (juce::Rectangle<int> bounds) const;

    /** Sets the editor's resize limits for the display it is on. */
    void constrainToDisplay();

    /** Whether the position file exists and opens for writing. */
    bool isPositionFileWritable() const;

    /** The size a position file's text stores: its third and fourth tokens (split at
        ",; \t\r\n"), each read as an integer (0 without digits). */
    static juce::Point<int> readStoredSize (const juce::String& text);

    /** The percentage a fixed-size file's text holds (C atoi: 0 without digits). */
    static int readPercentage (const juce::String& text);

    /** The size used at construction. */
    juce::Point<int> getInitialSize() const noexcept { return initialSize; }

    bool isWriterRunning() const { return isThreadRunning(); }

private:
    void run() override;
    void timerCallback() override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentParentHierarchyChanged (juce::Component&) override;

    void restartTimer();
    void deferredSetUp();
    void stopWriter();
    bool isOnScreen() const;
    juce::Point<int> limitSize (double width, double height, bool limitWhenMinimumSet) const;

    juce::AudioProcessorEditor& editor;
    juce::File positionFile;
    int defaultWidth, defaultHeight;
    bool resizable, keepAspectRatio;
    double minimumScale, maximumScale;
    std::function<void()> onWindowReady;

    juce::CriticalSection lock;
    juce::Rectangle<int> pendingBounds;
    bool hasPendingBounds = false;
    juce::Point<int> initialSize;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginWindowHandler)
    JUCE_DECLARE_NON_COPYABLE (PluginWindowHandler)
};

} // namespace KT
