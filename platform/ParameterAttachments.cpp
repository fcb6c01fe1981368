#include "platform/ParameterAttachments.h"

#include "platform/MessageThread.h"

namespace Quorvex::Platform
{

namespace
{
    /** Keeps the common tick for as long as the poll timer rides on it. */
    struct CommonTickHold
    {
        juce::SharedResourcePointer<CommonTick> commonTick;
    };
}

//==============================================================================
/** One client of the common tick for all attachments: each of its ticks lets every
    attachment hand on what another thread left. It rides on the common tick only while
    attachments exist. Shared through a juce::SharedResourcePointer. */
class ParameterAttachment::PollTimer final : private CommonTickHold, public SharedTimer
{
public:
    PollTimer() : SharedTimer (*commonTick) {}

private:
    void tickFromTimer() override
    {
        // A callback may destroy every attachment, and with the last one this timer.
        const juce::SharedResourcePointer<PollTimer> stayAlive;
        tickNow();
    }
};

//==============================================================================
ParameterAttachment::ParameterAttachment (juce::RangedAudioParameter& p, std::function<void (float)> callback,
                                          juce::UndoManager* um)
    : parameter (p),
      onParameterChanged (std::move (callback)),
      undoManager (um)
{
    JUCE_ASSERT_MESSAGE_THREAD
    pollTimer->add (*this);
    parameter.addListener (this);
}

ParameterAttachment::~ParameterAttachment()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Returns only once a notification running on another thread has left the listener.
    parameter.removeListener (this);
    pollTimer->remove (*this);
}

void ParameterAttachment::sendInitialUpdate() { tell (parameter.getValue()); }

void ParameterAttachment::parameterValueChanged (int, float newNormalisedValue)
{
    // JUCE's own question (existsAndIsCurrentThread) takes a mutex: this is asked on the
    // audio thread whenever a host automates the parameter.
    if (isMessageThread())
    {
        // Newer than anything another thread may have left.
        valueWaiting.store (false);
        tell (newNormalisedValue);
        return;
    }

    // Another thread, the audio thread among them: two atomic stores and nothing else.
    valueFromOtherThread.store (newNormalisedValue, std::memory_order_relaxed);
    valueWaiting.store (true, std::memory_order_release);
}

void ParameterAttachment::deliverPendingChange()
{
    if (valueWaiting.exchange (false, std::memory_order_acquire))
        tell (valueFromOtherThread.load (std::memory_order_relaxed));
}

void ParameterAttachment::tell (float normalisedValue)
{
    if (onParameterChanged)
        onParameterChanged (parameter.convertFrom0to1 (normalisedValue));
}

std::optional<float> ParameterAttachment::changeTo (float newPlainValue) const
{
    const auto normalised = parameter.convertTo0to1 (newPlainValue);

    if (juce::approximatelyEqual (normalised, parameter.getValue()))
        return std::nullopt;

    return normalised;
}

void ParameterAttachment::setValueAsCompleteGesture (float newPlainValue)
{
    if (const auto normalised = changeTo (newPlainValue))
    {
        beginGesture();
        parameter.setValueNotifyingHost (*normalised);
        endGesture();
    }
}

void ParameterAttachment::setValueAsPartOfGesture (float newPlainValue)
{
    if (const auto normalised = changeTo (newPlainValue))
        parameter.setValueNotifyingHost (*normalised);
}

// A gesture is one step of the undo history, when there is one.
void ParameterAttachment::beginGesture()
{
    if (auto* history = undoManager)
        history->beginNewTransaction();

    parameter.beginChangeGesture();
}

void ParameterAttachment::endGesture() { parameter.endChangeGesture(); }

