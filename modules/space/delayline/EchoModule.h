#pragma once

#include "modules/api/StoredValueModule.h"
#include "modules/space/delayline/DelayTiming.h"
#include "modules/space/delayline/StereoDelayLine.h"

namespace Quorvex::CppFx
{

/** The indices of a delay module's three time parameters. */
struct EchoTimeParameters
{
    int sync, time, beats;
};

//==============================================================================
/**
    What the delay modules share around their line: the host's tempo, a line sized for the
    stored time settings and tempo when prepared and grown for a longer time (see
    StereoDelayLine), the nominal time and the tap delay of the settings, the tail, and
    process without a position. A module prepares with prepareLine, and processes in
    processWithPosition, starting each block with startBlock.

    Threads as StoredValueModule's: startBlock on the audio thread, prepareLine where
    prepare runs.
*/
template <int numParameters>
class EchoModule : public StoredValueModule<numParameters>
{
public:
    EchoModule (const ModuleIdentity& identity, ParameterTable parameters, EchoTimeParameters timeParameters) noexcept
        : StoredValueModule<numParameters> (identity, parameters), timeIndices (timeParameters)
    {
    }

    void process (double** channels, int numChannels, int numSamples) override
    {
        const CppModuleTimeInfo noPosition;
        this->processWithPosition (channels, numChannels, numSamples, &noPosition);
    }

    double getTailLengthSeconds() const override
    {
        return DelayTiming::tailLengthSeconds (getTargetDelaySamples(), this->sampleRate);
    }

    void reserveForParameter (int index, float value) override
    {
        if (const auto snapped = this->snapParameterValue (index, value))
            reservation.reserveForParameter (line, index, *snapped, timeIndices.time, timeIndices.beats, timeIndices.sync);
    }

    void setNonRealtime (bool isNonRealtime) override { line.setGrowsOnCallingThread (isNonRealtime); }

    double getTempo() const noexcept { return tempo; }

    /** True while the line's request to the message thread (a longer line, or freeing
        the one it replaced) waits there. */
    bool isLineGrowRequested() const noexcept { return line.isGrowRequested(); }

    /** The nominal delay time (ms) and the tap delay (samples) of the stored values and tempo. */
    double getNominalDelayMs() const noexcept
    {
        return DelayTiming::nominalDelayMs (this->values[timeIndices.sync], this->values[timeIndices.time],
                                            this->values[timeIndices.beats], tempo);
    }

    double getTargetDelaySamples() const noexcept
    {
        return DelayTiming::targetDelaySamples (getNominalDelayMs(), this->sampleRate);
    }

protected:
    /** Sizes the line and the reservation for the stored time settings and tempo at the
        rate, sanitised; returns that rate for the rest of the module's preparation.
    */
    double prepareLine (double newSampleRate)
    {
        const auto rate = DelayTiming::sanitiseDelaySampleRate (newSampleRate);
        line.allocate (rate, DelayTiming::targetDelaySamples (getNominalDelayMs(), rate));
        reservation.setRate (rate);
        reservation.setTempo (tempo);
        reservation.setValues (this->values[timeIndices.sync], this->values[timeIndices.time], this->values[timeIndices.beats]);
        return rate;
    }

    /** The nominal time (ms) and the tap delay (samples) a block plays. */
    struct BlockTime
    {
        double nominalMs, targetSamples;
    };

    /** The start of a block: initialises when due (nothing is allocated; a module never
        prepared has no line, so its echoes stay silent), takes the tempo from the position
        and holds the line at the block's tap delay.
    */
    BlockTime startBlock (const CppModuleTimeInfo* position)
    {
        this->initialiseIfNeeded();

        tempo = DelayTiming::tempoFromPosition (position, tempo);
        reservation.setTempo (tempo);
        const auto nominalMs = getNominalDelayMs();
        const auto target = DelayTiming::targetDelaySamples (nominalMs, this->sampleRate);
        line.holdDelay (target);
        return { nominalMs, target };
    }

    double tempo = DelayTiming::defaultTempo;

    StereoDelayLine line;
    EchoLineReservation reservation;

private:
    EchoTimeParameters timeIndices;
};

} // namespace Quorvex::CppFx
