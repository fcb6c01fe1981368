/*
 * Checks how product JSON text becomes a Product record, and what the record holds when the text
 * is missing, malformed or only partly filled. Most tests pass a literal through parse(), which
 * hands its bytes and length to Product::fromJson, then compare single fields, or the whole record
 * with a default-constructed one. Where a test walks a table of cases, the checks don't stop the
 * run and print the text concerned, so several bad rows can show up at once. The last test reads
 * the product file from the source tree in the same way.
 */
#include "core/Product.h"
#include "core/ProductIdentifiers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using Quorvex::ThePellisk::Product;
using Quorvex::ThePellisk::parseTimestamp;

namespace
{
    // Passes the length explicitly, as fromJson takes a pointer and a byte count rather than a
    // terminated string. Tests about null pointers, odd lengths or zero bytes call fromJson
    // directly instead.
    Product parse (const std::string& json)
    {
        return Product::fromJson (json.data(), (int) json.size());
    }

    // Copies the keys in the container's own iteration order, so comparing the result with a
    // literal list checks that order as well as which formats are there. Plain std::string values
    // let GoogleTest print both lists on a mismatch.
    std::vector<std::string> keysOf (const Product::FormatCategories& categories)
    {
        std::vector<std::string> keys;

        for (const auto& entry : categories)
            keys.push_back (entry.first.toString().toStdString());

        return keys;
    }

    juce::StringArray categoriesOf (const Product& product, const char* format)
    {
        auto found = product.pluginFormatCategories.find (juce::Identifier (format));
        // ASSERT_NE can't be used here because it returns without a value, and this function must
        // return a list. The expectation only records the failure, so the next line has to guard
        // against dereferencing end() itself.
        EXPECT_NE (found, product.pluginFormatCategories.end()) << "no entry for " << format;
        return found != product.pluginFormatCategories.end() ? found->second : juce::StringArray();
    }

    // Counted in milliseconds since 1970, so a test can add a fraction of a second directly: a
    // time ending in .250 is this value + 250.
    constexpr juce::int64 march1st2024Noon = 1709294400000;    // 2024-03-01T12:00:00Z
}

//==============================================================================
TEST (ProductDefaults, DefaultRecordAndEmptyObjectAgree)
{
    // An empty object must give the same record as the constructor, so the literal values below
    // pin down both. A changed default has to be changed here too.
    const Product defaults;

    EXPECT_EQ (defaults.nextVersion, "0.0.0");
    EXPECT_EQ (defaults.nextVersionIncrementPart, 2);
    // -1 means that no build was read. It differs from 0, which is the size of a build that is
    // present but gives no size.
    EXPECT_EQ (defaults.latestRelease.currentBuild.size, -1);
    EXPECT_EQ (keysOf (defaults.pluginFormatCategories), (std::vector<std::string> { "aax", "au", "vst3" }));
    EXPECT_EQ (categoriesOf (defaults, "au"), juce::StringArray ("kAudioUnitType_Effect"));
    EXPECT_EQ (categoriesOf (defaults, "vst3"), juce::StringArray ("Fx"));
    EXPECT_EQ (categoriesOf (defaults, "aax"), juce::StringArray ("AAX_ePlugInCategory_None"));

    EXPECT_TRUE (parse ("{}") == defaults);
    EXPECT_TRUE (parse ("  { }  ") == defaults);
}

TEST (ProductDefaults, UnreadableOrNonObjectTextsGiveDefaults)
{
    const Product defaults;

    // None of these is an object at the top level. The third text lacks its closing brace and the
    // fourth wraps a good object in an array; in both, the name "Qelta" must not reach the record.
    for (const std::string text : { "", "not json", "{\"name\": \"Qelta\"", "[{\"name\": \"Qelta\"}]",
                                    "[]", "42", "\"Qelta\"", "null", "true" })
    {
        EXPECT_TRUE (parse (text) == defaults) << "text: " << text;
    }

    // A null pointer gives defaults even with a positive length. The two calls after it use a
    // valid object, so only the zero or negative length can be what turns the result into
    // defaults.
    EXPECT_TRUE (Product::fromJson (nullptr, 100) == defaults);
    EXPECT_TRUE (Product::fromJson ("{\"name\":\"Qelta\"}", 0) == defaults);
    EXPECT_TRUE (Product::fromJson ("{\"name\":\"Qelta\"}", -5) == defaults);
}

