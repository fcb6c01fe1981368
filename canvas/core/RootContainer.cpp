/*
 * Keeps the canvas's root node and its component in step: a resize first runs the container's
 * layout and then stores the new bounds, except during undo or redo. The editor-wide settings are
 * appended to the container's own inspector entries.
 */
#include "canvas/core/RootContainer.h"
#include "canvas/core/CanvasBuilder.h"
#include "platform/gui-kit/KitIds.h"

namespace Quorvex::TheOrlith
{

juce::String RootContainer::RootToolTips::getTipFor (juce::Component& component)
{
    // The walk includes the component itself, so the tooltip window answers for itself too;
    // anything outside it gets an empty tip.
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (c == this)
            return juce::TooltipWindow::getTipFor (component);

    return {};
}

RootContainer::RootContainer (CanvasBuilder& builderToUse, juce::ValueTree nodeToUse)
    : Container (builderToUse, std::move (nodeToUse))
{
}

void RootContainer::resized()
{
    Container::resized();

    // During undo or redo the tree is the source of the new size. Saving then would write into the
    // tree while the undo manager is still restoring it.
    if (! builder.getUndoManager().isPerformingUndoRedo())
        savePosition();
}

std::vector<foleys::SettableProperty> RootContainer::getSettableProperties() const
{
    auto properties = Container::getSettableProperties();

    auto add = [this, &properties] (const juce::Identifier& key, foleys::SettableProperty::PropertyType type,
                                    const juce::var& value) {
        properties.push_back (foleys::SettableProperty::make (configNode, key, type, value));
    };

    using namespace foleys;
    add (IDs::resizable, SettableProperty::Toggle, true);
    add (IDs::resizeCorner, SettableProperty::Toggle, true);
    // The plugin view takes its opening size from width and height, not from the position entries
    // below.
    add (IDs::width, SettableProperty::Number, 800);
    add (IDs::height, SettableProperty::Number, 600);
    add (IDs::posWidth, SettableProperty::Number, 800);
    add (IDs::posHeight, SettableProperty::Number, 600);
    add (IDs::backgroundColour, SettableProperty::Colour, Ids::Canvas::rootColour.toString().toLowerCase());
    add (Ids::Canvas::defaultPluginScale, SettableProperty::Number, 100.0);
    add (Ids::Canvas::minSize, SettableProperty::Number, 50.0);
    add (Ids::Canvas::maxSize, SettableProperty::Number, 150.0);
    return properties;
}

bool RootContainer::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString() != foleys::IDs::selected;
}

} // namespace Quorvex::TheOrlith
