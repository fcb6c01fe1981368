/*
 * Draws a clickable button from up to eight state images with optional text on top, and ties it to
 * a parameter. Changes to the configuration node arrive in update(), which routes them to images,
 * text, font or colours. A new parameter id goes through updateParameter(), which drops the old
 * connections before making new ones. Depending on the macro's settings the button then either
 * toggles or stays on while the mouse is down. Image changes end in updateButtonImages(), which
 * fills missing states from related ones, and text changes end in applyFont().
 */
#include "canvas/widgets/ButtonComponent.h"

#include "canvas/core/CanvasBuilder.h"
#include "canvas/core/CanvasIds.h"
#include "core/Identifiers.h"
#include "platform/gui-kit/KitIds.h"

namespace Quorvex::TheOrlith
{

namespace
{
    using Property = foleys::SettableProperty;
    namespace Roles = Ids::Assets;


    // Gives the caller its own copy, so the asset keeps its drawable; null stays null and counts
    // as "no image" for the fallbacks.
    std::unique_ptr<juce::Drawable> copyOf (const juce::Drawable* d)
    {
        return d != nullptr ? d->createCopy() : nullptr;
    }
}

//==============================================================================
void setDefaultAssets (AssetSet& set, CanvasState& state, std::initializer_list<DefaultAsset> defaults)
{
    for (const auto& d : defaults)
        set.defaultAssets.set (d.role.toString(), state.getDefaultAsset (d.resource, 0));
}

// Builds each resource name from prefix and suffix: "Button_Default" gives
// "Button_Default_Off_Normal_svg" for normalImageA. The two disabled roles get no default here;
// updateButtonImages() fills them from other states.
void setOffOnDefaultAssets (AssetSet& set, CanvasState& state, const juce::String& prefix)
{
    const std::pair<const juce::Identifier*, const char*> roles[] = {
        { &Roles::normalImageA, "_Off_Normal_svg" }, { &Roles::overImageA, "_Off_Hover_svg" },
        { &Roles::downImageA, "_Off_Click_svg" },    { &Roles::normalImageB, "_On_Normal_svg" },
        { &Roles::overImageB, "_On_Hover_svg" },     { &Roles::downImageB, "_On_Click_svg" }
    };

    for (auto& [role, suffix] : roles)
        set.defaultAssets.set (role->toString(), state.getDefaultAsset (prefix + suffix, 0));
}

//==============================================================================
void DrawableButton::mouseDown (const juce::MouseEvent& e)
{
    // A hold button bypasses the base class, so no ordinary click is started. With Ctrl and
    // Command down the event goes to the base class instead; on Windows and Linux JUCE treats Ctrl
    // as Command, so Ctrl alone is enough there.
    if (holdOnly && ! (e.mods.isCtrlDown() && e.mods.isCommandDown()))
    {
        isHeld = true;
        // The toggle state is set silently because it serves the look here; the parameter is
        // written through onHoldStateChange.
        setToggleState (true, juce::dontSendNotification);
        repaint();

        if (onHoldStateChange)
            onHoldStateChange (true);

        return;
    }

    juce::DrawableButton::mouseDown (e);
}

void DrawableButton::mouseUp (const juce::MouseEvent& e)
{
    if (isHeld || holdOnly)
    {
        isHeld = false;

        if (! (e.mods.isCtrlDown() && e.mods.isCommandDown()))
        {
            setToggleState (false, juce::dontSendNotification);
            repaint();

            if (onHoldStateChange)
                onHoldStateChange (false);

            return;
        }
    }

    juce::DrawableButton::mouseUp (e);
}

// textColours holds off, on and over, in that order. Off and on keep their last value when no
// colour is specified, while over falls back to 0, which getCurrentTextColour() reads as "derive a
// hover colour".
void DrawableButton::colourChanged()
{
    if (isColourSpecified (juce::DrawableButton::textColourOnId))
        textColours[1] = findColour (juce::DrawableButton::textColourOnId).getARGB();

    if (isColourSpecified (juce::DrawableButton::textColourId))
        textColours[0] = findColour (juce::DrawableButton::textColourId).getARGB();

    textColours[2] = isColourSpecified (textColourOverId) ? findColour (textColourOverId).getARGB() : 0u;
    repaint();
}

juce::Colour DrawableButton::getCurrentTextColour() const
{
    const bool on = getToggleState();
    // A hold button that is on does not count as hovered, although the mouse is over it while
    // pressed, so its text keeps the plain on colour.
    const bool hovered = isEnabled() && ! (on && holdOnly) && (isMouseOver (true) || isMouseButtonDown (true));
    auto colour = juce::Colour (textColours[on ? 1 : 0]);

    if (hovered)
    {
        if (juce::Colour (textColours[2]).getAlpha() != 0)
            return juce::Colour (textColours[2]);

        // White cannot get brighter, so brighter() returns it unchanged and the text is darkened
        // instead, to about 212 per channel. Without this, white text would show no hover effect.
        const auto brighter = colour.brighter (0.4f);
        colour = brighter == colour ? colour.darker (0.2f) : brighter;
    }

    return colour;
}

// The state image is a child component of the JUCE button, so text drawn in the normal paint pass
// would lie beneath it.
void DrawableButton::paintOverChildren (juce::Graphics& g)
{
    if (getButtonText().isEmpty())
        return;

    auto area = getImageBounds().getSmallestIntegerContainer();

    if (getTextArea != nullptr)
        area = getTextArea (area);

    g.setColour (getCurrentTextColour());
    g.setFont (font);
    // One line at a minimum scale of 1.0 means the text is not squeezed; a text that is too long
    // is shortened with an ellipsis.
    g.drawFittedText (getButtonText(), area, juce::Justification (justification), 1, 1.0f);
}

//==============================================================================
ButtonComponentBase::ButtonComponentBase (CanvasBuilder& b, juce::ValueTree node) : GuiItem (b, std::move (node))
{
    // The set must exist before the default assets, the captions and the first
    // updateButtonImages() below use it.
    assetSet = createAssetSet (AssetSet::roleA | AssetSet::roleB);

    // Items with a lower version keep JUCE's default edge indent, so their images stay slightly
    // smaller than the button.
    if (getVersionAdded() >= 7694)
        button.setEdgeIndent (0);

    addAndMakeVisible (button);
    button.setClickingTogglesState (true);
    button.setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    button.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);

