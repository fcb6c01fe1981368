/*
 * Runs one rack-wide oversampling factor and hands it to every module whose own switch is on. The
 * manager follows rows and modules as they come and go, keeps the register of switches and tells
 * its listeners; the factor parameter is one of these listeners and holds its own locked maps of
 * switches and factors. A change of the factor or of a switch ends in applyToModuleLocked, which
 * sets the module's own factor. Changes off the message thread that cannot be finished at once are
 * flagged and completed by handlePendingWork. The factor and its macro mapping are saved in and
 * restored from a state tree.
 */
#include "macros/OversamplingManager.h"

#include "core/Identifiers.h"
#include "macros/ParameterManager.h"
#include "macros/RackNodeHelpers.h"
#include "module-host/CppFxModuleProcessor.h"

#include <cmath>
#include <optional>

namespace Quorvex::FxRack
{

namespace
{
    const juce::Identifier oversamplingId { Ids::Rack::oversampling };
    const juce::Identifier usesOversamplingId { "usesOversampling" };
    const juce::Identifier mappedToMacroId { "mappedToMacro" };
    const juce::Identifier assignedParameterStateId { "assignedParameterState" };

    /** Off the message thread nothing here may wait or allocate. */
    bool isMessageThreadContext()
    {
        auto* manager = juce::MessageManager::getInstanceWithoutCreating();
        // This is also true for another thread that holds the message manager lock. Without a
        // message manager it is false, and callers take the path that does not wait.
        return manager != nullptr && manager->currentThreadHasLockedMessageManager();
    }

    /** A stored number: a number, or a text that is one number and nothing else (a preset
        read from XML holds every property as text). Anything else is none. */
    std::optional<double> storedNumber (const juce::var& stored)
    {
        if (stored.isDouble() || stored.isInt() || stored.isInt64() || stored.isBool())
            return (double) stored;

        if (! stored.isString())
            return std::nullopt;

        // A decimal number: sign, digits with at most one point (at least one digit),
        // and an optional exponent.
        const auto text = stored.toString().trim();
        // The text is checked by hand because getDoubleValue reads a leading number and ignores
        // the rest, so "0.5x" would pass as 0.5. Here "-2", ".5", "5." and "1e-3" pass, while an
        // empty text, ".", "1e" and "0.5x" give none.
        auto p = text.getCharPointer();
        const auto digits = [&p] {
            int n = 0;

            for (; juce::CharacterFunctions::isDigit (*p); ++p)
                ++n;

            return n;
        };

        if (*p == '+' || *p == '-')
            ++p;

        auto mantissaDigits = digits();

        if (*p == '.')
        {
            ++p;
            mantissaDigits += digits();
        }

        if (mantissaDigits == 0)
            return std::nullopt;

        if (*p == 'e' || *p == 'E')
        {
            ++p;

            if (*p == '+' || *p == '-')
                ++p;

            if (digits() == 0)
                return std::nullopt;
        }

        if (! p.isEmpty())
            return std::nullopt;

        return text.getDoubleValue();
    }

    /** A stored normalised value: a finite number, clamped; anything else is 0 (Off). */
    float sanitisedValue (const juce::var& stored)
    {
        const auto value = storedNumber (stored);
        // A text such as "1e999" has the form of a number but overflows to infinity, so the finite
        // test is needed after parsing.
        return value && std::isfinite (*value) ? (float) juce::jlimit (0.0, 1.0, *value) : 0.0f;
    }

