/*
 * Keeps a plug-in's preset list, its current preset and the marker for unsaved changes, and moves
 * the processor's state to and from preset files. A load asks the listeners first, then goes
 * through runLoad and readPreset into the processor; a save ends in writePreset, which scans the
 * folder again and makes the new file current. Questions and file choosers belong to the Ui, whose
 * answers come back through callbacks that hold weak references. Parameter changes may arrive on
 * other threads, so they set atomics there, and pollPendingWork tells the listeners later on the
 * message thread. The list, the name and the current file each have a lock of their own.
 */
#include "presets/Presets.h"

#include "core/Identifiers.h"
#include "core/TreeStreams.h"
#include "core/UserFolders.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetFile.h"
#include "presets/PresetFolderScan.h"

namespace
{
// A parameter entry that the apply routine adds names its parameter under "id".
const juce::Identifier parameterEntryId { "id" };

// Stands in for the name while the current file is not usable. The constructor sets it too, so a
// first update without a preset finds no change and stays silent.
const juce::String noPresetName ("PRESETS");
const juce::String loadFailedTitle ("Preset Not Loaded");
const juce::String saveFailedTitle ("Preset Not Saved");
const juce::String noPresetFolderTitle ("Presets Not Available");
const juce::String noHomeMessage ("There is no usable home folder (HOME) to keep presets in, so presets cannot be "
                                  "saved or listed. The plug-in plays as usual, and the host keeps its settings "
                                  "with the session.");
}

namespace NubPresetMenu
{

// Spaces and hyphens go, the rest becomes lower case: "My Synth-2" gives ".mysynth2preset". The
// leading dot belongs to the result, since callers append it to names and put "*" in front of it
// as a chooser pattern.
juce::String makePresetFileExtension (const juce::String& platformName)
{
    return "." + platformName.removeCharacters (" ").removeCharacters ("-").toLowerCase() + "preset";
}

// The order of the buttons matters: runLoad goes ahead on result 1, the first button, and takes
// any other result as a refusal.
Presets::Ui::Question Presets::getLoadDespiteUnsavedChangesQuestion()
{
    return { "Load Preset?", "Loading will discard any unsaved changes!", { "Yes", "No" } };
}

// saveOverCurrentPreset reads result 1 as overwrite and 2 as a save under a new name. Other
// results end the save without a callback.
Presets::Ui::Question Presets::getOverwriteQuestion()
{
    return { "Overwrite Preset?",
             "Do you want to overwrite the currently selected preset?",
             { "Yes", "New Preset", "Cancel" } };
}

//==============================================================================
/** A scan of the preset folder on a thread of its own. */
class Presets::ListScan : private juce::Thread
{
public:
    // The folder and extension are copied, so the scan never reads the owner's members. The thread
    // starts in the body, when the members that run() uses have been built.
    ListScan (const juce::File& folderToScan, const juce::String& extensionToFind)
        : juce::Thread ("Preset List Scan"),
          folder (folderToScan),
          extension (extensionToFind)
    {
        // Without a thread the scan runs here: slower to create, but the list is whole.
        if (! startThread (juce::Thread::Priority::low))
            run();
    }

    ~ListScan() override
    {
        // The walk asks before every entry whether to stop.
        signalThreadShouldExit();
        // No time limit: the thread writes into members of this object, so it has to be over
        // before they are destroyed.
        waitForThreadToExit (-1);
    }

    // Lets the poll find out without blocking whether takeList() would have to wait.
    bool hasFinished() const noexcept { return finished.load(); }

    /** The sorted list; waits for the scan to end first. */
    juce::Array<juce::File> takeList()
    {
        // Returns at once if the scan ran in the constructor, as there is no thread to wait for
        // then.
        waitForThreadToExit (-1);
        // The list is moved out, so it can be taken once; takeScannedList drops the scan right
        // after.
        return std::move (found);
    }

private:
    void run() override
    {
        auto files = PresetFolderScan::findPresetFiles (folder, extension, [this] { return threadShouldExit(); });
        PresetFolderScan::sortNaturally (files);
        // The list is stored before the flag is raised. The other way round, a reader that saw
        // hasFinished() could take a list that is still being written.
        found = std::move (files);
        finished = true;
    }

