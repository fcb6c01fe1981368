#pragma once

#include "macros/RackContext.h"
#include "module-host/FxModuleProcessor.h"
#include "module-host/oversampling/OversamplingParameters.h"
#include "platform/SharedTimer.h"

#include <atomic>
#include <map>
#include <memory>

namespace Quorvex::FxRack
{

class OversamplingParameter;

/**
    The rack's oversampling: it follows rows and module nodes as they come and go and
    owns the rack-wide factor (made here, held by the rack's own parameter list) that
    drives every module whose "Enable Oversampling" switch is On.

    Everything runs on the message thread, except that a macro may set the rack-wide
    factor or a module's switch from the audio thread. Those paths never wait: what they
    cannot do at once (the module list is being edited, listeners to tell) the manager's
    timer finishes on the message thread shortly after.

    State: writeState() and restoreState() handle the "oversampling" child of the rack
    state's "NubboProperties".
*/
class OversamplingManager final : public NodeRack::Listener, public NodeRow::Listener
{
public:
    /** Hears modules with oversampling come and go and their switches change.
        Message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void oversamplingModuleAdded (FxModuleProcessor&) {}
        virtual void oversamplingModuleRemoved (FxModuleProcessor&) {}
        virtual void oversamplingEnabledChanged (FxModuleProcessor&, bool /*enabled*/) {}
    };

    /** Builds the rack-wide parameter, adds it to the rack's own parameters, and starts
        following the rack's rows. Message thread, inside the rack's constructor. */
    explicit OversamplingManager (RackContext& rack);
    ~OversamplingManager() override;

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    /** The rack-wide factor (owned by the rack's parameter list). */
    OversamplingParameter* getParameter() const noexcept { return parameter; }

    RackContext& getRack() const noexcept { return rack; }

    //==============================================================================
    void rowAdded (NodeRack&, NodeRow&) override;
    void rowRemoved (NodeRack&, NodeRow&) override;
    void stateRestored (const juce::ValueTree&) override {}

    void moduleAdded (NodeRow&, FxModuleProcessor&) override;
    void moduleRemoved (NodeRow&, FxModuleProcessor&) override;

    //==============================================================================
    /** Adds (or replaces) the "oversampling" child of the rack state's "NubboProperties":
        "usesOversampling", "oversampling" (the rack-wide normalised value), "mappedToMacro"
        (the macro's index, -1 when none) and "assignedParameterState". */
    void writeState (juce::ValueTree nubboProperties) const;

    /** Reads the "oversampling" child of "NubboProperties" (which may be missing): maps the
        rack-wide factor to its macro, then sets its value inside a gesture. */
    void restoreState (const juce::ValueTree& nubboProperties);

    /** True while restoreState runs. */
    bool isRestoring() const noexcept { return restoring.load(); }

    /** True when a registered module has its switch On. Message thread. */
    bool usesOversampling() const;

    /** The registered modules (those with a switch), in no particular order. Message thread. */
    juce::Array<FxModuleProcessor*> getModules() const;

    //==============================================================================
    /** Any thread: the rack-wide factor could not reach the modules at once; the message
        thread applies it again shortly. */
    void requestReapply() noexcept { reapplyPending = true; }

    /** A module's switch changed: tells the listeners, at once on the message thread,
        otherwise shortly after from there. */
    void enabledStateChanged (FxModuleProcessor& module, bool enabled);

    /** Runs what other threads left for the message thread (the timer calls it). */
    void handlePendingWork();


    /** Marks the rack's current preset modified, as the rack's rule allows. */
    void markPresetModified (RackContext::Settled level = RackContext::Settled::rack);

