#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace foleys
{

/** One entry of an item's inspector list: a property of a node that an editor could set.

    Items describe every node property they read as a list of these (GuiItem::
    getSettableProperties). The kit's all-properties pass walks the list to apply each
    property once; an inspector (none is shown in this product) would edit them.
*/
struct SettableProperty
{
    /** The kind of editor the property needs. The numbers are part of the format. */
    enum PropertyType
    {
        Text = 0,
        Number = 1,
        Colour = 2,
        Toggle = 3,
        Choice = 4,
        Gradient = 5,
        AssetFile = 7,
        MultiList = 8,
        FontChoice = 9,
        ControlElement = 10,
        Action = 11,
        MultiChoice = 12
    };

    /** Flag word bit: the value may come from a parent node. */
    static constexpr int mayInherit = 4;

    /** An entry for a property of a node. */
    static SettableProperty make (juce::ValueTree node, const juce::Identifier& name, PropertyType type,
                                  const juce::var& defaultValue = {}, const juce::String& group = {},
                                  const juce::String& caption = {})
    {
        SettableProperty entry;
        entry.node = std::move (node);
        entry.name = name;
        entry.type = type;
        entry.defaultValue = defaultValue;
        entry.group = group;
        entry.caption = caption;
        return entry;
    }

    juce::ValueTree node;
    juce::Identifier name;
    PropertyType type = Text;
    juce::var defaultValue;

    /** Fills the combo box of a choice property; may be empty. */
    std::function<void (juce::ComboBox&)> menuCreator;

    /** Run by an inspector after it changed the value; may be empty. The kit itself never
        runs it. */
    std::function<void (const juce::var&)> onChange;

    juce::String group;
    juce::String caption;
    juce::String description;

    /** Option flags; 3 unless the owner sets others. */
    int flags = 3;

    /** File patterns of an asset choice ("*.svg", ...). */
    juce::StringArray filePatterns;

    /** A second value some kinds carry (the control-element chooser's command, for one). */
    juce::var extraValue;
};

} // namespace foleys
