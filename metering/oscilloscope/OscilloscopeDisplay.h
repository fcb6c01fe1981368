#pragma once

#include "metering/oscilloscope/OscilloscopeEngine.h"
#include "platform/VBlankAttachment.h"

namespace KT::Oscilloscope
{

/**
    The on-screen oscilloscope. On every screen refresh it runs one render step of its
    engine, which draws the newest samples into the engine's image, and repaints; painting
    composites the background image, the engine's image (clipped to the mask, scrolled in
    Free mode) and the shine image.

    The display mode and the absolute-waveform switch are also held in juce::Values that
    revealed controls can bind to.

    It keeps no timer of its own (a timer that did nothing) and no frame limiter: every
    screen refresh renders, as a limiter switched off would let it. The mask is always
    stretched to the display, never kept in its proportions.

    Message thread only.
*/
class Display : public juce::Component, public Processor::Listener, public juce::Value::Listener, public TraceTarget
{
public:
    explicit Display (Processor& processor);
    ~Display() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void channelLayoutChanged() override { resized(); }
    void valueChanged (juce::Value& value) override;

    juce::Rectangle<int> getTraceArea() const override { return traceArea; }
    void getTimeSignature (int& numerator, int& denominator) const override;
    void setTimeSignature (int numerator, int denominator);

    /** 0 Free, 1 Trigger, 2 Static. */
    void setDisplayMode (int mode);
    void setAbsoluteWaveform (bool shouldBeAbsolute);
    void setOversampling (int factor);

    void setBackgroundImage (const juce::Image& image);
    void setShineImage (const juce::Image& image);
    void setMask (std::unique_ptr<juce::Drawable> drawable);
    void setFallback (std::unique_ptr<juce::Drawable> drawable);

    /** One render step and a repaint: what every screen refresh runs. */
    void renderFrame();

    std::atomic<float> splitStereo { 0.0f };
    juce::Value modeValue, absoluteValue;

    const juce::Image& getBackgroundImage() const noexcept { return backgroundImage; }
    const juce::Path& getMaskPath() const noexcept { return maskPath; }
    juce::ComponentBoundsConstrainer& getConstrainer() noexcept { return constrainer; }
    RenderTiming renderTiming;

private:
    void updateAspectRatio();

    juce::SpinLock timeSignatureLock;
    int timeSignatureNumerator = 4, timeSignatureDenominator = 4;
    float defaultAspectRatio = 1.7f;
    Processor& processor;
    ChannelInfo& channelInfo;
    std::unique_ptr<juce::Drawable> mask, fallback;
    juce::Path maskPath;
    juce::Image backgroundImage, shineImage;
    juce::Rectangle<int> localBounds, traceArea;
    juce::ComponentBoundsConstrainer constrainer;
    Quorvex::Platform::VBlankAttachment vBlankAttachment { this, [this] { renderFrame(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (Display)
    JUCE_DECLARE_NON_COPYABLE (Display)
};

} // namespace KT::Oscilloscope
