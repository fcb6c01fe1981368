/*
 * Holds the editor's icons as SVG text and turns SVG text into drawables. Part of the art is
 * literal text with its own root; the rest is a body in small drawing units that artRoot() wraps
 * and enlarges. Constant art built that way is kept in strings of this file, and the public
 * pointers point into their storage. The strings must therefore be defined above their pointers,
 * since constants in a file are initialised from top to bottom. Padlocks and button-list icons are
 * built anew on each call.
 */
#include "module-editor/look-and-feels/EditorArt.h"

namespace Quorvex::EditorArt
{

namespace
{
    // Six digits without alpha, so a translucent colour is written as an opaque one.
    juce::String hex (juce::Colour c) { return "#" + c.toDisplayString (false).toLowerCase(); }

    // Trims zeros before the dot, so the dot shields the whole part: 240 goes from "240.000" to
    // "240." to "240", not to "24".
    juce::String svgNumber (float v) { return juce::String (v, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd ("."); }
}

juce::String artRoot (float width, float height, const juce::String& body)
{
    // Size and view box are both enlarged, and the group's scale enlarges the body to match, so
    // bodies keep their small units. A 29 x 18 icon gets a 232 x 144 root and view box with its
    // body scaled by 8.
    const auto w = svgNumber (width * artScale), h = svgNumber (height * artScale);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " "
         + h + "\"><g transform=\"scale(" + svgNumber ((float) artScale) + ")\">" + body + "</g></svg>";
}

namespace
{

