/*
 * Counts the allocations, deallocations and blocking locks that a thread makes while a guard is
 * armed on it. The hooks at the end of the file replace the C and C++ library functions; they
 * report a call to the recorder and then pass it on to the real function. The recorder walks the
 * calling thread's chain of guards and updates the armed ones, so nested guards all see the same
 * call. A per-thread suspension counter turns recording off while the guard's own code runs. The
 * hooks are compiled only with QELTA_REALTIME_GUARD_HOOKS; without them the counts stay at zero.
 */
#include "support/RealtimeGuard.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace QeltaTest
{
namespace
{
    // Per-thread state. Trivial and constant-initialised, so touching it from inside
    // malloc never calls a TLS initialiser (which could allocate).
    struct ThreadState
    {
        RealtimeGuard* innermost;   // the chain of this thread's guards, innermost first
        int suspended;              // > 0: record nothing (inside a hook, a report, an exemption)
    };

    thread_local ThreadState threadState {};

    // A counter rather than a flag, so that suspensions can nest: report() holds one while it
    // calls summary(), which takes another, and recording resumes only when the outer one ends.
    struct Suspension
    {
        Suspension() noexcept  { ++threadState.suspended; }
        ~Suspension()          { --threadState.suspended; }
    };
}

static int smallerOf (int a, int b) noexcept { return a < b ? a : b; }

// Keeps the chain of guards and writes their counts. It works on the calling thread's state
// without locks or atomics, since a guard is linked only into the chain of the thread that made
// it.
struct RealtimeGuardRecorder
{
    // The quick test that the hooks make on each call. A disarmed guard stays in the chain, so
    // true here does not yet mean that something will be counted; record() looks at the armed flag
    // of each guard.
    static bool isRecording() noexcept
    {
        const auto& state = threadState;
        return state.innermost != nullptr && state.suspended == 0;
    }

    // Decides only whether a call may become the guard's reported first violation. Deallocations
    // are counted even where the options do not treat them as violations.
    static bool isViolationFor (const RealtimeGuard& guard, RealtimeCall call) noexcept
    {
        return kindOf (call) != RealtimeViolationKind::deallocation || guard.options.deallocationsAreViolations;
    }

    // Called from the hooks; never inlined so that frame 0 of a captured stack is this
    // function and frame 1 the intercepted call.
    __attribute__ ((noinline)) static void record (RealtimeCall call, std::size_t size) noexcept
    {
        Suspension suspension;   // whatever backtrace() does is not the tested code's doing

        void* frames[RealtimeGuard::maxFrames];
        // -1 means that the stack has not been captured yet. It is taken at most once per call,
        // when the first guard needs it, and shared by the other guards in the chain.
        int numFrames = -1;

        // Goes outwards through the chain, so a call made under an inner guard is counted by the
        // armed guards around it too, each by its own options.
        for (auto* guard = threadState.innermost; guard != nullptr; guard = guard->outer)
        {
            if (! guard->armed)
                continue;

            // A null begin in the first range means that no tolerated callers were given, which
            // saves the cost of a backtrace on each lock.
            if (kindOf (call) == RealtimeViolationKind::blockingLock && guard->options.toleratedLockCallers[0].begin != nullptr)
            {
                if (numFrames < 0)
                    numFrames = ::backtrace (frames, RealtimeGuard::maxFrames);

                bool fromTolerated = false;

                // Frame 0 is this function, 1 the hook, 2 the function that took the lock.
                const auto lastFrame = smallerOf (numFrames, 2 + guard->options.toleratedLockCallerFrames);

                // With toleratedLockCallerFrames at 3 this looks at frames 2, 3 and 4, or fewer
                // when the captured stack is shorter. One frame inside any of the ranges is
                // enough.
                for (int f = 2; f < lastFrame && ! fromTolerated; ++f)
                    for (const auto& range : guard->options.toleratedLockCallers)
                        fromTolerated = fromTolerated || range.contains (frames[f]);

                if (fromTolerated)
                {
                    // A tolerated lock goes into its own counter and not into counts, so
                    // blockingLocks() and clean() do not see it. The outer guards still judge the
                    // call for themselves.
                    ++guard->tolerated;
                    continue;
                }
            }

            ++guard->counts[(int) call];

            // Only the first violation is kept in detail; later ones just raise the counts until
            // reset() makes room for a new first one.
            if (guard->hasFirst || ! isViolationFor (*guard, call))
                continue;

            guard->hasFirst = true;
            guard->firstCall = call;
            // The size is 0 for locks and deallocations, whose hooks have none to give.
            guard->firstSize = size;

            if (guard->options.captureBacktrace)
            {
                if (numFrames < 0)
                    numFrames = ::backtrace (frames, RealtimeGuard::maxFrames);

                guard->numFrames = numFrames;
                // Copies just the captured entries; the rest of guard->frames is left as it was,
                // and numFrames tells how many are valid.
                std::memcpy (guard->frames, frames, sizeof (void*) * (std::size_t) numFrames);
            }
        }
    }

    static void link (RealtimeGuard& guard) noexcept
    {
        auto& state = threadState;

        // The owner is the address of the creating thread's ThreadState, which serves as that
        // thread's identity. Arming from another thread leaves both chains alone and sets a flag
        // that makes clean() false; reset() does not clear it.
        if (guard.owner != &state)
        {
            guard.usedOnOtherThread = true;
            return;
        }

        // Arming again must not insert the guard twice: its outer pointer could then lead back to
        // itself and record() would never reach the end of the chain.
        if (! guard.linked)
        {
            guard.outer = state.innermost;
            state.innermost = &guard;
            guard.linked = true;
        }
    }

    // Does nothing for a guard that is not in a chain. It must run before the guard's memory goes
    // away, because the hooks follow the chain's pointers on the next intercepted call.
    static void unlink (RealtimeGuard& guard) noexcept
    {
        if (! guard.linked)
            return;

        // A guard is unlinked on its own thread (its destructor); tolerate any order.
        auto* state = static_cast<ThreadState*> (const_cast<void*> (guard.owner));

        // Walks over the pointers rather than the guards, so that the head needs no special case.
        // In a chain A, B, C, removing B makes A.outer point to C, and removing A makes innermost
        // point to B.
        for (auto** slot = &state->innermost; *slot != nullptr; slot = &(*slot)->outer)
        {
            if (*slot == &guard)
            {
                *slot = guard.outer;
                break;
            }
        }

        guard.outer = nullptr;
        guard.linked = false;
    }
};

//==============================================================================
RealtimeViolationKind kindOf (RealtimeCall call) noexcept
{
    // Relies on the order of the enumerators: allocations first, then deallocations from free on,
    // then locks from mutexLock on. A new call has to be placed within its group, or it will be
    // counted as the wrong kind.
    if (call < RealtimeCall::free)
        return RealtimeViolationKind::allocation;

    if (call < RealtimeCall::mutexLock)
        return RealtimeViolationKind::deallocation;

    return RealtimeViolationKind::blockingLock;
}

const char* nameOf (RealtimeCall call) noexcept
{
    // There is no default case, so that a compiler with switch warnings enabled can point out an
    // enumerator without a name. The names go into report() as they stand.
    switch (call)
    {
        case RealtimeCall::malloc:              return "malloc";
        case RealtimeCall::calloc:              return "calloc";
        case RealtimeCall::realloc:             return "realloc";
        case RealtimeCall::reallocarray:        return "reallocarray";
        case RealtimeCall::posixMemalign:       return "posix_memalign";
        case RealtimeCall::alignedAlloc:        return "aligned_alloc";
        case RealtimeCall::memalign:            return "memalign";
        case RealtimeCall::valloc:              return "valloc";
        case RealtimeCall::pvalloc:             return "pvalloc";
        case RealtimeCall::operatorNew:         return "operator new";
        case RealtimeCall::operatorNewArray:    return "operator new[]";
        case RealtimeCall::free:                return "free";
        case RealtimeCall::operatorDelete:      return "operator delete";
        case RealtimeCall::operatorDeleteArray: return "operator delete[]";
        case RealtimeCall::mutexLock:           return "pthread_mutex_lock";
        case RealtimeCall::mutexTimedLock:      return "pthread_mutex_timedlock";
        case RealtimeCall::mutexClockLock:      return "pthread_mutex_clocklock";
        case RealtimeCall::rwlockReadLock:      return "pthread_rwlock_rdlock";
        case RealtimeCall::rwlockWriteLock:     return "pthread_rwlock_wrlock";
        case RealtimeCall::condWait:            return "pthread_cond_wait";
        case RealtimeCall::condTimedWait:       return "pthread_cond_timedwait";
        case RealtimeCall::condClockWait:       return "pthread_cond_clockwait";
        case RealtimeCall::semWait:             return "sem_wait";
        case RealtimeCall::semTimedWait:        return "sem_timedwait";
        case RealtimeCall::semClockWait:        return "sem_clockwait";
        case RealtimeCall::numCalls:            break;
    }

    return "?";
}

//==============================================================================
RealtimeGuard::RealtimeGuard (Options o) noexcept
    : options (o), owner (&threadState)
{
    // Recording begins here, so whatever the thread does after the guard's construction is already
    // counted.
    arm();
}

RealtimeGuard::~RealtimeGuard()
{
    // Disarming first ends the recording; unlinking then takes the guard out of the chain, which
    // disarm() alone does not do.
    disarm();
    RealtimeGuardRecorder::unlink (*this);
}

void RealtimeGuard::arm() noexcept
{
    RealtimeGuardRecorder::link (*this);
    // A guard that is in no chain cannot be reached by record(), so it is not marked as armed
    // either.
    armed = linked;
}

void RealtimeGuard::disarm() noexcept
{
    // Leaves the guard in its chain and its counts in place, so the results can be read afterwards
    // and arm() can continue the same count.
    armed = false;
}

// Starts the counts afresh without touching the armed flag or the guard's place in the chain, so
// an armed guard goes on recording from zero.
void RealtimeGuard::reset() noexcept
{
    for (auto& c : counts)
        c = 0;

    tolerated = 0;
    // firstCall and firstSize may keep old values, since they are read only while hasFirst is
    // true.
    hasFirst = false;
    numFrames = 0;
}

// Sums by kindOf() rather than over a fixed range, so the grouping of the calls is decided in one
// place only. The two methods below do the same for their kinds.
int RealtimeGuard::allocations() const noexcept
{
    int total = 0;

    for (int i = 0; i < (int) RealtimeCall::numCalls; ++i)
        if (kindOf ((RealtimeCall) i) == RealtimeViolationKind::allocation)
            total += counts[i];

    return total;
}

int RealtimeGuard::deallocations() const noexcept
{
    int total = 0;

    for (int i = 0; i < (int) RealtimeCall::numCalls; ++i)
        if (kindOf ((RealtimeCall) i) == RealtimeViolationKind::deallocation)
            total += counts[i];

    return total;
}

int RealtimeGuard::blockingLocks() const noexcept
{
    int total = 0;

    for (int i = 0; i < (int) RealtimeCall::numCalls; ++i)
        if (kindOf ((RealtimeCall) i) == RealtimeViolationKind::blockingLock)
            total += counts[i];

    return total;
}

// Tolerated locks do not count against the guard, and deallocations do so only when the options
// say so. Use on another thread fails by itself, because the counts then say nothing about that
// thread.
bool RealtimeGuard::clean() const noexcept
{
    return ! usedOnOtherThread
        && allocations() == 0
        && blockingLocks() == 0
        && (! options.deallocationsAreViolations || deallocations() == 0);
}

namespace
{
    // Adds one item to a comma-separated list and leaves out zero counts: 2 allocations, no
    // deallocations and 1 lock become "2 allocations, 1 blocking lock".
    void appendCount (std::string& text, int n, const char* singular, const char* plural)
    {
        if (n == 0)
            return;

        if (! text.empty())
            text += ", ";

        text += std::to_string (n);
        text += ' ';
        text += n == 1 ? singular : plural;
    }

    // "./qelta-tests(_ZN3Foo3barEv+0x1c) [0x...]" -> "./qelta-tests(Foo::bar()+0x1c) [0x...]"
    std::string demangleFrame (const char* line)
    {
        std::string text (line);
        const auto open = text.find ('(');
        // The search starts at the bracket, so that a plus sign in the path of the binary is not
        // taken for the one before the offset.
        const auto plus = text.find ('+', open == std::string::npos ? 0 : open);

        // Frames without a symbol name, such as "binary(+0x1c)", have the plus right after the
        // bracket and are returned unchanged.
        if (open == std::string::npos || plus == std::string::npos || plus <= open + 1)
            return text;

        const auto mangled = text.substr (open + 1, plus - open - 1);
        int status = 0;
        char* demangled = abi::__cxa_demangle (mangled.c_str(), nullptr, nullptr, &status);

        // The demangler fails on plain C names such as main; the line then stays as it was.
        if (status == 0 && demangled != nullptr)
            text = text.substr (0, open + 1) + demangled + text.substr (plus);

        // __cxa_demangle allocates its result with malloc, so it is the caller's to free. On
        // failure the pointer is null, which free accepts.
        std::free (demangled);
        return text;
    }
}

std::string RealtimeGuard::summary() const
{
    // Building the strings allocates. Without the suspension, a guard that is still armed would
    // count its own summary.
    Suspension suspension;
    std::string text;

    if (usedOnOtherThread)
        text = "guard armed on a thread other than the one that made it";

    appendCount (text, allocations(), "allocation", "allocations");
    appendCount (text, blockingLocks(), "blocking lock", "blocking locks");

    if (options.deallocationsAreViolations)
        appendCount (text, deallocations(), "deallocation", "deallocations");

    return text.empty() ? std::string ("no violation") : text;
}

std::string RealtimeGuard::report() const
{
    Suspension suspension;
    // The summary lists violations, while the calls in brackets list everything counted. Three
    // frees under a guard that permits them read "no violation (free x3)".
    std::string text = summary();

    std::string calls;

    for (int i = 0; i < (int) RealtimeCall::numCalls; ++i)
    {
        if (counts[i] == 0)
            continue;

        if (! calls.empty())
            calls += ", ";

        calls += nameOf ((RealtimeCall) i);
        calls += " x";
        calls += std::to_string (counts[i]);
    }

    if (! calls.empty())
        text += " (" + calls + ")";

    if (hasFirst)
    {
        text += "\nfirst: ";
        text += nameOf (firstCall);

        // Only allocations carry a size worth showing; the other kinds were recorded with 0.
        if (kindOf (firstCall) == RealtimeViolationKind::allocation)
            text += " of " + std::to_string (firstSize) + " bytes";

        // With a single frame there would be nothing to show but the recorder. This also skips the
        // stack when none was captured.
        if (numFrames > 1)
        {
            text += ", called from:";

            // Frame 0 is the recorder itself.
            if (char** symbols = ::backtrace_symbols (frames + 1, numFrames - 1))
            {
                // Number 0 in the printed list is frame 1 of the capture, the hook itself; the
                // code that made the call follows it.
                for (int i = 0; i < numFrames - 1; ++i)
                    text += "\n  #" + std::to_string (i) + " " + demangleFrame (symbols[i]);

                // backtrace_symbols returns the array and its strings in one block, so one free
                // releases them all.
                std::free (symbols);
            }

            text += "\n  (frames shown as binary(+0xOFFSET): addr2line -Cfipe <binary> 0xOFFSET)";
        }
    }

    return text;
}

// Tells whether a guard's zero counts mean anything in this build. The first call makes a few
// allocations and a lock that other guards armed on the thread count as well, so it belongs before
// the code under test.
bool RealtimeGuard::hooksInstalled() noexcept
{
   #if QELTA_REALTIME_GUARD_HOOKS
    // Prove once that calls from this program really reach the hooks: allocate and lock
    // with a private guard armed and see whether it noticed. (A tool like valgrind may
    // replace some of them with its own.)
    static std::atomic<int> installed { -1 };

    // -1 stands for not tried yet, 0 and 1 for the stored answer. The probe runs once and later
    // calls only read the result.
    if (installed.load() < 0)
    {
        pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;

        // Called through pointers, so that the compiler cannot inline the hooks defined below.
        void* (*volatile mallocFn) (std::size_t) = &std::malloc;
        void* (*volatile newFn) (std::size_t) = &::operator new;
        int (*volatile lockFn) (pthread_mutex_t*) = &pthread_mutex_lock;

        RealtimeGuard probe (Options { true, false });
        void* volatile a = mallocFn (1);
        void* volatile b = newFn (1);
        lockFn (&mutex);
        // Stops the count before the clean-up below; the counts stay readable.
        probe.disarm();
        pthread_mutex_unlock (&mutex);
        ::operator delete (b);
        std::free (a);

        // Exactly one of each is expected. The operator new hook takes its memory from
        // __libc_malloc and not from malloc, so it does not raise the malloc count to 2.
        const bool allSeen = probe.count (RealtimeCall::malloc) == 1
                          && probe.count (RealtimeCall::operatorNew) == 1
                          && probe.count (RealtimeCall::mutexLock) == 1;
        installed.store (allSeen ? 1 : 0);
    }

    return installed.load() == 1;
   #else
    // Without hooks no call reaches the recorder, and a guard would find no violation in any code.
    return false;
   #endif
}

// Uses the same counter as Suspension, so exemptions nest and apply to all guards of the calling
// thread. Both ends have to run on the same thread, or the two counters are left unbalanced.
ScopedRealtimeExemption::ScopedRealtimeExemption() noexcept { ++threadState.suspended; }
ScopedRealtimeExemption::~ScopedRealtimeExemption()         { --threadState.suspended; }

} // namespace QeltaTest

