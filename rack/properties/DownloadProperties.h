#pragma once

#include "core/Product.h"
#include "rack/properties/ValueTreeWrapper.h"

namespace Quorvex::ThePellisk
{

//==============================================================================
/** The list of downloads of a release ("DownloadsProperties"). Writes no defaults;
    its children are "DownloadProperties" trees.
*/
class DownloadsProperties : public ValueTreeWrapper
{
public:
    explicit DownloadsProperties (const juce::ValueTree& treeToView = {});
    ~DownloadsProperties() override;

    /** Appends a download tree and toggles "downloadsChangeFlag". */
    void addDownload (const juce::ValueTree& downloadTree);

protected:
    void setDefaultProperties() override;
};

//==============================================================================
/** One downloadable package of a release ("DownloadProperties"): "key", "name",
    "platform" and "size", plus a "ManifestProperties" child once a manifest is set.
*/
class DownloadProperties : public ValueTreeWrapper
{
public:
    /** The files and the licence of a download ("ManifestProperties"). */
    class ManifestProperties : public ValueTreeWrapper
    {
    public:
        explicit ManifestProperties (const juce::ValueTree& treeToView = {});
        ~ManifestProperties() override;

        /** Stores the paths joined with line feeds. */
        void setFiles (const juce::StringArray& paths);

    protected:
        void setDefaultProperties() override;
    };

    explicit DownloadProperties (const juce::ValueTree& treeToView = {});
    ~DownloadProperties() override;

    void setInt64Property (juce::int64 value, const juce::Identifier& property);

    /** Appends the manifest tree and toggles "manifestChangeFlag". */
    void setManifest (const juce::ValueTree& manifestTree);

protected:
    void setDefaultProperties() override;
};

//==============================================================================
/** Writes a download of the product record as a new "DownloadProperties" tree,
    with its manifest.
*/
juce::ValueTree makeDownloadProperties (const Product::Download& download);

/** Reads a "DownloadProperties" tree back into a download of the product record. */
Product::Download readDownloadProperties (const juce::ValueTree& downloadTree);

} // namespace Quorvex::ThePellisk
