#pragma once

#include "modules/api/StoredValueModule.h"

#include <cmath>
#include <memory>

namespace Quorvex::CppFx::TransientSculptor
{

enum ParameterIndex
{
    sustainIndex,
    attackIndex,
    numParameters
};

extern const CppModuleParameterRow parameterRows[numParameters];

/** The gain in dB at a full unit of envelope difference for the attack control in %:
    -48..0 dB below 0 %, 0..30 dB above.
*/
inline double attackGainDb (double percent) noexcept
{
    return percent < 0.0 ? std::clamp ((percent + 100.0) / 100.0, 0.0, 1.0) * 48.0 - 48.0
                         : std::clamp (percent / 100.0, 0.0, 1.0) * 30.0;
}

/** The same for the sustain control: -150..0 dB below 0 % (along a fourth root), 0..73 dB above. */
inline double sustainGainDb (double percent) noexcept
{
    return percent < 0.0 ? std::pow (std::clamp ((percent + 100.0) / 100.0, 0.0, 1.0), 0.25) * 150.0 - 150.0
                         : std::clamp (percent / 100.0, 0.0, 1.0) * 73.0;
}

/** Envelope times in ms: the fast follower attacks in 0.1 ms and releases in 50 ms, the
    slow one in 10 ms and 1000 ms.
*/
constexpr double fastAttackMs = 0.1, fastReleaseMs = 50.0;
constexpr double slowAttackMs = 10.0, slowReleaseMs = 1000.0;

/** The gain for the two envelopes (linear amplitudes): the attack gain where the fast one
    leads, the sustain gain where the slow one does, each scaled by the difference limited
    to 1. A sustain cut of 100 dB or more silences.
*/
inline double shapingGain (double fast, double slow, double attackDb, double sustainDb) noexcept
{
    // One of the two differences is always 0, and its gain exactly 1.
    constexpr double decibelsToNepers = 0.11512925464970229; // ln(10) / 20

    if (fast > slow)
        return std::exp (std::min (fast - slow, 1.0) * attackDb * decibelsToNepers);

    const auto cutDb = std::min (slow - fast, 1.0) * sustainDb;

    if (cutDb <= -100.0)
        return 0.0;

    return cutDb == 0.0 ? 1.0 : std::exp (cutDb * decibelsToNepers);
}

/** A transient shaper: a fast and a slow envelope follow the louder channel; where the
    fast one leads (an onset) the attack gain applies, where the slow one leads (the decay)
    the sustain gain. Both channels get the same gain; with both controls at 0 % the audio
    passes untouched.
*/
class Processor final : public StoredValueModule<numParameters>
{
public:
    Processor() noexcept;

    void process (double** channels, int numChannels, int numSamples) override;

    double getFastEnvelope() const noexcept { return fastEnvelope; }
    double getSlowEnvelope() const noexcept { return slowEnvelope; }

private:
    void initialise() override;

    double fastEnvelope = 0.0, slowEnvelope = 0.0;
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::TransientSculptor
