/*
 * Keeps the list of macros that drive other parameters, saves which macro drives what and rebuilds
 * those links from a state tree. Each macro holds its own assignments, and the code here finds
 * macros and targets by parameter id. A restore clears the old links and marks, reads macro
 * settings, then links, and on its first run hands the macros still in use to the plug-in
 * processor and deletes the rest. That hand-over also changes who deletes the macros, which the
 * destructor checks. Rows and modules must already be built when a restore starts, because saved
 * entries are matched to them by position.
 */
#include "macros/ParameterManager.h"
#include "macros/AggregateGainReductionParameter.h"
#include "macros/GainReductionMirrorParameter.h"
#include "macros/GainReductionParameterManager.h"
#include "macros/MappingMarks.h"
#include "macros/ParameterMappingPopupLookAndFeel.h"
#include "macros/RackContext.h"
#include "macros/RackNodeHelpers.h"
#include "macros/RowParameters.h"

#include "core/Identifiers.h"
#include "module-host/FxModuleProcessor.h"
#include "module-host/GainReductionParameter.h"
#include "presets/Presets.h"

namespace Quorvex::FxRack
{

namespace
{
    namespace RackIds = Ids::Rack;
    namespace StateIds = Ids::State;

    const juce::Identifier& paramsType = Ids::ModuleState::params;
    const juce::Identifier& paramType = Ids::ModuleState::param;
    const juce::Identifier& nameProperty = Ids::Macro::name;
    // Joined with a number to form a property name such as "macroName_5". Saving writes these
    // names and restoring falls back on them.
    const juce::String legacyMacroNamePrefix { "macroName_" };

    // Returns the first parameter with this id, or null. With rackParametersOnly set, a parameter
    // of another kind with the same id is passed over and the search goes on.
    juce::RangedAudioParameter* findParameter (const juce::AudioProcessor& processor, const juce::String& parameterId,
                                               bool rackParametersOnly)
    {
        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

            if (ranged == nullptr || ranged->getParameterID() != parameterId)
                continue;

            if (rackParametersOnly && dynamic_cast<MappableNonModuleParameterBase*> (ranged) == nullptr)
                continue;

            return ranged;
        }

        return nullptr;
    }

    // Accepts null, so callers can pass the result of a dynamic_cast directly.
    void resetRackParameterMarks (MappableNonModuleParameterBase* parameter)
    {
        if (parameter == nullptr)
            return;

        // Listeners are told twice: during the first call macroIndex still has its old value,
        // during the second both indices are -1.
        parameter->automationIndex = -1;
        parameter->notifyMappingListeners();
        parameter->macroIndex = -1;
        parameter->notifyMappingListeners();
    }

    /** The number at the end of a macro id, without leading zeros ("MacroParameter_05" gives 5). */
    juce::String macroNumberOf (const juce::String& macroId)
    {
        // For "MacroParameter_05" the last '_' is at 14, so the text from 15 on, "05", is read as
        // 5. Without a '_' the search gives -1 and the whole id is parsed, which yields 0 unless
        // it starts with digits.
        const auto digits = macroId.substring (macroId.lastIndexOfChar ('_') + 1);
        return juce::String (digits.getIntValue());
    }
}

juce::String makeMacroParameterId (int index) { return Ids::Macro::macroParameterId (index); }

//==============================================================================
ParameterManager::ParameterManager (juce::AudioProcessor& owner, RackContext& rackToUse,
                                    std::unique_ptr<CanvasStateInterface> canvasStateToUse)
    : ownerProcessor (owner),
      rack (rackToUse),
      canvasState (canvasStateToUse != nullptr ? std::move (canvasStateToUse)
                                               : std::make_unique<PlainCanvasState> (owner)),
      mappingPopupLookAndFeel (createParameterMappingPopupLookAndFeel())
{
    // The macros start outside the processor's parameter list and are owned here until the first
    // restore. Their ids are what saved mappings refer to, so changing the id scheme would orphan
    // existing mappings.
    for (int i = 0; i < 64; ++i)
    {
        auto* macro = new MacroParameter (ownerProcessor, rack, i, juce::ParameterID (makeMacroParameterId (i), 1));
        macro->addTypeListener (this);
        macros.add (macro);
    }

    // The preset manager is looked up once the plug-in is built, so that nothing done
    // during construction marks a preset modified.
    juce::MessageManager::callAsync ([self = juce::WeakReference<ParameterManager> (this)] {
        if (auto* manager = self.get())
            manager->presets = &manager->rack.getPresets();
    });
}

