/*
 * Checks the tree-backed records for products, releases, downloads and presets: the defaults they
 * write, the change flags they toggle, how their setters notify, and how release and preset
 * structs survive being written to a tree and read back. A table of cases holds a factory per
 * record that returns the base type, so a single loop can check unrelated records. The tests that
 * start from defaults call resetToDefaults before taking the tree or adding a listener, because a
 * default-constructed record has no node and the reset's own writes should stay out of the log.
 * makeRelease supplies the filled struct for the tests of makeReleaseProperties.
 */
#include "rack/properties/DownloadProperties.h"
#include "rack/properties/PresetProperties.h"
#include "rack/properties/ProductProperties.h"
#include "rack/properties/ReleaseProperties.h"
#include "PropertyTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Quorvex::ThePellisk;
using namespace PropertyTestSupport;

namespace
{
    using Property = std::pair<const char*, juce::var>;

    // One row of expectations for a freshly reset record. The node type is stored apart from the
    // case name because several records share one type: "release", "latest", "current" and
    // "currentPre" all expect "ReleaseProperties".
    struct DefaultsCase
    {
        const char* name;
        std::function<std::unique_ptr<ValueTreeWrapper>()> make;
        const char* type;
        // Order is part of the expectation, since the names are compared as a list. Values are
        // compared with their type, so an int does not stand in for an int64.
        std::vector<Property> properties;
        juce::StringArray children;
    };

    // Formatted at run time because toISO8601 writes local time with its UTC offset; a fixed
    // string would match in one time zone only.
    juce::String timeZero()    { return juce::Time (0).toISO8601 (true); }

    // Hides the concrete record type behind the base pointer so that different records fit in one
    // table. Record must be default-constructible and derive from ValueTreeWrapper.
    template <typename Record>
    std::function<std::unique_ptr<ValueTreeWrapper>()> maker()
    {
        return [] { return std::make_unique<Record>(); };
    }

    // Expected properties of a release node. A role adds "releaseFlag" at the front, giving five
    // properties; without one the flag is absent rather than empty, giving four.
    std::vector<Property> releaseDefaults (const char* role = nullptr)
    {
        std::vector<Property> properties;

        if (role != nullptr)
            properties.push_back ({ "releaseFlag", role });

        properties.insert (properties.end(), { { "version", "0.0.0" }, { "description", "" },
                                               { "publishedAt", timeZero() }, { "downloadUrl", "" } });
        return properties;
    }

    std::vector<DefaultsCase> defaultsCases()
    {
        // An empty property list is a real expectation: the "downloads" row, for example, requires
        // that "downloadsChangeFlag" does not exist until something toggles it. The casts on -1
        // are needed because sizes are stored as int64 and the comparison is type-strict.
        return {
            { "product", maker<ProductProperties>(), "ProductProperties",
              { { "newProduct", false }, { "selected", false }, { "id", "" }, { "name", "" },
                { "description", "" }, { "tagline", "" }, { "website", "" }, { "manageUrl", "" },
                { "creatorId", "" }, { "creatorName", "" }, { "iconUrl", "" },
                { "pluginFormatCategoriesChangeFlag", true }, { "nextVersion", "" },
                { "nextVersionIncrementPart", 2 }, { "localPresetPath", "" } },
              { "pluginFormatCategories", "ReleasesProperties", "PresetsProperties" } },
            { "releases", maker<ReleasesProperties>(), "ReleasesProperties", {}, {} },
            { "release", maker<ReleaseProperties>(), "ReleaseProperties", releaseDefaults(), { "DownloadsProperties" } },
            { "latest", maker<LatestReleaseProperties>(), "ReleaseProperties",
              releaseDefaults ("latestRelease"), { "DownloadsProperties" } },
            { "current", maker<CurrentReleaseProperties>(), "ReleaseProperties",
              releaseDefaults ("currentRelease"), { "DownloadsProperties" } },
            { "currentPre", maker<CurrentPreReleaseProperties>(), "ReleaseProperties",
              releaseDefaults ("currentPreRelease"), { "DownloadsProperties" } },
            { "build", maker<ReleaseProperties::CurrentBuildProperties>(), "CurrentBuildProperties",
              { { "size", (juce::int64) -1 }, { "status", "" }, { "uploadedAt", timeZero() } }, {} },
            { "downloads", maker<DownloadsProperties>(), "DownloadsProperties", {}, {} },
            { "download", maker<DownloadProperties>(), "DownloadProperties",
              { { "key", "" }, { "name", "" }, { "platform", "" }, { "size", (juce::int64) -1 } }, {} },
            { "manifest", maker<DownloadProperties::ManifestProperties>(), "ManifestProperties",
              { { "licensePath", "" }, { "files", "" } }, {} },
            { "presets", maker<PresetsProperties>(), "PresetsProperties", {}, {} },
            { "preset", maker<PresetProperties>(), "PresetProperties", { { "selected", false } }, {} },
        };
    }

