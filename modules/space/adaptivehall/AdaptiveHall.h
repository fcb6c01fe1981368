#pragma once

#include "modules/api/ModuleSkeleton.h"
#include "modules/api/TableModule.h"
#include "modules/space/adaptivehall/ReverbSource.h"

#include <atomic>
#include <limits>
#include <memory>

namespace Quorvex::CppFx::AdaptiveHall
{

/** Size (0..100 %, whole percent) and mix (0..100 %, step 0.01). */
extern const CppModuleParameterRow parameterRows[2];

/** The port's Big for a size in %: the control spans Big 0 to 0.8. */
inline double bigForSize (double sizePercent) noexcept { return std::clamp (sizePercent * 0.01 * 0.8, 0.0, 1.0); }

/** The port's Wet for a mix in %. */
inline double wetForMix (double mixPercent) noexcept { return std::clamp (mixPercent * 0.01, 0.0, 1.0); }

/** A stereo hall reverb: the ported Airwindows reverb driven by a size and a mix. Size
    retunes the whole network (delay lengths, diffusion, modulation, feedback, damping);
    parameter changes reach the network at the start of the next block, without a ramp.

    The network runs on from block to block; reset builds it afresh in its own place,
    so every instance starts from the same modulation phases and noise. Mono calls run the left channel against a scratch copy as the right.
*/
class Processor final : public TableModule
{
public:
    using Reverb = Airwindows::ReverbSource::Reverb;

    /** Longest piece of a mono block handed to the network at once. */
    static constexpr int monoPieceSize = 512;

    Processor();

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    void setParameter (int index, float value) override;
    void process (double** channels, int numChannels, int numSamples) override;

    int getProcessingLatencySamples() const override { return 0; }
    int getLatencySamples() const override { return 0; }
    /** How long the hall rings after its input stops, down by 60 dB: the pre-delay
        section, the tank's reverberation time (the cross-feed of each group of four lines
        gains 2, so a pass through a tank line multiplies by twice the regeneration) and a
        little for the diffusers and filters. 0 at 0 % mix.

        Worked out where the size, the mix or the rate changes and read here whole, so it
        may be asked from any thread, at any time, without a lock. */
    double getTailLengthSeconds() const override { return tailSeconds.load (std::memory_order_acquire); }

    /** The tail as above for a size and mix in % at a sample rate, from those values
        alone. */
    static double tailSecondsFor (double sizePercent, double mixPercent, double sampleRate) noexcept;

    /** Runs the network on a block, in place, set-up included. */
    static void processReverb (Reverb& reverb, double* left, double* right, int numSamples) noexcept;

    double getSizePercent() const noexcept { return state.size; }
    double getMixPercent() const noexcept { return state.mix; }
    const Reverb& getReverb() const noexcept { return *state.reverb; }

private:
    struct HallState
    {
        double size = 50.0;
        double mix = 0.0;
        double lastBig = -1.0;
        double lastWet = -1.0;
        double sampleRate = defaultModuleSampleRate;
        bool prepared = false;
        std::unique_ptr<Reverb> reverb;
    };

    /** The Big of the largest size: what the network's sections are made for. */
    static float largestBig() noexcept { return (float) bigForSize (100.0); }

    void updateReverbParameters() noexcept;
    void handOver() noexcept;

    /** Works the tail out again when the Big, Wet or rate it depends on has changed since
        it was last worked out. */
    void publishTail() noexcept;

    HallState state;

    // The tail, and the Big, Wet and rate it was worked out for (nothing yet).
    std::atomic<double> tailSeconds { 0.0 };
    float tailBig = std::numeric_limits<float>::quiet_NaN();
    double tailWet = std::numeric_limits<double>::quiet_NaN(), tailRate = std::numeric_limits<double>::quiet_NaN();
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::AdaptiveHall
