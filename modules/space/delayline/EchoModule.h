#pragma once

#include "modules/api/ParameterRows.h"
#include "modules/api/StoredValueModule.h"
#include "modules/dsp/Ramps.h"
#include "modules/space/delayline/DelayTiming.h"
#include "modules/space/delayline/StereoDelayLine.h"

#include <algorithm>

namespace Quorvex::CppFx
{

/** The indices of the parameters every delay module has: its three time parameters, its
    mix and its feedback. */
struct EchoParameterIndices
{
    int sync, time, beats, mix, feedback;
};

/** The rows of a delay module's time parameters; each module's table names their ids
    (and the sync choice it starts on). The sync picks the time (free) or the beats (the
    note value as it is, as a triplet or dotted). */
constexpr ParameterRowBuilder delayTimeRow (const char* paramId) noexcept
{
    return slider (paramId, "Delay Time").range (0.0, 2000.0, 0.1).defaultValue (100.0).order (0).skewCentre (250.0);
}

constexpr ParameterRowBuilder delayBeatsRow (const char* paramId) noexcept
{
    return list (paramId, "Delay Beats", { "n1/64", "n1/32", "n1/16", "n1/8", "n1/4", "n1/2", "n1/1" })
        .defaultValue (2.0)
        .order (0);
}

constexpr ParameterRowBuilder delaySyncRow (const char* paramId, double defaultChoice) noexcept
{
    return list (paramId, "Delay Sync", { "Time", "Beats", "Triplets", "Dotted" })
        .defaultValue (defaultChoice)
        .order (1);
}

//==============================================================================
/**
    What the delay modules share around their line: the host's tempo, a line sized for the
    stored time settings and tempo when prepared and grown for a longer time (see
    StereoDelayLine), the nominal time and the tap delay of the settings, the tail, and
    process without a position; the path into the line, the mix and feedback ramps, and
    the sync parameter's choice of the time or the beats control. A module prepares with
    prepareLine (prepare does only that by default), initialises this part with
    EchoModule::initialise before its own state, and processes in processWithPosition,
    starting each block with startBlock.

    Threads as StoredValueModule's: startBlock on the audio thread, prepareLine where
    prepare runs.
*/
template <int numParameters> class EchoModule : public StoredValueModule<numParameters>
{
public:
    EchoModule (const ModuleIdentity& identity, ParameterTable parameters,
                EchoParameterIndices parameterIndices) noexcept
        : StoredValueModule<numParameters> (identity, parameters),
          indices (parameterIndices)
    {
        mixRamp.setCurrentAndTarget (DelayTiming::mixFraction (this->values[indices.mix]));
        feedbackRamp.setCurrentAndTarget (std::clamp (this->values[indices.feedback], 0.0, 100.0));
    }

    /** The row's record; the sync parameter shows the time control for its first choice
        and the beats control for the others. */
    bool getParameterInfo (int index, CppModuleParameterInfo* info) const override
    {
        if (! TableModule::getParameterInfo (index, info))
            return false;

        if (index == indices.sync)
        {
            const auto* timeId = this->getParameterRow (indices.time)->paramId;
            const auto* beatsId = this->getParameterRow (indices.beats)->paramId;

            for (const auto* id : { timeId, beatsId, beatsId, beatsId })
                this->appendVisibilityEntry (info, id);
        }

        return true;
    }

    void prepare (double newSampleRate, int maximumBlockSize) override
    {
        const auto rate = prepareLine (newSampleRate);
        StoredValueModule<numParameters>::prepare (rate, maximumBlockSize);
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
            reservation.reserveForParameter (line, index, *snapped, indices.time, indices.beats, indices.sync);
    }

    void setNonRealtime (bool isNonRealtime) override { line.setGrowsOnCallingThread (isNonRealtime); }

    double getTempo() const noexcept { return tempo; }

    /** True while the line's request to the message thread (a longer line, or freeing
        the one it replaced) waits there. */
    bool isLineGrowRequested() const noexcept { return line.isGrowRequested(); }

    /** The nominal delay time (ms) and the tap delay (samples) of the stored values and tempo. */
    double getNominalDelayMs() const noexcept
    {
        return DelayTiming::nominalDelayMs (this->values[indices.sync], this->values[indices.time],
                                            this->values[indices.beats], tempo);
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
        reservation.setValues (this->values[indices.sync], this->values[indices.time], this->values[indices.beats]);
        return rate;
    }

    /** The mix and feedback ramps at rest on the stored values, the line and the path into
        it silent. A module's own initialise calls this first. */
    void initialise() override
    {
        mixRamp.prepare (this->sampleRate, DelayTiming::mixFraction (this->values[indices.mix]));
        feedbackRamp.prepare (this->sampleRate, std::clamp (this->values[indices.feedback], 0.0, 100.0));
        line.clear();
        writePath.clear();
        writePath.setRate (this->sampleRate);
    }

    /** A new mix or feedback value starts its ramp. A module that hears other parameters
        calls this too. */
    void parameterChanged (int index, double value, double) override
    {
        if (index == indices.mix)
            mixRamp.setTarget (DelayTiming::mixFraction (value));
        else if (index == indices.feedback)
            feedbackRamp.setTarget (std::clamp (value, 0.0, 100.0));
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
    DelayWritePath writePath;
    Dsp::ParameterRamp mixRamp, feedbackRamp; // the mix as a fraction, the feedback in percent

private:
    EchoParameterIndices indices;
};

} // namespace Quorvex::CppFx
