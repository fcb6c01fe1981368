#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "module-host/CrossfadeGains.h"
#include "module-host/DryDelayLine.h"

#include <atomic>
#include <functional>
#include <memory>

namespace Quorvex::FxRack
{

/** Switches an audio path between processed and bypassed without clicks and without a
    jump in timing. Every module node and every row (the rack included) owns one.

    Before each block the owner sets the bypass target, the dry delay (its latency) and,
    when it changes, its own latency (which sets the warm-up limit); then it hands the
    block to process() together with its callbacks. The mixer decides whether the
    owner's processing runs, keeps the input delayed by the dry delay so that the
    bypassed signal lines up with the processed one, and cross-fades between the two:

    - switching off keeps the processing running while the output fades over 0.05 s to
      the delayed input; then the processing stops and the mixer is idle;
    - switching on runs the processing at once, keeps the output on the delayed input
      for the warm-up limit (at least 0.021 s, longer when the owner's latency is
      longer, so that nothing stale from the processing is heard), then fades in over
      0.05 s;
    - switching on again while a fade out is still heard turns the fade back from where
      it stands, without a warm-up: the processing has run all along.

    An owner whose processing keeps what it was given (delays, reverbs) and rests while
    bypassed asks for the processing's input to fade as well (setFadesProcessingInput):
    once a fade out has ended, the processing runs on for a drain (the minimum warm-up
    plus the owner's latency) while the block handed to it fades to silence over 0.02 s,
    and only then stops; switched on, that block fades in again over the warm-up. What
    the processing holds when it stops then ends in silence, and what it takes when it
    starts begins from silence: neither is a step when the processing plays it later (a
    delay, a beat on). isInputMuted() tells the owner's other inputs (a signal it
    receives) when to fade with it.

    The wet proportion is only ever 0 or 1; partial mixes are the owner's business.

    The dry delay line holds what the owner's latency needs and grows when the latency
    does: makeGrownDryDelayLine() allocates a longer line off the audio thread, and
    installDryDelayLine() puts it in place while process() cannot run (owners hold
    the lock their render is guarded by for that swap only, never while allocating). Until
    it is in place the dry delay is cut to what the line holds.

    Threads: prepare() on the preparation thread; process() and the owner's setters on
    the audio thread; makeGrownDryDelayLine() on any thread but the audio thread;
    installDryDelayLine() and growDryDelayCapacity() only while process() cannot run.
    The idle test and the other queries may be read from any thread.
*/
class BypassMixer
{
public:
    using ProcessFunction = std::function<void (juce::AudioBuffer<double>&, juce::MidiBuffer&)>;

    /** What process() tells the owner before each block. */
    struct ProcessState
    {
        bool bypassed = false;      // the target of this block
        bool transitioning = false; // the processing runs and its output is mixed
        bool idle = false;          // settled in bypass: the processing does not run
    };

    using StateCallback = std::function<void (bool)>;
    using ProcessStateCallback = std::function<void (const ProcessState&)>;

    /** The shortest dry delay line, in samples: what a path without latency holds. */
    static constexpr int minimumDryDelayCapacity = 64;

    /** The capacity a line gets for a latency: the latency rounded up to a whole step
        (so that small latency changes do not grow it each time), at least the minimum. */
    static constexpr int dryDelayCapacityStep = 1024;
    static int dryDelayCapacityFor (int latency) noexcept;

    /** The length of a dry-delay change (as long as the gains' cross-fade). */
    static constexpr double fadeSeconds = 0.05;

    /** The shortest warm-up before a switched-on path fades in. */
    static constexpr double warmUpSeconds = 0.021;

    /** The length of the processing input's fade (setFadesProcessingInput). */
    static constexpr double inputFadeSeconds = 0.02;

    explicit BypassMixer (ProcessFunction processFunction);
    ~BypassMixer();

    //==============================================================================
    /** Sizes the buffers and the dry delay line (the dry delay, at least
        `minimumDryDelayCapacity`; it never shrinks), then settles on the current target
        without a fade. With `ownsDryCopy` false the mixer holds no dry copy of its own: its
        owner lends one for every block (lendDryCopy). */
    void prepare (const juce::dsp::ProcessSpec&, bool ownsDryCopy = true);

    /** Gives a mixer prepared without a dry copy of its own one, sized as prepare() sizes
        it: for an owner that kept the mixer settled in bypass until now (so that no fade
        needed a copy) and lends it none. Allocates: never on the audio thread, and only
        while process() cannot start a fade. */
    void makeOwnDryCopy();

