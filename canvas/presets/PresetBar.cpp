/*
 * Draws the preset bar and runs what opens from it: the preset browser, the questions and the file
 * chooser. Clicks go to the Presets object, which calls back through the bar's roles as its user
 * interface and its listener to open the browser, ask something or show a new name. The bar only
 * refers to the presets object and checks for null before each use, so it also works with none
 * attached. The browser and its overlay exist only while shown, as children of a host component
 * whose size the bar follows. Named images and the font come from the built-in resources, and a
 * missing one falls back or is left out.
 */
#include "canvas/presets/PresetBar.h"

#include "canvas/core/CanvasState.h"
#include "canvas/presets/PresetBrowser.h"
#include "core/Identifiers.h"
#include "data/BuiltInData.h"

namespace NubPresetMenu
{

namespace
{
    const juce::String presetBarKey ("PresetBar");

    /** The bar's typeface, made once per process from the built-in font. */
    juce::Typeface::Ptr getBarTypeface()
    {
        // The result is kept even when it is null, so a missing font is looked up once and
        // getBarFont then uses the default typeface each time.
        static const juce::Typeface::Ptr typeface = [] {
            int size = 0;
            const auto* data = getNamedResource (Quorvex::Ids::Fonts::robotoMedium.toRawUTF8(), size);
            return data != nullptr ? juce::Typeface::createSystemTypefaceFor (data, (size_t) size)
                                   : juce::Typeface::Ptr();
        }();

        return typeface;
    }

    void drawCentred (juce::Graphics& g, const juce::Drawable* image, juce::Rectangle<float> area, float opacity)
    {
        if (image != nullptr)
            image->drawWithin (g, area, juce::RectanglePlacement::centred, opacity);
    }

    using Quorvex::FxRack::AlertButtonRole;
    using Quorvex::FxRack::AlertWindowStyle;

    //==============================================================================
    /** The look of JUCE's own file chooser when it opens inside the editor: the colours,
        fonts and buttons of the alerts raised there, and its questions (a file that exists
        already) as those alerts. */
    class ChooserLook : public Quorvex::FxRack::AlertWindowLookAndFeelBase
    {
    public:
        explicit ChooserLook (AlertWindowStyle styleToUse) : style (std::move (styleToUse))
        {
            const auto& primary = style.getButtonColours (AlertButtonRole::primary);
            const auto& secondary = style.getButtonColours (AlertButtonRole::secondary);
            // The alpha is forced to 1 because the chooser's fields and lists are painted over
            // this colour; a translucent alert background would let the editor show through them.
            const auto background = style.backgroundColourBottom.withAlpha (1.0f);
            const auto field = background.interpolatedWith (juce::Colours::white, 0.05f);
            text = secondary.textNormal.withAlpha (1.0f);
            dimText = text.interpolatedWith (background, 0.4f);

            // The scheme takes its colours by position: window, widget and menu background,
            // outline, default text, default fill, highlighted text, highlighted fill, menu text.
            setColourScheme ({ background, field, background, secondary.borderNormal.withAlpha (1.0f), text,
                               primary.backgroundNormal, primary.textNormal, primary.backgroundNormal, text });

            if (auto typeface = style.messageFont.getTypefacePtr())
                setDefaultSansSerifTypeface (typeface);

            // Set after the colour scheme, since applying a scheme sets the look's standard
            // colours again and would overwrite these.
            for (auto [id, colour] :
                 { std::pair { (int) juce::ResizableWindow::backgroundColourId, background },
                   std::pair { (int) juce::ListBox::backgroundColourId, field },
                   std::pair { (int) juce::ListBox::outlineColourId, secondary.borderNormal },
                   std::pair { (int) juce::DirectoryContentsDisplayComponent::highlightColourId,
                               primary.backgroundNormal },
                   std::pair { (int) juce::DirectoryContentsDisplayComponent::textColourId, text },
                   std::pair { (int) juce::DirectoryContentsDisplayComponent::highlightedTextColourId,
                               primary.textNormal },
                   std::pair { (int) juce::FileBrowserComponent::currentPathBoxBackgroundColourId, field },
                   std::pair { (int) juce::FileBrowserComponent::currentPathBoxTextColourId, text },
                   std::pair { (int) juce::FileBrowserComponent::currentPathBoxArrowColourId, text },
                   std::pair { (int) juce::FileBrowserComponent::filenameBoxBackgroundColourId, field },
                   std::pair { (int) juce::FileBrowserComponent::filenameBoxTextColourId, text },
                   std::pair { (int) juce::TextEditor::focusedOutlineColourId, primary.backgroundNormal },
                   std::pair { (int) juce::TextEditor::highlightColourId, primary.backgroundNormal.withAlpha (0.4f) },
                   std::pair { (int) juce::CaretComponent::caretColourId, text },
                   std::pair { (int) juce::ScrollBar::thumbColourId, secondary.borderOver.withAlpha (1.0f) },
                   std::pair { (int) juce::Label::textColourId, text } })
                setColour (id, colour);

            // The questions it raises are this system's alerts, in the look of the editor's.
            setColour (juce::AlertWindow::backgroundColourId, style.backgroundColourBottom);
            setColour (juce::AlertWindow::outlineColourId, style.borderColour);
            setColour (juce::AlertWindow::textColourId, juce::Colour (AlertWindowStyle::titleTextColour));
        }

