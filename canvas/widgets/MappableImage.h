#pragma once

#include "canvas/core/GuiItem.h"

#include <memory>

namespace Quorvex::TheOrlith
{

/** Node type "MappableImage": one of several pictures, chosen by the value of a parameter or
    by the state of a GUI-state node (a picture per choice of a list, say).

    The pictures are numbered slots: slot i shows the asset that the node's "Asset_<i>"
    names. How many slots there are follows the binding: a discrete parameter has one per
    step, a continuous one "NumAssets", a GUI-state node one per available state. With
    "UseFilmstrips" on there are none, and the frames of the filmstrip take their place.

    The index shown is the bound parameter's normalised value spread over the slots (or
    frames), rounded to the nearest, halves to the even neighbour; with a GUI-state node it
    is the position of the node's state among its available states (-1, nothing shown, when
    the state is not one of them). Nothing to show draws a red cross in edit mode.

    Message thread only; parameter changes arrive through a juce::ParameterAttachment.
*/
class MappableImageComponent : public GuiItem
{
public:
    MappableImageComponent (CanvasBuilder& builder, juce::ValueTree node);
    ~MappableImageComponent() override;

    void paint (juce::Graphics& g) override;
    juce::Component* getWrappedComponent() override { return nullptr; }
    std::vector<foleys::SettableProperty> getSettableProperties() const override;
    void update (const juce::Identifier& property) override;
    bool supportsFilmstrips() const override { return true; }
    void assetsUpdated() override;
    void updateParameter (const juce::String& id) override;
    void updateFilmstrip() override;
    void connectedNodePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override;

    /** Sizes the slots for the binding; drops the node's slot properties past a smaller count. */
    void refreshSlots();
    /** Works out the index shown from the binding; repaints when it changed. */
    void updateIndex();

    int getNumSlots() const noexcept { return mappedAssets.size(); }
    AssetPtr getSlotAsset (int slot) const { return mappedAssets[slot]; }
    int getCurrentIndex() const noexcept { return currentIndex; }

    /** The property of a slot: "Asset_" and its index. */
    static juce::Identifier slotProperty (int slot);

private:
    juce::RangedAudioParameter* findBoundParameter() const;
    juce::StringArray getAvailableStates() const;
    void resizeSlots (int count);

    juce::Array<AssetPtr> mappedAssets;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    int currentIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MappableImageComponent)
};

} // namespace Quorvex::TheOrlith
