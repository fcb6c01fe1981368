/*
 * Puts a slider's value on a label that can be edited and that works the slider with the mouse.
 * Slider changes arrive in sliderValueChanged() and become text through getDisplayText(); typed
 * text goes back through applyTypedText(), or applyTranslatedText() when a translator is set.
 * Mouse presses, drags and wheel moves are handed on to the slider, and the hover and press flags
 * are kept on both objects. DisappearingSliderLabel adds fading: a hover over the slider shows the
 * label at once, and a timer followed by an animation hides it later.
 */
#include "module-editor/widgets/SliderLabel.h"

#include <cmath>
#include <cstdlib>

namespace KT
{

namespace
{
    const char* const outputNoteNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    const juce::StringArray& inputNoteNames()
    {
        // Six rows of twelve spellings in semitone order, so index % 12 is the semitone: "Eb"
        // stands at 15 and gives 3. A new row must keep twelve entries in that order.
        static const juce::StringArray names { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B",
                                               "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B",
                                               "c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b",
                                               "c", "db", "d", "eb", "e", "f", "gb", "g", "ab", "a", "bb", "b",
                                               "C", "DB", "D", "EB", "E", "F", "GB", "G", "AB", "A", "BB", "B",
                                               "c", "dB", "d", "eB", "e", "f", "gB", "g", "aB", "a", "bB", "b" };
        return names;
    }

    /** Six significant digits, the plain form of a double as JUCE's stream writes it. */
    juce::String plain (double v) { return juce::String (v, 0, false); }

    double fractionOf (double interval) { return interval - std::trunc (interval); }

