#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace foleys
{

/** The GUI kit's state of one GUI: three trees that the builder and the items work on.

    - the GUI tree "magic": "Styles" (style sheets) and "View" (the item tree);
    - the state tree "state": GUI-state values below its child "Properties";
    - the Editor tree "Editor": editor settings ("edit-mode-enabled" and the like).

    The trees are members: listeners attach to the member objects, so assigning another
    tree to a member tells them that their tree was redirected. Message thread only.
*/
class MagicGUIState
{
public:
    MagicGUIState();
    virtual ~MagicGUIState();

    juce::ValueTree& getGuiTree() noexcept { return guiTree; }
    juce::ValueTree& getStateTree() noexcept { return stateTree; }
    juce::ValueTree& getEditorTree() noexcept { return editorTree; }
    const juce::ValueTree& getGuiTree() const noexcept { return guiTree; }
    const juce::ValueTree& getStateTree() const noexcept { return stateTree; }
    const juce::ValueTree& getEditorTree() const noexcept { return editorTree; }

    /** A new GUI tree for a GUI without definition: "magic" with empty "Styles" and a "View". */
    virtual juce::ValueTree createDefaultGuiTree() const;

    /** A value bound to a GUI-state property named by a path of ':'-separated node types
        below the state tree's "Properties" node (the last token names the property);
        missing nodes are created. */
    virtual juce::Value getPropertyAsValue (const juce::String& path, bool updateSynchronously = false);

protected:
    juce::ValueTree guiTree;
    juce::ValueTree stateTree;
    juce::ValueTree editorTree;

private:
    JUCE_DECLARE_NON_COPYABLE (MagicGUIState)
};

} // namespace foleys
