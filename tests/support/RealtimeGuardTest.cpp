/*
 * Performs known allocations, frees and locks on an armed thread, then compares the guard's
 * counts, verdict and report text with what was done. The usual sequence is to prepare whatever
 * must not be recorded, arm by constructing a guard, act, disarm, and only then assert and clean
 * up. The fixture skips its tests where the hooks are not in use, because a guard then records
 * nothing. Allocated pointers pass through keep() so that the optimiser cannot remove the
 * allocation under test. Where a second thread takes part, atomics coordinate it, so waiting for
 * it leaves no trace on the armed thread.
 */
#include "support/RealtimeGuard.h"

#include <gtest/gtest-spi.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <semaphore.h>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using QeltaTest::RealtimeCall;
using QeltaTest::RealtimeGuard;

namespace
{
    // Keeps the compiler from proving an allocation useless and removing it.
    template <typename T>
    void keep (T* p) { asm volatile ("" : : "g" (p) : "memory"); }

    class RealtimeGuardTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // GTEST_SKIP in SetUp also keeps the test body from running, so expectations of a
            // violation cannot fail merely because nothing is intercepted.
            if (! RealtimeGuard::hooksInstalled())
                GTEST_SKIP() << "allocation hooks are not in use (sanitizer build)";
        }
    };

    // Another thread that does what it is told, handshaking through atomics only, so
    // that the armed thread itself neither allocates nor blocks while waiting for it.
    class Worker
    {
    public:
        // Starts the thread at once, which then spins until runAndWait() sets go. Starting a
        // thread allocates on the calling thread, so construct a Worker before arming a guard
        // there.
        explicit Worker (std::function<void()> job)
            : thread ([this, job = std::move (job)]
              {
                  while (! go.load()) std::this_thread::yield();
                  // done is stored after the job returns, so whatever the job wrote is visible to
                  // the thread that sees done become true.
                  job();
                  done.store (true);
              })
        {}

        // Needs an earlier runAndWait(): without it the thread would still be spinning on go and
        // the join would not return.
        ~Worker() { thread.join(); }

        // Good for one run per Worker. Neither flag is cleared, so a second call would return at
        // once without running the job again.
        void runAndWait()
        {
            go.store (true);
            while (! done.load()) std::this_thread::yield();
        }

    private:
        // Declared before the thread so that both flags are initialised by the time the new thread
        // reads them.
        std::atomic<bool> go { false }, done { false };
        std::thread thread;
    };
}