    const juce::String infinity = juce::String::fromUTF8 ("\xe2\x88\x9e");
}

//==============================================================================
juce::String SliderLabel::NoteLabelTranslator::valueToText (double value) const
{
    const auto n = (int) std::trunc (value);

    if (n < 0 || n > 127)
        return {};

    // Note 60 gives "C" and 60 / 12 - 2 = 3, so "C3"; 0 gives "C-2" and 127 gives "G8".
    return juce::String (outputNoteNames[n % 12]) + juce::String (n / 12 - 2);
}

double SliderLabel::NoteLabelTranslator::textToValue (const juce::String& text) const
{
    // The octave is the last character, or the last two with a minus sign. "C-2" gives octave -2,
    // name "C" and 0 - 24 + 24 = 0; "Eb3" gives 3 + 36 + 24 = 63. A bare "C" has no digit, so
    // atoi() yields 0 and the result is 24.
    const auto octaveText = text.contains ("-") ? text.getLastCharacters (2) : text.getLastCharacters (1);
    const auto octave = std::atoi (octaveText.toRawUTF8());
    const auto octaveIndex = text.indexOf (juce::String (octave));
    const auto name = octaveIndex >= 0 ? text.substring (0, octaveIndex) : text;
    const auto index = inputNoteNames().indexOf (name, false);
    const auto semitone = index >= 0 ? index % 12 : -1;
    return semitone + 12 * octave + 24;
}

//==============================================================================
SliderLabel::SliderLabel (ThreadSafeSlider& s, bool, Translator* t) : slider (s), sliderRef (&s), translator (t)
{
    setName (slider.getName());
    slider.addListener (this);
    setText (getDisplayText(), juce::dontSendNotification);
    setEditable (false, true, false);
    onTextChange = [this] { applyTypedText(); };

    // The slider keeps this callback and can outlive the label. The token expires with the label,
    // so a late call returns before it touches a member.
    std::weak_ptr<bool> weakAlive = alive;
    slider.mouseOverCallbacks.add ([this, weakAlive] (bool isOver) {
        if (weakAlive.expired())
            return;

        slider.mouseOverFlag = isOver;
        mouseOverUpdateTimer.reset();

        if (isOver)
        {
            mouseOverUpdateTimer = std::make_unique<MouseOverUpdateTimer> (*this);
            mouseOverUpdateTimer->startTimer (33);
        }

        repaint();
    });

    // Must be set before setInputRestrictions(), which branches on it.
    isSyncSlider = slider.getName().containsIgnoreCase ("sync");
    setInputRestrictions();
    onEditorShow = [this] { setUpEditor(); };
    onEditorHide = [this] { applyTranslatedText(); };
}

SliderLabel::~SliderLabel()
{
    // The slider may have been destroyed first: sliderRef then yields null, whereas the plain
    // reference would dangle.
    if (auto* s = sliderRef.get())
        s->removeListener (this);

    mouseOverUpdateTimer.reset();
}

void SliderLabel::setTranslator (std::unique_ptr<Translator> newTranslator)
{
    translator = std::move (newTranslator);

    if (translator != nullptr)
    {
        allowedCharacters = translator->getAllowedCharacters();
        maxTextLength = translator->getMaxTextLength();
    }

    repaint();
}

void SliderLabel::setInputRestrictions()
{
    if (translator != nullptr)
    {
        allowedCharacters = translator->getAllowedCharacters();
        maxTextLength = translator->getMaxTextLength();
        return;
    }

    if (isSyncSlider)
    {
        allowedCharacters = "123468TtDd/";
        maxTextLength = 5;
        return;
    }

    const auto minimum = slider.getMinimum();
    const auto maximum = juce::jmax (slider.getMaximum(), minimum);
    const auto interval = slider.getInterval();
    const auto f = fractionOf (interval);

    allowedCharacters = "0123456789";
    maxTextLength = juce::jmax (plain (minimum).length(), plain (maximum).length());

    if (f != 0.0)
    {
        allowedCharacters << ".,";
        // With a minimum of -1, a maximum of 1 and an interval of 0.25 the longest part is "0.25"
        // or "1.25", 4 characters; the minus sign below makes it 5, enough for "-0.75".
        maxTextLength = juce::jmax (maxTextLength, plain (f).length(), plain (f - minimum).length());
    }
    else if (interval <= 0.0)
    {
        // A continuous slider takes decimals too: room for the point and six of them.
        allowedCharacters << ".,";
        maxTextLength += 7;
    }

    if (minimum < 0.0)
    {
        maxTextLength += 1;
        allowedCharacters << "-";
    }
}

juce::String SliderLabel::getDisplayText() const
{
    const auto v = slider.getValue();

    if (translator != nullptr)
        return translator->valueToText (v);

    auto text = plain (v);
    const auto interval = slider.getInterval();

    // Whole-step and continuous sliders stop here with the plain number; the rest of the method is
    // for fractional intervals.
    if (fractionOf (interval) == 0.0)
        return text;

    if (text.contains ("e-"))
        return "0.0";

    if (v == std::trunc (v) || ! text.contains ("."))
    {
        if (! text.contains ("."))
            text << ".0";
    }
    else
    {
        const auto s = plain (interval);

        if (s.contains ("."))
        {
            // Cuts to as many decimals as the interval has, without rounding: with an interval of
            // 0.01, 0.339 becomes "0.33", and 0.5001 becomes "0.50" and then "0.5".
            const auto decimals = s.length() - s.indexOf (".") - 1;
            const auto point = text.indexOf (".");
            text = text.substring (0, point + 1) + text.substring (point + 1, point + 1 + decimals);
            text = text.trimCharactersAtEnd ("-").trimCharactersAtEnd ("0");
        }
    }

    // applyTypedText() reads the infinity sign back as -64.
    if (unit == "dB" && v <= -64.0)
        return "-" + infinity;

    // A small negative value can lose its digits above: with an interval of 0.01, -0.004 is cut to
    // "-0.00" and trimmed to "-0.".
    if (text == "-0.")
        return "0.0";

    return text;
}

void SliderLabel::sliderValueChanged (juce::Slider* changed)
{
    // Set without notification; otherwise onTextChange would run applyTypedText() and set the
    // slider from its own shortened text.
    if (changed == &slider)
        setText (getDisplayText(), juce::dontSendNotification);

    repaint();
}

void SliderLabel::applyTypedText()
{
    const auto text = getText().replace (",", ".");
    const auto v = text.contains (infinity) ? -64.0 : (double) text.getFloatValue();
    slider.setValue (v, juce::sendNotification);
}

void SliderLabel::applyTranslatedText()
{
    if (translator == nullptr)
        return;

    const auto v = translator->textToValue (getText());
    slider.setValue (v, juce::sendNotification);
    // The plain number is written, not the translated text, because the notification leads to
    // applyTypedText(), which parses numbers.
    setText (plain (v), juce::sendNotification);
}

void SliderLabel::setUpEditor()
{
    auto* editor = getCurrentTextEditor();

    if (editor == nullptr)
        return;

    editorText = translator != nullptr ? translator->valueToText (slider.getValue()) : getDisplayText();
    editor->setSelectAllWhenFocused (true);
    editor->setInputFilter (new juce::TextEditor::LengthAndCharacterRestriction (maxTextLength, allowedCharacters),
                            true);
    editor->setFont (getFont().withHeight (0.6f * (float) getHeight()));
    editor->setJustification (juce::Justification::centred);
    editor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00000000));
    editor->setColour (juce::TextEditor::highlightColourId, juce::Colour (0x33ffffff));
    editor->setColour (juce::CaretComponent::caretColourId, juce::Colour (0xffffffff));
    editor->setColour (juce::TextEditor::textColourId, juce::Colour (0xffffffff));
    // JUCE applies a new font and text colour to text added afterwards, so the text is cleared and
    // inserted again once both are set.
    editor->setText ({}, true);
    editor->setText (editorText, true);

    if (unit.isNotEmpty())
    {
        const auto font = getFont().withHeight (0.6f * (float) editor->getHeight());
        const auto w = editor->getWidth();
        // Room for a space and the unit is taken off the width: 100 with a unit of 20 and a space
        // of 4 leaves 76. The limits keep the width from going negative.
        const auto uw = juce::jmin (w, (int) std::ceil (font.getStringWidthFloat (unit)));
        const auto sw = juce::jmin (w - uw, (int) std::ceil (font.getStringWidthFloat (" ")));
        editor->setSize (w - uw - sw, editor->getHeight());
    }
}

