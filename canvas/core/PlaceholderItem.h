#pragma once

#include "canvas/core/CanvasItemBases.h"

namespace Quorvex::TheOrlith
{

/** The item of a node type whose item class is not built yet: it shows its node's
    decoration, binds the node's parameter with the kind the type needs (so a wrong binding
    shows its warning), and otherwise does nothing. */
template <typename Base>
class PlaceholderItem : public Base
{
public:
    PlaceholderItem (CanvasBuilder& builder, juce::ValueTree node, int kind, bool filmstrips)
        : Base (builder, std::move (node)), withFilmstrips (filmstrips)
    {
        this->setRequiredParameterKind (kind);
    }

    juce::Component* getWrappedComponent() override { return nullptr; }
    bool supportsFilmstrips() const override { return withFilmstrips; }

private:
    bool withFilmstrips;
};

} // namespace Quorvex::TheOrlith
