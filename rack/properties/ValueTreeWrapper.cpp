/*
 * Holds a handle to one tree node of a fixed type and sends the property writes of the derived
 * records through setVarProperty. Copies share the node, so a write through one shows in the
 * other. A record without a node ignores writes until resetToDefaults creates one.
 */
#include "rack/properties/ValueTreeWrapper.h"
#include "core/ProductIdentifiers.h"

ValueTreeWrapper::ValueTreeWrapper (const juce::Identifier& typeToUse, const juce::ValueTree& treeToView)
    : type (typeToUse)
{
    if (treeToView.isValid() && treeToView.hasType (type))
        tree = treeToView;
}

ValueTreeWrapper::ValueTreeWrapper (const ValueTreeWrapper& other)
    : juce::ValueTree::Listener(),
      tree (other.tree),
      type (other.type)
{
}

ValueTreeWrapper::~ValueTreeWrapper() = default;

void ValueTreeWrapper::resetToDefaults()
{
    tree = juce::ValueTree (type);
    // This virtual call needs the finished derived object, which is why defaults are not written
    // in the constructor. The node must exist by now, or the defaults would be dropped.
    setDefaultProperties();
}

void ValueTreeWrapper::setVarProperty (const juce::var& value, const juce::Identifier& property, bool notifyThisRecord)
{
    if (! tree.isValid())
        return;

    // The tree compares the old and new value (same type, same value) and only
    // sends the change message when they differ.
    if (notifyThisRecord)
        tree.setProperty (property, value, nullptr);
    else
        tree.setPropertyExcludingListener (this, property, value, nullptr);
}

void ValueTreeWrapper::setFlagProperty (bool value, const juce::Identifier& property)
{
    setVarProperty (value, property);
}

void ValueTreeWrapper::setStringProperty (const juce::String& value, const juce::Identifier& property,
                                          bool notifyThisRecord)
{
    setVarProperty (value, property, notifyThisRecord);
}

void ValueTreeWrapper::toggleChangeFlag (const juce::Identifier& flag)
{
    if (tree.isValid())
        setFlagProperty (! static_cast<bool> (tree[flag]), flag);
}

juce::ValueTree ValueTreeWrapper::findChild (const ValueTreeWrapper& root, const juce::var& flagValue,
                                             const juce::ValueTree& searchRoot)
{
    using namespace Quorvex::ThePellisk;

    const auto& parent = searchRoot.isValid() ? searchRoot : root.tree;

    for (const auto& child : parent)
    {
        // A release with another flag is not a match, but its children are still searched below.
        if (child.hasType (ProductTreeKeys::releaseProperties) && child.hasProperty (ProductTreeKeys::releaseFlag)
            && child[ProductTreeKeys::releaseFlag] == flagValue)
            return child;

        // The child is valid, so the nested call searches below it and does not fall back to the
        // root's node.
        if (auto nested = findChild (root, flagValue, child); nested.isValid())
            return nested;
    }

    return {};
}
