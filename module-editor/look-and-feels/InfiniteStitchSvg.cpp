/*
 * Draws a resizable panel background out of fixed SVG text. The constructor parses the three texts
 * and hands them to setPieces(), which stores the drawables, measures their proportions and calls
 * resized(). That step works out where the pieces go and renders them to bitmaps, and paint() then
 * scales the stored bitmaps into the stored areas. Areas and images therefore belong together:
 * code that changes a piece or an aspect must run resized() again before the change shows.
 */
#include "module-editor/look-and-feels/InfiniteStitchSvg.h"

namespace Quorvex
{

// The end pieces are rounded panel ends; the middle is the panel's body. All three share
// one vertical gradient, so that the stretched middle meets the ends without a seam.
const char* const InfiniteStitchSvg::leftPieceSvg =
    R"~(<svg xmlns="http://www.w3.org/2000/svg" width="19.09" height="164" viewBox="0 0 19.09 164">)~"
    R"~(<defs><linearGradient id="l" x1="0" y1="0" x2="0" y2="1">)~"
    R"~(<stop offset="0" stop-color="#3a3a3a"/><stop offset="1" stop-color="#232323"/></linearGradient></defs>)~"
    R"~(<path d="M19.09 0 H12 A12 12 0 0 0 0 12 V152 A12 12 0 0 0 12 164 H19.09 Z" fill="url(#l)"/>)~"
    R"~(<path d="M19.09 1 H12 A11 11 0 0 0 1 12 V152 A11 11 0 0 0 12 163 H19.09" fill="none" stroke="#4a4a4a" stroke-width="1"/>)~"
    R"~(</svg>)~";

// The left outline mirrored: the straight edge lies at x = 0 and the corner arcs end at 7.09 + 12
// = 19.09.
const char* const InfiniteStitchSvg::rightPieceSvg =
    R"~(<svg xmlns="http://www.w3.org/2000/svg" width="19.09" height="164" viewBox="0 0 19.09 164">)~"
    R"~(<defs><linearGradient id="r" x1="0" y1="0" x2="0" y2="1">)~"
    R"~(<stop offset="0" stop-color="#3a3a3a"/><stop offset="1" stop-color="#232323"/></linearGradient></defs>)~"
    R"~(<path d="M0 0 H7.09 A12 12 0 0 1 19.09 12 V152 A12 12 0 0 1 7.09 164 H0 Z" fill="url(#r)"/>)~"
    R"~(<path d="M0 1 H7.09 A11 11 0 0 1 18.09 12 V152 A11 11 0 0 1 7.09 163 H0" fill="none" stroke="#4a4a4a" stroke-width="1"/>)~"
    R"~(</svg>)~";

// The two bars continue the ends' outline: a stroke of width 1 centred on y = 1 covers 0.5 to 1.5,
// just as the upper bar does, and the lower bar matches the stroke on y = 163.
const char* const InfiniteStitchSvg::middlePieceSvg =
    R"~(<svg xmlns="http://www.w3.org/2000/svg" width="50" height="164" viewBox="0 0 50 164">)~"
    R"~(<defs><linearGradient id="m" x1="0" y1="0" x2="0" y2="1">)~"
    R"~(<stop offset="0" stop-color="#3a3a3a"/><stop offset="1" stop-color="#232323"/></linearGradient></defs>)~"
    R"~(<rect x="0" y="0" width="50" height="164" fill="url(#m)"/>)~"
    R"~(<rect x="0" y="0.5" width="50" height="1" fill="#4a4a4a"/><rect x="0" y="162.5" width="50" height="1" fill="#4a4a4a"/>)~"
    R"~(</svg>)~";

namespace
{
    // Returns null when JUCE can't make a drawable of the text; aspectOf() and render() both
    // accept that.
    std::unique_ptr<juce::Drawable> drawableOf (const char* svg)
    {
        const juce::String text (svg);
        return juce::Drawable::createFromImageData (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    float aspectOf (const juce::Drawable* piece)
    {
        if (piece == nullptr)
            return 0.0f;

        // Width over height: 19.09 by 164 gives about 0.116. A piece without height gives 0
        // instead of a division by zero.
        const auto bounds = piece->getDrawableBounds();
        return bounds.getHeight() > 0.0f ? bounds.getWidth() / bounds.getHeight() : 0.0f;
    }

    juce::Image render (const juce::Drawable* piece, juce::Rectangle<float> area)
    {
        if (piece == nullptr)
            return {};

        // The cast drops fractions, so an area 19.09 wide gets a bitmap 19 wide; drawInto()
        // stretches it back to the exact area.
        const auto w = (int) area.getWidth(), h = (int) area.getHeight();

        if (w <= 0 || h <= 0)
            return {};

        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        piece->drawWithin (g, juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h),
                           juce::RectanglePlacement::stretchToFit, 1.0f);
        return image;
    }

    void drawInto (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area)
    {
        if (! image.isValid())
            return;

        if (image.getWidth() <= 0 || image.getHeight() <= 0)
        {
            g.drawImageAt (image, 0, 0);
            return;
        }

        // Scaling comes first, so the area's position is added unscaled.
        g.drawImageTransformed (image, juce::AffineTransform::scale (area.getWidth() / (float) image.getWidth(),
                                                                     area.getHeight() / (float) image.getHeight())
                                           .translated (area.getX(), area.getY()));
    }
}

InfiniteStitchSvg::InfiniteStitchSvg()
{
    setInterceptsMouseClicks (false, false);
    setPieces (drawableOf (leftPieceSvg), drawableOf (rightPieceSvg), drawableOf (middlePieceSvg));
}

InfiniteStitchSvg::~InfiniteStitchSvg() = default;

void InfiniteStitchSvg::setPieces (std::unique_ptr<juce::Drawable> left, std::unique_ptr<juce::Drawable> right,
                                   std::unique_ptr<juce::Drawable> middle)
{
    leftPiece = std::move (left);
    rightPiece = std::move (right);
    middlePiece = std::move (middle);
    // The aspects must be set before resized(), which reads the left one.
    leftAspect = aspectOf (leftPiece.get());
    rightAspect = aspectOf (rightPiece.get());
    middleAspect = aspectOf (middlePiece.get());
    resized();
}

void InfiniteStitchSvg::resized()
{
    if (! relayoutOnResize)
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    // For a strip 200 by 164, c is 19.09: the right end starts at 180.91 and the middle runs from
    // 18.09 to 181.91. In a strip too narrow for both ends the middle's width drops to zero or
    // below, and render() returns no image for it.
    const auto c = leftAspect * h;

    // Both ends take the left piece's proportions.
    leftArea = { 0.0f, 0.0f, c, h };
    rightArea = { w - c, 0.0f, c, h };
    middleArea = { c - 1.0f, 0.0f, w - 2.0f * c + 2.0f, h };

    leftImage = render (leftPiece.get(), leftArea);
    rightImage = render (rightPiece.get(), rightArea);
    middleImage = render (middlePiece.get(), middleArea);
}

void InfiniteStitchSvg::paint (juce::Graphics& g)
{
    if (g.getClipBounds().isEmpty())
        return;

    drawInto (g, leftImage, leftArea);
    drawInto (g, rightImage, rightArea);
    drawInto (g, middleImage, middleArea);
}

} // namespace Quorvex
