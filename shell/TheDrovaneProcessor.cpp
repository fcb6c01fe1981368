/*
 * Joins the rack wrapper to the product, rack and factory presets built into the binary, and adds
 * the canvas's revealed properties and a tree for module internals to the saved state. Built-in
 * data is decoded once per process and shared, while each processor applies its own copy of the
 * rack. Restoring has two halves: the wrapper's part runs on the calling thread, and the canvas
 * values go through a queue that is drained under the message manager's lock. Until a restore
 * leaves that queue, saves read its values from there and the gain link stays paused. A restore
 * therefore has to hold the link, queue its entry and release the link in that order.
 */
#include "shell/TheDrovaneProcessor.h"

#include "canvas/core/CanvasState.h"
#include "core/Identifiers.h"
#include "core/ProductInfo.h"
#include "data/BuiltInData.h"
#include "macros/InOutGainManager.h"
#include "module-editor/CppFxModuleEditor.h"
#include "module-host/FxModuleProcessor.h"
#include "platform/MessageThread.h"
#include "rack/Processor.h"
#include "shell/GainReductionVST3ClientExtensions.h"
#include "shell/TheDrovaneEditor.h"

#include <limits>

namespace Quorvex
{

namespace
{
    const juce::Identifier creatorPresetManagerId { "CreatorPresetManager" };
    const juce::Identifier factoryPresetsId { "FactoryPresets" };
    // getStateInformation writes this tree as an empty skeleton, and onBeforePresetSave finds it
    // again by this type to have the modules fill it in.
    const juce::Identifier drovaneInternalsId { "drovaneInternals" };

    /** The first tree of the type in a depth-first, pre-order search. */
    juce::ValueTree findPreOrder (const juce::ValueTree& tree, const juce::Identifier& type)
    {
        if (tree.hasType (type))
            return tree;

        for (const auto& child : tree)
            if (auto found = findPreOrder (child, type); found.isValid())
                return found;

        return {};
    }

    // Nodes of other kinds are skipped and the order is kept, so an index here counts modules, not
    // nodes. Saving relies on this: the j-th fxNode of a row belongs to the j-th module in this
    // array.
    juce::Array<FxRack::FxModuleProcessor*> getModules (const FxRack::ProcessorRow& row)
    {
        juce::Array<FxRack::FxModuleProcessor*> modules;

        for (int i = 0; i < row.getNumNodes(); ++i)
            if (auto* module = dynamic_cast<FxRack::FxModuleProcessor*> (row.getNodeProcessor (i)))
                modules.add (module);

        return modules;
    }

    /** The creator preset configuration together with the value that owns its bytes. */
    struct FactoryPresetData
    {
        NubPresetMenu::Config config;
        // The config holds a bare pointer into this value's block, so the value must live as long
        // as any copy of the config is in use. Moving it keeps the block where it is, but copying
        // a binary var duplicates the bytes and the pointer would still refer to the old ones.
        juce::var data;
    };

