#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace Quorvex::ThePellisk
{

/** Reads an ISO 8601 time as it appears in product texts and returns milliseconds
    since 1970 UTC.

    Trailing "Z"s are dropped and any fraction of a second is brought to exactly three
    digits before the text goes to JUCE's parser, so ".5" reads as 500 ms and ".123456"
    as 123 ms. An empty text (or one made only of "Z"s) gives 0.
*/
juce::int64 parseTimestamp (const juce::String& text);

//==============================================================================
/** The product the rack is configured as: its identity, creator, web addresses, the
    version that comes next, its preset settings, the host format categories it
    declares, the presets currently published for it and its release records.

    A plain value type. The plug-in builds it once from its built-in product text
    (see fromJson) and every processor keeps a copy.
*/
struct Product
{
    //==============================================================================
    /** A preset published for the product. */
    struct Preset
    {
        struct Uploader
        {
            juce::String id, name, email;

            bool operator== (const Uploader& other) const;
            bool operator!= (const Uploader& other) const { return ! operator== (other); }
        };

        juce::String fileHash;
        juce::int64 uploadedAt = 0; // ms since 1970 UTC
        Uploader uploadedBy;
        juce::URL downloadUrl;

        bool operator== (const Preset& other) const;
        bool operator!= (const Preset& other) const { return ! operator== (other); }
    };

    //==============================================================================
    /** One downloadable package of a release. */
    struct Download
    {
        juce::String key, name, platform;
        juce::int64 size = 0;
        juce::Array<juce::File> files;
        juce::String licensePath;

        bool operator== (const Download& other) const;
        bool operator!= (const Download& other) const { return ! operator== (other); }
    };

    //==============================================================================
    /** A released (or pre-released) version of the product. */
    struct Release
    {
        struct Build
        {
            juce::int64 size = -1;
            juce::String status;
            juce::int64 uploadedAt = 0; // ms since 1970 UTC
            juce::URL downloadUrl;

            bool operator== (const Build& other) const;
            bool operator!= (const Build& other) const { return ! operator== (other); }
        };

        juce::String version, description;
        juce::int64 publishedAt = 0; // ms since 1970 UTC
        juce::URL downloadUrl;
        Build currentBuild;
        std::vector<Download> downloads;

        /** Fills this release from one parsed release object of a product text. */
        void read (const juce::var& releaseJson);

        bool operator== (const Release& other) const;
        bool operator!= (const Release& other) const { return ! operator== (other); }
    };

    //==============================================================================
    /** Orders format identifiers by their text, so the categories iterate "aax", "au", "vst3". */
    struct IdentifierTextOrder
    {
        bool operator() (const juce::Identifier& a, const juce::Identifier& b) const
        {
            return a.toString() < b.toString();
        }
    };

    using FormatCategories = std::map<juce::Identifier, juce::StringArray, IdentifierTextOrder>;

    //==============================================================================
    Product();

    /** Builds a record from a product text of the given length in bytes.

        Each byte is one character (Latin-1); reading stops at the given length or the
        first zero byte. Text that isn't valid JSON, or whose top level isn't an object,
        gives a default record.
    */
    static Product fromJson (const char* text, int length);

    /** Appends the categories that the parsed product text declares for one format to
        that format's entry, or the format's default category when the text doesn't
        give an array of them.
    */
    void readPluginFormatCategories (const juce::var& productJson, const juce::Identifier& format);

    /** The category a format falls back to: "kAudioUnitType_Effect" for "au", "Fx" for
        "vst3", "AAX_ePlugInCategory_None" for "aax"; empty for any other format.
    */
    static juce::String getDefaultCategory (const juce::Identifier& format);

    bool operator== (const Product& other) const;
    bool operator!= (const Product& other) const { return ! operator== (other); }

    //==============================================================================
    juce::String id;
    juce::String name;
    juce::String tagline;
    juce::String description;
    juce::String creatorId;
    juce::String creatorName;
    juce::File localPresetPath;
    std::map<juce::String, Preset> currentPresets; // keyed by uploader id
    FormatCategories pluginFormatCategories;
    Release latestRelease;
    Release currentRelease;
    Release currentPreRelease;
    bool newProduct = false;
    juce::String nextVersion { "0.0.0" };
    int nextVersionIncrementPart = 2;
    bool usesExternalSidechainInput = false;
    bool usesCreatorPresetMenu = false;
    juce::URL iconUrl;
    juce::URL website;
    juce::URL manageUrl;
};

} // namespace Quorvex::ThePellisk
