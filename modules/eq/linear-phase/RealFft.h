#pragma once

#include <memory>
#include <mutex>

namespace Quorvex::CppFx
{

/** Double-precision real FFTs of one power-of-two size, backed by FFTW.

    The plans are made once per size and process and kept until the process ends, so
    holders share them through `std::shared_ptr` and nothing is ever planned or destroyed
    while audio runs. Making a plan takes the process-wide planning mutex (FFTW's planner
    is not thread-safe); running one does not lock and may happen on several threads at
    once (FFTW's new-array execute interface).

    Spectra use FFTW's layout: size/2 + 1 interleaved complex values (real, imaginary),
    bin 0 (DC) first and bin size/2 (Nyquist) last, both with a zero imaginary part.
    Transforms are unnormalised: inverse (forward (x)) = size × x.

    Every array handed to a transform must be aligned to 32 bytes (`alignas (64)` members
    or `fftw_malloc`ed memory), as the plans were made for aligned arrays.
*/
class RealFft
{
public:
    ~RealFft();

    /** The transforms of 2^order points (order 4 to 16); null when FFTW could not make
        them. The first call for an order plans (quickly: sizes up to 2^12 come from the
        build's wisdom, larger ones are estimated); later calls only copy the pointer.
    */
    static std::shared_ptr<const RealFft> get (int order);

    /** The mutex every FFTW planner call of the process must hold. */
    static std::mutex& getPlanningMutex() noexcept;

    /** How the plans of a size were made: looked up in the wisdom recorded when the
        product was built, measured in this process (the wisdom did not apply), or
        estimated (large sizes).
    */
    enum class Planning
    {
        builtIn,
        measured,
        estimated
    };

    Planning getPlanning() const noexcept { return planning; }

    int getSize() const noexcept { return size; }

    /** Number of doubles of a spectrum: 2 × (size/2 + 1). */
    int getSpectrumSize() const noexcept { return size + 2; }

    /** size real samples -> size/2 + 1 complex bins; the input is left unchanged. */
    void forward (const double* input, double* spectrum) const noexcept;

    /** size/2 + 1 complex bins -> size real samples. The spectrum is overwritten. */
    void inverse (double* spectrum, double* output) const noexcept;

    /** The inverse transform in place: `buffer` holds getSpectrumSize() doubles, the bins
        on entry and the size real samples (then two spare values) on return.
    */
    void inverseInPlace (double* buffer) const noexcept;

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

private:
    struct Plans;

    RealFft (int size, std::unique_ptr<Plans>, Planning) noexcept;
    static std::shared_ptr<const RealFft> create (int order);

    int size = 0;
    std::unique_ptr<Plans> plans;
    Planning planning = Planning::estimated;
};

} // namespace Quorvex::CppFx
