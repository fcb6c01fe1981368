/*
 * Shows a row of narrow gain-reduction meters, one per band, each with a short label beneath. The
 * bands come from the module's output parameters: those with a band key are paired with the
 * processor's meter for that key and sorted by key. The constructor turns the usable bands into
 * two parallel arrays, and resized places the meters first and then centres each label under the
 * meter with the same index. Both arrays must therefore keep the same length and order.
 */
#include "module-editor/MultibandGrMeterDisplay.h"

#include "macros/GainReductionPlotSource.h"
#include "module-editor/look-and-feels/ModuleLookAndFeels.h"
#include "module-host/CppFxModuleProcessor.h"

#include <map>

namespace Quorvex::FxRack
{

namespace
{
    constexpr int labelStripHeight = 13;
    constexpr int labelWidth = 22;
    constexpr int meterWidth = 4;
}

// The processor is stored only after the other constructor has finished, so code there must not
// rely on it.
MultibandGrMeterDisplay::MultibandGrMeterDisplay (MultibandGrMeterProcessor& bandMeters)
    : MultibandGrMeterDisplay (bandsOf (bandMeters))
{
    processor = &bandMeters;
}

MultibandGrMeterDisplay::MultibandGrMeterDisplay (const juce::Array<Band>& bands)
{
    const KT::Meters::Display::Direction direction = KT::Meters::Display::Vertical;
    const KT::Meters::Display::Mode mode = KT::Meters::Display::Magnitude;

    for (const auto& band : bands)
    {
        // Skips meter and label together, which keeps the two arrays in step.
        if (band.meter == nullptr || ! band.hasDescription)
            continue;

        auto* meter = meters.add (new KT::Meters::Display (*band.meter, direction, mode));
        // With an empty scale list and a fully transparent number colour, no figures appear beside
        // the bar.
        meter->setScaleValues ({});
        meter->setRange (-60.0f, 0.0f, KT::Meters::defaultDecibelRange.skew);
        meter->setGainReductionMode (true);
        meter->setColour (KT::Meters::Display::lowLevelColourId, juce::Colour (0xffffa500));
        meter->setColour (KT::Meters::Display::midLevelColourId, juce::Colour (0xff000000));
        meter->setColour (KT::Meters::Display::highLevelColourId, juce::Colour (0xff000000));
        meter->setColour (KT::Meters::Display::barBackgroundColourId, juce::Colour (0xff000000));
        meter->setColour (KT::Meters::Display::numbersColourId, juce::Colour (0x00000000));
        meter->setRampTime (0.0);
        addAndMakeVisible (meter);

        auto* label = labels.add (new juce::Label ("BandLabel", labelFor (band.displayName)));
        label->setJustificationType (juce::Justification::centred);
        label->setInterceptsMouseClicks (false, false);
        label->setColour (juce::Label::textColourId, juce::Colour (0xff998d8d));
        addAndMakeVisible (label);

        // -1 stands for "not set yet", so this keeps the display order of the first band that was
        // not skipped.
        if (firstBandOrder == -1)
            firstBandOrder = band.displayOrder;
    }
}

MultibandGrMeterDisplay::~MultibandGrMeterDisplay()
{
    // Each meter leaves its hub as it goes.
    for (int i = labels.size(); --i >= 0;)
        labels.remove (i);

    // Going from the end keeps the remaining indexes valid while entries are removed.
    for (int i = meters.size(); --i >= 0;)
        meters.remove (i);
}

juce::Array<MultibandGrMeterDisplay::Band> MultibandGrMeterDisplay::bandsOf (MultibandGrMeterProcessor& processor)
{
    juce::Array<Band> result;
    auto* node = dynamic_cast<CppFxModuleProcessor*> (processor.getModule());

    if (node == nullptr)
        return result;

    const auto& info = node->getModuleInfo();
    auto& readout = node->getOutputReadout();
    // The map orders bands by key, whatever order the outputs come in.
    std::map<int, Band> byBandNumber;

    if (info.hasOutputParameters != 0)
    {
        // The index goes into both the module's descriptions and the readout, so the smaller count
        // limits it.
        for (int i = 0; i < juce::jmin ((int) info.numOutputParameters, readout.getNumOutputs()); ++i)
        {
            const auto key = readout.getBandKey (i);

            // A negative key means no band, and the first output of a band describes it. Keys 2,
            // -1, 0, 2 give bands 0 and 2, with band 2 named by the first output.
            if (key < 0 || byBandNumber.count (key) != 0)
                continue;

            const auto& output = info.outputParameters[i];
            Band band;
            band.meter = processor.getBandMeter (key);
            band.hasDescription = true;
            band.displayName = juce::String::fromUTF8 (output.name);
            band.displayOrder = (int) output.meterGroup;
            byBandNumber[key] = band;
        }
    }

    for (const auto& entry : byBandNumber)
        result.add (entry.second);

    return result;
}

// Matches whole or partial words without regard to case: " Band A " gives "A", while "Band 1"
// matches no rule and comes back trimmed.
juce::String MultibandGrMeterDisplay::labelFor (const juce::String& bandName)
{
    const auto trimmed = bandName.trim();
    const auto lower = trimmed.toLowerCase();

    struct Rule
    {
        const char* word;
        const char* otherWord;
        const char* label;
    };
    // The first match wins, so order matters: "Low Mid" becomes "Lo".
    static constexpr Rule rules[] {
        { "low", nullptr, "Lo" },   { "mid", nullptr, "Mid" },  { "high", nullptr, "Hi" },  { "banda", "band a", "A" },
        { "bandb", "band b", "B" }, { "bandc", "band c", "C" }, { "bandd", "band d", "D" },
    };

    for (const auto& rule : rules)
        if (lower.contains (rule.word) || (rule.otherWord != nullptr && lower.contains (rule.otherWord)))
            return rule.label;

    return trimmed;
}

void MultibandGrMeterDisplay::resized()
{
    const auto numMeters = meters.size();

    if (numMeters == 0)
        return;

    const auto w = getWidth(), h = getHeight();
    // Space for labels is kept only if every meter has one, and it never exceeds the height: at h
    // = 10 the strip takes all 10 pixels and the meters get 0.
    const auto strip = juce::jmin (labels.size() == numMeters ? labelStripHeight : 0, h);
    const auto meterHeight = juce::jmax (0, h - strip);

    juce::Rectangle<int> area;

    if (numMeters == 3)
    {
        // Three meters are drawn together in the middle: at w = 100 the row is 44 wide and starts
        // at x = 28. Below a width of 54 it shrinks to w - 10.
        const auto a = juce::jmin (44, juce::jmax (0, w - 10));
        area = { (w - a) / 2, 0, a, meterHeight };
    }
    else
    {
        area = { 5, 0, juce::jmax (0, w - 10), meterHeight };
    }

    juce::FlexBox flex;
    flex.flexDirection = juce::FlexBox::Direction::row;
    flex.flexWrap = juce::FlexBox::Wrap::noWrap;
    flex.alignContent = juce::FlexBox::AlignContent::stretch;
    flex.alignItems = juce::FlexBox::AlignItems::stretch;
    flex.justifyContent = juce::FlexBox::JustifyContent::spaceBetween;

    // Meters keep their 4 pixels or shrink when space is short, but do not grow; spare width goes
    // between them. In the 44 pixel row they land at x = 28, 48 and 68.
    for (auto* meter : meters)
        flex.items.add (juce::FlexItem (*meter)
                            .withWidth ((float) meterWidth)
                            .withHeight ((float) meterHeight)
                            .withMinWidth (0.0f)
                            .withMinHeight (0.0f)
                            .withFlex (0.0f, 1.0f, 0.0f));

    // Must run before the labels are placed, as they read the meters' new positions.
    flex.performLayout (area);

    const auto font = getRobotoRegularFont().withHeight (9.0f);

    for (int i = 0; i < juce::jmin (numMeters, labels.size()); ++i)
    {
        auto* meter = meters[i];
        auto* label = labels[i];

        if (meter == nullptr || label == nullptr)
            continue;

        if (label->getFont() != font)
            label->setFont (font);

        // Centres the wider label on its meter: for a 4 pixel meter at x = 48 it starts at 48 + 2
        // - 11 = 39 and ends at 61.
        label->setBounds (meter->getX() + meter->getWidth() / 2 - labelWidth / 2, h - strip, labelWidth, strip);
    }
}

} // namespace Quorvex::FxRack