    registerColour (CanvasIds::textColourOn, juce::DrawableButton::textColourOnId, "Colour On", juce::Colours::white,
                    "Text");
    registerColour (CanvasIds::textColourOff, juce::DrawableButton::textColourId, "Colour Off",
                    juce::Colour (0xccffffff), "Text");
    // The default is fully transparent, which makes getCurrentTextColour() compute the hover
    // colour from the on or off colour.
    registerColour (CanvasIds::textColourOver, DrawableButton::textColourOverId, "Colour Over", juce::Colour(), "Text");

    setOffOnDefaultAssets (*assetSet, getCanvasState(), "Button_Default");

    setRequiredParameterKind (buttonKind);
    // The captions follow the index order of roleForIndex(): four off states, then the same four
    // on states.
    assetSet->roleCaptions = {
        "Off", "Off Over", "Off Down", "Off Disabled", "On", "On Over", "On Down", "On Disabled"
    };

    button.addListener (this);
    updateButtonImages();
}

// The attachments refer to the button or call back into this object, so they are dropped
// explicitly while both still exist.
ButtonComponentBase::~ButtonComponentBase()
{
    if (auto* m = macro.get())
        m->removeTypeListener (this);

    button.removeListener (this);
    textAttachment.reset();
    holdAttachment.reset();
    buttonAttachment.reset();
}

// Indices 0 to 3 are off normal, over, down and disabled; 4 to 7 are the same for on, so 6 is
// downImageB. An index out of range yields the off normal role. createFilmstripImage() and
// updateButtonImages() rely on this layout.
juce::String ButtonComponentBase::roleForIndex (int stateIndex)
{
    static const juce::Identifier* roles[] = { &Roles::normalImageA,   &Roles::overImageA,    &Roles::downImageA,
                                               &Roles::disabledImageA, &Roles::normalImageB,  &Roles::overImageB,
                                               &Roles::downImageB,     &Roles::disabledImageB };
    return juce::isPositiveAndBelow (stateIndex, 8) ? roles[stateIndex]->toString() : Roles::normalImageA.toString();
}