//==============================================================================
TEST (ProductFromJson, ReadsEveryTopLevelKey)
{
    // Each key gets its own value, so one that is read into the wrong field fails. "unknownKey"
    // holds an array to show that an extra key, even one with a nested value, doesn't disturb the
    // others.
    const auto product = parse (R"({
        "id": "qx-1", "name": "Qelta", "tagline": "Voice", "description": "A rack",
        "website": "https://example.com/site", "manageUrl": "https://example.com/manage",
        "creatorId": "c-7", "creatorName": "Creator", "nextVersion": "2.3.4",
        "usesExternalSidechainInput": true, "usesCreatorPresetMenu": true,
        "localPresetPath": "/tmp/qelta-presets", "iconUrl": "https://example.com/icon.png",
        "unknownKey": [1, 2, 3]
    })");

    EXPECT_EQ (product.id, "qx-1");
    EXPECT_EQ (product.name, "Qelta");
    EXPECT_EQ (product.tagline, "Voice");
    EXPECT_EQ (product.description, "A rack");
    // Passing false leaves GET parameters out of the text. These addresses have none, so the whole
    // address is compared.
    EXPECT_EQ (product.website.toString (false), "https://example.com/site");
    EXPECT_EQ (product.manageUrl.toString (false), "https://example.com/manage");
    EXPECT_EQ (product.creatorId, "c-7");
    EXPECT_EQ (product.creatorName, "Creator");
    EXPECT_EQ (product.nextVersion, "2.3.4");
    EXPECT_TRUE (product.usesExternalSidechainInput);
    EXPECT_TRUE (product.usesCreatorPresetMenu);
    EXPECT_EQ (product.localPresetPath, juce::File ("/tmp/qelta-presets"));
    EXPECT_EQ (product.iconUrl.toString (false), "https://example.com/icon.png");

    // Fields that no product text sets.
    EXPECT_FALSE (product.newProduct);
    EXPECT_EQ (product.nextVersionIncrementPart, 2);
}