#if QELTA_REALTIME_GUARD_HOOKS

//==============================================================================
// The interposed functions. The executable's definitions take precedence over the
// C and C++ libraries' for every caller in the process (the dynamic linker binds to
// the first definition, and the executable comes first).

extern "C"
{
    // glibc's own entry points to its allocator. Calling them keeps the hooks from calling
    // themselves, and needs no dlsym lookup, which may itself allocate.
    void* __libc_malloc (std::size_t) noexcept;
    void* __libc_calloc (std::size_t, std::size_t) noexcept;
    void* __libc_realloc (void*, std::size_t) noexcept;
    void  __libc_free (void*) noexcept;
    void* __libc_memalign (std::size_t, std::size_t) noexcept;
    void* __libc_valloc (std::size_t) noexcept;
    void* __libc_pvalloc (std::size_t) noexcept;
}

// Default visibility exports the hooks even when the program is built with hidden symbols, so that
// shared libraries can bind to them too.
#define QELTA_HOOK extern "C" __attribute__ ((visibility ("default")))
#define QELTA_CXX_HOOK __attribute__ ((visibility ("default")))

namespace
{
    using QeltaTest::RealtimeCall;
    using Recorder = QeltaTest::RealtimeGuardRecorder;

    // Forced inline, as are the helpers below, so that no extra frame comes between the hook and
    // record(), which counts on the hook being frame 1. The call is recorded before it is carried
    // out, so failed attempts count as well.
    __attribute__ ((always_inline)) inline void check (RealtimeCall call, std::size_t size = 0) noexcept
    {
        if (Recorder::isRecording())
            Recorder::record (call, size);
    }

