/*
 * Routes a canvas message to the installed sink, or to an asynchronous message box when there is
 * none.
 */
#include "canvas/core/CanvasMessages.h"
#include "canvas/core/CanvasIds.h"

namespace Quorvex::TheOrlith
{

namespace
{
    std::function<void (const juce::String&, const juce::String&)>& messageSink()
    {
        // Created on first use, so it can be set from any point of start-up; it starts empty,
        // which means message boxes.
        static std::function<void (const juce::String&, const juce::String&)> sink;
        return sink;
    }
}

void setCanvasMessageSink (std::function<void (const juce::String&, const juce::String&)> sink)
{
    messageSink() = std::move (sink);
}

void showCanvasMessage (const juce::String& title, const juce::String& message)
{
    if (auto& sink = messageSink())
    {
        sink (title, message);
        return;
    }

    // Only the exact warning title gets the warning icon; other titles, errors included, show
    // none.
    juce::AlertWindow::showMessageBoxAsync (title == CanvasIds::warningTitle ? juce::MessageBoxIconType::WarningIcon
                                                                             : juce::MessageBoxIconType::NoIcon,
                                            title, message, CanvasIds::okButton);
}

} // namespace Quorvex::TheOrlith
