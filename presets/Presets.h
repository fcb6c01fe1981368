#pragma once

#include "platform/SharedTimer.h"
#include "presets/Config.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

namespace NubPresetMenu
{

/** "." + the platform name without blanks and hyphens, lower-cased, + "preset". */
juce::String makePresetFileExtension (const juce::String& platformName);

/** The preset manager of one processor.

    It keeps the preset folder and the preset file extension, unpacks factory presets,
    holds the sorted list of preset files and the current preset file with its modified
    marker and the name shown for it, watches the processor's parameter changes to set
    that marker, loads and saves preset files, and tells its listeners about all of it.

    It shows nothing itself: the preset GUI (bar, browser, dialogs) attaches a Ui, which
    the manager asks its questions through and tells what to show.

    Threads: everything runs on the message thread, except the parameter watcher (the
    processor's listener callbacks) and setCurrentPresetWasModified, which any thread may
    call, the audio thread included: off the message thread they only touch atomics, and
    the listeners hear of the change on the message thread shortly after. The first scan
    of the preset folder runs on a thread of its own, so that a large folder does not hold
    up the plug-in's creation; whoever reads the list before that scan has ended waits
    for it, so every reader sees the whole list.
*/
class Presets : public juce::AudioProcessorListener
{
public:
    /** Tells a caller how a load or save went: (true, the file) or (false, an empty file). */
    using CompletionCallback = std::function<void (bool success, juce::File file)>;

    //==============================================================================
    /** Follows the manager. Listeners are called on the message thread, except
        shouldLoadPreset, which is asked on the thread that asks for the load. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The modified marker changed; also called on registration. */
        virtual void currentPresetWasModifiedChanged (bool /*modified*/) {}

        /** Asked before a load is started; returning false drops it (no callback is called). */
        virtual bool shouldLoadPreset (const juce::File& /*file*/, bool /*loadImmediately*/,
                                       CompletionCallback /*onLoaded*/)
        {
            return true;
        }

        /** A preset file was applied; also called on registration with the current file. */
        virtual void presetLoaded (const juce::File& /*file*/) {}

        /** Asked before the browser opens or closes; it does only when every listener agrees. */
        virtual bool canShowPresetBrowser (bool /*show*/) { return true; }

        /** Called on registration only, with an empty file. */
        virtual void presetChosenInBrowser (const juce::File& /*file*/) {}

        /** The name shown for the current preset changed; also called on registration. */
        virtual void currentPresetNameChanged (const juce::String& /*name*/) {}

        /** Just before a preset file is written: the state that will be written may be edited. */
        virtual void onBeforePresetSave (const juce::File& /*file*/, juce::ValueTree& /*state*/) {}
    };

    //==============================================================================
    /** What the preset GUI does for the manager. One at a time; message thread only.

        The manager holds it weakly: a Ui that goes is simply no longer asked. Without a
        Ui, questions are not asked (the manager goes on as if the answer were yes),
        choosers count as cancelled, and failures are reported only to the callbacks.
    */
    class Ui
    {
    public:
        virtual ~Ui() = default;

        /** A question with its buttons in order. */
        struct Question
        {
            juce::String title, message;
            juce::StringArray buttons;
        };

        /** Shows the question; `onAnswer` receives 1 for the first button, 2 for the second
            of three, and 0 for the last button or when the question is dismissed (the
            result codes of JUCE's alert windows). */
        virtual void askQuestion (const Question& question, std::function<void (int result)> onAnswer) = 0;

        /** A file to pick, for loading or for saving. */
        struct FileRequest
        {
            juce::String title;
            juce::File startLocation;
            juce::String filePatterns;
            bool forSaving = false;
        };

        /** Lets the user pick a file; `onChosen` receives it, or an empty file when the
            chooser was cancelled. */
        virtual void chooseFile (const FileRequest& request,
                                 std::function<void (const juce::File& chosen)> onChosen) = 0;

        /** A load or save failed: tells the user why. */
        virtual void showFailure (const juce::String& title, const juce::String& message) = 0;

        /** Opens or closes the preset browser; every listener agreed. */
        virtual void showBrowser (bool show) { juce::ignoreUnused (show); }
        virtual bool isBrowserOpen() const { return false; }

