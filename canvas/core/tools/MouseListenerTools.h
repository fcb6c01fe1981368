#pragma once

#include "platform/gui-kit/Lambdas.h"

namespace Quorvex::TheOrlith::Tools
{

/** A mouse listener whose events call optional function objects (onMouseDown, onMouseUp ...;
    an empty one ignores its event). Added to components as any mouse listener. */
using MouseListenerBase = foleys::MouseLambdas;

/** A MouseListenerBase registered with the desktop for its whole life: it sees the mouse
    events of every component. Message thread.

    While any global listener exists the desktop polls the mouse position ten times a
    second; the editor's own code listens to its components instead (WindowMouseListener). */
class GlobalMouseListener : public MouseListenerBase
{
public:
    GlobalMouseListener() { juce::Desktop::getInstance().addGlobalMouseListener (this); }
    ~GlobalMouseListener() override { juce::Desktop::getInstance().removeGlobalMouseListener (this); }
};

/** A MouseListenerBase that hears the mouse events of every component in the window its
    owner lies in: it listens to the owner's top-level component and everything inside it,
    and moves along whenever the owner is put into another parent. Unlike a global listener
    it costs nothing while the mouse is elsewhere. The owner must outlive it (make it a
    member of the owner). Message thread.
*/
class WindowMouseListener : public MouseListenerBase
{
public:
    explicit WindowMouseListener (juce::Component& ownerToFollow);
    ~WindowMouseListener() override;

    /** The component listened to: the owner's top-level component. */
    juce::Component* getListenedComponent() const noexcept { return listenedTo.getComponent(); }

private:
    struct HierarchyWatch : juce::ComponentListener
    {
        explicit HierarchyWatch (WindowMouseListener& l) : listener (l) {}
        void componentParentHierarchyChanged (juce::Component&) override { listener.follow(); }
        WindowMouseListener& listener;
    };

    void follow();

    juce::Component& owner;
    HierarchyWatch watch { *this };
    juce::Component::SafePointer<juce::Component> listenedTo;

    JUCE_DECLARE_NON_COPYABLE (WindowMouseListener)
};

} // namespace Quorvex::TheOrlith::Tools
