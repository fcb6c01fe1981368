/*
 * Shows text in canvas items: a bound parameter's value with its unit, a parameter's name, or a
 * caption kept in the node. A changed node property arrives in the item's update, which passes it
 * on to the label container or the font records. When a parameter is bound, an attachment writes
 * its changes into the value label, a slider fed with forwarded mouse events turns drags into
 * changes, and typed text goes back through the same attachment. Without an attachment the text
 * comes from the item itself, so the attachment's presence decides who owns the label. The
 * container's parameter and edit mode flag must be set before its controller is refreshed, because
 * that step reads both.
 */
#include "canvas/widgets/TextItems.h"

#include "canvas/core/CanvasBuilder.h"
#include "canvas/widgets/SliderComponent.h"
#include "canvas/widgets/SpecialButtons.h"
#include "core/Identifiers.h"
#include "macros/MacroParameter.h"
#include "platform/gui-kit/KitIds.h"
#include "platform/gui-kit/Stylesheet.h"

#include <cmath>

namespace Quorvex::TheOrlith
{

namespace
{
    // These names are looked up in the node exactly as spelled, so any change of spelling would
    // make settings stored under the present key read as absent.
    const juce::Identifier dragChangesValueKey { "drag-changes-value" };
    const juce::Identifier unitSeparatedKey { "unit-seperated" };
    const juce::Identifier editableKey { "editable" };
    const juce::Identifier ratioKey { "LabelContainerRatioId" };
    const juce::Identifier valueKey { "value" };
    const juce::Identifier highlightTextKey { "HighlightText" };
    const juce::Identifier highlightTimeKey { "HighlightTextAnimationTime" };
    const juce::Identifier labelTextKey { "label-text" };
    const juce::Identifier highlightedColourKey { "HighlightedTextColour" };
    const juce::Identifier disappearingKey { "disappearing" };

    using Property = foleys::SettableProperty;

    /** The parameter chooser of the value box and the name label (flag word 0). */
    Property parameterChoice (const juce::ValueTree& node, foleys::MagicGUIBuilder& builder)
    {
        auto entry = Property::make (node, foleys::IDs::parameter, Property::Choice);
        entry.menuCreator = builder.createParameterMenuLambda();
        entry.flags = 0;
        return entry;
    }

    void append (std::vector<Property>& to, std::vector<Property> entries)
    {
        for (auto& entry : entries)
            to.push_back (std::move (entry));
    }

    // The parent itself does not count, so a press on the bare container, outside its labels and
    // divider, never turns the parameter.
    bool isStrictDescendant (juce::Component& parent, juce::Component* c)
    {
        return c != nullptr && c != &parent && parent.isParentOf (c);
    }

    bool isEnabledAll (const juce::Component& c)
    {
        for (auto* p = &c; p != nullptr; p = p->getParentComponent())
            if (! p->isEnabled())
                return false;

        return true;
    }
}

//==============================================================================
void BetterLabel::editorShown (juce::TextEditor* editor)
{
    // This runs before the base class call because that call fires onEditorShow, whose handlers
    // then find an editor that already has its font and justification.
    if (editor != nullptr)
    {
        // The text the editor opens with is set in the label's font too, not only what is
        // typed from now on: the look-and-feel's label font would otherwise show it at
        // another size until the first key.
        editor->applyFontToAllText (getFont());
        editor->setJustification (getJustificationType());
    }

    juce::Label::editorShown (editor);
}

// Only the lower end of the range and the discrete flag matter: a continuous range starting at -12
// allows digits, "-" and ".", while a discrete one starting at 0 allows digits alone.
InputRestrictions::InputRestrictions (float start, float, bool isDiscrete) : allowed ("0123456789")
{
    if (start < 0.0f)
        allowed << "-";

    if (! isDiscrete)
        allowed << ".";
}

// Drops single characters without checking the form of the number. With digits and "." allowed, a
// pasted "12 dB" becomes "12", but "1.2.3" passes whole and is left to the parsing in
// applyTypedText.
juce::String InputRestrictions::filterNewText (juce::TextEditor&, const juce::String& newInput)
{
    return newInput.retainCharacters (allowed);
}

//==============================================================================
LabelContainer::Controller::Controller (LabelContainer& c, juce::RangedAudioParameter& p)
    : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox),
      container (c),
      parameter (p),
      attachment (p, *this)
{
    // Wraps one of the slider's mouse handlers in a test made at every event, so disabling the
    // container or one of its parents takes effect without detaching the listener. The slider's
    // own enabled flag is a second switch: JUCE's slider ignores drags while it is disabled, which
    // is how typing and edit mode stop them.
    auto forward = [this] (void (juce::Slider::*handler) (const juce::MouseEvent&)) {
        return [this, handler] (const juce::MouseEvent& e) {
            if (isEnabledAll (container) && isStrictDescendant (container, e.eventComponent))
                (this->*handler) (e);
        };
    };

    mouseListener.onMouseDown = forward (&juce::Slider::mouseDown);
    mouseListener.onMouseDrag = forward (&juce::Slider::mouseDrag);
    mouseListener.onMouseUp = forward (&juce::Slider::mouseUp);

    // Drags on the container's labels (and the divider) turn the slider. The listener hears
    // the container and what lies inside it rather than the whole desktop (a desktop-wide
    // listener makes JUCE poll the mouse ten times a second); a drag that starts outside the
    // container is not heard, as the strict-descendant test above would refuse it anyway.
    mouseListener.attachTo (container, true);
}

