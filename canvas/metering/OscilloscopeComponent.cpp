/*
 * Shows up to two plot sources as waveforms and offers the settings for them. Audio arrives per
 * source in newBlock, is converted to float in a scratch buffer, gathered in the processor's
 * buffer under its lock, and pushed to the traces once the expected number of inputs has reported
 * for the same block. Settings go the other way: update reads a property from the node and hands
 * it to the traces, the processor or the display. When the bound sources change, the channel
 * layout is rebuilt and the properties are applied again, since settings for a missing second
 * input are skipped. prepare has to run before newBlock can show samples, because it sizes the
 * scratch buffer.
 */
#include "canvas/metering/OscilloscopeComponent.h"

#include "canvas/core/CanvasBuilder.h"
#include "canvas/core/CanvasState.h"
#include "core/Identifiers.h"

#include <cstdlib>

namespace Quorvex::TheOrlith
{

namespace
{
    namespace P
    {
        using namespace Quorvex::Ids::Oscilloscope;
        const juce::Identifier& input = Quorvex::Ids::Item::input;
        const juce::Identifier& uuid = Quorvex::Ids::Canvas::itemUuid;
        const juce::Identifier& revealAbsolute = revealAbsoluteWaveform;
    }

    // Serves both the inspector's menu and the list revealed on the canvas. Entries are separated
    // by semicolons, and each must keep the form number/number that updateTimeWindow splits.
    const char* const timeSignatures = "1/1;1/2;1/4;1/8;1/16;1/32;1/64";

    foleys::SettableProperty property (const juce::ValueTree& node, const juce::Identifier& name,
                                       foleys::SettableProperty::PropertyType type, const juce::var& defaultValue,
                                       const juce::String& caption, const juce::String& group,
                                       const juce::String& description)
    {
        // make expects the group before the caption, the other way round from this function's
        // parameters.
        auto entry = foleys::SettableProperty::make (node, name, type, defaultValue, group, caption);
        entry.description = description;
        return entry;
    }

    /** What the canvas needs to show an option to the user: the control's template, its
        title and the two state paths (the option's and its reveal switch's). */
    juce::var revealInfo (const juce::String& title, const juce::String& items, const juce::String& ids,
                          const juce::String& valuePath, const juce::String& revealPath)
    {
        // The control is described as a list node and passed on as XML text. For the display mode
        // the items "Free;Static" travel with the ids "1;3"; without ids that property is left out
        // of the node.
        juce::ValueTree list (Quorvex::Ids::ItemTypes::list, { { Quorvex::Ids::Item::listItems, items } });

        if (ids.isNotEmpty())
            list.setProperty (Quorvex::Ids::Item::listItemIds, ids, nullptr);

        // The var returned below takes a counted reference to this object and thereby owns it, so
        // it needs no delete.
        auto* info = new juce::DynamicObject();
        info->setProperty ("template", list.toXmlString());
        info->setProperty ("title", title);
        info->setProperty ("valuePath", valuePath);
        info->setProperty ("revealPath", revealPath);
        return juce::var (info);
    }

    // Yields a bitmap when the asset's drawable is a DrawableImage; a vector drawable or a missing
    // asset gives a null image.
    juce::Image imageOf (const AssetPtr& asset)
    {
        if (asset != nullptr)
            if (auto* drawableImage = dynamic_cast<const juce::DrawableImage*> (asset->getDrawable()))
                return drawableImage->getImage();

        return {};
    }