bool SliderLabel::isDisabledHere() const { return ! isEnabled(); }

void SliderLabel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto colour = isDisabledHere()     ? juce::Colour (0xff808080)
                      : mouseOverFlag.load() ? juce::Colour (0xffffffff)
                                             : juce::Colour (0xb2ffffff);
    g.setColour (colour);
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, w, h), 1.0f);

    const auto font = getFont().withHeight (0.6f * h);
    g.setFont (font);
    auto valueArea = juce::Rectangle<float> (0.0f, 0.0f, w, h);

    // The unit at the right, a margin of the width free beyond it.
    if (unit.isNotEmpty())
    {
        const auto m = juce::jmin (w, w * unitMargin);
        const auto u = juce::jmin (w - m, font.getStringWidthFloat (unit));
        g.drawText (unit, juce::Rectangle<float> (w - m - u, 0.0f, u, h), juce::Justification::centredLeft, true);
        valueArea = { 0.0f, 0.0f, w - m - u, h };
    }

    // An open editor shows the value itself.
    if (! isBeingEdited())
        g.drawText (getDisplayText(), valueArea, juce::Justification::centred, true);
}

void SliderLabel::mouseEnter (const juce::MouseEvent&)
{
    if (isDisabledHere())
        return;

    mouseOverFlag = true;
    slider.mouseOverFlag = true;

    if (auto* parent = getParentComponent())
        parent->repaint();

    for (auto& callback : mouseOverCallbacks)
        callback (true);
}

void SliderLabel::mouseExit (const juce::MouseEvent&)
{
    if (isDisabledHere())
        return;

    mouseOverFlag = false;
    slider.mouseOverFlag = false;

    if (auto* parent = getParentComponent())
        parent->repaint();

    for (auto& callback : mouseOverCallbacks)
        callback (false);
}

void SliderLabel::mouseDown (const juce::MouseEvent& e)
{
    if (isDisabledHere())
        return;

    mouseDownFlag = true;
    slider.mouseDownFlag = true;
    repaint();

    for (auto& callback : mouseDownCallbacks)
        callback (true, e.mods);

    // The slider gets the press last, after the flags and callbacks, and then the drags that
    // follow, so that dragging on the label works the slider.
    slider.mouseDown (e);
}

