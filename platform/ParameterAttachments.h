#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <optional>

#include "platform/SharedTimer.h"

namespace Quorvex::Platform
{

/** Keeps something on the message thread in step with a parameter, and changes the
    parameter on its behalf.

    The parameter may change on any thread. A change heard on the message thread (or on a
    thread that holds the message manager's lock) reaches onParameterChanged at once. A
    change heard on another thread (host automation on the audio thread) is only
    remembered: the newest normalised value goes into an atomic and a flag goes up, with
    nothing posted, allocated or locked (telling the threads apart takes no lock either).
    The message thread's common tick (Platform::CommonTick, through one shared timer for
    every attachment) hands the remembered value on, so a burst of automation arrives as
    its newest value.

    The other direction: setValueAsCompleteGesture, or a gesture in parts, set the
    parameter with host notification between begin and end gestures; a gesture opens a new
    transaction of the undo manager, when there is one.

    Create, use and destroy on the message thread.
*/
class ParameterAttachment : private juce::AudioProcessorParameter::Listener, private SharedTimerClient
{
public:
    /** onParameterChanged gets the parameter's plain (not normalised) value, on the
        message thread. */
    ParameterAttachment (juce::RangedAudioParameter& parameter, std::function<void (float)> onParameterChanged,
                         juce::UndoManager* undoManager = nullptr);
    ~ParameterAttachment() override;

    /** Passes the parameter's current value to onParameterChanged now. */
    void sendInitialUpdate();

    /** Sets the parameter to a plain value as one whole gesture; nothing happens when the
        parameter already holds that value. */
    void setValueAsCompleteGesture (float newPlainValue);

    /** A gesture in parts: begin, any number of values, end. */
    void beginGesture();
    void setValueAsPartOfGesture (float newPlainValue);
    void endGesture();

    juce::RangedAudioParameter& getParameter() const noexcept { return parameter; }

    /** Message thread: hands on the value another thread left, if it left one. The common
        tick calls it; tests may call it to skip the wait. */
    void deliverPendingChange();

    /** The timer that polls every attachment (shared; it rides on the common tick). */
    class PollTimer;

private:
    void parameterValueChanged (int, float newNormalisedValue) override;
    void parameterGestureChanged (int, bool) override {}
    void sharedTimerTick() override { deliverPendingChange(); }

    void tell (float normalisedValue);

    /** The normalised value for a plain one, or nothing when the parameter holds it. */
    std::optional<float> changeTo (float newPlainValue) const;

    juce::RangedAudioParameter& parameter;
    std::function<void (float)> onParameterChanged;
    juce::UndoManager* const undoManager;

    std::atomic<float> valueFromOtherThread { 0.0f };
    std::atomic<bool> valueWaiting { false };

    juce::SharedResourcePointer<PollTimer> pollTimer;

    JUCE_DECLARE_NON_COPYABLE (ParameterAttachment)
};

//==============================================================================
namespace Detail
{
    /** Keeps a listener registered with a widget (a slider, button or combo box) for as
        long as it lives. */
    template <typename Widget> class WidgetListening
    {
    public:
        WidgetListening (Widget& w, typename Widget::Listener& l) : widget (w), listener (l)
        {
            widget.addListener (&listener);
        }
        ~WidgetListening() { widget.removeListener (&listener); }

    private:
        Widget& widget;
        typename Widget::Listener& listener;

        JUCE_DECLARE_NON_COPYABLE (WidgetListening)
    };
}

//==============================================================================
/** A slider that shows and moves a parameter: the slider's value is the parameter's plain
    value, its mapping, snapping, texts and double-click value are the parameter's, and a
    drag is one gesture. */
class SliderParameterAttachment : private juce::Slider::Listener
{
public:
    SliderParameterAttachment (juce::RangedAudioParameter& parameter, juce::Slider& slider,
                               juce::UndoManager* undoManager = nullptr);

    void sendInitialUpdate() { binding.sendInitialUpdate(); }

private:
    void show (float plainValue);
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override { binding.beginGesture(); }
    void sliderDragEnded (juce::Slider*) override { binding.endGesture(); }

    juce::Slider& slider;
    bool showing = false;
    ParameterAttachment binding;
    Detail::WidgetListening<juce::Slider> listening { slider, *this };
};

/** A button that shows and switches a parameter: toggled on for plain values from 0.5 up;
    a click sets the plain value 1 (on) or 0 (off) as one gesture. */
class ButtonParameterAttachment : private juce::Button::Listener
{
public:
    ButtonParameterAttachment (juce::RangedAudioParameter& parameter, juce::Button& button,
                               juce::UndoManager* undoManager = nullptr);

    void sendInitialUpdate() { binding.sendInitialUpdate(); }

private:
    void show (float plainValue);
    void buttonClicked (juce::Button*) override;

    juce::Button& button;
    bool showing = false;
    ParameterAttachment binding;
    Detail::WidgetListening<juce::Button> listening { button, *this };
};

/** A combo box that shows and picks a parameter's value: its items stand for evenly
    spaced normalised values, the first for 0 and the last for 1. */
class ComboBoxParameterAttachment : private juce::ComboBox::Listener
{
public:
    ComboBoxParameterAttachment (juce::RangedAudioParameter& parameter, juce::ComboBox& comboBox,
                                 juce::UndoManager* undoManager = nullptr);

    void sendInitialUpdate() { binding.sendInitialUpdate(); }

private:
    void show (float plainValue);
    void comboBoxChanged (juce::ComboBox*) override;

    juce::ComboBox& comboBox;
    bool showing = false;
    ParameterAttachment binding;
    Detail::WidgetListening<juce::ComboBox> listening { comboBox, *this };
};

} // namespace Quorvex::Platform
