#include "modules/dynamics/transientsculptor/TransientSculptor.h"

#include "modules/api/ParameterRows.h"

#include <limits>

namespace Quorvex::CppFx::TransientSculptor
{

const CppModuleParameterRow parameterRows[numParameters] {
    slider ("transientSculptor/sustain", "Sustain", "%").range (-100.0, 100.0, 1.0).order (1),
    slider ("transientSculptor/attack", "Attack", "%").range (-100.0, 100.0, 1.0).order (0),
};

namespace
{
    /** Moves an envelope toward a level by `attack` of the distance when below it, else by
        `release` of it (the reciprocals of the times in samples). A tail below the
        smallest normal double ends at 0.
    */
    inline void follow (double& envelope, double level, double attack, double release) noexcept
    {
        envelope += (level - envelope) * (envelope < level ? attack : release);

        if (envelope < std::numeric_limits<double>::min())
            envelope = 0.0;
    }
}

Processor::Processor() noexcept : StoredValueModule (ModuleType::transientSculptor, parameterRows) {}

void Processor::initialise() { fastEnvelope = slowEnvelope = 0.0; }

void Processor::process (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numSamples <= 0 || numChannels <= 0)
        return;

    initialiseIfNeeded();

    double* left = channels[0];

    if (left == nullptr)
        return;

    double* right = numChannels >= 2 ? channels[1] : nullptr;

    const auto attackDb = attackGainDb (values[attackIndex]);
    const auto sustainDb = sustainGainDb (values[sustainIndex]);
    const auto perSample = [rate = sampleRate] (double ms) { return 1.0 / std::max (ms * rate * 0.001, 1.0); };
    const auto fastAttack = perSample (fastAttackMs), fastRelease = perSample (fastReleaseMs);
    const auto slowAttack = perSample (slowAttackMs), slowRelease = perSample (slowReleaseMs);

    // The envelopes run also while both controls are at 0 %, so that turning one up
    // starts from settled envelopes.
    const bool shaping = attackDb != 0.0 || sustainDb != 0.0;

    // Worked on in locals: the channel pointers could alias the members.
    auto fast = fastEnvelope, slow = slowEnvelope;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto level = right != nullptr ? std::max (std::abs (left[i]), std::abs (right[i])) : std::abs (left[i]);

        follow (fast, level, fastAttack, fastRelease);
        follow (slow, level, slowAttack, slowRelease);

        if (! shaping)
            continue;

        const auto gain = shapingGain (fast, slow, attackDb, sustainDb);
        left[i] *= gain;

        if (right != nullptr)
            right[i] *= gain;
    }

    fastEnvelope = fast;
    slowEnvelope = slow;
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::TransientSculptor
