#pragma once

#include "module-host/NodeHost.h"

namespace NubPresetMenu
{
class Presets;
}

namespace Quorvex::FxRack
{

class ParameterManager;
class GainReductionParameterManager;
class MappableNonModuleParameterBase;

/**
    The rack as the macros and the rack-wide parameters see it: the node layer's view of
    the rack (its rows, the plug-in's buses and flags), and what the parameter code needs
    beyond that. The rack implements it.

    It also holds the one rule by which a change marks the rack's current preset modified.

    Everything here belongs to the message thread unless a member says otherwise.
*/
class RackContext : public NodeRack
{
public:
    //==============================================================================
    /** The plug-in processor around the rack: the host's parameter list. */
    virtual juce::AudioProcessor& getPluginProcessor() noexcept = 0;

    /** The rack itself as a row: its own parameters, its loading and prepared flags. */
    virtual NodeRow& getRackRow() noexcept = 0;

    virtual NubPresetMenu::Presets& getPresets() noexcept = 0;
    virtual ParameterManager& getParameterManager() noexcept = 0;

    /** The gain-reduction parameter manager, or null while there is none. */
    virtual GainReductionParameterManager* getGainReductionParameterManagerIfAny() noexcept = 0;

    /** The rack-wide oversampling parameter, or null while the rack has none. */
    virtual MappableNonModuleParameterBase* getRackOversamplingParameter() const noexcept = 0;

    /** How the rack's main buses are laid out. Any thread. */
    virtual bool rackIsMonoInAndMonoOut() const noexcept = 0;
    virtual bool rackIsMonoInStereoOut() const noexcept = 0;

    /** Set while the plug-in applies a state tree. Any thread. */
    virtual bool isPluginLoadingState() const noexcept = 0;

    //==============================================================================
    /** What must have settled before a change may mark the current preset modified. */
    enum class Settled
    {
        /** The plug-in applies no state and is not inside its prepareToPlay. */
        plugin,
        /** The same, and the rack loads no state. */
        rack,
        /** The same, the given row (if any) loads no state, and the rack and the row have
            been prepared: for the changes rows make while they are being built. */
        prepared
    };

    /** The one rule for marking the current preset modified: nothing is loading, the
        plug-in is not inside its prepareToPlay, and what the level asks for is prepared.
        Any thread. */
    bool canMarkPresetModified (Settled level, const NodeRow* row = nullptr) const noexcept;

    /** Marks the rack's current preset modified when the rule allows it; returns whether
        it did. Any thread: the presets take a mark from the audio thread without locking. */
    bool markPresetModified (Settled level, const NodeRow* row = nullptr);

private:
    bool isRackRowLoading() const noexcept;
    bool isRackRowPrepared() const noexcept;
};

} // namespace Quorvex::FxRack
