#pragma once

#include "core/Product.h"
#include "platform/MessageThreadGuard.h"
#include "presets/Presets.h"
#include "rack/Wrapper.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

namespace Quorvex
{

/** The plug-in processor: the built-in product definition turned into a running rack.

    Construction order matters: product record, bus layout, wrapper settings, creator
    preset manager, rack, built-in rack state, macro defaults, preset-listener
    registration.
*/
namespace Detail
{
    /** Holds the message thread off from the start of the processor's construction
        (it is the processor's first base) until the constructor has finished. */
    struct ConstructionGuard : Platform::MessageThreadGuard
    {
        ConstructionGuard() { acquire(); }
    };
}

class TheDrovaneProcessor final : private Detail::ConstructionGuard,
                                  public ThePellisk::Product,
                                  public FxRack::Wrapper,
                                  public NubPresetMenu::Presets::Listener
{
public:
    TheDrovaneProcessor();
    ~TheDrovaneProcessor() override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    using FxRack::Wrapper::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    juce::AudioProcessorEditor* createEditor() override;

    /** PreSonus's gain-reduction interface for VST3 hosts, reporting the aggregate. */
    std::unique_ptr<juce::VST3ClientExtensions>
    createVST3ClientExtensions (juce::AudioProcessorParameter& aggregateGainReduction) override;

    //==============================================================================
    /** The wrapper's state with "FxRack" added: the current values of the GUI's revealed
        properties and a skeleton of the rows ("drovaneInternals": one "RackNode" per
        row holding one empty "FxNode" per module). Revealed values a restore has yet to
        hand to the canvas are saved as that restore gave them. */
    juce::ValueTree getStateInformation() override;

    /** Applies a state: the wrapper's part, then the revealed properties; the gain link
        is held back until the end. The revealed properties are the canvas's, which the
        message thread owns: called on another thread (a host's), this hands them and the
        gain link's update to the message thread, in the order the restores came. */
    void setStateInformation (juce::ValueTree state) override;

    using FxRack::Wrapper::getStateInformation;
    using FxRack::Wrapper::setStateInformation;

    /** Runs each module's preset filter over its part of the skeleton. */
    void onBeforePresetSave (const juce::File& file, juce::ValueTree& state) override;

    //==============================================================================
    /** The product record parsed once per process from the built-in product text. */
    static const ThePellisk::Product& getBuiltInProduct();

    /** The creator preset configuration, made once per process. */
    static const NubPresetMenu::Config& getFactoryPresetData();

    /** "Input" and "Output", both stereo and enabled. */
    static Platform::BusesProperties createBusesProperties();

    /** The bus layout this product declares: the default buses, plus a stereo "Sidechain"
        input when the product asks for one and the format can host it. */
    static Platform::BusesProperties createBusesProperties (const ThePellisk::Product& product,
                                                            juce::AudioProcessor::WrapperType loadedAs);

    /** The process-wide copy of the built-in rack definition (binary ValueTree stream). */
    static const juce::MemoryBlock& getBuiltInRackDefinition();


private:
    static FxRack::WrapperSettings makeSettings (const ThePellisk::Product& product);
    void applyBuiltInRackState();
    void setMacroDefaults();

    /** The canvas's part of one restore, applied on the message thread. */
    struct CanvasRestore
    {
        juce::NamedValueSet revealed;
        bool stateWasValid = false;
    };

    /** Applies the restores' canvas parts in the order they came; message thread. */
    void applyPendingCanvasRestores();

    /** The gain link is held back while any restore is under way. */
    void holdGainLink();
    void releaseGainLink();

    std::mutex restoreLock;
    std::deque<CanvasRestore> pendingCanvasRestores; // under restoreLock
    int gainLinkHolds = 0;                           // under restoreLock

    /** Cleared by the destructor, which keeps the message thread out meanwhile: work
        posted to the message thread then finds the processor gone. */
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_WEAK_REFERENCEABLE (TheDrovaneProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TheDrovaneProcessor)
};

} // namespace Quorvex
