#pragma once

namespace foleys
{

/** A component that draws data arriving from the audio side. A container that holds
    items wrapping such components repaints them at its repaint rate while one of them
    has data it has not drawn yet. */
class PlotComponent
{
public:
    virtual ~PlotComponent() = default;

    /** True while the component has data it has not drawn yet. */
    virtual bool needsUpdate() const = 0;
};

} // namespace foleys
