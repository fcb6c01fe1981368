#pragma once

#include "modules/api/ModuleSkeleton.h"
#include "modules/api/TableModule.h"
#include "modules/dsp/Ramps.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace Quorvex::CppFx::SampleDelay
{

/** The longest delay, in samples. */
constexpr int maximumDelaySamples = 999999;

/** Samples held per channel: exactly the longest delay's worth of history. */
constexpr int lineLength = maximumDelaySamples + 1;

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

    Unprepared, the module passes audio through unchanged. It holds two lines of
    `lineLength` doubles (16 MB), allocated by the first prepare.
*/
class Processor final : public TableModule
{
public:
    Processor() noexcept;

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    void setParameter (int index, float value) override;
    void process (double** channels, int numChannels, int numSamples) override;

    int getDelaySamples() const noexcept        { return delayAmount; }

    /** Bytes held by the two delay lines (0 until prepared). */
    std::size_t getLineBytes() const noexcept   { return (leftLine.capacity() + rightLine.capacity()) * sizeof (double); }

private:
    struct Taps { double left, right; };

    Taps readTaps (int delay) const noexcept;
    Taps nextTaps (int delay) noexcept;
    void write (double left, double right) noexcept;
    void processSteady (double* left, double* right, int numSamples, int delay) noexcept;

    int delayAmount = 0;

    std::vector<double> leftLine, rightLine;
    int writeIndex = 0;

    int currentDelay = -1;   // -1 until the first non-zero delay
    int previousDelay = 0;
    int fadeCount = 0;
    int fadeLength = 1;

    Dsp::LinearSegment wet;   // the dry/wet gain, read before its step
    int wetRampSteps = 1;
    bool prepared = false;
};

/** The registry creator of "qx_cppfx_sampleDelay". */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::SampleDelay
