#pragma once

#include "core/Product.h"
#include "rack/properties/ValueTreeWrapper.h"

namespace Quorvex::ThePellisk
{

//==============================================================================
/** One published preset of a product ("PresetProperties"): "selected", then
    "fileHash", "uploadedAt", the uploader's "id", "name" and "email", and
    "downloadUrl".
*/
class PresetProperties : public ValueTreeWrapper
{
public:
    explicit PresetProperties (const juce::ValueTree& treeToView = {});
    ~PresetProperties() override;

    void setUploadedAt (juce::int64 millisecondsSince1970, bool notifyThisRecord = false);
    void setUploadedBy (const Product::Preset::Uploader& uploader, bool notifyThisRecord = false);
    void setDownloadUrl (const juce::URL& url, bool notifyThisRecord = false);

    /** Writes all fields of a published preset. */
    void setPreset (const Product::Preset& preset);

protected:
    void setDefaultProperties() override;
};

//==============================================================================
/** The list of a product's published presets ("PresetsProperties"). Writes no
    defaults; its children are "PresetProperties" trees.
*/
class PresetsProperties : public ValueTreeWrapper
{
public:
    explicit PresetsProperties (const juce::ValueTree& treeToView = {});
    ~PresetsProperties() override;

    /** Updates the entry whose "id" is the preset's uploader id, or appends a new
        entry when there is none.
    */
    void writePreset (const Product::Preset& preset);

protected:
    void setDefaultProperties() override;
};

//==============================================================================
/** Reads a "PresetProperties" tree back into a published preset. */
Product::Preset readPresetProperties (const juce::ValueTree& presetTree);

/** Reads the uploader fields of a "PresetProperties" tree. */
Product::Preset::Uploader readUploadedBy (const juce::ValueTree& presetTree);

} // namespace Quorvex::ThePellisk
