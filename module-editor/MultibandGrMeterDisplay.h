#pragma once

#include "metering/MeterDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Quorvex::FxRack
{

class MultibandGrMeterProcessor;

/**
    The gain reduction of each band of a multiband module: a row of thin vertical
    gain-reduction meters, one per band, each with a short label under it ("Lo", "Mid",
    "Hi", "A" to "D", or the band's own name).

    The bands are taken once, at construction, in ascending band number; a band without a
    meter hub or without a description is left out. Each meter listens to its band's hub
    (the node feeds the hubs on the audio thread) and shows it from its own timer.

    Threads: message thread only.
*/
class MultibandGrMeterDisplay : public juce::Component
{
public:
    /** What the display shows of one band. */
    struct Band
    {
        KT::Meters::Processor* meter = nullptr; // the band's hub; a band without one is skipped
        bool hasDescription = false;
        juce::String displayName;
        int displayOrder = -1; // the grid index the band's display stands in
    };

    /** One meter per band of a node's band meters (bandsOf); the display keeps a weak
        reference to them. */
    explicit MultibandGrMeterDisplay (MultibandGrMeterProcessor& processor);

    /** One meter per usable band, in the given order (ascending band number), with no
        band meters behind them to refer to: for bands that come from elsewhere. */
    explicit MultibandGrMeterDisplay (const juce::Array<Band>& bands);

    /** The bands of a node's band meters: every band the module describes among its
        output parameters, with the output's name and meter group as its name and order. */
    static juce::Array<Band> bandsOf (MultibandGrMeterProcessor& processor);

    ~MultibandGrMeterDisplay() override;

    void resized() override;

    /** The label a band's name gets: the first of "low", "mid", "high", "band a" to
        "band d" (also without the space) that its lower-case trimmed form contains, as
        "Lo", "Mid", "Hi", "A" to "D"; otherwise the trimmed name. */
    static juce::String labelFor (const juce::String& bandName);

    int getNumMeters() const noexcept { return meters.size(); }

    /** The display order of the first band shown (-1 when there is none); the editor's
        layout puts the display in that grid cell. */
    int firstBandOrder = -1;

    /** The band meters the display was built from (null when built from a band list, or
        once they are gone); kept, not read afterwards. */
    juce::WeakReference<MultibandGrMeterProcessor> processor;

    juce::OwnedArray<KT::Meters::Display> meters;
    juce::OwnedArray<juce::Label> labels;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultibandGrMeterDisplay)
};

} // namespace Quorvex::FxRack
