#pragma once

#include "modules/api/ModuleSkeleton.h"
#include "modules/space/delayline/DelayTiming.h"
#include "modules/space/delayline/EchoModule.h"
#include "modules/space/delayline/StereoDelayLine.h"

#include <cstddef>
#include <memory>

namespace Quorvex::CppFx::SimpleDelay
{

/** Parameter indices. */
enum Parameter : int
{
    mixIndex = 0,
    delayTimeIndex,
    delayBeatsIndex,
    delaySyncIndex,
    feedbackIndex,
    numParameters
};

extern const CppModuleParameterRow parameterRows[numParameters];

/** The light stereo echo: a free or tempo-synced time, feedback and an equal-power mix.

    Each channel's tap moves to a new delay with a 2048-sample cross-fade; the feedback
    loop gain is at most 0.95 and shrinks for delays under 5 ms. The line holds what
    the delay needs (see StereoDelayLine): prepare sizes it for the stored values and
    tempo, a longer time set off the audio thread grows it before it plays, and a
    longer time on the audio thread (a tempo change, automation) grows it off the
    audio thread, the delay clamped to what the line holds until then.
*/
class Processor final : public EchoModule<numParameters>
{
public:
    Processor() noexcept;

    void processWithPosition (double** channels, int numChannels, int numSamples,
                              const CppModuleTimeInfo* position) override;
    /** processWithPosition's work, run in the build Dsp::runInChosenBuild chooses (plain or AVX2). */
    void processWithPositionPlain (double** channels, int numChannels, int numSamples,
                                   const CppModuleTimeInfo* position);

    /** Bytes of delay memory held (0 until prepared). */
    std::size_t getMemoryBytes() const noexcept { return line.getMemoryBytes(); }

private:
    void initialise() override;

    DelayCleanSwitch switchLeft, switchRight;
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::SimpleDelay
