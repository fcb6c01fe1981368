/*
 * Keeps a toggle button and a module's oversampling parameter in step, and offers the filter
 * choice on a right click. A click writes the parameter as one complete gesture; a parameter
 * change comes back through the listener and sets the toggle state silently, so the two do not
 * trigger each other. Changes from other threads wait in an atomic that a timer empties on the
 * message thread. The parameter and the module are reached through weak references, and actions do
 * nothing once their target is gone.
 */
#include "module-editor/OversamplingEnabledButton.h"
#include "core/Identifiers.h"

#include "module-editor/look-and-feels/EditorArt.h"

#include "module-host/CppFxModuleProcessor.h"
#include "module-host/oversampling/CppOversamplingSwitcher.h"
#include "module-host/oversampling/OversamplingParameters.h"

#include <cmath>
#include <limits>

namespace Quorvex::FxRack
{

namespace
{
    // NaN marks "nothing waiting" because 0 is a real value (Off). It compares unequal even to
    // itself, so it has to be tested with std::isnan, not with ==.
    constexpr float noPendingValue = std::numeric_limits<float>::quiet_NaN();
    constexpr int pendingPollMs = 30;

    /** A chip outline: a square body with three pins on every side. */
    juce::String chipSvg (bool on)
    {
        const juce::String colour = on ? "#4CD964" : "#BDBDBD";
        juce::String body;
        body << "<rect x=\"8\" y=\"8\" width=\"14\" height=\"14\" rx=\"2\" fill=\"none\" stroke=\"" << colour
             << "\" stroke-width=\"2\"/>";

        if (on)
            body << "<rect x=\"12\" y=\"12\" width=\"6\" height=\"6\" fill=\"" << colour << "\"/>";

        body << "<path d=\"M11 3v5M15 3v5M19 3v5M11 22v5M15 22v5M19 22v5M3 11h5M3 15h5M3 19h5M22 11h5M22 15h5M22 "
                "19h5\" stroke=\""
             << colour << "\" stroke-width=\"2\"/>";
        return EditorArt::artRoot (30.0f, 30.0f, body);
    }

    // Gives null for a null module, for a processor of another type and for a node without a
    // switcher, so callers need only one check.
    CppOversamplingSwitcher* switcherOf (FxModuleProcessor* module)
    {
        auto* node = module != nullptr ? dynamic_cast<CppFxModuleProcessor*> (&module->getAudioProcessor()) : nullptr;
        return node != nullptr ? node->getOversamplingSwitcher() : nullptr;
    }

