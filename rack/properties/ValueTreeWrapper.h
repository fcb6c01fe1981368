#pragma once

#include <juce_data_structures/juce_data_structures.h>

//==============================================================================
/** A typed view of one value tree node.

    A record knows the type its node has, can give itself a fresh node filled with
    its defaults (resetToDefaults) and writes its fields as properties of that node.
    Records are short-lived: the code that writes a tree makes them, fills the nodes
    and drops them, while the nodes stay in the tree.

    A record never listens to its own node; listeners belong to other code that holds
    the same node.
*/
class ValueTreeWrapper : private juce::ValueTree::Listener
{
public:
    /** Views the given node when it is valid and of the given type; otherwise the
        record stays unattached until resetToDefaults gives it a node.
    */
    ValueTreeWrapper (const juce::Identifier& type, const juce::ValueTree& treeToView);

    /** The copy views the same node. */
    ValueTreeWrapper (const ValueTreeWrapper& other);

    ~ValueTreeWrapper() override;

    //==============================================================================
    /** Gives the record a new node of its type without parent, properties or
        children, then writes the record's defaults into it. The node viewed before is
        left as it was.
    */
    void resetToDefaults();

    /** Sets a boolean property. Listeners of the node and of its ancestors hear of it
        only when the stored value changes. Does nothing on an unattached record.
    */
    void setFlagProperty (bool value, const juce::Identifier& property);

    /** Sets a text property, telling listeners as setFlagProperty does. The flag says
        whether this record counts among the listeners to tell.
    */
    void setStringProperty (const juce::String& value, const juce::Identifier& property, bool notifyThisRecord = false);

    /** Negates a change flag, so every rewrite of the part it stands for reaches the
        tree's listeners even when the rewritten content is the same.
    */
    void toggleChangeFlag (const juce::Identifier& flag);

    /** The first node below searchRoot (or below the record's own node when
        searchRoot is invalid), in depth-first pre-order, whose type is
        "ReleaseProperties" and whose "releaseFlag" equals the flag value.
        Returns an invalid tree when there is none.
    */
    static juce::ValueTree findChild (const ValueTreeWrapper& root, const juce::var& flagValue,
                                      const juce::ValueTree& searchRoot = {});

    //==============================================================================
    bool isAttached() const noexcept { return tree.isValid(); }
    const juce::ValueTree& getTree() const noexcept { return tree; }
    juce::ValueTree& getTree() noexcept { return tree; }
    const juce::Identifier& getType() const noexcept { return type; }

protected:
    /** Writes the record's default properties and child records into tree. */
    virtual void setDefaultProperties() = 0;

    /** Sets any property, telling listeners only when the stored value changes. */
    void setVarProperty (const juce::var& value, const juce::Identifier& property, bool notifyThisRecord = false);

    juce::ValueTree tree;
    juce::Identifier type;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    ValueTreeWrapper& operator= (const ValueTreeWrapper&) = delete;
};
