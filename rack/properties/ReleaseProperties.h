#pragma once

#include "core/Product.h"
#include "rack/properties/ValueTreeWrapper.h"

namespace Quorvex::ThePellisk
{

//==============================================================================
/** The list of a product's releases ("ReleasesProperties"). Writes no defaults. */
class ReleasesProperties : public ValueTreeWrapper
{
public:
    explicit ReleasesProperties (const juce::ValueTree& treeToView = {});
    ~ReleasesProperties() override;

protected:
    void setDefaultProperties() override;
};

//==============================================================================
/** One release of a product ("ReleaseProperties"): "version", "description",
    "publishedAt", "downloadUrl", a "DownloadsProperties" child and, when the release
    has build information, a "CurrentBuildProperties" child. A release made for one
    of the product's three roles also carries "releaseFlag".
*/
class ReleaseProperties : public ValueTreeWrapper
{
public:
    /** The build currently offered for a release ("CurrentBuildProperties"). */
    class CurrentBuildProperties : public ValueTreeWrapper
    {
    public:
        explicit CurrentBuildProperties (const juce::ValueTree& treeToView = {});
        ~CurrentBuildProperties() override;

        void setUploadedAt (juce::int64 millisecondsSince1970);
        void setInt64Property (juce::int64 value, const juce::Identifier& property);

    protected:
        void setDefaultProperties() override;
    };

    explicit ReleaseProperties (const juce::ValueTree& treeToView = {});
    ReleaseProperties (const ReleaseProperties&) = default;
    ~ReleaseProperties() override;

    void setPublishedAt (juce::int64 millisecondsSince1970);
    void setDownloadUrl (const juce::URL& url);

    /** Appends the downloads (and their manifests) this record holds to the release. */
    void addDownloads (Product::Release& release) const;

protected:
    void setDefaultProperties() override;

    /** Writes "releaseFlag" first, then the release defaults. */
    void setRoleDefaults (const juce::String& role);
};

//==============================================================================
/** The release the product offers as its latest one. Built on a parent record it
    views the first release below it whose "releaseFlag" is "latestRelease", or stays
    unattached; built without one and reset, it makes a new release with that flag.
*/
class LatestReleaseProperties : public virtual ReleaseProperties
{
public:
    LatestReleaseProperties();
    explicit LatestReleaseProperties (const ValueTreeWrapper& parent);
    ~LatestReleaseProperties() override;

protected:
    void setDefaultProperties() override;
};

/** The product's current release ("releaseFlag" "currentRelease"); see LatestReleaseProperties. */
class CurrentReleaseProperties : public virtual ReleaseProperties
{
public:
    CurrentReleaseProperties();
    explicit CurrentReleaseProperties (const ValueTreeWrapper& parent);
    ~CurrentReleaseProperties() override;

protected:
    void setDefaultProperties() override;
};

/** The product's current pre-release ("releaseFlag" "currentPreRelease"); see
    LatestReleaseProperties.
*/
class CurrentPreReleaseProperties : public virtual ReleaseProperties
{
public:
    CurrentPreReleaseProperties();
    explicit CurrentPreReleaseProperties (const ValueTreeWrapper& parent);
    ~CurrentPreReleaseProperties() override;

protected:
    void setDefaultProperties() override;
};

//==============================================================================
/** Writes a release of the product record as a new "ReleaseProperties" tree. At most
    one role should be set; the first one set decides the tree's "releaseFlag", and
    with none the release carries no flag.
*/
ReleaseProperties makeReleaseProperties (const Product::Release& release, bool latest, bool current,
                                         bool currentPreRelease);

/** Reads a release record back into a release of the product record. An unattached
    record gives an empty release.
*/
Product::Release readReleaseProperties (const ReleaseProperties& record);

} // namespace Quorvex::ThePellisk
