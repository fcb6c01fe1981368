#pragma once

#include "canvas/core/Container.h"

namespace Quorvex::TheOrlith
{

/** The item of a canvas's root node ("View"): a Container that also carries the editor-wide
    settings of the View (size, scale limits, resizability, background colour) as inspector
    entries, accepts drops of items dragged onto the canvas (all but those described as
    "selected"), writes its bounds back into the View after every resize, and owns a
    tooltip window. Message thread only.
*/
class RootContainer : public Container
{
public:
    /** The root's tooltip window: it shows JUCE's usual tips only for components inside
        itself, so no floating tip appears over canvas items (the canvas shows tips in its
        tooltip bar item). */
    class RootToolTips : public juce::TooltipWindow
    {
    public:
        explicit RootToolTips (juce::Component* parent) : juce::TooltipWindow (parent, 700) {}
        juce::String getTipFor (juce::Component& component) override;
    };

    RootContainer (CanvasBuilder& builder, juce::ValueTree node);
    ~RootContainer() override;

    void resized() override;
    std::vector<foleys::SettableProperty> getSettableProperties() const override;
    bool isInterestedInDragSource (const SourceDetails& details) override;

private:
    std::unique_ptr<RootToolTips> toolTips;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RootContainer)
};

} // namespace Quorvex::TheOrlith