    // Sample release with a complete build and two unequal downloads, one with a licence and files
    // and one without, so both the filled and the empty manifest get written and read.
    Product::Release makeRelease()
    {
        Product::Release release;
        release.version = "1.2.3";
        release.description = "Fixes";
        // Ends in 123 milliseconds, so a text form cut to whole seconds would not carry the full
        // value.
        release.publishedAt = 1709294400123;
        release.downloadUrl = juce::URL ("https://example.com/release");
        release.currentBuild.size = 4096;
        release.currentBuild.status = "ready";
        release.currentBuild.uploadedAt = 1709294000000;
        release.currentBuild.downloadUrl = juce::URL ("https://example.com/build");

        Product::Download mac;
        mac.key = "mac-key";
        mac.name = "Installer";
        mac.platform = "Mac";
        mac.size = 1234;
        mac.licensePath = "/Library/License.txt";
        mac.files.add (juce::File ("/Library/Audio/Plug-Ins/VST3/Qelta.vst3"));
        mac.files.add (juce::File ("/Library/Audio/Plug-Ins/Components/Qelta.component"));

        // Name, licence path and files stay at their defaults; the file list must then be written
        // as empty text.
        Product::Download windows;
        windows.key = "win-key";
        windows.platform = "Windows";
        windows.size = 99;

        // The order matters to the tests, which expect mac as child 0 and windows as child 1.
        release.downloads = { mac, windows };
        return release;
    }
}

//==============================================================================
TEST (PropertyRecordDefaults, EachRecordWritesItsDefaultsInOrder)
{
    for (const auto& testCase : defaultsCases())
    {
        SCOPED_TRACE (testCase.name);

        auto record = testCase.make();
        // A default-constructed record views no node; resetToDefaults creates it.
        EXPECT_FALSE (record->isAttached());

        record->resetToDefaults();
        const auto& tree = record->getTree();

        // Fatal, because the checks below mean nothing on a node of the wrong type. A failure here
        // ends the whole test, so later rows are not run.
        ASSERT_TRUE (tree.hasType (testCase.type));
        EXPECT_FALSE (tree.getParent().isValid());

        juce::StringArray expectedNames;

        for (const auto& [name, value] : testCase.properties)
        {
            // A missing property reads as a void var, which differs in type from "", so an absent
            // default cannot pass for an empty one.
            expectedNames.add (name);
            EXPECT_TRUE (tree[name].equalsWithSameType (value))
                << name << " = " << tree[name].toString() << ", expected " << value.toString();
        }

        // The loop above looks at expected names only; comparing the full lists also catches extra
        // properties and a wrong order.
        EXPECT_EQ (propertyNames (tree), expectedNames);
        EXPECT_EQ (childTypes (tree), testCase.children);

        for (const auto& child : tree)
        {
            // Nested records must start out empty. The suffix test leaves out
            // "pluginFormatCategories", which does have default properties and is checked in the
            // next test.
            if (child.getType().toString().endsWith ("Properties"))
                EXPECT_EQ (child.getNumProperties() + child.getNumChildren(), 0) << child.getType().toString();
        }
    }
}

TEST (PropertyRecordDefaults, ProductFormatCategoriesAreThoseOfAnEmptyProduct)
{
    ProductProperties record;
    record.resetToDefaults();

    const auto categories = record.getTree().getChildWithName ("pluginFormatCategories");
    // There is no "clap" entry by default, which is why adding one later brings the count from
    // three to four.
    EXPECT_EQ (propertyNames (categories), juce::StringArray ({ "aax", "au", "vst3" }));
    EXPECT_EQ (categories["aax"].toString(), "AAX_ePlugInCategory_None");
    EXPECT_EQ (categories["au"].toString(), "kAudioUnitType_Effect");
    EXPECT_EQ (categories["vst3"].toString(), "Fx");
}

