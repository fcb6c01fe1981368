/*
 * Keeps the list of attached components in step with the mouse and component listener
 * registrations, so that whichever side is destroyed first, the other holds no stale pointer to
 * it.
 */
#include "platform/gui-kit/Lambdas.h"

namespace foleys
{

MouseLambdas::~MouseLambdas()
{
    for (auto& component : attached)
    {
        if (component != nullptr)
        {
            component->removeMouseListener (this);
            component->removeComponentListener (this);
        }
    }
}

void MouseLambdas::attachTo (juce::Component& component, bool includeChildren)
{
    // A repeated attach returns before registering, so the includeChildren choice of the first
    // call stays in force until detachFrom.
    for (auto& existing : attached)
        if (existing.getComponent() == &component)
            return;

    attached.emplace_back (&component);
    component.addMouseListener (this, includeChildren);
    component.addComponentListener (this);
}

void MouseLambdas::detachFrom (juce::Component& component)
{
    component.removeMouseListener (this);
    component.removeComponentListener (this);

    // Entries whose component has already gone read as null and are swept out in the same pass.
    attached.erase (
        std::remove_if (attached.begin(), attached.end(),
                        [&component] (const auto& p) { return p.getComponent() == &component || p == nullptr; }),
        attached.end());
}

void MouseLambdas::componentBeingDeleted (juce::Component& component)
{
    component.removeMouseListener (this);
    attached.erase (
        std::remove_if (attached.begin(), attached.end(),
                        [&component] (const auto& p) { return p.getComponent() == &component || p == nullptr; }),
        attached.end());
}

} // namespace foleys