void ButtonComponentBase::lookAndFeelChanged() { updateButtonImages(); }

void ButtonComponentBase::resized()
{
    GuiItem::resized();

    const auto client = getClientBounds();
    button.setBounds (client);
    // A client area of 2 pixels or less in either direction hides the button: 2 x 40 is hidden, 3
    // x 3 is shown.
    button.setVisible (client.getWidth() > 2 && client.getHeight() > 2);

    if (auto* overlay = getWarningOverlay())
        overlay->toFront (false);

    // Must follow setBounds(), since a relative font size is measured against the button's image
    // area.
    applyFont();
}

std::vector<foleys::SettableProperty> ButtonComponentBase::getSettableProperties() const
{
    std::vector<foleys::SettableProperty> properties;
    addButtonProperties (properties, true, true);
    return properties;
}

void ButtonComponentBase::addButtonProperties (std::vector<foleys::SettableProperty>& properties, bool withImages,
                                               bool withDrawText) const
{
    auto base = GuiItem::getSettableProperties();
    properties.insert (properties.end(), base.begin(), base.end());

    auto parameter = Property::make (configNode, foleys::IDs::parameter, Property::Choice);
    parameter.menuCreator = builder.createParameterMenuLambda();
    properties.push_back (parameter);

    // While a filmstrip supplies the images, the single image properties are left out, except for
    // a node without a parent or while all properties are being applied.
    if (withImages && assetSet != nullptr)
        if (! isFilmstripEnabled() || ! configNode.getParent().isValid() || isApplyingAllProperties())
            assetSet->addSettableProperties (properties, configNode);

    if (withDrawText && supportsDrawText())
        properties.push_back (
            Property::make (configNode, CanvasIds::drawText, Property::Toggle, getDefaultDrawText(), "Text"));

    fontInfo.addSettableProperties (properties, "Text");
}

// A button that cannot be toggled has a single text colour, so "Off" would mean nothing in its
// caption; isColourUsed() reports the on colour as unused in the same case.
juce::String ButtonComponentBase::getColourCaption (const juce::Identifier& key) const
{
    if (key == CanvasIds::textColourOff && ! button.getClickingTogglesState() && ! button.isToggleable())
        return "Text Colour";

    return GuiItem::getColourCaption (key);
}

bool ButtonComponentBase::isColourUsed (const juce::Identifier& key) const
{
    if (key == CanvasIds::textColourOn)
        return button.isToggleable() || button.getClickingTogglesState();

    return true;
}

void ButtonComponentBase::update (const juce::Identifier& property)
{
    // The text belongs to the node itself and is not inherited; other properties are inherited if
    // the item allows it.
    const auto value = getStyleProperty (property, property != Ids::TextStyle::text && inheritsProperties());

    if (updateAssetProperty (assetSet, property, value))
        return;

    if (property == CanvasIds::drawText || property == Ids::TextStyle::text)
        updateButtonText();
    else if (property == Ids::Item::property)
        button.getToggleStateValue().referTo (getMagicState().getPropertyAsValue (value.toString()));
    else if (! fontInfo.update (property))
        updateColours();
}

// Everything tied to the previous parameter is released first, so an unknown id leaves the button
// unattached and out of hold mode.
void ButtonComponentBase::updateParameter (const juce::String& id)
{
    buttonAttachment.reset();
    holdAttachment.reset();
    textAttachment.reset();
    button.onHoldStateChange = nullptr;

    if (button.holdOnly)
    {
        button.holdOnly = false;
        button.isHeld = false;
        button.repaint();
    }

    if (auto* m = macro.get())
        m->removeTypeListener (this);

    macro = nullptr;

    auto* parameter = getMagicState().getParameter (id);

    if (parameter == nullptr)
        return;

    if (auto* m = dynamic_cast<MacroParameter*> (parameter))
    {
        macro = m;
        // Removing before adding keeps this item from being registered twice with the same macro.
        m->removeTypeListener (this);
        m->addTypeListener (this);
    }

    updateButtonAttachment (*parameter);

    // The callback receives the plain value, while getText() expects 0 to 1, hence the conversion.
    // It holds a raw parameter pointer, which is why the attachment is reset before another
    // parameter is looked up.
    textAttachment =
        std::make_unique<Quorvex::Platform::ParameterAttachment> (*parameter, [this, parameter] (float plain) {
            parameterText = parameter->getText (parameter->convertTo0to1 (plain), 0);
            updateButtonText();
        });
    textAttachment->sendInitialUpdate();
}

