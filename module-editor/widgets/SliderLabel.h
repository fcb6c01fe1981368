#pragma once

#include "module-editor/widgets/ThreadSafeSlider.h"

#include <memory>

namespace KT
{

/**
    The value box of a ThreadSafeSlider: draws the slider's value as text (with an
    optional unit right of it) inside a thin outline, takes a typed value after a
    double-click, and hands presses, drags and wheel turns to the slider so that it
    works as a second handle. While the mouse is over the slider it re-reads the value
    about thirty times a second, which also shows changes made without notification.

    Message thread only. The slider must outlive every use of the label (only the
    destructor tolerates a slider that is gone already).
*/
class SliderLabel : public juce::Label, public juce::Slider::Listener, public ThreadSafeComponent
{
public:
    /** Turns values into texts and back for values that are not plain numbers. */
    class Translator
    {
    public:
        virtual ~Translator() = default;
        virtual juce::String valueToText (double value) const = 0;
        virtual double textToValue (const juce::String& text) const = 0;
        virtual juce::String getAllowedCharacters() const = 0;
        virtual int getMaxTextLength() const = 0;
        virtual std::unique_ptr<Translator> clone() const = 0;
    };

    /** MIDI note numbers as note names: 60 is C3, 0 is C-2, 127 is G8. */
    class NoteLabelTranslator : public Translator
    {
    public:
        juce::String valueToText (double value) const override;
        double textToValue (const juce::String& text) const override;
        juce::String getAllowedCharacters() const override { return "0123456789ABCDEFGabcdefg#b"; }
        int getMaxTextLength() const override { return 3; }
        std::unique_ptr<Translator> clone() const override { return std::make_unique<NoteLabelTranslator>(); }
    };

    /** The bool is accepted and ignored; the label owns the translator (may be null). */
    SliderLabel (ThreadSafeSlider& slider, bool, Translator* translator = nullptr);
    ~SliderLabel() override;

    /** Replaces the translator and takes its input restrictions. */
    void setTranslator (std::unique_ptr<Translator> newTranslator);
    Translator* getTranslator() const noexcept { return translator.get(); }

    /** The text shown for the slider's current value. */
    juce::String getDisplayText() const;

    ThreadSafeSlider& getSlider() const noexcept { return slider; }

    void sliderValueChanged (juce::Slider* changed) override;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    bool isComponentEnabled() const override { return isEnabled(); }
    juce::String getComponentName() const override { return getName(); }
    juce::Rectangle<int> getComponentBounds() const override { return getBounds(); }

    /** What a typed text sets: "," reads as ".", a text with "∞" as -64, else its
        leading number. */
    void applyTypedText();

    juce::String unit;
    float unitMargin = 0.0f;
    juce::String allowedCharacters;
    bool isSyncSlider = false;
    int maxTextLength = 0;
    juce::String editorText;

protected:
    /** Converts a typed text through the translator when the editor closes. */
    void applyTranslatedText();

    ThreadSafeSlider& slider;
    juce::WeakReference<ThreadSafeSlider> sliderRef;

private:
    class MouseOverUpdateTimer : public juce::Timer
    {
    public:
        explicit MouseOverUpdateTimer (SliderLabel& l) : label (l) {}
        ~MouseOverUpdateTimer() override { stopTimer(); }
        void timerCallback() override { label.sliderValueChanged (&label.slider); }
        SliderLabel& label;
    };

    void setInputRestrictions();
    void setUpEditor();
    bool isDisabledHere() const;

    std::unique_ptr<Translator> translator;
    std::unique_ptr<MouseOverUpdateTimer> mouseOverUpdateTimer;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderLabel)
};

//==============================================================================
/**
    A SliderLabel that is invisible until the mouse enters its slider; it then shows at
    once and, 700 ms after the mouse has left the slider or the label, fades out over
    150 ms. `shown` is true from showing until the fade has ended. Message thread only.
*/
class DisappearingSliderLabel : public SliderLabel, public juce::ChangeListener, public juce::Timer
{
public:
    /** The int and the bool are accepted and ignored. */
    DisappearingSliderLabel (ThreadSafeSlider& slider, int, bool, Translator* translator = nullptr);
    ~DisappearingSliderLabel() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    virtual void labelShown() {}
    virtual void fadeOutStarted() {}
    virtual void fadeOutFinished() {}

    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Shows the label (true) or starts the countdown to its fade (false). */
    void updateVisibility (bool show);

    juce::ComponentAnimator animator;
    bool shown = false;
    std::function<void()> onShown, onFadeOutStarted, onFadedOut;
    int timerHz = 30;
    int hideDelayMs = 700;
    int hideCountdownMs = 0;
    int fadeOutMs = 150;

private:
    void startHideCountdown();
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

} // namespace KT
