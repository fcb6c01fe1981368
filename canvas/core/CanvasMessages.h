#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Quorvex::TheOrlith
{

/** Shows a message of the canvas to the user: an asynchronous message box with the title,
    the text and one button "OK"; nothing waits for it. Message thread. */
void showCanvasMessage (const juce::String& title, const juce::String& message);

/** Where canvas messages go instead of message boxes while set (tests, headless tools);
    an empty function restores the message boxes. */
void setCanvasMessageSink (std::function<void (const juce::String& title, const juce::String& message)> sink);

} // namespace Quorvex::TheOrlith