    // Releasing a null pointer does nothing, so it is not recorded.
    __attribute__ ((always_inline)) inline void checkRelease (RealtimeCall call, void* p) noexcept
    {
        if (p != nullptr && Recorder::isRecording())
            Recorder::record (call, 0);
    }

    //==========================================================================
    // The real pthread and semaphore functions, looked up when the program starts,
    // and on first use should a hook run before that (another static initialiser).
    template <typename Fn>
    struct RealFunction
    {
        const char* name;
        const char* version;   // for symbols with several versions, the current one
        Fn fn = nullptr;

        Fn get() noexcept
        {
            // Acquire pairs with the release below. Two threads may both do the lookup at first,
            // but they find and store the same address.
            if (auto f = __atomic_load_n (&fn, __ATOMIC_ACQUIRE))
                return f;

            // RTLD_NEXT searches the libraries after this program; an ordinary lookup would find
            // the hook itself and recurse without end.
            void* symbol = version != nullptr ? ::dlvsym (RTLD_NEXT, name, version) : nullptr;

            // Taken when no version is asked for, and also where the C library has no symbol of
            // that version, as on platforms whose versions start later.
            if (symbol == nullptr)
                symbol = ::dlsym (RTLD_NEXT, name);

            if (symbol == nullptr)
            {
                // Written with the bare system call, because stdio could allocate or lock and so
                // come back into the hooks. There is no way to go on without the real function.
                static const char message[] = "RealtimeGuard: cannot find the real function\n";
                [[maybe_unused]] auto n = ::write (2, message, sizeof (message) - 1);
                std::abort();
            }

            auto f = reinterpret_cast<Fn> (symbol);
            __atomic_store_n (&fn, f, __ATOMIC_RELEASE);
            return f;
        }
    };

