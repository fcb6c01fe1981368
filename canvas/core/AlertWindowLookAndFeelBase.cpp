/*
 * Builds and paints the rack's message boxes in place of JUCE's own. createAlertWindow takes a
 * style from the component the box is raised for, creates a TemplateAlertWindow around a copy of
 * it, adds the buttons and then sizes the window. Layout and painting are separate: texts and
 * buttons are placed when the size or the look-and-feel changes, and paint only draws what was
 * placed. Button drawing goes from the button to its window, its style and the role its caption
 * and position give it. Alert windows of another class get the default style through drawAlertBox,
 * and buttons outside an alert window are left to LookAndFeel_V4.
 */
#include "canvas/core/AlertWindowLookAndFeelBase.h"
#include "core/Identifiers.h"

#include "data/BuiltInData.h"
#include "platform/TypefaceFromMemory.h"

#include <cmath>

namespace Quorvex::FxRack
{

namespace
{
    constexpr juce::uint32 warningRed = 0xfff50021;
    // Strokes are centred on their path, so the circles below are inset by half of this to stay
    // inside their area.
    constexpr float iconStroke = 2.78431f;

    /** A button's caption keeps this far from its left and right edges. */
    constexpr int buttonTextInset = 10;

    /** What a button needs beyond its caption's width: both insets and a little air, so that
        the whole caption is drawn and never shortened with an ellipsis. A width of caption
        + 16 (less than the two insets) would cut up to 4 pixels of a long caption off, so a
        button grows past its least width (74, or 80 when primary) for a caption wider than
        50 pixels (56 when primary) rather than 58 (64). */
    constexpr int buttonTextRoom = 2 * buttonTextInset + 4;

    // Gives null when the resource is not found; createAlertFont then falls back to a font made
    // from height and style flags alone.
    juce::Typeface::Ptr typefaceFromResource (const char* name)
    {
        if (const auto* resource = BuiltInData::findCanvasResource (name))
            return Platform::createTypefaceFromMemory (resource->data, (size_t) resource->size);

        return nullptr;
    }

    // The icon stays owned by the static below, so callers must not delete it. It can be null, and
    // drawAlertIcon then draws a shape of its own. A name other than "question" gives the warning
    // icon.
    const juce::Drawable* builtInIcon (const char* name)
    {
        struct Icons
        {
            Icons()
            {
                for (auto [resourceName, target] : { std::pair { "AlertIcon_Question_svg", &question },
                                                     std::pair { "AlertIcon_Warning_svg", &warning } })
                    if (const auto* resource = BuiltInData::findCanvasResource (resourceName))
                        *target = juce::Drawable::createFromImageData (resource->data, (size_t) resource->size);
            }

            std::unique_ptr<juce::Drawable> question, warning;
        };

        // The images are parsed once, on the first call, and kept for the rest of the run.
        static const Icons icons;
        return juce::String (name) == "question" ? icons.question.get() : icons.warning.get();
    }

    /** Half-to-even rounding (the default floating-point rounding mode). */
    double roundEven (double value) { return std::nearbyint (value); }

    juce::Colour dimmed (juce::Colour colour, bool disabled)
    {
        if (! disabled)
            return colour;

        // Scales the colour's own alpha rather than setting one, so faint colours stay fainter
        // than solid ones: 255 becomes 115 (114.75 rounded) and 36 becomes 16 (16.2 rounded).
        return colour.withAlpha (
            (juce::uint8) juce::jmin (255, (int) std::nearbyint ((float) colour.getAlpha() * 0.45f)));
    }

    bool isDisabledAnywhere (const juce::Component& c)
    {
        for (auto* p = &c; p != nullptr; p = p->getParentComponent())
            if (! p->isEnabled())
                return true;

        return false;
    }

    // The search starts at the component's parent, so an alert window passed in itself gives null
    // unless it sits inside another one.
    juce::AlertWindow* findAlertWindow (const juce::Component& component)
    {
        return component.findParentComponentOfClass<juce::AlertWindow>();
    }

    // Used for measuring as well as for drawing, so a text wraps the same way in both as long as
    // the same font and width are passed.
    juce::TextLayout layoutText (const juce::String& text, const juce::Font& font, juce::Colour colour,
                                 juce::Justification justification, float width)
    {
        juce::AttributedString attributed;
        attributed.setJustification (justification);
        attributed.append (text, font, colour);
        juce::TextLayout layout;
        layout.createLayout (attributed, width);
        return layout;
    }

