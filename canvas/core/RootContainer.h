#pragma once

#include "canvas/core/Container.h"

namespace Quorvex::TheOrlith
{

/** The item of a canvas's root node ("View"): a Container that also carries the editor-wide
    settings of the View (size, scale limits, resizability, background colour) as inspector
    entries, accepts drops of items dragged onto the canvas (all but those described as
    "selected") and writes its bounds back into the View after every resize. Message
    thread only.

    The canvas shows tips in its tooltip bar item, never in a floating window: the root
    makes no tooltip window (a juce::TooltipWindow watches the whole desktop's mouse and
    polls it on timers of its own while it exists, even when it never shows a tip).
*/
class RootContainer : public Container
{
public:
    /** A tooltip window for a root that wants one: it shows JUCE's usual tips only for
        components inside itself, so no floating tip appears over canvas items. */
    class RootToolTips : public juce::TooltipWindow
    {
    public:
        explicit RootToolTips (juce::Component* parent) : juce::TooltipWindow (parent, 700) {}
        juce::String getTipFor (juce::Component& component) override;
    };

    RootContainer (CanvasBuilder& builder, juce::ValueTree node);

    void resized() override;
    std::vector<foleys::SettableProperty> getSettableProperties() const override;
    bool isInterestedInDragSource (const SourceDetails& details) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RootContainer)
};

} // namespace Quorvex::TheOrlith