// Uses the macros even after they have been handed over, so the manager has to be destroyed while
// the processor's parameters are still alive.
ParameterManager::~ParameterManager()
{
    for (auto* macro : macros)
        if (macro != nullptr)
            macro->removeTypeListener (this);

    for (auto* macro : macros)
        if (macro != nullptr)
            macro->removeAllAssignments();

    // From here on weak references give null, so the constructor's queued call does nothing if it
    // runs after the manager has gone.
    masterReference.clear();

    // Until the first restore hands them to the plug-in processor, the macros belong to
    // no processor: they go with the manager.
    if (! macrosRegistered.load())
        for (auto* macro : macros)
            delete macro;

    macros.clear();
}

// Null when no macro has this id, which includes macros deleted by registerMacrosWithHost.
MacroParameter* ParameterManager::findMacro (const juce::String& parameterId) const
{
    for (auto* macro : macros)
        if (macro != nullptr && macro->getParameterID() == parameterId)
            return macro;

    return nullptr;
}

bool ParameterManager::isAssignedToAnyMacro (const juce::RangedAudioParameter* parameter) const
{
    for (auto* macro : macros)
        if (macro != nullptr && macro->getAssignment (const_cast<juce::RangedAudioParameter*> (parameter)) != nullptr)
            return true;

    return false;
}

//==============================================================================
void ParameterManager::markPresetModified()
{
    auto* presetManager = presets.get();

    // The preset manager is null until the constructor's queued call has run, and changes made by
    // a restore are not edits by the user.
    if (presetManager == nullptr || restoringMappings.load())
        return;

    rack.markPresetModified (RackContext::Settled::rack);
}

//==============================================================================
void ParameterManager::writeParameterMappings (juce::ValueTree tree, juce::AudioProcessor& processor) const
{
    // A ValueTree is a handle to shared data, so although it is passed by value, the additions
    // appear in the caller's tree.
    auto params = tree.getChildWithName (paramsType);

    if (! params.isValid())
    {
        params = juce::ValueTree (paramsType);
        tree.appendChild (params, nullptr);
    }

    const auto& parameters = processor.getParameters();

    for (auto* macro : macros)
    {
        if (macro == nullptr)
            continue;

        // Written for every macro, whether or not it drives a parameter of this processor.
        params.setProperty (legacyMacroNamePrefix + juce::String (macro->getIndex()), macro->getName (255), nullptr);

        for (int i = 0; i < macro->getNumAssignments(); ++i)
        {
            auto* assignment = macro->getAssignmentAt (i);
            auto* target = assignment != nullptr ? assignment->getTarget() : nullptr;

            // A macro can drive parameters of several processors; each processor's tree receives
            // only the links to its own.
            if (target == nullptr || ! parameters.contains (target))
                continue;

            // Reuses the entry already saved for this parameter, so the mapping sits beside its
            // other properties. As there is one entry per parameter id, a later macro with the
            // same target replaces the id written by an earlier one.
            auto param = params.getChildWithProperty (StateIds::paramId, target->getParameterID());

            if (! param.isValid())
            {
                param = juce::ValueTree (paramType);
                param.setProperty (StateIds::paramId, target->getParameterID(), nullptr);
                params.appendChild (param, nullptr);
            }

            param.setProperty (RackIds::macroParameter, macro->getParameterID(), nullptr);
            assignment->writeToValueTree (param);
        }
    }
}

//==============================================================================
void ParameterManager::removeParameterMappings (juce::RangedAudioParameter* parameter, juce::AudioProcessor* owner)
{
    if (parameter == nullptr)
        return;

    // Every macro is asked, since the parameter does not say which ones drive it.
    for (auto* macro : macros)
        if (macro != nullptr)
            macro->removeAssignment (parameter, owner, true);

    // The links are gone, but the target still carries marks of them: index fields on a rack
    // parameter, properties for a module's parameter.
    if (auto* rackParameter = dynamic_cast<MappableNonModuleParameterBase*> (parameter))
        resetRackParameterMarks (rackParameter);
    else
        clearModuleParameterMappingProperties (parameter, owner);
}

void ParameterManager::removeModuleMappings (FxModuleProcessor* module)
{
    if (module == nullptr)
        return;

    auto& processor = module->getAudioProcessor();
    // A copy of the list, so the loop does not walk the processor's own array while mappings are
    // removed.
    const auto parameters = processor.getParameters();

    for (auto* parameter : parameters)
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            removeParameterMappings (ranged, &processor);

    clearModuleEditorMappingMarks (module);
}

