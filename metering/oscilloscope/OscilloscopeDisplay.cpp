/*
 * Draws the oscilloscope and passes its settings on to the engine state in channelInfo. Each frame
 * renders the traces into the engine's image and requests a repaint, and paint then layers that
 * image between background and shine. Layout flows one way: a new image or ratio goes through
 * updateAspectRatio into resized, which gives each trace its area. Display mode and absolute
 * waveform exist both in the engine and as juce::Values, and the setters and valueChanged keep the
 * two in step.
 */
#include "metering/oscilloscope/OscilloscopeDisplay.h"

namespace KT::Oscilloscope
{

namespace
{
    // Images narrower than three pixels count as absent, like null ones.
    bool usable (const juce::Image& image) { return image.isValid() && image.getWidth() >= 3; }

    void drawFitted (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> r)
    {
        if (image.getWidth() == 0 || image.getHeight() == 0)
        {
            g.drawImageAt (image, 0, 0);
            return;
        }

        // The smaller ratio keeps the whole image visible, centred: 200x100 in a 400x400 area gets
        // s = 2 and is drawn 400x200, 100 pixels down.
        const auto s = juce::jmin (r.getWidth() / (float) image.getWidth(), r.getHeight() / (float) image.getHeight());
        const auto w = (float) image.getWidth() * s, h = (float) image.getHeight() * s;
        g.drawImageTransformed (
            image, juce::AffineTransform::scale (s).translated (r.getCentreX() - w * 0.5f, r.getCentreY() - h * 0.5f));
    }
}

Display::Display (Processor& p) : processor (p), channelInfo (p.channelInfo)
{
    modeValue.addListener (this);
    absoluteValue.addListener (this);
    setDisplayMode (0);
    setAbsoluteWaveform (false);

    processor.addListener (this);
    setAbsoluteWaveform (false);

    channelInfo.setTarget (this, this);

    resized();
    channelInfo.displayTimeSeconds = 8.0;
    channelInfo.oversampling = 1;

    for (int i = channelInfo.traces.size(); --i >= 0;)
    {
        auto& trace = *channelInfo.traces[i];

        if (! trace.area.isEmpty() && ! trace.requestedArea.isEmpty())
            channelInfo.setChannelArea (trace.requestedArea, i);
    }

    channelInfo.resizeImage();

    for (auto* trace : channelInfo.traces)
        trace->colour = 0xff008000;

    // Replaces the member's initial 1.7. A ratio of zero switches the constrainer's fixed ratio
    // off, so without a usable image the display may take any shape.
    defaultAspectRatio = 0.0f;
    updateAspectRatio();
}

Display::~Display()
{
    modeValue.removeListener (this);
    absoluteValue.removeListener (this);
    processor.removeListener (this);
    // The engine is referenced, not owned, so it must let go of this display before the display is
    // gone.
    channelInfo.setTarget (nullptr, nullptr);
    masterReference.clear();
}

void Display::renderFrame()
{
    channelInfo.renderTraces (renderTiming);
    repaint();
}

void Display::getTimeSignature (int& numerator, int& denominator) const
{
    // Guards the two numbers as a pair: during a change from 4/4 to 7/8 no reader sees 7/4.
    const juce::SpinLock::ScopedLockType sl (timeSignatureLock);
    numerator = timeSignatureNumerator;
    denominator = timeSignatureDenominator;
}

void Display::setTimeSignature (int numerator, int denominator)
{
    const juce::SpinLock::ScopedLockType sl (timeSignatureLock);
    timeSignatureNumerator = numerator;
    timeSignatureDenominator = denominator;
}

void Display::paint (juce::Graphics& g)
{
    const auto r = localBounds.toFloat();

    if (usable (backgroundImage))
        drawFitted (g, backgroundImage, r);
    else
        g.drawRect (r, 1.0f);

    {
        // Confines the clipping below to the trace image; the shine image is drawn after it is
        // undone.
        juce::Graphics::ScopedSaveState saved (g);

        if (! maskPath.isEmpty())
        {
            // Works on a copy because the transform depends on the current size. The box reaches
            // one pixel past each edge: a 100x50 display gives 102x52 starting at -1, -1.
            auto path = maskPath;
            const auto box =
                juce::Rectangle<float> (r.getX() - 1.0f, r.getY() - 1.0f, juce::jmax (0.0f, r.getWidth() + 2.0f),
                                        juce::jmax (0.0f, r.getHeight() + 2.0f));
            path.applyTransform (path.getTransformToScaleToFit (box, false));
            g.reduceClipRegion (path);
        }

        // The image is used by reference, so the lock stays held until it has been drawn.
        const RecursivePiMutex::ScopedLock sl (channelInfo.imageLock);
        const auto& image = channelInfo.image;

        if (image.isValid() && image.getWidth() > 0 && image.getHeight() > 0)
        {
            const auto sx = r.getWidth() / (float) image.getWidth(), sy = r.getHeight() / (float) image.getHeight();
            const auto at = [&] (float x, float y) {
                // Unscaled, the image is blitted at whole pixels: far cheaper than a
                // resampled draw, and the image's columns are whole pixels anyway.
                if (sx == 1.0f && sy == 1.0f)
                    g.drawImageAt (image, juce::roundToInt (x), juce::roundToInt (y));
                else
                    g.drawImageTransformed (image, juce::AffineTransform::scale (sx, sy).translated (x, y));
            };

            if (channelInfo.displayMode.load() == 0)
            {
                g.reduceClipRegion (r.getSmallestIntegerContainer());
                // Two copies side by side make the image wrap around. With 0.25 remaining and a
                // width of 400 they start at -300 and 100: the left 100 pixels show the image's
                // last quarter, the rest its first three quarters.
                const auto remaining = channelInfo.remainingFraction;
                at (r.getX() - (1.0f - remaining) * r.getWidth(), r.getY());
                at (r.getX() + remaining * r.getWidth(), r.getY());
            }
            else
            {
                at (r.getX(), r.getY());
            }
        }
    }

    if (usable (shineImage))
        drawFitted (g, shineImage, r);
}

void Display::resized()
{
    // May change the bounds to fit the ratio, so the local bounds are read only afterwards.
    constrainer.setBoundsForComponent (this, getBounds(), false, false, false, false);

    localBounds = getLocalBounds();

    {
        const RecursivePiMutex::ScopedLock sl (channelInfo.imageLock);
        traceArea = localBounds;
    }

    // At least one, because the trace index is divided by it below.
    const auto numInputs = juce::jmax (1, channelInfo.numInputs.load());

    for (int i = 0; i < channelInfo.numTraces.load(); ++i)
    {
        auto area = traceArea;

        if (splitStereo.load() != 0.0f)
        {
            const auto h = traceArea.getHeight();
            // Leaves a gap between the halves: at height 110 part is 58, so each half is 52 high,
            // the lower one starts at 58 and 6 pixels stay free.
            const auto part = juce::jmin ((int) ((float) h * 0.53f), h);

            // The first numInputs traces go to the upper half, later ones to the lower: with two
            // inputs, traces 0 and 1 are above.
            area = (i / numInputs) == 0
                     ? juce::Rectangle<int> (traceArea.getX(), traceArea.getY(), traceArea.getWidth(), h - part)
                     : juce::Rectangle<int> (traceArea.getX(), traceArea.getY() + part, traceArea.getWidth(), h - part);
        }

        channelInfo.setChannelArea (area, i);
    }
}

void Display::updateAspectRatio()
{
    auto ratio = (double) defaultAspectRatio;

    // The background decides the ratio, the shine image only when there is no usable background.
    if (usable (backgroundImage))
        ratio = (double) backgroundImage.getWidth() / (double) backgroundImage.getHeight();
    else if (usable (shineImage))
        ratio = (double) shineImage.getWidth() / (double) shineImage.getHeight();

    constrainer.setFixedAspectRatio (ratio);
    // Setting the ratio does not move the component; resized applies it to the current bounds.
    resized();
}

void Display::setDisplayMode (int mode)
{
    // Traces are reset only on a real change, so setting the same mode again keeps the picture.
    if (channelInfo.displayMode.load() != mode)
    {
        channelInfo.resetTraces();
        channelInfo.sweep.holdAtEnd = mode == 1 ? 1 : 0;
        channelInfo.displayMode = mode;
    }

    // The Value counts from 1, so mode 0 is stored as 1. Writing only on a difference stops the
    // setter and valueChanged from triggering each other endlessly.
    if (modeValue.getValue().isVoid() || (int) modeValue.getValue() != mode + 1)
        modeValue = mode + 1;
}

void Display::setAbsoluteWaveform (bool shouldBeAbsolute)
{
    for (auto* trace : channelInfo.traces)
        trace->absolute = shouldBeAbsolute;

    channelInfo.resetTraces();

    // A void value reads as false, so without the isVoid test a first call with false would leave
    // it void.
    if (absoluteValue.getValue().isVoid() || (bool) absoluteValue.getValue() != shouldBeAbsolute)
        absoluteValue = shouldBeAbsolute;
}

void Display::valueChanged (juce::Value& value)
{
    // The listener may be handed a temporary Value, so sources are compared, not addresses.
    if (value.refersToSameSourceAs (modeValue))
    {
        const auto id = (int) value.getValue();

        // Ids 1 to 3 become modes 0 to 2; lower ids, including a void value's 0, give mode 0, and
        // 4 or more is ignored.
        if (id < 4)
            setDisplayMode (juce::jmax (id, 1) - 1);
    }
    else if (value.refersToSameSourceAs (absoluteValue))
    {
        setAbsoluteWaveform ((bool) value.getValue());
    }
}

void Display::setOversampling (int factor)
{
    channelInfo.oversampling = factor;

    // With the new factor stored, each laid-out trace gets its requested area again before the
    // image is resized.
    for (int i = channelInfo.traces.size(); --i >= 0;)
    {
        auto& trace = *channelInfo.traces[i];

        if (! trace.area.isEmpty() && ! trace.requestedArea.isEmpty())
            channelInfo.setChannelArea (trace.requestedArea, i);
    }

    channelInfo.resizeImage();
}

void Display::setBackgroundImage (const juce::Image& image)
{
    if (image != backgroundImage)
        backgroundImage = image;

    updateAspectRatio();
}

void Display::setShineImage (const juce::Image& image)
{
    if (image != shineImage)
        shineImage = image;

    updateAspectRatio();
}

void Display::setMask (std::unique_ptr<juce::Drawable> drawable)
{
    mask = std::move (drawable);
    // The outline is taken once here and reused by each paint; a null drawable gives an empty
    // path, which turns clipping off.
    maskPath = mask != nullptr ? mask->getOutlineAsPath() : juce::Path();
}

void Display::setFallback (std::unique_ptr<juce::Drawable> drawable)
{
    fallback = std::move (drawable);
    updateAspectRatio();
}

} // namespace KT::Oscilloscope