LabelContainer::LabelContainer (TextItemComponent& o) : owner (o)
{
    // The resize cursor shows where the divider takes the mouse, which
    // TextItemComponent::setEditMode allows in edit mode alone.
    divider.setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);

    // Typed text goes to the bound parameter (when there is one), then to the owner's hook,
    // which the container never replaces: a caption's edit stays wired through rebinding.
    valueLabel.onTextChange = [this] {
        // The parameter comes first, so the hook already sees the label as applyTypedText left it:
        // the parameter's own wording of the new value, or the old value after a refusal.
        applyTypedText();

        if (onValueTextChanged)
            onValueTextChanged();
    };

    valueLabel.onEditorShow = [this] {
        if (onEditorShown)
            onEditorShown();

        if (parameter != nullptr)
        {
            // The test holds only when the start lies below the end: 0 to 1 gets a filter, while
            // an empty range such as 3 to 3 gets none. The editor takes ownership of the filter,
            // so a new one is made each time an editor opens.
            const auto& range = parameter->getNormalisableRange();

            // A macro reads whole texts ("1k", "L20", "-6 dB") and tells what it cannot read;
            // other parameters take digits only.
            if (range.start != juce::jmax (range.start, range.end)
                && dynamic_cast<Quorvex::MacroParameter*> (parameter) == nullptr)
                if (auto* editor = valueLabel.getCurrentTextEditor())
                    editor->setInputFilter (new InputRestrictions (range.start, range.end, parameter->isDiscrete()),
                                            true);
        }

        // While the text editor is open, a mouse drag in it selects text and must not turn the
        // parameter as well.
        if (controller != nullptr)
            controller->setEnabled (false);

        repaint();
    };

    valueLabel.onEditorHide = [this] {
        if (onEditorHidden)
            onEditorHidden();

        // JUCE has already let go of the editor when this callback runs, so the refresh sees no
        // editing in progress and can switch dragging back on, if the setting and edit mode permit
        // it.
        if (controller != nullptr)
            updateControllerAndAttachment();

        repaint();
    };

    updateLayout();

    // Listening to the labels, including nested components such as an open editor, lets the
    // container report hovering over its parts to the owner, which would otherwise see the mouse
    // leave when it moves onto a child.
    valueLabel.addMouseListener (this, true);
    unitLabel.addMouseListener (this, true);
    divider.addMouseListener (this, true);
}

// The listeners are removed and the controller is dropped while the labels still exist. The
// controller goes before the attachment, as it does when a parameter is unbound.
LabelContainer::~LabelContainer()
{
    valueLabel.removeMouseListener (this);
    unitLabel.removeMouseListener (this);
    divider.removeMouseListener (this);
    controller.reset();
    attachment.reset();
}

void LabelContainer::mouseEnter (const juce::MouseEvent& e)
{
    owner.mouseEnteredPart (e);
    owner.repaint();
}