// Chooses between two exclusive connections: a hold attachment for macros of type button set to
// hold only, else the normal button attachment. It also runs when the macro's type or settings
// change, so it clears both first.
void ButtonComponentBase::updateButtonAttachment (juce::RangedAudioParameter& parameter)
{
    buttonAttachment.reset();
    holdAttachment.reset();
    button.onHoldStateChange = nullptr;

    auto* asMacro = dynamic_cast<MacroParameter*> (&parameter);
    const bool holdOnly =
        asMacro != nullptr && asMacro->getType() == MacroParameter::button && asMacro->isButtonHoldOnly();

    if (holdOnly != button.holdOnly)
    {
        button.holdOnly = holdOnly;
        button.isHeld = false;
        button.repaint();
    }

    // Comes after holdOnly is set, because the choice of images depends on it.
    updateButtonImages();

    if (holdOnly)
    {
        holdAttachment = std::make_unique<Quorvex::Platform::ParameterAttachment> (
            parameter, [this] (float plain) { button.setToggleState (plain >= 0.5f, juce::dontSendNotification); });

        // Press and release are each written as a complete gesture, 1 and then 0, so no gesture
        // stays open while the button is held.
        button.onHoldStateChange = [this] (bool down) {
            if (holdAttachment != nullptr)
                holdAttachment->setValueAsCompleteGesture (down ? 1.0f : 0.0f);
        };

        holdAttachment->sendInitialUpdate();
        return;
    }

    buttonAttachment = getMagicState().createAttachment (getParameterId(), button);

    if (buttonAttachment != nullptr)
        buttonAttachment->sendInitialUpdate();
}

void ButtonComponentBase::macroTypeChanged (MacroParameter* m, int)
{
    // Notifications from a macro other than the current one are ignored. The text attachment
    // stays, as the parameter is the same.
    if (m != nullptr && m == macro.get())
        updateButtonAttachment (*m);
}

void ButtonComponentBase::macroSettingsChanged (MacroParameter* m)
{
    if (m != nullptr && m == macro.get())
        updateButtonAttachment (*m);
}

// An asset named in the style wins; if it is not found or has no drawable, the set's default for
// the role is used.
std::unique_ptr<juce::Drawable> ButtonComponentBase::getAssetDrawable (const juce::String& role)
{
    const auto value = getStyleProperty ("Assets:" + role, assetSet != nullptr && assetSet->inheritProperties);

    if (value.isString())
        if (auto asset = getCanvasState().findAsset (value))
            if (asset->getDrawable() != nullptr)
                return asset->getDrawable()->createCopy();

    if (assetSet != nullptr)
    {
        const auto [setName, roleName] = AssetSet::splitRoleReference (role);

        // The defaults belong to this set, so a reference that names a different set gets none of
        // them.
        if (setName.isEmpty() || setName == assetSet->name)
            if (auto* found = assetSet->defaultAssets[roleName].get())
                return copyOf (found->getDrawable());
    }

    return nullptr;
}

std::unique_ptr<juce::Drawable> ButtonComponentBase::getStateImage (int stateIndex)
{
    return getAssetDrawable (roleForIndex (stateIndex));
}

std::unique_ptr<juce::Drawable> ButtonComponentBase::getFilmstripFrame (int frame) const
{
    const auto image = getFilmstripFrameImage (frame);

    if (! image.isValid())
        return nullptr;

    return std::make_unique<juce::DrawableImage> (image);
}

// Two frames mean off and on. With more, the first half serves the off states and the second half
// the on states: of 8 frames, state 6 gives r = 2 and frame 2 + 4 = 6. Of 4 frames, state 6 has no
// frame, as 2 is not below 2, and null leaves it to the fallbacks in updateButtonImages().
std::unique_ptr<juce::Drawable> ButtonComponentBase::createFilmstripImage (int stateIndex)
{
    const int n = getNumFilmstripImages();

    if (n < 2)
        return nullptr;

    if (n == 2)
        return getFilmstripFrame (stateIndex > 3 ? 1 : 0);

    const int r = stateIndex % 4;

    if (r < n / 2)
        return getFilmstripFrame (r + (stateIndex > 3 ? n / 2 : 0));

    return nullptr;
}

