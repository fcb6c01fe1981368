#pragma once

namespace Quorvex::Dsp
{

/** Whether the processor (and the system) can run code built for AVX2. Asked once by each
    piece that keeps an AVX2 build of its hot loop beside the plain one.
*/
inline bool processorHasAvx2() noexcept
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2");
#else
    return false;
#endif
}

} // namespace Quorvex::Dsp
