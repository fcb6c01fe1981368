#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Quorvex
{

/**
    A horizontal panel strip of any width, stitched from three built-in drawables: a left
    end piece, a right end piece and a middle piece stretched between them. Both ends are
    as wide as the left piece is at the strip's height; the middle reaches one pixel into
    each end, and is drawn last, so no seam shows.

    The pieces are rendered into images on every resize, so that painting is three image
    draws. Clicks pass through the strip. Message thread only.
*/
class InfiniteStitchSvg : public juce::Component
{
public:
    InfiniteStitchSvg();
    ~InfiniteStitchSvg() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Replaces the pieces (null leaves a piece out); tests and other art use it. */
    void setPieces (std::unique_ptr<juce::Drawable> left, std::unique_ptr<juce::Drawable> right,
                    std::unique_ptr<juce::Drawable> middle);

    /** resized() does nothing while false. */
    bool relayoutOnResize = true;

    std::unique_ptr<juce::Drawable> leftPiece, rightPiece, middlePiece;
    juce::Image leftImage, rightImage, middleImage;
    float leftAspect = 0.0f, rightAspect = 0.0f, middleAspect = 0.0f;
    juce::Rectangle<float> leftArea, rightArea, middleArea;

    // The built-in pieces: dark grey panel art, 19.09 x 164 ends and a 50 x 164 middle.
    static const char* const leftPieceSvg;
    static const char* const rightPieceSvg;
    static const char* const middlePieceSvg;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfiniteStitchSvg)
};

} // namespace Quorvex
