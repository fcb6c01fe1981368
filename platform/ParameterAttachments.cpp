#include "platform/ParameterAttachments.h"
#include "platform/SharedTimer.h"

namespace Quorvex::Platform
{

//==============================================================================
/** Passes on the changes other threads left in the attachments, on the message thread's
    common tick. It ticks only while attachments exist. */
class ParameterAttachment::Deliverer
{
public:
    ~Deliverer() { tick.stop(); }

    void add (ParameterAttachment& attachment)
    {
        attachments.add (&attachment);

        if (! tick.isRunning())
            tick.start();
    }

    void remove (ParameterAttachment& attachment)
    {
        attachments.removeFirstMatchingValue (&attachment);

        if (attachments.isEmpty())
            tick.stop();
    }

    /** One pass over every attachment (what each tick runs). */
    void deliverAll()
    {
        // A callback may destroy attachments, the last one included: stay alive until the
        // pass ends, and index afresh each step.
        juce::SharedResourcePointer<Deliverer> keepAlive;

        for (int i = 0; i < attachments.size(); ++i)
            if (auto* attachment = attachments[i])
                attachment->deliverPendingChange();
    }

    bool isTicking() const noexcept { return tick.isRunning(); }

private:
    juce::Array<ParameterAttachment*> attachments;
    CommonTickClient tick { [this] { deliverAll(); } };
};

//==============================================================================
ParameterAttachment::ParameterAttachment (juce::RangedAudioParameter& p, std::function<void (float)> callback,
                                          juce::UndoManager* um)
    : parameter (p), setValue (std::move (callback)), undoManager (um)
{
    JUCE_ASSERT_MESSAGE_THREAD
    deliverer->add (*this);
    parameter.addListener (this);
}

ParameterAttachment::~ParameterAttachment()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Removing the listener waits for a notification in progress on another thread.
    parameter.removeListener (this);
    deliverer->remove (*this);
}

void ParameterAttachment::sendInitialUpdate()
{
    parameterValueChanged ({}, parameter.getValue());
}

template <typename Fn>
void ParameterAttachment::ifValueDiffers (float newPlainValue, Fn&& fn)
{
    const auto normalised = parameter.convertTo0to1 (newPlainValue);

    if (! juce::approximatelyEqual (parameter.getValue(), normalised))
        fn (normalised);
}

void ParameterAttachment::setValueAsCompleteGesture (float newPlainValue)
{
    ifValueDiffers (newPlainValue, [this] (float normalised)
    {
        beginGesture();
        parameter.setValueNotifyingHost (normalised);
        endGesture();
    });
}

void ParameterAttachment::beginGesture()
{
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();

    parameter.beginChangeGesture();
}

void ParameterAttachment::setValueAsPartOfGesture (float newPlainValue)
{
    ifValueDiffers (newPlainValue, [this] (float normalised) { parameter.setValueNotifyingHost (normalised); });
}

void ParameterAttachment::endGesture()
{
    parameter.endChangeGesture();
}

void ParameterAttachment::parameterValueChanged (int, float newValue)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm != nullptr && mm->isThisTheMessageThread())
    {
        pending.store (false);
        lastValue.store (newValue);
        deliver (newValue);
        return;
    }

    // Any other thread: two atomic stores, nothing else.
    lastValue.store (newValue, std::memory_order_relaxed);
    pending.store (true, std::memory_order_release);
}

void ParameterAttachment::deliverPendingChange()
{
    if (pending.exchange (false, std::memory_order_acquire))
        deliver (lastValue.load (std::memory_order_relaxed));
}

void ParameterAttachment::deliver (float normalised)
{
    if (setValue != nullptr)
        setValue (parameter.convertFrom0to1 (normalised));
}