    // The handle's centre is cx, on the middle line of the 18-high icon. An outlined handle has a
    // 1-wide stroke, so radius 5.5 reaches 6 and looks as large as a filled one of radius 6.
    juce::String switchIcon (float cx, float r, bool filled)
    {
        juce::String s;
        s << R"~(<rect x="0.402439" y="0.402439" width="28.1951" height="17.1951" rx="8.45122" fill="none" )~"
          << R"~(stroke="var(--dynamic-color-mask-background, #3c3c44ff)" stroke-width="0.804878"/>)~";

        if (filled)
            s << "<circle cx=\"" << cx << "\" cy=\"9\" r=\"" << r
              << "\" fill=\"var(--dynamic-color-handle, #fdfff9ff)\"/>";
        else
            s << "<circle cx=\"" << cx << "\" cy=\"9\" r=\"" << r
              << "\" fill=\"none\" stroke=\"var(--dynamic-color-handle, #fdfff9ff)\" stroke-width=\"1\"/>";

        return artRoot (29.0f, 18.0f, s);
    }

    // Off rests at 9 and on at 20, mirrored about the middle of the 29-wide icon; the click icons
    // sit at that middle, 14.5. Hovering swaps outline and fill, and each click icon keeps the
    // filling of its hover icon.
    const juce::String offNormal = switchIcon (9.0f, 5.5f, false);
    const juce::String offOver = switchIcon (9.0f, 6.0f, true);
    const juce::String offClick = switchIcon (14.5f, 6.0f, true);
    const juce::String onNormal = switchIcon (20.0f, 6.0f, true);
    const juce::String onOver = switchIcon (20.0f, 5.5f, false);
    const juce::String onClick = switchIcon (14.5f, 5.5f, false);

    // A five: four pips 3 units from the centre pip at 7.5 on both axes. The frame is inset by
    // half its 1.5 stroke, so its outer edge meets the 15 x 15 bounds.
    juce::String die (const char* colour)
    {
        juce::String s;
        s << "<rect x=\"0.75\" y=\"0.75\" width=\"13.5\" height=\"13.5\" rx=\"3\" fill=\"none\" stroke=\"" << colour
          << "\" stroke-width=\"1.5\"/>"
          << "<circle cx=\"4.5\" cy=\"4.5\" r=\"1.3\" fill=\"" << colour << "\"/>"
          << "<circle cx=\"10.5\" cy=\"4.5\" r=\"1.3\" fill=\"" << colour << "\"/>"
          << "<circle cx=\"7.5\" cy=\"7.5\" r=\"1.3\" fill=\"" << colour << "\"/>"
          << "<circle cx=\"4.5\" cy=\"10.5\" r=\"1.3\" fill=\"" << colour << "\"/>"
          << "<circle cx=\"10.5\" cy=\"10.5\" r=\"1.3\" fill=\"" << colour << "\"/>";
        return artRoot (15.0f, 15.0f, s);
    }

    const juce::String dieA = die ("#807373");
    const juce::String dieB = die ("#B3A8A8");
}

// The three bodies carry their own root at drawing size, without artRoot(). The outlines are inset
// by half their stroke (0.25 for 0.5, 0.375 for 0.75), so they stay inside the body and the icon's
// size does not change between states.
const char* const comboBodyNormal =
    R"~(<svg xmlns="http://www.w3.org/2000/svg" width="110" height="36" viewBox="0 0 110 36">)~"
    R"~(<rect width="110" height="36" rx="4.77" fill="#2b3840"/></svg>)~";
const char* const comboBodyOver =
    R"~(<svg xmlns="http://www.w3.org/2000/svg" width="110" height="36" viewBox="0 0 110 36">)~"
    R"~(<rect width="110" height="36" rx="4.77" fill="#2b3840"/>)~"
    R"~(<rect x="0.25" y="0.25" width="109.5" height="35.5" rx="4.6" fill="none" stroke="#ffffff" stroke-width="0.5"/></svg>)~";
const char* const comboBodyDown =
    R"~(<svg xmlns="http://www.w3.org/2000/svg" width="110" height="36" viewBox="0 0 110 36">)~"
    R"~(<rect width="110" height="36" rx="4.77" fill="#2b3840"/>)~"
    R"~(<rect x="0.375" y="0.375" width="109.25" height="35.25" rx="4.5" fill="none" stroke="#ffffff" stroke-width="0.75"/></svg>)~";

// Each pointer borrows the storage of its string above, which is never changed and so stays valid
// while the program runs. Constants initialised in other source files must not read these
// pointers, because the order between files is not fixed.
const char* const buttonOffNormal = offNormal.toRawUTF8();
const char* const buttonOffOver = offOver.toRawUTF8();
const char* const buttonOffClick = offClick.toRawUTF8();
const char* const buttonOnNormal = onNormal.toRawUTF8();
const char* const buttonOnOver = onOver.toRawUTF8();
const char* const buttonOnClick = onClick.toRawUTF8();

// The ~ in the raw string delimiters is needed: the text contains )" in places such as url(#kbg)",
// which would end a plain raw string early.
const char* const knobBackground =
    R"~(<svg xmlns="http://www.w3.org/2000/svg" width="42" height="42" viewBox="0 0 42 42">)~"
    R"~(<defs><linearGradient id="kbg" x1="0" y1="1" x2="0" y2="0"><stop offset="0" stop-color="#2C2C2C"/><stop offset="1" stop-color="#141414"/></linearGradient>)~"
    R"~(<linearGradient id="kin" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#262626"/><stop offset="1" stop-color="#1A1A1A"/></linearGradient>)~"
    R"~(<linearGradient id="krim" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#404040"/><stop offset="1" stop-color="#030303"/></linearGradient></defs>)~"
    R"~(<circle cx="21" cy="21" r="21" fill="url(#kbg)"/>)~"
    R"~(<circle cx="21" cy="21" r="15.5" fill="none" stroke="#171414" stroke-width="1"/>)~"
    R"~(<circle cx="21" cy="21" r="15" fill="url(#kin)"/>)~"
    R"~(<circle cx="21" cy="21" r="14.72" fill="none" stroke="url(#krim)" stroke-width="0.56"/>)~"
    R"~(<rect x="0" y="0" width="1" height="1" fill-opacity="0.01"/><rect x="41" y="41" width="1" height="1" fill-opacity="0.01"/></svg>)~";

// The open ring from the lower left over the top to the lower right: outer radius 16,
// inner 15, the gap of 90 degrees at the bottom.
const char* const knobMask =
    R"~(<svg xmlns="http://www.w3.org/2000/svg" width="42" height="42" viewBox="0 0 42 42">)~"
    R"~(<path d="M9.686 32.314 A16 16 0 1 1 32.314 32.314 L31.607 31.607 A15 15 0 1 0 10.393 31.607 Z" )~"
    R"~(fill="var(--dynamic-color-mask-background, #3c3c44ff)"/>)~"
    R"~(<path d="M0 0 L0 0 M42 42 L42 42" fill="none"/></svg>)~";

// The tick points straight up, centred on x = 21 and reaching from 6 to 11 units above the centre
// (21, 21), so it has to be turned about that centre. The tick alone would cover 1 x 5; the faint
// corner squares stretch the art's bounds to 42 x 42.
const char* const knobHandle =
    R"~(<svg xmlns="http://www.w3.org/2000/svg" width="42" height="42" viewBox="0 0 42 42">)~"
    R"~(<rect x="20.5" y="10" width="1" height="5" rx="0.5" fill="var(--dynamic-color-handle, #fdfff9ff)"/>)~"
    R"~(<rect x="0" y="0" width="1" height="1" fill-opacity="0.01"/><rect x="41" y="41" width="1" height="1" fill-opacity="0.01"/></svg>)~";

// The fill shapes clip the value fill: their corners are marked by zero-length lines, which
// give the shape its full bounds without adding any area to the clip.
const juce::String horizontalTrackArt = artRoot (
    198.0f, 26.0f,
    R"~(<rect x="0" y="11" width="198" height="4" rx="1.99" fill="#2b3840"/>)~"
    R"~(<rect x="0" y="0" width="1" height="1" fill-opacity="0"/><rect x="197" y="25" width="1" height="1" fill-opacity="0"/>)~");
// Lies half a unit inside the track on every side (11.5 to 14.5 within 11 to 15), so a thin edge
// of the track stays visible around the fill. Move both together.
const juce::String horizontalFillArt =
    artRoot (198.0f, 26.0f,
             R"~(<rect x="0.5" y="11.5" width="197" height="3" rx="1.5" fill="#ffffff"/>)~"
             R"~(<path d="M0 0 L0 0 M198 26 L198 26" fill="none"/>)~");
// The horizontal track with its axes swapped; a change to one needs the same change in the other.
const juce::String verticalTrackArt = artRoot (
    26.0f, 198.0f,
    R"~(<rect x="11" y="0" width="4" height="198" rx="1.99" fill="#2b3840"/>)~"
    R"~(<rect x="0" y="0" width="1" height="1" fill-opacity="0"/><rect x="25" y="197" width="1" height="1" fill-opacity="0"/>)~");
const juce::String verticalFillArt =
    artRoot (26.0f, 198.0f,
             R"~(<rect x="11.5" y="0.5" width="3" height="197" rx="1.5" fill="#ffffff"/>)~"
             R"~(<path d="M0 0 L0 0 M26 198 L26 198" fill="none"/>)~");
// The transparent square keeps the thumb's bounds at 26 x 26 around the visible disc of radius 10.
// Recolouring white changes the inner disc of radius 8 and leaves the 2-wide dark rim.
const juce::String sliderThumbArt =
    artRoot (26.0f, 26.0f,
             R"~(<rect width="26" height="26" fill="#000000" fill-opacity="0"/>)~"
             R"~(<circle cx="13" cy="13" r="10" fill="#333333"/><circle cx="13" cy="13" r="8" fill="#ffffff"/>)~");

const char* const horizontalTrack = horizontalTrackArt.toRawUTF8();
const char* const horizontalFill = horizontalFillArt.toRawUTF8();
const char* const verticalTrack = verticalTrackArt.toRawUTF8();
const char* const verticalFill = verticalFillArt.toRawUTF8();
const char* const sliderThumb = sliderThumbArt.toRawUTF8();

// A ring 8 units thick, from radius 43.005 down to 35.005. Each arc ends 0.001 beside its start
// because an SVG arc with equal end points draws nothing; the even-odd rule leaves the middle
// open.
const char* const strengthRing =
    R"~(<svg xmlns="http://www.w3.org/2000/svg" width="86.01" height="86.01" viewBox="0 0 86.01 86.01">)~"
    R"~(<path d="M43.005 0 A43.005 43.005 0 1 1 43.004 0 Z M43.005 8 A35.005 35.005 0 1 0 43.006 8 Z" fill="#2b3840" fill-rule="evenodd"/></svg>)~";

const char* const dieNormal = dieA.toRawUTF8();
const char* const dieOver = dieB.toRawUTF8();

// The right leg of the shackle stops at y = 3.6, short of the body's top at 5, which makes the
// lock look open.
juce::String openPadlock (bool large, juce::Colour colour)
{
    const auto c = hex (colour);
    juce::String body;
    body << "<rect x=\"0.5\" y=\"5\" width=\"9\" height=\"6.5\" rx=\"1.2\" fill=\"" << c << "\"/>"
         << "<path d=\"M2.5 5 V3 A2.5 2.5 0 0 1 7.5 3 V3.6\" fill=\"none\" stroke=\"" << c
         << "\" stroke-width=\"1.2\"/>";

    if (! large)
        return artRoot (10.0f, 12.0f, body);

    // The large form only adds margins: (18 - 10) / 2 = 4 across and (18 - 12) / 2 = 3 down.
    // closedPadlock() uses the same offset, so the body stays put when the two are swapped.
    return artRoot (18.0f, 18.0f, "<g transform=\"translate(4 3)\">" + body + "</g>");
}

juce::String closedPadlock (juce::Colour colour)
{
    const auto c = hex (colour);
    juce::String s;
    s << "<g transform=\"translate(4 3)\">"
      << "<rect x=\"0.5\" y=\"5\" width=\"9\" height=\"6.5\" rx=\"1.2\" fill=\"" << c << "\"/>"
      << "<path d=\"M2.5 5 V3 A2.5 2.5 0 0 1 7.5 3 V5\" fill=\"none\" stroke=\"" << c
      << "\" stroke-width=\"1.2\"/></g>";
    return artRoot (18.0f, 18.0f, s);
}

const char* const meterBarFilled =
    R"~(<svg xmlns="http://www.w3.org/2000/svg" width="1.5" height="74.5" viewBox="0 0 1.5 74.5">)~"
    R"~(<rect width="1.5" height="74.5" rx="0.75" fill="#555454"/></svg>)~";
// Paints nothing, but has the size and shape of the filled bar.
const char* const meterBarEmpty =
    R"~(<svg xmlns="http://www.w3.org/2000/svg" width="1.5" height="74.5" viewBox="0 0 1.5 74.5">)~"
    R"~(<rect width="1.5" height="74.5" rx="0.75" fill="none"/></svg>)~";

// The indicators mirror each other (2 and 8, 3 and 7, 4 and 6); the capsule's colour tells off
// from on. Position 2 contains no white, so recolouring white leaves it as it is. Other positions,
// 5 included, give an empty string.
juce::String buttonListIcon (int position)
{
    const auto on = position >= 6;
    const auto capsule = on ? juce::String ("#ffffff") : juce::String ("#2b3840");
    juce::String indicator;

    // Drawn as one stroked circle: outer 5 and inner 3 give radius 4 with a stroke of 2.
    const auto ring = [] (float outer, float inner, const juce::String& colour) {
        return "<circle cx=\"16\" cy=\"15\" r=\"" + juce::String ((outer + inner) * 0.5f) + "\" fill=\"none\" stroke=\""
             + colour + "\" stroke-width=\"" + juce::String (outer - inner) + "\"/>";
    };

    switch (position)
    {
        case 2: indicator = ring (5.5f, 4.5f, "#2b3840"); break;
        case 3: indicator = ring (5.0f, 3.0f, "#ffffff"); break;
        case 4: indicator = "<circle cx=\"16\" cy=\"15\" r=\"5\" fill=\"#ffffff\"/>"; break;
        case 6: indicator = "<circle cx=\"16\" cy=\"15\" r=\"5\" fill=\"#ffffff\"/>"; break;
        case 7: indicator = ring (5.0f, 3.0f, "#ffffff"); break;
        case 8: indicator = ring (5.5f, 4.5f, "#2b3840"); break;
        default: return {};
    }

    return artRoot (107.0f, 30.0f,
                    "<rect x=\"0.5\" y=\"0.5\" width=\"106\" height=\"29\" rx=\"14.5\" fill=\"none\" stroke=\""
                        + capsule + "\" stroke-width=\"1\"/>" + indicator);
}

// Colour placeholders are not filled in here; art that has them needs its colours put in first.
std::unique_ptr<juce::Drawable> drawableFromSvg (const juce::String& svg)
{
    if (auto xml = juce::parseXML (svg))
        return juce::Drawable::createFromSVG (*xml);

    return nullptr;
}

std::unique_ptr<juce::Drawable> drawableFromSvg (const juce::String& svg, juce::Colour whiteReplacement)
{
    auto drawable = drawableFromSvg (svg);

    // Fills and strokes match only when they are solid, fully opaque white. A null drawable is
    // passed on to the caller.
    if (drawable != nullptr)
        drawable->replaceColour (juce::Colours::white, whiteReplacement);

    return drawable;
}

} // namespace Quorvex::EditorArt