    const FactoryPresetData& getProcessWideFactoryPresetData()
    {
        // A function-local static is initialised once, even with several threads arriving
        // together, and stays until the process ends. That is what keeps the pointer in every
        // copied config valid.
        static const FactoryPresetData data = [] {
            FactoryPresetData result;
            result.config.createCreatorPresetManager = TheDrovaneProcessor::getBuiltInProduct().usesCreatorPresetMenu;

            const auto& rackDefinition = TheDrovaneProcessor::getBuiltInRackDefinition();
            juce::MemoryInputStream stream (rackDefinition, true);
            const auto rack = juce::ValueTree::readFromStream (stream);

            // A missing child gives an invalid tree and, at the end, a void value. getBinaryData
            // then returns null and the config keeps its default zip fields, so no check is needed
            // between the steps.
            result.data = rack.getChildWithName (creatorPresetManagerId)
                              .getChildWithName (factoryPresetsId)
                              .getProperty (factoryPresetsId);

            if (auto* block = result.data.getBinaryData())
            {
                result.config.factoryPresetsZipData = block->getData();
                result.config.factoryPresetsZipSize = (int) block->getSize();
            }

            return result;
        }();

        return data;
    }
}

//==============================================================================
const ThePellisk::Product& TheDrovaneProcessor::getBuiltInProduct()
{
    static const auto product = ThePellisk::Product::fromJson (reinterpret_cast<const char*> (BuiltInData::productJson),
                                                               BuiltInData::productJsonSize);
    return product;
}

const NubPresetMenu::Config& TheDrovaneProcessor::getFactoryPresetData()
{
    return getProcessWideFactoryPresetData().config;
}

const juce::MemoryBlock& TheDrovaneProcessor::getBuiltInRackDefinition()
{
    static const juce::MemoryBlock block (BuiltInData::rackProcessorSaveTree,
                                          (size_t) BuiltInData::rackProcessorSaveTreeSize);
    return block;
}

Platform::BusesProperties TheDrovaneProcessor::createBusesProperties()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

Platform::BusesProperties TheDrovaneProcessor::createBusesProperties (const ThePellisk::Product& product,
                                                                      juce::AudioProcessor::WrapperType loadedAs)
{
    auto buses = createBusesProperties();

    // JUCE 7's LV2 client crashes when a host leaves an optional sidechain port
    // unconnected, so an LV2 instance goes without the sidechain bus.
    if (product.usesExternalSidechainInput && loadedAs != juce::AudioProcessor::wrapperType_LV2)
        buses = buses.withInput ("Sidechain", juce::AudioChannelSet::stereo(), true);

    return buses;
}

// Runs in the constructor's initialiser list, before the wrapper base exists, so it must not
// depend on any state of the instance.
FxRack::WrapperSettings TheDrovaneProcessor::makeSettings (const ThePellisk::Product& product)
{
    FxRack::WrapperSettings settings;
    settings.buses = createBusesProperties (product, juce::PluginHostType::getPluginLoadedAs());
    settings.productName = ProductInfo::name;
    settings.creatorName = ProductInfo::companyName;
    settings.version = ProductInfo::version;
    settings.presetConfig = getFactoryPresetData();
    // The rack receives the canvas state through its interface alone; createEditor casts it back
    // to the concrete type made here.
    settings.createCanvasState = [] (juce::AudioProcessor& plugin, std::function<unsigned long()> blockCounter) {
        return std::unique_ptr<FxRack::CanvasStateInterface> (
            std::make_unique<TheOrlith::CanvasState> (plugin, std::move (blockCounter)));
    };
    settings.windowWidth = 1200;
    settings.windowHeight = 800;
    settings.windowFlag = false;
    settings.windowScaleLow = 0.4;
    settings.windowScaleHigh = 8.0;
    return settings;
}

//==============================================================================
TheDrovaneProcessor::TheDrovaneProcessor()
    : ThePellisk::Product (getBuiltInProduct()),
      FxRack::Wrapper (makeSettings (getBuiltInProduct()))
{
    // Module nodes open their own editors only through a test or tool; the factory is
    // in place for them all the same.
    FxRack::installModuleEditorFactory();
    applyBuiltInRackState();
    // Comes after the built-in rack state so that the defaults have the last word on the macros.
    setMacroDefaults();

    if (auto* presets = getCreatorPresets())
        presets->addListener (this);

    // Built on a host thread, the processor's own message thread may run from here on.
    release();
}

// Callbacks already posted by setStateInformation share the alive flag and may run after this
// object is gone; once it is false they return without touching the processor. The listener and
// the weak references are dropped here, while the members and bases they lead to still exist.
TheDrovaneProcessor::~TheDrovaneProcessor()
{
    // Torn down on a host thread, nothing may run for it on the message thread meanwhile;
    // the guard is the first base, so it lets go only once everything else is gone.
    acquire();
    *alive = false;

    if (auto* presets = getCreatorPresets())
        presets->removeListener (this);

    masterReference.clear();
}

void TheDrovaneProcessor::applyBuiltInRackState()
{
    // Read once per process; each instance applies a copy of its own.
    static const juce::ValueTree builtInRack = [] {
        juce::MemoryInputStream stream (getBuiltInRackDefinition(), false);
        return juce::ValueTree::readFromStream (stream);
    }();

    if (! builtInRack.isValid())
        return;

    // A ValueTree is a handle to a shared node, so passing the static tree itself would let one
    // instance's changes reach the others.
    getRack()->getPresets().applyPresetState (builtInRack.createCopy());
}

void TheDrovaneProcessor::setMacroDefaults()
{
    for (auto* macro : getRack()->getParameterManager().macros)
    {
        // A parameter that was not added to a processor has index -1 and no host to notify, so its
        // value is set directly.
        if (macro->getParameterIndex() >= 0)
            macro->setValueNotifyingHost (macro->getDefaultValue());
        else
            macro->setValue (macro->getDefaultValue());
    }
}

//==============================================================================
juce::ValueTree TheDrovaneProcessor::getStateInformation()
{
    // The wrapper's state comes first and the additions are merged into it; children that already
    // exist are reused, and null undo managers keep the writing out of any undo history.
    auto state = FxRack::Wrapper::getStateInformation();
    auto* rack = getRack();

    if (rack == nullptr || ! state.isValid())
        return state;

    namespace RackIds = Ids::Rack;

    auto fxRack = state.getOrCreateChildWithName (RackIds::fxRack, nullptr);
    auto parameterManager = fxRack.getOrCreateChildWithName (RackIds::parameterManager, nullptr);

    if (! rack->getRevealedPropertyPaths().isEmpty())
    {
        auto revealed = parameterManager.getOrCreateChildWithName (RackIds::canvasState, nullptr)
                            .getOrCreateChildWithName (RackIds::revealedProperties, nullptr);

        // The canvas keeps these values ready for any thread: hosts save from their own.
        auto values = rack->getRevealedPropertyValues();

        {
            // What restores have yet to hand to the canvas is what a save must hold.
            const auto paths = rack->getRevealedPropertyPaths();
            const std::lock_guard<std::mutex> lock (restoreLock);

            // The queue runs from oldest to newest, so a later restore overwrites an earlier one:
            // with 0.2 and then 0.7 pending for the same path, 0.7 is saved. Names the rack does
            // not currently reveal are left out.
            for (const auto& restore : pendingCanvasRestores)
                for (const auto& property : restore.revealed)
                    if (paths.contains (property.name.toString()))
                        values.set (property.name, property.value);
        }

        for (int i = 0; i < values.size(); ++i)
            revealed.setProperty (values.getName (i), *values.getVarPointerAt (i), nullptr);
    }

    auto internals = fxRack.getOrCreateChildWithName (drovaneInternalsId, nullptr);

    for (int i = 0; i < rack->getNumNodes(); ++i)
    {
        auto* row = rack->getRow (i);

        if (row == nullptr)
            continue;

        // Only the shape is written here: a row with three modules becomes a rackNode with three
        // empty fxNode children. The contents are added when a preset is saved.
        juce::ValueTree rackNode (RackIds::rackNode);

        for (int j = 0; j < getModules (*row).size(); ++j)
            rackNode.appendChild (juce::ValueTree (RackIds::fxNode), nullptr);

        internals.appendChild (rackNode, nullptr);
    }

    return state;
}

// May be called off the message thread. The wrapper restores its part at once; the canvas values
// are only gathered here and queued. Each call that gets past the rack check adds exactly one hold
// and one queue entry, so the holds come out even.
void TheDrovaneProcessor::setStateInformation (juce::ValueTree state)
{
    auto* rack = getRack();

    if (rack == nullptr)
        return;

    // Taken before the wrapper touches anything, so the link is already paused while gains are
    // being restored. The matching release is in applyPendingCanvasRestores.
    holdGainLink();

    FxRack::Wrapper::setStateInformation (state);

    // Queued even for an invalid state, with no values in it, because the entry is also what
    // releases the hold taken above.
    CanvasRestore restore;
    restore.stateWasValid = state.isValid();

    if (state.isValid())
    {
        namespace RackIds = Ids::Rack;

        const auto revealed = state.getChildWithName (RackIds::fxRack)
                                  .getChildWithName (RackIds::parameterManager)
                                  .getChildWithName (RackIds::canvasState)
                                  .getChildWithName (RackIds::revealedProperties);

        // Last to first, as they are applied. A name from a damaged chunk need not be text:
        // the canvas splits a path at its ':'s, which would read past the end of a UTF-8
        // sequence cut short, so such a name is left out.
        for (int i = revealed.getNumProperties(); --i >= 0;)
        {
            const auto name = revealed.getPropertyName (i);
            const auto value = revealed.getProperty (name);

            if (! value.isVoid()
                && juce::CharPointer_UTF8::isValidString (name.getCharPointer().getAddress(),
                                                          std::numeric_limits<int>::max()))
                restore.revealed.set (name, value);
        }
    }

    {
        const std::lock_guard<std::mutex> lock (restoreLock);
        pendingCanvasRestores.push_back (std::move (restore));
    }

    // A caller that holds the message manager's lock gets the canvas values applied before this
    // returns, along with any older entries still waiting.
    if (juce::MessageManager::getInstance()->currentThreadHasLockedMessageManager())
    {
        applyPendingCanvasRestores();
        return;
    }

    // The token is copied into the callback, so the flag can still be read after the processor has
    // been destroyed; it is checked before this is used.
    juce::MessageManager::callAsync ([token = alive, this] {
        if (token->load())
            applyPendingCanvasRestores();
    });
}

// Drains the whole queue, not just one entry. If two restores each posted a callback, the first
// callback may apply both and the second finds the queue empty and returns.
void TheDrovaneProcessor::applyPendingCanvasRestores()
{
    auto* rack = getRack();
    auto& gains = rack->getInOutGainManager();

    for (;;)
    {
        CanvasRestore restore;

        {
            const std::lock_guard<std::mutex> lock (restoreLock);

            if (pendingCanvasRestores.empty())
                return;

            // Copied rather than moved, since the queued entry must stay intact for saves. The
            // values are then set without the lock, which is not recursive and which a save also
            // takes.
            restore = pendingCanvasRestores.front();
        }

        for (const auto& property : restore.revealed)
            rack->getPropertyAsValue (property.name.toString()) = property.value;

        {
            // Taken off only now: until the canvas holds the values, a save reads them here.
            const std::lock_guard<std::mutex> lock (restoreLock);
            pendingCanvasRestores.pop_front();
        }

        releaseGainLink();

        // The linked gain is brought up to date only after this restore's hold has been given back
        // and its values are in place. An entry from an invalid state carried no values and skips
        // this.
        if (restore.stateWasValid && gains.linkActive.load())
            gains.updateLinkedGain();
    }
}

// Counts holds so that overlapping restores don't resume the link early: two restores take the
// count to 1 and 2, the releases to 1 and 0, and only the last clears the pause. The lock makes
// the count and the flag change together.
void TheDrovaneProcessor::holdGainLink()
{
    const std::lock_guard<std::mutex> lock (restoreLock);

    if (gainLinkHolds++ == 0)
        getRack()->getInOutGainManager().paused = true;
}

// Must be called once for each holdGainLink; an extra call would take the count below zero, and
// later holds would no longer set the pause.
void TheDrovaneProcessor::releaseGainLink()
{
    const std::lock_guard<std::mutex> lock (restoreLock);

    if (--gainLinkHolds == 0)
        getRack()->getInOutGainManager().paused = false;
}

void TheDrovaneProcessor::onBeforePresetSave (const juce::File&, juce::ValueTree& state)
{
    auto* rack = getRack();

    if (rack == nullptr)
        return;

    // Searched by type because the tree may sit at any depth in the state being saved. Without it
    // there is nothing to fill and the preset is saved as it came.
    const auto internals = findPreOrder (state, drovaneInternalsId);

    if (! internals.isValid())
        return;

    for (int i = 0; i < rack->getNumNodes(); ++i)
    {
        auto* row = rack->getRow (i);
        const auto rackNode = internals.getChild (i);

        if (row == nullptr || ! rackNode.isValid())
            continue;

        const auto modules = getModules (*row);

        // Bounded by both counts, so a module without a matching fxNode is skipped. The fxNode is
        // a handle into the preset's state, so what a module writes to it ends up in the saved
        // preset.
        for (int j = 0; j < modules.size() && j < rackNode.getNumChildren(); ++j)
        {
            auto fxNode = rackNode.getChild (j);
            modules[j]->applyPresetStateInformationFilter (fxNode);
        }
    }
}

//==============================================================================
void TheDrovaneProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    FxRack::Wrapper::prepareToPlay (sampleRate, maximumExpectedSamplesPerBlock);
}

void TheDrovaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    FxRack::Wrapper::processBlock (buffer, midi);
}

juce::AudioProcessorEditor* TheDrovaneProcessor::createEditor()
{
    auto* rack = getRack();

    if (rack == nullptr)
        return nullptr;

    // Null if the rack was given a canvas state of another type; the host then gets no editor.
    auto* canvas = dynamic_cast<TheOrlith::CanvasState*> (&rack->getParameterManager().getCanvasState());

    if (canvas == nullptr)
        return nullptr;

    // The caller takes ownership of the editor. Constructing it loads the built-in canvas into
    // this rack's canvas state.
    return new TheDrovaneEditor (*this, *canvas);
}

std::unique_ptr<juce::VST3ClientExtensions>
TheDrovaneProcessor::createVST3ClientExtensions (juce::AudioProcessorParameter& aggregateGainReduction)
{
    return createGainReductionVST3ClientExtensions (aggregateGainReduction);
}

} // namespace Quorvex
