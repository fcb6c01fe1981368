/*
 * Converts a product between its property tree and a plain Product, and combines both directions
 * to take the product of a preset file over into a rack state. The carry-over reads the file into
 * a tree, views its product child, reads that into a Product, writes it into a fresh record and
 * appends a copy. Since everything passes through Product, a property that only one of the two
 * directions handles is not carried. Releases are matched by role, so a rewrite replaces the old
 * release of that role.
 */
#include "rack/properties/ProductPropertiesCarryOver.h"
#include "core/ProductIdentifiers.h"
#include "core/UserFolders.h"
#include "rack/properties/PresetProperties.h"
#include "rack/properties/ReleaseProperties.h"

namespace Quorvex::ThePellisk
{

namespace
{
    /** The folder a stored path names, when the path is not empty and exists. */
    juce::File findExistingFolder (const juce::String& path)
    {
        const auto file = UserFolders::fileFromPath (path);
        // The empty File stands for "no folder"; writeProductProperties then leaves the path
        // property as the record has it.
        return file != juce::File() && file.exists() ? file : juce::File();
    }

    // Each failure gives the same invalid tree, so the caller needs just one isValid check.
    juce::ValueTree readTreeFromFile (const juce::File& file)
    {
        if (file.getFullPathName().isEmpty() || ! file.exists() || file.isDirectory())
            return {};

        juce::FileInputStream stream (file);

        if (! stream.openedOk())
            return {};

        return juce::ValueTree::readFromStream (stream);
    }