    const juce::File folder;
    const juce::String extension;
    juce::Array<juce::File> found;
    std::atomic<bool> finished { false };
};

//==============================================================================
Presets::Presets (juce::AudioProcessor& p, const juce::String& makerFolderName, const juce::String& platformNameToUse,
                  const Config& config, const juce::String& textToKeep)
    : processor (p),
      platformName (platformNameToUse)
{
    // Without an override and without a user data folder, presetFolder stays an empty File. The
    // other methods take that as "no place for presets" and test for it before they build paths
    // from it.
    if (config.presetFolderOverride.isNotEmpty())
        presetFolder = juce::File (config.presetFolderOverride);
    else if (const auto userData = Quorvex::UserFolders::getApplicationDataFolder(); userData != juce::File())
        presetFolder = userData.getChildFile (makerFolderName).getChildFile (platformName).getChildFile ("Presets");

    // Has to be settled before the folder is prepared and scanned, as both steps look for files by
    // this extension.
    fileExtension = config.fileExtensionOverride.isNotEmpty() ? config.fileExtensionOverride
                                                              : makePresetFileExtension (platformName);

    if (config.preparePresetFolder)
        preparePresetFolder (config);

    text = textToKeep.isNotEmpty() ? textToKeep : config.fallbackText;
    keepXmlPresets = config.keepXmlPresets;

    // If the constructor runs on another thread the id stays null, and isOnMessageThread() answers
    // no until the first poll fills it in.
    rememberMessageThread();
    processor.addListener (this);

    // Starts after the factory presets are unpacked, so that the first list holds them. Without
    // preparePresetFolder there is no first scan, and the list stays empty until
    // refreshPresetList() is called.
    if (config.preparePresetFolder)
        pendingScan = std::make_unique<ListScan> (presetFolder, fileExtension);

    // Nobody listens yet: the name is set, not announced.
    currentPresetName = noPresetName;

    pollTick.start();
}

// Problems are put into folderProblem rather than shown, because no Ui can be set during
// construction. showPresetBrowser tells them later.
void Presets::preparePresetFolder (const Config& config)
{
    if (presetFolder == juce::File())
    {
        folderProblem = { noPresetFolderTitle, noHomeMessage };
        return;
    }

    if (! presetFolder.isDirectory())
    {
        if (const auto made = presetFolder.createDirectory(); made.failed())
        {
            folderProblem = { noPresetFolderTitle, "The preset folder \"" + presetFolder.getFullPathName()
                                                       + "\" could not be made: " + made.getErrorMessage()
                                                       + " Presets cannot be saved or listed." };
            return;
        }
    }

    // Without usable zip data the folder is left as it is. The size test also protects the cast
    // below, which would turn a negative size into a huge one.
    if (config.factoryPresetsZipData == nullptr || config.factoryPresetsZipSize <= 0
        || ! shouldUnpackFactoryPresets (presetFolder, fileExtension))
        return;

    const auto unpacked =
        extractFactoryPresets (config.factoryPresetsZipData, (size_t) config.factoryPresetsZipSize, presetFolder);

    if (unpacked.failed())
        folderProblem = { "Factory Presets Incomplete",
                          "Not every factory preset could be written into \""
                              + presetFolder.getChildFile (factoryPresetsFolderName).getFullPathName() + "\". "
                              + unpacked.getErrorMessage()
                              + " The missing ones are written the next time the plug-in starts and can write them." };
}

Presets::~Presets()
{
    // The poll stops first, so that it cannot work on members that are being taken apart.
    pollTick.stop();

    {
        const juce::ScopedLock sl (presetListLock);
        // Blocks until the scan thread has ended.
        pendingScan.reset();
    }
    processor.removeListener (this);
    listeners.clear();
    // Turns the weak references held by posted messages, open questions and choosers into null, so
    // a late answer does nothing.
    masterReference.clear();
}

//==============================================================================
void Presets::addListener (Listener* listener)
{
    if (listener == nullptr)
        return;

    listeners.add (listener);

    // A new listener is told the present state at once, so it need not query it or wait for the
    // next change. The empty file stands for no choice in the browser.
    listener->presetLoaded (getCurrentPresetFile());
    listener->currentPresetWasModifiedChanged (currentPresetWasModified.load());
    listener->presetChosenInBrowser (juce::File());
    listener->currentPresetNameChanged (getCurrentPresetName());
}

void Presets::removeListener (Listener* listener) { listeners.remove (listener); }

// May be null: each use of ui checks for that, and the work that needs an answer from the user
// then ends as if cancelled or goes on without asking.
void Presets::setUi (Ui* newUi) { ui = newUi; }

//==============================================================================
void Presets::refreshPresetList()
{
    // Unlike the first scan, this one runs on the calling thread with the lock held. The list is
    // therefore complete on return, and readers on other threads wait for it meanwhile.
    const juce::ScopedLock sl (presetListLock);

    // This scan replaces the first one, should that still be running.
    pendingScan.reset();

    presetFiles = PresetFolderScan::findPresetFiles (presetFolder, fileExtension);
    PresetFolderScan::sortNaturally (presetFiles);

    if (auto* u = ui.get())
        u->presetListRefreshed();
}

// With waitForIt the caller blocks until a running scan ends, which the readers of the list need
// for a whole answer. The poll passes false and takes the list just when it is ready.
void Presets::takeScannedList (bool waitForIt) const
{
    // Called with presetListLock held.
    if (pendingScan == nullptr || ! (waitForIt || pendingScan->hasFinished()))
        return;

    presetFiles = pendingScan->takeList();
    pendingScan.reset();
    // The Ui is not told here, since a reader may be on any thread and holds the lock; the next
    // poll does it.
    listRefreshUntold = true;
}

juce::Array<juce::File> Presets::getPresetFiles() const
{
    // The copy is made under the lock, so the caller's array stays as it is when a later scan
    // replaces the list.
    const juce::ScopedLock sl (presetListLock);
    takeScannedList (true);
    return presetFiles;
}

int Presets::getNumPresets() const
{
    const juce::ScopedLock sl (presetListLock);
    takeScannedList (true);
    return presetFiles.size();
}

int Presets::getCurrentPresetIndex() const
{
    const auto current = getCurrentPresetFile();
    const juce::ScopedLock sl (presetListLock);
    takeScannedList (true);
    // indexOf gives -1 for a preset that is not listed, which becomes 0. A result of 0 therefore
    // does not prove that the first preset is the current one.
    return juce::jmax (0, presetFiles.indexOf (current));
}

// After a failed load, stepping counts from the file that failed, or it would get stuck there.
// With preset 2 current and 3 unreadable, "next" tries 3 and fails; the following "next" then
// gives 4 and not 3 again.
int Presets::getSteppingOrigin() const
{
    const auto failed = [this] {
        const juce::SpinLock::ScopedLockType fl (currentPresetFileLock);
        return failedPresetFile;
    }();

    const juce::ScopedLock sl (presetListLock);
    takeScannedList (true);

    if (failed != juce::File())
        if (const auto index = presetFiles.indexOf (failed); index >= 0)
            return index;

    // Takes presetListLock a second time on this thread, which works because juce::CriticalSection
    // is re-entrant.
    return getCurrentPresetIndex();
}

int Presets::getNextPresetIndex() const
{
    const juce::ScopedLock sl (presetListLock);
    // Wraps at the end: with 5 presets, origin 4 gives 5 % 5 = 0. An empty list divides by 1
    // instead of 0 and also gives 0.
    return (getSteppingOrigin() + 1) % juce::jmax (presetFiles.size(), 1);
}

int Presets::getPreviousPresetIndex() const
{
    const juce::ScopedLock sl (presetListLock);
    auto index = getSteppingOrigin();

    // Wraps at the start: with 5 presets, origin 0 becomes 5 and the result is 4. An empty list
    // gives 1 - 1 = 0.
    if (index <= 0)
        index = juce::jmax (presetFiles.size(), 1);

    return index - 1;
}

void Presets::loadPresetAtIndex (int index)
{
    const juce::ScopedLock sl (presetListLock);
    takeScannedList (true);
    // An index outside the list, such as 0 in an empty one, becomes an empty file, for which
    // runLoad opens the chooser. As the load is not immediate it is posted, and so does not run
    // under this lock.
    processLoadCurrentStateFromPreset (
        juce::isPositiveAndBelow (index, presetFiles.size()) ? presetFiles.getReference (index) : juce::File(), false,
        nullptr);
}

void Presets::loadNextPreset() { loadPresetAtIndex (getNextPresetIndex()); }

void Presets::loadPreviousPreset() { loadPresetAtIndex (getPreviousPresetIndex()); }

namespace
{
    /** Whether the system has a program that shows a folder's files. On Linux that is the
        desktop's handler of folders, asked through xdg-utils (a bounded wait); a system
        without one opens nothing when asked, and says nothing either. */
    bool systemShowsFolders()
    {
#if JUCE_LINUX || JUCE_BSD
        juce::ChildProcess query;

        if (! query.start (juce::StringArray { "xdg-mime", "query", "default", "inode/directory" },
                           juce::ChildProcess::wantStdOut))
            return false;

        // Waits before reading, since reading the output blocks until the process closes it and
        // has no time limit. This can hold up the caller for three seconds.
        if (! query.waitForProcessToFinish (3000))
        {
            query.kill();
            return false;
        }

        // Both tests are needed: a query may end without an error and still print nothing, which
        // means that no handler is set.
        return query.getExitCode() == 0 && query.readAllProcessOutput().trim().isNotEmpty();
#else
        return true;
#endif
    }
}

void Presets::revealPresetFolder()
{
    if (presetFolder == juce::File())
    {
        reportFailure (noPresetFolderTitle, noHomeMessage);
        return;
    }

    if (systemShowsFolders())
    {
        presetFolder.revealToUser();
        return;
    }

    reportFailure ("No File Manager",
                   "This system has no file manager to show the preset folder in. Your presets are in:\n\n"
                       + presetFolder.getFullPathName());
}

//==============================================================================
juce::File Presets::getCurrentPresetFile() const
{
    const juce::SpinLock::ScopedLockType sl (currentPresetFileLock);
    return currentPresetFile;
}

// Neither the marker nor the displayed name is touched here; callers set those afterwards.
void Presets::setCurrentPresetFile (const juce::File& file)
{
    {
        const juce::SpinLock::ScopedLockType sl (currentPresetFileLock);
        currentPresetFile = file;
        // A new current preset ends the detour in getSteppingOrigin, so stepping counts from the
        // current file again.
        failedPresetFile = juce::File();
    }

    // Asks the file system now and keeps the answer in an atomic, which
    // audioProcessorParameterChanged can read on any thread.
    currentPresetFileIsUsable = isUsablePresetFile (file);

    // Changes made without a preset now belong to this one (a save) or are gone (a load).
    if (file.getFullPathName().isNotEmpty())
        changedWithoutPreset = false;
}

bool Presets::isFactoryPreset (const juce::File& file) const
{
    // isAChildOf looks at all levels, so a preset in a subfolder of the factory folder counts as
    // well.
    return presetFolder != juce::File() && file.isAChildOf (presetFolder.getChildFile (factoryPresetsFolderName));
}

bool Presets::isUsablePresetFile (const juce::File& file)
{
    return file.getFullPathName().isNotEmpty() && file.existsAsFile();
}

bool Presets::isRestorablePresetFile (const juce::File& file) const
{
    // A path from a saved state is outside input, and the current preset is where the
    // next save goes: only a preset file inside the preset folder is taken.
    return isUsablePresetFile (file) && presetFolder != juce::File() && file.isAChildOf (presetFolder)
        && file.getFileName().endsWithIgnoreCase (fileExtension);
}

// Takes over which preset is current and whether it was changed, without reading the file: its
// settings are not applied. A refused path leaves everything as it was and returns false.
bool Presets::restoreCurrentPreset (const juce::String& path, bool modified)
{
    // Tested before the File is built, because juce::File expects an absolute path.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return false;

    const juce::File file (path);

    if (! isRestorablePresetFile (file))
        return false;

    setCurrentPresetFile (file);
    updateCurrentPresetName();
    setCurrentPresetWasModified (modified);
    return true;
}

//==============================================================================
bool Presets::isOnMessageThread() const noexcept
{
    // JUCE's own test takes a lock; the id remembered from the message thread does not.
    const auto id = messageThreadId.load();
    // While the id is unknown the answer is no. Callers then leave their news to the poll, which
    // is later but does not call listeners on a wrong thread.
    return id != nullptr && id == juce::Thread::getCurrentThreadId();
}

void Presets::rememberMessageThread()
{
    if (auto* manager = juce::MessageManager::getInstanceWithoutCreating())
        if (manager->isThisTheMessageThread())
            messageThreadId = juce::Thread::getCurrentThreadId();
}

// Can be called on any thread. The new value is visible at once; the listeners hear of it here or,
// from another thread, at the next poll.
void Presets::setCurrentPresetWasModified (bool modified)
{
    if (modified == currentPresetWasModified.load())
        return;

    // While a preset is being applied, a request to mark is stored as unmarked: changes that the
    // load itself causes are not the user's.
    const auto stored = modified && ! isApplyingPreset.load();
    currentPresetWasModified = stored;

    if (! isOnMessageThread())
    {
        // Only atomics here: this may be the audio thread. The timer tells the listeners.
        markerChangePending = true;
        return;
    }

    // Remembered so that the poll does not announce the same value again.
    markerToldToListeners = stored;
    listeners.call ([stored] (Listener& l) { l.currentPresetWasModifiedChanged (stored); });
    // The name carries the asterisk, so it has to follow the marker. The next poll brings it up to
    // date.
    nameUpdatePending = true;
}

void Presets::updateCurrentPresetName()
{
    if (! isOnMessageThread())
    {
        nameUpdatePending = true;
        return;
    }

    const auto file = getCurrentPresetFile();
    const auto usable = isUsablePresetFile (file);
    // Also renews the cached answer. A current file deleted in the meantime is noticed here, and
    // the name falls back to noPresetName.
    currentPresetFileIsUsable = usable;

    // "Warm Pad" with unsaved changes is shown as "Warm Pad*".
    const auto name =
        usable ? file.getFileNameWithoutExtension() + (currentPresetWasModified.load() ? "*" : "") : noPresetName;

    {
        // Released before the listeners are called, so that a slow listener does not hold up
        // getCurrentPresetName() on another thread.
        const juce::ScopedLock sl (nameLock);

        if (name == currentPresetName)
            return;

        currentPresetName = name;
    }

    listeners.call ([&name] (Listener& l) { l.currentPresetNameChanged (name); });
}

juce::String Presets::getCurrentPresetName() const
{
    const juce::ScopedLock sl (nameLock);
    return currentPresetName;
}

void Presets::pollPendingWork()
{
    // Renewed at each poll, which also covers an object constructed on another thread.
    messageThreadId = juce::Thread::getCurrentThreadId();

    {
        // A reader on another thread may hold the list while it waits for the scan.
        const juce::ScopedTryLock sl (presetListLock);

        if (sl.isLocked())
            takeScannedList (false);
    }

    if (listRefreshUntold.exchange (false))
        if (auto* u = ui.get())
            u->presetListRefreshed();

    // The flag is cleared before the marker is read. A change that comes in between raises it
    // again and is handled at the next poll instead of being lost.
    if (markerChangePending.exchange (false))
    {
        const auto marker = currentPresetWasModified.load();

        // A marker that went on and off again between two polls needs no call.
        if (marker != markerToldToListeners)
        {
            markerToldToListeners = marker;
            listeners.call ([marker] (Listener& l) { l.currentPresetWasModifiedChanged (marker); });
        }

        nameUpdatePending = true;
    }

    // Comes last, because the marker step above may ask for a new name; both then change in the
    // same poll.
    if (nameUpdatePending.exchange (false))
        updateCurrentPresetName();
}

//==============================================================================
void Presets::processLoadCurrentStateFromPreset (juce::File file, bool loadImmediately, CompletionCallback onLoaded)
{
    bool allowed = true;

    // One refusal is enough, but the remaining listeners are still asked. A refused load ends here
    // without calling onLoaded, which the listeners were given along with the file.
    listeners.call ([&] (Listener& l) {
        if (! l.shouldLoadPreset (file, loadImmediately, onLoaded))
            allowed = false;
    });

    if (! allowed)
        return;

    // Captures copies and a weak reference, since the posted load may run after the caller has
    // returned or this object is gone.
    auto load = [weakThis = juce::WeakReference<Presets> (this), file, loadImmediately, onLoaded] {
        if (auto* self = weakThis.get())
            self->runLoad (file, loadImmediately, onLoaded);
    };

    // An immediate load is complete, or has failed, when this method returns. The other kind is
    // posted, and without a message manager it is dropped.
    if (loadImmediately)
        load();
    else if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::MessageManager::callAsync (std::move (load));
}

void Presets::runLoad (const juce::File& file, bool loadImmediately, const CompletionCallback& onLoaded)
{
    // For a missing file, a user's request turns into a choice of another file, while an immediate
    // load must not open a window and fails instead.
    if (file.getFullPathName().isEmpty() || ! file.exists())
    {
        if (loadImmediately)
            readPreset (file, onLoaded); // fails, and says why
        else
            openLoadChooser (onLoaded);

        return;
    }

    auto* u = ui.get();
    // Without a usable current preset the marker is not set by parameter changes; those are noted
    // in changedWithoutPreset, so that is the flag to ask.
    const auto unsavedChanges =
        isUsablePresetFile (getCurrentPresetFile()) ? currentPresetWasModified.load() : changedWithoutPreset.load();

    // Without a Ui, or when loading immediately, unsaved changes are replaced without a question.
    if (u != nullptr && ! loadImmediately && showLoadPresetWarning && unsavedChanges)
    {
        u->askQuestion (getLoadDespiteUnsavedChangesQuestion(),
                        [weakThis = juce::WeakReference<Presets> (this), file, onLoaded] (int result) {
                            if (auto* self = weakThis.get())
                                if (result == 1)
                                    self->readPreset (file, onLoaded);
                        });
        return;
    }

    readPreset (file, onLoaded);
}

void Presets::openLoadChooser (const CompletionCallback& onLoaded)
{
    auto* u = ui.get();

    if (u == nullptr)
        return; // as if cancelled: no callback

    const auto current = getCurrentPresetFile();
    // Starts at the current preset if it has unsaved changes, otherwise at the preset folder.
    const auto start = isUsablePresetFile (current) && currentPresetWasModified.load() ? current : presetFolder;

    u->chooseFile ({ "Load Preset", start, "*" + fileExtension, false },
                   [weakThis = juce::WeakReference<Presets> (this), onLoaded] (const juce::File& chosen) {
                       if (auto* self = weakThis.get())
                           if (chosen != juce::File())
                               self->readPreset (chosen, onLoaded);
                   });
}

bool Presets::readPreset (const juce::File& file, const CompletionCallback& onLoaded)
{
    // Set for the whole load, so that parameter changes caused by it do not mark the preset as
    // modified. Each way out has to clear it.
    isApplyingPreset = true;

    PresetFileContent content;
    auto result = readPresetFile (file, content);

    // A readable file may still hold another kind of tree. The type is tested just when
    // acceptedStateType has been set.
    if (result.wasOk() && acceptedStateType.isValid() && ! content.state.hasType (acceptedStateType))
        result = juce::Result::fail ("It holds no " + platformName + " preset.");

    if (result.failed())
    {
        {
            const juce::SpinLock::ScopedLockType sl (currentPresetFileLock);
            // Kept for getSteppingOrigin. The processor's state and the current preset are
            // unchanged at this point, as nothing has been applied yet.
            failedPresetFile = file;
        }

        isApplyingPreset = false;
        reportFailure (loadFailedTitle,
                       "\"" + file.getFileName() + "\" could not be loaded. " + result.getErrorMessage());

        if (onLoaded != nullptr)
            onLoaded (false, {});

        return false;
    }

    applyPresetState (content.state);
    // applyPresetState clears the flag when it ends, but the load is not over yet.
    isApplyingPreset = true;

    // An XML preset is written again in the binary form. Should that fail, the preset is
    // loaded all the same and its file stays as it was: nothing to tell the user.
    if (content.storedAsXml && ! keepXmlPresets)
    {
        // Writes what the processor now reports, so it has to come after the state is applied.
        // With reloadAfterSave this reads the file once more, which is why the flag is set again
        // below.
        writePreset (file, nullptr, false);
        isApplyingPreset = true;
    }

    setCurrentPresetFile (file);
    setCurrentPresetWasModified (false);

    // Still under isApplyingPreset, so parameter changes made inside the callback do not mark the
    // fresh preset.
    if (onLoaded != nullptr)
        onLoaded (true, file);

    postPresetShown (file);
    isApplyingPreset = false;

    listeners.call ([&file] (Listener& l) { l.presetLoaded (file); });
    updateCurrentPresetName();
    return true;
}

//==============================================================================
void Presets::saveCurrentStateAsPreset (const juce::File& file, CompletionCallback onSaved)
{
    // A given file is written without any question; asking is up to the caller.
    if (file != juce::File())
    {
        writePreset (file, onSaved, true);
        return;
    }

    auto* u = ui.get();

    if (u == nullptr)
    {
        if (onSaved != nullptr)
            onSaved (false, {}); // as if cancelled

        return;
    }

    // Without a home there is no folder to save into, nor to list a saved preset from.
    if (presetFolder == juce::File())
    {
        reportFailure (saveFailedTitle, noHomeMessage);

        if (onSaved != nullptr)
            onSaved (false, {});

        return;
    }

    const auto current = getCurrentPresetFile();
    auto start = current;

    // The chooser starts at the current file if it is the user's own, still exists and has
    // changes. Otherwise it starts in the preset folder.
    if (isFactoryPreset (current) || ! (isUsablePresetFile (current) && currentPresetWasModified.load()))
    {
        if (! presetFolder.isDirectory())
            presetFolder.createDirectory();

        // The user's presets go into the preset folder itself; a factory preset's changes
        // start there under the preset's name.
        start = isFactoryPreset (current) ? presetFolder.getChildFile (current.getFileName()) : presetFolder;
    }

    u->chooseFile ({ "Save Preset", start, "*" + fileExtension, true }, [weakThis = juce::WeakReference<Presets> (this),
                                                                         onSaved] (const juce::File& chosen) {
        auto* self = weakThis.get();

        if (self == nullptr)
            return;

        if (chosen == juce::File())
        {
            // A cancelled save reports false, unlike a cancelled load, which calls nothing.
            if (onSaved != nullptr)
                onSaved (false, {});

            return;
        }

        // A name typed without the extension would not be listed.
        const auto named = chosen.getFileName().endsWithIgnoreCase (self->fileExtension);
        // The extension is added to the whole name and replaces nothing: "Lead.v2" becomes
        // "Lead.v2.mysynth2preset" if that is the extension. Upper or lower case makes no
        // difference to the test.
        const auto target = named ? chosen : chosen.getSiblingFile (chosen.getFileName() + self->fileExtension);

        // The chooser warned only about the name as typed: a preset of the
        // extended name is not written over unasked.
        if (! named && target.exists())
        {
            self->askBeforeReplacing (target, onSaved);
            return;
        }

        self->writePreset (target, onSaved, true);
    });
}

Presets::Ui::Question Presets::getReplaceQuestion (const juce::File& file)
{
    return { "Overwrite Preset?",
             "A preset named \"" + file.getFileNameWithoutExtension()
                 + "\" exists already. Do you want to overwrite it?",
             { "Yes", "Cancel" } };
}

void Presets::askBeforeReplacing (const juce::File& target, const CompletionCallback& onSaved)
{
    auto* u = ui.get();

    // The Ui may have gone while the chooser was open. Without anyone to ask, the existing file is
    // kept.
    if (u == nullptr)
    {
        if (onSaved != nullptr)
            onSaved (false, {});

        return;
    }

    u->askQuestion (getReplaceQuestion (target),
                    [weakThis = juce::WeakReference<Presets> (this), target, onSaved] (int result) {
                        if (auto* self = weakThis.get())
                        {
                            if (result == 1)
                                self->writePreset (target, onSaved, true);
                            else if (onSaved != nullptr)
                                onSaved (false, {});
                        }
                    });
}

void Presets::saveOverCurrentPreset (CompletionCallback onSaved)
{
    const auto current = getCurrentPresetFile();
    auto* u = ui.get();

    // A factory preset stays as it came: the save becomes a new preset of the user's,
    // so that no click on the question's default button can write over it.
    if (isFactoryPreset (current))
    {
        // The empty file leads to the chooser, which suggests the preset folder and the same file
        // name.
        saveCurrentStateAsPreset ({}, onSaved);
        return;
    }

    // With nobody to ask, a usable preset is written over directly. A current file that was
    // deleted is written again at its old path, and with no current preset the chooser opens.
    if (u == nullptr || ! isUsablePresetFile (current))
    {
        saveCurrentStateAsPreset (current, onSaved);
        return;
    }

    u->askQuestion (getOverwriteQuestion(), [weakThis = juce::WeakReference<Presets> (this), onSaved] (int result) {
        auto* self = weakThis.get();

        if (self == nullptr)
            return;

        if (result == 1)
        {
            // Fetched again, because the current preset may have changed or vanished while the
            // question was open.
            const auto file = self->getCurrentPresetFile();

            if (isUsablePresetFile (file))
                self->saveCurrentStateAsPreset (file, onSaved);
        }
        else if (result == 2)
        {
            self->saveCurrentStateAsPreset (juce::File(), onSaved);
        }
    });
}

bool Presets::writePreset (const juce::File& file, const CompletionCallback& onSaved, bool reportFailures)
{
    if (file.getFullPathName().isEmpty())
    {
        if (onSaved != nullptr)
            onSaved (false, {});

        return false;
    }

    // Keeps parameter changes reported during the save from setting the marker.
    isSavingPreset = true;

    juce::MemoryBlock bytes;
    getProcessorState (bytes);
    // The bytes are turned back into a tree so that listeners can add to it before it is written.
    auto state = Quorvex::readTreeFromBytes (bytes.getData(), (int) bytes.getSize());

    auto result = juce::Result::ok();

    if (! state.isValid())
    {
        result = juce::Result::fail ("The current settings could not be read.");
    }
    else
    {
        listeners.call ([&] (Listener& l) { l.onBeforePresetSave (file, state); });
        result = writePresetFile (file, state, [this] (const juce::File& f) { return createPresetOutputStream (f); });
    }

    // Covers both an unreadable state and a failed write; neither changes the current preset or
    // the list.
    if (result.failed())
    {
        // The old file, if any, is as it was, and so is the marker: nothing was saved.
        isSavingPreset = false;

        if (reportFailures)
            reportFailure (saveFailedTitle, "\"" + file.getFileName() + "\" could not be saved. "
                                                + result.getErrorMessage() + " Nothing was overwritten.");

        if (onSaved != nullptr)
            onSaved (false, {});

        return false;
    }

    // Done before the file becomes current, so that callbacks and listeners asking for its index
    // find it in the list.
    refreshPresetList();

    if (reloadAfterSave)
    {
        // readPreset then sets the current file and calls onSaved, which is why the other branch
        // does these things itself.
        processLoadCurrentStateFromPreset (file, true, onSaved);
    }
    else
    {
        setCurrentPresetFile (file);

        if (onSaved != nullptr)
            onSaved (true, file);

        postPresetShown (file);
    }

    // isSavingPreset is still set here, so a parameter change arriving now does not bring the
    // marker back by itself.
    setCurrentPresetWasModified (false);
    isSavingPreset = false;
    updateCurrentPresetName();
    return true;
}

std::unique_ptr<juce::OutputStream> Presets::createPresetOutputStream (const juce::File& temporaryFile)
{
    return std::make_unique<juce::FileOutputStream> (temporaryFile, 16384);
}

void Presets::postPresetShown (const juce::File& file)
{
    // Posted, so the Ui hears of the preset after the running load or save has finished, and on
    // the message thread whoever called.
    juce::MessageManager::callAsync ([weakThis = juce::WeakReference<Presets> (this), file] {
        if (auto* self = weakThis.get())
            if (auto* u = self->ui.get())
                u->presetShown (file);
    });
}

// Without a Ui the message is dropped; callers still learn of the failure from the return value or
// their callback.
void Presets::reportFailure (const juce::String& title, const juce::String& message)
{
    if (auto* u = ui.get())
        u->showFailure (title, message);
}

//==============================================================================
void Presets::applyPresetState (juce::ValueTree& state) { handOverState (state, false); }

// The caller gives the tree away: a receiver gets the very nodes, while the overload above keeps
// the caller's tree apart by a copy.
void Presets::applyPresetState (juce::ValueTree&& state) { handOverState (state, true); }

void Presets::setStateTreeReceiver (std::function<void (juce::ValueTree)> receiver)
{
    stateTreeReceiver = std::move (receiver);
}

void Presets::handOverState (juce::ValueTree& state, bool given)
{
    isApplyingPreset = true;
    completeParameterList (state);

    if (stateTreeReceiver != nullptr)
    {
        // A ValueTree is a handle to shared data, so passing it on without createCopy() would let
        // the receiver change the caller's tree.
        stateTreeReceiver (given ? state : state.createCopy());
    }
    else
    {
        juce::MemoryOutputStream stream;
        state.writeToStream (stream);
        setProcessorState (stream.getData(), (int) stream.getDataSize());
    }

    // Cleared even if it was set on entry, so a caller that is not done yet has to set it again,
    // as readPreset does.
    isApplyingPreset = false;
}

// Adds the default of each ranged parameter that the state does not mention. Otherwise such a
// parameter might keep its value from the previous preset, and the sound would depend on what was
// loaded before.
void Presets::completeParameterList (juce::ValueTree& state)
{
    // The parameter list may be the root itself or a direct child of it. A state with neither is
    // passed on unchanged.
    auto params =
        state.hasType (Quorvex::Ids::State::params) ? state : state.getChildWithName (Quorvex::Ids::State::params);

    if (! params.isValid())
        return;

    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr || ranged->getParameterID().isEmpty())
            continue;