        /** The preset list was scanned again: an open browser rebuilds its entries. */
        virtual void presetListRefreshed() {}

        /** Posted after a load or a save of the file: an open browser brings the preset
            into view, what holds the bar lays itself out again and the bar repaints. */
        virtual void presetShown (const juce::File& file) { juce::ignoreUnused (file); }

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Ui)
    };

    /** The two questions, as the user sees them. */
    static Ui::Question getLoadDespiteUnsavedChangesQuestion();
    static Ui::Question getOverwriteQuestion();

    /** Asked when a name typed in the save chooser without the extension names a preset that
        exists: the chooser itself warned only about the name as typed. */
    static Ui::Question getReplaceQuestion (const juce::File& file);

    //==============================================================================
    /** Builds the manager: the preset folder is the Config's override or <user
        application data>/makerFolderName/platformName/"Presets", created when missing;
        factory presets are unpacked from the Config's archive unless the folder's
        "Factory Presets" was unpacked whole and still holds a preset (one left part-way
        is completed, see shouldUnpackFactoryPresets); the scan of the list is started. A
        Config without preparePresetFolder leaves out the folder, the unpacking and the
        scan: the list stays empty until it is refreshed.

        Without an override and a usable home folder (Quorvex::UserFolders) there is no
        preset folder: nothing is written, the list stays empty, a save and the folder's
        reveal say why through the Ui. That, a preset folder that cannot be made, or
        factory presets not all written are told through the Ui the first time the
        browser opens (getFolderProblem). */
    Presets (juce::AudioProcessor& processor, const juce::String& makerFolderName, const juce::String& platformName,
             const Config& config, const juce::String& text);

    ~Presets() override;

    //==============================================================================
    /** Adds the listener once and, whether it was new or not, calls presetLoaded,
        currentPresetWasModifiedChanged, presetChosenInBrowser (empty file) and
        currentPresetNameChanged on it, in this order. Null is ignored. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    void setUi (Ui* newUi);
    Ui* getUi() const noexcept { return ui.get(); }

    //==============================================================================
    /** The preset folder; a null File when there is none (no override, and no usable home
        folder to keep one in). */
    juce::File getPresetFolder() const { return presetFolder; }
    juce::String getFileExtension() const { return fileExtension; }
    const juce::String& getText() const noexcept { return text; }

    /** The root type of the state trees this manager's processor takes (e.g. the rack's
        "rackProcessorSaveTree"): a preset file holding another kind of tree is refused
        instead of being handed to the processor. Unset, any tree is taken. */
    void setAcceptedStateType (const juce::Identifier& type) { acceptedStateType = type; }

    /** Why presets are missing, as the user is told it (a title and a message), when the
        manager that prepared its folder found a problem: no home folder, a preset folder
        that could not be made, or factory presets not all written. Empty otherwise. */
    struct FolderProblem
    {
        juce::String title, message;
    };

    const FolderProblem& getFolderProblem() const noexcept { return folderProblem; }

    //==============================================================================
    /** Scans the preset folder and its sub-folders for preset files (as PresetFolderScan
        walks them: inside the folder's own tree only) and sorts them by full path in
        natural order (digit runs by value, case ignored). A first scan still running is
        dropped for this one. */
    void refreshPresetList();

    /** The sorted preset list, and its length; they wait for the first scan to end. */
    juce::Array<juce::File> getPresetFiles() const;
    int getNumPresets() const;

    /** The index of the current preset file in the list, or 0 when it is not there. */
    int getCurrentPresetIndex() const;

    /** The entries the next and previous arrows load: they wrap at both ends, and with the
        current preset outside the list, next gives 1 and previous the last entry. After a
        listed preset failed to load, the arrows step on from that preset instead of the
        current one, so that a damaged file does not stop them; a preset that loads or
        saves puts them back on the current preset. */
    int getNextPresetIndex() const;
    int getPreviousPresetIndex() const;

    /** Loads the entry (an index outside the list opens the load chooser), asking first
        when the current preset has unsaved changes. */
    void loadPresetAtIndex (int index);
    void loadNextPreset();
    void loadPreviousPreset();

    /** Shows the preset folder in the system's file viewer; where the system has none,
        tells the user so (with the folder's path) through the Ui, as it tells that there is
        no preset folder at all. */
    void revealPresetFolder();

    //==============================================================================
    juce::File getCurrentPresetFile() const;

    /** Sets the current preset file; the shown name follows with updateCurrentPresetName. */
    void setCurrentPresetFile (const juce::File& file);

    /** Whether the file lies in the preset folder's "Factory Presets": a factory preset, which
        a save never writes over unasked (saveOverCurrentPreset). */
    bool isFactoryPreset (const juce::File& file) const;

    /** Whether a path from outside (a saved state) may name the current preset: an
        existing file with the preset extension inside the preset folder. */
    bool isRestorablePresetFile (const juce::File& file) const;

    /** Takes the current preset back from a saved state: when the path passes
        isRestorablePresetFile, it becomes the current preset file with the stored
        marker. Returns whether it was taken. */
    bool restoreCurrentPreset (const juce::String& path, bool modified);

    /** Sets the modified marker (false while a preset is being applied) and tells the
        listeners when it changed. Any thread, real-time safe off the message thread. */
    void setCurrentPresetWasModified (bool modified);
    bool getCurrentPresetWasModified() const noexcept { return currentPresetWasModified.load(); }

    /** Whether settings were changed inside a change gesture (a user's turn of a control)
        while no preset file was current, as after the start: a load asks before it replaces
        them, as it asks before it replaces a modified preset. A loaded or saved preset clears
        it. The modified marker alone does not count here: the plug-in sets it for changes of
        its own too, the start included. */
    bool hasUnsavedChangesWithoutPreset() const noexcept { return changedWithoutPreset.load(); }

    /** Recomputes the shown name: the file name without extension, with "*" while
        modified, or "PRESETS" without a current preset file. Off the message thread the
        update is handed to it. */
    void updateCurrentPresetName();
    juce::String getCurrentPresetName() const;

    //==============================================================================
    /** Loads a preset file. The listeners are asked first (any thread); then the file is
        read now (loadImmediately, on the message thread only) or on the message thread.
        A later load asks before it discards unsaved changes (of a modified preset, or made
        while no preset was current), and a missing or empty file opens the load chooser. A file that cannot be read, or holds no preset of this
        processor, changes nothing and is reported. */
    void processLoadCurrentStateFromPreset (juce::File file, bool loadImmediately, CompletionCallback onLoaded);

    /** Writes the current state to the file, or to one picked in the save chooser when the
        file is empty. The chooser starts at the current preset when it is modified, else in
        the preset folder; for a factory preset it starts in the preset folder on the
        preset's name. A name picked without the extension gets it; when that names a preset
        that exists, the user is asked first (getReplaceQuestion). The write is atomic: on
        failure the old file stays, the marker stays and the failure is reported. Without a
        preset folder no chooser opens: the save fails, saying why. */
    void saveCurrentStateAsPreset (const juce::File& file, CompletionCallback onSaved);

    /** Saves over the current preset after asking (or as a new preset), or opens the save
        chooser when there is no current preset. A factory preset is not written over: the
        save chooser opens in the preset folder (outside "Factory Presets") on the preset's
        name, so the changes become a new preset of the user's. */
    void saveOverCurrentPreset (CompletionCallback onSaved);

    /** Hands a state tree to the processor, first completing its parameter list ("PARAMS")
        with the default values of the parameters it does not name. The processor gets a
        tree of its own: the given one is copied (with a tree receiver) or written out and
        read back (through setProcessorState). */
    void applyPresetState (juce::ValueTree& state);

    /** The same for a tree the caller gives away: with a tree receiver, the processor gets
        this very tree, without a copy. */
    void applyPresetState (juce::ValueTree&& state);

    /** Where preset states go as trees instead of bytes: a processor that reads its state
        from a tree sets it, sparing each preset a write and a read of the whole state.
        Message thread, before any preset is applied. */
    void setStateTreeReceiver (std::function<void (juce::ValueTree)> receiver);

    virtual void getProcessorState (juce::MemoryBlock& destination);
    virtual void setProcessorState (const void* data, int sizeInBytes);

    //==============================================================================
    /** Opens or closes the preset browser through the Ui once every listener agreed;
        opening scans the list again first. */
    void showPresetBrowser (bool show);
    bool isPresetBrowserOpen() const;

    //==============================================================================
    /** The modified-marker watcher: a parameter change inside an open change gesture
        marks the current preset, except while a preset is applied or saved and for
        gain-reduction meters. Any thread; real-time safe. */
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    //==============================================================================
    /** True while a preset is being applied; other code that changes parameters as part
        of a preset (e.g. the rack's latency compensation) may hold it too. */
    std::atomic<bool> isApplyingPreset { false };

    /** True while a preset file is being written. */
    std::atomic<bool> isSavingPreset { false };

    bool isApplyingPresetNow() const noexcept { return isApplyingPreset.load(); }
    bool isSavingPresetNow() const noexcept { return isSavingPreset.load(); }

    /** Whether a saved preset is loaded again at once. */
    bool reloadAfterSave = true;

    /** Whether loading over a modified preset asks first. */
    bool showLoadPresetWarning = true;

