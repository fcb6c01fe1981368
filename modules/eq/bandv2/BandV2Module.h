#pragma once

#include "modules/api/TableModule.h"

namespace Quorvex::CppFx
{

/** What a parameter of a band equaliser module sets. */
enum class BandV2Parameter { frequency, gain, q, slope, linearPhase };

/** What the high-shelf V2 and peak V2 modules share: a band engine held by value, and a
    kernel designer thread that keeps the linear-phase kernel in step with the settings
    without designing on the audio thread.

    Every change is cross-faded: a filter change over 20 ms (and, with linear phase on, a
    design request followed by a 20 ms kernel fade), a change of phase mode over 60 ms.
    Reports 2,752 samples of latency from the moment linear phase is switched on until a
    fade back to minimum phase has finished. Runs at twice the rate when the node asks.
*/
template <typename Core, int numParameters>
class BandV2Module : public TableModule
{
public:
    using LinearPhaseFirDesigner = typename Core::LinearPhaseFirDesigner;

    BandV2Module (const ModuleIdentity& identity, const CppModuleParameterRow (&rows)[numParameters],
                  const BandV2Parameter (&roles)[numParameters], const char* designerThreadName);
    ~BandV2Module() override;

    bool supportsOversampling() const override           { return true; }
    int getNumOversamplingFactors() const override       { return 1; }
    int getOversamplingFactor (int index) const override { return index == 0 ? 2 : 1; }

    /** Prepares the engine (a rate of 0 or less means 44,100), then restarts the designer
        with its request and hand-over reset.
    */
    void prepare (double sampleRate, int maximumBlockSize) override;

    /** Stops the designer until the next prepare; the next block prepares the engine. */
    void reset() override;

    /** A value equal to the last one received for the index changes nothing; others are
        clamped and snapped to the row and applied. With linear phase on, a change of the
        filter asks the designer for a new kernel.
    */
    void setParameter (int index, float value) override;

    /** Takes a kernel the designer delivered, when linear phase is or will be heard and no
        kernel fade runs, then processes the block in place.
    */
    void process (double** channels, int numChannels, int numSamples) override;

    int getProcessingLatencySamples() const override   { return engine.getLatencySamples(); }
    int getLatencySamples() const override             { return engine.getLatencySamples(); }

    //==============================================================================
    const Core& getEngine() const noexcept                      { return engine; }
    const LinearPhaseFirDesigner& getDesigner() const noexcept  { return designer; }

    /** The last value received for a parameter, before clamping. */
    double getRawValue (int index) const noexcept { return index >= 0 && index < numParameters ? rawValues[index] : 0.0; }

protected:
    typename Core::DesignSettings getInitialRequest() const noexcept;
    void requestKernelDesign() noexcept { designer.requestDesign (engine); }

    Core engine;
    double rawValues[numParameters];
    const BandV2Parameter* const roles;
    LinearPhaseFirDesigner designer;
};

} // namespace Quorvex::CppFx
