#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace foleys
{

class MagicGUIBuilder;

/** Looks up the style properties of GUI-tree nodes.

    The GUI tree's "Styles" node holds style sheets ("Style"); the first one is active.
    A style sheet holds "Nodes" (one child per node "id"), "Classes" (one child per class
    name, which nodes name in their space-separated "class" property) and "Types" (one
    child per node type). A property of a node is found, in this order:
      1. on the node itself;
      2. on the "Nodes" entry of the node's "id";
      3. on the "Classes" entries of the node's classes, in the order the node names them;
      4. on the "Types" entry of the node's type;
    and, when inheritance is asked for, then the same way on its parent nodes up to (not
    including) the tree root "magic". A property set nowhere reads as void: the stylesheet
    never substitutes defaults. Message thread only.
*/
class Stylesheet : private juce::ValueTree::Listener
{
public:
    explicit Stylesheet (MagicGUIBuilder& builder);
    ~Stylesheet() override;

    /** The value of a style property of a node, void when it is set nowhere.
        definedHere, when given, receives the node or style entry that held the value. */
    juce::var getStyleProperty (const juce::Identifier& name, const juce::ValueTree& node, bool inherit = true,
                                juce::ValueTree* definedHere = nullptr) const;

    /** The image of a node's "background-image"; the kit knows no images (null image). */
    virtual juce::Image getStyleImage (const juce::ValueTree& node) const;

    /** A colour from its text: a JUCE colour name ("black", "Orange", "transparentblack"),
        else the ARGB value of its hexadecimal digits read in order, other characters
        skipped ("ff808080", "#FF00FF00", "0" is transparent black). */
    static juce::Colour parseColour (const juce::String& text);

    /** The active style sheet node ("Style"), invalid when the GUI tree has none. */
    juce::ValueTree getCurrentStyle() const;

protected:
    MagicGUIBuilder& getBuilder() const noexcept { return builder; }

private:
    juce::var lookUpOn (const juce::ValueTree& node, const juce::Identifier& name, const juce::ValueTree& style,
                        juce::ValueTree* definedHere) const;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeRedirected (juce::ValueTree&) override {}

    MagicGUIBuilder& builder;

    JUCE_DECLARE_NON_COPYABLE (Stylesheet)
};

} // namespace foleys
