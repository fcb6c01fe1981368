#pragma once

// Real-time safety checks for tests.
//
// The test executable defines malloc & co., every standard operator new/delete and
// the blocking pthread waits itself (RealtimeGuard.cpp); each forwards to glibc. While
// a guard is armed on a thread, every such call made by that thread is recorded as a
// violation. Other threads are never affected, so a message thread or a worker may
// allocate freely while the audio thread is checked.
//
//     QeltaTest::RealtimeGuard guard;                 // armed from here on
//     processor.processBlock (buffer, midi);
//     guard.disarm();
//     EXPECT_TRUE (guard.clean()) << guard.report();
//
//     QeltaTest::expectRealtimeSafe ([&] { processor.processBlock (buffer, midi); });
//     EXPECT_TRUE (QeltaTest::runsRealtimeSafe ([&] { engine.render (block); }));
//
// What counts:
//   - allocation:   malloc, calloc, realloc, reallocarray, posix_memalign, aligned_alloc,
//                   memalign, valloc, pvalloc, operator new / new[] (all overloads);
//   - deallocation: free, operator delete / delete[] (all overloads) of a non-null
//                   pointer; a violation unless Options::deallocationsAreViolations is off;
//   - blocking lock: pthread_mutex_lock / timedlock / clocklock, pthread_rwlock_rdlock /
//                   wrlock, pthread_cond_wait / timedwait / clockwait, sem_wait /
//                   timedwait / clockwait. This is what std::mutex, juce::CriticalSection,
//                   std::condition_variable and juce::WaitableEvent end up in. Try-locks
//                   are allowed (they are how an audio thread hands data over), and so is
//                   juce::SpinLock.
//
// A guard belongs to the thread that constructed it. Guards nest: a violation is
// recorded by every armed guard of the thread. Making, arming and ending a guard, and
// clean() and the counts, neither allocate nor lock; nor does an assertion that passes,
// so the verdict may be checked while the guard is still armed. summary() and report()
// record nothing while they work, but return a string: ask for them once disarmed, or
// only on failure as in `EXPECT_TRUE (guard.clean()) << guard.report()`.
//
// Under AddressSanitizer, ThreadSanitizer or MemorySanitizer the sanitizer owns these
// functions: the hooks are left out, hooksInstalled() is false and every check passes.
// Under valgrind, which replaces operator new itself, hooksInstalled() is false too.

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define QELTA_REALTIME_GUARD_HOOKS 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define QELTA_REALTIME_GUARD_HOOKS 0
 #endif
#endif

#ifndef QELTA_REALTIME_GUARD_HOOKS
 #define QELTA_REALTIME_GUARD_HOOKS 1
#endif

namespace QeltaTest
{
    /** The intercepted functions. */
    enum class RealtimeCall : int
    {
        malloc, calloc, realloc, reallocarray, posixMemalign, alignedAlloc, memalign, valloc, pvalloc,
        operatorNew, operatorNewArray,
        free, operatorDelete, operatorDeleteArray,
        mutexLock, mutexTimedLock, mutexClockLock, rwlockReadLock, rwlockWriteLock,
        condWait, condTimedWait, condClockWait, semWait, semTimedWait, semClockWait,
        numCalls
    };

    enum class RealtimeViolationKind { allocation, deallocation, blockingLock };

    RealtimeViolationKind kindOf (RealtimeCall) noexcept;
    const char* nameOf (RealtimeCall) noexcept;

    /** A stretch of machine code: calls whose return address lies in it are told apart. */
    struct CodeRange
    {
        const void* begin = nullptr;
        std::size_t size = 0;

        bool contains (const void* address) const noexcept
        {
            const auto* p = static_cast<const char*> (address);
            const auto* b = static_cast<const char*> (begin);
            return begin != nullptr && p >= b && p < b + size;
        }
    };

    struct RealtimeGuardOptions
    {
        /** Freeing memory takes the allocator's locks too: by default it is a violation. */
        bool deallocationsAreViolations = true;

        /** Keep the call stack of the first violation for report(). */
        bool captureBacktrace = true;

        /** Blocking locks taken (within a few frames) from inside these code ranges are
            counted as tolerated, not as violations. For a lock a library takes that the
            code under test cannot avoid; name it, and why, where it is used. */
        CodeRange toleratedLockCallers[2] {};

        /** How many callers above a blocking lock are searched for a tolerated caller: 1
            tolerates only a lock that the tolerated code takes itself, not one taken
            deeper down by what it calls (a listener it notifies, say). */
        int toleratedLockCallerFrames = 6;
    };

    class RealtimeGuard
    {
    public:
        using Options = RealtimeGuardOptions;

        /** Arms the guard on the calling thread. */
        RealtimeGuard() noexcept : RealtimeGuard (Options{}) {}
        explicit RealtimeGuard (Options) noexcept;
        ~RealtimeGuard();

        RealtimeGuard (const RealtimeGuard&) = delete;
        RealtimeGuard& operator= (const RealtimeGuard&) = delete;