        const auto id = ranged->getParameterID();

        // A value that the preset does hold is never replaced.
        if (params.getChildWithProperty (parameterEntryId, id).isValid())
            continue;

        juce::ValueTree entry (Quorvex::Ids::State::param);
        entry.setProperty (parameterEntryId, id, nullptr);
        // Stored in the parameter's own units: in a linear range from 0 to 10, a normalised
        // default of 0.5 is written as 5.
        entry.setProperty (Quorvex::Ids::State::value, (double) ranged->convertFrom0to1 (ranged->getDefaultValue()),
                           nullptr);
        params.appendChild (entry, nullptr);
    }
}

void Presets::getProcessorState (juce::MemoryBlock& destination) { processor.getStateInformation (destination); }

void Presets::setProcessorState (const void* data, int sizeInBytes)
{
    processor.setStateInformation (data, sizeInBytes);
}

//==============================================================================
void Presets::showPresetBrowser (bool show)
{
    bool allowed = true;

    listeners.call ([&] (Listener& l) {
        if (! l.canShowPresetBrowser (show))
            allowed = false;
    });

    // Happens even if a listener refused, and before the browser is shown, so that it opens on the
    // present files.
    if (show)
        refreshPresetList();

    if (! allowed)
        return;

    if (auto* u = ui.get())
    {
        u->showBrowser (show);

        // Once a session: why presets are missing, where the user looks for them.
        if (show && folderProblem.title.isNotEmpty() && ! folderProblemTold)
        {
            // Set just when there is a Ui to tell, so without one the message waits for a later
            // opening.
            folderProblemTold = true;
            u->showFailure (folderProblem.title, folderProblem.message);
        }
    }
}