    //==============================================================================
    /** The alert window the look-and-feel creates: a fixed-width box laid out and painted from
        its own copy of a style; it cannot be dragged and is shown at the scale of the
        component it was raised for. */
    class TemplateAlertWindow : public juce::AlertWindow
    {
    public:
        // The box is painted one pixel in from each edge, which makes it 268 wide.
        static constexpr int windowWidth = 270;
        // The least height updateSizeAndLayout arrives at: 104 for the texts plus 63 for the rest.
        static constexpr int minimumHeight = 167;
        static constexpr float iconSize = 44.549f;
        // Twice the icon's width with 10 on each side: 2 * (44.549 + 20). The title loses as much
        // room on the right as the icon takes on the left, and so stays centred in the window.
        static constexpr float iconTitleInset = 129.098f;

        TemplateAlertWindow (const juce::String& titleToUse, const juce::String& messageToUse,
                             juce::MessageBoxIconType iconType, juce::Component* associatedComponent,
                             AlertWindowStyle styleToUse, juce::LookAndFeel& lookAndFeel)
            : juce::AlertWindow (titleToUse, messageToUse, iconType, associatedComponent),
              title (titleToUse),
              message (messageToUse),
              scale (scaleFor (associatedComponent)),
              style (std::move (styleToUse)),
              initialised (true)
        {
            setOpaque (false);
            setBufferedToImage (true);
            setColour (backgroundColourId, style.backgroundColourBottom);
            setColour (outlineColourId, style.borderColour);
            setColour (textColourId, juce::Colour (AlertWindowStyle::titleTextColour));
            // Must come last: it calls lookAndFeelChanged, which sizes and lays out the window
            // from the style and texts set above.
            setLookAndFeel (&lookAndFeel);
        }

        // Detaches the look-and-feel while the members are still alive, because the change runs
        // lookAndFeelChanged and with it a whole layout.
        ~TemplateAlertWindow() override { setLookAndFeel (nullptr); }

        const AlertWindowStyle& getStyle() const noexcept { return style; }

        /** The button's position in the order the buttons were added; -1 when not one of them. */
        int getButtonIndex (const juce::Component* button) const
        {
            for (size_t i = 0; i < styledButtons.size(); ++i)
                if (styledButtons[i] == button)
                    return (int) i;

            return -1;
        }

        // Adds a button through JUCE, then finds it among the children and records it. The order
        // of the calls matters: it gives each button its index, which decides the role of captions
        // that classifyAlertButton does not know, and its place in the row.
        void addStyledButton (const juce::String& text, int returnValue, const juce::KeyPress& key1 = {},
                              const juce::KeyPress& key2 = {})
        {
            addButton (text, returnValue, key1, key2);

            // JUCE inserts each new button at the back of the children.
            juce::TextButton* added = nullptr;

            // The new button is found by elimination, not by its place among the children, since
            // layoutButtons reorders them with toFront.
            for (auto* child : getChildren())
                if (auto* b = dynamic_cast<juce::TextButton*> (child))
                    if (std::find (styledButtons.begin(), styledButtons.end(), b) == styledButtons.end())
                        added = b;

            if (added == nullptr)
                return;

            // Recorded before it is classified, so its index is the new size less one: the first
            // button gets 0.
            styledButtons.push_back (added);
            const auto role = classifyAlertButton (added->getButtonText(), (int) styledButtons.size() - 1);
            const auto textColour = AlertWindowStyle::defaultButtonColours (role).textNormal;
            added->setColour (juce::TextButton::textColourOffId, textColour);
            added->setColour (juce::TextButton::textColourOnId, textColour);
            added->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        }

        // The height of the strip the title is centred in, at least as high as the icon, or 18
        // without one. An empty title still takes that least height. The widths must match those
        // in layoutTexts: for a box of 268 they are 138.902 beside an icon and 232 without.
        static float measureTitleHeight (const juce::String& text, float width, bool hasIcon, const juce::Font& font)
        {
            float measure = 0.0f;

            if (text.isNotEmpty())
            {
                const auto layoutWidth = juce::jmax (1.0f, hasIcon ? juce::jmax (1.0f, width - iconTitleInset)
                                                                   : juce::jmax (0.0f, width - 36.0f));
                measure = layoutText (text, font, juce::Colour (AlertWindowStyle::titleTextColour),
                                      juce::Justification::centred, layoutWidth)
                              .getHeight();
            }

            return juce::jmax (measure, hasIcon ? iconSize : 18.0f);
        }