    RealFunction<int (*) (pthread_mutex_t*)> realMutexLock { "pthread_mutex_lock", nullptr };
    RealFunction<int (*) (pthread_mutex_t*, const timespec*)> realMutexTimedLock { "pthread_mutex_timedlock", nullptr };
    RealFunction<int (*) (pthread_mutex_t*, clockid_t, const timespec*)> realMutexClockLock { "pthread_mutex_clocklock", nullptr };
    RealFunction<int (*) (pthread_rwlock_t*)> realRwlockRead { "pthread_rwlock_rdlock", nullptr };
    RealFunction<int (*) (pthread_rwlock_t*)> realRwlockWrite { "pthread_rwlock_wrlock", nullptr };
    // glibc may carry an older condition variable under the same name, with a different use of
    // pthread_cond_t. The version asks for the current one, and the timed wait must match it.
    RealFunction<int (*) (pthread_cond_t*, pthread_mutex_t*)> realCondWait { "pthread_cond_wait", "GLIBC_2.3.2" };
    RealFunction<int (*) (pthread_cond_t*, pthread_mutex_t*, const timespec*)> realCondTimedWait { "pthread_cond_timedwait", "GLIBC_2.3.2" };
    RealFunction<int (*) (pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*)> realCondClockWait { "pthread_cond_clockwait", nullptr };
    RealFunction<int (*) (sem_t*)> realSemWait { "sem_wait", nullptr };
    RealFunction<int (*) (sem_t*, const timespec*)> realSemTimedWait { "sem_timedwait", nullptr };
    RealFunction<int (*) (sem_t*, clockid_t, const timespec*)> realSemClockWait { "sem_clockwait", nullptr };

