/*
 * Checks that the product subtree stored in a preset file reaches the rack state being saved, and
 * that the state is left alone when the file offers no usable product. The usual path is
 * makeProduct, makeProductTree, writePresetFile, then carryOver, which runs the function under
 * test on a fresh state. The result is inspected both as a raw tree, for its layout and flags, and
 * through the record classes, for its values. Tests share only the fixture's two temporary paths,
 * and a preset has to be on disk before carryOver reads it.
 */
#include "rack/properties/ProductPropertiesCarryOver.h"
#include "rack/properties/ReleaseProperties.h"
#include "PropertyTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Quorvex::ThePellisk;
using namespace PropertyTestSupport;

namespace
{
    // Only latestRelease gets a version here; the current release and pre-release stay at their
    // defaults, so a test that wants them written must set them itself.
    Product makeProduct()
    {
        Product product;
        product.id = "qelta";
        product.name = "Qelta";
        product.description = "Vocal multi-effect";
        product.tagline = "Sing";
        product.website = juce::URL ("https://example.com/qelta");
        product.manageUrl = juce::URL ("https://example.com/manage");
        product.creatorId = "tembrel";
        product.creatorName = "Tembrel Audio";
        product.iconUrl = juce::URL ("https://example.com/icon.png");
        product.nextVersion = "1.1.0";
        product.nextVersionIncrementPart = 1;

        // A default Product may bring its own categories, so they are dropped to leave exactly the
        // three keys set below.
        product.pluginFormatCategories.clear();
        product.pluginFormatCategories["vst3"] = juce::StringArray { "Fx", "Dynamics" };
        product.pluginFormatCategories["au"] = juce::StringArray { "kAudioUnitType_Effect" };
        product.pluginFormatCategories["aax"] = juce::StringArray { "AAX_ePlugInCategory_Dynamics" };

        Product::Preset preset;
        preset.fileHash = "abc";
        preset.uploadedAt = 1709294400000;
        preset.uploadedBy = { "user-1", "Ana", "ana@example.com" };
        preset.downloadUrl = juce::URL ("https://example.com/preset");
        product.currentPresets["user-1"] = preset;

        product.latestRelease.version = "1.0.7";
        product.latestRelease.publishedAt = 1709294400000;
        product.latestRelease.currentBuild.size = 2048;

        Product::Download download;
        download.key = "k";
        download.platform = "Mac";
        download.files.add (juce::File ("/Library/Qelta.vst3"));
        product.latestRelease.downloads.push_back (download);

        return product;
    }

    // The returned ValueTree is a reference-counted handle, so the data outlives the local record.
    juce::ValueTree makeProductTree (const Product& product)
    {
        ProductProperties record;
        record.resetToDefaults();
        writeProductProperties (record, product);
        return record.getTree();
    }

    /** A preset file: a rack state tree, optionally holding a product subtree. */
    void writePresetFile (const juce::File& file, const juce::ValueTree& productTree)
    {
        juce::ValueTree state ("rackProcessorSaveTree");
        state.appendChild (juce::ValueTree ("Row"), nullptr);

        // An invalid tree, such as the {} passed by the "no product" case, leaves a state with a
        // Row alone. The copy is needed because a ValueTree node can have only one parent, and the
        // caller's tree stays unattached.
        if (productTree.isValid())
            state.appendChild (productTree.createCopy(), nullptr);

        // FileOutputStream appends to an existing file, so an old preset would otherwise stay in
        // front of the new one. The stream closes when the function returns, before any caller
        // reads the file.
        file.deleteFile();
        juce::FileOutputStream stream (file);
        state.writeToStream (stream);
    }

    // The target starts with its own Row, so a test can tell whether existing children survive; a
    // carried product then lands at index 1.
    juce::ValueTree carryOver (const juce::File& presetFile)
    {
        juce::ValueTree rackState ("rackProcessorSaveTree");
        rackState.appendChild (juce::ValueTree ("Row"), nullptr);
        writeProductPropertiesCarryOver (rackState, presetFile);
        return rackState;
    }

    struct ProductPropertiesCarryOverTest  : public ::testing::Test
    {
        // TemporaryFile only picks an unused path and deletes what is there on destruction.
        // Nothing exists at either path until a test creates it, which the missing folder test
        // relies on.
        juce::TemporaryFile presetFile { ".qpreset" };
        juce::TemporaryFile folder;
    };
}

