#include "platform/ScopedNoThreadCancellation.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace
{
using Quorvex::Platform::ScopedNoThreadCancellation;

int currentCancelState()
{
    int state = 0;
    pthread_setcancelstate (PTHREAD_CANCEL_DISABLE, &state);
    pthread_setcancelstate (state, nullptr);
    return state;
}

struct Progress
{
    std::atomic<bool> finishedGuardedWork { false };
    std::atomic<bool> ranPastTheGuard { false };
    std::atomic<bool> cleanedUp { false };
};

/** Marks the progress when its scope is left, by return or by unwinding. */
struct CleanUpMark
{
    explicit CleanUpMark (Progress& p) : progress (p) {}
    ~CleanUpMark() { progress.cleanedUp = true; }
    Progress& progress;
};

void* cancelledInsideTheGuard (void* arg)
{
    auto& progress = *static_cast<Progress*> (arg);

    {
        const ScopedNoThreadCancellation noCancellation;
        pthread_cancel (pthread_self());

        // Cancellation points while the guard lives: the request only waits.
        pthread_testcancel();
        ::usleep (1000);

        progress.finishedGuardedWork = true;
    }

    // The first cancellation point after the guard ends the thread.
    pthread_testcancel();
    progress.ranPastTheGuard = true;
    return nullptr;
}

TEST (ScopedNoThreadCancellation, ACancellationRequestWaitsUntilTheGuardEndsThenActs)
{
    Progress progress;
    pthread_t thread {};
    ASSERT_EQ (pthread_create (&thread, nullptr, &cancelledInsideTheGuard, &progress), 0);

    void* result = nullptr;
    ASSERT_EQ (pthread_join (thread, &result), 0);

    EXPECT_TRUE (progress.finishedGuardedWork.load());
    EXPECT_FALSE (progress.ranPastTheGuard.load());
    EXPECT_EQ (result, PTHREAD_CANCELED);
}

/** A thread cancelled the way JACK cancels its client threads: asynchronously. */
void* cancelledAsynchronouslyInsideTheGuard (void* arg)
{
    auto& progress = *static_cast<Progress*> (arg);
    const CleanUpMark mark (progress);
    pthread_setcanceltype (PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);

    {
        const ScopedNoThreadCancellation noCancellation;
        pthread_cancel (pthread_self());

        // Work with plain instructions between calls, where an asynchronous request
        // would otherwise act (and end the process from inside C++ code).
        volatile double sum = 0.0;

        for (int i = 0; i < 1000000; ++i)
            sum = sum + (double) i;

        progress.finishedGuardedWork = sum > 0.0;
    }

    // The request acted as the guard ended: nothing here runs.
    progress.ranPastTheGuard = true;
    return nullptr;
}

TEST (ScopedNoThreadCancellation, AnAsynchronousRequestActsWhenTheGuardEndsAndUnwindsTheThread)
{
    Progress progress;
    pthread_t thread {};
    ASSERT_EQ (pthread_create (&thread, nullptr, &cancelledAsynchronouslyInsideTheGuard, &progress), 0);

    // (The value joined is left out: glibc 2.36 reports nullptr rather than
    // PTHREAD_CANCELED for a request that acts as the cancel state is restored.)
    ASSERT_EQ (pthread_join (thread, nullptr), 0);

    EXPECT_TRUE (progress.finishedGuardedWork.load());
    EXPECT_FALSE (progress.ranPastTheGuard.load());
    EXPECT_TRUE (progress.cleanedUp.load()) << "the thread was unwound, running its clean-ups";
}

TEST (ScopedNoThreadCancellation, NestedGuardsRestoreTheStateTheyFound)
{
    ASSERT_EQ (currentCancelState(), PTHREAD_CANCEL_ENABLE);

    {
        const ScopedNoThreadCancellation outer;
        EXPECT_EQ (currentCancelState(), PTHREAD_CANCEL_DISABLE);

        {
            const ScopedNoThreadCancellation inner;
            EXPECT_EQ (currentCancelState(), PTHREAD_CANCEL_DISABLE);
        }

        EXPECT_EQ (currentCancelState(), PTHREAD_CANCEL_DISABLE);
    }

    EXPECT_EQ (currentCancelState(), PTHREAD_CANCEL_ENABLE);
}
} // namespace
