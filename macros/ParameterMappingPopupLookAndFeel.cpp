/*
 * Measures and paints the parameter-mapping popup menus in one fixed style. JUCE asks the look for
 * each entry's ideal size and later hands the paint methods an area, so the paddings added in
 * measuring and the insets used in painting must change together. Section headers take a detour
 * both ways: the item-size query and the item painter each recognise one and pass it on to its own
 * method. Both faces come from built-in font data and are kept for the rest of the process.
 */
#include "macros/ParameterMappingPopupLookAndFeel.h"
#include "core/Identifiers.h"
#include "data/BuiltInData.h"
#include "platform/PopupMenuSectionHeaderSize.h"

namespace Quorvex::FxRack
{

namespace
{
    using namespace ParameterMappingPopupColours;

    constexpr float fontHeight = 10.0f;

    juce::Typeface::Ptr typefaceFromBuiltInData (const juce::String& resourceName)
    {
        if (const auto* resource = BuiltInData::findCanvasResource (resourceName))
            return juce::Typeface::createSystemTypefaceFor (resource->data, (size_t) resource->size);

        return {};
    }

    /** The face at the popup's height; JUCE's default sans-serif face when there is none. */
    juce::Font fontOf (const juce::Typeface::Ptr& typeface, juce::Font::FontStyleFlags fallbackStyle)
    {
        // A font made from a typeface starts at JUCE's default height, so the height is set
        // afterwards. The style counts only in the fallback, since a typeface already carries its
        // weight.
        return typeface != nullptr ? juce::Font (typeface).withHeight (fontHeight)
                                   : juce::Font (fontHeight, fallbackStyle);
    }

    juce::Font getMenuFont()
    {
        static const juce::Font font = fontOf (getRobotoRegularTypeface(), juce::Font::plain);
        return font;
    }

    juce::Font getStrongFont()
    {
        static const juce::Font font = fontOf (getRobotoSemiBoldTypeface(), juce::Font::bold);
        return font;
    }

    juce::Rectangle<float> nonNegative (float x, float y, float w, float h)
    {
        // Insets can exceed a small area: a separator 12 wide asks for 12 - 16 = -4 and gets 0.
        return { x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h) };
    }

    //==============================================================================
    class ParameterMappingPopupLookAndFeel final : public juce::LookAndFeel_V4
    {
    public:
        ParameterMappingPopupLookAndFeel()
        {
            // The paint methods here read the palette directly; these ids serve the menu parts
            // left to LookAndFeel_V4, such as the scroll arrows.
            setColour (juce::PopupMenu::backgroundColourId, popupBackground);
            setColour (juce::PopupMenu::textColourId, popupText);
            setColour (juce::PopupMenu::highlightedBackgroundColourId, popupAccent);
            setColour (juce::PopupMenu::highlightedTextColourId, popupTextBright);
        }

        void drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                 const juce::PopupMenu::Options&) override
        {
            const auto w = (float) width, h = (float) height;

            g.setColour (popupBackground);
            g.fillRoundedRectangle (nonNegative (1.0f, 1.0f, w - 2.0f, h - 2.0f), 5.0f);

            g.setColour (popupAccent);
            // The stroke is centred on its rectangle: inset by 1.5 and 0.7 thick, it covers 1.15
            // to 1.85 pixels from the edge and so lies on the fill, which starts at 1.
            g.drawRoundedRectangle (nonNegative (1.5f, 1.5f, w - 3.0f, h - 3.0f), 5.0f, 0.7f);
        }

