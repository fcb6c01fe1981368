/*
 * Builds a Product from JSON bytes and compares products field by field. fromJson turns the bytes
 * into text, parses it and fills a default-constructed Product, handing nested parts to the read
 * helpers and to Release::read. Reading a key from a value that is not an object gives a void
 * value, which turns into empty text or 0, so missing parts do not stop the reading. Where a
 * default has to survive a missing key, hasProperty is asked first. Order matters for the plugin
 * categories, because the constructor seeds them and the reader appends.
 */
#include "core/Product.h"
#include "core/ProductIdentifiers.h"
#include "core/UserFolders.h"

namespace Quorvex::ThePellisk
{

namespace
{
    /** Each byte is one character, up to the length or the first zero byte. */
    juce::String readSingleByteText (const char* text, int length)
    {
        // The empty text returned here is no JSON object, so fromJson then gives back a default
        // Product.
        if (text == nullptr || length <= 0)
            return {};

        // The extra slot holds the closing zero, by which CharPointer_UTF32 finds the end of the
        // text.
        juce::HeapBlock<juce::juce_wchar> chars ((size_t) length + 1);
        int numChars = 0;

        while (numChars < length && text[numChars] != 0)
        {
            // Going through unsigned char keeps bytes from 128 up positive: 0xE9 becomes 233,
            // where a signed char would be widened to a negative number.
            chars[numChars] = (juce::juce_wchar) (unsigned char) text[numChars];
            ++numChars;
        }

        chars[numChars] = 0;
        return juce::String (juce::CharPointer_UTF32 (chars.get()));
    }

    // Tells an absent key from one that is present but empty, which readText cannot do, as both
    // give empty text. A value that is no object has no keys.
    bool hasProperty (const juce::var& object, const juce::Identifier& key)
    {
        if (auto* dynamicObject = object.getDynamicObject())
            return dynamicObject->hasProperty (key);

        return false;
    }

    juce::String readText (const juce::var& object, const juce::Identifier& key) { return object[key].toString(); }

    // A missing key gives 0, the same as a stored 0.
    juce::int64 readInt64 (const juce::var& object, const juce::Identifier& key)
    {
        return static_cast<juce::int64> (object[key]);
    }

    juce::URL readUrl (const juce::var& object, const juce::Identifier& key)
    {
        return juce::URL (readText (object, key));
    }

    Product::Preset readPreset (const juce::var& presetJson)
    {
        Product::Preset preset;

        if (! presetJson.isObject())
            return preset;

        preset.fileHash = readText (presetJson, ProductKeys::fileHash);
        preset.uploadedAt = parseTimestamp (readText (presetJson, ProductKeys::uploadedAt));

        const auto& uploader = presetJson[ProductKeys::uploadedBy];

        // Without an uploader object these fields keep their defaults, and fromJson files the
        // preset under the default id.
        if (uploader.isObject())
        {
            preset.uploadedBy.id = readText (uploader, ProductKeys::uploaderId);
            preset.uploadedBy.name = readText (uploader, ProductKeys::uploaderName);
            preset.uploadedBy.email = readText (uploader, ProductKeys::uploaderEmail);
        }

        preset.downloadUrl = readUrl (presetJson, ProductKeys::downloadUrl);
        return preset;
    }