//==============================================================================
void ParameterManager::restoreParameterMappings (juce::ValueTree state, RackContext& rackToRestore,
                                                 const std::function<void()>& afterMappings)
{
    jassert (&rackToRestore == &rack);
    juce::ignoreUnused (rackToRestore);

    // Keeps markPresetModified from acting until the flag is cleared at the end.
    restoringMappings = true;

    canvasState->resetGuiTree();

    // Old links go first; otherwise those absent from the new state would survive beside the
    // restored ones.
    for (auto* macro : macros)
        if (macro != nullptr)
            macro->removeAllAssignments();

    // This parameter belongs to no row, so the loop below does not reach it. restoreMappings does
    // not put its link back either, as it searches only rows and their modules.
    if (auto* oversampling = rack.getRackOversamplingParameter())
        resetRackParameterMarks (oversampling);

    for (auto* row : rack.getNodeRows())
    {
        // The row's own parameters: its mix first, then its switch (and whatever else the
        // row holds, in its order).
        const auto& rowParameters = row->getRowProcessor().getParameters();

        for (auto* parameter : rowParameters)
            if (auto* mix = dynamic_cast<RowMixParameter*> (parameter))
                resetRackParameterMarks (mix);

        for (auto* parameter : rowParameters)
            if (dynamic_cast<RowMixParameter*> (parameter) == nullptr)
                resetRackParameterMarks (dynamic_cast<MappableNonModuleParameterBase*> (parameter));

        for (auto* module : getFxModuleProcessors (*row))
            clearModuleEditorMappingMarks (module);
    }

    restoreMacroSettings (state);
    restoreMappings (state);

    // Runs before the hand-over, so on the first restore the callback can still assign a macro
    // that would otherwise be deleted as unused.
    if (afterMappings != nullptr)
        afterMappings();

    // The exchange lets only the first restore through, because the macros can be added to the
    // processor just once. It also tells the destructor that they are no longer its to delete.
    if (! macrosRegistered.exchange (true))
        registerMacrosWithHost();

    restoreGainReductionParameter();

    restoringMappings = false;
}

void ParameterManager::restoreMacroSettings (juce::ValueTree& state)
{
    auto settings = state.getOrCreateChildWithName (RackIds::macroSettings, nullptr);

    // Any missing child along this chain gives an invalid tree, whose properties read as empty, so
    // states without these names need no check of their own.
    const auto legacyNames = state.getChildWithName (RackIds::fxRack)
                                 .getChildWithName (RackIds::rackNode)
                                 .getChildWithName (RackIds::nonModuleParams)
                                 .getChildWithName (paramsType);

    for (auto* macro : macros)
    {
        if (macro == nullptr)
            continue;

        const auto id = macro->getParameterID();
        auto node = settings.getOrCreateChildWithName (id, nullptr);

        // A name in the macro's own settings wins. Only without one is the older key tried: id
        // "MacroParameter_05" looks up "macroName_5", and an empty result is not stored.
        if (! node.hasProperty (nameProperty))
        {
            const juce::Identifier legacyKey (legacyMacroNamePrefix + macroNumberOf (id));

            if (const auto legacyName = legacyNames.getProperty (legacyKey).toString(); legacyName.isNotEmpty())
                node.setProperty (nameProperty, legacyName, nullptr);
        }

        macro->readFromValueTree (node);
    }
}