        // Derives the window's height from the texts, then places everything. With an icon, a
        // one-line title and a message 100.2 high, t is 44.549 and m is 100.2, so h is 101 + 65 =
        // 166 and the window 229 high. layoutTexts then has 166 - 44.549 - 20 = 101.451 for the
        // message, enough for its 100.2.
        void updateSizeAndLayout()
        {
            const auto t = measureTitleHeight (title, 268.0f, hasIcon(), style.titleFont);
            const auto m = message.isEmpty() ? 0.0f
                                             : layoutText (message, style.messageFont,
                                                           juce::Colour (AlertWindowStyle::messageTextColour),
                                                           juce::Justification::topLeft, 232.0f)
                                                   .getHeight();
            auto h = (int) std::ceil (m) + (int) roundEven ((double) t + 20.0);

            // Short texts share one height: anything below 105 becomes 104 and gives a window of
            // 167, while 105 is kept and gives 168.
            if (h < 105)
                h = 104;

            const auto newHeight = h + 63;

            // Grows or shrinks about the centre: going from 167 to 229 high moves the top up by
            // 31.
            if (getWidth() != windowWidth || getHeight() != newHeight)
                setBounds (getX() + (getWidth() - windowWidth) / 2, getY() + (getHeight() - newHeight) / 2, windowWidth,
                           newHeight);

            // Needed even though setBounds leads to resized: when the size has not changed no
            // resize happens, yet the style or the buttons may have.
            layoutTexts();
            layoutButtons();
        }

        void mouseDown (const juce::MouseEvent&) override {}
        void mouseDrag (const juce::MouseEvent&) override {}

        // The component's scale is read once, in the constructor, so a window already showing does
        // not follow later changes to it.
        float getDesktopScaleFactor() const override
        {
            return scale * juce::Desktop::getInstance().getGlobalScaleFactor();
        }

        // Replaces the base class's handling without calling it. The window has to stay
        // non-opaque, as the margin around the box is never painted.
        void lookAndFeelChanged() override
        {
            setUsingNativeTitleBar (false);

            if (isOpaque())
                setOpaque (false);

            setDropShadowEnabled (false);

            // The base class lays itself out from here while it is still being built.
            if (initialised)
                updateSizeAndLayout();
        }

        // Relies on layoutTexts having filled the layouts and bounds; nothing is measured here.
        // The icon sits 10 pixels in from the box's top left corner, which is at 1, 1.
        void paint (juce::Graphics& g) override
        {
            drawAlertBackground (g, style, { 1.0f, 1.0f, boxWidth(), boxHeight() });

            if (hasIcon())
                drawAlertIcon (g, getAlertType(), { 11.0f, 11.0f, iconSize, iconSize }, &style, 24.0f);

            if (title.isNotEmpty())
                titleLayout.draw (g, titleBounds);

            if (message.isNotEmpty())
                messageLayout.draw (g, messageBounds);
        }

        // Only places things within the size given. Calling updateSizeAndLayout from here would
        // set the bounds in the middle of a bounds change.
        void resized() override
        {
            if (! initialised)
                return;

            layoutTexts();
            layoutButtons();
        }

    private:
        // Falls back to 1 for no component and for a scale that is zero, negative or not finite,
        // since the window's desktop scale is multiplied by it.
        static float scaleFor (juce::Component* component)
        {
            if (component == nullptr)
                return 1.0f;

            const auto s = juce::Component::getApproximateScaleFactorForComponent (component);
            return std::isfinite (s) && s > 0.0f ? s : 1.0f;
        }

        bool hasIcon() const { return getAlertType() != juce::MessageBoxIconType::NoIcon; }
        // The box never counts as smaller than 268 by 165, so the layout works with sensible sizes
        // even before the window has its final one.
        float boxWidth() const { return juce::jmax ((float) getWidth() - 2.0f, 268.0f); }
        float boxHeight() const { return juce::jmax ((float) getHeight() - 2.0f, (float) (minimumHeight - 2)); }

        void layoutTexts()
        {
            // Cleared first, so that a text that is empty leaves no old layout or bounds behind.
            titleLayout = {};
            messageLayout = {};
            titleBounds = {};
            messageBounds = {};

            const auto W = boxWidth(), H = boxHeight();
            const auto icon = hasIcon();
            // Measured again at the box's width. At 268 this is the same call updateSizeAndLayout
            // makes, so the title strip has the height the window was sized for.
            const auto t = measureTitleHeight (title, (float) juce::roundToInt (W), icon, style.titleFont);

            if (title.isNotEmpty())
            {
                const auto tw = icon ? juce::jmax (1.0f, W - iconTitleInset) : juce::jmax (0.0f, W - 36.0f);
                titleLayout = layoutText (title, style.titleFont, juce::Colour (AlertWindowStyle::titleTextColour),
                                          juce::Justification::centred, tw);
                const auto lh = titleLayout.getHeight();
                // Beside an icon the title starts at 11 + 44.549 + 10 = 65.549, without one 18
                // inside the box. It is centred in the strip of height t: with t at 44.549 and a
                // title 14.549 high, its top is 11 + 15 = 26.
                titleBounds = { icon ? 65.549f : 19.0f, 11.0f + (t - lh) / 2.0f, tw, lh };
            }

            if (message.isNotEmpty())
            {
                // 268 - 36 = 232, the width updateSizeAndLayout measures the message at; if the
                // two differed, the text could wrap into more lines than the window has room for.
                const auto mw = (float) juce::jmax (juce::roundToInt (W) - 36, 1);
                messageLayout =
                    layoutText (message, style.messageFont, juce::Colour (AlertWindowStyle::messageTextColour),
                                juce::Justification::centred, mw);
                // Centred on the middle of the window, W / 2 + 1: 135 - 116 = 19 on the left.
                // Unless the height is cut off at zero, the bottom edge is H - 60 whatever the
                // title's height: 105 in a window 167 high.
                messageBounds = { W / 2.0f + 1.0f - mw / 2.0f, 11.0f + t + 10.0f, mw,
                                  juce::jmax (H + 1.0f - 72.0f - t - 10.0f, 0.0f) };
            }
        }

