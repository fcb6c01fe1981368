#pragma once

#include "metering/PlotSourceRegistry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace NubPresetMenu
{
class Presets;
}

namespace Quorvex::FxRack
{

/**
    What the rack's parameter code uses of the canvas GUI's state: the values the GUI and
    the audio side share, the GUI tree a macro looks itself up in, the host's parameter
    list, and the registry the plot sources are published in.

    The parameter manager owns one, made by the factory the plug-in hands down in its
    WrapperSettings (the product's shell makes the canvas's TheOrlith::CanvasState); with
    no factory the rack gets a PlainCanvasState.

    Message thread, unless a member says otherwise; the audio thread never calls it.
*/
class CanvasStateInterface : public TheOrlith::PlotSourceRegistry
{
public:
    ~CanvasStateInterface() override;

    /** Makes the canvas state of a plug-in processor; the block counter tells how many
        audio blocks the rack has processed (any thread may call it). */
    using Factory = std::function<std::unique_ptr<CanvasStateInterface> (juce::AudioProcessor& plugin,
                                                                         std::function<unsigned long()> blockCounter)>;

    /** The factory's state, or a PlainCanvasState when there is no factory or it makes none. */
    static std::unique_ptr<CanvasStateInterface> create (const Factory& factory, juce::AudioProcessor& plugin,
                                                         std::function<unsigned long()> blockCounter);

    //==============================================================================
    /** A value bound to a property named by a path of ':'-separated tokens; a path that
        starts with "extern" names the values the plug-in state carries. Missing levels are
        created. With synchronous set, listeners hear changes on the thread that makes them. */
    virtual juce::Value getPropertyAsValue (const juce::String& path, bool synchronous = false) = 0;

    /** Whether a node of the GUI tree has the property with this value (a macro asks
        whether the GUI shows it). */
    virtual bool guiTreeHasNodeWithProperty (const juce::Identifier& property, const juce::var& value) const = 0;

    /** Puts the product's default GUI tree back: a rack state is about to be restored. */
    virtual void resetGuiTree() = 0;

    /** The host's parameter list changed: the GUI looks its parameters up again and the
        host re-reads the parameter information. */
    virtual void refreshParameters() = 0;

    /** The stored form of the canvas, a tree "CanvasState" that the rack writes into its
        state; an invalid tree when there is no canvas. Any thread. */
    virtual juce::ValueTree createCanvasStateTree() const = 0;

    /** The property paths (see getPropertyAsValue) whose values the plug-in state carries,
        in order. Any thread. */
    virtual juce::StringArray getRevealedPropertyPaths() const = 0;

    /** The current values of the revealed paths, by path in the paths' order; void values
        are left out. Any thread. */
    virtual juce::NamedValueSet getRevealedPropertyValues() const = 0;

    /** The preset manager the GUI's preset controls drive (the plug-in's creator preset
        manager), or null when the product has none. The state keeps a weak reference. */
    virtual void setPresets (NubPresetMenu::Presets* presets) { juce::ignoreUnused (presets); }

protected:
    /** Lets weak references to the state go null: a concrete state calls it in its
        destructor, before it lets go of what it registered. */
    void clearCanvasStateReferences() noexcept { masterReference.clear(); }

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (CanvasStateInterface)
};

//==============================================================================
/**
    The canvas state of a rack that runs without the canvas GUI (the rack compiler, engine
    tests): it keeps the shared values, shows no GUI (so no macro is shown in one), asks
    the host to re-read the parameters, publishes no plot source, stores no canvas and
    reveals no property.
*/
class PlainCanvasState final : public CanvasStateInterface
{
public:
    explicit PlainCanvasState (juce::AudioProcessor& plugin);

    juce::Value getPropertyAsValue (const juce::String& path, bool synchronous = false) override;
    bool guiTreeHasNodeWithProperty (const juce::Identifier&, const juce::var&) const override { return false; }
    void resetGuiTree() override {}
    void refreshParameters() override;
    juce::ValueTree createCanvasStateTree() const override { return {}; }
    juce::StringArray getRevealedPropertyPaths() const override { return {}; }
    juce::NamedValueSet getRevealedPropertyValues() const override { return {}; }

    bool addPlotSource (const juce::String&, std::shared_ptr<TheOrlith::TheVelmoraPlotSource>) override
    {
        return false;
    }
    void removePlotSource (const juce::String&) override {}

private:
    juce::AudioProcessor& plugin;
    juce::ValueTree properties { "properties" };

    JUCE_DECLARE_NON_COPYABLE (PlainCanvasState)
};

} // namespace Quorvex::FxRack
