#pragma once

#include "module-editor/widgets/ThreadSafeButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace Quorvex::FxRack
{

class FxModuleProcessor;
class ModuleEnableOversamplingParameter;

/**
    The module editor's oversampling control: it shows the module's "Enable
    Oversampling" switch and writes it when clicked; a right click opens a menu that
    picks the module's oversampling filter.

    The menu changes only the filter type, never the switch. A switch change made on
    another thread (automation through a macro, on the audio thread) reaches the button
    through an atomic the button's timer picks up on the message thread: the changing
    thread neither allocates nor waits for the GUI.
*/
class OversamplingEnabledButton final : public KT::ThreadSafeButton,
                                        public juce::AudioProcessorParameter::Listener,
                                        private juce::Timer
{
public:
    /** The images show the switch Off (first) and On (second); null ones fall back to
        the built-in chip icons. Message thread. */
    OversamplingEnabledButton (FxModuleProcessor& moduleProcessor, ModuleEnableOversamplingParameter& enableParameter,
                               std::unique_ptr<juce::Drawable> offImage = {},
                               std::unique_ptr<juce::Drawable> onImage = {});
    ~OversamplingEnabledButton() override;

    enum MenuItem
    {
        polyphaseItem = 1,
        linearPhaseItem = 2
    };

    static constexpr const char* menuHeader = "Oversampling Filter";
    static constexpr const char* polyphaseText = "Polyphase (IIR, low latency / CPU)";
    static constexpr const char* linearPhaseText = "Linear Phase (FIR, high latency / CPU)";

    /** The filter type the menu shows as chosen: the switcher's, 1 without a switcher,
        0 when the node is not a module node. */
    int getShownFilterType() const;

    /** The filter menu as the right click shows it. */
    juce::PopupMenu createFilterMenu() const;

    /** What a menu result does: 0 nothing; 1 the polyphase filter; any other item the
        linear-phase one. Ignored once the node or its switcher is gone. */
    void handleMenuResult (int result);

    /** Two 30 x 30 chip icons: light grey (Off) and green (On). */
    static std::unique_ptr<juce::Drawable> createDefaultImage (bool on);

    //==============================================================================
    void mouseDown (const juce::MouseEvent& e) override;
    void clicked() override;
    void paintButton (juce::Graphics& g, bool isHighlighted, bool isDown) override;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

private:
    void timerCallback() override;

    std::unique_ptr<juce::Drawable> images[2];
    FxModuleProcessor& moduleProcessor;
    juce::WeakReference<FxModuleProcessor> moduleReference;
    juce::WeakReference<ModuleEnableOversamplingParameter> enableParameter;

    /** A switch value set on another thread, waiting for the message thread (NaN: none). */
    std::atomic<float> pendingToggleValue;

    JUCE_DECLARE_WEAK_REFERENCEABLE (OversamplingEnabledButton)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OversamplingEnabledButton)
};

} // namespace Quorvex::FxRack
