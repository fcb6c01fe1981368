#include "canvas/core/AlertWindowLookAndFeelBase.h"

namespace Quorvex::FxRack
{

AlertWindowLookAndFeelBase::AlertWindowLookAndFeelBase()
{
    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (defaultBackgroundColour));
    setColour (juce::AlertWindow::outlineColourId, juce::Colour (defaultOutlineColour));
    setColour (juce::AlertWindow::textColourId, juce::Colour (defaultTextColour));
}

} // namespace Quorvex::FxRack