// A missing key and a null value are not the same thing: without "nextVersion" the default "0.0.0"
// stays, while a null one replaces it with empty text. For the path, both leave an empty file.
TEST (ProductFromJson, MissingNullAndConvertedValues)
{
    struct Case
    {
        const char* json;
        // A std::function lets each row carry its own check. The lambdas take auto&, which becomes
        // const Product& when called through this type.
        std::function<bool (const Product&)> holds;
        const char* what;
    };

    // The converted rows follow the rules of juce::var: 12 becomes "12", true becomes "1" and the
    // number 1 becomes true. The expected home and working-directory paths are worked out when the
    // test runs, since they depend on the machine and on where it was started.
    const Case cases[] {
        { R"({"name": null})",                          [] (auto& p) { return p.name.isEmpty(); },                 "null text reads empty" },
        { R"({"name": 12})",                            [] (auto& p) { return p.name == "12"; },                   "number converted to text" },
        { R"({"creatorName": true})",                   [] (auto& p) { return p.creatorName == "1"; },             "bool converted to text" },
        { R"({"website": null})",                       [] (auto& p) { return p.website.isEmpty(); },              "null address reads empty" },
        { R"({})",                                      [] (auto& p) { return p.nextVersion == "0.0.0"; },         "missing nextVersion keeps default" },
        { R"({"nextVersion": null})",                   [] (auto& p) { return p.nextVersion.isEmpty(); },          "null nextVersion reads empty" },
        { R"({"nextVersion": 3})",                      [] (auto& p) { return p.nextVersion == "3"; },             "number nextVersion converted" },
        { R"({"usesCreatorPresetMenu": 1})",            [] (auto& p) { return p.usesCreatorPresetMenu; },          "number flag converted" },
        { R"({"usesCreatorPresetMenu": null})",         [] (auto& p) { return ! p.usesCreatorPresetMenu; },        "null flag reads false" },
        { R"({"usesExternalSidechainInput": false})",   [] (auto& p) { return ! p.usesExternalSidechainInput; },   "false flag" },
        { R"({"usesExternalSidechainInput": true})",    [] (auto& p) { return p.usesExternalSidechainInput; },     "true flag" },
        { R"({})",                                      [] (auto& p) { return p.localPresetPath == juce::File(); }, "missing path stays empty" },
        { R"({"localPresetPath": null})",               [] (auto& p) { return p.localPresetPath == juce::File(); }, "null path stays empty" },
        { R"({"localPresetPath": "~/Qelta Presets"})",
          [] (auto& p) { return p.localPresetPath == juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Qelta Presets"); },
          "tilde expands to the home folder" },
        { R"({"localPresetPath": "relative/presets"})",
          [] (auto& p) { return p.localPresetPath == juce::File::getCurrentWorkingDirectory().getChildFile ("relative/presets"); },
          "relative path resolves against the working directory" },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (c.holds (parse (c.json))) << c.what << ": " << c.json;
}

//==============================================================================
TEST (ProductFromJson, PluginFormatCategories)
{
    // The three lists are what the record should hold for each format after reading, including
    // formats that the text doesn't mention.
    struct Case
    {
        const char* json;
        juce::StringArray au, vst3, aax;
    };

    const juce::StringArray defaultAu ("kAudioUnitType_Effect"), defaultVst3 ("Fx"), defaultAax ("AAX_ePlugInCategory_None");

    // Each format is settled on its own. A container that is null or an array leaves all three
    // defaults, and so does an object in place of one format's list, as for "aax". An empty array
    // is a real answer and clears that format's entry. List items are converted to text, so 7
    // becomes "7".
    const Case cases[] {
        { R"({})",                                                          defaultAu, defaultVst3, defaultAax },
        { R"({"pluginFormatCategories": null})",                            defaultAu, defaultVst3, defaultAax },
        { R"({"pluginFormatCategories": ["au"]})",                          defaultAu, defaultVst3, defaultAax },
        { R"({"pluginFormatCategories": {"au": []}})",                      {},        defaultVst3, defaultAax },
        { R"({"pluginFormatCategories": {"vst3": "Fx"}})",                  defaultAu, defaultVst3, defaultAax },
        { R"({"pluginFormatCategories": {"aax": {"a": 1}}})",               defaultAu, defaultVst3, defaultAax },
        { R"({"pluginFormatCategories": {"au": ["kAudioUnitType_MusicEffect"],
                                         "vst3": ["Fx", "Delay"],
                                         "aax": [7]}})",
          juce::StringArray ("kAudioUnitType_MusicEffect"), juce::StringArray ("Fx", "Delay"), juce::StringArray ("7") },
    };

    for (const auto& c : cases)
    {
        const auto product = parse (c.json);
        // All three keys must be there whatever the text names, because a format that is left out
        // still keeps an entry.
        EXPECT_EQ (keysOf (product.pluginFormatCategories), (std::vector<std::string> { "aax", "au", "vst3" })) << c.json;
        EXPECT_EQ (categoriesOf (product, "au"), c.au) << c.json;
        EXPECT_EQ (categoriesOf (product, "vst3"), c.vst3) << c.json;
        EXPECT_EQ (categoriesOf (product, "aax"), c.aax) << c.json;
    }
}

// Called directly on a default record, the reading method adds to the entry instead of replacing
// it: "Fx" is already there, so reading "Delay" gives both. A void value adds the format's default
// once more, which is why "au" ends up with the same category twice. A caller that wants only the
// categories from the text must start from an empty entry.
TEST (ProductFromJson, ReadingOneFormatAppendsToItsEntry)
{
    Product product;
    product.readPluginFormatCategories (juce::JSON::parse (R"({"pluginFormatCategories": {"vst3": ["Delay"]}})"),
                                        juce::Identifier ("vst3"));
    product.readPluginFormatCategories (juce::var(), juce::Identifier ("au"));

    EXPECT_EQ (categoriesOf (product, "vst3"), juce::StringArray ("Fx", "Delay"));
    EXPECT_EQ (categoriesOf (product, "au"), juce::StringArray ("kAudioUnitType_Effect", "kAudioUnitType_Effect"));
    EXPECT_EQ (categoriesOf (product, "aax"), juce::StringArray ("AAX_ePlugInCategory_None"));
}

