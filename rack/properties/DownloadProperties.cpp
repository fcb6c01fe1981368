/*
 * Turns a download of the product record into a value tree and reads it back. Writing goes through
 * the wrapper classes: defaults first, then the fields, then a manifest child holding the licence
 * path and the files. Reading takes the properties straight from the tree, so absent ones come
 * back as empty or zero. The file list travels as one string with a line feed between paths, which
 * both directions have to agree on.
 */
#include "rack/properties/DownloadProperties.h"
#include "core/ProductIdentifiers.h"
#include "core/UserFolders.h"

namespace Quorvex::ThePellisk
{

//==============================================================================
DownloadsProperties::DownloadsProperties (const juce::ValueTree& treeToView)
    : ValueTreeWrapper (ProductTreeKeys::downloadsProperties, treeToView)
{
}

DownloadsProperties::~DownloadsProperties() = default;

void DownloadsProperties::setDefaultProperties() {}

void DownloadsProperties::addDownload (const juce::ValueTree& downloadTree)
{
    if (! tree.isValid())
        return;

    tree.appendChild (downloadTree, nullptr);
    // Toggled after the append, so a listener that reacts to the flag already finds the new child.
    // JUCE expects an appended tree to have no parent yet.
    toggleChangeFlag (ProductTreeKeys::downloadsChangeFlag);
}

//==============================================================================
DownloadProperties::ManifestProperties::ManifestProperties (const juce::ValueTree& treeToView)
    : ValueTreeWrapper (ProductTreeKeys::manifestProperties, treeToView)
{
}

DownloadProperties::ManifestProperties::~ManifestProperties() = default;

void DownloadProperties::ManifestProperties::setDefaultProperties()
{
    setStringProperty ({}, ProductKeys::licensePath);
    setStringProperty ({}, ProductKeys::files);
}

void DownloadProperties::ManifestProperties::setFiles (const juce::StringArray& paths)
{
    // A path must not contain a line feed itself, as reading would split it in two.
    setStringProperty (paths.joinIntoString ("\n"), ProductKeys::files);
}

//==============================================================================
DownloadProperties::DownloadProperties (const juce::ValueTree& treeToView)
    : ValueTreeWrapper (ProductTreeKeys::downloadProperties, treeToView)
{
}

DownloadProperties::~DownloadProperties() = default;

void DownloadProperties::setDefaultProperties()
{
    setStringProperty ({}, ProductKeys::key);
    setStringProperty ({}, ProductKeys::name);
    setStringProperty ({}, ProductKeys::platform);
    // No real size is -1, so a size never written stays distinct from 0.
    setInt64Property (-1, ProductKeys::size);
}

// Keeps the full 64 bits: 3000000000 would not fit an int, which ends at 2147483647.
void DownloadProperties::setInt64Property (juce::int64 value, const juce::Identifier& property)
{
    setVarProperty (value, property);
}

void DownloadProperties::setManifest (const juce::ValueTree& manifestTree)
{
    if (! tree.isValid())
        return;

    // Appends rather than replaces, and readDownloadProperties takes the first manifest it finds,
    // so set it once per record.
    tree.appendChild (manifestTree, nullptr);
    toggleChangeFlag (ProductKeys::manifestChangeFlag);
}

//==============================================================================
juce::ValueTree makeDownloadProperties (const Product::Download& download)
{
    DownloadProperties record;
    // The reset comes before the fields, which the defaults would otherwise blank.
    record.resetToDefaults();
    record.setStringProperty (download.key, ProductKeys::key);
    record.setStringProperty (download.name, ProductKeys::name);
    record.setStringProperty (download.platform, ProductKeys::platform);
    record.setInt64Property (download.size, ProductKeys::size);

    juce::StringArray paths;

    for (const auto& file : download.files)
        paths.add (file.getFullPathName());

    DownloadProperties::ManifestProperties manifest;
    manifest.resetToDefaults();
    manifest.setStringProperty (download.licensePath, ProductKeys::licensePath);
    manifest.setFiles (paths);

    record.setManifest (manifest.getTree());
    // Value trees are counted references, so the data outlives the local wrappers.
    return record.getTree();
}

Product::Download readDownloadProperties (const juce::ValueTree& downloadTree)
{
    Product::Download download;
    download.key = downloadTree[ProductKeys::key].toString();
    download.name = downloadTree[ProductKeys::name].toString();
    download.platform = downloadTree[ProductKeys::platform].toString();
    download.size = static_cast<juce::int64> (downloadTree[ProductKeys::size]);

    // Without a manifest child this is an invalid tree, whose properties read as empty: no licence
    // path and no files.
    const auto manifest = downloadTree.getChildWithName (ProductTreeKeys::manifestProperties);
    download.licensePath = manifest[ProductKeys::licensePath].toString();

    juce::StringArray paths;
    paths.addTokens (manifest[ProductKeys::files].toString(), "\n", {});
    // "/a\n\n/b" splits into "/a", an empty string and "/b"; dropping the empty one leaves two
    // files.
    paths.removeEmptyStrings();

    for (const auto& path : paths)
        download.files.add (UserFolders::fileFromPath (path));

    return download;
}

} // namespace Quorvex::ThePellisk