    // Returns a separate drawable that the receiver owns, or null when there is nothing to copy.
    std::unique_ptr<juce::Drawable> copyOf (const AssetPtr& asset)
    {
        if (asset != nullptr)
            if (auto* drawable = asset->getDrawable())
                return drawable->createCopy();

        return {};
    }
}

OscilloscopeComponent::OscilloscopeComponent (CanvasBuilder& builderToUse, juce::ValueTree node)
    : PlotComponentBase (builderToUse, std::move (node))
{
    addAndMakeVisible (display);
    resized();
    addSourceKey (P::input2);
}

OscilloscopeComponent::~OscilloscopeComponent()
{
    // Sources are released first, while the processor, the scratch buffer and the display still
    // exist, as newBlock works on them. Clearing the master reference then makes the remaining
    // weak references to this item read as null.
    releaseAllSources();
    masterReference.clear();
}

// Builds the path that names this item's state from the identifiers of the node and its ancestors.
// The walk goes upwards and inserts at the front, so the outermost comes first: a node c inside b
// inside a gives "gui:a:b:c". It stops at the first node without an identifier.
juce::String OscilloscopeComponent::getStatePath() const
{
    juce::StringArray uuids;

    for (auto node = configNode; node.isValid() && node.hasProperty (P::uuid); node = node.getParent())
        uuids.insert (0, node.getProperty (P::uuid).toString());

    return "gui:" + uuids.joinIntoString (":");
}

std::vector<foleys::SettableProperty> OscilloscopeComponent::getSettableProperties() const
{
    using SP = foleys::SettableProperty;
    auto properties = PlotComponentBase::getSettableProperties();
    // The full list is returned for a node outside a tree and while all properties are being
    // applied; otherwise entries that the current settings make pointless are left out.
    const auto everything = ! configNode.getParent().isValid() || isApplyingAllProperties();

    const auto layer = [&] (int number) {
        const auto second = number == 2;
        const auto group = "Layer " + juce::String (number);
        const auto& key = second ? P::input2 : P::input;

        // The first layer starts on the rack output, the second on no source at all.
        auto source = createInputSourceProperty (
            key, second ? juce::var() : juce::var (Quorvex::Ids::PlotSources::rackOutput.toString()));
        source.group = group;
        source.caption = second ? "Input 2" : "Input";
        properties.push_back (source);

        // Colour, line strength and zero line appear once the layer's input names a source.
        if (everything || getStyleProperty (key).toString().isNotEmpty())
        {
            // These default colours are repeated in update for a node that has no colour, so both
            // places must change together.
            properties.push_back (property (configNode, second ? P::inputColour2 : P::inputColour, SP::Colour,
                                            second ? "ff0000ff" : "ff008000", "Colour", group,
                                            "The colour of the waveform for this input channel."));
            properties.push_back (property (
                configNode, second ? P::lineStrength2 : P::lineStrength, SP::Number, 1.0, "Line Strength", group,
                "The strength of the line for this input channel. A value of 1.0 is normal, lower values will "
                "make the line thinner, higher values will make it thicker."));
            properties.push_back (property (configNode, second ? P::drawZeroLine2 : P::drawZeroLine, SP::Toggle, true,
                                            "Draw Zero Line", group,
                                            "Whether to draw a horizontal line at zero for this input channel."));
        }
    };

    layer (1);
    layer (2);

    auto background = property (configNode, P::backgroundAsset, SP::AssetFile, {}, "Background Asset", "Assets",
                                "The background image for the oscilloscope.");
    background.filePatterns = { "*.png", "*.jpg" };
    properties.push_back (background);

    auto maskEntry = property (configNode, P::maskAsset, SP::AssetFile, {}, "Mask Asset", "Assets",
                               "The mask asset for the oscilloscope. This can be of type svg.");
    maskEntry.filePatterns = { "*.svg" };
    properties.push_back (maskEntry);

    auto shineEntry = property (configNode, P::shineAsset, SP::AssetFile, {}, "Overlay Asset", "Assets",
                                "The shine asset for the oscilloscope. This can be of type svg, png or jpg.");
    shineEntry.filePatterns = { "*.png", "*.jpg" };
    properties.push_back (shineEntry);

    const auto path = getStatePath();
    const auto pathOf = [&path] (const juce::Identifier& key) { return path + ":" + key.toString(); };

    auto mode = property (
        configNode, P::displayMode, SP::Choice, 1, "Display Mode", {},
        "The display mode of the oscilloscope. Free: moves content from right to left. Static: keep content in "
        "place until overwritten by new data from left.");
    mode.menuCreator = [] (juce::ComboBox& combo) {
        // The ids 1 and 3 are the stored values, not positions in the menu. update tests for 3,
        // and the revealed list below repeats the same pair.
        combo.addItem ("Free", 1);
        combo.addItem ("Static", 3);
    };
    properties.push_back (mode);

    auto revealMode = property (configNode, P::revealDisplayMode, SP::Toggle, false, "Reveal Display Mode", {},
                                "If enabled, the display mode will be visible as a list in the UI.");
    revealMode.extraValue =
        revealInfo ("Display Mode", "Free;Static", "1;3", pathOf (P::displayMode), pathOf (P::revealDisplayMode));
    properties.push_back (revealMode);

    properties.push_back (
        property (configNode, P::splitLineStereo, SP::Toggle, false, "Split Line Stereo", {},
                  "If enabled, the oscilloscope will display the left and right channels as separate lines."));

    properties.push_back (
        property (configNode, P::absoluteWaveform, SP::Toggle, false, "Absolute Waveform", {},
                  "If enabled, the oscilloscope will display the absolute value of the waveform. This is useful for "
                  "visualizing control signals or other non-audio data."));

    auto revealAbsolute = property (configNode, P::revealAbsolute, SP::Toggle, false, "Reveal Absolute Waveform", {},
                                    "If enabled, the absolute waveform will be visible as a button in the UI.");
    revealAbsolute.extraValue =
        revealInfo ("Absolute Waveform", "Off;On", {}, pathOf (P::absoluteWaveform), pathOf (P::revealAbsolute));
    properties.push_back (revealAbsolute);

    properties.push_back (
        property (configNode, P::syncToBpm, SP::Toggle, false, "Sync to BPM", {},
                  "If enabled, the oscilloscope will sync to the BPM of the host. This will also enable the time "
                  "signature settings."));

    // Display time and time signature exclude each other, as updateTimeWindow uses the one or the
    // other.
    const auto synced = (bool) getStyleProperty (P::syncToBpm);

    if (everything || ! synced)
        properties.push_back (property (configNode, P::displayTime, SP::Number, 8.0, "Display Time (s)", {},
                                        "The time in seconds that the oscilloscope will display."));

    if (everything || synced)
    {
        auto signature = property (
            configNode, P::timeSignature, SP::Choice, "1/4", "Time Signature", {},
            "The time signature of the oscilloscope. This will be used to sync the display to the BPM of the host.");
        signature.menuCreator = [] (juce::ComboBox& combo) {
            combo.addItemList (juce::StringArray::fromTokens (timeSignatures, ";", {}), 1);
        };
        properties.push_back (signature);

        auto revealSignature = property (configNode, P::revealTimeSignature, SP::Toggle, false, "Reveal Time Signature",
                                         {}, "If enabled, the time signature will be visible as a list in the UI.");
        revealSignature.extraValue = revealInfo ("Time Signature", timeSignatures, {}, pathOf (P::timeSignature),
                                                 pathOf (P::revealTimeSignature));
        properties.push_back (revealSignature);
    }

    properties.push_back (
        property (configNode, P::ampRampLength, SP::Number, 0.005, "Amp Ramp Length (s)", {},
                  "The time in seconds that the oscilloscope will use to ramp the amplitude of the waveform."));
    properties.push_back (
        property (configNode, P::oversampling, SP::Number, 1, "Oversampling", {},
                  "The oversampling factor for the oscilloscope. Higher values will increase the resolution of the "
                  "waveform, but also increase CPU usage."));
    return properties;
}

// Applies a change to the two traces of one input: traces 0 and 1 belong to the first, 2 and 3 to
// the second. A change for the second input is dropped while there are fewer than two inputs;
// updateSourceChannels applies the properties again once the layout has changed. Trace slots that
// are null are passed over.
void OscilloscopeComponent::setTraceProperty (int firstTrace,
                                              const std::function<void (KT::Oscilloscope::ChannelTrace&)>& fn)
{
    auto& info = processor.channelInfo;

    if (firstTrace > 0 && info.numInputs.load() <= 1)
        return;

    for (int i = firstTrace; i < firstTrace + 2; ++i)
        if (auto* trace = info.traces[i])
            fn (*trace);
}

void OscilloscopeComponent::update (const juce::Identifier& key)
{
    // A key the node leaves out reads as what the inspector offers (a colour per input, zero
    // lines and crossings drawn, lines 1 thick, a ramp of 5 ms, no oversampling), not as the
    // false or 0 of an empty value.
    const auto value = getStyleProperty (key);
    // Decides which pair of traces a key addresses, so each branch below can serve both inputs.
    const auto second =
        key == P::inputColour2 || key == P::lineStrength2 || key == P::drawZeroLine2 || key == P::drawZeroCrossings2;
    const auto first = second ? 2 : 0;

    if (key == P::inputColour || key == P::inputColour2)
    {
        const auto text = value.isVoid() ? juce::String (second ? "ff0000ff" : "ff008000") : value.toString();
        // The text is hexadecimal with alpha first: "ff008000" becomes 0xff008000, opaque green.
        // It is parsed as 64 bits and then narrowed, because an opaque colour does not fit a
        // signed 32-bit number.
        const auto argb = (juce::uint32) text.getHexValue64();
        setTraceProperty (first, [argb] (auto& trace) { trace.colour = argb; });

        // The picture is started again as well: zero lines already drawn would otherwise
        // keep the old colour until the sweep passes over them.
        processor.channelInfo.resetTraces();
    }
    else if (key == P::drawZeroLine || key == P::drawZeroLine2)
    {
        const auto on = value.isVoid() || (bool) value;
        setTraceProperty (first, [on] (auto& trace) { trace.drawZeroLine = on; });
    }
    else if (key == P::drawZeroCrossings || key == P::drawZeroCrossings2)
    {
        const auto on = value.isVoid() || (bool) value;
        setTraceProperty (first, [on] (auto& trace) { trace.drawZeroCrossings = on; });
    }
    else if (key == P::lineStrength || key == P::lineStrength2)
    {
        const auto strength = value.isVoid() ? 1.0f : (float) value;
        setTraceProperty (first, [strength] (auto& trace) { trace.lineThickness = strength; });
    }
    else if (key == P::displayMode)
    {
        // Translates the menu id into the display's own number: 3 (Static) becomes 2, and anything
        // else, including a missing value, becomes 0 (Free).
        display.setDisplayMode ((int) value == 3 ? 2 : 0);
    }
    else if (key == P::displayTime || key == P::syncToBpm || key == P::timeSignature)
    {
        updateTimeWindow();
    }
    else if (key == P::ampRampLength)
    {
        processor.channelInfo.setAmpRampLength (value.isVoid() ? 0.005f : (float) value);
    }
    else if (key == P::oversampling)
    {
        display.setOversampling (value.isVoid() ? 1 : (int) value);
    }
    else if (key == P::splitLineStereo)
    {
        display.splitStereo = (bool) value ? 1.0f : 0.0f;
        display.resized();
    }
    else if (key == P::absoluteWaveform)
    {
        display.setAbsoluteWaveform ((bool) value);
    }
    else if (key == P::backgroundAsset || key == P::shineAsset)
    {
        // The member keeps the asset while the display receives the image taken from it; a name
        // that leads to no bitmap hands over a null image.
        auto asset = getCanvasState().findAsset (value);
        (key == P::backgroundAsset ? background : shine) = asset;

        if (key == P::backgroundAsset)
            display.setBackgroundImage (imageOf (asset));
        else
            display.setShineImage (imageOf (asset));
    }
    else if (key == P::maskAsset)
    {
        mask = getCanvasState().findAsset (value);
        // The display gets its own copy of the drawable, and the member holds on to the asset it
        // came from.
        display.setMask (copyOf (mask));
    }
    else if (key == P::fallbackAsset)
    {
        fallback = getCanvasState().findAsset (value);
        display.setFallback (copyOf (fallback));
    }
    else
    {
        PlotComponentBase::update (key);
    }
}

// Sets the width of the display either from a time signature or from a number of seconds. A
// signature that cannot be used falls through to the seconds.
void OscilloscopeComponent::updateTimeWindow()
{
    auto& info = processor.channelInfo;

    if ((bool) getStyleProperty (P::syncToBpm))
    {
        const auto text = getStyleProperty (P::timeSignature).toString();
        // Stays 4/4 when the text is empty or does not split into exactly two parts; "1/8" gives 1
        // and 8.
        int numerator = 4, denominator = 4;

        if (text.isNotEmpty())
        {
            const auto parts = juce::StringArray::fromTokens (text, "/", {});

            if (parts.size() == 2)
            {
                numerator = std::atoi (parts[0].toRawUTF8());
                denominator = std::atoi (parts[1].toRawUTF8());
            }
        }

        // atoi returns 0 for text that is no number, so "x/4" is turned away here and the display
        // time is used.
        if (numerator > 0 && denominator > 0)
        {
            // Zero cannot come from the path in seconds, which has a floor of 0.001, so the two
            // cases stay distinct.
            info.displayTimeSeconds = 0.0;
            info.resetTraces();
            display.setTimeSignature (numerator, denominator);
            return;
        }
    }

    const auto seconds = getStyleProperty (P::displayTime);
    // Without a value the window is 8 seconds; zero or a negative number is raised to one
    // millisecond.
    info.displayTimeSeconds = juce::jmax (seconds.isVoid() ? 8.0 : (double) seconds, 0.001);
}

void OscilloscopeComponent::prepare (TheVelmoraPlotSource&, int blockSize, double sampleRate)
{
    processor.prepareToPlay (sampleRate, blockSize);

    // Sized here, off the audio thread: newBlock shows what fits and never allocates.
    const juce::SpinLock::ScopedLockType sl (scratchLock);

    // The buffer grows but does not shrink: after 512 samples, a prepare with 256 leaves it alone.
    // Resizing happens under the lock because newBlock holds pointers into this memory while it
    // works.
    if (blockSize > scratchCapacity.load())
    {
        scratch.setSize (maxSourceChannels, blockSize);
        scratchCapacity = blockSize;
    }
}

// Handles one source's part of a block in three steps: convert to float, store under the channels
// of that source's input, and push the lot when the last expected input has reported. The first
// source to arrive with a new block count opens a fresh round.
void OscilloscopeComponent::newBlock (TheVelmoraPlotSource& source, const juce::AudioBuffer<double>& block)
{
    const juce::SpinLock::ScopedTryLockType scratchGuard (scratchLock);

    // When prepare holds the lock, this source's part is dropped instead of making the audio
    // thread wait. It is not counted either, so the round stays short of one input and is not
    // pushed.
    if (! scratchGuard.isLocked())
        return;

    const auto numChannels = juce::jmin (block.getNumChannels(), maxSourceChannels);
    // With room for 512 samples, a block of 1024 is cut to its first 512.
    const auto numSamples = juce::jmin (block.getNumSamples(), scratchCapacity.load());

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* in = block.getReadPointer (ch);
        auto* out = scratch.getWritePointer (ch);

        for (int i = 0; i < numSamples; ++i)
            out[i] = (float) in[i];
    }