//==============================================================================
TEST (PropertyRecordChangeFlags, ToggleOnEveryRewriteOfTheirPart)
{
    // One row per change flag. rewrite receives the base type and casts down, which is valid only
    // while make in the same row creates that same record.
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<ValueTreeWrapper>()> make;
        std::function<void (ValueTreeWrapper&)> rewrite;
        const char* flag;
    };

    const Case cases[] {
        { "format categories", maker<ProductProperties>(),
          [] (ValueTreeWrapper& r)
          {
              Product::FormatCategories categories;
              categories["vst3"] = juce::StringArray { "Fx", "Dynamics" };
              static_cast<ProductProperties&> (r).setPluginFormatCategories (categories);
          },
          "pluginFormatCategoriesChangeFlag" },
        { "downloads", maker<DownloadsProperties>(),
          [] (ValueTreeWrapper& r) { static_cast<DownloadsProperties&> (r).addDownload (makeDownloadProperties ({})); },
          "downloadsChangeFlag" },
        { "manifest", maker<DownloadProperties>(),
          [] (ValueTreeWrapper& r) { static_cast<DownloadProperties&> (r).setManifest (juce::ValueTree ("ManifestProperties")); },
          "manifestChangeFlag" },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);

        auto record = testCase.make();
        record->resetToDefaults();

        PropertyChangeLog log;
        // JUCE ties a listener to the ValueTree object it was added to, not to the shared node, so
        // the log is registered on the record's own tree and after the reset has replaced it.
        record->getTree().addListener (&log);

        // A flag that does not exist yet reads as false. The product flag starts at true and goes
        // true, false, true; the other two start absent and go false, true, false.
        const bool before = record->getTree()[testCase.flag];

        testCase.rewrite (*record);
        EXPECT_EQ ((bool) record->getTree()[testCase.flag], ! before);

        testCase.rewrite (*record);    // same content again still counts
        EXPECT_EQ ((bool) record->getTree()[testCase.flag], before);

        // The value alone is back where it began after two rewrites, so the count is what shows
        // that a listener heard both.
        EXPECT_EQ (log.count (testCase.flag), 2);
    }
}

// These setters must report a write even when the text is unchanged, unlike setStringProperty,
// which the last step uses for contrast.
TEST (ProductPropertiesSetters, TextAndUrlSettersAlwaysNotify)
{
    ProductProperties record;
    record.resetToDefaults();

    PropertyChangeLog log;
    record.getTree().addListener (&log);

    record.setDescription ("A vocal chain");
    record.setDescription ("A vocal chain");
    // The tagline is already "" after the reset, yet this write must still be counted once.
    record.setTagline ("");
    record.setWebsite (juce::URL ("https://example.com/qelta"));
    record.setIconUrl (juce::URL ("https://example.com/icon.png"));
    record.setIconUrl (juce::URL ("https://example.com/icon.png"));

    EXPECT_EQ (log.count ("description"), 2);
    EXPECT_EQ (log.count ("tagline"), 1);
    EXPECT_EQ (log.count ("iconUrl"), 2);
    EXPECT_EQ (record.getTree()["website"].toString(), "https://example.com/qelta");
    EXPECT_EQ (record.getTree()["description"].toString(), "A vocal chain");

    // The base setters stay silent when nothing changes.
    record.setStringProperty ("A vocal chain", "description");
    // Still 2: the text was equal, so the base setter added no notification.
    EXPECT_EQ (log.count ("description"), 2);
}