    /** A stored macro index: a whole number; anything else is -1 (no macro). */
    int storedMacroIndex (const juce::var& stored)
    {
        const auto value = storedNumber (stored);

        // The bound keeps the cast to int within range. A stored 3.0 gives 3, while 2.5 and 1e9
        // give -1.
        if (! value || ! std::isfinite (*value) || *value != std::floor (*value) || std::abs (*value) > 1.0e6)
            return -1;

        return (int) *value;
    }
}

ModuleEnableOversamplingParameter* getEnableOversamplingParameter (FxModuleProcessor& module)
{
    auto* node = dynamic_cast<CppFxModuleProcessor*> (&module.getAudioProcessor());
    return node != nullptr ? node->getEnableOversamplingParameter() : nullptr;
}

KT::OversamplingParameter* getOversamplingFactorParameter (FxModuleProcessor& module)
{
    auto* node = dynamic_cast<CppFxModuleProcessor*> (&module.getAudioProcessor());
    return node != nullptr ? node->getOversamplingParameter() : nullptr;
}

//==============================================================================
OversamplingManager::OversamplingManager (RackContext& rackToUse) : rack (rackToUse)
{
    // The row processor takes ownership in addParameter, so the manager keeps only a plain
    // pointer. The parameter must be a listener before the existing rows are walked below, or it
    // would miss the modules already in them.
    auto created = std::make_unique<OversamplingParameter> (*this);
    parameter = created.get();
    addListener (parameter);
    rack.getRackRow().getRowProcessor().addParameter (created.release());

    rack.addRackListener (this);

    // Rows that were there before the manager get the same treatment as later ones, since the rack
    // reports only new rows.
    for (auto* row : rack.getNodeRows())
        if (row != nullptr)
            rowAdded (rack, *row);

    pollTick.start();
}

OversamplingManager::~OversamplingManager()
{
    // The tick stops first, so no pending work runs on a manager that is being taken apart.
    pollTick.stop();

    for (auto* row : rack.getNodeRows())
        if (row != nullptr)
            row->removeListener (this);

    rack.removeRackListener (this);
    // Weak references to the manager read null from here on. The parameter belongs to the row
    // processor and can outlive the manager, so it tests for this before each use.
    masterReference.clear();

    listeners.clear();
    modulesByEnableParameter.clear();
    enableParametersByModule.clear();
    notifiedEnabledStates.clear();
}

//==============================================================================
void OversamplingManager::rowAdded (NodeRack&, NodeRow& row)
{
    row.addListener (this);

    for (auto* module : getFxModuleProcessors (row))
        moduleAdded (row, *module);
}

void OversamplingManager::rowRemoved (NodeRack&, NodeRow& row)
{
    // The modules are taken out while the row is still there, so listeners hear about each of them
    // before the row is let go.
    for (auto* module : getFxModuleProcessors (row))
        moduleRemoved (row, *module);

    row.removeListener (this);
}

void OversamplingManager::moduleAdded (NodeRow&, FxModuleProcessor& module)
{
    auto* enable = getEnableOversamplingParameter (module);

    // A module without an oversampling switch is not registered, and moduleRemoved passes over it
    // for the same reason.
    if (enable == nullptr)
        return;

    modulesByEnableParameter[enable] = &module;
    enableParametersByModule[&module] = enable;
    // The state at registration counts as already heard, so handlePendingWork does not report it
    // as a change.
    notifiedEnabledStates[&module] = enable->isEnabled();

    callListeners ([&module] (Listener& l) { l.oversamplingModuleAdded (module); });

    markPresetModified();
}

void OversamplingManager::moduleRemoved (NodeRow&, FxModuleProcessor& module)
{
    const auto found = enableParametersByModule.find (&module);

    if (found == enableParametersByModule.end())
        return;

    // The entries go before the listeners are called, so usesOversampling and getModules no longer
    // count the module when a listener asks. The switch pointer is used as a key first, because
    // erasing the iterator ends its use.
    modulesByEnableParameter.erase (found->second);
    enableParametersByModule.erase (found);
    notifiedEnabledStates.erase (&module);

    // The module is reported as switched off before it is reported as removed, so a listener that
    // tracks only switches needs no handling for removal.
    callListeners ([&module] (Listener& l) { l.oversamplingEnabledChanged (module, false); });
    callListeners ([&module] (Listener& l) { l.oversamplingModuleRemoved (module); });

    markPresetModified();
}

//==============================================================================
void OversamplingManager::markPresetModified (RackContext::Settled level) { rack.markPresetModified (level); }

bool OversamplingManager::usesOversampling() const
{
    for (const auto& entry : enableParametersByModule)
        if (entry.second != nullptr && entry.second->isEnabled())
            return true;

    return false;
}

juce::Array<FxModuleProcessor*> OversamplingManager::getModules() const
{
    juce::Array<FxModuleProcessor*> modules;

    for (const auto& entry : enableParametersByModule)
        modules.add (entry.first);

    return modules;
}

void OversamplingManager::enabledStateChanged (FxModuleProcessor& module, bool enabled)
{
    if (isMessageThreadContext())
        notifyEnabledChanged (module, enabled);
    else
        enabledStatesPending = true;
}

void OversamplingManager::notifyEnabledChanged (FxModuleProcessor& module, bool enabled)
{
    // A switch may report after its module has left the register, and such a report is dropped.
    if (enableParametersByModule.find (&module) == enableParametersByModule.end())
        return;

    notifiedEnabledStates[&module] = enabled;
    callListeners ([&module, enabled] (Listener& l) { l.oversamplingEnabledChanged (module, enabled); });
}

void OversamplingManager::handlePendingWork()
{
    // exchange clears the flag before the work starts, so a request that arrives meanwhile stays
    // set for the next call. The factor goes to all modules, as the flag does not say which one
    // was missed.
    if (reapplyPending.exchange (false) && parameter != nullptr)
        parameter->applyToAllModules();

    if (! enabledStatesPending.exchange (false))
        return;

    // Switch changes made on other threads: tell the listeners about every switch whose
    // state differs from what they heard last.
    for (const auto& [module, enable] :
         std::map<FxModuleProcessor*, ModuleEnableOversamplingParameter*> (enableParametersByModule))
    {
        const auto enabled = enable != nullptr && enable->isEnabled();
        const auto heard = notifiedEnabledStates.find (module);

        // Comparing with the state last heard drops changes that cancel out: a switch that went on
        // and off again between two calls is not reported.
        if (heard == notifiedEnabledStates.end() || heard->second != enabled)
            notifyEnabledChanged (*module, enabled);
    }
}

//==============================================================================
void OversamplingManager::writeState (juce::ValueTree nubboProperties) const
{
    if (! nubboProperties.isValid() || parameter == nullptr)
        return;

    // An older state is removed first, so the tree holds one oversampling child however often it
    // is written. The tree is passed by value, but a ValueTree is a shared handle and the caller's
    // tree changes.
    if (auto previous = nubboProperties.getChildWithName (oversamplingId); previous.isValid())
        nubboProperties.removeChild (previous, nullptr);

    juce::ValueTree state (oversamplingId);
    // This flag is for readers of the tree; restoreState takes only the factor, the macro index
    // and the mapping from it.
    state.setProperty (usesOversamplingId, usesOversampling(), nullptr);
    state.setProperty (oversamplingId, (double) parameter->getValue(), nullptr);
    state.setProperty (mappedToMacroId, parameter->macroIndex, nullptr);

    // The mapping is written only where a macro drives the factor and holds its assignment.
    if (parameter->macroIndex != -1)
    {
        for (auto* macro : rack.getParameterManager().macros)
        {
            if (macro != nullptr && macro->getIndex() == parameter->macroIndex)
            {
                if (auto* assignment = macro->getAssignment (parameter))
                {
                    juce::ValueTree assignmentState (assignedParameterStateId);
                    assignment->writeToValueTree (assignmentState);
                    state.appendChild (assignmentState, nullptr);
                }

                break;
            }
        }
    }

    nubboProperties.appendChild (state, nullptr);
}

void OversamplingManager::restoreState (const juce::ValueTree& nubboProperties)
{
    struct ScopedFlag
    {
        // The flag is cleared by the destructor, so the early return below resets it too.
        explicit ScopedFlag (std::atomic<bool>& f) : flag (f) { flag = true; }
        ~ScopedFlag() { flag = false; }
        std::atomic<bool>& flag;
    };

    const ScopedFlag restoringNow (restoring);
    const auto state = nubboProperties.getChildWithName (oversamplingId);

    if (parameter == nullptr)
        return;

    // A missing state child gives an invalid tree, whose properties read as the defaults given
    // here: no macro, and a factor of 0.
    const auto macroIndex = storedMacroIndex (state.getProperty (mappedToMacroId, -1));

    if (macroIndex != -1)
        mapToMacro (macroIndex, state.getChildWithName (assignedParameterStateId));

    // The value goes in after the mapping, so the restored factor is the last word over anything
    // the new assignment sent. The gesture pair lets the host see the write as one complete edit.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (sanitisedValue (state.getProperty (oversamplingId, 0.0)));
    parameter->endChangeGesture();
}

void OversamplingManager::mapToMacro (int macroIndex, const juce::ValueTree& assignmentState)
{
    auto& parameterManager = rack.getParameterManager();
    auto* macro = parameterManager.findMacro (Ids::Macro::macroParameterId (macroIndex));

    // An unknown macro ends the call before anything is removed, so an existing mapping survives
    // it.
    if (macro == nullptr)
        return;

    auto* rackProcessor = &rack.getRackRow().getRowProcessor();
    // Earlier mappings are dropped before the new one is added, so that two macros do not drive
    // the factor at once.
    parameterManager.removeParameterMappings (parameter, rackProcessor);

    if (auto* assignment = macro->addAssignment (parameter, rackProcessor))
    {
        macro->markTargetAssigned (parameter, rackProcessor);
        assignment->readFromValueTree (assignmentState);
    }
}

//==============================================================================
OversamplingParameter::OversamplingParameter (OversamplingManager& managerToUse)
    : KT::OversamplingParameter (Ids::Parameters::oversamplingChoices),
      manager (&managerToUse)
{
}

OversamplingParameter::~OversamplingParameter()
{
    if (auto* m = manager.get())
        m->removeListener (this);

    std::map<FxModuleProcessor*, std::unique_ptr<ModuleEnableOversamplingListener>> listenersToDelete;

    {
        // The switch listeners are swapped out under the lock and destroyed after it. Their
        // destructors call removeListener on the switch, which takes the switch's lock, and a
        // switch calling its listener takes the two locks in the opposite order; holding both here
        // could deadlock.
        const juce::ScopedLock sl (mapLock);
        listenersToDelete.swap (enableListeners);
        enableParameters.clear();
        factorParameters.clear();
    }
}

// Runs the function with the module maps locked, or puts the work off. The message thread waits
// for the lock; another thread only tries it, and on failure asks the manager to apply the factor
// again later. Nothing is lost by that, because the later run reads the value current at that
// time.
template <typename Function> void OversamplingParameter::withModulesLocked (Function&& function)
{
    if (isMessageThreadContext())
    {
        const juce::ScopedLock sl (mapLock);
        function();
        return;
    }

    // The message thread may be editing the module list (a state load): never wait for it.
    const juce::ScopedTryLock sl (mapLock);

    if (sl.isLocked())
        function();
    else if (auto* m = manager.get())
        m->requestReapply();
}

void OversamplingParameter::setValue (float newValue)
{
    // NaN has to go before jlimit, which cannot clamp it, and before the comparison, where it
    // would count as a change each time.
    if (! std::isfinite (newValue))
        newValue = 0.0f;

    newValue = juce::jlimit (0.0f, 1.0f, newValue);

    if (newValue == getValue())
        return;

    // The base class stores the value first, because applying it to the modules reads it back
    // through getValue.
    KT::OversamplingParameter::setValue (newValue);
    applyToAllModules();

    auto* m = manager.get();

    // A mapped factor follows its macro, so its changes do not mark the preset as modified.
    if (isMapped() || m == nullptr)
        return;

    m->markPresetModified (RackContext::Settled::prepared);
}

void OversamplingParameter::applyToAllModules()
{
    withModulesLocked ([this] {
        for (const auto& entry : enableParameters)
            applyToModuleLocked (*entry.first);
    });
}

void OversamplingParameter::applyToModule (FxModuleProcessor& module)
{
    withModulesLocked ([this, &module] { applyToModuleLocked (module); });
}

int OversamplingParameter::getTargetIndexFor (bool switchedOn, int maximumIndex) const noexcept
{
    if (! switchedOn)
        return 0;

    const auto plain = getNormalisableRange().convertFrom0to1 (juce::jlimit (0.0f, 1.0f, getValue()));
    // Adding 0.5 before the cast rounds to the nearest index. A plain value of 2.01 gives 2, or 1
    // for a module whose highest index is 1; a module that is switched off gets 0.
    return juce::jmin (juce::jmax (0, maximumIndex), (int) (plain + 0.5f));
}

// Must be called with the module maps locked, as withModulesLocked does. It reads the switch and
// the shared factor and writes the module's factor, on whichever thread the change came from.
void OversamplingParameter::applyToModuleLocked (FxModuleProcessor& module)
{
    // Only registered modules: looking up never inserts (which would allocate here).
    const auto enable = enableParameters.find (&module);

    if (enable == enableParameters.end() || enable->second == nullptr)
        return;

    const auto factor = factorParameters.find (&module);

    if (factor == factorParameters.end() || factor->second == nullptr)
        return;

    auto& target = *factor->second;
    const auto index = getTargetIndexFor (enable->second->isEnabled(), target.getMaximumIndex());
    const auto normalised = juce::jlimit (0.0f, 1.0f, target.convertTo0to1 ((float) index));

    target.beginChangeGesture();

    // An equal value is not sent again, so applying the factor to all modules notifies only for
    // those that really change.
    if (target.getValue() != normalised)
        target.setValueNotifyingHost (normalised);

    target.endChangeGesture();
}

void OversamplingParameter::oversamplingModuleAdded (FxModuleProcessor& module)
{
    auto* enable = getEnableOversamplingParameter (module);
    std::unique_ptr<ModuleEnableOversamplingListener> listener, replaced;

    // Outside the module list's lock: the switch calls its listeners holding its own lock,
    // and the listener takes the module list's.
    if (enable != nullptr)
    {
        listener = std::make_unique<ModuleEnableOversamplingListener> (*this, module, *enable);
        enable->addListener (listener.get());
    }

    {
        const juce::ScopedLock sl (mapLock);
        // A missing switch is stored as null, which applyToModuleLocked skips.
        enableParameters[&module] = enable;

        if (auto* factor = getOversamplingFactorParameter (module))
            factorParameters[&module] = factor;

        if (listener != nullptr)
        {
            // Adding a module twice replaces its listener. The old one is carried out of the lock
            // and destroyed below, since its destructor takes the switch's lock.
            replaced = std::move (enableListeners[&module]);
            enableListeners[&module] = std::move (listener);
        }
    }

    replaced.reset();
    // The new module takes the current factor right away, without waiting for the next change.
    applyToModule (module);
}

void OversamplingParameter::oversamplingModuleRemoved (FxModuleProcessor& module)
{
    // Declared outside the locked block, so the listener is destroyed after the lock is released,
    // for the same lock order as in the destructor.
    std::unique_ptr<ModuleEnableOversamplingListener> removed;

    {
        const juce::ScopedLock sl (mapLock);

        if (const auto found = enableListeners.find (&module); found != enableListeners.end())
        {
            removed = std::move (found->second);
            enableListeners.erase (found);
        }

        enableParameters.erase (&module);
        factorParameters.erase (&module);
    }
}

int OversamplingParameter::getNumModules() const
{
    const juce::ScopedLock sl (mapLock);
    return (int) enableParameters.size();
}

//==============================================================================
ModuleEnableOversamplingListener::ModuleEnableOversamplingListener (OversamplingParameter& ownerToUse,
                                                                    FxModuleProcessor& moduleToUse,
                                                                    ModuleEnableOversamplingParameter& enable)
    : owner (ownerToUse),
      module (moduleToUse),
      enableParameter (&enable)
{
}

ModuleEnableOversamplingListener::~ModuleEnableOversamplingListener()
{
    // The switch may be gone before its listener, for example when the module was deleted first;
    // then there is nothing to leave.
    if (auto* enable = enableParameter.get())
        enable->removeListener (this);
}

// Runs on the thread that moved the switch. The module's factor is brought in line first and the
// manager told second, so its listeners normally find the factor already applied. If the module
// maps were locked by another thread, the factor follows later through handlePendingWork.
void ModuleEnableOversamplingListener::parameterValueChanged (int, float)
{
    owner.applyToModule (module);

    auto* manager = owner.getManager();
    auto* enable = enableParameter.get();

    if (manager == nullptr)
        return;

    manager->enabledStateChanged (module, enable != nullptr && enable->isEnabled());

    manager->markPresetModified();
}

} // namespace Quorvex::FxRack
