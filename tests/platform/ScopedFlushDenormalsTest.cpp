#include "platform/ScopedFlushDenormals.h"

#include <gtest/gtest.h>

#include <immintrin.h>

#include <limits>

namespace
{
using Quorvex::Platform::ScopedFlushDenormals;

constexpr unsigned int flushBits = 0x8040; // flush to zero, denormals are zero

/** Runs with the control register as a caller left it, and puts the original back. */
struct CallerMode
{
    explicit CallerMode (unsigned int bits) : original (_mm_getcsr()) { _mm_setcsr ((original & ~flushBits) | bits); }
    ~CallerMode() { _mm_setcsr (original); }
    const unsigned int original;
};

double halveSmallest (double factor)
{
    // Kept from being folded at compile time: the product is made at run time.
    volatile double smallest = std::numeric_limits<double>::min();
    return smallest * factor;
}

// Whatever mode the caller is in (flushing or not, or one flag of the two), inside the
// scope denormals are flushed, and leaving it restores the register exactly; a scope
// nested in one that flushes leaves it as it is.
TEST (ScopedFlushDenormals, FlushesInsideAndRestoresTheCallersModeExactly)
{
    for (const auto callerBits : { 0u, 0x8000u, 0x0040u, flushBits })
    {
        SCOPED_TRACE (callerBits);
        const CallerMode caller (callerBits);
        const auto before = _mm_getcsr();

        {
            const ScopedFlushDenormals outer;
            EXPECT_EQ (_mm_getcsr() & flushBits, flushBits);
            EXPECT_EQ (halveSmallest (0.5), 0.0);

            const auto inOuter = _mm_getcsr();

            {
                const ScopedFlushDenormals inner;
                EXPECT_EQ (_mm_getcsr() & flushBits, flushBits);
                EXPECT_EQ (halveSmallest (0.25), 0.0);
            }

            EXPECT_EQ (_mm_getcsr() & ~0x3fu, inOuter & ~0x3fu); // status flags aside
        }

        EXPECT_EQ (_mm_getcsr() & ~0x3fu, before & ~0x3fu);

        // (With either flag on, the denormal would be flushed or compared as zero.)
        if (callerBits == 0)
            EXPECT_GT (halveSmallest (0.5), 0.0);
    }
}
} // namespace
