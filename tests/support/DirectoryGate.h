#pragma once

// Holding back the listing of one folder, for tests of code that must not wait for a slow
// disk.
//
// The test executable defines opendir itself (DirectoryGate.cpp) and forwards to the C
// library. While a gate is closed on a folder, a thread that opens that folder for listing
// waits at the gate until the gate opens; every other folder opens at once.
//
//     QeltaTest::ScopedDirectoryGate gate (folder);   // closed from here on
//     ... code that lists the folder on some thread ...
//     EXPECT_TRUE (gate.waitUntilReached (10000));
//     gate.open();
//
// The same hooks count what one thread reads of folders, for tests of code whose reading
// must not grow with a folder:
//
//     QeltaTest::ScopedDirectoryReadCount count;   // this thread, from here on
//     ... code that may list folders ...
//     EXPECT_LE (count.entriesRead(), 10);
//
// Under AddressSanitizer or ThreadSanitizer, which own opendir, the hook is left out:
// hooksInstalled() is false, a gate holds nothing back and a count stays at 0.

#include <juce_core/juce_core.h>

namespace QeltaTest
{
    class ScopedDirectoryGate
    {
    public:
        /** Closes the gate on the folder (one gate at a time). */
        explicit ScopedDirectoryGate (const juce::File& folder);

        /** Opens the gate and stops watching the folder. */
        ~ScopedDirectoryGate();

        /** Lets every thread waiting at the gate, and any that comes later, through. */
        void open();
        bool isOpen() const;

        /** Waits until a thread has come to the gate, for at most the time given. */
        bool waitUntilReached (int milliseconds) const;

        /** Whether opendir is this executable's own (not under a sanitizer). */
        static bool hooksInstalled();

        JUCE_DECLARE_NON_COPYABLE (ScopedDirectoryGate)
    };

    /** Counts the folders the constructing thread opens for listing (opendir) and the
        entries it reads from them (readdir), until it goes. Other threads are not counted.
        One count per thread at a time. */
    class ScopedDirectoryReadCount
    {
    public:
        ScopedDirectoryReadCount();
        ~ScopedDirectoryReadCount();

        int foldersOpened() const noexcept { return opened; }
        int entriesRead() const noexcept { return read; }

        /** Called by the hooks. */
        static void folderOpened();
        static void entryRead();

    private:
        int opened = 0, read = 0;

        JUCE_DECLARE_NON_COPYABLE (ScopedDirectoryReadCount)
    };
}
