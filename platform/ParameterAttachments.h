#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>

namespace Quorvex::Platform
{

/** Binds a parameter to something on the message thread, like juce::ParameterAttachment, but
    safe to notify from the audio thread.

    A change that arrives on the message thread is passed on at once. A change from any other
    thread (host automation on the audio thread) only stores the value and raises a flag: no
    message is posted, nothing allocates, nothing locks. The message thread's common tick
    (Platform::CommonTick, shared by every attachment and every meter) passes such changes
    on; a burst of changes arrives as its last value.

    Create, use and destroy on the message thread.
*/
class ParameterAttachment : private juce::AudioProcessorParameter::Listener
{
public:
    /** parameterChangedCallback gets the parameter's plain (not normalised) value, on the
        message thread. */
    ParameterAttachment (juce::RangedAudioParameter& parameter,
                         std::function<void (float)> parameterChangedCallback,
                         juce::UndoManager* undoManager = nullptr);
    ~ParameterAttachment() override;

    /** Passes the parameter's current value to the callback now. */
    void sendInitialUpdate();

    /** Sets the parameter to a plain value as one whole gesture, when it differs. */
    void setValueAsCompleteGesture (float newPlainValue);

    /** A gesture in parts: begin, any number of values, end. */
    void beginGesture();
    void setValueAsPartOfGesture (float newPlainValue);
    void endGesture();

    juce::RangedAudioParameter& getParameter() const noexcept { return parameter; }

    /** Message thread: passes on a change left by another thread, if there is one. Called on
        the common tick; tests may call it to skip the wait. */
    void deliverPendingChange();

    class Deliverer;

private:
    void parameterValueChanged (int, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void deliver (float normalised);

    template <typename Fn>
    void ifValueDiffers (float newPlainValue, Fn&& fn);

    juce::RangedAudioParameter& parameter;
    std::function<void (float)> setValue;
    juce::UndoManager* undoManager = nullptr;
    std::atomic<float> lastValue { 0.0f };
    std::atomic<bool> pending { false };
    juce::SharedResourcePointer<Deliverer> deliverer;

    JUCE_DECLARE_NON_COPYABLE (ParameterAttachment)
};

/** A slider bound to a parameter: its range and texts come from the parameter, drags are
    gestures. */
class SliderParameterAttachment : private juce::Slider::Listener
{
public:
    SliderParameterAttachment (juce::RangedAudioParameter& parameter, juce::Slider& slider,
                               juce::UndoManager* undoManager = nullptr);
    ~SliderParameterAttachment() override;

    void sendInitialUpdate() { attachment.sendInitialUpdate(); }

private:
    void setValue (float newValue);
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override { attachment.beginGesture(); }
    void sliderDragEnded (juce::Slider*) override   { attachment.endGesture(); }

    juce::Slider& slider;
    ParameterAttachment attachment;
    bool ignoreCallbacks = false;
};

/** A toggle button bound to a parameter: on at or above half, a click is one gesture. */
class ButtonParameterAttachment : private juce::Button::Listener
{
public:
    ButtonParameterAttachment (juce::RangedAudioParameter& parameter, juce::Button& button,
                               juce::UndoManager* undoManager = nullptr);
    ~ButtonParameterAttachment() override;

    void sendInitialUpdate() { attachment.sendInitialUpdate(); }

private:
    void setValue (float newValue);
    void buttonClicked (juce::Button*) override;

    juce::Button& button;
    ParameterAttachment attachment;
    bool ignoreCallbacks = false;
};

/** A combo box bound to a parameter: its entries spread evenly over the parameter's range. */
class ComboBoxParameterAttachment : private juce::ComboBox::Listener
{
public:
    ComboBoxParameterAttachment (juce::RangedAudioParameter& parameter, juce::ComboBox& comboBox,
                                 juce::UndoManager* undoManager = nullptr);
    ~ComboBoxParameterAttachment() override;

    void sendInitialUpdate() { attachment.sendInitialUpdate(); }

private:
    void setValue (float newValue);
    void comboBoxChanged (juce::ComboBox*) override;

    juce::ComboBox& comboBox;
    juce::RangedAudioParameter& storedParameter;
    ParameterAttachment attachment;
    bool ignoreCallbacks = false;
};

} // namespace Quorvex::Platform
