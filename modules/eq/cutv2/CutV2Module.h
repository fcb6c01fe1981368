#pragma once

#include "modules/eq/cutv2/EqCutV2Core.h"
#include "modules/eq/linear-phase/LinearPhaseFirDesigner.h"
#include "modules/api/TableModule.h"

namespace Quorvex::CppFx
{

/** What the high-cut V2 and low-cut V2 modules share: four parameters (frequency, Q, slope,
    linear phase), a cut engine held by value, and a kernel designer thread that keeps the
    linear-phase kernel in step with the settings without designing on the audio thread.

    Reports 2,752 samples of latency from the moment linear phase is switched on until a
    fade back to minimum phase has finished. Runs at twice the rate when the node asks.
*/
template <typename Core>
class CutV2Module : public TableModule
{
public:
    using LinearPhaseFirDesigner = CppFx::LinearPhaseFirDesigner<Core>;

    enum ParameterIndex { frequencyIndex, qIndex, slopeIndex, linearPhaseIndex, numParameters };

    CutV2Module (const ModuleIdentity& identity, const CppModuleParameterRow (&rows)[numParameters],
                 const char* designerThreadName);
    ~CutV2Module() override;

    bool supportsOversampling() const override        { return true; }
    int getNumOversamplingFactors() const override    { return 1; }
    int getOversamplingFactor (int index) const override { return index == 0 ? 2 : 1; }

    /** The row of the index; the slope row also lists, per choice, the parameters it
        brings into play: none for the first-order slope, Q for the others.
    */
    bool getParameterInfo (int index, CppModuleParameterInfo* info) const override;

    void prepare (double sampleRate, int maximumBlockSize) override;
    void reset() override;
    void setParameter (int index, float value) override;
    void process (double** channels, int numChannels, int numSamples) override;

    int getProcessingLatencySamples() const override   { return engine.getLatencySamples(); }
    int getLatencySamples() const override             { return engine.getLatencySamples(); }

    //==============================================================================
    const Core& getEngine() const noexcept                      { return engine; }
    const LinearPhaseFirDesigner& getDesigner() const noexcept  { return designer; }

    /** The last value received for a parameter, before clamping. */
    double getRawValue (int index) const noexcept { return index >= 0 && index < numParameters ? rawValues[index] : 0.0; }

private:
    typename Core::DesignSettings getInitialRequest (double sampleRate) const noexcept;
    void requestKernelIfNeeded() noexcept;

    Core engine;
    double rawValues[numParameters];
    LinearPhaseFirDesigner designer;
};

} // namespace Quorvex::CppFx