//==============================================================================
TEST (ProductFromJson, CurrentPresetsAreKeyedByUploader)
{
    // The names "first" to "fourth" are not kept: the map's key is the id inside "uploadedBy".
    // Four presets therefore give three entries, as "first" and "third" share "u-2" and "fourth"
    // has no readable id. Which of the two "u-2" presets stays depends on the order of the keys in
    // the text, which JUCE keeps when it parses an object.
    const auto product = parse (R"({"currentPresets": {
        "first":  {"fileHash": "h1", "uploadedBy": {"id": "u-2", "name": "Ann"}},
        "second": {"fileHash": "h2", "uploadedAt": "2024-03-01T12:00:00.250Z",
                   "uploadedBy": {"id": "u-1", "name": "Bo", "email": "bo@example.com"},
                   "downloadUrl": "https://example.com/p2"},
        "third":  {"fileHash": "h3", "uploadedBy": {"id": "u-2", "name": "Cy"}},
        "fourth": {"fileHash": "h4", "uploadedBy": "u-9"}
    }})");

    ASSERT_EQ (product.currentPresets.size(), 3u);

    // The map is ordered by key, so the empty id comes before "u-1" and "u-2", although its preset
    // is the last one in the text.
    std::vector<juce::String> keys;
    for (const auto& entry : product.currentPresets)
        keys.push_back (entry.first);
    EXPECT_EQ (keys, (std::vector<juce::String> { "", "u-1", "u-2" }));

    const auto& u1 = product.currentPresets.at ("u-1");
    EXPECT_EQ (u1.fileHash, "h2");
    EXPECT_EQ (u1.uploadedAt, march1st2024Noon + 250);
    EXPECT_EQ (u1.uploadedBy.name, "Bo");
    EXPECT_EQ (u1.uploadedBy.email, "bo@example.com");
    EXPECT_EQ (u1.downloadUrl.toString (false), "https://example.com/p2");

    // Of two presets by one uploader, the later one stays.
    EXPECT_EQ (product.currentPresets.at ("u-2").fileHash, "h3");
    EXPECT_EQ (product.currentPresets.at ("u-2").uploadedBy.name, "Cy");

    // An uploader that isn't an object names nobody; the rest of the preset is still read.
    EXPECT_EQ (product.currentPresets.at ("").fileHash, "h4");
}

TEST (ProductFromJson, PresetValuesThatAreNotObjects)
{
    // A preset that is plain text still makes an entry: it has no uploader id, so it lands under
    // the empty key with every field at its default.
    const auto product = parse (R"({"currentPresets": {"a": "just text"}})");
    ASSERT_EQ (product.currentPresets.size(), 1u);
    EXPECT_TRUE (product.currentPresets.at ("") == Product::Preset());

    // Here the container itself has the wrong type, so nothing is read, not even the well-formed
    // preset inside the array.
    EXPECT_TRUE (parse (R"({"currentPresets": [{"fileHash": "h"}]})").currentPresets.empty());
    EXPECT_TRUE (parse (R"({"currentPresets": "none"})").currentPresets.empty());
}

//==============================================================================
TEST (ProductReleases, EachKeyFillsItsOwnRelease)
{
    // Three different versions are used so that a key read into the wrong release can't go
    // unnoticed.
    const auto product = parse (R"({
        "latestReleaseVersion":     {"version": "1.2.0"},
        "currentReleaseVersion":    {"version": "1.1.0"},
        "currentPreReleaseVersion": {"version": "1.3.0-beta"}
    })");

    EXPECT_EQ (product.latestRelease.version, "1.2.0");
    EXPECT_EQ (product.currentRelease.version, "1.1.0");
    EXPECT_EQ (product.currentPreRelease.version, "1.3.0-beta");

    // A release given as bare text is not taken as its version: "1.2.0" here leaves the whole
    // release at its defaults, as an empty array and null do.
    const auto notObjects = parse (R"({"latestReleaseVersion": "1.2.0", "currentReleaseVersion": [], "currentPreReleaseVersion": null})");
    EXPECT_TRUE (notObjects.latestRelease == Product::Release());
    EXPECT_TRUE (notObjects.currentRelease == Product::Release());
    EXPECT_TRUE (notObjects.currentPreRelease == Product::Release());
}