private:
    void pollPendingWork() { handlePendingWork(); }
    void notifyEnabledChanged (FxModuleProcessor& module, bool enabled);
    void mapToMacro (int macroIndex, const juce::ValueTree& assignmentState);

    std::atomic<bool> restoring { false };
    RackContext& rack;

    std::map<ModuleEnableOversamplingParameter*, FxModuleProcessor*> modulesByEnableParameter;
    std::map<FxModuleProcessor*, ModuleEnableOversamplingParameter*> enableParametersByModule;
    std::map<FxModuleProcessor*, bool> notifiedEnabledStates;

    /** Calls the listeners without holding the list's lock, so that a listener may take a
        parameter's listener lock (which the parameter holds while it tells this manager of a
        change): the two locks are never taken in opposite orders. A listener removed during
        the call is skipped. */
    template <typename Callback> void callListeners (Callback&& callback)
    {
        const juce::Array<Listener*, juce::CriticalSection> snapshot (listeners.getListeners());

        for (auto* l : snapshot)
            if (listeners.contains (l))
                callback (*l);
    }

    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> listeners;
    OversamplingParameter* parameter = nullptr;

    std::atomic<bool> reapplyPending { false }, enabledStatesPending { false };

    /** Polls, on the message thread's common tick, for work other threads left. */
    Quorvex::Platform::CommonTickClient pollTick { [this] { pollPendingWork(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (OversamplingManager)
    JUCE_DECLARE_NON_COPYABLE (OversamplingManager)
};

//==============================================================================
/**
    The rack-wide oversampling factor ("oversampling": Off, 2x, 4x, 8x, 16x).

    It copies its factor into the factor parameter of every registered module whose
    switch is On, limited to the largest factor that module offers, and "Off" into every
    module whose switch is Off. It can be assigned to a macro.

    The module maps are edited on the message thread under a lock; a value set on any
    other thread only tries that lock and, when it is busy, leaves the push to the
    manager, which repeats it from the message thread.
*/
class OversamplingParameter final : public MappableNonModuleParameterBase,
                                    public KT::OversamplingParameter,
                                    public OversamplingManager::Listener
{
public:
    explicit OversamplingParameter (OversamplingManager& manager);
    ~OversamplingParameter() override;

    void setValue (float newValue) override;

    /** Sets the module's factor from the rack-wide value and its switch. */
    void applyToModule (FxModuleProcessor& module);

    /** Sets every registered module's factor. */
    void applyToAllModules();

    void oversamplingModuleAdded (FxModuleProcessor& module) override;
    void oversamplingModuleRemoved (FxModuleProcessor& module) override;

    OversamplingManager* getManager() const noexcept { return manager.get(); }

    /** The factor the rack-wide value and the switch give a module offering `maximumIndex`. */
    int getTargetIndexFor (bool switchedOn, int maximumIndex) const noexcept;

    /** The number of registered modules. */
    int getNumModules() const;

    /** Guards the module lists: the message thread holds it while they change; other
        threads only ever try it. */
    juce::CriticalSection& getModuleListLock() const noexcept { return mapLock; }

private:
    friend class ModuleEnableOversamplingListener;

    template <typename Function> void withModulesLocked (Function&& function);

    void applyToModuleLocked (FxModuleProcessor& module);

    juce::WeakReference<OversamplingManager> manager;

    mutable juce::CriticalSection mapLock;
    std::map<FxModuleProcessor*, ModuleEnableOversamplingParameter*> enableParameters;
    std::map<FxModuleProcessor*, KT::OversamplingParameter*> factorParameters;
    std::map<FxModuleProcessor*, std::unique_ptr<class ModuleEnableOversamplingListener>> enableListeners;

    JUCE_DECLARE_NON_COPYABLE (OversamplingParameter)
};

//==============================================================================
/** Hears one module's "Enable Oversampling" switch for the rack-wide factor. */
class ModuleEnableOversamplingListener final : public juce::AudioProcessorParameter::Listener
{
public:
    ModuleEnableOversamplingListener (OversamplingParameter& owner, FxModuleProcessor& module,
                                      ModuleEnableOversamplingParameter& enableParameter);
    ~ModuleEnableOversamplingListener() override;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    OversamplingParameter& owner;
    FxModuleProcessor& module;
    juce::WeakReference<ModuleEnableOversamplingParameter> enableParameter;

private:
    JUCE_DECLARE_NON_COPYABLE (ModuleEnableOversamplingListener)
};

/** The module's switch and factor: null for a node without oversampling. */
ModuleEnableOversamplingParameter* getEnableOversamplingParameter (FxModuleProcessor& module);
KT::OversamplingParameter* getOversamplingFactorParameter (FxModuleProcessor& module);

} // namespace Quorvex::FxRack
