#include "modules/space/delayline/StereoDelayLine.h"

#include <algorithm>

namespace Quorvex::CppFx
{

int StereoDelayLine::lengthForRate (double sampleRate) noexcept
{
    const auto longest = std::ceil (DelayTiming::maximumDelaySeconds * DelayTiming::sanitiseDelaySampleRate (sampleRate));
    return (int) longest + 4;
}

void StereoDelayLine::allocate (double sampleRate)
{
    const auto newLength = lengthForRate (sampleRate);

    if (newLength != length || left.size() != (size_t) newLength)
    {
        // A fresh vector each time, so that a smaller rate also gives memory back.
        length = maximumDelay = 0;   // unusable until both channels exist
        std::vector<double> (0).swap (left);
        std::vector<double> (0).swap (right);
        left.assign ((size_t) newLength, 0.0);
        right.assign ((size_t) newLength, 0.0);
        length = newLength;
    }

    maximumDelay = newLength - 2;
    clear();
}

void StereoDelayLine::clear() noexcept
{
    std::fill (left.begin(), left.end(), 0.0);
    std::fill (right.begin(), right.end(), 0.0);
    writeIndex = 0;
}

} // namespace Quorvex::CppFx
