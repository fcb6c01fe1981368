#pragma once

#include "canvas/core/GuiItem.h"
#include "metering/TheVelmoraPlotSource.h"

#include <map>

namespace Quorvex::TheOrlith
{

/**
    The base of the canvas items that show signals of plot sources (meters, plots). It
    binds the item to the sources its source properties name ("Input", and any a derived
    item adds), keeps the bindings as names change and sources come and go, and shows
    "Source not found" or "Source not set" over the item while a named source is missing.

    Threads: everything on the message thread, but for the listener callbacks: newBlock on
    the audio thread (under the source's lock), sourceDeleted on whichever thread destroys
    a source. Derived items read the source roles on the audio thread with a single try of
    the role lock.
*/
class PlotComponentBase : public GuiItem, public TheVelmoraPlotSource::Listener
{
public:
    PlotComponentBase (CanvasBuilder& builder, juce::ValueTree node);
    ~PlotComponentBase() override;

    void update (const juce::Identifier& property) override;
    void attachToParameter (const juce::String& id) override;

    /** Called before a source property is applied. */
    virtual void sourceAboutToChange (const juce::Identifier& key) { juce::ignoreUnused (key); }
    /** Called after a source property was applied. */
    virtual void updateSourceChannels (const juce::Identifier& key) { juce::ignoreUnused (key); }

    /** Forgets the source: its role entry goes; the binding's weak reference goes null. */
    void sourceDeleted (TheVelmoraPlotSource& source) override;

    /** The live source bound to the property, or null. */
    TheVelmoraPlotSource* getBoundSource (const juce::Identifier& key) const;

    /** The inspector entry that picks a send plot source by registry name. */
    foleys::SettableProperty createInputSourceProperty (const juce::Identifier& key,
                                                        const juce::var& defaultValue) const;

    /** The texts "Source not found" and "Source not set" of the warning overlay. */
    static const juce::String sourceNotFound, sourceNotSet;

protected:
    /** One bound source property. */
    struct SourceConnection
    {
        PlotComponentBase* owner = nullptr;
        juce::Identifier key;
        juce::WeakReference<TheVelmoraPlotSource> source;
        int state = 2; // 0 bound, 1 named but not found, 2 no name

        /** Detaches from the old source, attaches the owner to the new one (preparing it
            first when the source is prepared). */
        void setSource (TheVelmoraPlotSource* newSource);
    };

    /** Audio thread: the property the source serves, after one try of the role lock; an
        empty identifier when the lock is busy or the source has no role. */
    juce::String tryGetRoleOf (const TheVelmoraPlotSource& source) const noexcept;

    void addSourceKey (const juce::Identifier& key) { sourceKeys.addIfNotAlreadyThere (key); }
    const std::map<juce::String, SourceConnection>& getBindings() const noexcept { return bindings; }

    /** Rebinds every binding to no source (derived destructors call it first). */
    void releaseAllSources();

private:
    void forgetSource (TheVelmoraPlotSource* source);
    void updateWarning();

    juce::Array<juce::Identifier> sourceKeys;
    std::map<juce::String, SourceConnection> bindings;
    mutable juce::SpinLock roleLock;
    std::map<const TheVelmoraPlotSource*, juce::String> roles;
    juce::String currentWarning;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PlotComponentBase)
};

} // namespace Quorvex::TheOrlith
