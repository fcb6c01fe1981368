#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace PropertyTestSupport
{

/** Records every property change a tree reports. */
struct PropertyChangeLog  : public juce::ValueTree::Listener
{
    struct Change
    {
        juce::ValueTree node;
        juce::Identifier property;
    };

    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override
    {
        changes.push_back ({ node, property });
    }

    int count (const juce::Identifier& property) const
    {
        int n = 0;

        for (const auto& change : changes)
            if (change.property == property)
                ++n;

        return n;
    }

    std::vector<Change> changes;
};

/** The names of a node's properties, in their order. */
inline juce::StringArray propertyNames (const juce::ValueTree& tree)
{
    juce::StringArray names;

    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.add (tree.getPropertyName (i).toString());

    return names;
}

/** The types of a node's children, in their order. */
inline juce::StringArray childTypes (const juce::ValueTree& tree)
{
    juce::StringArray types;

    for (const auto& child : tree)
        types.add (child.getType().toString());

    return types;
}

} // namespace PropertyTestSupport
