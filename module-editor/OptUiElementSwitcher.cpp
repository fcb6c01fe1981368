/*
 * Turns the position of one controlling widget into the visibility of groups of components. An
 * update reads the widget as a value from 0 to 1, picks a group from it and writes one vote per
 * listed component into a table that the switchers share. Construction casts no vote, so a
 * switcher has no say before its first applied value; destruction withdraws its votes and
 * evaluates the remaining ones again.
 */
#include "module-editor/OptUiElementSwitcher.h"

namespace KT
{

namespace
{
    bool allVotesFor (const std::map<OptUiElementSwitcher*, bool>& votes)
    {
        for (const auto& [switcher, vote] : votes)
            if (! vote)
                return false;

        return true;
    }
}

OptUiElementSwitcher::Votes& OptUiElementSwitcher::visibilityVotes()
{
    static Votes votes;
    return votes;
}

OptUiElementSwitcher::OptUiElementSwitcher (juce::AudioProcessorParameter* p, juce::Button* b, juce::Slider* s,
                                            juce::ComboBox* c, juce::Array<juce::Array<juce::Component*>> g)
    : parameter (p),
      button (b),
      slider (s),
      comboBox (c),
      groups (std::move (g))
{
    if (parameter != nullptr)
        parameter->addListener (this);
}

OptUiElementSwitcher::~OptUiElementSwitcher()
{
    cancelPendingUpdate();
    masterReference.clear();

    if (parameter != nullptr)
        parameter->removeListener (this);

    auto& votes = visibilityVotes();

    for (auto it = votes.begin(); it != votes.end();)
    {
        it->second.erase (this);
        // A component left without votes drops out of the table and keeps the visibility it last
        // had.
        it = it->second.empty() ? votes.erase (it) : std::next (it);
    }

    for (auto& [component, componentVotes] : votes)
        component->setVisible (allVotesFor (componentVotes));
}

float OptUiElementSwitcher::getWidgetValue() const
{
    if (button != nullptr)
        return button->getToggleState() ? 1.0f : 0.0f;

    if (slider != nullptr)
    {
        const auto start = slider->getMinimum();
        const auto end = juce::jmax (slider->getMaximum(), start);

        if (end <= start)
            return 0.0f;

        return (float) juce::jlimit (0.0, 1.0, (slider->getValue() - start) / (end - start));
    }

    if (comboBox != nullptr)
    {
        const auto i = comboBox->getSelectedItemIndex();

        if (i < 0)
            return 0.0f;

        // Index 2 of 5 items gives 2 / 4 = 0.5; a single item would divide by zero, so it counts
        // as 0.
        const auto last = comboBox->getNumItems() - 1;
        return last > 0 ? juce::jlimit (0.0f, 1.0f, (float) i / (float) last) : 0.0f;
    }

    return -1.0f;
}

void OptUiElementSwitcher::handleAsyncUpdate()
{
    if (button == nullptr && slider == nullptr && comboBox == nullptr)
        return;

    applyValue (getWidgetValue());
}

void OptUiElementSwitcher::applyValue (float v)
{
    const auto n = groups.size();

    if (n == 0)
        return;

    // With three groups, 0.4 gives 2 * 0.4 = 0.8, so group 1; the limit keeps values outside 0 to
    // 1 on an existing group.
    const auto selected = juce::jlimit (0, n - 1, juce::roundToInt ((float) (n - 1) * v));
    std::map<juce::Component*, bool> shown;

    // A component listed in several groups gets one vote, in favour if one of them is the selected
    // group.
    for (int k = 0; k < n; ++k)
        for (auto* c : groups.getReference (k))
            if (c != nullptr)
                shown[c] = shown[c] || k == selected;

    auto& votes = visibilityVotes();

    for (const auto& [component, show] : shown)
    {
        auto& componentVotes = votes[component];
        componentVotes[this] = show;
        component->setVisible (allVotesFor (componentVotes));
    }
}

} // namespace KT
