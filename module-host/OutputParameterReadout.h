#pragma once

#include "module-host/GainReductionParameter.h"
#include "modules/api/CppModuleProcessor.h"
#include "platform/RealtimeAttachment.h"

#include <array>
#include <atomic>
#include <functional>
#include <thread>

namespace Quorvex::FxRack
{

/** The linear gain the meters show for a module's gain reduction in dB:
    10^(dB / 20) above -60 dB, 0 at or below it, never above 1.
*/
double gainForReductionDecibels (double reductionDecibels) noexcept;

/** The module's main gain-reduction output: the first of the records whose
    isSecondaryMeter is 0, among the first 8; -1 when there is none.
*/
int findMainGainReductionOutput (const CppModuleOutputParameterInfo* outputs, int numOutputs) noexcept;

/** What output parameter `index` of a module reads after a block.

    When `channel` is a channel of the block (0 to numChannels - 1), the value is the
    smallest sample of that channel: the module writes its reduction there in dB, so the
    smallest is the deepest reduction of the block. That needs a non-null channel and at
    least one sample; otherwise there is no value. When `channel` is not a channel of the
    block, the value is the module's outputParameterValues[index], provided the index is
    below the module's getNumOutputParameters(). Returns whether there is a value.
*/
bool readOutputParameterValue (const CppModuleProcessor& module, int index, int channel, const double* const* channels,
                               int numChannels, int numSamples, double& value) noexcept;

//==============================================================================
/** Receives gain values on the audio thread (a meter, a display source).
    Implementations must not block or allocate: take a try-lock and drop the value when
    it is busy.
*/
class GainReductionSink
{
public:
    virtual ~GainReductionSink() = default;

    /** A linear gain, 0 to 1, for the last block. */
    virtual void gainReductionArrived (float gain) noexcept = 0;
};

using Platform::RealtimeAttachment;

//==============================================================================
/** The per-band gain reduction of a multiband module.

    The band keys are fixed on the message thread when the set is made; the audio thread
    only looks them up, so it never allocates. Each band can have a meter and a display
    sink attached at any time. The latest gain of the band keys 0 to 63 is kept in a table
    the editor may read from any thread.
*/
class BandGainReductionSet
{
public:
    static constexpr int maxBands = cppModuleMaxOutputParameters;
    static constexpr int numLatestGains = 64;

    /** No bands. */
    BandGainReductionSet() noexcept;

    /** One band per distinct non-negative key, at most maxBands; others are ignored. */
    BandGainReductionSet (const int* keys, int numKeys) noexcept;

    int getNumBands() const noexcept { return numBands; }
    int getBandKey (int bandIndex) const noexcept;
    bool hasBand (int key) const noexcept { return findBand (key) != nullptr; }

    /** Message thread. Attach (or, with null, detach) the band's meter or display sink;
        false for a key that is not a band.
    */
    bool attachMeter (int key, GainReductionSink* meter);
    bool attachDisplay (int key, GainReductionSink* display);

    /** Called (message thread) once a meter or a display has been attached to a band, when
        set: an owner that stopped delivering while nothing was attached starts again. */
    std::function<void()> onSinkAttached;

    /** Any thread: some band has a meter or a display attached. */
    bool hasSinks() const noexcept;

    /** Audio thread. Delivers a gain (clamped to 0 to 1) to the band: the table of latest
        gains, then its meter and its display. False for a key that is not a band.
    */
    bool setBandGainReduction (int key, double gain) noexcept;

    /** setBandGainReduction for the band at bandIndex (0 to getNumBands() - 1), as a caller
        that looked the key up once delivers it; false for an index out of range. */
    bool setBandGainReductionAt (int bandIndex, double gain) noexcept;

    /** The index of the band with the key, or -1. */
    int indexOfBand (int key) const noexcept;

