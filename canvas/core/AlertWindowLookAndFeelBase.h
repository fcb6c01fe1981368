#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace Quorvex::FxRack
{

/** The role of a button in an alert window; the index into AlertWindowStyle::buttonColours. */
enum class AlertButtonRole
{
    primary = 0,
    secondary = 1,
    tertiary = 2
};

/** The nine colours of one alert button role: background, border and text, each for the
    normal, mouse-over and pressed state. */
struct AlertButtonColours
{
    juce::Colour backgroundNormal, backgroundOver, backgroundDown;
    juce::Colour borderNormal, borderOver, borderDown;
    juce::Colour textNormal, textOver, textDown;

    /** The colour of entry i in the order above (0..8). */
    juce::Colour& operator[] (int index) noexcept;
    const juce::Colour& operator[] (int index) const noexcept;
};

/** The built-in typefaces of the alert windows, made once per process from the embedded
    Roboto fonts; null when the data holds no usable font. */
juce::Typeface::Ptr getAlertRegularTypeface();
juce::Typeface::Ptr getAlertBoldTypeface();

/** A font of the typeface at the height; without a typeface the default font with the flags. */
juce::Font createAlertFont (juce::Typeface::Ptr typeface, int styleFlags, float height);

/** The look of one alert window. A copy is cheap and independent (fonts are shared,
    reference-counted values). The default constructor gives the built-in look. */
struct AlertWindowStyle
{
    AlertWindowStyle();

    juce::Colour backgroundColourTop { 0xff181818 };
    juce::Colour backgroundColourBottom { 0xff101010 };
    juce::Colour borderColour { 0xfff50021 };
    float borderSize = 2.0f;
    float cornerRadius = 16.0f;
    juce::Font titleFont, messageFont, buttonFont;
    /** Makes the warning icon; empty (or returning null) means the built-in icon. */
    std::function<std::unique_ptr<juce::Drawable>()> createWarningIcon;
    std::array<AlertButtonColours, 3> buttonColours;

    const AlertButtonColours& getButtonColours (AlertButtonRole role) const noexcept
    {
        return buttonColours[(size_t) role];
    }
    AlertButtonColours& getButtonColours (AlertButtonRole role) noexcept { return buttonColours[(size_t) role]; }

    /** The default colours of one role. */
    static AlertButtonColours defaultButtonColours (AlertButtonRole role);

    static constexpr juce::uint32 questionAccentColour = 0xfffb810e;
    static constexpr juce::uint32 titleTextColour = 0xffccc4c4;
    static constexpr juce::uint32 messageTextColour = 0xffb3a8a8;
};

/** Implemented by components that decide the look of the alerts raised inside them.
    Message thread only. */
class AlertWindowStyleProvider
{
public:
    virtual ~AlertWindowStyleProvider() = default;
    /** Fills the style; true when it did and no further provider needs to be asked. */
    virtual bool getAlertWindowStyle (AlertWindowStyle& style) = 0;
};

/** The role of an alert button from its text and its position in its window (-1 when not
    found there): dismissing words are tertiary, confirming words primary, any other text
    primary at position 0 and secondary elsewhere. */
AlertButtonRole classifyAlertButton (const juce::String& text, int index);

/** The style that applies to a component inside an alert window: the template window's own
    style, or the default style elsewhere. */
AlertWindowStyle findAlertWindowStyle (const juce::Component& component);

/** The style the providers around a component give (the component first, then each of its
    parents, up to the first provider that fills it); the default style without one. */
AlertWindowStyle findProvidedAlertWindowStyle (juce::Component* component);

/** Draws a button as the alert windows draw theirs, in the colours of its role for its
    state (dimmed when it is disabled): a rounded box, then its caption centred in the
    button's font, clear of the button's ends. */
void drawAlertButtonBackground (juce::Graphics& g, const juce::Button& button, const AlertButtonColours& colours,
                                bool highlighted, bool down);
void drawAlertButtonText (juce::Graphics& g, const juce::Button& button, const AlertButtonColours& colours,
                          const juce::Font& font, bool highlighted, bool down);

/** The width a button needs to show its whole caption in the font (at least `minimum`). */
int getAlertButtonWidth (const juce::String& caption, const juce::Font& font, int minimum);

/** Paints the alert box: a rounded gradient box with an optional outline. */
void drawAlertBackground (juce::Graphics& g, const AlertWindowStyle& style, juce::Rectangle<float> box);

/** Paints a message-box icon (question, warning, info) into the area; the style, when
    given, may supply the warning icon. */
void drawAlertIcon (juce::Graphics& g, juce::MessageBoxIconType type, juce::Rectangle<float> area,
                    const AlertWindowStyle* style, float glyphHeight);

/** The look-and-feel of the canvas GUI's message boxes: it creates template-styled alert
    windows (fixed width, laid out from an AlertWindowStyle that the components around the
    raising component may provide) and draws their buttons by role. Message thread only. */
class AlertWindowLookAndFeelBase : public juce::LookAndFeel_V4
{
public:
    AlertWindowLookAndFeelBase();
    ~AlertWindowLookAndFeelBase() override = default;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    int getAlertBoxWindowFlags() override;
    juce::Array<int> getWidthsForTextButtons (juce::AlertWindow&, const juce::Array<juce::TextButton*>&) override;
    int getAlertWindowButtonHeight() override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    static constexpr juce::uint32 defaultBackgroundColour = 0xff101010;
    static constexpr juce::uint32 defaultOutlineColour = 0xfff50021;
    static constexpr juce::uint32 defaultTextColour = 0xffccc4c4;
};

} // namespace Quorvex::FxRack