    /** Audio thread, before process(): memory for the block's dry copy that the owner
        borrowed for this block (it keeps nothing in it between blocks), or null to use
        the mixer's own. A fade with neither, or with one shorter than the block, is not
        mixed: the block jumps to the target, as nothing may be allocated here. */
    void lendDryCopy (juce::AudioBuffer<double>* memory) noexcept { lentDryCopy = memory; }

    /** Takes the path to be settled in its current target: gains, dry delay and the
        processing's input jump, no warm-up or drain is pending. Real-time safe. */
    void snapToTarget();

    /** Whether the processing's input fades out after a fade out (and the processing
        drains before it stops), and in when switched on; off unless the owner asks.
        Before prepare(). */
    void setFadesProcessingInput (bool shouldFade) noexcept { fadesInput = shouldFade; }

    /** The processing's input is faded out, or fades out in this block: the output is
        fully dry and the path drains or is idle. Where process() runs; the processing
        may ask it for the block it runs (an input of the owner's that is not the block,
        such as a received signal, fades with it). Always false unless the owner asked
        for the input fade. */
    bool isInputMuted() const noexcept { return inputMuted.load (std::memory_order_relaxed); }

    /** The owner's processing did not run as asked in this block (it had nothing to
        render with): a switch back on then warms up first, even while a fade out is
        still heard. Where process() runs. */
    void noteProcessingInterrupted() noexcept { processingInterrupted = true; }

    /** While process() runs the processing on a part of its block (a fade out or a drain
        ends inside the block, and the rest runs as a block of its own), the offset of that
        part in the block; 0 at any other time. Where process() runs. */
    int getPartOffset() const noexcept { return partOffset.load (std::memory_order_relaxed); }

    /** Runs one block. The process-state callback, when given, gets the state of the
        block before anything is processed; the state callback gets the new idle value
        whenever it differs from the last one reported. Pass callbacks that are kept
        by the owner (or capture little): a std::function built per block may allocate.
        Real-time safe for blocks up to the prepared size. */
    void process (juce::AudioBuffer<double>& block, juce::MidiBuffer& midi, const StateCallback& stateCallback,
                  const ProcessStateCallback& processStateCallback = {});

    //==============================================================================
    /** The owner's target for the coming block (true = bypass). */
    void setBypassed (bool shouldBeBypassed) noexcept { bypassed.store (shouldBeBypassed, std::memory_order_relaxed); }
    bool isBypassed() const noexcept { return bypassed.load (std::memory_order_relaxed); }

    /** The delay of the dry path in samples (the owner's latency). Values beyond the
        delay line's capacity are cut to it; negative values count as 0. */
    void setDryDelay (int samples) noexcept { dryDelay.store (samples, std::memory_order_relaxed); }
    int getDryDelay() const noexcept { return dryDelay.load (std::memory_order_relaxed); }

    /** The latency the warm-up must cover; the warm-up limit becomes the larger of it
        and the minimum warm-up. */
    void setOwnerLatency (int samples) noexcept;
    int getOwnerLatency() const noexcept { return ownerLatency.load (std::memory_order_relaxed); }

    /** trunc (sample rate × 0.021) of the last prepare(); 0 before. */
    int getMinimumWarmUp() const noexcept { return minimumWarmUp.load (std::memory_order_relaxed); }

    /** How long a switched-on path runs with its output held dry before it fades in. */
    int getWarmUpLimit() const noexcept { return warmUpLimit.load (std::memory_order_relaxed); }

    /** Samples run since the path was switched on while its output is held dry;
        −1 when no warm-up is pending (always −1 while bypassed). */
    int getWarmUpCount() const noexcept { return warmUpCount.load (std::memory_order_relaxed); }

    /** The names the row-chain skip test uses for the warm-up count and limit: the
        samples the path has run silently, and how many it must run before it is heard. */
    int getSilentSampleCount() const noexcept { return getWarmUpCount(); }
    int getTailLengthSamples() const noexcept { return getWarmUpLimit(); }

    /** Samples left in the dry and the wet gain ramps; both 0 when no fade runs. */
    int getDryRampSamplesRemaining() const noexcept { return dryRampRemaining.load (std::memory_order_relaxed); }
    int getWetRampSamplesRemaining() const noexcept { return wetRampRemaining.load (std::memory_order_relaxed); }
    bool isRamping() const noexcept { return getDryRampSamplesRemaining() > 0 || getWetRampSamplesRemaining() > 0; }

    /** Settled in bypass: bypassed, the last block ran with that target, no gain ramp
        runs, no warm-up is pending and no drain runs. Readable from any thread. */
    bool isIdle() const noexcept;

