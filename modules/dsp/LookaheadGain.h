#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

/** The gain computer of a look-ahead limiter. Each call takes the gain that one sample
    needs (1 when it needs none) and returns a smooth gain that, `attackSamples` calls
    later, is at or under what that sample and the one after it needed:

    - the smallest need of the last attackSamples + 1 calls (a sliding minimum),
    - held there for `holdSamples` after the last call that needed it, then released
      towards the current need with a one-pole of time constant `releaseSamples` (never
      above the need, so holding and releasing only ever reduce more),
    - averaged over the last attackSamples values: the attack is a straight fade in
      gain over the look-ahead, and it arrives in full where the need is.

    A limiter delays its audio by attackSamples - 1 behind the need it passes in (plus
    whatever delay its own detector has). `prepare` allocates when the attack grows; not
    on the audio thread. `next` and `skipIdle` are real-time safe.
*/
namespace Quorvex::Dsp
{

class LookaheadGain
{
public:
    void prepare (int attackSamples, int holdSamples, double releaseSamples)
    {
        attack = std::max (attackSamples, 1);
        hold = std::max (holdSamples, 0);
        releaseCoefficient = 1.0 - std::exp (-1.0 / std::max (releaseSamples, 1.0));
        inverseAttack = 1.0 / attack;

        if ((int) box.size() != attack)
        {
            box.assign ((size_t) attack, 1.0);
            minimumValues.assign ((size_t) attack + 1, 1.0);
            minimumIndices.assign ((size_t) attack + 1, 0u);
        }

        reset();
    }

    void reset() noexcept
    {
        std::fill (box.begin(), box.end(), 1.0);
        boxSum = (double) attack;
        boxPosition = 0;
        dequeFront = dequeSize = 0;
        counter = 0;
        released = 1.0;
        holdLeft = 0;
        onesInARow = attack;
    }

    /** The gain for the need given `attackSamples` - 1 calls ago (and the one after it);
        `need` in (0, 1].
    */
    double next (double need) noexcept
    {
        const auto window = (std::uint32_t) attack + 1;
        const auto capacity = (int) window;

        // The sliding minimum: a queue of rising values, the oldest and smallest in front,
        // holding the last `attack` + 1 needs at most.
        while (dequeSize > 0 && minimumValues[(size_t) backIndex()] >= need)
            --dequeSize;

        while (dequeSize > 0 && counter - minimumIndices[(size_t) dequeFront] >= window)
        {
            dequeFront = wrap (dequeFront + 1, capacity);
            --dequeSize;
        }

        const auto slot = wrap (dequeFront + dequeSize, capacity);
        minimumValues[(size_t) slot] = need;
        minimumIndices[(size_t) slot] = counter;
        ++dequeSize;

        ++counter;
        const auto smallest = minimumValues[(size_t) dequeFront];

        // Hold, then release towards the need, never above it.
        if (smallest <= released)
        {
            released = smallest;
            holdLeft = hold;
        }
        else if (holdLeft > 0)
        {
            --holdLeft;
        }
        else
        {
            released = std::min (smallest, released + releaseCoefficient * (smallest - released));

            if (smallest >= 1.0 && released > 1.0 - 1.0e-9)
                released = 1.0;
        }

        // The attack: the average of the last `attack` values.
        boxSum += released - box[(size_t) boxPosition];
        box[(size_t) boxPosition] = released;

        if (++boxPosition == attack)
            boxPosition = 0;

        onesInARow = released >= 1.0 ? std::min (onesInARow + 1, attack) : 0;

        if (onesInARow >= attack)
        {
            boxSum = (double) attack; // every value in the box is 1: no rounding left over
            return 1.0;
        }

        return std::min (boxSum * inverseAttack, 1.0);
    }

    /** Whether the gain is 1 and stays 1 for as long as every need is 1. */
    bool isIdle() const noexcept { return onesInARow >= attack && holdLeft == 0; }

    /** Takes `numSamples` needs of 1 while idle, in no time. */
    void skipIdle (int numSamples) noexcept { counter += (std::uint32_t) std::max (numSamples, 0); }

    int getAttackSamples() const noexcept { return attack; }

private:
    static int wrap (int index, int capacity) noexcept { return index >= capacity ? index - capacity : index; }
    int backIndex() const noexcept { return wrap (dequeFront + dequeSize - 1, attack + 1); }

    int attack = 1, hold = 0;
    double releaseCoefficient = 1.0, inverseAttack = 1.0;

    std::vector<double> box { 1.0 };
    double boxSum = 1.0;
    int boxPosition = 0;

    std::vector<double> minimumValues { 1.0, 1.0 };
    std::vector<std::uint32_t> minimumIndices { 0u, 0u };
    int dequeFront = 0, dequeSize = 0;
    std::uint32_t counter = 0;

    double released = 1.0;
    int holdLeft = 0;
    int onesInARow = 1;
};

} // namespace Quorvex::Dsp
