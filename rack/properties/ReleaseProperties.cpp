/*
 * Builds release nodes from Product::Release values and reads them back. A role class differs from
 * the plain release in two ways: its defaults write a role flag, and its parent constructor finds
 * an existing node by that flag. Building picks the class for the role, resets it to get a node
 * with defaults and an empty-handed start, then overwrites the values and adds build and
 * downloads. Records are just handles here; the nodes they fill are shared and outlive them.
 */
#include "rack/properties/ReleaseProperties.h"
#include "core/ProductIdentifiers.h"
#include "rack/properties/DownloadProperties.h"
#include "rack/properties/TimeText.h"

namespace Quorvex::ThePellisk
{

//==============================================================================
ReleasesProperties::ReleasesProperties (const juce::ValueTree& treeToView)
    : ValueTreeWrapper (ProductTreeKeys::releasesProperties, treeToView)
{
}

ReleasesProperties::~ReleasesProperties() = default;

// The list starts empty, but the base class requires an override.
void ReleasesProperties::setDefaultProperties() {}

//==============================================================================
ReleaseProperties::CurrentBuildProperties::CurrentBuildProperties (const juce::ValueTree& treeToView)
    : ValueTreeWrapper (ProductTreeKeys::currentBuildProperties, treeToView)
{
}

ReleaseProperties::CurrentBuildProperties::~CurrentBuildProperties() = default;

void ReleaseProperties::CurrentBuildProperties::setDefaultProperties()
{
    // A size of -1 means unknown: makeReleaseProperties counts sizes from 0 up as build
    // information.
    setInt64Property (-1, ProductKeys::size);
    setStringProperty ({}, ProductKeys::status);
    setUploadedAt (0);
}

// Time 0 is stored as a real date text, not an empty one: at an offset of +01:00 it becomes
// "1970-01-01T01:00:00.000+01:00", which reads back as 0.
void ReleaseProperties::CurrentBuildProperties::setUploadedAt (juce::int64 millisecondsSince1970)
{
    setStringProperty (toTimeText (millisecondsSince1970), ProductKeys::uploadedAt);
}

void ReleaseProperties::CurrentBuildProperties::setInt64Property (juce::int64 value, const juce::Identifier& property)
{
    // The var holds the full 64-bit value, so sizes above 2147483647 are not cut.
    setVarProperty (value, property);
}

//==============================================================================
ReleaseProperties::ReleaseProperties (const juce::ValueTree& treeToView)
    : ValueTreeWrapper (ProductTreeKeys::releaseProperties, treeToView)
{
}

ReleaseProperties::~ReleaseProperties() = default;

void ReleaseProperties::setDefaultProperties()
{
    setStringProperty ("0.0.0", ProductKeys::version);
    setStringProperty ({}, ProductKeys::description);
    setPublishedAt (0);
    setStringProperty ({}, ProductKeys::downloadUrl);

    // Every reset release gets a downloads child, which makeReleaseProperties later looks up by
    // type and fills. The local record goes away, but its node lives on in the tree.
    DownloadsProperties downloads;
    downloads.resetToDefaults();
    tree.appendChild (downloads.getTree(), nullptr);
}

void ReleaseProperties::setRoleDefaults (const juce::String& role)
{
    setStringProperty (role, ProductTreeKeys::releaseFlag);
    // The qualified name bypasses virtual dispatch. A plain call on a role record would enter that
    // role's override, which calls this method again, and never end.
    ReleaseProperties::setDefaultProperties();
}

void ReleaseProperties::setPublishedAt (juce::int64 millisecondsSince1970)
{
    setStringProperty (toTimeText (millisecondsSince1970), ProductKeys::publishedAt);
}

void ReleaseProperties::setDownloadUrl (const juce::URL& url)
{
    // Passing true keeps the query parameters, so an address ending in "?build=7" is stored whole.
    setStringProperty (url.toString (true), ProductKeys::downloadUrl);
}

void ReleaseProperties::addDownloads (Product::Release& release) const
{
    const auto downloads = tree.getChildWithName (ProductTreeKeys::downloadsProperties);

    // Children of other types are skipped. Downloads are added behind those the release already
    // holds, in tree order; a missing list child gives no rounds.
    for (const auto& download : downloads)
        if (download.hasType (ProductTreeKeys::downloadProperties))
            release.downloads.push_back (readDownloadProperties (download));
}

//==============================================================================
LatestReleaseProperties::LatestReleaseProperties() = default;

// findChild is static, so it can run before the base exists. ReleaseProperties is a virtual base,
// so a class derived from this one would have to pass the found node to it itself.
LatestReleaseProperties::LatestReleaseProperties (const ValueTreeWrapper& parent)
    : ReleaseProperties (findChild (parent, ReleaseRoles::latestRelease))
{
}

LatestReleaseProperties::~LatestReleaseProperties() = default;

void LatestReleaseProperties::setDefaultProperties() { setRoleDefaults (ReleaseRoles::latestRelease); }

CurrentReleaseProperties::CurrentReleaseProperties() = default;

CurrentReleaseProperties::CurrentReleaseProperties (const ValueTreeWrapper& parent)
    : ReleaseProperties (findChild (parent, ReleaseRoles::currentRelease))
{
}

CurrentReleaseProperties::~CurrentReleaseProperties() = default;

void CurrentReleaseProperties::setDefaultProperties() { setRoleDefaults (ReleaseRoles::currentRelease); }

CurrentPreReleaseProperties::CurrentPreReleaseProperties() = default;

CurrentPreReleaseProperties::CurrentPreReleaseProperties (const ValueTreeWrapper& parent)
    : ReleaseProperties (findChild (parent, ReleaseRoles::currentPreRelease))
{
}

CurrentPreReleaseProperties::~CurrentPreReleaseProperties() = default;

void CurrentPreReleaseProperties::setDefaultProperties() { setRoleDefaults (ReleaseRoles::currentPreRelease); }

//==============================================================================
namespace
{
    // Returns a pointer to the base so that the role class survives and resetToDefaults reaches
    // its override. The order of the checks settles conflicts: latest and current both true give a
    // latest release.
    std::unique_ptr<ReleaseProperties> makeReleaseRecord (bool latest, bool current, bool currentPreRelease)
    {
        if (latest)
            return std::make_unique<LatestReleaseProperties>();
        if (current)
            return std::make_unique<CurrentReleaseProperties>();
        if (currentPreRelease)
            return std::make_unique<CurrentPreReleaseProperties>();

        // A release without a role flag is never matched by findChild.
        return std::make_unique<ReleaseProperties>();
    }
}

ReleaseProperties makeReleaseProperties (const Product::Release& release, bool latest, bool current,
                                         bool currentPreRelease)
{
    auto record = makeReleaseRecord (latest, current, currentPreRelease);
    // The reset must come first, because the setters do nothing while the record has no node.
    record->resetToDefaults();

    record->setStringProperty (release.version, ProductKeys::version);
    record->setStringProperty (release.description, ProductKeys::description);
    record->setPublishedAt (release.publishedAt);
    record->setDownloadUrl (release.downloadUrl);

    auto& releaseTree = record->getTree();
    const auto& build = release.currentBuild;

    // Either value alone is enough. Size -1 with time 0 adds no build child, while size 0 with
    // time 0 does.
    if (build.size >= 0 || build.uploadedAt != 0)
    {
        ReleaseProperties::CurrentBuildProperties buildRecord;
        buildRecord.resetToDefaults();
        buildRecord.setInt64Property (build.size, ProductKeys::size);
        buildRecord.setStringProperty (build.status, ProductKeys::status);
        buildRecord.setUploadedAt (build.uploadedAt);
        buildRecord.setStringProperty (build.downloadUrl.toString (true), ProductKeys::downloadUrl);
        releaseTree.appendChild (buildRecord.getTree(), nullptr);
    }

    // Views the list that the defaults put into this release; a newly made list would not belong
    // to it.
    DownloadsProperties downloads (releaseTree.getChildWithName (ProductTreeKeys::downloadsProperties));

    for (const auto& download : release.downloads)
        downloads.addDownload (makeDownloadProperties (download));

    // The result is a plain view of the same node, which stays alive after the role record is
    // destroyed. The role remains readable from the node's flag.
    return ReleaseProperties (releaseTree);
}

Product::Release readReleaseProperties (const ReleaseProperties& record)
{
    Product::Release release;

    if (! record.isAttached())
        return release;

    const auto& tree = record.getTree();
    release.version = tree[ProductKeys::version].toString();
    release.description = tree[ProductKeys::description].toString();
    release.publishedAt = fromTimeText (tree[ProductKeys::publishedAt].toString());
    release.downloadUrl = juce::URL (tree[ProductKeys::downloadUrl].toString());

    const auto build = tree.getChildWithName (ProductTreeKeys::currentBuildProperties);

    // Without this check a missing build would read as size 0, which makeReleaseProperties would
    // take for a known build. Skipping it keeps the defaults of Product.
    if (build.isValid())
    {
        release.currentBuild.size = static_cast<juce::int64> (build[ProductKeys::size]);
        release.currentBuild.status = build[ProductKeys::status].toString();
        release.currentBuild.uploadedAt = fromTimeText (build[ProductKeys::uploadedAt].toString());
        release.currentBuild.downloadUrl = juce::URL (build[ProductKeys::downloadUrl].toString());
    }

    record.addDownloads (release);
    return release;
}

} // namespace Quorvex::ThePellisk