TEST (ProductReleases, ReadsReleaseAndBuild)
{
    // The release is taken by value, because the Product that parse() returns is gone once this
    // statement ends.
    const auto release = parse (R"({"currentReleaseVersion": {
        "version": "1.0.7", "description": "Fixes", "publishedAt": "2021-11-05T08:30:15Z",
        "downloadUrl": "https://example.com/r",
        "currentBuild": {"size": 5000000000, "status": "ready", "uploadedAt": "2024-03-01T12:00:00.5Z",
                         "downloadUrl": "https://example.com/b"}
    }})").currentRelease;

    EXPECT_EQ (release.version, "1.0.7");
    EXPECT_EQ (release.description, "Fixes");
    EXPECT_EQ (release.publishedAt, (juce::int64) 1636101015000);
    EXPECT_EQ (release.downloadUrl.toString (false), "https://example.com/r");
    // 5000000000 doesn't fit into 32 bits, whose largest unsigned value is 4294967295, so this
    // fails if the size passes through a narrower integer on its way.
    EXPECT_EQ (release.currentBuild.size, (juce::int64) 5000000000);
    EXPECT_EQ (release.currentBuild.status, "ready");
    EXPECT_EQ (release.currentBuild.uploadedAt, march1st2024Noon + 500);
    EXPECT_EQ (release.currentBuild.downloadUrl.toString (false), "https://example.com/b");
}