protected:
    /** Opens the stream a preset file is written through (into a temporary sibling). */
    virtual std::unique_ptr<juce::OutputStream> createPresetOutputStream (const juce::File& temporaryFile);

private:
    //==============================================================================
    void preparePresetFolder (const Config& config);
    void runLoad (const juce::File& file, bool loadImmediately, const CompletionCallback& onLoaded);
    void openLoadChooser (const CompletionCallback& onLoaded);
    bool readPreset (const juce::File& file, const CompletionCallback& onLoaded);
    bool writePreset (const juce::File& file, const CompletionCallback& onSaved, bool reportFailures);
    void askBeforeReplacing (const juce::File& target, const CompletionCallback& onSaved);
    void postPresetShown (const juce::File& file);
    void reportFailure (const juce::String& title, const juce::String& message);

    void pollPendingWork();
    void takeScannedList (bool waitForIt) const;
    int getSteppingOrigin() const;
    bool isGainReductionMeter (int parameterIndex) const;
    static bool isUsablePresetFile (const juce::File& file);
    void completeParameterList (juce::ValueTree& state);
    void handOverState (juce::ValueTree& state, bool given);
    bool isOnMessageThread() const noexcept;
    void rememberMessageThread();

    //==============================================================================
    juce::AudioProcessor& processor;
    std::function<void (juce::ValueTree)> stateTreeReceiver;
    juce::File presetFolder;
    juce::String fileExtension, platformName;
    juce::Identifier acceptedStateType;

    mutable juce::SpinLock currentPresetFileLock;
    juce::File currentPresetFile;

    /** The last file that failed to load since the current preset was set (under
        currentPresetFileLock): where the arrows step on from. */
    juce::File failedPresetFile;

    /** What the audio side knows of the current file: set, existing, not a folder. */
    std::atomic<bool> currentPresetFileIsUsable { false };

    std::atomic<bool> currentPresetWasModified { false };
    std::atomic<bool> changedWithoutPreset { false };
    std::atomic<int> openGestureCount { 0 };

    /** The message thread, once known (the constructor or the timer ran on it). */
    std::atomic<juce::Thread::ThreadID> messageThreadId { nullptr };

    /** Handed from other threads to the message thread (the timer). */
    std::atomic<bool> markerChangePending { false }, nameUpdatePending { false };
    bool markerToldToListeners = false;

    mutable juce::CriticalSection nameLock;
    juce::String currentPresetName;

    mutable juce::CriticalSection presetListLock;
    mutable juce::Array<juce::File> presetFiles;

    /** The first scan of the list, on a thread of its own until its list is taken
        (under presetListLock). */
    class ListScan;
    mutable std::unique_ptr<ListScan> pendingScan;

    /** A list taken from the first scan that the Ui has not heard of yet. */
    mutable std::atomic<bool> listRefreshUntold { false };

    juce::String text;
    bool keepXmlPresets = false;

    FolderProblem folderProblem;
    bool folderProblemTold = false;

    juce::WeakReference<Ui> ui;
    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> listeners;

    /** Polls, on the message thread's common tick, for work other threads left. */
    Quorvex::Platform::CommonTickClient pollTick { [this] { pollPendingWork(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (Presets)
    JUCE_DECLARE_NON_COPYABLE (Presets)
};

} // namespace NubPresetMenu