    // Does the lookups ahead of time, since dlsym may lock or allocate, which a hook on a
    // real-time thread should not add. A real function that cannot be found therefore stops the
    // program at start-up.
    struct EagerInitialisation
    {
        EagerInitialisation() noexcept
        {
            realMutexLock.get();
            realMutexTimedLock.get();
            realMutexClockLock.get();
            realRwlockRead.get();
            realRwlockWrite.get();
            realCondWait.get();
            realCondTimedWait.get();
            realCondClockWait.get();
            realSemWait.get();
            realSemTimedWait.get();
            realSemClockWait.get();

            // backtrace() loads the unwinder on its first call; do that now, not inside a hook.
            void* frames[2];
            ::backtrace (frames, 2);
        }
    };

    EagerInitialisation eagerInitialisation;

    // Zero needs its own test, as 0 & (0 - 1) is 0 too. For 8, 8 & 7 is 0; for 12, 12 & 11 is 8,
    // so it is refused.
    bool isPowerOfTwo (std::size_t n) noexcept  { return n != 0 && (n & (n - 1)) == 0; }

    __attribute__ ((always_inline)) inline void* newOrThrow (RealtimeCall call, std::size_t size)
    {
        check (call, size);

        // operator new has to return a usable pointer even for size 0. The size was recorded
        // before this, so a report shows what the caller asked for.
        if (size == 0)
            size = 1;

        for (;;)
        {
            if (void* p = __libc_malloc (size))
                return p;

            // The handler may free some memory, after which the loop tries again. It is read anew
            // on each round because a handler may install another one or remove itself.
            auto handler = std::get_new_handler();

            if (handler == nullptr)
                throw std::bad_alloc();

            handler();
        }
    }