// Moving from one part to another also counts as an exit of the first, so the mark is cleared only
// once the mouse is over neither the container nor anything inside it.
void LabelContainer::mouseExit (const juce::MouseEvent& e)
{
    // A refused text stays marked while the mouse is on the box.
    if (! isMouseOver (true))
        showRejectedText (false);

    owner.mouseLeftPart (e);
    owner.repaint();
}
void LabelContainer::mouseDown (const juce::MouseEvent&) { owner.repaint(); }
void LabelContainer::mouseDrag (const juce::MouseEvent&) { owner.repaint(); }
void LabelContainer::mouseUp (const juce::MouseEvent&) { owner.repaint(); }

// The labels cover the container and JUCE asks the component under the mouse for its tip, so each
// label needs the text too.
void LabelContainer::setTooltip (const juce::String& text)
{
    valueLabel.setTooltip (text);
    unitLabel.setTooltip (text);
    juce::SettableTooltipClient::setTooltip (text);
}

// Brings the attachment and the drag slider in line with the parameter field. They are rebuilt
// only when the parameter differs from the one the controller was made for; otherwise just the
// enabled state is worked out again, which makes repeated calls cheap. With no parameter, the unit
// is cleared and both objects are dropped.
void LabelContainer::updateControllerAndAttachment()
{
    if (controller == nullptr || &controller->parameter != parameter)
    {
        if (parameter == nullptr)
        {
            unitLabel.setText ({}, juce::dontSendNotification);
            updateLayout();
            controller.reset();
            attachment.reset();
            return;
        }

        auto* p = parameter;
        // The callback receives the value in the parameter's own units, while getText expects 0 to
        // 1, hence the conversion: on a linear range of 0 to 200, a value of 50 is passed on as
        // 0.25. The lambda holds the parameter it was made for, not the field, which may already
        // point to another one.
        attachment = std::make_unique<Quorvex::Platform::ParameterAttachment> (
            *p, [this, p] (float plain) { setValueText (p->getText (p->convertTo0to1 (plain), 0)); });

        // The unit must be in its label before the initial update, because setValueText reads it
        // from there when the unit is appended to the value.
        unitLabel.setText (p->getLabel(), juce::dontSendNotification);
        updateLayout();
        attachment->sendInitialUpdate();

        controller = std::make_unique<Controller> (*this, *p);
    }

    // Besides the setting and an open text editor, edit mode keeps the drag off too: any
    // refresh made while editing the canvas (a changed setting, a reported parameter change)
    // would otherwise let drags on the labels turn the parameter while they move the item.
    controller->setEnabled (dragChangesValue && ! valueLabel.isBeingEdited() && ! editMode);
}

// Turns the label's text into a parameter change. Whatever the outcome, the label ends up with the
// parameter's own text: a value that was taken is worded anew, and a refused one gives way to the
// current value. Without a bound parameter the typed text is left alone.
void LabelContainer::applyTypedText()
{
    if (parameter == nullptr || attachment == nullptr)
        return;

    const auto text = valueLabel.getText().trim();
    // Read before anything is changed, as this is the value whose text is put back after a
    // refusal.
    const auto current = parameter->getValue();
    std::optional<float> typed;

    if (auto* macro = dynamic_cast<Quorvex::MacroParameter*> (parameter))
    {
        typed = macro->typedValue (text);
    }
    else
    {
        // Text that holds no number (or that the parameter cannot read) keeps the value.
        const auto normalised = parameter->getValueForText (text);

        // The digit test is needed because a parser may return a plain number such as 0 for words,
        // so "abc" would otherwise move a continuous parameter. Discrete parameters are exempt,
        // since their choices can be words. A result that is not finite is refused for both.
        if (std::isfinite (normalised) && (text.containsAnyOf ("0123456789") || parameter->isDiscrete()))
            typed = normalised;
    }

    if (typed.has_value())
    {
        // The result is clamped to the normalised range, so 1.2 becomes 1.0, the top of the
        // parameter. The attachment takes plain units, hence the conversion back, and the complete
        // gesture gives the host a begin and an end around the change.
        const auto normalised = juce::jlimit (0.0f, 1.0f, *typed);
        attachment->setValueAsCompleteGesture (parameter->convertFrom0to1 (normalised));
        setValueText (parameter->getText (normalised, 255));
        showRejectedText (false);
        return;
    }

    // Not understood: the old value comes back, flagged for a moment so the user sees
    // that the text was not taken.
    setValueText (parameter->getText (current, 255));
    // An emptied label gets its old text back without the warning colour.
    showRejectedText (! text.isEmpty());
}

