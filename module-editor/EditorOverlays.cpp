/*
 * Draws panels that lie over a module editor and links two of them to the audio side: one renames
 * a send, the other picks a sidechain source. The base overlay owns the open or closed state, the
 * geometry and the painting; derived panels take their content box from it after its layout has
 * run. A choice in the source list goes to the sidechain input, whose listener callbacks update
 * both the list and the toggle's light. Callbacks arriving off the message thread are posted to it
 * through weak references, so a panel deleted in the meantime is skipped. Item ids in the combo
 * box and the array of source ids must stay in step.
 */
#include "module-editor/EditorOverlays.h"

#include "module-editor/CppFxModuleEditor.h"
#include "module-editor/look-and-feels/EditorArt.h"
#include "module-host/SidechainSource.h"

namespace Quorvex::FxRack
{

namespace
{
    // A null node and a node without a rack both count as not preparing, so callers needing a live
    // node still check for null themselves.
    bool pluginIsPreparing (FxModuleProcessor* node)
    {
        return node != nullptr && node->getRack() != nullptr && node->getRack()->isPluginPreparing();
    }

    // Builds a 22 by 43 capsule icon as SVG text. The outlined form is inset by 0.5 and is 21 by
    // 42, so its stroke of width 1 ends exactly on the icon's edge. The opacity applies to that
    // outline alone; a filled capsule is opaque.
    juce::String sidechainToggleIcon (bool filled, juce::Colour capsule, float capsuleOpacity, juce::Colour glyph,
                                      bool dot, juce::Colour dotColour)
    {
        // Leaves the alpha out, giving six hex digits, so a translucent colour would be drawn
        // opaque; transparency has to go through the separate opacity argument.
        const auto hex = [] (juce::Colour c) { return "#" + c.toDisplayString (false).toLowerCase(); };
        juce::String s;

        if (filled)
            s << "<rect width=\"22\" height=\"43\" rx=\"7\" fill=\"" << hex (capsule) << "\"/>";
        else
            s << "<rect x=\"0.5\" y=\"0.5\" width=\"21\" height=\"42\" rx=\"7\" fill=\"none\" stroke=\""
              << hex (capsule) << "\" stroke-opacity=\"" << capsuleOpacity << "\" stroke-width=\"1\"/>";

        s << "<rect x=\"9.5\" y=\"5\" width=\"3\" height=\"13\" fill=\"" << hex (glyph) << "\"/>"
          << "<rect x=\"12.5\" y=\"7\" width=\"3\" height=\"6\" fill=\"" << hex (glyph) << "\"/>"
          << "<circle cx=\"11\" cy=\"22.7\" r=\"3.25\" fill=\"none\" stroke=\"" << hex (glyph)
          << "\" stroke-width=\"3.5\"/>";

        if (dot)
            s << "<circle cx=\"11\" cy=\"35\" r=\"2\" fill=\"" << hex (dotColour) << "\"/>";

        return EditorArt::artRoot (22.0f, 43.0f, s);
    }

    // With a disc, the power symbol is black on the given colour; without one, ring and symbol
    // both take the colour. The ring's radius is 9.5 rather than 10 so that its stroke stays
    // inside the 20 by 20 area.
    juce::String powerIcon (bool disc, juce::Colour colour)
    {
        const auto c = "#" + colour.toDisplayString (false).toLowerCase();
        juce::String s;

        if (disc)
            s << "<circle cx=\"10\" cy=\"10\" r=\"10\" fill=\"" << c << "\"/>"
              << R"~(<path d="M6.5 6.5 A5 5 0 1 0 13.5 6.5" fill="none" stroke="#000000" stroke-width="1.6"/>)~"
              << R"~(<rect x="9.2" y="4" width="1.6" height="6" fill="#000000"/>)~";
        else
            s << "<circle cx=\"10\" cy=\"10\" r=\"9.5\" fill=\"none\" stroke=\"" << c << "\" stroke-width=\"1\"/>"
              << "<path d=\"M6.5 6.5 A5 5 0 1 0 13.5 6.5\" fill=\"none\" stroke=\"" << c << "\" stroke-width=\"1.6\"/>"
              << "<rect x=\"9.2\" y=\"4\" width=\"1.6\" height=\"6\" fill=\"" << c << "\"/>";

        return EditorArt::artRoot (20.0f, 20.0f, s);
    }