        void drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area, bool isHighlighted,
                                           const juce::PopupMenu::Item& item, const juce::PopupMenu::Options&) override
        {
            const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

            if (item.isSeparator)
            {
                g.setColour (popupAccent);
                // Centred in the row: at a height of 9 the line runs from 4.2 to 4.8.
                g.fillRect (
                    nonNegative ((float) x + 8.0f, (float) y + (float) h * 0.5f - 0.3f, (float) w - 16.0f, 0.6f));
                return;
            }

            if (item.isSectionHeader)
            {
                drawPopupMenuSectionHeaderWithOptions (g, area, item.text, juce::PopupMenu::Options());
                return;
            }

            if (isHighlighted && item.isEnabled)
            {
                g.setColour (popupAccent);
                g.fillRoundedRectangle (
                    nonNegative ((float) x + 5.0f, (float) y + 2.0f, (float) w - 10.0f, (float) h - 4.0f), 3.0f);
            }

            // Disabled is tested first, so it wins over a tick or a highlight. Its text has the
            // colour of the highlight bar and would vanish on it; the test above withholds the bar
            // from disabled rows.
            const auto textColour = ! item.isEnabled                 ? popupAccent
                                  : (isHighlighted || item.isTicked) ? popupTextBright
                                                                     : popupText;
            const auto hasSubMenu = item.subMenu != nullptr;
            const auto reserved = hasSubMenu ? 17 : 5;

            g.setColour (textColour);
            g.setFont (item.isTicked ? getStrongFont() : getPopupMenuFont());
            // The 24 pixels on the left hold the tick dot. A row 190 wide leaves 190 - 48 - 5 =
            // 137 for the text, or 125 with a sub-menu; longer text is squeezed or shortened to
            // stay on one line.
            g.drawFittedText (item.text, { x + 24, y, juce::jmax (0, juce::jmax (0, w - 48) - reserved), h },
                              juce::Justification::centredLeft, 1);

            const auto halfHeight = h / 2;

            // Taking the height from the rounded-down half keeps the dot centred at odd heights:
            // 25 gives a half of 12, a top of 9 and a height of 25 - 18 = 7, with 9 left below.
            if (item.isTicked)
                g.fillEllipse (nonNegative ((float) x + 6.0f, (float) (y + halfHeight - 3), 6.0f,
                                            (float) (h - 2 * (halfHeight - 3))));

            if (hasSubMenu)
            {
                const auto r = (float) (x + w - 12), c = (float) (y + halfHeight);

                juce::Path chevron;
                chevron.startNewSubPath (r - 2.0f, c - 4.0f);
                chevron.lineTo (r + 3.0f, c);
                chevron.lineTo (r - 2.0f, c + 4.0f);

                g.setColour (item.isEnabled ? popupText : popupAccent);
                g.strokePath (chevron,
                              juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            }
        }

        void drawPopupMenuSectionHeaderWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                    const juce::String& sectionName,
                                                    const juce::PopupMenu::Options&) override
        {
            const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

            g.setColour (popupAccent);
            g.fillRoundedRectangle (
                nonNegative ((float) x + 4.0f, (float) y + 2.0f, (float) w - 8.0f, (float) h - 4.0f), 3.0f);

            g.setColour (popupTextHeader);
            g.setFont (getStrongFont());
            g.drawFittedText (sectionName, { x + 9, y + 2, juce::jmax (0, w - 18), juce::jmax (0, h - 4) },
                              juce::Justification::centredLeft, 1);
        }

        juce::Font getPopupMenuFont() override { return getMenuFont(); }

        void getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator,
                                                   int standardMenuItemHeight, int& idealWidth, int& idealHeight,
                                                   const juce::PopupMenu::Options& options) override
        {
            using HeaderSize = Platform::PopupMenuSectionHeaderSize;

            // Header sizes are asked for through this same query and recognised from the separator
            // flag and the standard height, so this test comes before the separator branch, which
            // could otherwise answer with its own size.
            if (HeaderSize::isHeaderRequest (isSeparator, standardMenuItemHeight))
            {
                int width = 0, height = 0;
                getIdealPopupMenuSectionHeaderSizeWithOptions (text, standardMenuItemHeight, width, height, options);
                HeaderSize::toHeaderRequestAnswer (width, height, idealWidth, idealHeight);
                return;
            }

            if (isSeparator)
            {
                idealWidth = 120;
                idealHeight = 9;
                return;
            }

            const auto textWidth = (int) std::ceil (getPopupMenuFont().getStringWidthFloat (text));
            // Painting takes 53 pixels from a plain row's text, so 58 leaves 5 to spare. Text 100
            // wide gives max (100, 132) + 58 = 190; text 200 wide gives 258.
            idealWidth = juce::jmax (textWidth, 132) + 58;
            idealHeight = 25;
        }

        /** The size of a section header (asked for by the item-size query above). */
        void getIdealPopupMenuSectionHeaderSizeWithOptions (const juce::String& text, int /*standardMenuItemHeight*/,
                                                            int& idealWidth, int& idealHeight,
                                                            const juce::PopupMenu::Options&)
        {
            const auto textWidth = (int) std::ceil (getStrongFont().getStringWidthFloat (text));
            // The smallest header, 164 + 26 = 190, is as wide as the smallest item row. Painting
            // takes 18 off, which leaves the text 8 to spare.
            idealWidth = juce::jmax (textWidth, 164) + 26;
            idealHeight = 24;
        }

        void preparePopupMenuWindow (juce::Component& window) override
        {
            // The rounded background leaves the window's corners unpainted, so the window must not
            // claim to be opaque. Unclipped painting obliges the paint code to stay within its
            // bounds.
            window.setOpaque (false);
            window.setPaintingIsUnclipped (true);
        }

        int getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&) override { return 6; }
    };
}

juce::Typeface::Ptr getRobotoRegularTypeface()
{
    // A null result is kept as well: a failed lookup is not tried again.
    static const juce::Typeface::Ptr typeface = typefaceFromBuiltInData (Ids::Fonts::robotoRegular);
    return typeface;
}

juce::Typeface::Ptr getRobotoSemiBoldTypeface()
{
    static const juce::Typeface::Ptr typeface = typefaceFromBuiltInData (Ids::Fonts::robotoMedium);
    return typeface;
}

std::unique_ptr<juce::LookAndFeel> createParameterMappingPopupLookAndFeel()
{
    // Components given a look do not own it, so the receiver must keep it alive until no menu uses
    // it.
    return std::make_unique<ParameterMappingPopupLookAndFeel>();
}

} // namespace Quorvex::FxRack