    // The same loop as newOrThrow(), with the alignment passed on. The memory comes from the same
    // heap, so release() can free it without knowing the alignment.
    __attribute__ ((always_inline)) inline void* alignedNewOrThrow (RealtimeCall call, std::size_t size, std::align_val_t alignment)
    {
        check (call, size);

        if (size == 0)
            size = 1;

        for (;;)
        {
            if (void* p = __libc_memalign ((std::size_t) alignment, size))
                return p;

            auto handler = std::get_new_handler();

            if (handler == nullptr)
                throw std::bad_alloc();

            handler();
        }
    }

    // Makes a single attempt and returns null on failure, without going through the new-handler.
    __attribute__ ((always_inline)) inline void* newNoThrow (RealtimeCall call, std::size_t size) noexcept
    {
        check (call, size);
        return __libc_malloc (size == 0 ? 1 : size);
    }

    __attribute__ ((always_inline)) inline void* alignedNewNoThrow (RealtimeCall call, std::size_t size, std::align_val_t alignment) noexcept
    {
        check (call, size);
        return __libc_memalign ((std::size_t) alignment, size == 0 ? 1 : size);
    }

    // Serves all forms of operator delete. It goes to __libc_free directly, so a delete is not
    // counted a second time as a free.
    __attribute__ ((always_inline)) inline void release (RealtimeCall call, void* p) noexcept
    {
        checkRelease (call, p);
        __libc_free (p);
    }
}