        // Sets each button's position and height but keeps the width it already has from
        // getWidthsForTextButtons.
        void layoutButtons()
        {
            const auto n = (int) styledButtons.size();

            if (n == 0)
                return;

            const auto W = boxWidth(), H = boxHeight();
            const auto gap = n == 2 ? 22.5f : 8.0f;
            // In a window 167 high, H is 165 and the line lies at 132.5. A primary button, 25
            // high, then has its top at 120; the others, 24 high, come to 120.5, which
            // half-to-even rounding also brings to 120.
            const auto centreLine = H + 1.0f - 21.0f - 12.5f;
            auto total = gap * (float) (n - 1);
            bool standardWidths = n < 4;
            std::vector<AlertButtonRole> roles;

            for (int i = 0; i < n; ++i)
            {
                auto* b = styledButtons[(size_t) i];
                roles.push_back (classifyAlertButton (b->getButtonText(), i));
                const auto defaultWidth = roles.back() == AlertButtonRole::primary ? 80 : 74;
                // One button widened for its caption is enough to give up the set positions for
                // the whole row.
                standardWidths = standardWidths && b->getWidth() == defaultWidth;
                total += (float) b->getWidth();
            }

            std::vector<float> lefts;

            // Up to three buttons of their least widths in a box of the usual width take set
            // positions; other rows are centred by calculation.
            if (standardWidths && juce::roundToInt (W) == 268)
            {
                if (n == 1)
                    lefts = { (W - (float) styledButtons[0]->getWidth()) / 2.0f + 1.0f };
                else if (n == 2)
                    lefts = { 47.0f, 150.0f };
                else
                    lefts = { 13.5f, 101.0f, 183.0f };
            }
            else
            {
                // Centres the row as a whole. Two buttons of 100 and 74 with a gap of 22.5 total
                // 196.5, so the first starts at 36.75 (drawn at 37) and the second at 159.25
                // (drawn at 159).
                auto x = (W - total) / 2.0f + 1.0f;

                for (auto* b : styledButtons)
                {
                    lefts.push_back (x);
                    x += (float) b->getWidth() + gap;
                }
            }

            for (int i = 0; i < n; ++i)
            {
                auto* b = styledButtons[(size_t) i];
                const auto height = roles[(size_t) i] == AlertButtonRole::primary ? 25 : 24;
                const auto top = (int) roundEven ((double) centreLine - height / 2.0);
                b->setBounds ((int) roundEven ((double) lefts[(size_t) i]), top, b->getWidth(), height);
                // Passing false keeps the keyboard focus where it is. Doing this for each button
                // in turn leaves them among the children in the order they were added.
                b->toFront (false);
            }
        }

        juce::String title, message;
        float scale = 1.0f;
        AlertWindowStyle style;
        juce::TextLayout titleLayout;
        juce::Rectangle<float> titleBounds;
        juce::TextLayout messageLayout;
        juce::Rectangle<float> messageBounds;
        // Not owned: the base class creates the buttons and deletes them. Kept in the order they
        // were added.
        std::vector<juce::TextButton*> styledButtons;
        // Declared last, so that it turns true only after the members the layout reads have been
        // built.
        bool initialised = false;
    };

    /** The button's position in its alert window's list of buttons, or -1. */
    int findButtonIndex (const juce::Button& button)
    {
        auto* window = findAlertWindow (button);

        if (window == nullptr)
            return -1;

        if (auto* styled = dynamic_cast<TemplateAlertWindow*> (window))
            return styled->getButtonIndex (&button);

        // A plain alert window puts each new button at the back of its children.
        std::vector<const juce::Component*> buttons;

        // Inserting at the front turns the child order round: children C, B, A give the list A, B,
        // C, the order in which they were added.
        for (auto* child : window->getChildren())
            if (dynamic_cast<juce::TextButton*> (child) != nullptr)
                buttons.insert (buttons.begin(), child);

        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i] == &button)
                return (int) i;

        return -1;
    }

    // Passes on the reference that getButtonColours returns, so callers keep the style in a local
    // variable until the drawing is done.
    const AlertButtonColours& coloursFor (const juce::Button& button, const AlertWindowStyle& style)
    {
        return style.getButtonColours (classifyAlertButton (button.getButtonText(), findButtonIndex (button)));
    }
}

