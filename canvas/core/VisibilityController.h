#pragma once

#include "platform/ParameterAttachments.h"
#include "platform/gui-kit/SettableProperty.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace Quorvex::TheOrlith
{

class CanvasBuilder;
class GuiItem;

/** Enables or disables one item from a controlling element: a parameter (usually a macro)
    or a node of the GUI tree that publishes a state (a GUI toggle).

    The item's node names the element in "EnableCtrlParam" (a parameter id, or a GUI-tree
    path) and the rule:
    - a discrete parameter: enabled when its value text is one of "VisibleSettings" (texts
      separated by ",", compared case-sensitively);
    - a continuous parameter: enabled when its value compares with "VisibilityThreshold"
      (default: the middle of its range) as "VisibilityComparison" says ("Less than",
      "Greater than" (the default), "Equals");
    - a GUI node: enabled when its "GuiItemState" is one of "VisibleSettings" (ignoring case).
    An item is also disabled while its item group is, and while its own macro is mapped
    onto another macro. Every item owns one; it re-evaluates whenever something it depends
    on changes and applies the result with setEnabled. Message thread only.
*/
class VisibilityController : private juce::ValueTree::Listener
{
public:
    VisibilityController (CanvasBuilder& builder, GuiItem& item);
    ~VisibilityController() override;

    /** The outcome of the item's rule. */
    bool shouldBeVisible() const;

    /** Re-binds to the element "EnableCtrlParam" names and re-evaluates. */
    void updateAttachment();

    /** Re-reads "VisibleSettings" and re-evaluates. */
    void updateVisibleSettings();

    /** Applies shouldBeVisible to the item (setEnabled). */
    void reevaluate();

    /** The middle of a parameter's range, snapped to its interval (or its snapping function). */
    static float getDefaultThreshold (const juce::RangedAudioParameter& parameter);

    /** Appends the item's visibility inspector entries under the given group. */
    void addSettableProperties (std::vector<foleys::SettableProperty>& properties, const juce::String& group) const;

    juce::RangedAudioParameter* getControllingParameter() const noexcept { return controllingParameter; }
    juce::ValueTree getControllingNode() const { return controllingNode; }
    const juce::StringArray& getVisibleStates() const noexcept { return visibleStates; }

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    CanvasBuilder& builder;
    GuiItem& item;
    juce::ValueTree node;
    juce::StringArray visibleStates;
    juce::RangedAudioParameter* controllingParameter = nullptr;
    std::unique_ptr<Quorvex::Platform::ParameterAttachment> attachment;
    juce::ValueTree controllingNode;

    JUCE_DECLARE_NON_COPYABLE (VisibilityController)
};

/** The inspector entries that depend on an item's controlling element. */
struct VisibilityHelper
{
    static void addItems (CanvasBuilder& builder, const juce::ValueTree& node,
                          std::vector<foleys::SettableProperty>& properties,
                          juce::RangedAudioParameter* controllingParameter, const juce::ValueTree& controllingNode,
                          const juce::String& group);
};

} // namespace Quorvex::TheOrlith