//==============================================================================
namespace
{
    /** The slider's range in the parameter's terms: the parameter's own mapping between
        plain and normalised values and its own snapping (skew, custom conversions, steps).
        The slider never moves the range's ends, so the mapping needs no other. */
    juce::NormalisableRange<double> sliderRangeFor (const juce::RangedAudioParameter& parameter)
    {
        const auto own = parameter.getNormalisableRange();

        juce::NormalisableRange<double> range (
            (double) own.start, (double) own.end,
            [own] (double, double, double proportion) { return (double) own.convertFrom0to1 ((float) proportion); },
            [own] (double, double, double value) { return (double) own.convertTo0to1 ((float) value); },
            [own] (double, double, double value) { return (double) own.snapToLegalValue ((float) value); });

        // What the slider shows and steps by: the parameter's interval and skew.
        range.interval = (double) own.interval;
        range.skew = (double) own.skew;
        range.symmetricSkew = own.symmetricSkew;
        return range;
    }
}

SliderParameterAttachment::SliderParameterAttachment (juce::RangedAudioParameter& parameter, juce::Slider& s,
                                                      juce::UndoManager* undoManager)
    : slider (s),
      binding (
          parameter, [this] (float plain) { show (plain); }, undoManager)
{
    slider.textFromValueFunction = [&parameter] (double plain) {
        return parameter.getText (parameter.convertTo0to1 ((float) plain), 0);
    };
    slider.valueFromTextFunction = [&parameter] (const juce::String& text) {
        return (double) parameter.convertFrom0to1 (parameter.getValueForText (text));
    };
    slider.setNormalisableRange (sliderRangeFor (parameter));
    slider.setDoubleClickReturnValue (true, (double) parameter.convertFrom0to1 (parameter.getDefaultValue()));

    binding.sendInitialUpdate();
}

void SliderParameterAttachment::show (float plainValue)
{
    const juce::ScopedValueSetter<bool> whileShowing (showing, true);
    slider.setValue ((double) plainValue, juce::sendNotificationSync);
}

void SliderParameterAttachment::sliderValueChanged (juce::Slider*)
{
    // A right-button drag is the slider's, not the parameter's (it may open a menu).
    if (showing || juce::ModifierKeys::currentModifiers.isRightButtonDown())
        return;

    binding.setValueAsPartOfGesture ((float) slider.getValue());
}

//==============================================================================
ButtonParameterAttachment::ButtonParameterAttachment (juce::RangedAudioParameter& parameter, juce::Button& b,
                                                      juce::UndoManager* undoManager)
    : button (b),
      binding (
          parameter, [this] (float plain) { show (plain); }, undoManager)
{
    binding.sendInitialUpdate();
}

void ButtonParameterAttachment::show (float plainValue)
{
    const juce::ScopedValueSetter<bool> whileShowing (showing, true);
    button.setToggleState (plainValue >= 0.5f, juce::sendNotificationSync);
}

void ButtonParameterAttachment::buttonClicked (juce::Button*)
{
    if (! showing)
        binding.setValueAsCompleteGesture (button.getToggleState() ? 1.0f : 0.0f);
}

//==============================================================================
namespace
{
    int lastItemIndexOf (const juce::ComboBox& box) { return box.getNumItems() - 1; }
}

ComboBoxParameterAttachment::ComboBoxParameterAttachment (juce::RangedAudioParameter& parameter, juce::ComboBox& box,
                                                          juce::UndoManager* undoManager)
    : comboBox (box),
      binding (
          parameter, [this] (float plain) { show (plain); }, undoManager)
{
    binding.sendInitialUpdate();
}

void ComboBoxParameterAttachment::show (float plainValue)
{
    const auto proportion = binding.getParameter().convertTo0to1 (plainValue);
    const auto item = juce::roundToInt (proportion * (float) lastItemIndexOf (comboBox));

    if (item != comboBox.getSelectedItemIndex())
    {
        const juce::ScopedValueSetter<bool> whileShowing (showing, true);
        comboBox.setSelectedItemIndex (item, juce::sendNotificationSync);
    }
}

void ComboBoxParameterAttachment::comboBoxChanged (juce::ComboBox*)
{
    if (showing)
        return;

    const auto last = lastItemIndexOf (comboBox);
    const auto proportion =
        last > 0 ? juce::jlimit (0.0f, 1.0f, (float) comboBox.getSelectedItemIndex() / (float) last) : 0.0f;
    binding.setValueAsCompleteGesture (binding.getParameter().convertFrom0to1 (proportion));
}

} // namespace Quorvex::Platform