//==============================================================================
QELTA_HOOK void* malloc (std::size_t size) noexcept
{
    check (RealtimeCall::malloc, size);
    return __libc_malloc (size);
}

QELTA_HOOK void* calloc (std::size_t count, std::size_t size) noexcept
{
    // The product is only for the report. The real function gets both factors and checks them for
    // overflow itself.
    check (RealtimeCall::calloc, count * size);
    return __libc_calloc (count, size);
}

QELTA_HOOK void* realloc (void* p, std::size_t size) noexcept
{
    // Counted once, as an allocation, also when the block shrinks or stays where it is.
    check (RealtimeCall::realloc, size);
    return __libc_realloc (p, size);
}

QELTA_HOOK void* reallocarray (void* p, std::size_t count, std::size_t size) noexcept
{
    check (RealtimeCall::reallocarray, count * size);

    std::size_t bytes = 0;

    // An overflowing product fails before the old block is touched, so p remains valid and still
    // belongs to the caller.
    if (__builtin_mul_overflow (count, size, &bytes))
    {
        errno = ENOMEM;
        return nullptr;
    }

    return __libc_realloc (p, bytes);
}

QELTA_HOOK void free (void* p) noexcept
{
    checkRelease (RealtimeCall::free, p);
    __libc_free (p);
}

QELTA_HOOK int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
{
    check (RealtimeCall::posixMemalign, size);

    // The alignment must be a power of two and a multiple of the pointer size. With 8-byte
    // pointers 16 passes, 24 fails as 24 / 8 = 3, 4 fails on the remainder, and 0 fails in
    // isPowerOfTwo().
    if (alignment % sizeof (void*) != 0 || ! isPowerOfTwo (alignment / sizeof (void*)))
        return EINVAL;

    void* p = __libc_memalign (alignment, size);

    // Errors are given back as the return value, and *result is written only on success.
    if (p == nullptr)
        return ENOMEM;

    *result = p;
    return 0;
}

QELTA_HOOK void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    check (RealtimeCall::alignedAlloc, size);

    // Refuses 0 as well. The size is passed on without being compared with the alignment.
    if (! isPowerOfTwo (alignment))
    {
        errno = EINVAL;
        return nullptr;
    }

    return __libc_memalign (alignment, size);
}

QELTA_HOOK void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    check (RealtimeCall::memalign, size);
    return __libc_memalign (alignment, size);
}

QELTA_HOOK void* valloc (std::size_t size) noexcept
{
    check (RealtimeCall::valloc, size);
    return __libc_valloc (size);
}

QELTA_HOOK void* pvalloc (std::size_t size) noexcept
{
    // The real function rounds the size up to whole pages; the recorded size is the one asked for.
    check (RealtimeCall::pvalloc, size);
    return __libc_pvalloc (size);
}

//==============================================================================
QELTA_CXX_HOOK void* operator new (std::size_t size)                                               { return newOrThrow (RealtimeCall::operatorNew, size); }
// The array forms go to the helper and not to the single-object form, so an allocation is counted
// once and under its own name.
QELTA_CXX_HOOK void* operator new[] (std::size_t size)                                             { return newOrThrow (RealtimeCall::operatorNewArray, size); }
QELTA_CXX_HOOK void* operator new (std::size_t size, const std::nothrow_t&) noexcept               { return newNoThrow (RealtimeCall::operatorNew, size); }
QELTA_CXX_HOOK void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept             { return newNoThrow (RealtimeCall::operatorNewArray, size); }
QELTA_CXX_HOOK void* operator new (std::size_t size, std::align_val_t a)                           { return alignedNewOrThrow (RealtimeCall::operatorNew, size, a); }
QELTA_CXX_HOOK void* operator new[] (std::size_t size, std::align_val_t a)                         { return alignedNewOrThrow (RealtimeCall::operatorNewArray, size, a); }
QELTA_CXX_HOOK void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept   { return alignedNewNoThrow (RealtimeCall::operatorNew, size, a); }
QELTA_CXX_HOOK void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return alignedNewNoThrow (RealtimeCall::operatorNewArray, size, a); }

