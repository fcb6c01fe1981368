#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

namespace KT
{

/**
    Shows the widgets of one group and hides those of the others, the group chosen by the
    value of a controlling widget. Several switchers may list one widget: a process-wide
    table of votes shows it only while every switcher that lists it votes for it.

    parameterValueChanged may come on any thread; everything else runs on the message
    thread (the vote table has no lock).
*/
class OptUiElementSwitcher : public juce::AudioProcessorParameter::Listener, public juce::AsyncUpdater
{
public:
    OptUiElementSwitcher (juce::AudioProcessorParameter* parameter, juce::Button* button, juce::Slider* slider,
                          juce::ComboBox* comboBox, juce::Array<juce::Array<juce::Component*>> groups);
    ~OptUiElementSwitcher() override;

    /** On the message thread, triggers an update; from any other thread (where posting
        would take a lock) it leaves the change to the editor's update, which runs every
        switcher after moving the widgets. */
    void parameterValueChanged (int, float) override
    {
        if (juce::Thread::getCurrentThreadId() == messageThreadId)
            triggerAsyncUpdate();
    }
    void parameterGestureChanged (int, bool) override {}
    void handleAsyncUpdate() override;

    /** The controlling widget's value as 0 to 1 (its linear position in the range). */
    float getWidgetValue() const;

    /** Votes for the group of the value and against the others. */
    void applyValue (float normalisedValue);

    /** The thread that built the switcher: the message thread. */
    const juce::Thread::ThreadID messageThreadId = juce::Thread::getCurrentThreadId();

    juce::AudioProcessorParameter* parameter;
    juce::Button* button;
    juce::Slider* slider;
    juce::ComboBox* comboBox;
    juce::Array<juce::Array<juce::Component*>> groups;

    using Votes = std::map<juce::Component*, std::map<OptUiElementSwitcher*, bool>>;
    static Votes& visibilityVotes();

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (OptUiElementSwitcher)
};

} // namespace KT
