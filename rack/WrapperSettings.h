#pragma once

#include "macros/CanvasStateInterface.h"
#include "platform/BusesProperties.h"
#include "presets/Config.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace Quorvex::FxRack
{

/** How the plug-in-level processor around the rack is built. */
struct WrapperSettings
{
    Platform::BusesProperties buses;
    juce::String productName;
    juce::String creatorName;
    juce::String version;
    NubPresetMenu::Config presetConfig;

    /** Makes the canvas GUI's state the rack's parameter code works with; without it the
        rack keeps a PlainCanvasState (no GUI, no plot sources). */
    CanvasStateInterface::Factory createCanvasState;

    // Kept with the settings; the editor takes its size and limits from the canvas.
    int windowWidth = 0;
    int windowHeight = 0;
    bool windowFlag = false;
    double windowScaleLow = 0.0;
    double windowScaleHigh = 0.0;
};

} // namespace Quorvex::FxRack