//==============================================================================
TEST_F (ProductPropertiesCarryOverTest, NothingIsCarriedWithoutAUsableSource)
{
    struct Case
    {
        const char* name;
        // Receives the fixture so that a case can set up its files, and returns the path to hand
        // to carryOver.
        std::function<juce::File (ProductPropertiesCarryOverTest&)> prepare;
    };

    const Case cases[] {
        { "no current preset", [] (auto&) { return juce::File(); } },
        { "deleted preset",    [] (auto& t) { writePresetFile (t.presetFile.getFile(), makeProductTree (makeProduct()));
                                              // A valid preset is written first, so its absence is
                                              // the only reason left for carrying nothing.
                                              t.presetFile.getFile().deleteFile();
                                              return t.presetFile.getFile(); } },
        { "folder",            [] (auto& t) { t.folder.getFile().createDirectory();
                                              return t.folder.getFile(); } },
        { "not a tree",        [] (auto& t) { t.presetFile.getFile().replaceWithText ("no tree here");
                                              return t.presetFile.getFile(); } },
        { "empty file",        [] (auto& t) { t.presetFile.getFile().replaceWithText ("");
                                              return t.presetFile.getFile(); } },
        { "no product",        [] (auto& t) { writePresetFile (t.presetFile.getFile(), {});
                                              return t.presetFile.getFile(); } },
        { "new product",       [] (auto& t) { auto product = makeProduct();
                                              // The tree is otherwise complete, so this flag alone
                                              // decides that the product is not carried.
                                              product.newProduct = true;
                                              writePresetFile (t.presetFile.getFile(), makeProductTree (product));
                                              return t.presetFile.getFile(); } },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);

        const auto rackState = carryOver (testCase.prepare (*this));
        // Comparing the whole child list catches an added product as well as a lost Row.
        EXPECT_EQ (childTypes (rackState), juce::StringArray { "Row" });

        // All cases run on one fixture instance, so the directory made by the "folder" case is
        // removed before the next one.
        folder.getFile().deleteRecursively();
    }
}

TEST_F (ProductPropertiesCarryOverTest, WritesAFreshSubtreeFromThePresetFile)
{
    auto product = makeProduct();
    product.usesExternalSidechainInput = true;
    product.localPresetPath = folder.getFile();
    // The folder must exist before carryOver runs, or its path would not be carried.
    folder.getFile().createDirectory();

    auto source = makeProductTree (product);
    // This property is absent from the names expected below, which shows that the subtree is
    // rebuilt from known fields and not cloned.
    source.setProperty ("unknownToTheRecord", 5, nullptr);
    writePresetFile (presetFile.getFile(), source);

    const auto rackState = carryOver (presetFile.getFile());
    ASSERT_EQ (childTypes (rackState), juce::StringArray ({ "Row", "ProductProperties" }));

    const auto written = rackState.getChild (1);
    // StringArray equality depends on order, so this pins the sequence as well as the set of
    // names. Of the three release flags only latestReleaseChangeFlag appears, since the other
    // releases have no version.
    EXPECT_EQ (propertyNames (written),
               juce::StringArray ({ "newProduct", "selected", "id", "name", "description", "tagline", "website",
                                    "manageUrl", "creatorId", "creatorName", "iconUrl",
                                    "pluginFormatCategoriesChangeFlag", "nextVersion", "nextVersionIncrementPart",
                                    "localPresetPath", "usesExternalSidechainInput", "usesCreatorPresetMenu",
                                    "latestReleaseChangeFlag" }));
    EXPECT_EQ (childTypes (written),
               juce::StringArray ({ "pluginFormatCategories", "ReleasesProperties", "PresetsProperties",
                                    "ReleaseProperties" }));

    EXPECT_EQ (written["pluginFormatCategoriesChangeFlag"], juce::var (false));
    EXPECT_EQ (written["latestReleaseChangeFlag"], juce::var (true));
    // Releases share the ReleaseProperties type, so releaseFlag tells which one a child holds.
    EXPECT_EQ (written.getChild (3)["releaseFlag"].toString(), "latestRelease");
    // The list is stored as one comma-joined string: "Fx" and "Dynamics" become "Fx,Dynamics".
    EXPECT_EQ (written.getChildWithName ("pluginFormatCategories")["vst3"].toString(), "Fx,Dynamics");
    EXPECT_EQ (written.getChildWithName ("ReleasesProperties").getNumChildren(), 0);
    EXPECT_EQ (written.getChildWithName ("PresetsProperties").getNumChildren(), 1);

    EXPECT_EQ (readProductProperties (ProductProperties (written)), product);
}