bool Presets::isPresetBrowserOpen() const
{
    auto* u = ui.get();
    return u != nullptr && u->isBrowserOpen();
}

//==============================================================================
bool Presets::isGainReductionMeter (int parameterIndex) const
{
    const auto& parameters = processor.getParameters();

    if (! juce::isPositiveAndBelow (parameterIndex, parameters.size()))
        return false;

    const auto category = parameters.getUnchecked (parameterIndex)->getCategory();
    return category == juce::AudioProcessorParameter::compressorLimiterGainReductionMeter
        || category == juce::AudioProcessorParameter::expanderGateGainReductionMeter;
}

void Presets::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
{
    // Counts gestures rather than keeping a flag, as several controls can be held at once. Meters
    // are left out because the processor moves them, not the user.
    if (! isGainReductionMeter (parameterIndex))
        ++openGestureCount;
}

void Presets::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex)
{
    if (isGainReductionMeter (parameterIndex))
        return;

    auto count = openGestureCount.load();
    // Never goes below 0, so an end without a beginning cannot cancel a later gesture. If two
    // threads end at a count of 1, one stores 0; the other's exchange fails, reads 0 and stops.
    while (count > 0 && ! openGestureCount.compare_exchange_weak (count, count - 1)) {}
}

void Presets::audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float)
{
    if (isApplyingPreset.load() || isSavingPreset.load())
        return;

    // Marked already (the common case while a control is turned): nothing more to find out.
    if (currentPresetWasModified.load() && currentPresetFileIsUsable.load())
        return;

    // A change counts as the user's while a gesture is open. Without this test, automation from
    // the host would mark the preset too.
    if (openGestureCount.load() <= 0 || isGainReductionMeter (parameterIndex))
        return;

    // Off the message thread the file system is not asked: what the message thread last
    // found out about the current file has to do. Changes made without a preset are kept
    // apart, so that a load asks before it replaces them.
    if (! currentPresetFileIsUsable.load() || (isOnMessageThread() && ! isUsablePresetFile (getCurrentPresetFile())))
    {
        // runLoad looks at this flag when there is no usable current preset, and
        // setCurrentPresetFile clears it once there is one.
        changedWithoutPreset = true;
        return;
    }

    if (! currentPresetWasModified.load())
        setCurrentPresetWasModified (true);
}

} // namespace NubPresetMenu
