/*
 * Keeps the macro editor's view state in one ValueTree and turns changes of its properties into
 * listener calls. Anyone holding the tree can write to it; the change comes back through
 * valueTreePropertyChanged, which reports it by kind. restoreState swaps the tree and fills in
 * what is missing, and saveState writes a reduced copy into the macro settings.
 */
#include "macros/MacroParametersUiState.h"
#include "core/Identifiers.h"

namespace Quorvex::FxRack::MacroParametersUi
{

namespace RackIds = Ids::Rack;

State::State()
{
    // The defaults are written before the state listens to its tree, so building it runs none of
    // the change handling. On later restores these writes do pass through
    // valueTreePropertyChanged, ahead of uiStateReset.
    restoreState ({});
    tree.addListener (this);
}

State::~State()
{
    tree.removeListener (this);
    listeners.clear();
    tree = {};
}

void State::restoreState (const juce::ValueTree& newState)
{
    // The tree keeps its listeners when it is reassigned, so the state goes on
    // listening to whichever tree it holds.
    if (newState.isValid() && newState.hasType (RackIds::uiState))
        tree = newState;
    else
        tree = juce::ValueTree (RackIds::uiState);

    if (! tree.hasProperty (RackIds::expandedView))
        tree.getPropertyAsValue (RackIds::expandedView, nullptr, true) = false;

    if (! tree.hasProperty (RackIds::currentPage))
        tree.getPropertyAsValue (RackIds::currentPage, nullptr, true) = 0;

    // Both editor keys must hold a text, and an empty one means that no macro's editor is open. A
    // value of another type is replaced as well as a missing one.
    for (const auto* key : { &RackIds::assignmentEditorOpen, &RackIds::controllerEditorOpen })
        if (! tree.getProperty (*key).isString())
            tree.setProperty (*key, juce::String(), nullptr);

    listeners.call ([] (Listener& l) { l.uiStateReset(); });
}

void State::saveState (juce::ValueTree& macroSettings) const
{
    auto target = macroSettings.getOrCreateChildWithName (RackIds::uiState, nullptr);

    // The editor keys are taken out of a copy, because removing them from the live tree would
    // change the shown state and call the listeners.
    auto copy = tree.createCopy();
    copy.removeProperty (RackIds::assignmentEditorOpen, nullptr);
    copy.removeProperty (RackIds::controllerEditorOpen, nullptr);

    target.copyPropertiesAndChildrenFrom (copy, nullptr);
}

void State::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    // A ValueTree listener also hears changes in child trees, and those are not view state.
    if (changedTree != tree)
        return;

    if (property == RackIds::expandedView)
    {
        // Pages come in pairs in the expanded view, so an odd page falls back to the even
        // one before it; the correction itself is not reported as a page change.
        const auto& page = tree.getProperty (RackIds::currentPage);

        if (page.isInt() || page.isInt64() || page.isDouble())
        {
            const auto pageNumber = static_cast<int> (page);

            // Page 3 becomes 2. This happens before expandedViewChanged goes out, so a listener
            // that reads the page there gets the corrected one. Other listeners on the tree itself
            // still hear the write.
            if (pageNumber % 2 != 0)
                tree.setPropertyExcludingListener (this, RackIds::currentPage, pageNumber - 1, nullptr);
        }

        const bool expanded = tree.getProperty (RackIds::expandedView);
        listeners.call ([expanded] (Listener& l) { l.expandedViewChanged (expanded); });
    }
    else if (property == RackIds::currentPage)
    {
        const int page = tree.getProperty (RackIds::currentPage);
        listeners.call ([page] (Listener& l) { l.currentPageChanged (page); });
    }
    else if (property == RackIds::assignmentEditorOpen)
    {
        const auto macroId = tree.getProperty (RackIds::assignmentEditorOpen).toString();
        listeners.call ([&macroId] (Listener& l) { l.assignmentEditorOpenChanged (macroId); });
    }
    else if (property == RackIds::controllerEditorOpen)
    {
        const auto macroId = tree.getProperty (RackIds::controllerEditorOpen).toString();
        listeners.call ([&macroId] (Listener& l) { l.controllerEditorOpenChanged (macroId); });
    }
}

} // namespace Quorvex::FxRack::MacroParametersUi