        juce::Font getTextButtonFont (juce::TextButton& button, int height) override
        {
            // Only the chooser's own buttons get the alert button style here; the other cases,
            // such as a button in an alert that the chooser raised, go to the base look.
            if (isChooserButton (button))
                return style.buttonFont;

            return AlertWindowLookAndFeelBase::getTextButtonFont (button, height);
        }

        void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& colour,
                                   bool highlighted, bool down) override
        {
            if (isChooserButton (button))
                Quorvex::FxRack::drawAlertButtonBackground (g, button, coloursOf (button), highlighted, down);
            else
                AlertWindowLookAndFeelBase::drawButtonBackground (g, button, colour, highlighted, down);
        }

        void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override
        {
            if (isChooserButton (button))
                Quorvex::FxRack::drawAlertButtonText (g, button, coloursOf (button), style.buttonFont, highlighted,
                                                      down);
            else
                AlertWindowLookAndFeelBase::drawButtonText (g, button, highlighted, down);
        }

        int getTextButtonWidthToFitText (juce::TextButton& button, int height) override
        {
            if (isChooserButton (button))
                return Quorvex::FxRack::getAlertButtonWidth (button.getButtonText(), style.buttonFont, 74);

            return AlertWindowLookAndFeelBase::getTextButtonWidthToFitText (button, height);
        }

        void fillResizableWindowBackground (juce::Graphics& g, int w, int h, const juce::BorderSize<int>&,
                                            juce::ResizableWindow& window) override
        {
            g.setColour (window.getBackgroundColour());
            // The corners outside the rounded shape stay unpainted, which is why chooseFile makes
            // the dialog non-opaque.
            g.fillRoundedRectangle (juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h), cornerRadius);
        }

        void drawResizableWindowBorder (juce::Graphics& g, int w, int h, const juce::BorderSize<int>&,
                                        juce::ResizableWindow&) override
        {
            // Framed as the alerts are, so that it stands out from the editor around it.
            const auto thickness = juce::jmax (1.0f, style.borderSize);
            g.setColour (style.borderColour.withAlpha (1.0f));
            // A stroke is centred on its path, so the path is moved in by half the thickness to
            // keep the whole line inside the window: a 2 pixel line runs 1 pixel in and covers
            // pixels 0 to 2.
            g.drawRoundedRectangle (
                juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h).reduced (thickness / 2.0f), cornerRadius,
                thickness);
        }

        static constexpr float cornerRadius = 8.0f;

        juce::AttributedString createFileChooserHeaderText (const juce::String& title,
                                                            const juce::String& instructions) override
        {
            juce::AttributedString header;
            header.setJustification (juce::Justification::centred);
            header.append (title, style.titleFont, juce::Colour (AlertWindowStyle::titleTextColour));

            if (instructions.isNotEmpty())
                header.append ("\n" + instructions, style.messageFont,
                               juce::Colour (AlertWindowStyle::messageTextColour));

            return header;
        }

        void drawFileBrowserRow (juce::Graphics& g, int width, int height, const juce::File&,
                                 const juce::String& filename, juce::Image* icon, const juce::String&,
                                 const juce::String&, bool isDirectory, bool isItemSelected, int,
                                 juce::DirectoryContentsDisplayComponent&) override
        {
            const auto& primary = style.getButtonColours (AlertButtonRole::primary);

            if (isItemSelected)
            {
                g.setColour (primary.backgroundNormal);
                g.fillRoundedRectangle (
                    juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height).reduced (1.0f), 3.0f);
            }

            // The icon is a square 6 pixels smaller than the row. A row 24 high and 200 wide gets
            // an 18 pixel icon at x 4, its text starts at 28 and has 168 pixels left after the
            // right margin of 4.
            const auto iconArea = juce::Rectangle<float> (4.0f, 3.0f, (float) height - 6.0f, (float) height - 6.0f);

            if (icon != nullptr && icon->isValid())
                g.drawImageWithin (*icon, (int) iconArea.getX(), (int) iconArea.getY(), (int) iconArea.getWidth(),
                                   (int) iconArea.getHeight(), juce::RectanglePlacement::centred, false);
            else if (auto* image = isDirectory ? getDefaultFolderImage() : getDefaultDocumentFileImage())
                image->drawWithin (g, iconArea, juce::RectanglePlacement::centred, isItemSelected ? 1.0f : 0.8f);

            g.setColour (isItemSelected ? primary.textNormal : (isDirectory ? dimText : text));
            g.setFont (style.messageFont);
            const auto textLeft = (int) iconArea.getRight() + 6;
            g.drawText (filename, textLeft, 0, juce::jmax (0, width - textLeft - 4), height,
                        juce::Justification::centredLeft, true);
        }

        AlertWindowStyle style;

    private:
        static bool isChooserButton (const juce::Button& button)
        {
            // The alert test comes in addition to the chooser test because an alert may itself sit
            // inside the chooser dialog.
            return button.findParentComponentOfClass<juce::AlertWindow>() == nullptr
                && button.findParentComponentOfClass<juce::FileChooserDialogBox>() != nullptr;
        }

        /** The chooser's action (Save, Open) is its primary button, Cancel the tertiary one and
            any other (New Folder) a secondary one. */
        const Quorvex::FxRack::AlertButtonColours& coloursOf (const juce::Button& button) const
        {
            const auto caption = button.getButtonText().trim().toLowerCase();
            // Save and Open are matched here, before the general classification, so that they get
            // the primary colours whatever role that would give them. The caption is trimmed and
            // lower-cased first, so " Open" matches too.
            const auto role = caption == "save" || caption == "open"
                                ? AlertButtonRole::primary
                                : Quorvex::FxRack::classifyAlertButton (caption, 1);
            return style.getButtonColours (role);
        }

        juce::Colour text, dimText;
    };
}