//==============================================================================
SliderParameterAttachment::SliderParameterAttachment (juce::RangedAudioParameter& param, juce::Slider& s,
                                                      juce::UndoManager* um)
    : slider (s), attachment (param, [this] (float f) { setValue (f); }, um)
{
    slider.valueFromTextFunction = [&param] (const juce::String& text)
    {
        return (double) param.convertFrom0to1 (param.getValueForText (text));
    };
    slider.textFromValueFunction = [&param] (double value)
    {
        return param.getText (param.convertTo0to1 ((float) value), 0);
    };
    slider.setDoubleClickReturnValue (true, param.convertFrom0to1 (param.getDefaultValue()));

    // The slider keeps the parameter's own mapping (skew, custom conversions, snapping).
    auto range = param.getNormalisableRange();
    auto from0To1 = [range] (double start, double end, double normalised) mutable
    {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.convertFrom0to1 ((float) normalised);
    };
    auto to0To1 = [range] (double start, double end, double plain) mutable
    {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.convertTo0to1 ((float) plain);
    };
    auto snap = [range] (double start, double end, double plain) mutable
    {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.snapToLegalValue ((float) plain);
    };

    juce::NormalisableRange<double> sliderRange { (double) range.start, (double) range.end,
                                                  std::move (from0To1), std::move (to0To1), std::move (snap) };
    sliderRange.interval = range.interval;
    sliderRange.skew = range.skew;
    sliderRange.symmetricSkew = range.symmetricSkew;
    slider.setNormalisableRange (sliderRange);

    attachment.sendInitialUpdate();
    slider.valueChanged();
    slider.addListener (this);
}

SliderParameterAttachment::~SliderParameterAttachment()
{
    slider.removeListener (this);
}

void SliderParameterAttachment::setValue (float newValue)
{
    const juce::ScopedValueSetter<bool> ignore (ignoreCallbacks, true);
    slider.setValue (newValue, juce::sendNotificationSync);
}

void SliderParameterAttachment::sliderValueChanged (juce::Slider*)
{
    if (ignoreCallbacks || juce::ModifierKeys::currentModifiers.isRightButtonDown())
        return;

    attachment.setValueAsPartOfGesture ((float) slider.getValue());
}

//==============================================================================
ButtonParameterAttachment::ButtonParameterAttachment (juce::RangedAudioParameter& param, juce::Button& b,
                                                      juce::UndoManager* um)
    : button (b), attachment (param, [this] (float f) { setValue (f); }, um)
{
    attachment.sendInitialUpdate();
    button.addListener (this);
}

ButtonParameterAttachment::~ButtonParameterAttachment()
{
    button.removeListener (this);
}

void ButtonParameterAttachment::setValue (float newValue)
{
    const juce::ScopedValueSetter<bool> ignore (ignoreCallbacks, true);
    button.setToggleState (newValue >= 0.5f, juce::sendNotificationSync);
}

void ButtonParameterAttachment::buttonClicked (juce::Button*)
{
    if (ignoreCallbacks)
        return;

    attachment.setValueAsCompleteGesture (button.getToggleState() ? 1.0f : 0.0f);
}

//==============================================================================
ComboBoxParameterAttachment::ComboBoxParameterAttachment (juce::RangedAudioParameter& param, juce::ComboBox& c,
                                                          juce::UndoManager* um)
    : comboBox (c), storedParameter (param), attachment (param, [this] (float f) { setValue (f); }, um)
{
    attachment.sendInitialUpdate();
    comboBox.addListener (this);
}

ComboBoxParameterAttachment::~ComboBoxParameterAttachment()
{
    comboBox.removeListener (this);
}

void ComboBoxParameterAttachment::setValue (float newValue)
{
    const auto normalised = storedParameter.convertTo0to1 (newValue);
    const auto index = juce::roundToInt (normalised * (float) (comboBox.getNumItems() - 1));

    if (index == comboBox.getSelectedItemIndex())
        return;

    const juce::ScopedValueSetter<bool> ignore (ignoreCallbacks, true);
    comboBox.setSelectedItemIndex (index, juce::sendNotificationSync);
}

void ComboBoxParameterAttachment::comboBoxChanged (juce::ComboBox*)
{
    if (ignoreCallbacks)
        return;

    const auto numItems = comboBox.getNumItems();
    const auto selected = (float) comboBox.getSelectedItemIndex();
    const auto normalised = numItems > 1 ? juce::jlimit (0.0f, 1.0f, selected / (float) (numItems - 1)) : 0.0f;
    attachment.setValueAsCompleteGesture (storedParameter.convertFrom0to1 (normalised));
}

} // namespace Quorvex::Platform