// Switches the warning colours through colourChanged, which also restores the normal ones. The
// timer is restarted even if the mark is already showing, so a second refusal is shown for the
// full time.
void LabelContainer::showRejectedText (bool rejected)
{
    if (rejected != rejectedTextShown)
    {
        rejectedTextShown = rejected;
        colourChanged();
        valueLabel.repaint();
    }

    if (rejected)
        rejectedTextTimer.startTimer (rejectedShownMs);
    else
        rejectedTextTimer.stopTimer();
}

// The unit is appended only when it has no label of its own: "440" with the unit "Hz" reads "440
// Hz" when joined and "440" when separated. No notification is sent, because one would run
// onTextChange and treat the displayed text as typed input.
void LabelContainer::setValueText (const juce::String& text)
{
    const auto suffix = unitSeparated ? juce::String() : unitLabel.getText();
    valueLabel.setText (suffix.isNotEmpty() ? text + " " + suffix : text, juce::dontSendNotification);
}

void LabelContainer::setUnitSeparated (bool separated)
{
    // The flag changes first, since the update that follows rewrites the value text and decides by
    // this flag whether to add the unit.
    unitSeparated = separated;

    if (attachment != nullptr)
        attachment->sendInitialUpdate();

    updateLayout();
}

void LabelContainer::updateLayout()
{
    addAndMakeVisible (valueLabel);
    addChildComponent (divider);
    addChildComponent (unitLabel);

    // An empty unit hides the divider as well, even when separation is on, and the value label
    // then fills the container.
    const bool unitShown = unitLabel.getText().isNotEmpty() && unitSeparated;
    unitLabel.setVisible (unitShown);
    divider.setVisible (unitShown);

    layout.clearAllItems();

    if (unitShown)
    {
        const auto r = juce::jlimit (0.0f, 1.0f, ratio);
        // In JUCE's layout manager negative sizes are shares of the total and positive ones are
        // pixels. With a ratio of 0.75 the first part prefers 75 percent and the last 25 percent,
        // each at least one pixel wide, with a fixed divider of one pixel between them.
        layout.setItemLayout (0, 1, -1.0, -(double) r);
        layout.setItemLayout (1, 1, 1, 1);
        layout.setItemLayout (2, 1, -1.0, -(1.0 - (double) r));
    }

    resized();
}

void LabelContainer::resized()
{
    if (! unitLabel.isVisible())
    {
        valueLabel.setBounds (getLocalBounds());
    }
    else
    {
        juce::Component* parts[] = { valueLabelFirst ? (juce::Component*) &valueLabel : &unitLabel, &divider,
                                     valueLabelFirst ? (juce::Component*) &unitLabel : &valueLabel };
        layout.layOutComponents (parts, 3, 0, 0, getWidth(), getHeight(), false, true);
    }

    // Font sizes may be shares of the label height, so they must be worked out again after the
    // bounds have changed.
    updateFontHeights();
}

void LabelContainer::updateFontHeights()
{
    auto apply = [] (juce::Label& label, float size) {
        // A size up to 1 is a share of the label's height and a larger one is the height itself:
        // 0.5 in a label 24 pixels high gives 12, while 14 stays 14 at any height.
        const auto height = size <= 1.0f ? size * (float) label.getHeight() : size;
        const auto font = label.getFont().withHeight (height);

        if (font != label.getFont())
        {
            label.setFont (font);
            label.repaint();
        }
    };

    apply (valueLabel, valueFontSize);
    apply (unitLabel, unitFontSize);
}

void LabelContainer::paint (juce::Graphics& g)
{
    if (! editMode || ! divider.isVisible())
        return;

    const float dashes[] = { 5.0f, 3.0f };
    const auto x = (float) divider.getBounds().getCentreX();
    g.setColour (juce::Colour (0xffd3d3d3));
    g.drawDashedLine ({ x, (float) divider.getY(), x, (float) divider.getBottom() }, dashes, 2,
                      (float) divider.getWidth());
}