//==============================================================================
const char* getNamedResource (const char* name, int& size)
{
    // Cleared before the first return, so a caller that gets null also reads a size of 0.
    size = 0;

    if (name == nullptr || *name == 0)
        return nullptr;

    const auto* resource = Quorvex::BuiltInData::findCanvasResource (name);

    if (resource == nullptr)
        return nullptr;

    size = resource->size;
    // Points straight at the built-in data; nothing is copied, and the caller must not free it.
    return reinterpret_cast<const char*> (resource->data);
}

std::unique_ptr<juce::Drawable> createNamedDrawable (const char* name)
{
    int size = 0;
    const auto* data = getNamedResource (name, size);
    // An unknown name gives a null drawable. Painting code copes with that: drawCentred draws
    // nothing for null, and ArrowButton draws a text label in its place.
    return data != nullptr ? juce::Drawable::createFromImageData (data, (size_t) size) : nullptr;
}

//==============================================================================
PresetDialogs::~PresetDialogs() = default;

void PresetDialogs::askQuestion (const Presets::Ui::Question& question, juce::Component* parent,
                                 std::function<void (int)> onAnswer)
{
    // The preset questions ("Load Preset?", "Overwrite Preset?", "Replace Preset?") carry the
    // question icon, and with it the alerts' orange question frame, rather than the
    // information icon: each asks the user to choose.
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::QuestionIcon)
                       .withTitle (question.title)
                       .withMessage (question.message)
                       .withAssociatedComponent (parent);

    // withButton returns a changed copy and leaves the original alone, so the result has to be
    // assigned back. The buttons keep the order of the question.
    for (const auto& button : question.buttons)
        options = options.withButton (button);

    juce::AlertWindow::showAsync (options, [onAnswer] (int result) {
        if (onAnswer != nullptr)
            onAnswer (result);
    });
}

void PresetDialogs::chooseFile (const Presets::Ui::FileRequest& request, juce::Component* parent,
                                std::function<void (const juce::File&)> onChosen)
{
    // The chooser before the look it may use.
    chooser.reset();
    // Kept as a member because setLookAndFeel takes no ownership, and the dialog uses this look
    // for as long as it is open. It is made anew for each request, so it follows the style that
    // the parent provides at that time.
    chooserLook = std::make_unique<ChooserLook> (Quorvex::FxRack::findProvidedAlertWindowStyle (parent));
    // The chooser has to stay alive until its callback has run: destroying it closes the dialog. A
    // second request therefore replaces one that is still open.
    chooser = std::make_unique<juce::FileChooser> (request.title, request.startLocation, request.filePatterns, true,
                                                   false, parent);

    const int flags = request.forSaving
                        ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting
                        : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::filenameBoxIsReadOnly;

    // Cancelling also ends up here, with an empty juce::File, so onChosen must be ready for a file
    // that names nothing.
    chooser->launchAsync (flags, [onChosen] (const juce::FileChooser& fc) {
        if (onChosen != nullptr)
            onChosen (fc.getResult());
    });

    // Without a system dialog, JUCE's own opens as the parent's child: it takes the editor's
    // alert look and a size that fits the editor at any size.
    chooserDialog = nullptr;

    // The search comes after launchAsync because the dialog is added to the parent by that call.
    // With a system dialog there is no such child, chooserDialog stays null and the styling below
    // is skipped.
    if (parent != nullptr)
        for (auto* child : parent->getChildren())
            if (auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (child))
                chooserDialog = dialog;

    if (auto* dialog = chooserDialog.getComponent())
    {
        dialog->setLookAndFeel (chooserLook.get());
        // The cast holds because chooserLook was made as a ChooserLook a few lines above.
        dialog->setBackgroundColour (
            static_cast<ChooserLook&> (*chooserLook).style.backgroundColourBottom.withAlpha (1.0f));
        dialog->setOpaque (false); // rounded corners
        // The minimum of 300 gives way to a smaller parent: in an editor 250 pixels wide, the
        // least width is 250.
        dialog->setResizeLimits (juce::jmin (300, parent->getWidth()), juce::jmin (300, parent->getHeight()), 1200,
                                 1000);
        const auto area = parent->getLocalBounds().reduced (12);
        // At most 560 by 420, and never larger than the parent less 12 pixels on each side. A 1000
        // by 800 parent gives the full size; a 500 by 400 one gives 476 by 376.
        dialog->setBounds (
            area.withSizeKeepingCentre (juce::jmin (area.getWidth(), 560), juce::jmin (area.getHeight(), 420)));
    }
}