//==============================================================================
juce::Colour& AlertButtonColours::operator[] (int index) noexcept
{
    // Three groups of three, each in the order normal, over, down: backgrounds from 0, borders
    // from 3, texts from 6. The drawing functions rely on this when they add the state to 3 or 6.
    // An index outside 0 to 8 is brought to the nearest end.
    juce::Colour* entries[] = { &backgroundNormal, &backgroundOver, &backgroundDown, &borderNormal, &borderOver,
                                &borderDown,       &textNormal,     &textOver,       &textDown };
    return *entries[juce::jlimit (0, 8, index)];
}

const juce::Colour& AlertButtonColours::operator[] (int index) const noexcept
{
    // The cast only serves to share the lookup above, which changes nothing; the result is const
    // again.
    return (*const_cast<AlertButtonColours*> (this))[index];
}

juce::Typeface::Ptr getAlertRegularTypeface()
{
    // Looked up once, on the first call, and the result is kept even when it is null.
    static const juce::Typeface::Ptr typeface = typefaceFromResource (Ids::Fonts::robotoRegular.toRawUTF8());
    return typeface;
}

juce::Typeface::Ptr getAlertBoldTypeface()
{
    static const juce::Typeface::Ptr typeface = typefaceFromResource (Ids::Fonts::robotoBold.toRawUTF8());
    return typeface;
}

juce::Font createAlertFont (juce::Typeface::Ptr typeface, int styleFlags, float height)
{
    // With a typeface the style flags are ignored, as the weight is already that of the typeface;
    // they count only for the fallback.
    if (typeface != nullptr)
        return juce::Font (typeface).withHeight (height);

    return juce::Font (height, styleFlags);
}

AlertButtonColours AlertWindowStyle::defaultButtonColours (AlertButtonRole role)
{
    using C = juce::Colour;

    // Filled and without a border: a border colour of zero alpha makes drawAlertButtonBackground
    // skip the outline.
    if (role == AlertButtonRole::primary)
        return { C (0xffccc4c4), C (0xffded7d7), C (0xffb3a8a8), C (0x00000000), C (0x00000000),
                 C (0x00000000), C (0xff272222), C (0xff272222), C (0xff272222) };

    // Secondary and tertiary buttons share these colours: an outline with no fill at rest, then a
    // faint white that is stronger when pressed (alpha 0x24) than under the mouse (0x14).
    return { C (0x00000000), C (0x14ffffff), C (0x24ffffff), C (0xffb3a8a8), C (0xffb3a8a8),
             C (0xffb3a8a8), C (0xffccc4c4), C (0xffccc4c4), C (0xffccc4c4) };
}

AlertWindowStyle::AlertWindowStyle()
    : titleFont (createAlertFont (getAlertBoldTypeface(), juce::Font::bold, 12.0f)),
      messageFont (createAlertFont (getAlertRegularTypeface(), juce::Font::plain, 11.0f)),
      buttonFont (createAlertFont (getAlertRegularTypeface(), juce::Font::plain, 12.0f)),
      buttonColours { defaultButtonColours (AlertButtonRole::primary),
                      defaultButtonColours (AlertButtonRole::secondary),
                      defaultButtonColours (AlertButtonRole::tertiary) }
{
}

//==============================================================================
AlertButtonRole classifyAlertButton (const juce::String& text, int index)
{
    // The caption decides first and the position only when the caption is not listed. "Cancel" is
    // tertiary even as the first button and " OK " is primary anywhere, while "Delete" is primary
    // at index 0 and secondary at any other index, -1 included. One window can therefore have two
    // primary buttons.
    static const juce::StringArray dismissing { "cancel", "no", "close", "dismiss", "abort", "back" };
    static const juce::StringArray confirming { "ok",   "okay",  "yes",     "confirm",  "continue",
                                                "save", "apply", "replace", "overwrite" };

    // The lists are in lower case and the whole caption has to match: "Save" is found, "Save as"
    // is not.
    const auto word = text.trim().toLowerCase();

    if (dismissing.contains (word))
        return AlertButtonRole::tertiary;

    if (confirming.contains (word))
        return AlertButtonRole::primary;

    return index == 0 ? AlertButtonRole::primary : AlertButtonRole::secondary;
}

// Returns a copy of the window's style. A component in no alert window, or in one of another
// class, gets the default style.
AlertWindowStyle findAlertWindowStyle (const juce::Component& component)
{
    if (auto* styled = dynamic_cast<TemplateAlertWindow*> (findAlertWindow (component)))
        return styled->getStyle();

    return {};
}

