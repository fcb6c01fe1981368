#pragma once

#include "platform/gui-kit/Lambdas.h"

namespace Quorvex::TheOrlith::Tools
{

/** A mouse listener whose events call optional function objects (onMouseDown, onMouseUp ...;
    an empty one ignores its event). Added to components as any mouse listener. */
using MouseListenerBase = foleys::MouseLambdas;

/** A MouseListenerBase registered with the desktop for its whole life: it sees the mouse
    events of every component. Message thread. */
class GlobalMouseListener : public MouseListenerBase
{
public:
    GlobalMouseListener()           { juce::Desktop::getInstance().addGlobalMouseListener (this); }
    ~GlobalMouseListener() override { juce::Desktop::getInstance().removeGlobalMouseListener (this); }
};

} // namespace Quorvex::TheOrlith::Tools
