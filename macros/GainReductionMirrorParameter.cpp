/*
 * Mirrors another gain-reduction read-out by listening to it and reading its value through on
 * request, with a weak reference covering the case that the read-out goes first.
 */
#include "macros/GainReductionMirrorParameter.h"

namespace KT
{

GainReductionMirrorParameter::GainReductionMirrorParameter (GainReductionParameter& parameter) : mirrored (&parameter)
{
    parameter.addListener (this);
}

GainReductionMirrorParameter::~GainReductionMirrorParameter()
{
    if (auto* parameter = mirrored.get())
        parameter->removeListener (this);
}

float GainReductionMirrorParameter::getValue() const
{
    if (auto* parameter = mirrored.get())
        return parameter->getValue();

    return 0.0f;
}

} // namespace KT