        /** Recording starts and stops; counts add up over armed periods until reset(). */
        void arm() noexcept;
        void disarm() noexcept;
        bool isArmed() const noexcept { return armed; }

        /** Forgets everything recorded so far. */
        void reset() noexcept;

        /** No violation recorded (deallocations count only when the options say so). */
        bool clean() const noexcept;

        int allocations() const noexcept;
        int deallocations() const noexcept;
        int blockingLocks() const noexcept;

        /** Blocking locks that came from a tolerated caller (not violations). */
        int toleratedLocks() const noexcept { return tolerated; }
        int count (RealtimeCall call) const noexcept { return counts[(int) call]; }

        /** "2 allocations, 1 blocking lock" (or "no violation"). */
        std::string summary() const;

        /** The summary, the calls by name, and where the first violation happened. */
        std::string report() const;

        /** True when the interposed functions are in use (false under a sanitizer). */
        static bool hooksInstalled() noexcept;

    private:
        friend struct RealtimeGuardRecorder;

        static constexpr int maxFrames = 32;

        Options options;
        RealtimeGuard* outer = nullptr;     // the next guard of the owning thread
        const void* owner = nullptr;        // the owning thread's state
        bool linked = false, armed = false, usedOnOtherThread = false;

        int counts[(int) RealtimeCall::numCalls] {};
        int tolerated = 0;
        bool hasFirst = false;
        RealtimeCall firstCall = RealtimeCall::malloc;
        std::size_t firstSize = 0;
        void* frames[maxFrames] {};
        int numFrames = 0;
    };

    /** While one exists, nothing the thread does is recorded (e.g. a test's own logging). */
    class ScopedRealtimeExemption
    {
    public:
        ScopedRealtimeExemption() noexcept;
        ~ScopedRealtimeExemption();
        ScopedRealtimeExemption (const ScopedRealtimeExemption&) = delete;
        ScopedRealtimeExemption& operator= (const ScopedRealtimeExemption&) = delete;
    };

    /** Armed for its lifetime; at its end adds a test failure naming what happened. */
    class ScopedRealtimeCheck
    {
    public:
        explicit ScopedRealtimeCheck (const char* what = "code checked for real-time safety",
                                      RealtimeGuard::Options options = {},
                                      const char* file = __builtin_FILE(),
                                      int line = __builtin_LINE()) noexcept
            : description (what), sourceFile (file), sourceLine (line), guard (options) {}

        ~ScopedRealtimeCheck()
        {
            guard.disarm();

            if (! guard.clean())
                ADD_FAILURE_AT (sourceFile, sourceLine) << description << " is not real-time safe: " << guard.report();
        }

        RealtimeGuard& getGuard() noexcept { return guard; }

    private:
        const char* description;
        const char* sourceFile;
        int sourceLine;
        RealtimeGuard guard;
    };

    /** Runs fn with a guard armed; use as EXPECT_TRUE (runsRealtimeSafe (fn)). */
    template <typename Fn>
    ::testing::AssertionResult runsRealtimeSafe (Fn&& fn, RealtimeGuard::Options options = {})
    {
        RealtimeGuard guard (options);
        std::forward<Fn> (fn)();
        guard.disarm();

        if (guard.clean())
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "not real-time safe: " << guard.report();
    }

    /** Runs fn with a guard armed and adds a test failure when it allocated or blocked.
        Returns whether it was real-time safe. */
    template <typename Fn>
    bool expectRealtimeSafe (Fn&& fn,
                             const char* what = "code checked for real-time safety",
                             const char* file = __builtin_FILE(),
                             int line = __builtin_LINE())
    {
        RealtimeGuard guard;
        std::forward<Fn> (fn)();
        guard.disarm();

        if (guard.clean())
            return true;

        ADD_FAILURE_AT (file, line) << what << " is not real-time safe: " << guard.report();
        return false;
    }

    /** Options that tolerate the one lock JUCE's parameter notification takes itself: the
        parameter's listener lock, which juce::AudioProcessorParameter::
        sendValueChangedMessageToListeners (and so setValueNotifyingHost, which a plug-in
        client calls on the audio thread for a host's change) takes before it calls any
        listener. Only that lock: one taken inside a listener it calls is a violation. (In
        an optimised build juce::CriticalSection::enter is a jump to pthread_mutex_lock, so
        the notification is the lock's direct caller.) */
    inline RealtimeGuard::Options toleratingParameterNotifications()
    {
        RealtimeGuard::Options options;
        const auto member = &juce::AudioProcessorParameter::sendValueChangedMessageToListeners;
        const void* address = nullptr;
        static_assert (sizeof (member) >= sizeof (address));
        std::memcpy (&address, &member, sizeof (address));
        // The lock is the first thing the notification does: its call lies near the start.
        options.toleratedLockCallers[0] = { address, 128 };
        options.toleratedLockCallerFrames = 1;
        return options;
    }
}