    std::unique_ptr<juce::Drawable> svg (const juce::String& text) { return EditorArt::drawableFromSvg (text); }
}

//==============================================================================
FxModuleEditorOverlay::FxModuleEditorOverlay (CppFxModuleEditor& e, bool withToggle)
    : editor (e),
      hasToggleButton (withToggle)
{
    // Starts closed: the panel itself ignores clicks so that they reach the editor below, while
    // the toggle, a child, still gets its own.
    setInterceptsMouseClicks (false, true);
    setAlwaysOnTop (true);
    setVisible (true);

    if (hasToggleButton)
    {
        addAndMakeVisible (toggleButton, -1);
        toggleButton.addListener (this);
    }
}

FxModuleEditorOverlay::~FxModuleEditorOverlay()
{
    toggleButton.removeListener (this);
    // The look-and-feel is declared after the button and would be destroyed before it, so the
    // button has to let go of it first.
    toggleButton.setLookAndFeel (nullptr);
    masterReference.clear();
    toggleLookAndFeel.reset();
}

// The state is refreshed for whichever button was clicked. A juce::ToggleButton flips its own
// state on a click, and this writes the computed state back over it. Derived panels can also
// listen to further buttons here without opening or closing the panel.
void FxModuleEditorOverlay::buttonClicked (juce::Button* button)
{
    if (button == &toggleButton)
        toggleShown();

    updateToggleButtonState();
}

void FxModuleEditorOverlay::updateToggleButtonState()
{
    // A notification would count as another click, reach buttonClicked and toggle the panel again.
    toggleButton.setToggleState (isShown, juce::dontSendNotification);
}

// Shows or hides the children as one group, whatever state each had before. A panel with a child
// that is visible only under some condition must apply that condition again afterwards, as the
// rename panel does for its OK button.
void FxModuleEditorOverlay::toggleShown()
{
    isShown = ! isShown;

    for (auto* child : getChildren())
        if (child != &toggleButton)
            child->setVisible (isShown);

    setInterceptsMouseClicks (isShown, true);
    repaint();
}

void FxModuleEditorOverlay::resized()
{
    const auto w = getWidth(), h = getHeight();

    if (hasToggleButton)
    {
        // The panel covers the layout area and the toggle gets the strip to its right. With a
        // width of 400 and a layout width of 360, the strip is 40 wide: the toggle is 58 high, 29
        // wide at an aspect ratio of 0.5, and starts at x = 363. If the layout area fills the
        // whole width, the strip is 0 and the toggle has no size.
        const auto c = juce::jmin (w, editor.layoutArea.getWidth());
        const auto s = (float) (w - c);
        panelArea = { 0, 0, c, h };

        // In the strip right of the editor's layout area: its meter column.
        const auto th = 1.45f * s;
        const auto tw = th * getToggleAspectRatio();
        toggleButton.setBounds ((int) ((float) c + 0.075f * s), (int) (0.03f * (float) h), (int) tw, (int) th);
    }
    else
    {
        panelArea = { 0, 0, w, h };
    }

    titleArea = { 0, (int) (0.04f * (float) h), w, (int) (0.19f * (float) h) };
}

// Valid only once the base resized() has set titleArea. At 400 by 300 the title ends at 69, so top
// is 74; the box is 240 wide (the cap, below 0.77 * 400 = 308) and 51 high. Its centre lies a
// tenth of the way down the remaining 226, at 96, which gives x = 80 and y = 71.
juce::Rectangle<int> FxModuleEditorOverlay::getContentBox() const
{
    const auto w = getWidth(), h = getHeight();
    const auto top = juce::jmin (h, titleArea.getBottom() + 5);
    const auto boxW = (int) juce::jmin (240.0f, 0.77f * (float) w);
    const auto boxH = (int) (0.17f * (float) h);
    const auto centreY = (int) ((float) (h - top) * 0.1f + (float) top);
    return { w / 2 - boxW / 2, centreY - boxH / 2, boxW, boxH };
}

float FxModuleEditorOverlay::getToggleAspectRatio() const
{
    if (toggleLookAndFeel == nullptr)
        return 1.0f;

    // Empty slots are passed over, since a look may be built without an icon for some states; the
    // first icon found decides, and one of zero height yields 1 instead of a division by zero.
    for (size_t i = 0; i < 4; ++i)
    {
        if (const auto& d = toggleLookAndFeel->drawables[i]; d != nullptr)
        {
            const auto b = DrawableButtonLAF::sourceAreaOf (*d);
            return b.getHeight() > 0.0f ? b.getWidth() / b.getHeight() : 1.0f;
        }
    }

    return 2.0f;
}

void FxModuleEditorOverlay::paint (juce::Graphics& g)
{
    if (! isShown)
        return;

    // The order of the two fills matters: half-opaque white first flattens the contrast below,
    // then about 70% dark grey dims it. Black underneath ends near 60 and white near 99 out of
    // 255, so the title stays readable over either.
    g.setColour (juce::Colour (0x80ffffff));
    g.fillRect (panelArea);
    g.setColour (juce::Colour (0xb21f1f1f));
    g.fillRect (panelArea);
    g.setFont (getInterBoldFont().withHeight (0.5f * (float) titleArea.getHeight()));
    g.setColour (juce::Colour (0xffd9d9d9));
    g.drawText (getTitle(), titleArea.toFloat(), juce::Justification::centred, true);
}

//==============================================================================
ForcedSendNameChangeOverlay::ForcedSendNameChangeOverlay (CppFxModuleEditor& e, extdsp_Send& s)
    : FxModuleEditorOverlay (e, false),
      send (s),
      forcedName (s.getName())
{
    // Without a toggle nothing would open this panel, so it starts open and takes the clicks that
    // the base constructor lets through.
    isShown = true;
    setInterceptsMouseClicks (true, true);
    addAndMakeVisible (nameEditor);
    nameEditor.onTextChange = [this] { updateOkButtonVisibility(); };
    addChildComponent (okButton);
    okButton.onClick = [this] { applySendName(); };
    updateOkButtonVisibility();
}

ForcedSendNameChangeOverlay::~ForcedSendNameChangeOverlay() = default;

// Runs on each text change and each time the panel is shown or hidden. The comparison is with the
// name the send had when this panel was built, not with its current one.
void ForcedSendNameChangeOverlay::updateOkButtonVisibility()
{
    const auto text = nameEditor.getText();
    okButton.setVisible (isShown && text.isNotEmpty() && text != forcedName);
}

void ForcedSendNameChangeOverlay::applySendName()
{
    // The rename reaches the editor, which may replace this overlay with a new one (a
    // name that carries the send's id again): hold a safe pointer across it.
    juce::Component::SafePointer<ForcedSendNameChangeOverlay> safeThis (this);
    send.setSendName (nameEditor.getText());

    if (safeThis != nullptr)
        setVisible (false);
}

void ForcedSendNameChangeOverlay::toggleShown()
{
    // The base call makes every child visible, OK button included, so its own condition has to be
    // applied after it.
    FxModuleEditorOverlay::toggleShown();
    updateOkButtonVisibility();
}

void ForcedSendNameChangeOverlay::resized()
{
    FxModuleEditorOverlay::resized();
    const auto w = getWidth(), h = getHeight();
    nameEditor.setBounds (getContentBox());
    const auto bh = (int) (0.17f * (float) h);
    const auto bw = (int) (0.17f * (float) h * 1.75f);
    // Centres the button about 10 pixels below the field's lower edge, so the two overlap. At 400
    // by 300 the field spans y = 71 to 122 and the button starts at 71 + 51 - 25 + 10 = 107. It
    // was added after the field and is therefore drawn on top.
    okButton.setBounds (w / 2 - bw / 2, nameEditor.getY() + nameEditor.getHeight() - bh / 2 + 10, bw, bh);
}

//==============================================================================
SidechainInputSelector::SidechainInputSelector (FxModuleProcessor& node, CppFxModuleEditor& editor)
    : processor (&node),
      enableButtonLookAndFeel (
          nullptr, svg (powerIcon (true, juce::Colour (0xffe61c24))), svg (powerIcon (true, juce::Colour (0xffba181b))),
          svg (powerIcon (false, juce::Colour (0xffba181b))), nullptr,
          svg (powerIcon (true, juce::Colour (0xff686868))), svg (powerIcon (true, juce::Colour (0xffff4d6d))),
          svg (powerIcon (false, juce::Colour (0xffff4d6d))))
{
    addAndMakeVisible (comboBox);
    comboBox.addListener (this);
    comboBox.setTooltip ("Select sidechain source");

    if (auto* input = getInput())
    {
        // Listening brings only later changes, so the present state is read once by hand. The list
        // comes first because a selection is looked up among its items.
        input->addListener (this);
        updateInputList();
        selectedSourceChanged ({ input->getSelectedSourceId(), {} });
    }

    auto record = CppFxModuleEditor::findModuleUiElement (editor.moduleUiInfo.elements, "enableSidechain");

    if (! record.isValid)
    {
        for (const auto& e : editor.moduleUiInfo.elements)
        {
            // Accepts the plain id, an id whose last path segment matches, such as
            // "comp/enableSidechain", or a matching name, but only on a toggle. The first match
            // wins.
            if (e.isValid
                && (e.id == "enableSidechain" || e.id.endsWith ("/enableSidechain") || e.name == "enableSidechain")
                && e.widgetKind == ModuleUiElementInfo::WidgetKind::toggle)
            {
                record = e;
                break;
            }
        }
    }

    if (record.isValid)
    {
        // The button is borrowed from the backend and moved into this component. When there is no
        // backend, or the element is not a juce::Button, the pointer stays null and the combo box
        // takes the full width.
        if (editor.backend != nullptr
            && (enableButton = dynamic_cast<juce::Button*> (editor.backend->getModuleUiElementComponent (record.id)))
                   != nullptr)
        {
            addAndMakeVisible (enableButton);
            enableButton->setLookAndFeel (&enableButtonLookAndFeel);
        }
    }
}

SidechainInputSelector::~SidechainInputSelector()
{
    comboBox.removeListener (this);

    if (auto* input = getInput())
        input->removeListener (this);

    // The look is a member of this selector, while the button is not deleted here and may live on,
    // so it must not keep pointing to the look.
    if (enableButton != nullptr)
        enableButton->setLookAndFeel (nullptr);

    masterReference.clear();
}

void SidechainInputSelector::resized()
{
    const auto w = getWidth(), h = getHeight();

    if (enableButton != nullptr)
    {
        // The button is a square at the right edge with a 1 pixel gap: at 240 by 51 it starts at
        // 189 and the combo box is 188 wide. When the width does not exceed the height, the button
        // takes everything and the combo box gets 0.
        const auto side = juce::jmin (w, h);
        enableButton->setBounds (w - side, 0, side, h);
        comboBox.setBounds (0, 0, w - side > 0 ? w - side - 1 : 0, h);
    }
    else
    {
        comboBox.setBounds (0, 0, w, h);
    }
}

// Rebuilds the items and their ids together, then restores the previous choice. Nothing in here
// notifies, so a rebuild never selects a source on the input. While the plugin is preparing, the
// old list stays as it is.
void SidechainInputSelector::updateInputList()
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        juce::WeakReference<SidechainInputSelector> weakThis (this);
        juce::MessageManager::callAsync ([weakThis] {
            if (auto* selector = weakThis.get())
                selector->updateInputList();
        });
        return;
    }

    if (processor == nullptr || pluginIsPreparing (processor.get()))
        return;

    auto* input = getInput();

    if (input == nullptr)
        return;

    // Clearing the combo box loses both the index and the text, so they are saved first.
    const auto rememberedIndex = comboBox.getSelectedItemIndex();
    const auto rememberedText = comboBox.getText();
    comboBox.clear (juce::dontSendNotification);
    itemSourceIds.clear();

    const auto sources = input->getAvailableSources();
    const auto externalId = KT::SidechainInputBuffer::getExternalSidechainId();

    if (! sources.empty() && sources.begin()->first == juce::Uuid::null())
    {
        // The item id is taken before the source id is added, so the first item has id 1 and its
        // source sits at index 0. Ids start at 1 because a combo box reserves 0 for no selection.
        // Separators take no id and show only when another item follows.
        comboBox.addItem ("No Input", itemSourceIds.size() + 1);
        itemSourceIds.add (juce::Uuid::null());
        comboBox.addSeparator();
    }

    if (sources.find (externalId) != sources.end())
    {
        comboBox.addItem ("Ext. Sidechain", itemSourceIds.size() + 1);
        itemSourceIds.add (externalId);
        comboBox.addSeparator();
    }

    for (const auto& [id, weakSource] : sources)
    {
        auto* source = weakSource.get();

        // Skips sources that have gone away and the two special ids, which were handled above.
        if (source == nullptr || id == juce::Uuid::null() || id == externalId)
            continue;

        int channels = 0;
        {
            // The source's lock is held just long enough to read the channel count, not while the
            // combo box is changed. Sources without channels are not offered.
            const juce::ScopedLock sl (source->lock);
            channels = source->buffer.getNumChannels();
        }

        if (channels > 0)
        {
            comboBox.addItem (source->getName(), itemSourceIds.size() + 1);
            itemSourceIds.add (id);
        }
    }

    for (int i = 0; i < comboBox.getNumItems(); ++i)
    {
        if (comboBox.getItemText (i) == rememberedText)
        {
            comboBox.setSelectedItemIndex (i, juce::dontSendNotification);
            return;
        }
    }

    // Reached when the old text is gone, for example after a rename: with the same entries in the
    // same order, the source is still at its old index. An index beyond a shorter list selects
    // nothing.
    comboBox.setSelectedItemIndex (rememberedIndex, juce::dontSendNotification);
}

