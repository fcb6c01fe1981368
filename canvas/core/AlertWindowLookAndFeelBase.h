#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Quorvex::FxRack
{

/** The base of the canvas look-and-feel for alert windows: it gives JUCE's alert windows
    the colours of the default alert style (background 0xff101010, outline 0xfff50021,
    text 0xffccc4c4). The template-styled alert windows and the button drawing of the
    alert style build on it. */
class AlertWindowLookAndFeelBase : public juce::LookAndFeel_V4
{
public:
    AlertWindowLookAndFeelBase();
    ~AlertWindowLookAndFeelBase() override = default;

    static constexpr juce::uint32 defaultBackgroundColour = 0xff101010;
    static constexpr juce::uint32 defaultOutlineColour    = 0xfff50021;
    static constexpr juce::uint32 defaultTextColour       = 0xffccc4c4;
};

} // namespace Quorvex::FxRack
