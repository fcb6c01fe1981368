/*
 * Keeps one float in step between a UI control and a record that can outlive it. Attaching a
 * control either pushes the held value into it or takes the control's own value. After that, the
 * listener callbacks write changes of sliders, combo boxes and buttons back, while setValue()
 * carries outside values to the control. Both directions end in storeValue(), whose two atomics
 * let other threads read the value while controls stay on the message thread.
 */
#include "core/SavedStateUiComponent.h"

namespace Quorvex::FxRack
{

SavedStateUiComponent::SavedStateUiComponent (const juce::String& recordName) : name (recordName)
{
    // Create the weak reference's shared pointer now, so that setValue() on another
    // thread never races the message thread to create it lazily.
    masterReference.getSharedPointer (this);
}

SavedStateUiComponent::~SavedStateUiComponent()
{
    // Controls keep listeners as raw pointers, so each surviving one has to drop this record,
    // including those replaced by later setComponent() calls. Deleted ones read as null.
    for (auto& ref : listenedControls)
    {
        auto* control = ref.get();

        if (control == nullptr)
            continue;

        if (auto* slider = dynamic_cast<juce::Slider*> (control))
            slider->removeListener (this);
        else if (auto* comboBox = dynamic_cast<juce::ComboBox*> (control))
            comboBox->removeListener (this);
        else if (auto* button = dynamic_cast<juce::Button*> (control))
            button->removeListener (this);
    }
}

//==============================================================================
void SavedStateUiComponent::setComponent (juce::Component* control)
{
    if (control == nullptr)
    {
        component = nullptr;
        return;
    }

    // Has to be read before storeValue() below, which sets the flag for good.
    const bool heldValue = hasValue();

    component = control;
    name = control->getName();

    float newValue;

    if (heldValue)
    {
        newValue = value.load();
        applyValueOnMessageThread (newValue);
    }
    else
    {
        newValue = getValueFromComponent();
    }

    storeValue (newValue);

    // A ValueProvider has no listener to register, so its later changes reach the stored value
    // only through another setComponent() call.
    bool registered = true;

    if (auto* slider = dynamic_cast<juce::Slider*> (control))
        slider->addListener (this);
    else if (auto* comboBox = dynamic_cast<juce::ComboBox*> (control))
        comboBox->addListener (this);
    else if (auto* button = dynamic_cast<juce::Button*> (control))
        button->addListener (this);
    else
        registered = false;

    if (registered)
        listenedControls.addIfNotAlreadyThere (juce::WeakReference<juce::Component> (control));
}

void SavedStateUiComponent::setValue (float newValue, juce::Component*)
{
    applyValueOnMessageThread (newValue);
    // Storing comes last, so on the message thread the raw value wins: 0.7 switches an attached
    // toggle on, buttonClicked() stores 1 at once, then this line stores 0.7.
    storeValue (newValue);
}

void SavedStateUiComponent::applyValueOnMessageThread (float newValue)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        applyValueToComponent (newValue);
        return;
    }

    // The record may be deleted before the call runs: hold it weakly.
    juce::MessageManager::callAsync ([record = juce::WeakReference<SavedStateUiComponent> (this), newValue] {
        if (auto* r = record.get())
            r->applyValueToComponent (newValue);
    });
}

void SavedStateUiComponent::applyValueToComponent (float newValue)
{
    auto* control = component.get();

    if (control == nullptr)
        return;

    // The order decides for controls of several kinds: a slider that is also a ValueProvider is
    // handled as a slider. A button that isn't a ToggleButton gets nothing applied, although it is
    // listened to.
    if (auto* slider = dynamic_cast<juce::Slider*> (control))
        slider->setValue ((double) newValue, juce::sendNotification);
    else if (auto* toggle = dynamic_cast<juce::ToggleButton*> (control))
        toggle->setToggleState (newValue > 0.5f, juce::sendNotification);
    else if (auto* comboBox = dynamic_cast<juce::ComboBox*> (control))
        comboBox->setSelectedItemIndex (juce::roundToInt (newValue), juce::sendNotification);
    else if (auto* provider = dynamic_cast<ValueProvider*> (control))
        provider->setValue (newValue, 0);
}

float SavedStateUiComponent::getValueFromComponent()
{
    auto* control = component.get();

    if (control == nullptr)
        return value.load();

    if (auto* slider = dynamic_cast<juce::Slider*> (control))
        return (float) slider->getValue();

    if (auto* toggle = dynamic_cast<juce::ToggleButton*> (control))
        return toggle->getToggleState() ? 1.0f : 0.0f;

    // With nothing selected this gives -1, and applying -1 later clears the selection again.
    if (auto* comboBox = dynamic_cast<juce::ComboBox*> (control))
        return (float) comboBox->getSelectedItemIndex();

    if (auto* provider = dynamic_cast<ValueProvider*> (control))
        return provider->getValue();

    return value.load();
}

//==============================================================================
void SavedStateUiComponent::sliderValueChanged (juce::Slider* slider)
{
    if (slider != nullptr)
        storeValue ((float) slider->getValue());
}

void SavedStateUiComponent::comboBoxChanged (juce::ComboBox* comboBox)
{
    if (comboBox != nullptr)
        storeValue ((float) comboBox->getSelectedItemIndex());
}

// Takes any juce::Button, so a plain button that doesn't toggle stores 0 on each click.
void SavedStateUiComponent::buttonClicked (juce::Button* button)
{
    if (button != nullptr)
        storeValue (button->getToggleState() ? 1.0f : 0.0f);
}

void SavedStateUiComponent::storeValue (float newValue) noexcept
{
    // The value goes in before the flag, so a thread that sees hasValue() return true can't read
    // the initial 0 by mistake.
    value.store (newValue);
    valueHeld.store (true);
}

//==============================================================================
SavedStateUiComponent* SavedStateUiComponent::findByName (const juce::OwnedArray<SavedStateUiComponent>& records,
                                                          const juce::String& recordName)
{
    for (auto* record : records)
        if (record != nullptr && record->getName() == recordName)
            return record;

    return nullptr;
}

SavedStateUiComponent& SavedStateUiComponent::findOrAdd (juce::OwnedArray<SavedStateUiComponent>& records,
                                                         const juce::String& recordName)
{
    if (auto* existing = findByName (records, recordName))
        return *existing;

    // The array owns the new record and stores a pointer to it, so the returned reference survives
    // later additions and ends when the record is removed.
    return *records.add (new SavedStateUiComponent (recordName));
}

} // namespace Quorvex::FxRack