juce::FileChooserDialogBox* PresetDialogs::getOpenChooserDialog() const
{
    auto* dialog = chooserDialog.getComponent();
    // The pointer turns null by itself when the dialog is deleted; a dialog that still exists but
    // is hidden counts as closed.
    return dialog != nullptr && dialog->isShowing() ? dialog : nullptr;
}

void PresetDialogs::showFailure (const juce::String& title, const juce::String& message, juce::Component* parent)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton ("OK")
                                      .withAssociatedComponent (parent),
                                  nullptr);
}

//==============================================================================
PresetBoxButton::PresetBoxButton (const char* normalImageName, const char* hoverImageName, const juce::String& tooltip)
    : normalImage (createNamedDrawable (normalImageName)),
      hoverImage (createNamedDrawable (hoverImageName))
{
    setTooltip (tooltip);
}

void PresetBoxButton::mouseEnter (const juce::MouseEvent& e)
{
    isHovered = true;
    juce::ToggleButton::mouseEnter (e);
    repaint();
}

void PresetBoxButton::mouseExit (const juce::MouseEvent& e)
{
    isHovered = false;
    juce::ToggleButton::mouseExit (e);
    repaint();
}

void PresetBoxButton::paint (juce::Graphics& g)
{
    const juce::Drawable* image = normalImage.get();

    // The pressed image counts only if there is one. Without it, a pressed button goes on showing
    // its hover or normal image.
    if (isMouseButtonDown() && downImage != nullptr)
        image = downImage.get();
    else if (isHovered)
        image = hoverImage.get();

    // The same inset, a share of the height, is used on all four sides. The limits at 0 keep a
    // very narrow button from asking for a negative width.
    const auto inset = (float) getHeight() * imageInsetRatio;
    drawCentred (g, image,
                 { inset, inset, juce::jmax (0.0f, (float) getWidth() - 2.0f * inset),
                   juce::jmax (0.0f, (float) getHeight() - 2.0f * inset) },
                 1.0f);
}

//==============================================================================
ArrowButton::ArrowButton (int kindToUse) : juce::Button ("ArrowButton"), kind (kindToUse)
{
    if (kind == previousKind)
    {
        normalImage = createNamedDrawable ("PrevNormal_svg");
        overImage = createNamedDrawable ("PrevOver_svg");
        downImage = createNamedDrawable ("PrevDown_svg");
    }
    else if (kind == nextKind)
    {
        normalImage = createNamedDrawable ("NextNormal_svg");
        overImage = createNamedDrawable ("NextOver_svg");
        downImage = createNamedDrawable ("NextDown_svg");
    }
}

void ArrowButton::mouseEnter (const juce::MouseEvent& e)
{
    // A disabled button never starts to look hovered or pressed, but mouseExit and mouseUp clear
    // those flags without asking. A button disabled under the mouse therefore does not stay lit.
    if (isEnabled())
    {
        isHovered = true;
        juce::Button::mouseEnter (e);
    }

    repaint();
}

void ArrowButton::mouseExit (const juce::MouseEvent& e)
{
    isHovered = false;
    juce::Button::mouseExit (e);
    repaint();
}

void ArrowButton::mouseDown (const juce::MouseEvent& e)
{
    if (isEnabled())
        isDown = true;

    juce::Button::mouseDown (e);
    repaint();
}

void ArrowButton::mouseUp (const juce::MouseEvent& e)
{
    isDown = false;
    juce::Button::mouseUp (e);
    repaint();
}

