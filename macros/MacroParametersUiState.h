#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace Quorvex::FxRack::MacroParametersUi
{

/** The view state of the macro editor: expanded or compact view, the page of macros
    shown and which macro's assignment or controller editor is open.

    It lives in a "UIState" tree that travels with the rack state and presets. The
    state keeps its tree consistent (an odd page never survives a switch of the view)
    and tells its listeners of every change. Message thread.
*/
class State : private juce::ValueTree::Listener
{
public:
    State();
    ~State() override;

    //==============================================================================
    /** Observer of the state. Every callback has an empty default. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void uiStateReset() {}
        virtual void expandedViewChanged (bool /*expanded*/) {}
        virtual void currentPageChanged (int /*page*/) {}
        virtual void assignmentEditorOpenChanged (const juce::String& /*macroId*/) {}
        virtual void controllerEditorOpenChanged (const juce::String& /*macroId*/) {}
    };

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    //==============================================================================
    /** Adopts a "UIState" tree (shared, not copied); any other tree, or none, gives a new
        empty one. Missing keys get their defaults, then the listeners hear uiStateReset. */
    void restoreState (const juce::ValueTree& newState);

    /** Writes the state into the child "UIState" of a "MacroSettings" tree (made when
        missing). Which editor was open is not saved. */
    void saveState (juce::ValueTree& macroSettings) const;

    /** The state's own tree. */
    juce::ValueTree getState() const noexcept { return tree; }

private:
    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

    juce::ValueTree tree;
    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (State)
};

} // namespace Quorvex::FxRack::MacroParametersUi