TEST_F (ProductPropertiesCarryOverTest, SavingTwiceFromTheSamePresetGivesEqualSubtrees)
{
    auto product = makeProduct();
    product.currentRelease = product.latestRelease;
    // Differs from the latest release, still 1.0.7, only by version, so mixing up the two would
    // fail the comparison below.
    product.currentRelease.version = "1.0.6";
    product.currentPreRelease.version = "1.1.0-beta";
    writePresetFile (presetFile.getFile(), makeProductTree (product));

    const auto first = carryOver (presetFile.getFile()).getChildWithName ("ProductProperties");
    const auto second = carryOver (presetFile.getFile()).getChildWithName ("ProductProperties");

    // Two invalid trees also count as equivalent, so the next check would pass with nothing
    // carried.
    ASSERT_TRUE (first.isValid());
    // isEquivalentTo compares content in depth, whereas == asks whether both handles refer to the
    // same node.
    EXPECT_TRUE (first.isEquivalentTo (second));

    for (const auto* flag : { "latestReleaseChangeFlag", "currentReleaseChangeFlag", "currentPreReleaseChangeFlag" })
        EXPECT_EQ (first[flag], juce::var (true)) << flag;

    const ProductProperties record (first);
    EXPECT_EQ (readReleaseProperties (CurrentReleaseProperties (record)), product.currentRelease);
    EXPECT_EQ (readReleaseProperties (CurrentPreReleaseProperties (record)).version, "1.1.0-beta");
}

TEST_F (ProductPropertiesCarryOverTest, OnlyReleasesWithAVersionAreWritten)
{
    auto product = makeProduct();
    product.latestRelease = {};
    product.currentPreRelease.version = "2.0.0-rc1";
    writePresetFile (presetFile.getFile(), makeProductTree (product));

    const auto written = carryOver (presetFile.getFile()).getChildWithName ("ProductProperties");

    EXPECT_EQ (written["currentPreReleaseChangeFlag"], juce::var (true));
    // hasProperty separates a flag that was never written from one written as false.
    EXPECT_FALSE (written.hasProperty ("latestReleaseChangeFlag"));
    EXPECT_FALSE (written.hasProperty ("currentReleaseChangeFlag"));
    EXPECT_EQ (childTypes (written).joinIntoString (","),
               "pluginFormatCategories,ReleasesProperties,PresetsProperties,ReleaseProperties");
}

TEST_F (ProductPropertiesCarryOverTest, MissingLocalPresetFolderIsNotCarried)
{
    auto source = makeProductTree (makeProduct());
    source.setProperty ("localPresetPath", folder.getFile().getFullPathName(), nullptr);    // never created
    writePresetFile (presetFile.getFile(), source);

    const auto written = carryOver (presetFile.getFile()).getChildWithName ("ProductProperties");

    // Reading a property from an invalid tree also gives an empty string, so without this the path
    // check could pass on a missing subtree.
    ASSERT_TRUE (written.isValid());
    EXPECT_EQ (written["localPresetPath"].toString(), "");
}

TEST_F (ProductPropertiesCarryOverTest, SparseSourceReadsAsEmpty)
{
    // A source holding nothing but its type: absent texts read as empty, no presets,
    // no categories (the written child keeps the record's defaults) and no releases.
    writePresetFile (presetFile.getFile(), juce::ValueTree ("ProductProperties"));

    const auto written = carryOver (presetFile.getFile()).getChildWithName ("ProductProperties");
    ASSERT_TRUE (written.isValid());

    const auto read = readProductProperties (ProductProperties (written));
    EXPECT_EQ (read.id, "");
    EXPECT_EQ (read.nextVersion, "");
    EXPECT_EQ (read.nextVersionIncrementPart, 0);
    EXPECT_TRUE (read.currentPresets.empty());
    // With no categories in the source, the result matches a default Product and is not
    // necessarily empty.
    EXPECT_EQ (read.pluginFormatCategories, Product().pluginFormatCategories);
    EXPECT_EQ (written.getChildWithName ("PresetsProperties").getNumChildren(), 0);
    // The three children are the containers for categories, releases and presets; a written
    // release would add a fourth.
    EXPECT_EQ (childTypes (written).size(), 3);
}
