#pragma once

namespace Quorvex::CppFx
{

/** FFTW wisdom for the measured sizes of RealFft, recorded when the product was built
    (qelta-fftwisdom), as FFTW's text; empty when the build could not record it. Plans
    looked up in it are the ones measuring would choose on the build machine; on another
    machine FFTW ignores what does not apply and RealFft measures instead.
*/
extern const char* const realFftWisdom;

} // namespace Quorvex::CppFx