void ParameterManager::restoreMappings (const juce::ValueTree& state)
{
    const auto fxRack = state.getChildWithName (RackIds::fxRack);

    for (int i = 0; i < fxRack.getNumChildren(); ++i)
    {
        // The i-th saved row belongs to the i-th node of the rack row; saved rows beyond the
        // existing ones are ignored.
        if (i >= rack.getRackRow().getNumNodes())
            break;

        auto* row = dynamic_cast<NodeRow*> (rack.getRackRow().getNodeProcessor (i));

        if (row == nullptr)
            continue;

        const auto rowState = fxRack.getChild (i);

        // The row's own parameters: enable and mix.
        for (const auto& p : rowState.getChildWithName (RackIds::nonModuleParams).getChildWithName (paramsType))
        {
            // Only entries that name a macro and carry no mappedParameter property are handled
            // here.
            if (p.hasProperty (RackIds::mappedParameter) || ! p.hasProperty (RackIds::macroParameter))
                continue;

            auto* macro = findMacro (p.getProperty (RackIds::macroParameter).toString());

            if (macro == nullptr)
                continue;

            auto* target = findParameter (row->getRowProcessor(), p.getProperty (StateIds::paramId).toString(), true);

            if (target == nullptr)
                continue;

            // The assignment is made first and then takes its saved settings from the entry;
            // listeners are told only after that.
            if (auto* assignment = macro->addAssignment (target, &row->getRowProcessor()))
                assignment->readFromValueTree (p);

            macro->sendAssignmentsChanged();

            if (auto* rackParameter = dynamic_cast<MappableNonModuleParameterBase*> (target))
            {
                // Replaces the -1 set when the marks were reset, so the parameter again knows its
                // macro.
                rackParameter->macroIndex = macro->getIndex();
                rackParameter->notifyMappingListeners();
            }
        }

        // The parameters of the row's module nodes.
        const auto fxNodes = rowState.getChildWithName (RackIds::fxNodes);
        // Modules are also paired by position. With three saved nodes and two in the row, only 0
        // and 1 are read.
        const auto count = juce::jmin (fxNodes.getNumChildren(), row->getNumNodes());

        for (int k = 0; k < count; ++k)
        {
            auto* module = dynamic_cast<FxModuleProcessor*> (row->getNodeProcessor (k));

            if (module == nullptr)
                continue;

            auto& processor = module->getAudioProcessor();

            for (const auto& p :
                 fxNodes.getChild (k).getChildWithName (RackIds::fxNodeParams).getChildWithName (paramsType))
            {
                if (! p.hasProperty (RackIds::macroParameter))
                    continue;

                auto* macro = findMacro (p.getProperty (RackIds::macroParameter).toString());

                if (macro == nullptr)
                    continue;

                // Passing false accepts any ranged parameter of the module, unlike the row's own
                // parameters above.
                if (auto* target = findParameter (processor, p.getProperty (StateIds::paramId).toString(), false))
                {
                    if (auto* assignment = macro->addAssignment (target, &processor))
                        assignment->readFromValueTree (p);

                    macro->markTargetAssigned (target, &processor);
                }

                macro->sendAssignmentsChanged();
            }
        }
    }
}

void ParameterManager::registerMacrosWithHost()
{
    // Runs backwards because removing an entry shifts those after it, which have already been
    // visited.
    for (int i = macros.size(); --i >= 0;)
    {
        auto* macro = macros.getUnchecked (i);

        if (macro == nullptr)
        {
            macros.remove (i);
        }
        else if (! macro->isInUse())
        {
            // The list does not own its entries, so the macro has to be deleted separately. A
            // later restore skips saved links that name it, since findMacro no longer finds it.
            macros.remove (i);
            macro->removeTypeListener (this);
            delete macro;
        }
    }

    // addParameter passes ownership to the processor; the list keeps plain pointers, in ascending
    // order.
    for (auto* macro : macros)
        ownerProcessor.addParameter (macro);
}

void ParameterManager::restoreGainReductionParameter()
{
    auto* manager = rack.getGainReductionParameterManagerIfAny();

    if (manager == nullptr || manager->listenersByParameter.empty())
        return;

    // One aggregate for the plug-in's life: a later restore lets it learn the current
    // read-outs again instead of building another.
    const bool isNew = manager->aggregateParameter == nullptr;
    auto& aggregate = manager->getOrCreateAggregateParameter();

    if (! isNew)
        return;

    aggregate.registerPlotSource (*canvasState);

    const juce::PluginHostType host;

    // In other hosts no gain reduction parameter is added to the processor, so the aggregate stays
    // with its manager, which must delete it.
    if (! (host.isProTools() || host.isStudioOne()))
    {
        manager->ownsAggregateParameter = true;
        return;
    }

    juce::Array<KT::GainReductionParameter*> collected;

    for (const auto& entry : manager->listenersByParameter)
        if (entry.first != nullptr && entry.second != nullptr)
            collected.add (entry.first);

    KT::GainReductionParameter* mirrored = nullptr;

    // A single read-out is mirrored whether or not it is primary. Among several, the first primary
    // one in the map's order is taken; three with no primary leave this null.
    if (collected.size() == 1)
    {
        mirrored = collected.getFirst();
    }
    else
    {
        for (auto* parameter : collected)
        {
            if (parameter->isPrimary())
            {
                mirrored = parameter;
                break;
            }
        }
    }

    if (mirrored == nullptr)
    {
        // With nothing to mirror, the aggregate itself joins the processor, which then owns it;
        // the flag must be false or it would be deleted twice.
        manager->ownsAggregateParameter = false;
        ownerProcessor.addParameter (&aggregate);
        return;
    }

    // Here the processor owns only the new mirror, and the aggregate remains the manager's.
    manager->ownsAggregateParameter = true;
    ownerProcessor.addParameter (new KT::GainReductionMirrorParameter (*mirrored));
}

} // namespace Quorvex::FxRack