void LabelContainer::colourChanged()
{
    for (auto id : { juce::Label::backgroundColourId, juce::Label::outlineColourId, juce::Label::textColourId })
    {
        for (auto* label : { &valueLabel, &unitLabel })
        {
            // A colour that was never set on the container is removed from the labels rather than
            // copied, so they fall back to their normal colour lookup.
            if (isColourSpecified (id))
                label->setColour (id, findColour (id));
            else
                label->removeColour (id);
        }
    }

    // This comes last so that the warning wins over the colours just copied. A running highlight
    // animation, which sets the container's text colour at each step, therefore cannot wipe it
    // out.
    if (rejectedTextShown)
    {
        valueLabel.setColour (juce::Label::outlineColourId, rejectedColour);
        valueLabel.setColour (juce::Label::textColourId, rejectedColour);
    }
}

//==============================================================================
TextItemComponent::TextItemComponent (CanvasBuilder& b, juce::ValueTree node) : GuiItem (b, std::move (node))
{
    assetSet = createAssetSet (AssetSet::roleA);
    assetSet->roleCaptions = Ids::Assets::backgroundRoles;

    registerColour ("label-background", juce::Label::backgroundColourId, "Background Colour", juce::Colour(),
                    "Colours");
    registerColour ("label-outline", juce::Label::outlineColourId, "Outline Colour", juce::Colour(), "Colours");
    registerColour (labelTextKey, juce::Label::textColourId, "Colour", juce::Colours::white, "Text");

    addAndMakeVisible (container);
}

TextItemComponent::~TextItemComponent() { masterReference.clear(); }

// In edit mode the hover and pressed states are held back, so moving the item with the mouse does
// not change its background image.
void TextItemComponent::paint (juce::Graphics& g)
{
    const bool editing = builder.isEditModeOn();
    const bool over = ! editing && isHighlighted();
    const bool down = ! editing && isMouseButtonDown (true);
    bool disabled = false;

    for (juce::Component* c = this; c != nullptr; c = c->getParentComponent())
        disabled = disabled || ! c->isEnabled();

    if (auto image = AssetSet::getButtonImage (*assetSet, over, down, false, disabled))
        image->draw (g, getLocalBounds().toFloat());

    drawDecorator (g, getLocalBounds());
}

void TextItemComponent::updateSettings()
{
    const auto value = getStyleProperty (valueKey, false);

    // Referring to the state's value links both ways: a change of that property shows in the
    // label, and text typed into the label is written to the property. A missing or empty name
    // leaves the label's text unlinked by this call.
    if (value.isString() && value.toString().isNotEmpty())
        container.valueLabel.getTextValue().referTo (getCanvasState().getPropertyAsValue (value.toString()));
}

// Without an image the whole client area is used. With one, the result is the largest centred
// rectangle of the image's proportions: a 50 by 50 image in a 200 by 100 area is scaled by the
// smaller of 4 and 2, giving 100 by 100. An asset without a drawable yields an empty area.
juce::Rectangle<int> TextItemComponent::getClientBounds() const
{
    const auto client = GuiItem::getClientBounds();
    auto asset = assetSet->getFirstRoleAsset();

    if (asset == nullptr)
        return client;

    if (asset->getDrawable() == nullptr)
        return {};

    const auto bounds = asset->getTransformedBounds().getSmallestIntegerContainer().toFloat();
    const auto w = bounds.getWidth(), h = bounds.getHeight();

    // An image without width or height is returned unscaled, as the scale below would divide by
    // zero.
    if (w <= std::numeric_limits<float>::min() || h <= std::numeric_limits<float>::min())
        return bounds.toNearestInt();

    const auto scale = juce::jmin ((float) client.getWidth() / w, (float) client.getHeight() / h);
    return juce::Rectangle<float> (w * scale, h * scale).withCentre (client.toFloat().getCentre()).toNearestInt();
}

void TextItemComponent::setEditMode (bool shouldEdit)
{
    GuiItem::setEditMode (shouldEdit);
    container.editMode = shouldEdit;
    // In edit mode clicks pass through the container and both labels to the item, so it can be
    // selected and moved, while the divider alone takes them. Outside edit mode this is reversed
    // and the divider lets the mouse through.
    container.setInterceptsMouseClicks (! shouldEdit, true);
    container.valueLabel.setInterceptsMouseClicks (! shouldEdit, ! shouldEdit);
    container.unitLabel.setInterceptsMouseClicks (! shouldEdit, ! shouldEdit);
    container.divider.setInterceptsMouseClicks (shouldEdit, false);

    if (shouldEdit)
    {
        if (container.controller != nullptr)
            container.controller->setEnabled (false);
    }
    else
    {
        // Dragging is not simply switched on again: the refresh reads the edit mode flag set above
        // and also respects the drag setting and an open text editor.
        container.updateControllerAndAttachment();
    }
}