    Product::Download readDownload (const juce::var& downloadJson)
    {
        Product::Download download;
        download.key = readText (downloadJson, ProductKeys::key);
        download.name = readText (downloadJson, ProductKeys::name);
        download.platform = readText (downloadJson, ProductKeys::platform);
        download.size = readInt64 (downloadJson, ProductKeys::size);

        // With no manifest this is a void value: licensePath becomes empty, and getArray below
        // gives null, so no files are added.
        const auto& manifest = downloadJson[ProductKeys::manifest];
        download.licensePath = readText (manifest, ProductKeys::licensePath);

        // Only the installers of the first platform list their files.
        if (download.platform == platforms[0])
        {
            if (auto* files = manifest[ProductKeys::files].getArray())
            {
                for (const auto& file : *files)
                    download.files.add (UserFolders::fileFromPath (readText (file, ProductKeys::path) + "/"
                                                                   + readText (file, ProductKeys::name)));
            }
        }

        return download;
    }
}

//==============================================================================
juce::int64 parseTimestamp (const juce::String& text)
{
    // Taking the Z off leaves the fraction digits at the end of the text, where they can be padded
    // or cut.
    auto normalised = text.trimCharactersAtEnd ("Z");

    // A missing key arrives here as empty text and gives 0, the same value as the start of 1970.
    if (normalised.isEmpty())
        return 0;

    const auto dot = normalised.lastIndexOfChar ('.');

    if (dot >= 0)
    {
        auto fraction = normalised.substring (dot + 1);

        // JUCE's ISO parser expects exactly three fraction digits, read as milliseconds. "5" is
        // padded to "500", which is 500 ms, and "123456" is cut to "123" without rounding.
        if (fraction.length() < 3)
            fraction = fraction.paddedRight ('0', 3);
        else
            fraction = fraction.substring (0, 3);

        normalised = normalised.substring (0, dot) + "." + fraction;
    }

    // Text that came without a Z gets one here and is read as UTC too; text the parser rejects
    // ends as 0.
    return juce::Time::fromISO8601 (normalised + "Z").toMilliseconds();
}

//==============================================================================
bool Product::Preset::Uploader::operator== (const Uploader& other) const
{
    return id == other.id && name == other.name && email == other.email;
}

bool Product::Preset::operator== (const Preset& other) const
{
    return fileHash == other.fileHash && uploadedAt == other.uploadedAt && uploadedBy == other.uploadedBy
        && downloadUrl == other.downloadUrl;
}

bool Product::Download::operator== (const Download& other) const
{
    return key == other.key && name == other.name && platform == other.platform && size == other.size
        && files == other.files && licensePath == other.licensePath;
}

bool Product::Release::Build::operator== (const Build& other) const
{
    return size == other.size && status == other.status && uploadedAt == other.uploadedAt
        && downloadUrl == other.downloadUrl;
}

// The nested build and downloads are compared through their own operators. Downloads are compared
// in order, so the same ones in another sequence make two releases unequal.
bool Product::Release::operator== (const Release& other) const
{
    return version == other.version && description == other.description && publishedAt == other.publishedAt
        && downloadUrl == other.downloadUrl && currentBuild == other.currentBuild && downloads == other.downloads;
}

// Expects a fresh Release. Downloads are appended, so a second call on the same object would add
// to the first list, and downloadUrl and currentBuild keep their old values when the JSON lacks
// them.
void Product::Release::read (const juce::var& releaseJson)
{
    version = readText (releaseJson, ProductKeys::version);
    description = readText (releaseJson, ProductKeys::description);
    publishedAt = parseTimestamp (readText (releaseJson, ProductKeys::publishedAt));

    if (hasProperty (releaseJson, ProductKeys::downloadUrl))
        downloadUrl = readUrl (releaseJson, ProductKeys::downloadUrl);

    const auto& build = releaseJson[ProductKeys::currentBuild];

    if (build.isObject())
    {
        currentBuild.size = readInt64 (build, ProductKeys::size);
        currentBuild.status = readText (build, ProductKeys::status);
        currentBuild.uploadedAt = parseTimestamp (readText (build, ProductKeys::uploadedAt));
        currentBuild.downloadUrl = readUrl (build, ProductKeys::downloadUrl);
    }

    if (auto* downloadList = releaseJson[ProductKeys::downloads].getArray())
        for (const auto& downloadJson : *downloadList)
            downloads.push_back (readDownload (downloadJson));
}

//==============================================================================
Product::Product()
{
    // Gives a Product made without JSON one category per format; fromJson clears these before it
    // reads its own.
    for (const auto& format : { ProductKeys::au, ProductKeys::vst3, ProductKeys::aax })
        pluginFormatCategories[format].add (getDefaultCategory (format));
}

juce::String Product::getDefaultCategory (const juce::Identifier& format)
{
    if (format == ProductKeys::au)
        return "kAudioUnitType_Effect";
    if (format == ProductKeys::vst3)
        return "Fx";
    if (format == ProductKeys::aax)
        return "AAX_ePlugInCategory_None";

    return {};
}

// Fills the categories of one format from the declared list, or else from the default. It appends
// without clearing, so over the constructor's entries "Fx" would end up in the list twice.
void Product::readPluginFormatCategories (const juce::var& productJson, const juce::Identifier& format)
{
    auto& categories = pluginFormatCategories[format];
    const auto& declared = productJson[ProductKeys::pluginFormatCategories];

    if (declared.isObject())
    {
        // A declared list wins even when it is empty, and the format then has no category. A
        // product that declares a list for vst3 alone gets that list there and the defaults for au
        // and aax.
        if (auto* list = declared[format].getArray())
        {
            for (const auto& category : *list)
                categories.add (category.toString());

            return;
        }
    }

    auto fallback = getDefaultCategory (format);

    if (fallback.isNotEmpty())
        categories.add (fallback);
}

Product Product::fromJson (const char* text, int length)
{
    const auto json = juce::JSON::parse (readSingleByteText (text, length));

    Product product;

    // Text that fails to parse gives a void value and leaves here too, so callers get a default
    // Product, categories included, rather than an error.
    if (! json.isObject())
        return product;

    product.id = readText (json, ProductKeys::id);
    product.name = readText (json, ProductKeys::name);
    product.tagline = readText (json, ProductKeys::tagline);
    product.description = readText (json, ProductKeys::description);
    product.website = readUrl (json, ProductKeys::website);
    product.manageUrl = readUrl (json, ProductKeys::manageUrl);
    product.creatorId = readText (json, ProductKeys::creatorId);
    product.creatorName = readText (json, ProductKeys::creatorName);

    // These optional keys are assigned only when present, since reading a missing one would
    // overwrite the default with empty text or false.
    if (hasProperty (json, ProductTreeKeys::nextVersion))
        product.nextVersion = readText (json, ProductTreeKeys::nextVersion);

    if (hasProperty (json, ProductTreeKeys::usesExternalSidechainInput))
        product.usesExternalSidechainInput = static_cast<bool> (json[ProductTreeKeys::usesExternalSidechainInput]);

    if (hasProperty (json, ProductTreeKeys::usesCreatorPresetMenu))
        product.usesCreatorPresetMenu = static_cast<bool> (json[ProductTreeKeys::usesCreatorPresetMenu]);

    if (hasProperty (json, ProductTreeKeys::localPresetPath))
        product.localPresetPath = UserFolders::fileFromPath (readText (json, ProductTreeKeys::localPresetPath));

    if (auto* presets = json[ProductKeys::currentPresets].getDynamicObject())
    {
        // The property names are ignored and the map is keyed by the uploader id inside each
        // preset. A later preset with the same id replaces the earlier one, and presets without an
        // uploader share one entry.
        for (const auto& property : presets->getProperties())
        {
            auto preset = readPreset (property.value);
            auto uploaderId = preset.uploadedBy.id;
            product.currentPresets[uploaderId] = std::move (preset);
        }
    }

    product.iconUrl = readUrl (json, ProductKeys::iconUrl);

    // Drops the constructor's defaults, because the reader below appends and puts a default back
    // only where the JSON has no list.
    product.pluginFormatCategories.clear();

    for (const auto& format : { ProductKeys::au, ProductKeys::vst3, ProductKeys::aax })
        product.readPluginFormatCategories (json, format);

    // Pairs each JSON key with the member it fills. The pointers lead into the local product, so
    // they are good only until this function returns.
    const std::pair<const juce::Identifier*, Release*> releases[] {
        { &ProductKeys::latestReleaseVersion, &product.latestRelease },
        { &ProductKeys::currentReleaseVersion, &product.currentRelease },
        { &ProductKeys::currentPreReleaseVersion, &product.currentPreRelease },
    };

    for (const auto& [key, target] : releases)
    {
        const auto& releaseJson = json[*key];

        // A release that is missing or null leaves its member as the constructor made it.
        if (releaseJson.isObject())
        {
            Release release;
            release.read (releaseJson);
            *target = std::move (release);
        }
    }

    return product;
}

// Each member added to Product has to be added here as well, or a change in it goes unnoticed.
// newProduct and nextVersionIncrementPart count too, although fromJson does not set them, so a
// product can differ from one just read from the same JSON.
bool Product::operator== (const Product& other) const
{
    return id == other.id && name == other.name && tagline == other.tagline && description == other.description
        && creatorId == other.creatorId && creatorName == other.creatorName && localPresetPath == other.localPresetPath
        && currentPresets == other.currentPresets && pluginFormatCategories == other.pluginFormatCategories
        && latestRelease == other.latestRelease && currentRelease == other.currentRelease
        && currentPreRelease == other.currentPreRelease && newProduct == other.newProduct
        && nextVersion == other.nextVersion && nextVersionIncrementPart == other.nextVersionIncrementPart
        && usesExternalSidechainInput == other.usesExternalSidechainInput
        && usesCreatorPresetMenu == other.usesCreatorPresetMenu && iconUrl == other.iconUrl && website == other.website
        && manageUrl == other.manageUrl;
}

} // namespace Quorvex::ThePellisk