void drawAlertBackground (juce::Graphics& g, const AlertWindowStyle& style, juce::Rectangle<float> box)
{
    // The outline is stroked half to each side of its path, so the box is inset by half the
    // border: with a border of 2 it shrinks by 1 on each side and the stroke ends at the given
    // edge.
    if (style.borderSize > 0.0f)
        box = box.reduced (style.borderSize / 2.0f);

    g.setGradientFill (juce::ColourGradient::vertical (style.backgroundColourTop, box.getY(),
                                                       style.backgroundColourBottom, box.getBottom()));
    g.fillRoundedRectangle (box, style.cornerRadius);

    if (style.borderSize > 0.0f && style.borderColour.getAlpha() != 0)
    {
        g.setColour (style.borderColour);
        g.drawRoundedRectangle (box, style.cornerRadius, style.borderSize);
    }
}

// Tries the images first and draws a shape when there is none. The style may be null and matters
// only for warnings. The glyph height applies only to the last case, as the question mark has a
// size of its own.
void drawAlertIcon (juce::Graphics& g, juce::MessageBoxIconType type, juce::Rectangle<float> area,
                    const AlertWindowStyle* style, float glyphHeight)
{
    const auto placement = juce::RectanglePlacement::centred;
    const auto glyphFont = [] (float height) {
        return createAlertFont (getAlertBoldTypeface(), juce::Font::bold, height);
    };

    if (type == juce::MessageBoxIconType::QuestionIcon)
    {
        if (auto* icon = builtInIcon ("question"))
        {
            icon->drawWithin (g, area, placement, 1.0f);
            return;
        }

        g.setColour (juce::Colour (AlertWindowStyle::questionAccentColour));
        g.drawEllipse (area.reduced (iconStroke / 2.0f), iconStroke);
        g.setFont (glyphFont (24.0f));
        g.drawText ("?", area, juce::Justification::centred, false);
        return;
    }

    if (type == juce::MessageBoxIconType::WarningIcon)
    {
        // The style's own icon comes before the built-in one; when the function returns nothing,
        // the built-in icon is tried next.
        if (style != nullptr && style->createWarningIcon)
        {
            if (auto custom = style->createWarningIcon())
            {
                custom->drawWithin (g, area, placement, 1.0f);
                return;
            }
        }

        if (auto* icon = builtInIcon ("warning"))
        {
            icon->drawWithin (g, area, placement, 1.0f);
            return;
        }

        const auto cx = area.getCentreX();
        juce::Path triangle;
        triangle.addTriangle (cx, area.getY() + 3.0f, area.getRight() - 3.0f, area.getBottom() - 3.0f,
                              area.getX() + 3.0f, area.getBottom() - 3.0f);
        triangle = triangle.createPathWithRoundedCorners (3.0f);

        g.setColour (juce::Colour (warningRed));
        g.strokePath (triangle,
                      juce::PathStrokeType (iconStroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        // The exclamation mark. Its offsets are in pixels and do not scale with the area: in the
        // area about 44.5 high that the callers here pass, the dot ends at 38.2, above the
        // triangle's base at 41.5.
        g.drawLine (cx, area.getY() + 14.0f, cx, area.getY() + 26.0f, iconStroke);
        g.fillEllipse (cx - 2.6f, area.getY() + 33.0f, 5.2f, 5.2f);
        return;
    }

    g.setColour (juce::Colour (warningRed));
    g.drawEllipse (area.reduced (iconStroke / 2.0f), iconStroke);
    g.setFont (glyphFont (glyphHeight));
    // A type without an icon would get a "?" here too, which is why both callers ask for the type
    // first.
    g.drawText (type == juce::MessageBoxIconType::InfoIcon ? "i" : "?", area.toNearestInt(),
                juce::Justification::centred, true);
}

//==============================================================================
AlertWindowLookAndFeelBase::AlertWindowLookAndFeelBase()
{
    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (defaultBackgroundColour));
    setColour (juce::AlertWindow::outlineColourId, juce::Colour (defaultOutlineColour));
    setColour (juce::AlertWindow::textColourId, juce::Colour (defaultTextColour));
}

void AlertWindowLookAndFeelBase::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                       const juce::Colour& colour, bool highlighted, bool down)
{
    // This look-and-feel may also serve ordinary buttons; only those inside an alert window are
    // drawn here, and for them the colour passed in is ignored in favour of the role's colours.
    if (findAlertWindow (button) == nullptr)
    {
        juce::LookAndFeel_V4::drawButtonBackground (g, button, colour, highlighted, down);
        return;
    }

    const auto style = findAlertWindowStyle (button);
    drawAlertButtonBackground (g, button, coloursFor (button, style), highlighted, down);
}

