/*
 * Keeps published presets as value trees, at most one new entry per uploader id, and reads them
 * back into the product record. The list looks for an entry with the preset's uploader id and
 * rewrites it, or appends a fresh one. Times are stored as text and URLs as strings, and the read
 * functions reverse both.
 */
#include "rack/properties/PresetProperties.h"
#include "core/ProductIdentifiers.h"
#include "rack/properties/TimeText.h"

namespace Quorvex::ThePellisk
{

//==============================================================================
PresetProperties::PresetProperties (const juce::ValueTree& treeToView)
    : ValueTreeWrapper (ProductTreeKeys::presetProperties, treeToView)
{
}

PresetProperties::~PresetProperties() = default;

// Only the selection has a default; the other fields are absent until setPreset writes them, and
// absent fields read as empty strings.
void PresetProperties::setDefaultProperties() { setFlagProperty (false, ProductTreeKeys::presetSelected); }

void PresetProperties::setUploadedAt (juce::int64 millisecondsSince1970, bool notifyThisRecord)
{
    setStringProperty (toTimeText (millisecondsSince1970), ProductKeys::uploadedAt, notifyThisRecord);
}

void PresetProperties::setUploadedBy (const Product::Preset::Uploader& uploader, bool notifyThisRecord)
{
    // The id is also the key by which writePreset finds an entry again, so changing it ties the
    // entry to another uploader.
    setStringProperty (uploader.id, ProductKeys::uploaderId, notifyThisRecord);
    setStringProperty (uploader.name, ProductKeys::uploaderName, notifyThisRecord);
    setStringProperty (uploader.email, ProductKeys::uploaderEmail, notifyThisRecord);
}

void PresetProperties::setDownloadUrl (const juce::URL& url, bool notifyThisRecord)
{
    // Passing true keeps the URL's query parameters in the stored text.
    setStringProperty (url.toString (true), ProductKeys::downloadUrl, notifyThisRecord);
}

void PresetProperties::setPreset (const Product::Preset& preset)
{
    setStringProperty (preset.fileHash, ProductKeys::fileHash);
    setUploadedAt (preset.uploadedAt);
    setUploadedBy (preset.uploadedBy);
    setDownloadUrl (preset.downloadUrl);
}

//==============================================================================
PresetsProperties::PresetsProperties (const juce::ValueTree& treeToView)
    : ValueTreeWrapper (ProductTreeKeys::presetsProperties, treeToView)
{
}

PresetsProperties::~PresetsProperties() = default;

void PresetsProperties::setDefaultProperties() {}

void PresetsProperties::writePreset (const Product::Preset& preset)
{
    if (! tree.isValid())
        return;

    const auto& id = preset.uploadedBy.id;

    for (auto child : tree)
    {
        // The hasProperty test matters for an empty uploader id: an entry without the property
        // would also read as empty and match by mistake.
        if (child.hasType (ProductTreeKeys::presetProperties) && child.hasProperty (ProductKeys::uploaderId)
            && child[ProductKeys::uploaderId].toString() == id)
        {
            // The child is a handle on shared data, so this writes into the list itself. If "u1"
            // publishes twice, the one entry ends up with the second file hash, and its selected
            // flag stays as it was.
            PresetProperties (child).setPreset (preset);
            return;
        }
    }

    PresetProperties entry;
    entry.resetToDefaults();
    entry.setPreset (preset);
    // Appended once filled, so listeners on the list see a complete entry.
    tree.appendChild (entry.getTree(), nullptr);
}

//==============================================================================
Product::Preset::Uploader readUploadedBy (const juce::ValueTree& presetTree)
{
    Product::Preset::Uploader uploader;
    uploader.id = presetTree[ProductKeys::uploaderId].toString();
    uploader.name = presetTree[ProductKeys::uploaderName].toString();
    uploader.email = presetTree[ProductKeys::uploaderEmail].toString();
    return uploader;
}

Product::Preset readPresetProperties (const juce::ValueTree& presetTree)
{
    Product::Preset preset;
    preset.fileHash = presetTree[ProductKeys::fileHash].toString();

    // Reverses the text form that setUploadedAt writes.
    preset.uploadedAt = fromTimeText (presetTree[ProductKeys::uploadedAt].toString());

    preset.uploadedBy = readUploadedBy (presetTree);
    preset.downloadUrl = juce::URL (presetTree[ProductKeys::downloadUrl].toString());
    return preset;
}

} // namespace Quorvex::ThePellisk