    /** The area of a drawable that is fitted: a composite's content area when it has
        one, else its bounds. */
    juce::Rectangle<float> fittedAreaOf (const juce::Drawable& drawable)
    {
        if (auto* composite = dynamic_cast<const juce::DrawableComposite*> (&drawable))
        {
            const auto content = composite->getContentArea();

            if (content.getWidth() > 0.0f && content.getHeight() > 0.0f)
                return content;
        }

        return drawable.getDrawableBounds();
    }
}

//==============================================================================
OversamplingEnabledButton::OversamplingEnabledButton (FxModuleProcessor& moduleToUse,
                                                      ModuleEnableOversamplingParameter& enable,
                                                      std::unique_ptr<juce::Drawable> offImage,
                                                      std::unique_ptr<juce::Drawable> onImage)
    : KT::ThreadSafeButton (Ids::Parameters::enableOversamplingName),
      moduleProcessor (moduleToUse),
      moduleReference (&moduleToUse),
      enableParameter (&enable),
      pendingToggleValue (noPendingValue)
{
    images[0] = offImage != nullptr ? std::move (offImage) : createDefaultImage (false);
    images[1] = onImage != nullptr ? std::move (onImage) : createDefaultImage (true);

    setClickingTogglesState (true);
    setTooltip ("Enable Oversampling - this enables oversampling for the module. "
                "Beware: This gets very hard on the CPU quickly, only enable if you're certain!");

    // Listening starts before the value is read, so a change made between the two steps is not
    // missed. The toggle state is set without notification because a notification would run
    // clicked() and write the value straight back.
    enable.addListener (this);
    setToggleState (enable.getValue() > 0.5f, juce::dontSendNotification);
    startTimer (pendingPollMs);
}

OversamplingEnabledButton::~OversamplingEnabledButton()
{
    stopTimer();
    if (auto* enable = enableParameter.get())
        enable->removeListener (this);

    // A filter menu may still be open; clearing the reference here makes its callback find no
    // button.
    masterReference.clear();
    images[1].reset();
    images[0].reset();
}

std::unique_ptr<juce::Drawable> OversamplingEnabledButton::createDefaultImage (bool on)
{
    return EditorArt::drawableFromSvg (chipSvg (on));
}

//==============================================================================
int OversamplingEnabledButton::getShownFilterType() const
{
    auto* module = moduleReference.get();

    if (module == nullptr || dynamic_cast<CppFxModuleProcessor*> (&module->getAudioProcessor()) == nullptr)
        return OversamplingFilter::fir;

    if (auto* switcher = switcherOf (module))
        return switcher->getFilterType();

    return OversamplingFilter::iir;
}

juce::PopupMenu OversamplingEnabledButton::createFilterMenu() const
{
    const auto type = getShownFilterType();

    juce::PopupMenu menu;
    menu.addSectionHeader (menuHeader);
    menu.addItem (polyphaseItem, polyphaseText, true, type == OversamplingFilter::iir);
    menu.addItem (linearPhaseItem, linearPhaseText, true, type == OversamplingFilter::fir);
    return menu;
}

void OversamplingEnabledButton::handleMenuResult (int result)
{
    // JUCE reports 0 when a menu is dismissed without a choice.
    if (result == 0)
        return;

    // The switcher is looked up again instead of being carried over from the opening of the menu,
    // since the module may have gone while the menu was showing.
    if (auto* switcher = switcherOf (moduleReference.get()))
        switcher->setFilterType (result == polyphaseItem ? OversamplingFilter::iir : OversamplingFilter::fir);
}

//==============================================================================
void OversamplingEnabledButton::mouseDown (const juce::MouseEvent& e)
{
    // Only presses without the right button reach the base class, so opening the menu does not
    // start a click that would flip the switch.
    if (! e.mods.isRightButtonDown())
    {
        KT::ThreadSafeButton::mouseDown (e);
        return;
    }

    createFilterMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                      [self = juce::WeakReference<OversamplingEnabledButton> (this)] (int result) {
                                          if (auto* button = self.get())
                                              button->handleMenuResult (result);
                                      });
}

void OversamplingEnabledButton::clicked()
{
    auto* enable = enableParameter.get();

    if (enable == nullptr)
        return;

    // The toggle state has already flipped when this runs, so it is the new value. The gesture
    // calls let a host record the change as one edit. The listener callback this causes sets the
    // same state again without notification, which ends the round trip.
    enable->beginChangeGesture();
    enable->setValueNotifyingHost (getToggleState() ? 1.0f : 0.0f);
    enable->endChangeGesture();
}

void OversamplingEnabledButton::paintButton (juce::Graphics& g, bool, bool)
{
    // The picture follows the parameter itself, not the toggle state, which can lag behind by a
    // timer interval; without a parameter the Off image is shown.
    auto* enable = enableParameter.get();
    auto* image = images[enable != nullptr && enable->getValue() > 0.5f ? 1 : 0].get();

    if (image == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;

    const auto area = fittedAreaOf (*image);

    if (area.isEmpty())
        return;

    // The image is centred and shrunk if need be, but not enlarged: a 30 x 30 area in a 20 x 15
    // button is scaled by 0.5, while in a 60 x 40 button it stays 30 x 30.
    const juce::RectanglePlacement placement (juce::RectanglePlacement::centred
                                              | juce::RectanglePlacement::onlyReduceInSize);
    image->draw (g, 1.0f, placement.getTransformToFit (area, getLocalBounds().toFloat()));
}

//==============================================================================
void OversamplingEnabledButton::parameterValueChanged (int, float newValue)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // Drops an older value still waiting from another thread; otherwise the next timer tick
        // would put it back over this newer one.
        pendingToggleValue = noPendingValue;
        setToggleState (newValue > 0.5f, juce::dontSendNotification);
        repaint();
        return;
    }

    // Only the latest value is kept; several changes between two ticks end in one repaint.
    pendingToggleValue = newValue;
}

void OversamplingEnabledButton::timerCallback()
{
    // Taking and clearing in a single atomic step means a value stored at the same moment is
    // either taken now or left for the next tick.
    const auto value = pendingToggleValue.exchange (noPendingValue);

    if (std::isnan (value))
        return;

    setToggleState (value > 0.5f, juce::dontSendNotification);
    repaint();
}

} // namespace Quorvex::FxRack