    /** Switched on and so settled that process() would only keep the dry delay's history
        and run the processing: the last block played without a fade or a warm-up, and this
        one does too. Its state is the one reported for the last block (neither bypassed,
        transitioning nor idle), so the owner may run processSettledOn() in place of
        process() without its callbacks. Only where process() runs. */
    bool isSettledOn() const noexcept { return settledOn && ! isBypassed(); }

    /** What process() does with a block of a settled-on path (isSettledOn()): the dry
        delay keeps its history, then `processing` (the owner's processing function, called
        directly) runs on the block. Real-time safe. */
    template <typename Processing>
    void processSettledOn (juce::AudioBuffer<double>& block, juce::MidiBuffer& midi, Processing&& processing)
    {
        jassert (isSettledOn());

        keepDryHistory (block);

        processing (block, midi);
    }

    /** Settled on (isSettledOn()) without a dry delay wanted, running or left in the line:
        processSettledOn() keeps no history and only runs the processing, so that a block
        it is not given leaves the mixer as that block would have. Only where process() runs. */
    bool isSettledOnWithoutDelay() const noexcept
    {
        return isSettledOn() && ! delayActive && currentDelay == 0 && targetDelay == 0 && getWantedDelay() == 0;
    }

    /** Idle, and so settled that the next process() with the bypass still requested
        would change neither the block nor the mixer: the last block ran idle, no dry
        delay is wanted, runs or fades. The owner may then skip process() altogether.
        Only where process() runs (it reads the audio side's own state). */
    bool wouldPassBlockUnchanged() const noexcept;

    /** As wouldPassBlockUnchanged(), for a silent block (every sample +0.0) only: also with
        a dry delay, steady, whose line holds nothing but silence over its whole length (the
        idle path's blocks were silent for that long). Only where process() runs. */
    bool wouldPassSilentBlockUnchanged() const noexcept;

    //==============================================================================
    /** Whether the mixer holds a dry copy of its own for its fades (see makeOwnDryCopy). */
    bool hasOwnDryCopy() const noexcept { return ownsDryCopy && dryCopy.getNumSamples() > 0; }

    /** True once prepare() has created the dry delay line. */
    bool hasDryDelayLine() const noexcept { return delayLine != nullptr; }

    /** The longest dry delay the line can give, in samples; 0 without a line. */
    int getDryDelayCapacity() const noexcept;

    /** Raises the line's capacity to at least `samples` (it never shrinks; nothing
        happens without a line). Allocates and clears the line's history: never call it
        while process() may run. Returns true when the line grew. */
    bool growDryDelayCapacity (int samples);

private:
    using DelayLine = DryDelayLine;

public:
    /** A dry delay line for at least `samples`, prepared as prepare() prepared the
        mixer's; null when the mixer has no line or its line holds that already.
        Allocates: call it off the audio thread, without a lock the audio thread takes. */
    std::unique_ptr<DelayLine> makeGrownDryDelayLine (int samples) const;

    /** Puts a line from makeGrownDryDelayLine() in place of the mixer's (its history is
        silent) and hands back the one it replaces, to be freed outside any lock the
        audio thread takes. Does nothing with null or with a line not longer than the
        mixer's. Real-time safe; only while process() cannot run. */
    std::unique_ptr<DelayLine> installDryDelayLine (std::unique_ptr<DelayLine> line) noexcept;

    double getSampleRate() const noexcept { return processSpec.sampleRate; }
    const juce::dsp::ProcessSpec& getProcessSpec() const noexcept { return processSpec; }

private:
    juce::dsp::ProcessSpec getInnerSpec() const noexcept;
    /** Runs a block, or the first part of it up to where a fade out or a drain ends; returns
        how many samples it ran. */
    int processPart (juce::AudioBuffer<double>&, juce::MidiBuffer&, const StateCallback&, const ProcessStateCallback&,
                     bool reports);

    /** The transition of a part: all of its samples, or (switched off) only those up to
        the end of the fade out or of the drain (`drainLeft` samples, 0 when none runs);
        returns how many it ran. */
    int processTransition (juce::AudioBuffer<double>&, juce::MidiBuffer&, bool target, int numChannels, int numSamples,
                           int drainLeft);
    void runDryDelay (const juce::AudioBuffer<double>& source, juce::AudioBuffer<double>* destination, int numChannels,
                      int numSamples, bool watchesSilence = false);

    /** Whether the block's first channels hold +0.0 only (or it is marked clear). */
    static bool holdsSilence (const juce::AudioBuffer<double>& block, int numChannels, int numSamples) noexcept;

