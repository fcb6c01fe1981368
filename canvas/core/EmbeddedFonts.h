#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Quorvex::TheOrlith
{

/** The embedded typeface of a style ("Thin", "Light", "Regular", "Italic", "Medium", "Bold",
    "Black"; "Bold Italic" takes Bold, any other style Regular), made once per process from
    the canvas's own font files. Null only if those files could not be read. Any thread. */
juce::Typeface::Ptr getEmbeddedTypeface (const juce::String& style);

/** The embedded typeface that draws a font: its style's, whatever family it names. */
juce::Typeface::Ptr getEmbeddedTypefaceFor (const juce::Font& font);

/** While one of these lives, every font that has no typeface of its own (JUCE's default
    sans-serif, serif and monospaced fonts, the fallback font of missing characters, any
    family name JUCE would look up among the system's fonts) is drawn with the embedded
    typefaces.

    JUCE resolves such fonts through the process's default look-and-feel, which looks them
    up in its list of the system's fonts; building that list reads fontconfig's folders,
    some of them under the home folder, and with a HOME that starts with "~" JUCE's
    expansion of it never returns. So while an editor is open the default look-and-feel is
    one that answers with the embedded typefaces (otherwise JUCE's own, with its colours),
    and the list is never built. The editor holds one from before its first item is made
    until after its last is gone. Message thread. */
class EmbeddedFontsScope
{
public:
    EmbeddedFontsScope();
    ~EmbeddedFontsScope();

    /** The default look-and-feel the scopes share. */
    class Look;

private:
    juce::SharedResourcePointer<Look> look;

    JUCE_DECLARE_NON_COPYABLE (EmbeddedFontsScope)
};

class EmbeddedFontsScope::Look : public juce::LookAndFeel_V4
{
public:
    Look();
    ~Look() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
};

} // namespace Quorvex::TheOrlith