void drawAlertButtonBackground (juce::Graphics& g, const juce::Button& button, const AlertButtonColours& colours,
                                bool highlighted, bool down)
{
    // Inset by half a pixel so that the one-pixel outline stays inside the button and covers whole
    // pixels. A button 25 high gives a box 24 high, so the corner radius of 12 makes its ends half
    // circles.
    const auto box = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax ((float) button.getWidth() - 1.0f, 0.0f),
                                             juce::jmax ((float) button.getHeight() - 1.0f, 0.0f));
    // Pressed wins over highlighted, as a pressed button usually has the mouse over it as well.
    const auto state = down ? 2 : (highlighted ? 1 : 0);
    const auto disabled = isDisabledAnywhere (button);
    const auto fill = colours[state], border = colours[3 + state];

    if (fill.getAlpha() != 0)
    {
        g.setColour (dimmed (fill, disabled));
        g.fillRoundedRectangle (box, 12.0f);
    }

    if (border.getAlpha() != 0)
    {
        g.setColour (dimmed (border, disabled));
        g.drawRoundedRectangle (box, 12.0f, 1.0f);
    }
}

void drawAlertButtonText (juce::Graphics& g, const juce::Button& button, const AlertButtonColours& colours,
                          const juce::Font& font, bool highlighted, bool down)
{
    const auto state = down ? 2 : (highlighted ? 1 : 0);

    g.setFont (font);
    g.setColour (dimmed (colours[6 + state], isDisabledAnywhere (button)));
    // A caption too long for the space is shortened with an ellipsis; getAlertButtonWidth gives
    // buttons the room to avoid that.
    g.drawText (button.getButtonText(),
                juce::Rectangle<int> (buttonTextInset, 2, juce::jmax (button.getWidth() - 2 * buttonTextInset, 0),
                                      juce::jmax (button.getHeight() - 4, 0)),
                juce::Justification::centred, true);
}

int getAlertButtonWidth (const juce::String& caption, const juce::Font& font, int minimum)
{
    // The caption's width is rounded up before the room is added: 50.2 becomes 51 + 24 = 75, just
    // past a minimum of 74.
    return juce::jmax ((int) std::ceil (font.getStringWidthFloat (caption)) + buttonTextRoom, minimum);
}

AlertWindowStyle findProvidedAlertWindowStyle (juce::Component* component)
{
    AlertWindowStyle style;

    // Starts at the component itself and goes up through its parents. The nearest provider that
    // returns true ends the search; one that returns false passes it on to the next. With a null
    // component the default style is returned.
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (auto* provider = dynamic_cast<AlertWindowStyleProvider*> (c))
            if (provider->getAlertWindowStyle (style))
                break;

    return style;
}

juce::Font AlertWindowLookAndFeelBase::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    if (findAlertWindow (button) == nullptr)
        return juce::LookAndFeel_V4::getTextButtonFont (button, buttonHeight);

    return findAlertWindowStyle (button).buttonFont;
}

void AlertWindowLookAndFeelBase::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted,
                                                 bool down)
{
    if (findAlertWindow (button) == nullptr)
    {
        juce::LookAndFeel_V4::drawButtonText (g, button, highlighted, down);
        return;
    }

    const auto style = findAlertWindowStyle (button);
    drawAlertButtonText (g, button, coloursFor (button, style), getTextButtonFont (button, button.getHeight()),
                         highlighted, down);
}

// Returns a window that the caller owns. A button count other than 1, 2 or 3 gives a window
// without buttons.
juce::AlertWindow*
AlertWindowLookAndFeelBase::createAlertWindow (const juce::String& title, const juce::String& message,
                                               const juce::String& button1, const juce::String& button2,
                                               const juce::String& button3, juce::MessageBoxIconType iconType,
                                               int numButtons, juce::Component* associatedComponent)
{
    auto style = findProvidedAlertWindowStyle (associatedComponent);

    // Overrides the border colour of a provided style as well, so questions look alike everywhere.
    if (iconType == juce::MessageBoxIconType::QuestionIcon)
        style.borderColour = juce::Colour (AlertWindowStyle::questionAccentColour);

    auto window =
        std::make_unique<TemplateAlertWindow> (title, message, iconType, associatedComponent, std::move (style), *this);

    const auto c1 = juce::CharacterFunctions::toLowerCase (button1[0]);
    auto c2 = juce::CharacterFunctions::toLowerCase (button2[0]);

    // Two captions with the same first letter, such as "Save" and "Skip", would compete for one
    // key: the first button keeps it and the second gets none. An empty caption also yields 0, for
    // which no key is set.
    if (c2 == c1)
        c2 = 0;

    const auto key = [] (juce::juce_wchar c) { return c != 0 ? juce::KeyPress ((int) c) : juce::KeyPress(); };
    const juce::KeyPress escape (juce::KeyPress::escapeKey), enter (juce::KeyPress::returnKey);

    // Escape always belongs to the button that returns 0, the last one added. Return presses the
    // first button when there are one or two; with three it is assigned to none.
    if (numButtons == 1)
    {
        window->addStyledButton (button1, 0, escape, enter);
    }
    else if (numButtons == 2)
    {
        window->addStyledButton (button1, 1, enter, key (c1));
        window->addStyledButton (button2, 0, escape, key (c2));
    }
    else if (numButtons == 3)
    {
        window->addStyledButton (button1, 1, key (c1));
        window->addStyledButton (button2, 2, key (c2));
        window->addStyledButton (button3, 0, escape);
    }

    // Adding a button makes JUCE lay out the window in its own way, so the size and positions are
    // set once more after the last button.
    window->updateSizeAndLayout();
    return window.release();
}