void SidechainInputSelector::showSelection (const juce::Uuid& id)
{
    const auto index = itemSourceIds.indexOf (id);
    // An id that is not in the list gives item id 0, which clears the selection.
    comboBox.setSelectedId (index >= 0 ? index + 1 : 0, juce::dontSendNotification);
}

void SidechainInputSelector::selectedSourceChanged (const SidechainInput::SourceEntry& entry)
{
    if (processor == nullptr || pluginIsPreparing (processor.get()))
        return;

    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        juce::WeakReference<SidechainInputSelector> weakThis (this);
        // The id is copied because the entry is only a reference and may no longer exist when the
        // posted call runs.
        const auto id = entry.id;
        juce::MessageManager::callAsync ([weakThis, id] {
            if (auto* selector = weakThis.get())
                selector->showSelection (id);
        });
        return;
    }

    showSelection (entry.id);
}

void SidechainInputSelector::comboBoxChanged (juce::ComboBox*)
{
    auto* input = getInput();

    if (input == nullptr)
        return;

    // Each item keeps its source's id: names need not be unique, and "Ext. Sidechain" is
    // no source's name.
    const auto index = comboBox.getSelectedId() - 1;
    const auto sources = input->getAvailableSources();

    // An empty selection has id 0 and so gives index -1, which leaves the input unchanged.
    if (index < 0 || index >= itemSourceIds.size())
        return;

    const auto id = itemSourceIds.getUnchecked (index);
    const auto it = sources.find (id);
    // The source may have vanished since the list was built, so the id is checked against a fresh
    // map. The null id needs no live source behind it; any other id without one falls back to
    // null.
    input->selectSource (
        it != sources.end() && (id == juce::Uuid::null() || it->second != nullptr) ? id : juce::Uuid::null());
}

