/*
 * Moves one mouse listener between top-level components: the constructor and each parent change
 * run follow, which detaches from the old window before attaching to the new one.
 */
#include "canvas/core/tools/MouseListenerTools.h"

namespace Quorvex::TheOrlith::Tools
{

WindowMouseListener::WindowMouseListener (juce::Component& ownerToFollow) : owner (ownerToFollow)
{
    owner.addComponentListener (&watch);
    follow();
}

WindowMouseListener::~WindowMouseListener()
{
    owner.removeComponentListener (&watch);

    // Null when the window was deleted first.
    if (auto* c = listenedTo.getComponent())
        detachFrom (*c);
}

void WindowMouseListener::follow()
{
    auto* top = owner.getTopLevelComponent();

    if (top == listenedTo.getComponent())
        return;

    if (auto* previous = listenedTo.getComponent())
        detachFrom (*previous);

    listenedTo = top;
    attachTo (*top, true);
}

} // namespace Quorvex::TheOrlith::Tools