    // View picks the role whose old release is looked up, while the three flags pick the role of
    // the new one. Both must name the same role, or the wrong release is replaced.
    template <typename View> void writeRelease (ProductProperties& record, const Product::Release& release, bool latest,
                                                bool current, bool currentPreRelease,
                                                const juce::Identifier& changeFlag)
    {
        // An empty version means the product has no such release: an existing child stays and the
        // change flag keeps its value.
        if (release.version.isEmpty())
            return;

        auto newRelease = makeReleaseProperties (release, latest, current, currentPreRelease);

        auto& tree = record.getTree();
        const View previous (record);

        // The lookup behind View searches at every depth, but removeChild works on direct
        // children, so a match further down is left alone.
        if (previous.isAttached() && previous.getTree().getParent() == tree)
            tree.removeChild (previous.getTree(), nullptr);

        // The new release goes in before the flag is toggled, so a listener woken by the flag
        // already finds it in the tree.
        tree.appendChild (newRelease.getTree(), nullptr);
        record.toggleChangeFlag (changeFlag);
    }
}

//==============================================================================
Product readProductProperties (const ProductProperties& record)
{
    // A property the tree lacks reads as a void var and so becomes an empty text, 0 or false.
    Product product;
    const auto& tree = record.getTree();

    product.newProduct = static_cast<bool> (tree[ProductTreeKeys::newProduct]);
    product.id = tree[ProductKeys::id].toString();
    product.name = tree[ProductKeys::name].toString();
    product.description = tree[ProductKeys::description].toString();
    product.tagline = tree[ProductKeys::tagline].toString();
    product.website = juce::URL (tree[ProductKeys::website].toString());
    product.manageUrl = juce::URL (tree[ProductKeys::manageUrl].toString());
    product.creatorId = tree[ProductKeys::creatorId].toString();
    product.creatorName = tree[ProductKeys::creatorName].toString();
    product.localPresetPath = findExistingFolder (tree[ProductTreeKeys::localPresetPath].toString());

    for (const auto& presetTree : tree.getChildWithName (ProductTreeKeys::presetsProperties))
    {
        auto preset = readPresetProperties (presetTree);
        // With two presets of the same uploaderId, the later one in the tree replaces the earlier.
        product.currentPresets[presetTree[ProductKeys::uploaderId].toString()] = std::move (preset);
    }

    product.iconUrl = juce::URL (tree[ProductKeys::iconUrl].toString());
    product.pluginFormatCategories = record.getPluginFormatCategories();

    product.nextVersion = tree[ProductTreeKeys::nextVersion].toString();
    product.nextVersionIncrementPart = static_cast<int> (tree[ProductTreeKeys::nextVersionIncrementPart]);

    // Kept as the source has them, so they survive being carried from file to file.
    if (tree.hasProperty (ProductTreeKeys::usesExternalSidechainInput))
        product.usesExternalSidechainInput = static_cast<bool> (tree[ProductTreeKeys::usesExternalSidechainInput]);

    // When the property is absent, the member keeps the default that Product gives it instead of
    // being forced to false.
    if (tree.hasProperty (ProductTreeKeys::usesCreatorPresetMenu))
        product.usesCreatorPresetMenu = static_cast<bool> (tree[ProductTreeKeys::usesCreatorPresetMenu]);

    // Each view finds its release by role flag. Without a match it stays unattached and reads as
    // an empty release, which writeRelease later skips.
    product.latestRelease = readReleaseProperties (LatestReleaseProperties (record));
    product.currentRelease = readReleaseProperties (CurrentReleaseProperties (record));
    product.currentPreRelease = readReleaseProperties (CurrentPreReleaseProperties (record));

    return product;
}

void writeProductProperties (ProductProperties& record, const Product& product)
{
    if (! record.isAttached())
        return;

    auto& tree = record.getTree();

    record.setFlagProperty (product.newProduct, ProductTreeKeys::newProduct);
    record.setStringProperty (product.id, ProductKeys::id);
    record.setStringProperty (product.name, ProductKeys::name);
    record.setDescription (product.description);
    record.setTagline (product.tagline);
    record.setWebsite (product.website);
    record.setManageUrl (product.manageUrl);
    record.setStringProperty (product.creatorId, ProductKeys::creatorId);
    record.setStringProperty (product.creatorName, ProductKeys::creatorName);

    const auto& folder = product.localPresetPath;

    if (folder.getFullPathName().isNotEmpty() && folder.exists())
        record.setStringProperty (folder.getFullPathName(), ProductTreeKeys::localPresetPath);

    // A product without presets creates no list child; otherwise a list the record already has is
    // reused.
    if (! product.currentPresets.empty())
    {
        PresetsProperties presets (tree.getOrCreateChildWithName (ProductTreeKeys::presetsProperties, nullptr));

        for (const auto& entry : product.currentPresets)
            presets.writePreset (entry.second);
    }

    record.setIconUrl (product.iconUrl);
    record.setPluginFormatCategories (product.pluginFormatCategories);
    record.setStringProperty (product.nextVersion, ProductTreeKeys::nextVersion);
    record.setIntProperty (product.nextVersionIncrementPart, ProductTreeKeys::nextVersionIncrementPart);
    record.setFlagProperty (product.usesExternalSidechainInput, ProductTreeKeys::usesExternalSidechainInput);
    record.setFlagProperty (product.usesCreatorPresetMenu, ProductTreeKeys::usesCreatorPresetMenu);

    // If just latestRelease has a version, say "1.2.0", the first call appends a release and
    // toggles latestReleaseChangeFlag, and the other two return at once.
    writeRelease<LatestReleaseProperties> (record, product.latestRelease, true, false, false,
                                           ProductTreeKeys::latestReleaseChangeFlag);
    writeRelease<CurrentReleaseProperties> (record, product.currentRelease, false, true, false,
                                            ProductTreeKeys::currentReleaseChangeFlag);
    writeRelease<CurrentPreReleaseProperties> (record, product.currentPreRelease, false, false, true,
                                               ProductTreeKeys::currentPreReleaseChangeFlag);
}

void writeProductPropertiesCarryOver (juce::ValueTree& rackState, const juce::File& currentPresetFile)
{
    const auto presetState = readTreeFromFile (currentPresetFile);

    if (! presetState.isValid())
        return;

    const ProductProperties source (presetState.getChildWithName (ProductTreeKeys::productProperties));

    // A missing newProduct property reads as false, so such a product is carried over.
    if (! source.isAttached() || static_cast<bool> (source.getTree()[ProductTreeKeys::newProduct]))
        return;

    const auto product = readProductProperties (source);

    ProductProperties written;
    // This gives the record its node; without it writeProductProperties would return at once on an
    // unattached record.
    written.resetToDefaults();
    writeProductProperties (written, product);

    // The state gets its own deep copy. No product child already in rackState is looked for, so a
    // second call would append a second one.
    rackState.appendChild (written.getTree().createCopy(), nullptr);
}

} // namespace Quorvex::ThePellisk