// Each format is one property whose list is joined with commas, and reading splits it again.
// Formats missing from the given map keep their stored value.
TEST (ProductPropertiesSetters, FormatCategoriesJoinAndSplitAtCommas)
{
    ProductProperties record;
    record.resetToDefaults();

    Product::FormatCategories categories;
    categories["vst3"] = juce::StringArray { "Fx", "Dynamics", "EQ" };
    categories["clap"] = juce::StringArray { "audio-effect" };
    record.setPluginFormatCategories (categories);

    const auto child = record.getTree().getChildWithName ("pluginFormatCategories");
    EXPECT_EQ (child["vst3"].toString(), "Fx,Dynamics,EQ");
    EXPECT_EQ (child["au"].toString(), "kAudioUnitType_Effect");    // untouched default

    const auto read = record.getPluginFormatCategories();
    EXPECT_EQ (read.at ("vst3"), categories["vst3"]);
    EXPECT_EQ (read.at ("clap"), categories["clap"]);
    // aax and au from the defaults, vst3 overwritten, clap added.
    EXPECT_EQ (read.size(), 4u);
}

//==============================================================================
TEST (PresetsProperties, EntryWithAKnownIdUpdatesOthersAppend)
{
    // Entries are matched by the uploader's id. The second preset shares hash, time and URL with
    // the first and differs in its user, so it is appended; the third write reuses "user-1" with a
    // new hash and time, so it replaces the first entry's values in place.
    PresetsProperties presets;
    presets.resetToDefaults();

    Product::Preset first;
    first.fileHash = "hash-1";
    first.uploadedAt = 1709294400000;
    first.uploadedBy = { "user-1", "Ana", "ana@example.com" };
    first.downloadUrl = juce::URL ("https://example.com/p1");

    auto second = first;
    second.uploadedBy = { "user-2", "Ben", "ben@example.com" };

    presets.writePreset (first);
    presets.writePreset (second);
    ASSERT_EQ (presets.getTree().getNumChildren(), 2);

    auto updated = first;
    updated.fileHash = "hash-1b";
    updated.uploadedAt += 1000;
    presets.writePreset (updated);

    const auto& tree = presets.getTree();
    // Still two children, and the checks below rely on the update having kept its position at
    // index 0.
    ASSERT_EQ (tree.getNumChildren(), 2);
    // "selected" comes first because it is the preset's default property; the written values
    // follow it.
    EXPECT_EQ (propertyNames (tree.getChild (0)),
               juce::StringArray ({ "selected", "fileHash", "uploadedAt", "id", "name", "email", "downloadUrl" }));
    EXPECT_EQ (readPresetProperties (tree.getChild (0)), updated);
    EXPECT_EQ (readPresetProperties (tree.getChild (1)), second);
    EXPECT_EQ (readUploadedBy (tree.getChild (1)), second.uploadedBy);
}

//==============================================================================
TEST (ReleaseViews, AttachToTheReleaseWithTheirFlag)
{
    ProductProperties product;
    product.resetToDefaults();
    auto& tree = product.getTree();

    // The two releases sit at different depths, latest inside "ReleasesProperties" and current
    // directly under the product, so the views have to search the tree rather than look in one
    // place.
    auto latest = makeReleaseProperties (makeRelease(), true, false, false);
    auto current = makeReleaseProperties ({}, false, true, false);
    tree.getChildWithName ("ReleasesProperties").appendChild (latest.getTree(), nullptr);
    tree.appendChild (current.getTree(), nullptr);

    // ValueTree equality compares node identity, not content, so this proves that the view writes
    // to the original node and not to a copy.
    EXPECT_EQ (LatestReleaseProperties (product).getTree(), latest.getTree());
    EXPECT_EQ (CurrentReleaseProperties (product).getTree(), current.getTree());

    // No release carries this flag, so the view stays unattached, and reading it must give a
    // default release instead of failing.
    const CurrentPreReleaseProperties missing (product);
    EXPECT_FALSE (missing.isAttached());
    EXPECT_EQ (readReleaseProperties (missing), Product::Release());

    // A product without a node has nothing to search.
    EXPECT_FALSE (LatestReleaseProperties (ProductProperties()).isAttached());
}

