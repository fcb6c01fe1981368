/*
 * Presents the items of a combo box as toggle buttons while the box keeps the selection. A click
 * goes from buttonClicked() to the box, whose synchronous notification returns through
 * comboBoxChanged() and sets the toggles; value changes reported by the box's element end in the
 * same method. The buttons share one look, and button i stands for item i throughout.
 */
#include "module-editor/ButtonList.h"

#include "module-editor/look-and-feels/EditorArt.h"

namespace Quorvex::FxRack
{

namespace
{
    /** The list's capsule icons in the eight places of a drawable-button look (none for
        the disabled states), their white turned into colour 1 while off, colour 2 while on. */
    std::array<std::unique_ptr<juce::Drawable>, 8> buttonListIcons (const ModuleCategoryStyle& style)
    {
        std::array<std::unique_ptr<juce::Drawable>, 8> icons;

        // Positions count from 1 and the array from 0: position 2 lands at index 1, position 8 at
        // index 7. Positions 1 and 5, so indices 0 and 4, stay null.
        for (int position = 2; position <= 8; ++position)
            if (position != 5)
                icons[(size_t) position - 1] = EditorArt::drawableFromSvg (
                    EditorArt::buttonListIcon (position), position < 5 ? style.colour1 : style.colour2);

        return icons;
    }
}

ButtonListBase::ButtonListBase (ModuleComboBox& box, const ModuleCategoryStyle& style)
    : comboBox (box),
      lookAndFeel (buttonListIcons (style), style)
{
    initialiseButtonList();
}

void ButtonListBase::initialiseButtonList()
{
    for (int i = 0; i < comboBox.getNumItems(); ++i)
    {
        auto* button = buttons.add (new ButtonListButton (comboBox.getItemText (i), comboBox));
        button->setLookAndFeel (&lookAndFeel);
        button->addListener (this);
        addAndMakeVisible (button, -1);
    }

    comboBox.addListener (static_cast<juce::ComboBox::Listener*> (this));

    // The callback waits for the message loop, and the list may be gone by then; the weak
    // reference then gives null. Otherwise the buttons take up whatever the box has selected at
    // that time.
    juce::WeakReference<ButtonListBase> weakThis (this);
    juce::MessageManager::callAsync ([weakThis] {
        if (auto* list = weakThis.get())
            list->comboBoxChanged (&list->comboBox);
    });

    moduleUiElement = &comboBox;
    moduleUiElement->addListener (static_cast<ModuleUiElement::Listener*> (this));
}

ButtonListBase::~ButtonListBase()
{
    comboBox.removeListener (static_cast<juce::ComboBox::Listener*> (this));

    if (moduleUiElement != nullptr)
        moduleUiElement->removeListener (static_cast<ModuleUiElement::Listener*> (this));

    for (auto* button : buttons)
        button->setLookAndFeel (nullptr);

    masterReference.clear();
    buttons.clear();
}

void ButtonListBase::resized()
{
    if (overlay != nullptr)
        overlay->setBounds (getLocalBounds());
}

void ButtonListBase::comboBoxChanged (juce::ComboBox* box)
{
    const auto index = box->getSelectedItemIndex();

    // An index of -1 (nothing selected) matches no button, so all go off. Without notification,
    // the toggles set here do not come back as clicks.
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setToggleState (i == index, juce::dontSendNotification);
}

void ButtonListBase::buttonClicked (juce::Button* button)
{
    // Choosing the item that is already selected may bring no change notification, so the clicked
    // button is put on here.
    button->setToggleState (true, juce::dontSendNotification);
    const auto index = buttons.indexOf (dynamic_cast<ButtonListButton*> (button));
    comboBox.setSelectedId (comboBox.getItemId (index), juce::sendNotificationSync);
}

void ButtonListBase::moduleUiElementValueChanged (double) { comboBoxChanged (&comboBox); }

void ButtonListBase::moduleUiElementOverlayChanged (ModuleUiElement&, juce::Component* newOverlay)
{
    overlay = newOverlay;

    if (overlay != nullptr)
    {
        overlay->setVisible (true);
        addChildComponent (overlay, -1);
        resized();
    }
}

void ButtonListVertical::resized()
{
    ButtonListBase::resized();

    auto ratio = 0.5f;

    for (size_t i = 0; i < 4; ++i)
    {
        if (const auto& d = lookAndFeel.drawables[i]; d != nullptr)
        {
            const auto b = d->getDrawableBounds();

            if (b.getWidth() > 0.0f)
                ratio = b.getHeight() / b.getWidth();

            break;
        }
    }

    juce::FlexBox box;
    box.flexDirection = juce::FlexBox::Direction::column;
    box.flexWrap = juce::FlexBox::Wrap::noWrap;
    box.alignContent = juce::FlexBox::AlignContent::spaceAround;
    box.alignItems = juce::FlexBox::AlignItems::center;
    box.justifyContent = juce::FlexBox::JustifyContent::spaceAround;

    // An icon of 40 by 20 gives a ratio of 0.5, so in a column 100 wide each button asks for 80 by
    // 40. Buttons may shrink but not grow: four of them in a height of 120 get 30 each, still 80
    // wide.
    const auto w = 0.8f * (float) getWidth();

    for (auto* button : buttons)
        box.items.add (juce::FlexItem (*button)
                           .withWidth (w)
                           .withHeight (ratio * w)
                           .withMinWidth (0.0f)
                           .withMinHeight (0.0f)
                           .withFlex (0.0f, 1.0f, 0.0f));

    box.performLayout (juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), (float) getHeight()));
}

} // namespace Quorvex::FxRack