// The sizes and alignments that some forms receive are not needed, since __libc_free finds the
// block from the pointer alone.
QELTA_CXX_HOOK void operator delete (void* p) noexcept                                             { release (RealtimeCall::operatorDelete, p); }
QELTA_CXX_HOOK void operator delete[] (void* p) noexcept                                           { release (RealtimeCall::operatorDeleteArray, p); }
QELTA_CXX_HOOK void operator delete (void* p, const std::nothrow_t&) noexcept                      { release (RealtimeCall::operatorDelete, p); }
QELTA_CXX_HOOK void operator delete[] (void* p, const std::nothrow_t&) noexcept                    { release (RealtimeCall::operatorDeleteArray, p); }
QELTA_CXX_HOOK void operator delete (void* p, std::size_t) noexcept                                { release (RealtimeCall::operatorDelete, p); }
QELTA_CXX_HOOK void operator delete[] (void* p, std::size_t) noexcept                              { release (RealtimeCall::operatorDeleteArray, p); }
QELTA_CXX_HOOK void operator delete (void* p, std::align_val_t) noexcept                           { release (RealtimeCall::operatorDelete, p); }
QELTA_CXX_HOOK void operator delete[] (void* p, std::align_val_t) noexcept                         { release (RealtimeCall::operatorDeleteArray, p); }
QELTA_CXX_HOOK void operator delete (void* p, std::size_t, std::align_val_t) noexcept              { release (RealtimeCall::operatorDelete, p); }
QELTA_CXX_HOOK void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept            { release (RealtimeCall::operatorDeleteArray, p); }
QELTA_CXX_HOOK void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept    { release (RealtimeCall::operatorDelete, p); }
QELTA_CXX_HOOK void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept  { release (RealtimeCall::operatorDeleteArray, p); }

//==============================================================================
QELTA_HOOK int pthread_mutex_lock (pthread_mutex_t* m) noexcept
{
    // Counted even when the mutex is free: whether the call would wait depends on the other
    // threads at that moment, so the call itself is what matters.
    check (RealtimeCall::mutexLock);
    return realMutexLock.get() (m);
}

QELTA_HOOK int pthread_mutex_timedlock (pthread_mutex_t* m, const timespec* t) noexcept
{
    check (RealtimeCall::mutexTimedLock);
    return realMutexTimedLock.get() (m, t);
}

QELTA_HOOK int pthread_mutex_clocklock (pthread_mutex_t* m, clockid_t c, const timespec* t) noexcept
{
    check (RealtimeCall::mutexClockLock);
    return realMutexClockLock.get() (m, c, t);
}

QELTA_HOOK int pthread_rwlock_rdlock (pthread_rwlock_t* l) noexcept
{
    check (RealtimeCall::rwlockReadLock);
    return realRwlockRead.get() (l);
}

QELTA_HOOK int pthread_rwlock_wrlock (pthread_rwlock_t* l) noexcept
{
    check (RealtimeCall::rwlockWriteLock);
    return realRwlockWrite.get() (l);
}

QELTA_HOOK int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    // Unlike the mutex hooks, the waits are not noexcept. They are cancellation points, and glibc
    // cancels a thread by unwinding its stack, which a noexcept function would turn into a
    // terminate.
    check (RealtimeCall::condWait);
    return realCondWait.get() (c, m);
}

QELTA_HOOK int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const timespec* t)
{
    check (RealtimeCall::condTimedWait);
    return realCondTimedWait.get() (c, m, t);
}

QELTA_HOOK int pthread_cond_clockwait (pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock, const timespec* t)
{
    check (RealtimeCall::condClockWait);
    return realCondClockWait.get() (c, m, clock, t);
}

QELTA_HOOK int sem_wait (sem_t* s)
{
    // Counted even if the semaphore could be taken at once. As with the condition waits, a
    // cancelled thread must be able to unwind through this hook.
    check (RealtimeCall::semWait);
    return realSemWait.get() (s);
}

QELTA_HOOK int sem_timedwait (sem_t* s, const timespec* t)
{
    check (RealtimeCall::semTimedWait);
    return realSemTimedWait.get() (s, t);
}

QELTA_HOOK int sem_clockwait (sem_t* s, clockid_t c, const timespec* t)
{
    check (RealtimeCall::semClockWait);
    return realSemClockWait.get() (s, c, t);
}

#endif
