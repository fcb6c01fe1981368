/*
 * Drives a ported reverb network from two controls, size and mix, and publishes how long its tail
 * rings. setParameter stores a snapped percentage, and updateReverbParameters converts it and
 * sends only what changed to the network. prepare rebuilds the network and hands the rate and
 * settings over at once; after a bare reset, the next process call does the handover. Audio is
 * processed in place.
 */
#include "modules/space/adaptivehall/AdaptiveHall.h"

#include "modules/api/ParameterRows.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Quorvex::CppFx::AdaptiveHall
{

// The position of a row is the index setParameter receives: 0 is size, anything else it accepts is
// mix.
const CppModuleParameterRow parameterRows[2] {
    slider ("adaptiveHall/size", "Size", "%")
        .range (0.0, 100.0, 1.0)
        .defaultValue (50.0)
        .order (0)
        .styleKey ("sliderHorizontal"),
    slider ("adaptiveHall/mix", "Mix", "%").range (0.0, 100.0, 0.01).order (1).styleKey ("sliderHorizontal"),
};

Processor::Processor() : TableModule (ModuleType::adaptiveHall, parameterRows)
{
    state.reverb = std::make_unique<Reverb> (1, largestBig(), state.sampleRate);
    publishTail();
}

void Processor::updateReverbParameters() noexcept
{
    const auto big = bigForSize (state.size);
    const auto wet = wetForMix (state.mix);

    // Values lie in 0 to 1, so the -1 set by reset never matches and forces a send. Size 50 gives
    // 50 * 0.01 * 0.8 = 0.4.
    if (! (big == state.lastBig))
    {
        state.reverb->setParameter (0, (float) big);
        state.lastBig = big;
    }

    if (! (wet == state.lastWet))
    {
        state.reverb->setParameter (1, (float) wet);
        state.lastWet = wet;
    }

    // Called even when nothing was sent, since the sample rate may have changed on its own.
    publishTail();
}

void Processor::publishTail() noexcept
{
    const auto big = (float) bigForSize (state.size);
    const auto wet = wetForMix (state.mix);
    const auto rate = sanitiseSampleRate (state.sampleRate);

    // The cached values start as NaN, which equals nothing, so the first call always computes the
    // tail.
    if (big == tailBig && wet == tailWet && rate == tailRate)
        return;

    tailBig = big;
    tailWet = wet;
    tailRate = rate;
    tailSeconds.store (tailSecondsFor (state.size, state.mix, rate), std::memory_order_release);
}

double Processor::tailSecondsFor (double sizePercent, double mixPercent, double sampleRate) noexcept
{
    namespace Network = Airwindows::ReverbSource;

    const auto wet = wetForMix (mixPercent);

    if (wet <= 0.0)
        return 0.0;

    const auto rate = sanitiseSampleRate (sampleRate);
    // The size goes through float because the network receives it as a float; the estimate then
    // uses the same rounded value.
    const auto settings = Network::designNetwork ((double) (float) bigForSize (sizePercent), wet, rate);

    double meanTankLength = 0.0;

    for (int line = 0; line < Network::numTankLines; ++line)
        meanTankLength += settings.lengths[(size_t) line] / (double) Network::numTankLines;

    // The clamp keeps the logarithm below finite and its negation above zero, so the division
    // cannot blow up or turn negative.
    const auto passGain = std::clamp (2.0 * settings.regen, 1.0e-3, 0.999);
    const auto preDelay = settings.lengths[(size_t) Network::M] / rate;

    // A 60 dB fall is a factor of 0.001, which takes 3 / -log10(gain) passes. With gain 0.5, a
    // mean length of 4800 samples and a rate of 48000, that is about 10 passes of 0.1 s, so 1 s
    // before the two additions.
    return preDelay + 3.0 * meanTankLength / rate / -std::log10 (passGain) + 0.15;
}

void Processor::handOver() noexcept
{
    state.reverb->setSampleRate (sanitiseSampleRate (state.sampleRate));
    updateReverbParameters();
    state.prepared = true;
}

void Processor::prepare (double sampleRate, int)
{
    // The ported reverb has no reset of its own: a new one (with the same seed) starts
    // where a new module starts, with no tail and its modulation from the beginning.
    state.sampleRate = sanitiseSampleRate (sampleRate);
    reset();
    // Must follow reset, which clears the prepared flag that handOver sets.
    handOver();
}

void Processor::reset()
{
    // A freshly built network, its lines as long as the rate needs, in the place of the
    // old one.
    state.reverb->~Reverb();
    ::new (state.reverb.get()) Reverb (1, largestBig(), sanitiseSampleRate (state.sampleRate));
    // The object is rebuilt at the same address, so the unique_ptr still owns it.
    state.reverb->setSampleRate (sanitiseSampleRate (state.sampleRate));
    // The new network has received no settings yet, so both must be sent again.
    state.lastBig = state.lastWet = -1.0;
    updateReverbParameters();
    state.prepared = false;
}

void Processor::setParameter (int index, float value)
{
    const auto snapped = snapParameterValue (index, value);

    // A value that cannot be snapped leaves the old setting in place.
    if (! snapped)
        return;

    (index == 0 ? state.size : state.mix) = *snapped;
    updateReverbParameters();
}

void Processor::processReverb (Reverb& reverb, double* left, double* right, int numSamples) noexcept
{
    reverb.processInPlace (left, right, numSamples);
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    if (! state.prepared)
        handOver();

    auto* left = channels[0];

    if (left == nullptr)
        return;

    // Channels beyond the second are left untouched; a null second channel takes the mono path.
    if (numChannels >= 2 && channels[1] != nullptr)
    {
        processReverb (*state.reverb, left, channels[1], numSamples);
        return;
    }

    double scratch[monoPieceSize];

    // A block of 1200 samples runs as pieces of 512, 512 and 176, so the stack buffer keeps its
    // fixed size.
    for (int done = 0; done < numSamples; done += monoPieceSize)
    {
        const auto piece = std::min (monoPieceSize, numSamples - done);
        // The copy has to precede processing, which overwrites the left channel; the right output
        // in scratch is dropped.
        std::copy_n (left + done, piece, scratch);
        processReverb (*state.reverb, left + done, scratch, piece);
    }
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::AdaptiveHall