void ArrowButton::paintButton (juce::Graphics& g, bool, bool)
{
    const juce::Drawable* images[] = { normalImage.get(), overImage.get(), downImage.get() };
    // Pressed wins over hovered, and hovered over normal. The flags are the button's own; the two
    // states passed to this method are not used.
    const auto* image = images[isDown ? 2 : (isHovered ? 1 : 0)];

    if (image != nullptr)
    {
        drawCentred (g, image, getLocalBounds().toFloat(), isEnabled() ? 1.0f : 0.35f);
        return;
    }

    static const char* labels[] = { "UD", "RD", "<", ">" };
    // The kind indexes the four labels, and the range check keeps any other kind from reading past
    // the table; it gets an empty label in its frame.
    const juce::String label = juce::isPositiveAndBelow (kind, 4) ? labels[kind] : "";

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (isDown ? 255 : (isHovered ? 128 : 64))));
    g.drawRect (getLocalBounds().toFloat(), 1.0f);
    g.setFont ((float) getHeight() * 0.6f);
    g.drawText (label, getLocalBounds(), juce::Justification::centred, true);
}

//==============================================================================
PresetBar::PresetBar() : dialogs (std::make_unique<PresetDialogs>())
{
    setAlwaysOnTop (true);

    // One button is made for each kind from 0 to 3, but only the previous and next ones are added
    // to the bar below.
    for (int kind = 0; kind < 4; ++kind)
        arrowButtons.add (new ArrowButton (kind));

    addAndMakeVisible (manageButton);
    addAndMakeVisible (saveButton);
    addAndMakeVisible (getPreviousButton());
    addAndMakeVisible (getNextButton());

    // Wraps an action so that the presets object is looked up at the moment of the click. The
    // handlers thus go on working after setPresets changes it, and do nothing while there is none.
    auto withPresets = [this] (auto action) {
        return [this, action] {
            if (auto* p = presets.get())
                action (*p);
        };
    };

    saveButton.onClick = withPresets ([] (Presets& p) { p.saveOverCurrentPreset (nullptr); });
    manageButton.onClick = withPresets ([] (Presets& p) { p.revealPresetFolder(); });
    getPreviousButton().onClick = withPresets ([] (Presets& p) { p.loadPreviousPreset(); });
    getNextButton().onClick = withPresets ([] (Presets& p) { p.loadNextPreset(); });
}

PresetBar::~PresetBar()
{
    // The browser goes first, as it was built with a reference to this bar, and this also takes
    // the bar off its host's listeners. Then the bar leaves the presets object, and last the weak
    // references to it are cleared, so that a late overlay click finds null.
    showBrowser (false);
    setPresets (nullptr);
    masterReference.clear();
}

PresetBar* PresetBar::findOrCreate (Quorvex::TheOrlith::CanvasState& state)
{
    auto* manager = state.getPresets();

    if (manager == nullptr)
        return nullptr;

    PresetBar* bar = nullptr;

    {
        // The lookup and the creation share one lock, so two callers cannot both find no bar and
        // make one each. The lock ends with this block, and setPresets, which calls into the
        // presets object, runs without it.
        const std::lock_guard<std::mutex> lock (state.getRegistryMutex());
        bar = state.getObject<PresetBar> (presetBarKey);

        if (bar == nullptr)
            bar = state.createOwnedObject<PresetBar> (presetBarKey);
    }

    if (bar != nullptr && bar->getPresets() != manager)
        bar->setPresets (manager);

    return bar;
}

void PresetBar::setPresets (Presets* presetsToUse)
{
    if (presets.get() == presetsToUse)
        return;

    if (auto* old = presets.get())
    {
        old->removeListener (this);

        // The interface is cleared only if it is still this bar; another one that has taken over
        // in the meantime stays in place.
        if (old->getUi() == this)
            old->setUi (nullptr);
    }

    presets = presetsToUse;

    if (auto* p = presets.get())
    {
        p->setUi (this);
        p->addListener (this);
    }
    else
    {
        currentPresetName = "PRESETS";
        repaint();
    }
}

void PresetBar::setDialogs (std::unique_ptr<PresetDialogs> newDialogs)
{
    // A null argument brings back the standard dialogs, so dialogs is never null and the methods
    // that use it need no check.
    dialogs = newDialogs != nullptr ? std::move (newDialogs) : std::make_unique<PresetDialogs>();
}