void SliderLabel::mouseUp (const juce::MouseEvent& e)
{
    if (isDisabledHere())
        return;

    mouseDownFlag = false;
    slider.mouseDownFlag = false;
    repaint();
    juce::Label::mouseUp (e);

    for (auto& callback : mouseDownCallbacks)
        callback (false, e.mods);

    slider.mouseUp (e);
}

void SliderLabel::mouseDrag (const juce::MouseEvent& e)
{
    if (! isDisabledHere())
        slider.mouseDrag (e);
}

void SliderLabel::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! isDisabledHere())
        slider.mouseWheelMove (e, wheel);
}

//==============================================================================
DisappearingSliderLabel::DisappearingSliderLabel (ThreadSafeSlider& s, int, bool b, Translator* t)
    : SliderLabel (s, b, t)
{
    // Hidden means alpha 0 here; the component stays visible to JUCE, and the code tests
    // getAlpha().
    setAlpha (0.0f);

    std::weak_ptr<bool> weakAlive = alive;
    s.mouseOverCallbacks.add ([this, weakAlive] (bool isOver) {
        if (! weakAlive.expired())
            updateVisibility (isOver);
    });

    // Replaces the handler set by the base constructor, so it has to call applyTranslatedText()
    // itself. Then the label stays or starts its countdown, depending on the hover flag.
    onEditorHide = [this] {
        applyTranslatedText();
        updateVisibility (mouseOverFlag.load());
    };

    animator.addChangeListener (this);
}

DisappearingSliderLabel::~DisappearingSliderLabel()
{
    stopTimer();
    animator.removeChangeListener (this);
    animator.cancelAllAnimations (false);
}

void DisappearingSliderLabel::startHideCountdown()
{
    hideCountdownMs = hideDelayMs;
    startTimerHz (timerHz);
}

void DisappearingSliderLabel::updateVisibility (bool show)
{
    if (! isEnabled())
        return;

    if (show)
    {
        // The countdown and a running fade must stop first, or the fade would go on lowering the
        // alpha set here.
        stopTimer();
        animator.cancelAllAnimations (false);
        setAlpha (1.0f);
        shown = true;
        repaint();
        labelShown();

        if (onShown)
            onShown();
    }
    else if (! isBeingEdited())
    {
        startHideCountdown();
    }
}

void DisappearingSliderLabel::mouseEnter (const juce::MouseEvent& e)
{
    // An invisible label isn't brought up by its own hover; that takes the slider's.
    if (getAlpha() > 0.0f && isEnabled())
        updateVisibility (true);

    SliderLabel::mouseEnter (e);
}

void DisappearingSliderLabel::mouseExit (const juce::MouseEvent& e)
{
    if (isEnabled() && ! isBeingEdited())
        startHideCountdown();

    SliderLabel::mouseExit (e);
}

void DisappearingSliderLabel::timerCallback()
{
    if (hideCountdownMs > 0)
    {
        // With a rate of 10 a tick takes 100 ms, so a delay of 500 lasts five ticks and the sixth
        // starts the fade. The rate must not exceed 1000, or the integer division gives 0 and the
        // countdown stands still.
        hideCountdownMs -= 1000 / timerHz;
        return;
    }

    // The tick after the fade's start lands here and ends the timer.
    if (animator.isAnimating() || getAlpha() <= 0.0f)
    {
        stopTimer();
        return;
    }

    animator.animateComponent (this, getBounds(), 0.0f, fadeOutMs, false, 0.5, 1.0);
    fadeOutStarted();

    if (onFadeOutStarted)
        onFadeOutStarted();
}

void DisappearingSliderLabel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // A fade cancelled by a new hover reports as well: the label still shows then.
    if (source != &animator || animator.isAnimating() || getAlpha() > 0.0f)
        return;

    // shown stays true through the fade and turns false when it has finished, before the hook and
    // the callback run.
    shown = false;
    fadeOutFinished();

    if (onFadedOut)
        onFadedOut();
}

} // namespace KT
