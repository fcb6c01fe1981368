#include "modules/space/delayline/StereoDelayLine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace Quorvex::CppFx
{

StereoDelayLine::StereoDelayLine() = default;

StereoDelayLine::~StereoDelayLine()
{
    growCall.reset(); // no grow runs past this point
}

int StereoDelayLine::lengthForRate (double sampleRate) noexcept
{
    const auto longest =
        std::ceil (DelayTiming::maximumDelaySeconds * DelayTiming::sanitiseDelaySampleRate (sampleRate));
    return (int) longest + 4;
}

int StereoDelayLine::heldLengthFor (double delay, int lineLength) noexcept
{
    const auto reach = delay > 0.0 ? std::min (delay, (double) lineLength) : 0.0;
    const auto needed = (long long) std::ceil (reach) + 1 + heldStep / 2;
    const auto stepped = (needed + heldStep - 1) / heldStep * heldStep;
    return (int) std::min (stepped, (long long) lineLength);
}

void StereoDelayLine::allocate (double sampleRate, double delayToHold)
{
    if (growCall == nullptr)
        growCall = std::make_unique<Platform::DeferredCall> ([this] { growTo (wantedLength.load()); });

    const auto newLength = lengthForRate (sampleRate);
    const auto newHeld = heldLengthFor (delayToHold, newLength);

    const std::lock_guard<std::mutex> lock (growMutex);
    handoff.withdraw();

    if (storage == nullptr || storage->held != newHeld)
    {
        // A fresh line each time, so that a shorter one also gives memory back.
        length = maximumDelay = 0; // unusable until the line exists
        install (nullptr);
        install (std::make_unique<Storage> (newHeld, silentSamples));
    }

    largestMade = newHeld;
    growersLength = newLength;
    wantedLength = 0;
    length = newLength;
    maximumDelay = newLength - 2;
    clear();
}

void StereoDelayLine::install (std::unique_ptr<Storage> newStorage) noexcept
{
    storage = std::move (newStorage);
    refreshPointers();
}

void StereoDelayLine::refreshPointers() noexcept
{
    leftData = storage != nullptr ? storage->left.data() : nullptr;
    rightData = storage != nullptr ? storage->right.data() : nullptr;
    held = storage != nullptr ? storage->held : 0;
}

void StereoDelayLine::clear() noexcept
{
    if (storage != nullptr)
    {
        std::fill (storage->left.begin(), storage->left.end(), 0.0);
        std::fill (storage->right.begin(), storage->right.end(), 0.0);
    }

    writeIndex = virtualIndex = 0;
    wrapped = false;
}

//==============================================================================
void StereoDelayLine::holdDelay (double delay) noexcept
{
    if (length == 0)
        return;

    takeGrownLine();

    const auto needed = heldLengthFor (delay, length);

    if (needed <= held)
        return;

    if (growsOnCallingThread.load (std::memory_order_relaxed))
    {
        growTo (needed);
        takeGrownLine();
        return;
    }

    for (auto wanted = wantedLength.load(); needed > wanted && ! wantedLength.compare_exchange_weak (wanted, needed);)
    {
    }

    growCall->request();
}

void StereoDelayLine::takeGrownLine() noexcept
{
    if (! handoff.take (
            storage, [this] (const Storage& from, Storage& to) { writeIndex = from.moveHistoryInto (to, writeIndex); }))
        return;

    refreshPointers();

    // The message thread frees the line this one replaced.
    if (! growsOnCallingThread.load (std::memory_order_relaxed))
        growCall->request();
}

void StereoDelayLine::reserve (double delay)
{
    const std::lock_guard<std::mutex> lock (growMutex);
    growLocked (heldLengthFor (delay, growersLength));
}

void StereoDelayLine::growTo (int heldLength)
{
    const std::lock_guard<std::mutex> lock (growMutex);
    growLocked (heldLength);
}

void StereoDelayLine::growLocked (int heldLength)
{
    handoff.collect();

    if (growersLength == 0 || heldLength <= largestMade)
        return;

    largestMade = std::min (heldLength, growersLength);
    handoff.offer (std::make_unique<Storage> (largestMade, silentSamples));
}

StereoDelayLine::ReadPosition StereoDelayLine::positionBeyondHeld (int age, double fraction) const noexcept
{
    // A sample older than every sample written since the clear reads the silent one;
    // one written but no longer held cannot be read.
    const auto written = wrapped ? length : virtualIndex;
    const auto indexForAge = [this, written] (int a) {
        if (a < held)
            return writeIndex - a < 0 ? writeIndex - a + held : writeIndex - a;

        return a > written ? held : -1;
    };

    const auto index0 = indexForAge (age);
    const auto index1 = fraction == 0.0 ? index0 : indexForAge (age - 1);

    if (index0 >= 0 && index1 >= 0)
        return { index0, index1, fraction };

    // Until the grown line arrives: the longest delay this one holds.
    const auto oldest = writeIndex + 1 == held ? 0 : writeIndex + 1;
    return { oldest, oldest, 0.0 };
}

namespace
{
    /** The sign and exponent of a double: equal for two positions in one binade. */
    std::uint64_t exponentBits (double x) noexcept
    {
        std::uint64_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits >> 52;
    }
}

void StereoDelayLine::writeReadBlock (const double* inLeft, const double* inRight, double* outLeft, double* outRight,
                                      int numSamples, double clampedDelay) noexcept
{
    for (int n = 0; n < numSamples;)
    {
        // A run of samples whose reads lie one slot further on each, at one fraction:
        // positions a whole number of samples apart in one binade round alike. Its writes
        // go first; they leave every sample its reads need (it is shorter than the held
        // length less the age), and neither the write position nor the reads wrap in it.
        int run = 0, index0 = 0;
        double fraction = 0.0;

        if (length > 0 && clampedDelay >= 1.0)
        {
            const auto position = (double) virtualIndex - clampedDelay;
            const auto whole = std::floor (position);
            const auto age = virtualIndex - (int) whole;
            fraction = position - whole;
            index0 = writeIndex - age < 0 ? writeIndex - age + held : writeIndex - age;
            run =
                std::min ({ numSamples - n, held - writeIndex, length - virtualIndex, held - age, held - 1 - index0 });

            while (run > 1
                   && exponentBits (position) != exponentBits ((double) (virtualIndex + run - 1) - clampedDelay))
                run /= 2;
        }

        if (run <= 0)
        {
            write (inLeft[n], inRight[n]);
            const auto frame = readClamped (clampedDelay);
            outLeft[n] = frame.left;
            outRight[n] = frame.right;
            advance();
            ++n;
            continue;
        }

        std::copy (inLeft + n, inLeft + n + run, leftData + writeIndex);
        std::copy (inRight + n, inRight + n + run, rightData + writeIndex);

        for (auto [data, out] : { std::pair { leftData, outLeft + n }, std::pair { rightData, outRight + n } })
        {
            const auto* a = data + index0;

            if (fraction == 0.0)
            {
                std::copy (a, a + run, out);
                continue;
            }

            for (int i = 0; i < run; ++i)
                out[i] = a[i] + fraction * (a[i + 1] - a[i]);
        }

        n += run;

        if ((writeIndex += run) == held)
            writeIndex = 0;

        if ((virtualIndex += run) == length)
        {
            virtualIndex = 0;
            wrapped = true;
        }
    }
}

} // namespace Quorvex::CppFx
