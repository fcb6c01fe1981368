#include "shell/TheDrovaneEditor.h"

#include "shell/TheDrovaneProcessor.h"

namespace Quorvex
{

TheDrovaneEditor::TheDrovaneEditor (TheDrovaneProcessor& processor)
    : juce::AudioProcessorEditor (processor)
{
    // The canvas's default size until the canvas definition gives its own.
    setSize (800, 600);
}

TheDrovaneEditor::~TheDrovaneEditor() = default;

void TheDrovaneEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff808080));
}

} // namespace Quorvex