// The flag comes from the three booleans. With all three set, latest wins; with none set, the
// property is left out altogether.
TEST (MakeReleaseProperties, RoleDecidesTheFlag)
{
    struct Case { bool latest, current, pre; const char* flag; };

    const Case cases[] {
        { true,  false, false, "latestRelease" },
        { false, true,  false, "currentRelease" },
        { false, false, true,  "currentPreRelease" },
        { true,  true,  true,  "latestRelease" },
        { false, false, false, nullptr },
    };

    for (const auto& c : cases)
    {
        // Copying the tree keeps its reference-counted node alive after the temporary record is
        // gone.
        const auto tree = makeReleaseProperties (makeRelease(), c.latest, c.current, c.pre).getTree();
        SCOPED_TRACE (c.flag != nullptr ? c.flag : "none");

        if (c.flag != nullptr)
        {
            // The flag has to be the first property, matching the order that the defaults test
            // expects.
            EXPECT_EQ (tree.getPropertyName (0).toString(), "releaseFlag");
            EXPECT_EQ (tree["releaseFlag"].toString(), c.flag);
        }
        else
        {
            EXPECT_FALSE (tree.hasProperty ("releaseFlag"));
        }
    }
}

TEST (MakeReleaseProperties, WritesTheReleaseBuildAndDownloads)
{
    const auto release = makeRelease();
    const auto record = makeReleaseProperties (release, false, true, false);
    const auto& tree = record.getTree();

    EXPECT_EQ (tree["version"].toString(), "1.2.3");
    EXPECT_EQ (tree["description"].toString(), "Fixes");
    EXPECT_EQ (tree["publishedAt"].toString(), juce::Time (release.publishedAt).toISO8601 (true));
    EXPECT_EQ (tree["downloadUrl"].toString(), "https://example.com/release");
    // "DownloadsProperties" comes first because it is among the defaults; the build node is added
    // behind it.
    EXPECT_EQ (childTypes (tree), juce::StringArray ({ "DownloadsProperties", "CurrentBuildProperties" }));

    const auto build = tree.getChildWithName ("CurrentBuildProperties");
    EXPECT_TRUE (build["size"].equalsWithSameType ((juce::int64) 4096));
    EXPECT_EQ (build["status"].toString(), "ready");
    EXPECT_EQ (build["downloadUrl"].toString(), "https://example.com/build");

    const auto downloads = tree.getChildWithName ("DownloadsProperties");
    ASSERT_EQ (downloads.getNumChildren(), 2);
    // With two downloads the flag goes from absent to true and back to false.
    EXPECT_EQ (downloads["downloadsChangeFlag"], juce::var (false));    // toggled once per download

    const auto mac = downloads.getChild (0);
    EXPECT_EQ (propertyNames (mac), juce::StringArray ({ "key", "name", "platform", "size", "manifestChangeFlag" }));
    // The manifest was set once on this download, so its flag has been toggled a single time.
    EXPECT_EQ (mac["manifestChangeFlag"], juce::var (true));

    const auto manifest = mac.getChildWithName ("ManifestProperties");
    EXPECT_EQ (manifest["licensePath"].toString(), "/Library/License.txt");
    // Full paths in list order, separated by a newline and with none at the end.
    EXPECT_EQ (manifest["files"].toString(),
               "/Library/Audio/Plug-Ins/VST3/Qelta.vst3\n/Library/Audio/Plug-Ins/Components/Qelta.component");
    EXPECT_EQ (downloads.getChild (1).getChildWithName ("ManifestProperties")["files"].toString(), "");

    // Reading back must restore an equal struct, including the second download's empty fields.
    EXPECT_EQ (readReleaseProperties (record), release);
}

// A size of -1 together with an upload time of 0 means that there is no build, and the child is
// then left out. Either value alone is enough to create it, and a size of 0 counts as known.
TEST (MakeReleaseProperties, BuildChildOnlyWithBuildInformation)
{
    struct Case { juce::int64 size, uploadedAt; bool expectBuild; };

    const Case cases[] {
        { -1, 0,    false },
        { 0,  0,    true },
        { -1, 1000, true },
    };

    for (const auto& c : cases)
    {
        auto release = makeRelease();
        // Clears the status and URL from makeRelease, so size and upload time are the only build
        // values that vary between rows.
        release.currentBuild = {};
        release.currentBuild.size = c.size;
        release.currentBuild.uploadedAt = c.uploadedAt;

        const auto record = makeReleaseProperties (release, true, false, false);
        EXPECT_EQ (record.getTree().getChildWithName ("CurrentBuildProperties").isValid(), c.expectBuild)
            << c.size << " / " << c.uploadedAt;
        // Must hold without the child too: a missing build node reads back as size -1 and time 0.
        EXPECT_EQ (readReleaseProperties (record), release);
    }
}
