#pragma once

#include "modules/api/TableModule.h"
#include "modules/eq/linear-phase/LinearPhaseFirDesigner.h"

namespace Quorvex::CppFx
{

/** What a parameter of a linear-phase equaliser module sets. */
enum class LinearPhaseEqParameter
{
    frequency,
    gain,
    q,
    slope,
    linearPhase
};

/** What the second-generation equaliser modules (high cut, low cut, high shelf, peak)
    share: their engine held by value, and a kernel designer thread that keeps the
    linear-phase kernel in step with the settings without designing on the audio thread.

    Every change is cross-faded: a filter change over 20 ms (and, with linear phase on, a
    design request followed by a 20 ms kernel fade), a change of phase mode over 60 ms.
    Reports 2,752 samples of latency from the moment linear phase is switched on until a
    fade back to minimum phase has finished. Runs at twice the rate when the node asks.

    The Core is the module's `LinearPhaseEqEngine` with its `defaultFrequency` and
    `defaultSlopeIndex`; `roles` say what each parameter row sets.
*/
template <typename Core, int numParameters> class LinearPhaseEqModule : public TableModule
{
public:
    using LinearPhaseFirDesigner = CppFx::LinearPhaseFirDesigner<Core>;

    LinearPhaseEqModule (const ModuleIdentity& identity, const CppModuleParameterRow (&rows)[numParameters],
                         const LinearPhaseEqParameter (&roles)[numParameters], const char* designerThreadName);
    ~LinearPhaseEqModule() override;

    /** Clears the record, then fills it from the row of the index; a slope row also lists,
        per choice, the parameters it brings into play: none for the first-order slope, Q
        for the others.
    */
    bool getParameterInfo (int index, CppModuleParameterInfo* info) const override;

    /** Prepares the engine (a rate of 0 or less means 44,100), then starts a new session
        of the designer with its request reset: the thread is started when it does not run,
        and never stopped or waited for here.
    */
    void prepare (double sampleRate, int maximumBlockSize) override;

    /** Stops the designer until the next prepare; the next block prepares the engine. */
    void reset() override;

    /** Offline, a requested kernel is designed at the start of the next block that can
        take it, on the processing thread. */
    void setNonRealtime (bool isNonRealtime) override { designer.setOffline (isNonRealtime); }

    /** A value equal to the last one received for the index changes nothing; others are
        clamped and snapped to the row and applied. With linear phase on, a kernel that no
        longer matches the settings is asked of the designer.
    */
    void setParameter (int index, float value) override;

    /** Takes a kernel the designer delivered, when linear phase is or will be heard (and,
        where changes wait for running fades, no kernel fade runs), then processes the
        block in place.
    */
    void process (double** channels, int numChannels, int numSamples) override;

    int getProcessingLatencySamples() const override { return engine.getLatencySamples(); }
    int getLatencySamples() const override { return engine.getLatencySamples(); }

    //==============================================================================
    const Core& getEngine() const noexcept { return engine; }
    const LinearPhaseFirDesigner& getDesigner() const noexcept { return designer; }

    /** The last value received for a parameter, before clamping. */
    double getRawValue (int index) const noexcept
    {
        return index >= 0 && index < numParameters ? rawValues[index] : 0.0;
    }

protected:
    typename Core::DesignSettings getInitialRequest() const noexcept;
    int indexOfRole (LinearPhaseEqParameter role) const noexcept;
    [[gnu::noinline]] void takeKernelAndProcess (double** channels, int numChannels, int numSamples) noexcept;

    Core engine;
    double rawValues[numParameters];
    const LinearPhaseEqParameter* const roles;
    LinearPhaseFirDesigner designer;
};

} // namespace Quorvex::CppFx