    auto& info = processor.channelInfo;
    const auto blockId = (juce::uint64) getCanvasState().getBlockCount();

    if (blockId != lastBlockId)
    {
        lastBlockId = blockId;
        inputsReceived = 0;

        const juce::SpinLock::ScopedTryLockType bl (processor.bufferLock);
        // Two inputs of two channels make 4. If the processor's pointer list has another size, its
        // layout does not match yet and no collecting is started.
        const auto count = info.channelsPerInput.load() * info.numInputs.load();

        if (bl.isLocked() && (int) processor.channelPointers.size() == count)
        {
            // Copying is chosen over storing pointers because both inputs pass through the same
            // scratch buffer; pointers into it would make the first input show the samples of the
            // second.
            processor.collecting = processor.copied = true;
            processor.pendingChannels = count;
            // A block longer than the prepared size is shown up to that size.
            processor.pendingSamples = juce::jmin (numSamples, processor.buffer.getNumSamples());
        }
    }

    const auto role = tryGetRoleOf (source);
    // The first input fills channels 0 and 1, the second 2 and 3. Any other role gives -1 and
    // stores nothing.
    const auto firstChannel = role == P::input.toString() ? 0 : role == P::input2.toString() ? 2 : -1;

    if (firstChannel >= 0)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            // The lock is tried afresh for each channel, so it is held briefly; a channel that
            // finds it busy is skipped for this round.
            const juce::SpinLock::ScopedTryLockType bl (processor.bufferLock);
            const auto target = firstChannel + c;