//==============================================================================
SidechainInputOverlay::SidechainToggleLAF::SidechainToggleLAF()
    : DrawableButtonLAF (
        nullptr, svg (sidechainToggleIcon (false, juce::Colours::black, 0.01f, juce::Colour (0xff737373), false, {})),
        svg (sidechainToggleIcon (false, juce::Colour (0xffa3a3a3), 1.0f, juce::Colour (0xff737373), false, {})),
        svg (sidechainToggleIcon (true, juce::Colour (0xffa3a3a3), 1.0f, juce::Colour (0xff323232), false, {})),
        nullptr,
        svg (sidechainToggleIcon (false, juce::Colours::black, 0.01f, juce::Colour (0xff21ef00), true,
                                  juce::Colour (0xff21ef00))),
        svg (sidechainToggleIcon (false, juce::Colour (0xff21ef00), 1.0f, juce::Colour (0xff21ef00), true,
                                  juce::Colour (0xff21ef00))),
        svg (sidechainToggleIcon (true, juce::Colour (0xff21ef00), 1.0f, juce::Colour (0xff272727), true,
                                  juce::Colour (0xff272727))))
{
}

SidechainInputOverlay::SidechainInputOverlay (FxModuleProcessor& node, CppFxModuleEditor& e)
    : FxModuleEditorOverlay (e, true),
      processor (node),
      selector (node, e)
{
    addChildComponent (selector);

    if (auto* input = node.getSidechainInput())
        input->addListener (this);

    // Clicks on the module's enable button arrive in buttonClicked, which then recomputes the
    // toggle's light without opening the panel.
    if (selector.enableButton != nullptr)
        selector.enableButton->addListener (this);

    toggleLookAndFeel = std::make_unique<SidechainToggleLAF>();
    toggleButton.setLookAndFeel (toggleLookAndFeel.get());
    toggleButton.setTooltip ("Show Sidechain Input Selector");
    toggleButton.setName ("Sidechain Input Selector");

    updateToggleButtonState();

    // Works the state out once more from the message loop, after the code that is building this
    // overlay has returned.
    juce::WeakReference<SidechainInputOverlay> weakThis (this);
    juce::MessageManager::callAsync ([weakThis] {
        if (auto* overlay = weakThis.get())
            overlay->updateToggleButtonState();
    });
}