void TextItemComponent::update (const juce::Identifier& property)
{
    const auto value = getStyleProperty (property, false);

    if (property == foleys::IDs::parameter)
        updateParameter (value.toString());
    else if (property == dragChangesValueKey)
    {
        // Absent, the setting is what the inspector offers: dragging changes the value.
        container.dragChangesValue = value.isVoid() ? true : (bool) value;
        container.updateControllerAndAttachment();
    }
    else if (updateAssetProperty (assetSet, property, value))
        return;
    else if (textFont.update (property) || unitFont.update (property))
        return;
    else if (property == unitSeparatedKey)
    {
        // Absent, the unit keeps its own label (the container's default), not the false an
        // empty value would read as.
        container.setUnitSeparated (value.isVoid() ? true : (bool) value);
    }
    else if (property == editableKey)
        updateEditable();
    else if (property == Ids::TextStyle::text)
        setText (value.toString());
    else if (property == ratioKey)
    {
        // A node without the key keeps the value share the inspector offers (0.75).
        container.ratio =
            value.isVoid() ? LabelContainer::defaultRatio : juce::jlimit (0.0f, 1.0f, (float) (double) value);
        container.updateLayout();
    }
}

void TextItemComponent::updateParameter (const juce::String& id)
{
    // An empty or unknown identifier unbinds the item. The refresh then drops the attachment, and
    // only after that can refreshText put the item's own text in the label, as it does nothing
    // while an attachment exists.
    container.parameter = id.isNotEmpty() ? getMagicState().getParameter (id) : nullptr;
    container.updateControllerAndAttachment();

    if (container.parameter == nullptr)
        refreshText();
}

void TextItemComponent::fontInfoChanged (FontInfo& info)
{
    auto apply = [this] (FontInfo& fi, juce::Label& label, float& size) {
        const auto font = fi.getFont ((float) label.getHeight());

        if (font != label.getFont())
        {
            label.setFont (font);
            label.repaint();
        }

        container.updateFontHeights();
        // A node that sets no size (the record reads 0) keeps the label's default, half its
        // height: a height of 0 would hide the text.
        size = fi.fontSize > 0.0f ? fi.fontSize : LabelContainer::defaultFontSize;
        // The heights are applied again because the stored size has just changed, and a share such
        // as 0.5 has to be turned into pixels for this label.
        container.updateFontHeights();

        if (label.getJustificationType().getFlags() != fi.justification)
        {
            label.setJustificationType (juce::Justification (fi.justification));
            label.repaint();
        }
    };

    if (&info == &textFont)
    {
        apply (textFont, container.valueLabel, container.valueFontSize);
        // The font record also holds the capitals setting, so a caption is written again to follow
        // it.
        refreshText();
    }
    else if (&info == &unitFont)
    {
        apply (unitFont, container.unitLabel, container.unitFontSize);
    }
}

juce::String TextItemComponent::getDisplayText() const
{
    return getStyleProperty (Ids::TextStyle::text, false).toString();
}

bool TextItemComponent::isHighlighted() const { return isMouseOver (true); }

void TextItemComponent::refreshText()
{
    // A caption being edited keeps the edit open (a label given a text drops its editor's
    // text): the confirmed text is written to the node and comes back from there.
    if (container.attachment != nullptr || container.valueLabel.isBeingEdited())
        return;

    auto text = getDisplayText();
    container.setValueText (textFont.allCaps ? text.toUpperCase() : text);
}

void TextItemComponent::setText (const juce::String& text)
{
    // A bound parameter owns the label, so a caption stored in the node must not overwrite its
    // value.
    if (container.attachment != nullptr)
        return;

    container.setValueText (textFont.allCaps ? text.toUpperCase() : text);
}

