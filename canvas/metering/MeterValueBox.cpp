// The "MeterValueBoxDisplay" item: the numeric read-out that follows the meter of its item
// group, with its text, font and background settings.

#include "canvas/metering/MeterComponents.h"
#include "canvas/metering/MeterItemProperties.h"
#include "core/Identifiers.h"

#include "canvas/core/CanvasBuilder.h"
#include "canvas/core/CanvasState.h"
#include "platform/gui-kit/KitIds.h"

namespace Quorvex::TheOrlith
{

using namespace MeterItemProperties;

//==============================================================================
MeterValueBoxDisplayComponent::MeterValueBoxDisplayComponent (CanvasBuilder& builderToUse, juce::ValueTree node)
    : GuiItem (builderToUse, std::move (node))
{
    // There is no read-out yet at this point: connectTo creates it, and until then the methods
    // that would touch it return early or skip that part.
    registerColour (Ids::TextStyle::textColour, KT::Meters::ValueBoxDisplay::textColourId, "Colour",
                    juce::Colours::white, "Text");
}

MeterValueBoxDisplayComponent::~MeterValueBoxDisplayComponent()
{
    // The reference is weak, so a meter destroyed earlier reads as null here and there is no
    // listener left to remove. A living one must forget this item, or its next settings change
    // would call a dead object.
    if (auto* followed = meter.get())
        followed->getDisplay().removeListener (this);

    meter = nullptr;
    readOut.reset();
}

std::vector<foleys::SettableProperty> MeterValueBoxDisplayComponent::getSettableProperties() const
{
    using SP = foleys::SettableProperty;
    std::vector<foleys::SettableProperty> properties;
    fontInfo.addSettableProperties (properties, "Text");
    properties.push_back (property (configNode, P::disappearing, SP::Toggle, false, {}, "Text"));
    properties.push_back (property (configNode, P::normalImageA, SP::AssetFile, {}, "Background", "Assets",
                                    "The background of the value box display."));
    // The default "-" is not a number on purpose: followMeter reads it as "use the meter's own
    // ramp time".
    properties.push_back (property (configNode, P::rampTime, SP::Number, "-", "Easing (sec)", "Meter"));

    // Beyond the font, background and easing: the read-out's own text settings, so a canvas
    // can write its levels as the module editor's read-outs do (one place, no leading zero)
    // or name the silence. A node without them keeps the read-out's defaults (two places,
    // a leading zero, "00.00", no silence text).
    properties.push_back (property (configNode, P::decimalPlaces, SP::Number, 2, "Decimal Places", "Text"));
    properties.push_back (property (configNode, P::padSingleDigit, SP::Toggle, true, "Leading Zero", "Text",
                                    "Writes levels between -10 and 10 with a leading zero (-05.25)."));
    properties.push_back (property (configNode, P::zeroText, SP::Text, "00.00", "Zero Text", "Text",
                                    "Shown in place of a level that reads 0.0."));
    properties.push_back (
        property (configNode, P::extraLabel, SP::Text, {}, "Silence Text", "Text",
                  "Shown in place of a level at or below the bottom of the meter's range (-inf, say)."));
    return properties;
}

void MeterValueBoxDisplayComponent::update (const juce::Identifier& property)
{
    // The font settings get the first look; a true result means the property was theirs and
    // nothing below needs to see it.
    if (fontInfo.update (property))
        return;

    if (property == P::decimalPlaces || property == P::padSingleDigit || property == P::zeroText
        || property == P::extraLabel)
    {
        applyTextSettings();
        return;
    }

    if (property == P::normalImageA)
    {
        const auto name = getStyleProperty (property).toString();
        // An empty name drops the background. The asset is kept in the member even while there is
        // no read-out, and connectTo calls assetsUpdated to show it later.
        background = name.isNotEmpty() ? getCanvasState().getAsset (name, false) : nullptr;
        assetsUpdated();
    }
    else if (property == P::rampTime)
    {
        followMeter();
    }
}

bool MeterValueBoxDisplayComponent::belongsToSameGroup (const foleys::GuiItem& other) const
{
    // The identifiers are compared as text, so two items that both lack one compare as equal.
    return other.getNode().getProperty (P::itemGroupIdentifier).toString()
        == configNode.getProperty (P::itemGroupIdentifier).toString();
}

void MeterValueBoxDisplayComponent::assetsUpdated()
{
    if (readOut == nullptr)
        return;

    // The read-out gets a copy of its own; with no background this assigns null, which removes the
    // earlier drawable.
    readOut->backgroundDrawable = copyOf (background);
    readOut->repaint();
}

bool MeterValueBoxDisplayComponent::canConnectTo (juce::Component* other) const
{
    return dynamic_cast<MeterComponentBase*> (other) != nullptr;
}

// Binds the item to a meter: it leaves the previous one, builds a read-out on the new meter's
// processor, starts listening, and then brings settings, assets and bounds up to date. A GuiItem
// that is not a meter leaves the present connection as it is.
void MeterValueBoxDisplayComponent::connectTo (GuiItem& other)
{
    auto* target = dynamic_cast<MeterComponentBase*> (&other);

    if (target == nullptr)
        return;

    // This also covers connecting to the same meter again, since the listener is removed before it
    // is added below.
    if (auto* previous = meter.get())
        previous->getDisplay().removeListener (this);

    meter = target;
    // The read-out receives its processor in the constructor, so a change of meter replaces the
    // whole object and everything set on the old one has to be applied again below.
    readOut = std::make_unique<ReadOut> (KT::Meters::ValueBoxDisplay::Current, target->getMeterProcessor(),
                                         KT::Meters::Display::Magnitude);
    target->getDisplay().addListener (this);
    followMeter();
    applyTextSettings();

    readOut->fontSizeFactor = 0.0f;
    readOut->setTooltip (getStyleProperty (foleys::IDs::tooltip).toString());

    // Out of edit mode the read-out takes the mouse, as every item's component does, so the
    // tool-tip bar finds it.
    const auto editing = getCanvasBuilder().isEditModeOn();
    readOut->setInterceptsMouseClicks (! editing, ! editing);
    readOut->setColour (KT::Meters::ValueBoxDisplay::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (readOut.get());
    readOut->toFront (false);
    assetsUpdated();
    resized();
    readOut->repaint();

    // The guard keeps a connection made in the middle of applying all properties from starting
    // that pass a second time. A node without a parent is left out as well.
    if (configNode.getParent().isValid() && ! isApplyingAllProperties())
    {
        applyAllProperties();
        configureWrappedComponent();
    }
}

void MeterValueBoxDisplayComponent::disconnectFrom (GuiItem& other)
{
    // Passing this test also proves that the meter is not null, because it equals the address of a
    // living object.
    if (meter.get() != &other)
        return;

    meter->getDisplay().removeListener (this);
    meter = nullptr;
    readOut.reset();
}

// Copies mode, gain-reduction state and ramp time from the meter's display to the read-out. It
// runs on connecting, whenever the display reports changed settings, and when the item's own
// easing changes.
void MeterValueBoxDisplayComponent::followMeter()
{
    auto* followed = meter.get();

    if (followed == nullptr || readOut == nullptr)
        return;

    auto& meterDisplay = followed->getDisplay();

    // Listeners of the read-out are told just when the mode really differs, not on each call.
    if (meterDisplay.mode != readOut->mode)
    {
        readOut->mode = meterDisplay.mode;
        readOut->notifySettingsChanged();
    }

    readOut->setGainReductionMode (meterDisplay.isGainReductionMode());

    // The node's own value wins: "0.2" gives 0.2 seconds, while an empty text or "-" takes over
    // the meter's time.
    const auto own = configNode.getProperty (P::rampTime).toString();
    readOut->setRampTime (own.isEmpty() || own == "-" ? meterDisplay.getRampTime() : own.getDoubleValue());
}

void MeterValueBoxDisplayComponent::applyTextSettings()
{
    if (readOut == nullptr)
        return;

    // Each setting the node leaves out keeps the read-out's own.
    const auto read = [this] (const juce::Identifier& key) { return getStyleProperty (key, false); };

    // Limits the places to 0 to 6, so 9 becomes 6 and -1 becomes 0.
    if (const auto places = read (P::decimalPlaces); ! places.isVoid())
        readOut->decimalPlaces = juce::jlimit (0, 6, (int) places);

    if (const auto pad = read (P::padSingleDigit); ! pad.isVoid())
        readOut->padSingleDigit = (bool) pad;

    if (const auto zero = read (P::zeroText); ! zero.isVoid())
        readOut->zeroText = zero.toString();

    if (const auto label = read (P::extraLabel); ! label.isVoid())
        readOut->extraLabel = label.toString();

    // Comes last so that the text is rebuilt once, with all four settings in place.
    readOut->refreshText();
}

void MeterValueBoxDisplayComponent::applyFont()
{
    if (readOut == nullptr)
        return;

    auto height = fontInfo.fontSize;

    // A size up to 1 is a fraction of the read-out's height: 0.5 in a box 40 high gives 20, while
    // 14 stays 14. Before the first layout there is no height to multiply, so the floor of 1 below
    // applies until resized calls again.
    if (height <= 1.0f && readOut->getWidth() >= 1 && readOut->getHeight() >= 1)
        height *= (float) readOut->getHeight();

    readOut->valueFont = fontInfo.getFont (1.0f).withHeight (juce::jmax (1.0f, height));
    readOut->repaint();
}

void MeterValueBoxDisplayComponent::fontInfoChanged (FontInfo& info)
{
    if (&info == &fontInfo)
        applyFont();
}

void MeterValueBoxDisplayComponent::resized()
{
    GuiItem::resized();

    if (readOut != nullptr)
    {
        // The bounds are set before applyFont runs below, because a relative font size is computed
        // from the read-out's height. A client area under 3 pixels either way hides the read-out.
        const auto client = getClientBounds();
        readOut->setBounds (client);
        readOut->setVisible (client.getWidth() >= 3 && client.getHeight() >= 3);
    }

    if (fontInfo.fontSize <= 1.0f)
        applyFont();
}

} // namespace Quorvex::TheOrlith
