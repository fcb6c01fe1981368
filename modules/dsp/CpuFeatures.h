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

/** Whether the modules that keep an AVX2 build of their hot loop beside the plain one run
    it: set at start-up where the processor has AVX2. Both builds do the same arithmetic in
    the same order (AVX2 brings no fused multiply-add), so they give the same output to the
    bit; tests switch between them.
*/
inline bool useAvx2Builds = processorHasAvx2();

} // namespace Quorvex::Dsp