void TextItemComponent::updateEditable()
{
    const int e = (int) getStyleProperty (editableKey, false);

    // An absent setting reads as 0, which is none of the menu's choices, and is stored as -1,
    // meaning not editable. The label itself is not touched in this call.
    if (e == 0)
    {
        configNode.setProperty (editableKey, -1, nullptr);
        return;
    }

    auto& label = container.valueLabel;
    // A setting of 2 edits on a single click and 1 on a double click. The last argument keeps the
    // typed text when the editor loses focus, instead of discarding it.
    label.setEditable (e == 2, e == 1, false);
    const bool focusable = e == 1 || e == 2;
    label.setWantsKeyboardFocus (focusable);
    label.setFocusContainerType (focusable ? juce::Component::FocusContainerType::keyboardFocusContainer
                                           : juce::Component::FocusContainerType::none);
}

void TextItemComponent::mouseEnter (const juce::MouseEvent& e) { mouseEnteredPart (e); }
void TextItemComponent::mouseExit (const juce::MouseEvent& e) { mouseLeftPart (e); }

void TextItemComponent::mouseEnteredPart (const juce::MouseEvent& e)
{
    // Both the item and its container report entries, so this flag lets the base class see one
    // entry per visit, paired with one exit in mouseLeftPart.
    if (hoverShown)
        return;

    hoverShown = true;
    GuiItem::mouseEnter (e);
}

void TextItemComponent::mouseLeftPart (const juce::MouseEvent& e)
{
    // JUCE names the component the mouse went on to before it tells the old one it left.
    auto* now = e.source.getComponentUnderMouse();

    if (! hoverShown || (now != nullptr && (now == this || isParentOf (now))))
        return;

    hoverShown = false;
    GuiItem::mouseExit (e);
}

Quorvex::Platform::ValueAnimatorBuilder TextItemComponent::createAnimatorBuilder (bool highlighted)
{
    // With highlighting switched off, a default builder without duration or callback is returned.
    if (! (bool) getStyleProperty (highlightTextKey, false))
        return {};

    // Keys the node leaves out read as what the inspector offers: 250 ms, white.
    const auto time = getStyleProperty (highlightTimeKey, false);
    const auto duration = time.isVoid() ? 250.0 : (double) time;
    const auto colourOf = [this] (const juce::Identifier& key) {
        const auto text = getStyleProperty (key, false).toString();
        return text.isEmpty() ? juce::Colours::white : foleys::Stylesheet::parseColour (text);
    };
    const auto normal = colourOf (labelTextKey);
    const auto highlight = colourOf (highlightedColourKey);
    // The animation starts from the present amount, so reversing it halfway causes no jump: from
    // 0.4 towards 0, the midpoint t = 0.5 gives 0.4 + 0.5 * (0 - 0.4) = 0.2. The colours are
    // captured here as well, so a change of setting shows from the next animation on.
    const auto start = highlightAmount;
    const auto target = highlighted ? 1.0f : 0.0f;
    juce::WeakReference<TextItemComponent> weak (this);

    return Quorvex::Platform::ValueAnimatorBuilder().withDurationMs (duration).withValueChangedCallback (
        [weak, start, target, normal, highlight] (float t) {
            // The callback may outlive the item, in which case the weak reference is null and the
            // step does nothing.
            if (auto* item = weak.get())
            {
                item->highlightAmount = start + t * (target - start);
                item->container.setColour (juce::Label::textColourId,
                                           normal.interpolatedWith (highlight, item->highlightAmount));
            }
        });
}

//==============================================================================
void LabelComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    // The title and message placeholders of an alert template are filled in by the alert.
    const auto role = getStyleProperty (Ids::Alert::alertWindowRole, false).toString();

    if (role == Ids::Alert::alertWindowTitle.toString() || role == Ids::Alert::alertWindowMessage.toString())
        return;

    if (! builder.isEditModeOn())
    {
        TextItemComponent::mouseDoubleClick (e);
        return;
    }

    // Both callbacks stay installed after the edit: JUCE's label hides its editor (and runs
    // the hidden callback) before it takes the typed text and reports the change.
    container.onValueTextChanged = [this] {
        // Writing to the node makes the caption part of the canvas; no undo manager is passed, so
        // the edit adds no undo step here.
        configNode.setProperty (Ids::TextStyle::text, container.valueLabel.getText(), nullptr);
    };
    container.onEditorHidden = [this] { repaint(); };
    container.valueLabel.showEditor();
}

void LabelComponent::paintOverChildren (juce::Graphics& g)
{
    if (! (builder.isEditModeOn() && container.valueLabel.isBeingEdited()))
    {
        TextItemComponent::paintOverChildren (g);
        return;
    }

    juce::Path outline, dashed;
    outline.addRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
    const float dashes[] = { 4.0f, 4.0f };
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (juce::Colour (0xffd3d3d3));
    g.fillPath (dashed);
}

