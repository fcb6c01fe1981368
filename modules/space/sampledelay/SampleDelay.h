#pragma once

#include "modules/api/ModuleSkeleton.h"
#include "modules/api/TableModule.h"
#include "modules/dsp/Ramps.h"
#include "modules/space/delayline/StereoLineStorage.h"
#include "platform/RealtimeHandoff.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

namespace Quorvex::CppFx::SampleDelay
{

/** The longest delay, in samples. */
constexpr int maximumDelaySamples = 999999;

/** Lines grow in steps of this many samples; the shortest line is one step. */
constexpr int lineStep = 4096;

/** Samples a line holds per channel to give `delay` samples of delay: the next whole
    step above the delay. */
int lineLengthForDelay (int delay) noexcept;

/** The delay amount, in whole samples. Hidden (it is set by the latency compensation),
    and marked as a delay in samples so that the host adds it to the reported latency.
*/
extern const CppModuleParameterRow delayParameter;

/** Length of the cross-fade between two non-zero delays: 50 ms, at least 1 sample. */
int crossfadeSamplesForRate (double sampleRate) noexcept;

/** Length of the ramp between the dry and the delayed signal: 20 ms, at least 1 sample. */
int wetRampSamplesForRate (double sampleRate) noexcept;

/** Dry/wet blend; a fully wet sample is the delayed sample bit for bit. */
inline double blendDryWet (double dry, double wet, double wetGain) noexcept
{
    return wetGain == 1.0 ? wet : dry + wetGain * (wet - dry);
}

/** Delays both channels by a whole number of samples, without echo or feedback; the
    building block of latency compensation.

    Changing between two delays cross-fades from the old tap to the new one over 50 ms;
    changing to or from no delay ramps between the dry and the delayed signal over 20 ms.
    The line keeps recording while the delay is 0, so switching a delay back on plays the
    recent input, not what was left in the line when it was switched off.

    Unprepared, the module passes audio through unchanged. Its lines hold what the delay
    needs (`lineLengthForDelay`): prepare sizes them for the delay set so far, and
    reserveForParameter grows them off the audio thread for a longer one. The audio
    thread takes a grown line at the start of a block, with the history it holds; until
    then a delay longer than the line plays cut to what the line holds (the only
    difference a grow makes), then cross-fades to the full delay.

    Threads: prepare and reset never overlap process; reserveForParameter may run on any
    thread but the audio thread, also while process runs.
*/
class Processor final : public TableModule
{
public:
    Processor() noexcept;

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    void setParameter (int index, float value) override;
    void reserveForParameter (int index, float value) override;
    void process (double** channels, int numChannels, int numSamples) override;

    int getDelaySamples() const noexcept { return delayAmount; }

    /** Bytes held by the two delay lines the audio thread uses (0 until prepared). */
    std::size_t getLineBytes() const noexcept { return line != nullptr ? line->getMemoryBytes() : 0u; }

    /** The longest delay the audio thread's lines give now (0 until prepared). */
    int getDelayCapacity() const noexcept { return line != nullptr ? line->held - 1 : 0; }

    /** True while a grown line waits for the audio thread. */
    bool isGrowPending() const noexcept { return handoff.isOffered(); }

private:
    struct Taps
    {
        double left, right;
    };

    Taps readTaps (int delay) const noexcept;
    Taps nextTaps (int delay) noexcept;
    void write (double left, double right) noexcept;
    void processSteady (double* left, double* right, int numSamples, int delay) noexcept;
    void adoptPendingLine() noexcept;

    int delayAmount = 0;

    std::unique_ptr<StereoLineStorage> line; // the audio thread's
    int writeIndex = 0;

    // Growing: growers make a grown line under growMutex and hand it to the audio thread,
    // which takes it with the history of the line it replaces.
    std::mutex growMutex; // never taken by the audio thread
    Platform::RealtimeHandoff<StereoLineStorage> handoff;
    std::atomic<int> reservedDelay { 0 }; // the last delay reserved
    int grownLength = 0;                  // the longest line made since prepare (under growMutex)

    int currentDelay = -1; // -1 until the first non-zero delay
    int previousDelay = 0;
    int fadeCount = 0;
    int fadeLength = 1;

    Dsp::LinearSegment wet; // the dry/wet gain, read before its step
    int wetRampSteps = 1;
    bool prepared = false;
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::SampleDelay
