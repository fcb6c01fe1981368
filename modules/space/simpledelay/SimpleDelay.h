#pragma once

#include "modules/api/ModuleSkeleton.h"
#include "modules/api/StoredValueModule.h"
#include "modules/space/delayline/DelayTiming.h"
#include "modules/space/delayline/StereoDelayLine.h"

#include <cstddef>
#include <memory>

namespace Quorvex::CppFx::SimpleDelay
{

/** Parameter indices. */
enum Parameter : int { mixIndex = 0, delayTimeIndex, delayBeatsIndex, delaySyncIndex, feedbackIndex, numParameters };

extern const CppModuleParameterRow parameterRows[numParameters];

/** The light stereo echo: a free or tempo-synced time, feedback and an equal-power mix.

    Each channel's tap moves to a new delay with a 2048-sample cross-fade; the feedback
    loop gain is at most 0.95 and shrinks for delays under 5 ms. The 18 s line
    (about 12 MiB at 44.1 kHz, 13 MiB at 48 kHz) is allocated by prepare.
*/
class Processor final : public StoredValueModule<numParameters>
{
public:
    Processor() noexcept;

    bool getParameterInfo (int index, CppModuleParameterInfo* info) const override;

    void prepare (double sampleRate, int maximumBlockSize) override;
    void process (double** channels, int numChannels, int numSamples) override;
    void processWithPosition (double** channels, int numChannels, int numSamples,
                              const CppModuleTimeInfo* position) override;
    double getTailLengthSeconds() const override;

    double getTempo() const noexcept          { return tempo; }

    /** The nominal delay time (ms) and the tap delay (samples) of the stored values and tempo. */
    double getNominalDelayMs() const noexcept;
    double getTargetDelaySamples() const noexcept;

    /** Bytes of delay memory held (0 until prepared). */
    std::size_t getMemoryBytes() const noexcept { return line.getMemoryBytes(); }

private:
    void initialise() override;
    void parameterChanged (int index, double value, double previous) override;

    double tempo = DelayTiming::defaultTempo;

    StereoDelayLine line;
    DelayWritePath writePath;
    DelayCleanSwitch switchLeft, switchRight;
    Dsp::ParameterRamp mixRamp, feedbackRamp;
};

/** The registry creator of "qx_cppfx_simpleDelay". */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::SimpleDelay