std::vector<foleys::SettableProperty> LabelComponent::getSettableProperties() const
{
    auto properties = GuiItem::getSettableProperties();
    properties.push_back (
        Property::make (configNode, Ids::TextStyle::text, Property::Text, {}, "Text", "Display Text"));
    append (properties, textFont.getSettableProperties ("Text", false));
    return properties;
}

std::function<juce::ValueTree()> LabelComponent::createTemplateNodeLambda (const juce::String&) const
{
    return [] {
        // The two zeros ask for a group that holds the text item alone, with no name label above
        // it and no value box below.
        juce::ValueTree node (Ids::ItemTypes::text);
        return createItemGroupTemplateNode (node, 0, 0);
    };
}

//==============================================================================
bool ValueBoxComponent::isHighlighted() const
{
    // The box also counts as highlighted while its text is being edited or while a linked
    // component is hovered over or pressed, so turning a connected slider lights up its value box.
    if (isMouseOver (true) || container.valueLabel.isBeingEdited())
        return true;

    for (auto* other : getLinkedComponents())
        if (other != nullptr && (other->isMouseOver (true) || other->isMouseButtonDown (true)))
            return true;

    return false;
}

void ValueBoxComponent::saveLabelContainerRatio() { configNode.setProperty (ratioKey, container.ratio, nullptr); }

bool ValueBoxComponent::canConnectTo (juce::Component* other) const
{
    return dynamic_cast<SliderComponent*> (other) != nullptr;
}

std::vector<foleys::SettableProperty> ValueBoxComponent::getSettableProperties() const
{
    auto properties = GuiItem::getSettableProperties();
    properties.push_back (parameterChoice (configNode, builder));
    append (properties, textFont.getSettableProperties ("Text", false));
    append (properties, unitFont.getSettableProperties ("Unit", false));
    properties.push_back (
        Property::make (configNode, dragChangesValueKey, Property::Toggle, true, "Text", "Drag changes value"));

    auto editable = Property::make (configNode, editableKey, Property::Choice, 1, "Text");
    // The numbers are the ones updateEditable tests for. Zero is not offered, because that is how
    // an absent setting reads there.
    editable.menuCreator =
        Menu::createLambda ({ { "Not Editable", -1 }, { "Single Click to Edit", 2 }, { "Double Click to Edit", 1 } },
                            (int) configNode.getProperty (editableKey, 1));
    properties.push_back (editable);

    properties.push_back (Property::make (configNode, disappearingKey, Property::Toggle, false, "Text"));
    properties.push_back (
        Property::make (configNode, ratioKey, Property::Number, LabelContainer::defaultRatio, "Text"));
    assetSet->addSettableProperties (properties, configNode);
    return properties;
}

//==============================================================================
void NameLabelComponent::updateParameter (const juce::String& id)
{
    // Only the identifier is kept and the container's parameter stays unset. No attachment or drag
    // slider is made, so the label shows the parameter's name and dragging on it changes nothing.
    parameterId = id;
    refreshText();
}

std::vector<foleys::SettableProperty> NameLabelComponent::getSettableProperties() const
{
    auto properties = GuiItem::getSettableProperties();
    properties.push_back (parameterChoice (configNode, builder));
    properties.push_back (Property::make (configNode, disappearingKey, Property::Toggle, false, "Text"));
    append (properties, textFont.getSettableProperties ("Text", true));
    properties.push_back (
        Property::make (configNode, highlightedColourKey, Property::Colour, "ffffffff", "Text", "Highlighted Colour"));
    properties.push_back (
        Property::make (configNode, highlightTextKey, Property::Toggle, false, "Text", "Highlight Text"));
    properties.push_back (
        Property::make (configNode, highlightTimeKey, Property::Number, 250, "Text", "Highlight Time"));
    assetSet->addSettableProperties (properties, configNode);
    return properties;
}

juce::String NameLabelComponent::getDisplayText() const
{
    // The name is looked up at each refresh rather than stored, and an identifier that matches no
    // parameter gives an empty label.
    if (auto* p = getMagicState().getParameter (parameterId))
        return p->getName (256);

    return {};
}

} // namespace Quorvex::TheOrlith
