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

#if defined(__x86_64__)
/** Runs `work` with everything it calls inlined into one function built for AVX2. */
template <typename Work> __attribute__ ((target ("avx2"), flatten)) void runInAvx2Build (Work& work) { work(); }
#endif

/** Runs a block's work in the build useAvx2Builds chooses: `plainWork` as it is, or
    `avx2Work` (by default the same work) inlined whole into an AVX2 build. */
template <typename PlainWork, typename Avx2Work> void runInChosenBuild (PlainWork&& plainWork, Avx2Work&& avx2Work)
{
#if defined(__x86_64__)
    if (useAvx2Builds)
        return runInAvx2Build (avx2Work);
#endif

    plainWork();
}

template <typename Work> void runInChosenBuild (Work&& work) { runInChosenBuild (work, work); }

} // namespace Quorvex::Dsp