            if (! bl.isLocked() || ! processor.collecting || (int) processor.channelPointers.size() <= target
                || target >= processor.buffer.getNumChannels())
                continue;

            // Takes the smallest of what this source delivered, what the round was opened with and
            // what the buffer holds, since sources may differ in length.
            const auto n = juce::jmin (numSamples, processor.pendingSamples, processor.buffer.getNumSamples());

            if (processor.copied)
                processor.buffer.copyFrom (target, 0, scratch, c, 0, n);
            else
                processor.channelPointers[(size_t) target] = scratch.getWritePointer (c);
        }
    }

    // Compared for equality, so the push is tried once per round. A source counts even if some of
    // its channels were skipped above.
    if (++inputsReceived == info.numInputs.load())
    {
        auto* audioProcessor = getCanvasState().getProcessor();
        // The play head is fetched during the audio callback, the time at which its position is
        // valid; without a processor, null is passed on.
        auto* playHead = audioProcessor != nullptr ? audioProcessor->getPlayHead() : nullptr;
        const juce::SpinLock::ScopedTryLockType bl (processor.bufferLock);

        if (bl.isLocked() && processor.collecting)
        {
            // Four slots cover two inputs of two channels. They start as null, and a channel
            // beyond the processor's buffer stays null.
            std::array<const float*, 4> pointers {};
            const auto count = juce::jmin (processor.pendingChannels, (int) pointers.size());

            for (int c = 0; c < count; ++c)
                pointers[(size_t) c] =
                    processor.copied
                        ? (c < processor.buffer.getNumChannels() ? processor.buffer.getReadPointer (c) : nullptr)
                        : processor.channelPointers[(size_t) c];

            info.pushSamples (pointers.data(), count, processor.pendingSamples, playHead);
            // Closes the round: nothing more is stored or pushed until a new block opens the next
            // one.
            processor.collecting = false;
        }
    }
}