SidechainInputOverlay::~SidechainInputOverlay()
{
    // The node is held by plain reference here, unlike the selector's weak one, so it must outlive
    // this overlay.
    if (auto* input = processor.getSidechainInput())
        input->removeListener (this);

    if (selector.enableButton != nullptr)
        selector.enableButton->removeListener (this);

    // This class has a weak-reference master of its own besides the base's, and clearing it turns
    // update calls still in the queue into no-ops.
    masterReference.clear();
}

void SidechainInputOverlay::resized()
{
    // The base call must come first, as the content box is worked out from the title area it sets.
    FxModuleEditorOverlay::resized();
    selector.setBounds (getContentBox());
}

// Here the toggle's state tells whether the sidechain is in use, not whether the panel is open. A
// selected source with the enable button off gives off; the same source in a module without that
// button gives on. While the plugin is preparing or without an input, the last state stays.
void SidechainInputOverlay::updateToggleButtonState()
{
    if (pluginIsPreparing (&processor))
        return;

    auto* input = processor.getSidechainInput();

    if (input == nullptr)
        return;

    // The input guards its selection with a lock of its own, never held while it renders.
    const auto selected = input->getSelectedSourceId();
    auto on = ! selected.isNull();

    if (on && selector.enableButton != nullptr)
        on = selector.enableButton->getToggleState();

    toggleButton.setToggleState (on, juce::dontSendNotification);
}

// The entry is ignored and the selection read again from the input, so a posted call shows the
// state at the time it runs.
void SidechainInputOverlay::selectedSourceChanged (const SidechainInput::SourceEntry&)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        return updateToggleButtonState();

    juce::WeakReference<SidechainInputOverlay> weakThis (this);
    juce::MessageManager::callAsync ([weakThis] {
        if (auto* overlay = weakThis.get())
            overlay->updateToggleButtonState();
    });
}

void SidechainInputOverlay::availableSourcesChanged (const SidechainInput::SourceMap& sources)
{
    // An empty entry will do, since only the refresh is wanted: a change in the sources may affect
    // the selection too.
    selectedSourceChanged ({});
    juce::ignoreUnused (sources);
}

} // namespace Quorvex::FxRack