    /** The latest gain of a band key 0 to 63 (1 until one arrives, and for other keys). */
    float getLatestGain (int key) const noexcept;

private:
    struct Band
    {
        int key = -1;
        RealtimeAttachment<GainReductionSink> meter, display;
    };

    Band* findBand (int key) noexcept;
    const Band* findBand (int key) const noexcept;
    void deliver (Band& band, double gain) noexcept;

    std::array<Band, maxBands> bands;
    int numBands = 0;
    std::array<std::atomic<float>, numLatestGains> latestGains;

    JUCE_DECLARE_NON_COPYABLE (BandGainReductionSet)
};

//==============================================================================
/** Reads a module's output parameters after each block and publishes them.

    Made on the message thread from the module-info record (the first 8 output
    parameters, with their output channels). After a block, readAfterBlock() reads every
    output (see readOutputParameterValue()) and publishes it: the main gain-reduction
    output goes to the node's gain-reduction parameter (as 1 - gain, notifying only on a
    change) and to its meter; every other output goes to the band whose key is its
    channel, or its index when it has no channel.
*/
class OutputParameterReadout
{
public:
    /** No outputs. */
    OutputParameterReadout() noexcept;

    explicit OutputParameterReadout (const CppModuleInfo& info) noexcept;
    OutputParameterReadout (const CppModuleOutputParameterInfo* outputs, int numOutputs) noexcept;

    int getNumOutputs() const noexcept { return numOutputs; }
    int getMainOutput() const noexcept { return mainOutput; }

    /** The band key of an output, or -1 for the main output and indexes out of range. */
    int getBandKey (int index) const noexcept;

    /** Message thread. The node's read-out parameter and meter of the main output. */
    void attachGainReductionParameter (KT::GainReductionParameter* parameter) noexcept
    {
        attachMain (mainParameter, parameter);
    }
    void attachMainMeter (GainReductionSink* meter) noexcept { attachMain (mainMeter, meter); }

    BandGainReductionSet& getBands() noexcept { return bands; }
    const BandGainReductionSet& getBands() const noexcept { return bands; }

    //==============================================================================
    /** Audio thread: reads and publishes every output after the module processed a block
        (the channels as the module saw them). Does nothing without a module or when the
        module reports no output parameters.
    */
    void readAfterBlock (const CppModuleProcessor* module, const double* const* channels, int numChannels,
                         int numSamples) noexcept;

    /** Audio thread: publishes output `index` with a reduction in dB. A value that is
        not a number is ignored.
    */
    void publish (int index, double reductionDecibels) noexcept;

private:
    int numOutputs = 0;
    int mainOutput = -1;
    std::array<int, cppModuleMaxOutputParameters> channels {};
    std::array<int, cppModuleMaxOutputParameters> bandKeys {};
    BandGainReductionSet bands;
    std::array<int, cppModuleMaxOutputParameters> bandIndexes {}; // each output's band in the set, or -1

    // The main output's parameter and meter, set as a RealtimeAttachment is but with one
    // count of the audio thread's uses for both: a block delivering to the two enters once.
    std::atomic<KT::GainReductionParameter*> mainParameter { nullptr };
    std::atomic<GainReductionSink*> mainMeter { nullptr };
    std::atomic<int> mainUsers { 0 };

    /** Message thread: stores the target, then waits for a delivery still using the old one. */
    template <typename Target> void attachMain (std::atomic<Target*>& slot, Target* target) noexcept
    {
        slot.store (target);

        while (mainUsers.load() != 0)
            std::this_thread::yield();
    }

    void publishMain (double gain) noexcept;

    // Per output, the reduction last published and its gain (audio thread): a reduction
    // that holds from block to block costs no power again.
    std::array<double, cppModuleMaxOutputParameters> lastDecibels {};
    std::array<double, cppModuleMaxOutputParameters> lastGains {};

    JUCE_DECLARE_NON_COPYABLE (OutputParameterReadout)
};

} // namespace Quorvex::FxRack
