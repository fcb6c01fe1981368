/*
 * Holds back any thread that opens one chosen folder, and counts the folder reads of a single
 * thread. The replaced opendir passes each path through a process-wide gate, then counts the call
 * and hands it to the real function; readdir counts the entries it returns. A test closes the gate
 * by constructing the scoped object, waits until some thread has reached it, and then opens it.
 * The gate's state is shared under one mutex, while the counter is found through a thread-local
 * pointer and needs no lock.
 */
#include "support/DirectoryGate.h"

#include "support/RealtimeGuard.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include <dirent.h>
#include <dlfcn.h>

namespace
{
    /** The one gate: the folder it is closed on, and who came to it. */
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::string path;      // empty: no gate
        bool closed = false;
        bool reached = false;

        static Gate& get()
        {
            static Gate gate;
            return gate;
        }

        // Only an exact match of the path string stops here, so "/a/b/" passes a gate on "/a/b".
        // Waiting releases the mutex, which lets open() take it and wake the thread.
        void passThrough (const char* name)
        {
            std::unique_lock<std::mutex> lock (mutex);

            if (path.empty() || name == nullptr || path != name)
                return;

            reached = true;
            // Wakes waitUntilReached(), which shares this condition variable with the held
            // threads; each side rechecks its own flag.
            changed.notify_all();
            changed.wait (lock, [this] { return ! closed; });
        }
    };

    thread_local QeltaTest::ScopedDirectoryReadCount* currentCount = nullptr;
}

namespace QeltaTest
{
    ScopedDirectoryGate::ScopedDirectoryGate (const juce::File& folder)
    {
        auto& gate = Gate::get();
        const std::lock_guard<std::mutex> lock (gate.mutex);
        gate.path = folder.getFullPathName().toStdString();
        gate.closed = true;
        gate.reached = false;
    }

    ScopedDirectoryGate::~ScopedDirectoryGate()
    {
        // Held threads must be released first, since clearing the path alone would leave them
        // waiting on closed.
        open();

        auto& gate = Gate::get();
        const std::lock_guard<std::mutex> lock (gate.mutex);
        gate.path.clear();
    }

    void ScopedDirectoryGate::open()
    {
        auto& gate = Gate::get();
        const std::lock_guard<std::mutex> lock (gate.mutex);
        gate.closed = false;
        gate.changed.notify_all();
    }

    bool ScopedDirectoryGate::isOpen() const
    {
        auto& gate = Gate::get();
        const std::lock_guard<std::mutex> lock (gate.mutex);
        return ! gate.closed;
    }

    bool ScopedDirectoryGate::waitUntilReached (int milliseconds) const
    {
        auto& gate = Gate::get();
        std::unique_lock<std::mutex> lock (gate.mutex);
        return gate.changed.wait_for (lock, std::chrono::milliseconds (milliseconds), [&gate] { return gate.reached; });
    }

    bool ScopedDirectoryGate::hooksInstalled()
    {
        return QELTA_REALTIME_GUARD_HOOKS != 0;
    }

    ScopedDirectoryReadCount::ScopedDirectoryReadCount()
    {
        // Counts do not nest: one per thread at a time.
        jassert (currentCount == nullptr);
        currentCount = this;
    }

    ScopedDirectoryReadCount::~ScopedDirectoryReadCount()
    {
        currentCount = nullptr;
    }

    void ScopedDirectoryReadCount::folderOpened()
    {
        if (currentCount != nullptr)
            ++currentCount->opened;
    }

    void ScopedDirectoryReadCount::entryRead()
    {
        if (currentCount != nullptr)
            ++currentCount->read;
    }
}

#if QELTA_REALTIME_GUARD_HOOKS

extern "C" DIR* opendir (const char* name)
{
    using Real = DIR* (*) (const char*);
    // RTLD_NEXT finds the next definition after this one, so the call does not recurse.
    static const auto real = reinterpret_cast<Real> (::dlsym (RTLD_NEXT, "opendir"));

    Gate::get().passThrough (name);
    QeltaTest::ScopedDirectoryReadCount::folderOpened();
    return real (name);
}

extern "C" struct dirent* readdir (DIR* folder)
{
    using Real = struct dirent* (*) (DIR*);
    static const auto real = reinterpret_cast<Real> (::dlsym (RTLD_NEXT, "readdir"));

    auto* entry = real (folder);

    // The null at the end of a folder is not counted.
    if (entry != nullptr)
        QeltaTest::ScopedDirectoryReadCount::entryRead();

    return entry;
}

#endif