//==============================================================================
void PresetBar::resized()
{
    const int w = getWidth(), h = getHeight();
    // The gap between the parts is a fifth of the height. A bar of 300 by 30 has a gap of 6: the
    // next button starts at 270, the previous one at 234, and the box covers x 1 to 227 with a
    // height of 28.
    const float m = 0.2f * (float) h;
    boxBounds = { 0, 0, w, h };

    if (getPreviousButton().isVisible() || getNextButton().isVisible())
    {
        const int n = juce::jmin (w, h);
        getNextButton().setBounds (w - n, 0, n, h);

        // Each gap is limited to the width that is left, so a bar too narrow for its buttons
        // yields empty areas and not negative ones.
        const int g = (w - n) - juce::jmin (w - n, (int) m);
        const int p = juce::jmin (g, h);
        getPreviousButton().setBounds (g - p, 0, p, h);

        // The box is moved in by 1 pixel so that its outline is not cut off at the edge of the
        // bar.
        boxBounds = { 1, 1, juce::jmax (g - p - juce::jmin (g - p, (int) m) - 2, 0), juce::jmax (h - 2, 0) };
    }

    const int bx = boxBounds.getX(), by = boxBounds.getY(), bw = boxBounds.getWidth(), bh = boxBounds.getHeight();
    // Both buttons are squares as high as the box, one gap in from its ends. In the 300 by 30 bar
    // the manage button covers x 7 to 35 and the save button 193 to 221.
    manageButton.setBounds ((int) ((float) bx + 0.5f * (float) bh + m) - bh / 2, by, bh, bh);
    saveButton.setBounds ((int) ((float) (bx + bw) - 0.5f * (float) bh - m) - bh / 2, by, bh, bh);
}

juce::Font PresetBar::getBarFont (float height) const
{
    if (auto typeface = getBarTypeface())
        return juce::Font (typeface).withHeight (height);

    return juce::Font (height);
}

float PresetBar::getPresetNameHeight() const
{
    // Starts at 55 per cent of the bar's height, at most 23, and shrinks by 0.1 until the name
    // fits between the two buttons. A bar 30 high starts at 16.5; with a box 226 wide and buttons
    // of 28, the room is 226 - 56 - 25 = 145.
    auto height = juce::jmin (0.55f * (float) getHeight(), 23.0f);
    const auto room = (float) boxBounds.getWidth() - 2.0f * (float) saveButton.getWidth() - 25.0f;

    // A box too narrow for any name would lower the height for ever: stop at the minimum.
    while (height > minimumTextHeight && getBarFont (height).getStringWidthFloat (currentPresetName) > room)
        height = juce::jmax (minimumTextHeight, height - 0.1f);

    return height;
}

void PresetBar::paint (juce::Graphics& g)
{
    const auto corner = (float) juce::jmax (getHeight() - 4, 0) * 0.2f;
    const auto box = boxBounds.toFloat();

    // Opacity is limited to 0 to 1 before it becomes an 8-bit alpha, because a larger value would
    // wrap round in the cast. An opacity of 0.5 gives 128.
    const auto alpha = backgroundOpacity <= 0.0f
                         ? 0
                         : (backgroundOpacity >= 1.0f ? 255 : juce::roundToInt (backgroundOpacity * 255.0f));
    g.setColour (backgroundColour.withAlpha ((juce::uint8) alpha));
    g.fillRoundedRectangle (box, corner);

    g.setColour (outlineColour.withAlpha ((juce::uint8) (boxPressed ? 255 : (boxHovered ? 0xe6 : 0xbf))));
    g.drawRoundedRectangle (box, corner, 1.0f);

    g.setFont (getBarFont (getPresetNameHeight()));
    g.drawText (currentPresetName, getPresetNameArea(), juce::Justification::centred, true);
}

juce::Rectangle<int> PresetBar::getPresetNameArea() const
{
    // The name is drawn between the box's two buttons, not across the whole box, and a name
    // too long even at the lowest text height ends in an ellipsis: drawn across the box it
    // would run under the buttons. Symmetric about the box's centre, so that a name that
    // fits sits where it would across the whole box.
    const auto room = boxBounds.getWidth() - 2 * saveButton.getWidth() - 25;
    // The wider of the two sides is taken off both, which keeps the name centred; a hidden button
    // takes no space. In the 300 by 30 bar both sides need 34, leaving 158, so the room of 145
    // decides.
    const auto inset = juce::jmax (manageButton.isVisible() ? manageButton.getRight() - boxBounds.getX() : 0,
                                   saveButton.isVisible() ? boxBounds.getRight() - saveButton.getX() : 0);
    const auto width = juce::jmax (0, juce::jmin (room, boxBounds.getWidth() - 2 * inset));

    return boxBounds.withSizeKeepingCentre (width, boxBounds.getHeight());
}

void PresetBar::mouseMove (const juce::MouseEvent& e)
{
    boxHovered = boxBounds.contains (e.getPosition());
    repaint();
}

void PresetBar::mouseExit (const juce::MouseEvent&)
{
    boxHovered = false;
    repaint();
}

void PresetBar::mouseDown (const juce::MouseEvent& e)
{
    if (boxBounds.contains (e.getPosition()))
    {
        boxPressed = true;
        repaint();
    }
}

