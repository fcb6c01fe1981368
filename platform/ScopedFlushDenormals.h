#pragma once

#include <juce_core/juce_core.h>

#if defined(__SSE__) || defined(_M_X64)
#include <immintrin.h>
#endif

namespace Quorvex::Platform
{

/** Flushes denormals to zero in its scope, as juce::ScopedNoDenormals does, but leaves the
    floating-point control register alone where it already flushes them: writing that
    register (on leaving too) holds the processor up for dozens of cycles, and renders
    nested in one that flushes already (a row inside the rack) need not pay it. */
class ScopedFlushDenormals
{
public:
#if defined(__SSE__) || defined(_M_X64)
    ScopedFlushDenormals() noexcept : previous (_mm_getcsr())
    {
        if ((previous & flushBits) != flushBits)
            _mm_setcsr (previous | flushBits);
    }

    ~ScopedFlushDenormals() noexcept
    {
        if ((previous & flushBits) != flushBits)
            _mm_setcsr (previous);
    }

private:
    // Flush to zero and denormals are zero.
    static constexpr unsigned int flushBits = 0x8040;
    const unsigned int previous;
#else
private:
    const juce::ScopedNoDenormals noDenormals;
#endif

    JUCE_DECLARE_NON_COPYABLE (ScopedFlushDenormals)
};

} // namespace Quorvex::Platform