// The size tells three situations apart. It stays -1 when there is no build or the build isn't an
// object, becomes 0 when the build is an object with a missing or null size, and otherwise is the
// given number, also when written as text ("1234" gives 1234).
TEST (ProductReleases, BuildSizeDependsOnWhetherTheBuildIsThere)
{
    struct Case { const char* json; juce::int64 size; };

    const Case cases[] {
        { R"({"latestReleaseVersion": {"version": "1"}})",                                 -1 },
        { R"({"latestReleaseVersion": {"currentBuild": "big"}})",                          -1 },
        { R"({"latestReleaseVersion": {"currentBuild": {"status": "ready"}}})",             0 },
        { R"({"latestReleaseVersion": {"currentBuild": {"size": null}}})",                  0 },
        { R"({"latestReleaseVersion": {"currentBuild": {"size": "1234"}}})",             1234 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parse (c.json).latestRelease.currentBuild.size, c.size) << c.json;
}

TEST (ProductReleases, ReadingOverExistingValues)
{
    // "version" and the other texts are always read; "downloadUrl" only when present.
    Product::Release release;
    // Both fields are filled first, because a fresh release couldn't show the difference between a
    // field that was cleared and one that was left alone.
    release.version = "old";
    release.downloadUrl = juce::URL ("https://example.com/old");

    release.read (juce::JSON::parse (R"({"description": "new"})"));

    EXPECT_TRUE (release.version.isEmpty());
    EXPECT_EQ (release.description, "new");
    EXPECT_EQ (release.downloadUrl.toString (false), "https://example.com/old");

    // A key that is present with a null value counts as present, so the address is cleared here,
    // while the read above, without the key, kept it.
    release.read (juce::JSON::parse (R"({"downloadUrl": null})"));
    EXPECT_TRUE (release.downloadUrl.isEmpty());
}

TEST (ProductReleases, Downloads)
{
    // The four entries are a full download for "Mac", one for another platform, one whose platform
    // differs only in its case, and one that isn't an object.
    const auto release = parse (R"({"latestReleaseVersion": {"downloads": [
        {"key": "mac-pkg", "name": "Qelta for Mac", "platform": "Mac", "size": 123456789012,
         "manifest": {"licensePath": "/licenses/mac.txt",
                      "files": [{"path": "/Library/Audio/Plug-Ins/VST3", "name": "Qelta.vst3"},
                                {"path": "Components", "name": "Qelta.component"},
                                {"name": "loose.txt"}]}},
        {"key": "win", "platform": "Windows",
         "manifest": {"licensePath": "C:/license.txt",
                      "files": [{"path": "/Program Files", "name": "Qelta.vst3"}]}},
        {"key": "lower", "platform": "mac",
         "manifest": {"files": [{"path": "/x", "name": "y"}]}},
        "not an object"
    ]}})").latestRelease;

    // The entries are indexed below, so a wrong count has to end the test here rather than read
    // past the end.
    ASSERT_EQ (release.downloads.size(), 4u);

    const auto& mac = release.downloads[0];
    EXPECT_EQ (mac.key, "mac-pkg");
    EXPECT_EQ (mac.name, "Qelta for Mac");
    EXPECT_EQ (mac.size, (juce::int64) 123456789012);
    EXPECT_EQ (mac.licensePath, "/licenses/mac.txt");
    ASSERT_EQ (mac.files.size(), 3);
    EXPECT_EQ (mac.files[0].getFullPathName(), "/Library/Audio/Plug-Ins/VST3/Qelta.vst3");
    // "Components" is not an absolute path, and the folder in front of it isn't fixed by the text.
    // The test therefore asks only that the result is absolute and ends as expected.
    EXPECT_TRUE (juce::File::isAbsolutePath (mac.files[1].getFullPathName()));
    EXPECT_TRUE (mac.files[1].getFullPathName().endsWith ("/Components/Qelta.component"));
    // A file without a "path" still gets the separator between folder and name: empty path, "/"
    // and "loose.txt" give "/loose.txt".
    EXPECT_EQ (mac.files[2].getFullPathName(), "/loose.txt");

    // Only downloads for the first platform, spelt exactly, list their files.
    EXPECT_EQ (release.downloads[1].licensePath, "C:/license.txt");
    EXPECT_TRUE (release.downloads[1].files.isEmpty());
    EXPECT_TRUE (release.downloads[2].files.isEmpty());

    // An entry that isn't an object keeps its place as a default download, so positions in the
    // list still match the order in the text.
    EXPECT_TRUE (release.downloads[3] == Product::Download());

    EXPECT_TRUE (parse (R"({"latestReleaseVersion": {"downloads": {"key": "k"}}})").latestRelease.downloads.empty());
}