void PresetBar::mouseUp (const juce::MouseEvent& e)
{
    // Cleared wherever the mouse is let go, so that dragging out of the box cancels the click
    // without leaving the outline lit.
    boxPressed = false;

    // A click toggles: with no browser open it asks for one, otherwise it asks to close it. The
    // request goes through the presets object, so without one the click does nothing.
    if (boxBounds.contains (e.getPosition()))
        if (auto* p = presets.get())
            p->showPresetBrowser (browser == nullptr);

    repaint();
}

void PresetBar::componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized)
{
    // A host that changes size (a resized editor) needs the browser placed again too.
    if (&component == getBrowserHost() && (wasMoved || wasResized) && browser != nullptr)
        placeBrowser();
}

//==============================================================================
juce::Component* PresetBar::getBrowserHost() const
{
    // A host set by the owner comes first. If none is set, or it has been deleted, the bar's own
    // parent holds the browser.
    if (auto* host = browserHost.getComponent())
        return host;

    return getParentComponent();
}

void PresetBar::placeBrowser()
{
    auto* host = getBrowserHost();

    if (browser == nullptr || host == nullptr || ! browser->isVisible())
        return;

    // browserTop is read in one of three coordinate systems: that of the bar's parent when it is
    // relative to a visible bar, that of the reference component if there is one, or else the
    // host's own. The first two are converted to the host's.
    int top = browserTop;

    if (browserTopRelativeToBar && isVisible())
    {
        if (auto* parent = getParentComponent())
            top = host->getLocalPoint (parent, juce::Point<int> (0, browserTop)).y;
    }
    else if (auto* reference = browserTopReference.getComponent())
    {
        top = host->getLocalPoint (reference, juce::Point<int> (0, browserTop)).y;
    }

    // A top below the host's end is pulled up to it, so the area has no height instead of a
    // negative one: 650 in a host 600 high becomes 600.
    top = juce::jmin (top, host->getHeight());
    const juce::Rectangle<int> area (0, top, host->getWidth(), host->getHeight() - top);

    if (browserOverlay != nullptr)
        browserOverlay->setBounds (area);

    // setBounds does not call resized when nothing changes, yet the number of visible rows may
    // have changed, as when a folder was opened. The layout is then asked for directly.
    if (browser->getBounds() == area)
        browser->resized();
    else
        browser->setBounds (area);
}

juce::Rectangle<int> PresetBar::getBrowserPanelArea (const PresetBrowser::Browser& b) const
{
    auto* host = b.getParentComponent();
    // The callback gives the anchor in the host's coordinates. Without a callback or a host, the
    // anchor is empty and the panel fills the whole browser.
    const auto anchor = host != nullptr && browserAnchor != nullptr ? browserAnchor (*host) : juce::Rectangle<int>();

    if (anchor.isEmpty())
        return b.getLocalBounds();

    // Under the anchor, as wide as it; as high as the rows and the panel's frame need, but
    // never past the host's bottom (less a margin).
    constexpr int margin = 8;
    const auto rows = (int) (20.0f * browserScale) * b.container.countVisibleRows();
    const auto wanted = PresetBrowser::Browser::headerHeight + rows + 2 * PresetBrowser::Browser::panelPadding;
    // Subtracting the browser's own position turns the anchor into browser coordinates, and the
    // limits keep the panel inside. In a browser 800 wide at x 0, an anchor 300 wide at 600 gives
    // a panel at 500.
    const auto x = juce::jlimit (0, juce::jmax (0, b.getWidth() - anchor.getWidth()), anchor.getX() - b.getX());

    return { x, 0, juce::jmin (anchor.getWidth(), b.getWidth()),
             juce::jmax (0, juce::jmin (wanted, b.getHeight() - margin)) };
}

void PresetBar::layoutElements (PresetBrowser::ElementContainer& container, PresetBrowser::Element* element,
                                juce::Rectangle<int>& area) const
{
    // A null element stands for the top level. The calls for open folders share one area by
    // reference, so their children take space directly under them and the rows that follow move
    // down.
    const auto& rows = element != nullptr ? element->children : container.getTopLevelElements();

    for (auto* row : rows)
    {
        // Rows shrink to the height that is left. With a scale of 1 and an area 50 high, the rows
        // get 20, 20 and 10, and any further ones 0.
        const int rowHeight = juce::jmin (area.getHeight(), (int) (20.0f * browserScale));
        row->setBounds (area.getX(), area.getY(), area.getWidth(), rowHeight);
        area.removeFromTop (rowHeight);
        row->repaint();

        if (row->isFolder())
        {
            if (row->isOpen())
            {
                layoutElements (container, row, area);
            }
            else
            {
                // Children of a closed folder are laid out in an empty area, which gives them and
                // everything below them no size. Skipping them would leave them at their old
                // places, on top of other rows.
                juce::Rectangle<int> nowhere;
                layoutElements (container, row, nowhere);
            }
        }
    }
}