    /** The samples the dry line holds per channel (its longest delay and one); 0 without one. */
    int getDryLineLength() const noexcept;

    /** Without a dry delay wanted, running or still in the line (what getWantedDelay() == 0
        says: a line always holds a delay of a few samples), the dry path is the block itself. */
    bool runsWithoutDryDelay() const noexcept
    {
        return currentDelay == 0 && targetDelay == 0 && (getDryDelay() <= 0 || delayLine == nullptr);
    }

    /** runDryDelay for a path that plays settled and only keeps the line's history: without
        a dry delay that only marks the line inactive, which is done here without the call. */
    void keepDryHistory (const juce::AudioBuffer<double>& block)
    {
        if (runsWithoutDryDelay())
            delayActive = false;
        else
            runDryDelay (block, nullptr, juce::jmin (block.getNumChannels(), (int) processSpec.numChannels),
                         block.getNumSamples());
    }

    /** runDryDelay for a path settled in bypass, which hands on the delayed block in its
        place: without a dry delay the block as it is (the line marked inactive). */
    void delayInPlace (juce::AudioBuffer<double>& block)
    {
        if (runsWithoutDryDelay())
            delayActive = false;
        else
            runDryDelay (block, &block, juce::jmin (block.getNumChannels(), (int) processSpec.numChannels),
                         block.getNumSamples(), true);
    }
    void mixRange (juce::AudioBuffer<double>& block, int numChannels, int start, int length);
    void fadeProcessingInput (juce::AudioBuffer<double>& block, int numChannels, int numSamples) noexcept;
    void callProcessFunction (juce::AudioBuffer<double>&, juce::MidiBuffer&);

    void setWetProportion (double proportion);
    void resetGains();

    /** Whether the block just run (or the snap just made) leaves a path that, still
        switched on, plays the next block as it played this one. */
    bool leavesSettledOn() const noexcept
    {
        return ! previousBypassed.load (std::memory_order_relaxed) && ! previousTransitioning && ! lastIdle
            && getWarmUpCount() < 0 && ! isRamping() && drainRemaining.load (std::memory_order_relaxed) == 0
            && ! inputGain.isSmoothing() && inputGain.getCurrentValue() == 1.0;
    }
    int getWantedDelay() const noexcept
    {
        if (delayLine == nullptr)
            return 0;

        return juce::jmin (juce::jmax (0, getDryDelay()), delayLine->getMaximumDelayInSamples());
    }

    // What the owner's setters and the settled and idle tests read or write every block,
    // kept together at the front (one cache line): a block that only plays on, or sits
    // idle, touches little else of the mixer.
    std::atomic<bool> bypassed { false };
    std::atomic<int> dryDelay { 0 };
    std::atomic<int> ownerLatency { 0 };
    std::atomic<int> warmUpCount { -1 };
    std::atomic<int> warmUpLimit { 0 };
    std::atomic<int> dryRampRemaining { 0 }, wetRampRemaining { 0 };
    std::atomic<int> drainRemaining { 0 }; // samples the processing runs on after a fade out
    std::atomic<int> partOffset { 0 };     // getPartOffset()
    int currentDelay = 0, targetDelay = 0;
    std::atomic<bool> previousBypassed { false };
    bool previousTransitioning = false, lastIdle = false;
    bool reportedIdle = false; // the idle state the owner was last told
    bool settledOn = false;    // leavesSettledOn() after the last block or snap
    bool delayActive = false;
    int silentLength = 0; // the newest samples of the dry line that are +0.0 on every channel
    std::unique_ptr<DelayLine> delayLine;

    ProcessFunction processFunction;
    juce::dsp::ProcessSpec processSpec {};

    CrossfadeGains gains;
    double dryTarget = 0.0, wetTarget = 1.0; // the gains' targets, mirrored
    int gainRampLength = 0;                  // steps of the gains' 0.05 s ramps

    std::atomic<int> minimumWarmUp { 0 };

    juce::AudioBuffer<double> dryCopy;
    juce::AudioBuffer<double>* lentDryCopy = nullptr;
    juce::AudioBuffer<double>* activeDryCopy = &dryCopy; // the one the block's fade uses
    bool ownsDryCopy = true;
    int delayFadeLength = 1, delayFadePosition = 1;

    // The processing's input fade (setFadesProcessingInput).
    bool fadesInput = false, processingInterrupted = false;
    std::atomic<bool> inputMuted { false }; // also read where a node of the owner is prepared
    juce::LinearSmoothedValue<double> inputGain { 1.0 };

    JUCE_DECLARE_NON_COPYABLE (BypassMixer)
};

} // namespace Quorvex::FxRack