//==============================================================================
TEST (ProductTimestamps, NormalisesBeforeParsing)
{
    // The expected value is in milliseconds since 1970, and 0 is the result for a text that holds
    // no time.
    struct Case { const char* text; juce::int64 expected; };

    // Any run of Z at the end is dropped, and a time without one is still read as UTC, not local
    // time. The fraction is brought to three digits: ".5" gives 500 and ".07" gives 70. Longer
    // ones are cut, not rounded, so ".999999999" gives 999 and doesn't carry into the next second.
    const Case cases[] {
        { "",                                0 },
        { "Z",                               0 },
        { "ZZZ",                             0 },
        { "2024-03-01T12:00:00Z",            march1st2024Noon },
        { "2024-03-01T12:00:00",             march1st2024Noon },
        { "2024-03-01T12:00:00ZZ",           march1st2024Noon },
        { "2024-03-01T12:00:00.000Z",        march1st2024Noon },
        { "2024-03-01T12:00:00.Z",           march1st2024Noon },
        { "2024-03-01T12:00:00.5Z",          march1st2024Noon + 500 },
        { "2024-03-01T12:00:00.07",          march1st2024Noon + 70 },
        { "2024-03-01T12:00:00.123Z",        march1st2024Noon + 123 },
        { "2024-03-01T12:00:00.123456Z",     march1st2024Noon + 123 },
        { "2024-03-01T12:00:00.999999999Z",  march1st2024Noon + 999 },
        { "2021-11-05T08:30:15Z",            1636101015000 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parseTimestamp (c.text), c.expected) << "text: \"" << c.text << "\"";
}

//==============================================================================
TEST (ProductText, BytesAreSingleCharacters)
{
    // An ordinary literal is needed, since a raw one would keep the escapes as text. A hex escape
    // also swallows every hex digit after it; here a backslash follows each one and ends it.
    const std::string latin1 = "{\"name\": \"Caf\xE9\", \"tagline\": \"\xC3\xA9\"}";
    const auto product = parse (latin1);

    ASSERT_EQ (product.name.length(), 4);
    EXPECT_EQ (product.name[3], (juce::juce_wchar) 0xE9);

    // A UTF-8 sequence is not decoded: each of its bytes is a character of its own.
    ASSERT_EQ (product.tagline.length(), 2);
    EXPECT_EQ (product.tagline[0], (juce::juce_wchar) 0xC3);
    EXPECT_EQ (product.tagline[1], (juce::juce_wchar) 0xA9);
}

TEST (ProductText, ReadingStopsAtLengthOrZeroByte)
{
    const std::string object = R"({"name": "Qelta"})";

    // The length passed below is that of the object alone, so the garbage lies outside it and must
    // not be looked at.
    const auto withTrailingGarbage = object + " trailing {{{ garbage";
    EXPECT_EQ (Product::fromJson (withTrailingGarbage.data(), (int) object.size()).name, "Qelta");

    // Here the length covers both objects, so only the zero byte can end the reading. It is added
    // as a one-character std::string because appending "\0" as a literal would add nothing.
    const auto withZeroByte = object + std::string (1, '\0') + R"({"name": "Other"})";
    EXPECT_EQ (Product::fromJson (withZeroByte.data(), (int) withZeroByte.size()).name, "Qelta");

    // A length that cuts the object leaves text that isn't JSON.
    EXPECT_TRUE (Product::fromJson (object.data(), (int) object.size() - 1) == Product());
}

//==============================================================================
TEST (ProductBuiltIn, ShippedProductTextParses)
{
    // QELTA_SOURCE_DIR has to be defined as a string by the build, and the source tree must still
    // be there when the test runs.
    const auto file = juce::File (QELTA_SOURCE_DIR).getChildFile ("data/product/product.json");
    juce::MemoryBlock data;
    ASSERT_TRUE (file.loadFileAsData (data)) << file.getFullPathName();

    // The text is read byte by byte, so anything but ASCII would come out garbled.
    for (size_t i = 0; i < data.getSize(); ++i)
        ASSERT_LT ((unsigned int) (unsigned char) data[i], 128u) << "non-ASCII byte at offset " << i;

    // fromJson answers unreadable text with defaults and no error, so the text is parsed on its
    // own first. A syntax error then shows up here, not as a row of puzzling field mismatches
    // below.
    ASSERT_TRUE (juce::JSON::parse (data.toString()).isObject());

    const auto product = Product::fromJson (static_cast<const char*> (data.getData()), (int) data.getSize());

    EXPECT_EQ (product.name, "Qelta");
    EXPECT_EQ (product.creatorName, "Tembrel Audio");
    // The two ids only have to be present; their values are not fixed by this test.
    EXPECT_FALSE (product.id.isEmpty());
    EXPECT_FALSE (product.creatorId.isEmpty());
    EXPECT_TRUE (product.usesCreatorPresetMenu);
    EXPECT_FALSE (product.usesExternalSidechainInput);
    EXPECT_TRUE (product.currentPresets.empty());
    EXPECT_TRUE (juce::File::isAbsolutePath (product.localPresetPath.getFullPathName()));
    EXPECT_TRUE (product.website.isWellFormed());

    EXPECT_EQ (keysOf (product.pluginFormatCategories), (std::vector<std::string> { "aax", "au", "vst3" }));
    for (const auto& entry : product.pluginFormatCategories)
    {
        // This ends the test when the list is empty, before the next line reads its first item.
        ASSERT_EQ (entry.second.size(), 1) << entry.first.toString();
        EXPECT_TRUE (entry.second[0].isNotEmpty()) << entry.first.toString();
    }

    // No release keys: all three releases keep their defaults.
    EXPECT_TRUE (product.latestRelease == Product::Release());
    EXPECT_TRUE (product.currentRelease == Product::Release());
    EXPECT_TRUE (product.currentPreRelease == Product::Release());
}