void PresetBar::revealPresetInBrowser (PresetBrowser::Browser& b, const juce::File& file)
{
    auto& container = b.container;
    const bool openedAny = container.getTree().reveal (file);

    // The layout has to come before the row is looked up below, because opening folders moves the
    // rows and the scrolling uses their new positions.
    juce::Rectangle<int> area (0, 0, container.getWidth(), container.getHeight());
    layoutElements (container, nullptr, area);

    // More visible rows can make the panel higher, so the browser is placed again if a folder was
    // opened.
    if (openedAny)
        placeBrowser();

    if (auto* element = container.findElement (file))
    {
        const int top = element->getY(), bottom = element->getBottom();
        const int visible = b.viewport.getViewHeight();
        const auto position = b.viewport.getViewPosition();

        // Scrolls only as far as needed, and not at all for a row already in view. With 200 pixels
        // visible from 100 on, a row from 320 to 340 moves the view to 140, and one from 60 to 80
        // moves it to 60.
        if (bottom > position.y + visible)
            b.viewport.setViewPosition (position.x, bottom - visible);
        else if (top < position.y)
            b.viewport.setViewPosition (position.x, top);
    }
}

//==============================================================================
juce::Component* PresetBar::getDialogParent() const
{
    if (auto* parent = alertParent.getComponent())
        return parent;

    // Null when the bar is not inside an editor; the dialogs then open without a parent.
    return findParentComponentOfClass<juce::AudioProcessorEditor>();
}

void PresetBar::askQuestion (const Question& question, std::function<void (int)> onAnswer)
{
    dialogs->askQuestion (question, getDialogParent(), std::move (onAnswer));
}

void PresetBar::chooseFile (const FileRequest& request, std::function<void (const juce::File&)> onChosen)
{
    dialogs->chooseFile (request, getDialogParent(), std::move (onChosen));
}

void PresetBar::showFailure (const juce::String& title, const juce::String& message)
{
    dialogs->showFailure (title, message, getDialogParent());
}

void PresetBar::showBrowser (bool show)
{
    if (! show)
    {
        // The listener is taken off the host it was added to, which is remembered separately
        // because getBrowserHost may name another component by now.
        if (auto* host = listenedHost.getComponent())
            host->removeComponentListener (this);

        listenedHost = nullptr;
        browser.reset();
        browserOverlay.reset();
        return;
    }

    auto* host = getBrowserHost();

    if (host == nullptr)
        return;

    // Opening again while a browser is shown may lead to a different host, so the old one is left
    // before the new one is joined.
    if (auto* previous = listenedHost.getComponent())
        previous->removeComponentListener (this);

    host->addComponentListener (this);
    listenedHost = host;

    auto overlay = std::make_unique<PresetsBgOverlay>();
    // The click holds only a weak reference to the bar and closes the browser through the presets
    // object, as a click on the box does.
    overlay->onClick = [weakThis = juce::WeakReference<PresetBar> (this)] {
        if (auto* self = weakThis.get())
            if (auto* p = self->presets.get())
                p->showPresetBrowser (false);
    };
    browserOverlay = std::move (overlay);

    browserStyle = Quorvex::FxRack::findProvidedAlertWindowStyle (host);
    auto newBrowser = std::make_unique<PresetBrowser::Browser> (*this);
    newBrowser->container.rebuild();
    browser = std::move (newBrowser);

    // Both are always on top, so their order among themselves comes from the order they are added
    // in: the overlay first, then the browser above it, which thus gets its own clicks.
    browserOverlay->setAlwaysOnTop (true);
    browser->setAlwaysOnTop (true);
    host->addAndMakeVisible (*browserOverlay);
    host->addAndMakeVisible (*browser);
    // Placed only now, because placeBrowser returns at once for a browser that is not visible yet.
    placeBrowser();

    // The browser opens on the preset that is loaded, its folders opened and its row in view,
    // so the user sees at once which one it is.
    if (auto* p = presets.get())
        if (const auto current = p->getCurrentPresetFile(); current.existsAsFile())
            revealPresetInBrowser (*browser, current);
}

void PresetBar::presetListRefreshed()
{
    // A closed browser needs no update, since showBrowser builds a new one and fills it on each
    // opening.
    if (browser != nullptr)
        browser->container.rebuild();
}

void PresetBar::presetShown (const juce::File& file)
{
    if (browser != nullptr)
        revealPresetInBrowser (*browser, file);

    // What holds the bar lays itself out again for the new name.
    if (auto* parent = getParentComponent())
        parent->resized();

    repaint();
}

void PresetBar::currentPresetNameChanged (const juce::String& name)
{
    // The name is only stored here. Its text height and area are worked out on each paint, so a
    // longer name shrinks without a new layout of the bar.
    currentPresetName = name;
    repaint();
}

} // namespace NubPresetMenu