// Counts the inputs that are really bound and lays out the channels to match, two per input, or
// none at all without a source.
void OscilloscopeComponent::updateSourceChannels (const juce::Identifier&)
{
    int count = 0;

    // A binding counts when it has both an owner and a source; a key whose source is not found
    // adds nothing.
    for (auto& [name, binding] : getBindings())
        if (binding.owner != nullptr && binding.source != nullptr)
            ++count;

    auto& info = processor.channelInfo;

    const auto relayout = [&] (int channelsPerInput, int numInputs) {
        info.setChannelLayout (channelsPerInput, numInputs);

        // Before the first prepare there is no rate or block size to use; prepare then sets up the
        // processor itself.
        if (processor.sampleRate.load() > 0.0 && processor.blockSize.load() > 0)
            processor.prepareToPlay (processor.sampleRate.load(), processor.blockSize.load());

        processor.notifyChannelLayoutChanged();
    };

    const auto channelsPerInput = count > 0 ? 2 : 0;
    // The change is made in two steps, channels per input first and number of inputs second. Going
    // from one input to two gives the layouts 2 by 1 and then 2 by 2, and each step prepares the
    // processor and notifies for itself.
    relayout (channelsPerInput, info.numInputs.load());
    relayout (channelsPerInput, count);

    // Colours, line strengths and zero lines are handed out again so that newly added traces
    // receive them. The test for a running pass prevents this from starting one inside another.
    if (configNode.getParent().isValid() && ! isApplyingAllProperties())
        applyAllProperties();
}

} // namespace Quorvex::TheOrlith