// Serves alert windows that JUCE paints itself; TemplateAlertWindow has its own paint and does not
// come here.
void AlertWindowLookAndFeelBase::drawAlertBox (juce::Graphics& g, juce::AlertWindow& window,
                                               const juce::Rectangle<int>&, juce::TextLayout& textLayout)
{
    AlertWindowStyle style;

    if (window.getAlertType() == juce::MessageBoxIconType::QuestionIcon)
        style.borderColour = juce::Colour (AlertWindowStyle::questionAccentColour);

    const auto width = (float) window.getWidth(), height = (float) window.getHeight();
    drawAlertBackground (g, style, { 1.0f, 1.0f, juce::jmax (width - 2.0f, 0.0f), juce::jmax (height - 2.0f, 0.0f) });

    auto textWidth = juce::jmax (width - 56.0f, 0.0f);
    auto textBottom = height - 24.0f;

    // The text ends 12 pixels above the first button, or 24 above the window's bottom edge when
    // there is no button.
    for (auto* child : window.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && findButtonIndex (*b) == 0)
            textBottom = (float) b->getY() - 12.0f;

    // The text starts at 24, so this keeps its height from going negative in a very low window.
    textBottom = juce::jmax (textBottom, 24.0f);
    auto left = 28.0f;

    if (window.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        drawAlertIcon (g, window.getAlertType(), { 29.0f, 27.0f, 44.5f, 44.5f }, nullptr, 30.0f);
        // Moves the text clear of the icon, taking no more than the width there is. In a window
        // 300 wide the text goes from left 28 and width 244 to left 86 and width 186, beside an
        // icon that ends at 73.5.
        const auto s = juce::jmin (textWidth, 58.0f);
        left += s;
        textWidth -= s;
    }

    g.setColour (window.findColour (juce::AlertWindow::textColourId));
    textLayout.draw (g, { left, 24.0f, textWidth, textBottom - 24.0f });
}

int AlertWindowLookAndFeelBase::getAlertBoxWindowFlags() { return juce::ComponentPeer::windowAppearsOnTaskbar; }

juce::Array<int> AlertWindowLookAndFeelBase::getWidthsForTextButtons (juce::AlertWindow& window,
                                                                      const juce::Array<juce::TextButton*>& buttons)
{
    // JUCE asks while the newest button is not yet a child of the window: take the font
    // from the window, as the button will once it is.
    const auto* styled = dynamic_cast<TemplateAlertWindow*> (&window);
    const auto font = styled != nullptr ? styled->getStyle().buttonFont : AlertWindowStyle().buttonFont;
    juce::Array<int> widths;

    for (int i = 0; i < buttons.size(); ++i)
    {
        auto* b = buttons[i];

        if (b == nullptr)
        {
            // Keeps one width per entry, so that the widths still line up with the buttons.
            widths.add (74);
            continue;
        }

        // These least widths must stay the same as in layoutButtons, which compares against them
        // to recognise a row of standard buttons.
        const auto minimum = classifyAlertButton (b->getButtonText(), i) == AlertButtonRole::primary ? 80 : 74;
        widths.add (getAlertButtonWidth (b->getButtonText(), font, minimum));
    }

    return widths;
}

// For TemplateAlertWindow this is only the starting height, as layoutButtons sets 25 or 24 by
// role.
int AlertWindowLookAndFeelBase::getAlertWindowButtonHeight() { return 25; }

// This and the two fonts below are for JUCE's own layout; TemplateAlertWindow measures and draws
// with the fonts of its style.
juce::Font AlertWindowLookAndFeelBase::getAlertWindowTitleFont()
{
    return createAlertFont (getAlertBoldTypeface(), juce::Font::bold, 14.0f);
}

juce::Font AlertWindowLookAndFeelBase::getAlertWindowMessageFont()
{
    return createAlertFont (getAlertRegularTypeface(), juce::Font::plain, 12.0f);
}

juce::Font AlertWindowLookAndFeelBase::getAlertWindowFont()
{
    return createAlertFont (getAlertRegularTypeface(), juce::Font::plain, 12.0f);
}

} // namespace Quorvex::FxRack
