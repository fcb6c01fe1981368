#pragma once

#include "macros/CanvasStateInterface.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace Quorvex::TheOrlith
{

class DspSource;

/** The canvas GUI's state for one plug-in instance: its GUI tree, its external
    property tree (values the GUI and the audio side share, such as the gain link),
    the registry of objects the GUI items look up by key (plot sources), and the thread
    the plot sources' background jobs run on.

    Everything but the block counter and the registry (which has its own mutex) belongs
    to the message thread.

    It is the canvas state the rack's parameter code works with (CanvasStateInterface):
    the plug-in's shell hands down a factory that makes it.
*/
class CanvasState : public FxRack::CanvasStateInterface
{
public:
    /** blockCounter returns how many audio blocks the plug-in has processed; canvas items
        that display audio compare it with what they saw last. */
    CanvasState (juce::AudioProcessor& processor, std::function<unsigned long()> blockCounter);
    ~CanvasState() override;

    juce::AudioProcessor& getProcessor() const noexcept { return processor; }
    unsigned long getBlockCount() const { return blockCounter != nullptr ? blockCounter() : 0; }

    //==============================================================================
    /** The GUI tree the canvas is built from. */
    juce::ValueTree getGuiTree() const { return guiTree; }
    void setGuiTree (juce::ValueTree newTree);

    /** A fresh copy of the product's built-in GUI tree. */
    static juce::ValueTree createDefaultGuiTree();

    /** Depth-first search of the GUI tree for the first node whose property equals the
        value; an invalid tree when none does. */
    juce::ValueTree findNodeWithProperty (const juce::Identifier& property, const juce::var& value) const;

    //==============================================================================
    /** A value bound to a property named by a path of ':'-separated tokens. A path that
        starts with "extern" names the external property tree, any other the canvas's own
        properties (the tokens but the last are child types, the last the property);
        missing children and the property are created. With synchronous set, listeners
        hear changes on the thread that makes them. */
    juce::Value getPropertyAsValue (const juce::String& path, bool synchronous = false) override;

    /** The external property tree ("extern:..." paths). */
    juce::ValueTree getExternalProperties() const { return externalProperties; }

    /** Rebuilds the parameter lookup and asks the host to re-read parameter information. */
    void refreshParameters() override;

    /** findNodeWithProperty finds a node. */
    bool guiTreeHasNodeWithProperty (const juce::Identifier& property, const juce::var& value) const override;

    /** Sets the default GUI tree. */
    void resetGuiTree() override;

    //==============================================================================
    /** Creates the source's registry entry (owned), prepares it at the last playback
        settings and starts its background job on the visualiser thread; false when the
        key is empty or taken. */
    bool addPlotSource (const juce::String& key, std::shared_ptr<TheVelmoraPlotSource> source) override;

    /** Erases the key's entry, stopping its background job; an owned object is deleted
        under the registry mutex. */
    void removePlotSource (const juce::String& key) override;

    //==============================================================================
    /** One object of the registry: owned ones are deleted with their entry. */
    struct RegistryEntry
    {
        std::shared_ptr<void> holder;       // keeps an owned object alive
        void* object = nullptr;
        std::type_index type = typeid (void);
        bool owned = false;
        DspSource* source = nullptr;        // the object as a plot source, when it is one
    };

    /** Guards the registry; the audio thread never takes it. */
    std::mutex& getRegistryMutex() noexcept { return registryMutex; }

    /** Registry operations; the caller holds the registry mutex. An empty key is never
        registered. */
    bool hasObject (const juce::String& key) const;
    RegistryEntry& getOrCreateEntry (const juce::String& key) { return registry[key]; }
    void eraseEntry (const juce::String& key) { registry.erase (key); }

    template <typename ObjectType>
    ObjectType* getObject (const juce::String& key) const
    {
        auto found = registry.find (key);
        return found != registry.end() && found->second.type == std::type_index (typeid (ObjectType))
                 ? static_cast<ObjectType*> (found->second.object) : nullptr;
    }

    /** Makes an owned object under the key; null when the key is empty or taken. The
        caller holds the registry mutex. */
    template <typename ObjectType, typename... Args>
    ObjectType* createOwnedObject (const juce::String& key, Args&&... args)
    {
        if (key.isEmpty() || hasObject (key))
            return nullptr;

        auto object = std::make_shared<ObjectType> (std::forward<Args> (args)...);
        auto& entry = registry[key];
        entry.holder = object;
        entry.object = object.get();
        entry.type = typeid (ObjectType);
        entry.owned = true;

        if constexpr (std::is_base_of_v<DspSource, ObjectType>)
            entry.source = object.get();

        return object.get();
    }

    int getNumRegisteredObjects() const;

    //==============================================================================
    /** Runs the plot sources' background jobs. */
    juce::TimeSliceThread& getVisualiserThread() noexcept { return visualiserThread; }

    /** The rate and block size last given to the plot sources. */
    void setLastPlaybackSettings (double sampleRate, int blockSize) noexcept { lastSampleRate = sampleRate; lastBlockSize = blockSize; }
    double getLastSampleRate() const noexcept { return lastSampleRate; }
    int getLastBlockSize() const noexcept { return lastBlockSize; }

private:
    juce::AudioProcessor& processor;
    std::function<unsigned long()> blockCounter;

    juce::ValueTree guiTree;
    juce::ValueTree externalProperties { "extern" };
    juce::ValueTree properties { "properties" };

    mutable std::mutex registryMutex;
    std::map<juce::String, RegistryEntry> registry;

    juce::TimeSliceThread visualiserThread { "Visualiser Thread" };
    double lastSampleRate = 48000.0;
    int lastBlockSize = 512;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CanvasState)
    JUCE_DECLARE_NON_COPYABLE (CanvasState)
};

} // namespace Quorvex::TheOrlith