void ButtonComponentBase::updateButtonImages()
{
    std::unique_ptr<juce::Drawable> d[8];
    const bool filmstrip = isFilmstripEnabled();

    for (int i = 0; i < 8; ++i)
        d[i] = filmstrip ? createFilmstripImage (i) : getStateImage (i);

    // The off normal image is the root of all fallbacks, so the asset set is tried as well, even
    // in filmstrip mode.
    if (d[0] == nullptr && assetSet != nullptr)
    {
        const auto reference = assetSet->getPropertyFor (Roles::normalImageA.toString()).toString();
        d[0] = copyOf (assetSet->findAssetByReference (reference));

        if (d[0] == nullptr)
        {
            const auto [setName, roleName] = AssetSet::splitRoleReference (reference);

            if (setName.isEmpty() || setName == assetSet->name)
                if (auto* found = assetSet->defaultAssets[roleName].get())
                    d[0] = copyOf (found->getDrawable());
        }
    }

    // Without that image the button keeps the images it already has.
    if (d[0] == nullptr)
        return;

    auto fill = [&d] (int target, std::initializer_list<int> sources) {
        if (d[target] != nullptr)
            return;

        for (auto s : sources)
            if (d[s] != nullptr)
            {
                d[target] = d[s]->createCopy();
                return;
            }
    };

    // The order matters, since later slots copy earlier ones: 4 comes before 5 to 7, 1 before 2,
    // and 5 before 6. With just images 0 and 1 given, 4 and 3 take 0, 2 takes 1, and 5, 6 and 7
    // end up with 0 through slot 4.
    fill (4, { 0 });
    fill (1, { 0 });
    fill (2, { 1, 0 });
    fill (3, { 0 });
    fill (5, { 4, 1, 0 });
    fill (6, { 5, 4, 2, 1, 0 });
    fill (7, { 4, 3, 0 });

    // A held button is on with the mouse over it, so the over and down images of the on state are
    // replaced by the plain on image, and off down by off over.
    if (button.holdOnly)
    {
        d[2] = d[1]->createCopy();
        d[5] = d[4]->createCopy();
        d[6] = d[4]->createCopy();
    }

    // JUCE's setImages() copies the drawables, so the local ones may go out of scope.
    button.setImages (d[0].get(), d[1].get(), d[2].get(), d[3].get(), d[4].get(), d[5].get(), d[6].get(), d[7].get());
}

// The parameter's text takes precedence over the node's own. With drawText off the button text
// becomes empty, and paintOverChildren() then draws nothing.
void ButtonComponentBase::updateButtonText()
{
    const auto text =
        parameterText.isNotEmpty() ? parameterText : getStyleProperty (Ids::TextStyle::text, false).toString();
    const bool drawText = (bool) getStyleProperty (CanvasIds::drawText, inheritsProperties());
    const auto newText = drawText ? text : juce::String();

    if (newText != button.getButtonText())
    {
        button.setButtonText (newText);
        button.repaint();
    }

    applyFont();
}

void ButtonComponentBase::applyFont()
{
    auto bounds = button.getImageBounds();

    // Before the first layout, or with an empty image area, the whole button serves as the
    // reference.
    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
        bounds = button.getLocalBounds().toFloat();

    if (fontInfo.fontAsset != nullptr && fontInfo.fontAsset->isFontAsset())
    {
        const auto s = fontInfo.fontSize;
        // A size above 1 is a height in pixels; up to 1 it is a fraction of the area, so 0.5 in a
        // 40 pixel high area gives 20. With empty bounds the size is used as it is, which avoids a
        // height of zero from the multiplication.
        const auto height = s > 1.0f || bounds.isEmpty() ? s : bounds.getHeight() * s;
        button.font = fontInfo.fontAsset->getFont().withHeight (height);
    }
    else
    {
        button.font = juce::Font();
    }

    button.justification = fontInfo.justification;
    button.repaint();
}

void ButtonComponentBase::fontInfoChanged (FontInfo&)
{
    applyFont();
    repaint();
}

} // namespace Quorvex::TheOrlith
