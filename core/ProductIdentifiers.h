/*
 * Gives the keys, tree types, roles and platform names shared constants, so that code reading a
 * record and code writing it use the same text. The constants are static: each source file that
 * includes this header gets its own copies, built at load time. juce::Identifier pools its text,
 * so copies from different source files still compare equal. The order of that start-up work
 * across source files isn't fixed, so another static object's constructor can't rely on these
 * being ready.
 */
#pragma once

#include <juce_core/juce_core.h>

// clang-format off
namespace Quorvex::ThePellisk
{

/** Keys of the product text (JSON), shared by the product record parser, the rack
    state tree and the release records.
*/
namespace ProductKeys
{
    // Constants with the same text are the same key to JUCE: this one equals uploaderId, and name
    // equals uploaderName. Only the object they are looked up in tells them apart.
    static const juce::Identifier id                       { "id" };
    static const juce::Identifier name                     { "name" };
    static const juce::Identifier description              { "description" };
    static const juce::Identifier tagline                  { "tagline" };
    static const juce::Identifier website                  { "website" };
    static const juce::Identifier manageUrl                { "manageUrl" };
    static const juce::Identifier creatorId                { "creatorId" };
    static const juce::Identifier creatorName              { "creatorName" };
    static const juce::Identifier currentPresets           { "currentPresets" };
    static const juce::Identifier fileHash                 { "fileHash" };
    static const juce::Identifier uploadedAt               { "uploadedAt" };
    static const juce::Identifier uploadedBy               { "uploadedBy" };
    // This and the next two match the fields of Preset::Uploader. They are declared apart from id
    // and name, so a change to those texts doesn't carry over to an uploader.
    static const juce::Identifier uploaderId               { "id" };
    static const juce::Identifier uploaderName             { "name" };
    static const juce::Identifier uploaderEmail            { "email" };
    static const juce::Identifier downloadUrl              { "downloadUrl" };
    static const juce::Identifier iconUrl                  { "iconUrl" };
    static const juce::Identifier pluginFormatCategories   { "pluginFormatCategories" };
    // Product::getDefaultCategory() knows exactly this text and the next two and gives an empty
    // category for others, so an altered spelling would lose a format its fallback.
    static const juce::Identifier au                       { "au" };
    static const juce::Identifier vst3                     { "vst3" };
    static const juce::Identifier aax                      { "aax" };
    // This text and the next two end in "Version", while the matching Product fields and
    // ReleaseRoles don't: a lookup with "currentRelease" won't find "currentReleaseVersion".
    static const juce::Identifier currentReleaseVersion    { "currentReleaseVersion" };
    static const juce::Identifier currentPreReleaseVersion { "currentPreReleaseVersion" };
    static const juce::Identifier latestReleaseVersion     { "latestReleaseVersion" };
    static const juce::Identifier version                  { "version" };
    static const juce::Identifier publishedAt              { "publishedAt" };
    static const juce::Identifier currentBuild             { "currentBuild" };
    // Builds and downloads both have a size but start differently in Product: -1 for a build, so
    // that 0 can be told from not set, and 0 for a download.
    static const juce::Identifier size                     { "size" };
    static const juce::Identifier status                   { "status" };
    static const juce::Identifier downloads                { "downloads" };
    static const juce::Identifier key                      { "key" };
    static const juce::Identifier platform                 { "platform" };
    static const juce::Identifier manifest                 { "manifest" };
    static const juce::Identifier manifestChangeFlag       { "manifestChangeFlag" };
    static const juce::Identifier licensePath              { "licensePath" };
    static const juce::Identifier files                    { "files" };
    static const juce::Identifier path                     { "path" };
}

/** Types and properties of the tree-backed product, preset and release records. */
namespace ProductTreeKeys
{
    // Releases and their downloads
    static const juce::Identifier releaseProperties                { "ReleaseProperties" };
    static const juce::Identifier releaseFlag                      { "releaseFlag" };
    static const juce::Identifier currentBuildProperties           { "CurrentBuildProperties" };
    static const juce::Identifier downloadsProperties              { "DownloadsProperties" };
    static const juce::Identifier downloadsChangeFlag              { "downloadsChangeFlag" };
    static const juce::Identifier downloadProperties               { "DownloadProperties" };
    static const juce::Identifier manifestProperties               { "ManifestProperties" };
    // Differs from ReleaseProperties by a single letter, as the preset and download pairs do; a
    // mix-up compiles and simply fails to match.
    static const juce::Identifier releasesProperties               { "ReleasesProperties" };

    // Presets
    static const juce::Identifier presetProperties                 { "PresetProperties" };
    // Has the same text as productSelected, so on one node the two would be a single property.
    // Presets and products have tree types of their own, which keeps them apart.
    static const juce::Identifier presetSelected                   { "selected" };
    static const juce::Identifier presetsProperties                { "PresetsProperties" };

    // The product
    static const juce::Identifier productProperties                { "ProductProperties" };
    static const juce::Identifier newProduct                       { "newProduct" };
    static const juce::Identifier productSelected                  { "selected" };
    static const juce::Identifier pluginFormatCategoriesChangeFlag { "pluginFormatCategoriesChangeFlag" };
    static const juce::Identifier nextVersion                      { "nextVersion" };
    static const juce::Identifier nextVersionIncrementPart         { "nextVersionIncrementPart" };
    static const juce::Identifier usesExternalSidechainInput       { "usesExternalSidechainInput" };
    static const juce::Identifier usesCreatorPresetMenu            { "usesCreatorPresetMenu" };
    static const juce::Identifier latestReleaseChangeFlag          { "latestReleaseChangeFlag" };
    static const juce::Identifier currentReleaseChangeFlag         { "currentReleaseChangeFlag" };
    static const juce::Identifier currentPreReleaseChangeFlag      { "currentPreReleaseChangeFlag" };
    static const juce::Identifier localPresetPath                  { "localPresetPath" };
}

/** The roles a release record plays for its product. */
namespace ReleaseRoles
{
    // The roles are juce::String values, compared by their characters rather than by pooled
    // pointer. Their spellings are those of the three Release fields in Product.
    static const juce::String latestRelease     { "latestRelease" };
    static const juce::String currentRelease    { "currentRelease" };
    static const juce::String currentPreRelease { "currentPreRelease" };
}

/** Platform names of download records. Only downloads for the first one have their
    manifest's files read.
*/
static const juce::StringArray platforms { "Mac", "Windows", "BuildPreset" };

} // namespace Quorvex::ThePellisk
// clang-format on