//==============================================================================
TEST_F (RealtimeGuardTest, CatchesEveryKindOfAllocation)
{
    struct Case { const char* what; RealtimeCall call; std::function<void()> run; };

    // Built before a guard exists, so the table's own allocations are not counted. Each entry also
    // releases what it takes, which adds deallocations that this test leaves unchecked. The throw
    // entry expects malloc because the C++ runtime gets the exception object's storage from there.
    const std::vector<Case> cases {
        { "new",            RealtimeCall::operatorNew,      [] { auto* p = new int (1); keep (p); delete p; } },
        { "new[]",          RealtimeCall::operatorNewArray, [] { auto* p = new float[64]; keep (p); delete[] p; } },
        { "nothrow new",    RealtimeCall::operatorNew,      [] { auto* p = new (std::nothrow) int (1); keep (p); delete p; } },
        { "aligned new",    RealtimeCall::operatorNew,      [] { struct alignas (64) A { float x[16]; }; auto* p = new A; keep (p); delete p; } },
        { "malloc",         RealtimeCall::malloc,           [] { void* p = std::malloc (16); keep (p); std::free (p); } },
        { "calloc",         RealtimeCall::calloc,           [] { void* p = std::calloc (4, 4); keep (p); std::free (p); } },
        { "realloc",        RealtimeCall::realloc,          [] { void* p = std::malloc (8); keep (p); p = std::realloc (p, 4096); keep (p); std::free (p); } },
        { "posix_memalign", RealtimeCall::posixMemalign,    [] { void* p = nullptr; if (posix_memalign (&p, 64, 64) == 0) keep (p); std::free (p); } },
        { "aligned_alloc",  RealtimeCall::alignedAlloc,     [] { void* p = std::aligned_alloc (64, 64); keep (p); std::free (p); } },
        { "make_unique",    RealtimeCall::operatorNew,      [] { auto p = std::make_unique<double> (1.0); keep (p.get()); } },
        { "vector growth",  RealtimeCall::operatorNew,      [] { std::vector<int> v; v.push_back (1); keep (v.data()); } },
        { "string growth",  RealtimeCall::operatorNew,      [] { std::string s ("short"); s += " but now far too long for the small buffer"; keep (s.data()); } },
        { "juce::String",   RealtimeCall::operatorNewArray, [] { juce::String s ("a string that needs storage"); keep (s.toRawUTF8()); } },
        { "throw",          RealtimeCall::malloc,           [] { try { throw std::runtime_error ("x"); } catch (const std::exception&) {} } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // A new guard for each case starts from zero, so one case's counts cannot satisfy the next
        // one's expectations.
        RealtimeGuard guard;
        c.run();
        guard.disarm();

        EXPECT_FALSE (guard.clean());
        EXPECT_GE (guard.allocations(), 1);
        // At least one, not exactly one, since a case may allocate in several ways: the realloc
        // case calls malloc first and then realloc, so allocations() is at least 2 while count
        // (realloc) need only be 1.
        EXPECT_GE (guard.count (c.call), 1) << guard.report();
        // Locking inside the allocator must not show up as a blocking lock of the code under test.
        EXPECT_EQ (guard.blockingLocks(), 0) << guard.report();
    }
}

TEST_F (RealtimeGuardTest, CatchesBlockingLocksButNotTryLocks)
{
    std::mutex stdMutex;
    juce::CriticalSection criticalSection;
    std::shared_mutex sharedMutex;
    std::condition_variable condition;
    juce::SpinLock spinLock;
    pthread_mutex_t rawMutex = PTHREAD_MUTEX_INITIALIZER;
    sem_t semaphore;
    // The count of 1 lets sem_wait return at once; the sem_post after it restores the 1 that
    // sem_trywait needs further down.
    ASSERT_EQ (sem_init (&semaphore, 0, 1), 0);

    struct Case { const char* what; RealtimeCall call; std::function<void()> run; };

    // None of these locks is contended: a call counts because it could block, not because it did.
    // The entries hold references to the locals above and release what they take, since the same
    // objects are locked again later.
    const std::vector<Case> blocking {
        { "std::mutex",             RealtimeCall::mutexLock,       [&] { std::lock_guard<std::mutex> l (stdMutex); } },
        { "juce::CriticalSection",  RealtimeCall::mutexLock,       [&] { const juce::ScopedLock l (criticalSection); } },
        { "pthread_mutex_lock",     RealtimeCall::mutexLock,       [&] { pthread_mutex_lock (&rawMutex); pthread_mutex_unlock (&rawMutex); } },
        { "shared_mutex (read)",    RealtimeCall::rwlockReadLock,  [&] { std::shared_lock<std::shared_mutex> l (sharedMutex); } },
        { "shared_mutex (write)",   RealtimeCall::rwlockWriteLock, [&] { std::unique_lock<std::shared_mutex> l (sharedMutex); } },
        { "sem_wait",               RealtimeCall::semWait,         [&] { sem_wait (&semaphore); sem_post (&semaphore); } },
    };

    for (const auto& c : blocking)
    {
        SCOPED_TRACE (c.what);

        RealtimeGuard guard;
        c.run();
        guard.disarm();

        EXPECT_FALSE (guard.clean());
        // Exactly one, which also shows that the matching unlock or sem_post is not counted.
        EXPECT_EQ (guard.count (c.call), 1) << guard.report();
        EXPECT_EQ (guard.allocations(), 0) << guard.report();
    }

    // A condition wait (it times out at once; the lock is taken beforehand).
    {
        // Locked before arming so that only the waits are recorded. The enclosing block releases
        // it again before the try-lock cases, where stdMutex must be free.
        std::unique_lock<std::mutex> lock (stdMutex);
        RealtimeGuard guard;
        condition.wait_for (lock, std::chrono::seconds (0));
        condition.wait_until (lock, std::chrono::system_clock::now());
        guard.disarm();
        // Checks the total and not a particular function, because the standard library decides
        // which pthread wait each of the two calls ends up in.
        EXPECT_GE (guard.blockingLocks(), 1) << guard.report();
    }

    // With the locks free, the tries succeed and the unlock paths run under the guard too. The
    // EXPECT_TRUE in the tryEnter case also runs while armed, which works because a passing
    // assertion does not allocate.
    const std::vector<Case> nonBlocking {
        { "std::mutex::try_lock",         RealtimeCall::mutexLock, [&] { if (stdMutex.try_lock()) stdMutex.unlock(); } },
        { "CriticalSection::tryEnter",    RealtimeCall::mutexLock, [&] { const juce::ScopedTryLock l (criticalSection); EXPECT_TRUE (l.isLocked()); } },
        { "pthread_mutex_trylock",        RealtimeCall::mutexLock, [&] { if (pthread_mutex_trylock (&rawMutex) == 0) pthread_mutex_unlock (&rawMutex); } },
        { "shared_mutex::try_lock",       RealtimeCall::rwlockWriteLock, [&] { if (sharedMutex.try_lock()) sharedMutex.unlock(); } },
        { "sem_trywait",                  RealtimeCall::semWait,   [&] { if (sem_trywait (&semaphore) == 0) sem_post (&semaphore); } },
        { "juce::SpinLock",               RealtimeCall::mutexLock, [&] { const juce::SpinLock::ScopedLockType l (spinLock); } },
    };

    for (const auto& c : nonBlocking)
    {
        SCOPED_TRACE (c.what);
        // The std::function is passed by reference, so no copy of it is made that might allocate.
        EXPECT_TRUE (QeltaTest::runsRealtimeSafe (c.run));
    }

    sem_destroy (&semaphore);
}

TEST_F (RealtimeGuardTest, PassesRealtimeSafeCode)
{
    // Capacities are set before arming to cover all that follows: 256 push_backs fit the reserved
    // 256, and 100 appended characters fit the reserved 128. Pushing one element more than the
    // vector's capacity would reallocate and fail the test.
    std::vector<float> preallocated;
    preallocated.reserve (256);
    std::string text;
    text.reserve (128);
    juce::HeapBlock<float> block (512, true);
    std::atomic<int> counter { 0 };
    const juce::String existing ("made before arming");

    RealtimeGuard guard;

    float sum = 0.0f;

    for (int i = 0; i < 512; ++i)
    {
        block[i] = std::sin ((float) i * 0.01f);
        sum += block[i] * 0.5f;
    }

    for (int i = 0; i < 256; ++i)
        preallocated.push_back ((float) i);

    text.append (100, 'x');
    counter.fetch_add (1);
    const juce::String copy (existing);   // reference counted: no allocation
    const juce::String empty;

    guard.disarm();
    // Makes the sum count as used, so the compiler cannot discard that calculation.
    keep (&sum);

    EXPECT_TRUE (guard.clean()) << guard.report();
    EXPECT_EQ (guard.summary(), "no violation");
    EXPECT_EQ (copy, existing);
    EXPECT_TRUE (empty.isEmpty());
}

//==============================================================================
TEST_F (RealtimeGuardTest, DeallocationIsAViolationUnlessSwitchedOff)
{
    // Allocated before either guard exists, so that each block below sees a lone delete.
    auto* a = new int (1);
    auto* b = new int (2);
    keep (a);
    keep (b);

    {
        RealtimeGuard guard;
        delete a;
        free (nullptr);   // no-op: not counted
        guard.disarm();

        EXPECT_FALSE (guard.clean());
        // One delete counts once, even though operator delete passes the memory on to the C
        // library's allocator.
        EXPECT_EQ (guard.deallocations(), 1);
        EXPECT_EQ (guard.count (RealtimeCall::operatorDelete), 1);
        EXPECT_EQ (guard.allocations(), 0);
        EXPECT_EQ (guard.summary(), "1 deallocation");
    }

    {
        QeltaTest::RealtimeGuardOptions options;
        options.deallocationsAreViolations = false;

        RealtimeGuard guard (options);
        delete b;
        guard.disarm();

        EXPECT_TRUE (guard.clean()) << guard.report();
        EXPECT_EQ (guard.deallocations(), 1);   // still counted, only not held against the code
    }
}

TEST_F (RealtimeGuardTest, ReportNamesWhatHappenedAndWhere)
{
    std::mutex m;

    RealtimeGuard guard;
    auto* p = new double[3];
    keep (p);
    void* q = std::malloc (40);
    keep (q);
    m.lock();
    m.unlock();
    // Disarmed before the memory is released; otherwise the summary would list deallocations as
    // well and the exact comparison below would fail.
    guard.disarm();
    delete[] p;
    std::free (q);

    EXPECT_EQ (guard.allocations(), 2);
    EXPECT_EQ (guard.blockingLocks(), 1);
    EXPECT_EQ (guard.summary(), "2 allocations, 1 blocking lock");

    const auto report = guard.report();
    EXPECT_NE (report.find ("operator new[] x1"), std::string::npos) << report;
    EXPECT_NE (report.find ("malloc x1"), std::string::npos) << report;
    EXPECT_NE (report.find ("pthread_mutex_lock x1"), std::string::npos) << report;
    // Three doubles of 8 bytes make 24. The 40-byte malloc came later, so it appears in the counts
    // but not as the first violation.
    EXPECT_NE (report.find ("first: operator new[] of 24 bytes"), std::string::npos) << report;
    EXPECT_NE (report.find ("#0 "), std::string::npos) << "no call stack in: " << report;
}

TEST_F (RealtimeGuardTest, ConvenienceChecksFailWithADescription)
{
    EXPECT_TRUE (QeltaTest::expectRealtimeSafe ([] { int x = 1; keep (&x); }));

    // The two allocations are the string object and its buffer, as 100 characters do not fit
    // inside the object. Both are freed when the lambda returns, before the guard is disarmed,
    // hence two deallocations. The expected text need only be part of the failure message.
    EXPECT_NONFATAL_FAILURE (QeltaTest::expectRealtimeSafe ([] { auto s = std::make_unique<std::string> (100, 'x'); keep (s.get()); },
                                                            "rendering"),
                             "rendering is not real-time safe: 2 allocations, 2 deallocations");

    // The failure is raised by the check's destructor, so the braces must close inside the macro
    // for it to be caught. Being declared first, check is destroyed last and is still armed while
    // the lock is released.
    EXPECT_NONFATAL_FAILURE ({
                                 QeltaTest::ScopedRealtimeCheck check ("the block");
                                 std::mutex m;
                                 std::lock_guard<std::mutex> l (m);
                             },
                             "the block is not real-time safe: 1 blocking lock");

    // This form returns its verdict instead of adding a test failure, so the message can be
    // examined directly.
    const auto result = QeltaTest::runsRealtimeSafe ([] { auto* p = new int; keep (p); delete p; });
    EXPECT_FALSE (result);
    EXPECT_NE (std::string (result.message()).find ("1 allocation, 1 deallocation"), std::string::npos) << result.message();
}

//==============================================================================
TEST_F (RealtimeGuardTest, OtherThreadsAreNotAffected)
{
    // Armed here; a worker allocates and locks meanwhile.
    {
        // This vector and the mutex are declared before the worker, so they outlive the join in
        // its destructor.
        std::vector<std::unique_ptr<std::string>> made;
        std::mutex workerMutex;
        Worker worker ([&]
        {
            for (int i = 0; i < 100; ++i)
            {
                std::lock_guard<std::mutex> l (workerMutex);
                made.push_back (std::make_unique<std::string> (64, 'w'));
            }
        });

        RealtimeGuard guard;
        worker.runAndWait();
        guard.disarm();

        EXPECT_TRUE (guard.clean()) << guard.report();
        // Shows that the worker really did allocate and lock 100 times during the armed period, so
        // the clean verdict means something.
        EXPECT_EQ (made.size(), 100u);
    }

    // Armed on an "audio" thread; this thread allocates while it waits.
    {
        std::atomic<bool> armed { false }, release { false };
        // Starting at -1 keeps a result that was never written from passing as a count of zero.
        int audioAllocations = -1, audioLocks = -1;

        std::thread audio ([&]
        {
            // Constructed inside the thread function because a guard watches the thread that
            // constructs it.
            RealtimeGuard guard;
            // Announced only once the guard is armed, so the other thread's allocations and lock
            // are sure to fall within the armed period.
            armed.store (true);
            while (! release.load()) std::this_thread::yield();
            auto* p = new int (3);
            keep (p);
            guard.disarm();
            delete p;
            // Copied out because the guard ends with this thread function; the test reads the
            // copies only after the join.
            audioAllocations = guard.allocations();
            audioLocks = guard.blockingLocks();
        });

        while (! armed.load()) std::this_thread::yield();

        std::vector<std::string> meanwhile (50, std::string (100, 'm'));
        std::mutex m;
        m.lock();
        m.unlock();

        release.store (true);
        audio.join();

        EXPECT_EQ (audioAllocations, 1);
        EXPECT_EQ (audioLocks, 0);
    }
}

TEST_F (RealtimeGuardTest, NestsAndRearms)
{
    RealtimeGuard outer;

    {
        // Making and ending a guard does not itself allocate or lock.
        RealtimeGuard inner;
        // Recorded by both guards, as both are armed on this thread.
        auto* p = new int;
        keep (p);
        inner.disarm();

        EXPECT_EQ (inner.allocations(), 1);
        EXPECT_FALSE (inner.clean());   // asking records nothing
        delete p;   // outer only
    }

    void* q = std::malloc (8);   // outer only
    keep (q);
    outer.disarm();
    std::free (q);

    // The outer guard saw one new and one delete of p, plus the malloc of q. The free of q came
    // after disarm(), so it stays at 0. A single operator new also shows that making the inner
    // guard added none.
    EXPECT_EQ (outer.count (RealtimeCall::operatorNew), 1);
    EXPECT_EQ (outer.count (RealtimeCall::operatorDelete), 1);
    EXPECT_EQ (outer.count (RealtimeCall::malloc), 1);
    EXPECT_EQ (outer.count (RealtimeCall::free), 0);

    // Disarmed periods are not recorded; re-arming adds up until reset().
    outer.arm();
    auto* r = new int;
    keep (r);
    outer.disarm();
    delete r;
    // One from the first armed period plus one from the second; the delete of r fell between armed
    // periods.
    EXPECT_EQ (outer.count (RealtimeCall::operatorNew), 2);

    outer.reset();
    EXPECT_TRUE (outer.clean());

    outer.arm();
    {
        // Declared before the string, so it is destroyed after it and covers the string's
        // deallocation as well as its allocation.
        QeltaTest::ScopedRealtimeExemption exemption;
        std::string logged (200, 'e');
        keep (logged.data());
    }
    outer.disarm();
    EXPECT_TRUE (outer.clean()) << outer.report();

    // Guards ended out of order leave the thread's chain intact.
    auto first = std::make_unique<RealtimeGuard>();
    // Holding the guards by pointer lets the older one end first, which guards in plain scopes
    // cannot do.
    auto second = std::make_unique<RealtimeGuard>();
    // This is unique_ptr's reset, which destroys the guard, not RealtimeGuard::reset(). Its memory
    // is freed while the second guard is armed, so that guard records a deallocation; only its
    // allocations are checked below.
    first.reset();
    auto* s = new int;
    keep (s);
    second->disarm();
    delete s;
    EXPECT_EQ (second->allocations(), 1);
    second.reset();

    // A guard made after both have gone must still record, which shows that the out-of-order
    // ending left nothing stale behind.
    RealtimeGuard last;
    auto* t = new int;
    keep (t);
    last.disarm();
    delete t;
    EXPECT_EQ (last.allocations(), 1);
}

// A host's change notified on the audio thread: the parameter's own listener lock is JUCE's
// and is tolerated; a lock taken by a listener the notification calls is a violation, even
// though the notification is only a frame or two above it.
TEST_F (RealtimeGuardTest, ToleratesOnlyTheListenerLockThatAParameterNotificationTakesItself)
{
    struct Listener final : juce::AudioProcessorParameter::Listener
    {
        explicit Listener (bool blocks) : blocking (blocks) {}

        void parameterValueChanged (int, float) override
        {
            if (blocking)
            {
                // Reaches pthread_mutex_lock from within the listener, not directly from the
                // notification, so with a caller depth of 1 it is not tolerated.
                const std::lock_guard<std::mutex> lock (mutex);
                ++calls;
            }
            else if (mutex.try_lock())
            {
                ++calls;
                mutex.unlock();
            }
        }

        void parameterGestureChanged (int, bool) override {}

        const bool blocking;
        std::mutex mutex;
        // Proves that the notification arrived; without it, a listener that was never called would
        // also show no violations.
        int calls = 0;
    };

    Listener blockingListener (true), tryingListener (false);

    struct Case { const char* what; Listener* listener; int violations; };

    const Case cases[] {
        { "no listener",                  nullptr,           0 },
        { "a listener that try-locks",    &tryingListener,   0 },
        { "a listener that takes a lock", &blockingListener, 1 },
    };

    juce::AudioParameterFloat parameter (juce::ParameterID ("p", 1), "P", 0.0f, 1.0f, 0.0f);
    float value = 0.0f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Listeners are added and removed outside the armed period, so only the notification
        // itself is measured.
        if (c.listener != nullptr)
            parameter.addListener (c.listener);

        // Alternates 1, 0, 1 over the three cases, so each notification carries a changed value.
        value = 1.0f - value;
        RealtimeGuard guard (QeltaTest::toleratingParameterNotifications());
        parameter.setValueNotifyingHost (value);
        guard.disarm();

        if (c.listener != nullptr)
        {
            parameter.removeListener (c.listener);
            EXPECT_EQ (c.listener->calls, 1);
        }

        // The tolerated lock is counted apart from violations: with the blocking listener there is
        // one of each, and only the listener's lock makes clean() false.
        EXPECT_EQ (guard.toleratedLocks(), 1) << "the parameter's own listener lock";
        EXPECT_EQ (guard.blockingLocks(), c.violations) << guard.report();
        EXPECT_EQ (guard.clean(), c.violations == 0);
    }
}
