/*
 * Keeps a product's details in a value tree, along with child trees for its releases, presets and
 * plug-in format categories. The text and URL setters announce every write on a valid tree, even
 * one that changes nothing. Setting the description or the tagline also triggers an asynchronous
 * update, which JUCE delivers on a later turn of the message loop.
 */
#include "rack/properties/ProductProperties.h"
#include "core/ProductIdentifiers.h"
#include "rack/properties/PresetProperties.h"
#include "rack/properties/ReleaseProperties.h"

namespace Quorvex::ThePellisk
{

ProductProperties::ProductProperties (const juce::ValueTree& treeToView)
    : ValueTreeWrapper (ProductTreeKeys::productProperties, treeToView)
{
}

// The updater base can't be copied and starts fresh, so an update pending on the other object
// isn't carried over.
ProductProperties::ProductProperties (const ProductProperties& other) : ValueTreeWrapper (other), juce::AsyncUpdater()
{
}

// A callback still pending must not reach a destroyed object.
ProductProperties::~ProductProperties() { cancelPendingUpdate(); }

void ProductProperties::setDefaultProperties()
{
    setFlagProperty (false, ProductTreeKeys::newProduct);
    setFlagProperty (false, ProductTreeKeys::productSelected);

    for (const auto* text : { &ProductKeys::id, &ProductKeys::name, &ProductKeys::description, &ProductKeys::tagline,
                              &ProductKeys::website, &ProductKeys::manageUrl, &ProductKeys::creatorId,
                              &ProductKeys::creatorName, &ProductKeys::iconUrl })
        setStringProperty ({}, *text);

    // The starting categories are those of a default-constructed product.
    setPluginFormatCategories (Product().pluginFormatCategories);

    setStringProperty ({}, ProductTreeKeys::nextVersion);
    setIntProperty (2, ProductTreeKeys::nextVersionIncrementPart);
    setStringProperty ({}, ProductTreeKeys::localPresetPath);

    ReleasesProperties releases;
    releases.resetToDefaults();
    tree.appendChild (releases.getTree(), nullptr);

    PresetsProperties presets;
    presets.resetToDefaults();
    tree.appendChild (presets.getTree(), nullptr);
}

void ProductProperties::setAnnouncedString (const juce::String& value, const juce::Identifier& property)
{
    if (! tree.isValid())
        return;

    const auto* stored = tree.getPropertyPointer (property);
    // Compared before the write, since afterwards the two would be equal every time. A value tree
    // sends no message for an equal value, so "A" over "A" is announced by hand below, while "A"
    // to "B" is announced by the write alone.
    const auto unchanged = stored != nullptr && stored->equalsWithSameType (value);

    setStringProperty (value, property);

    if (unchanged)
        tree.sendPropertyChangeMessage (property);
}

void ProductProperties::setDescription (const juce::String& description)
{
    setAnnouncedString (description, ProductKeys::description);
    // Triggers that arrive before the callback runs merge, so a description and a tagline set in a
    // row give one update.
    triggerAsyncUpdate();
}

void ProductProperties::setTagline (const juce::String& tagline)
{
    setAnnouncedString (tagline, ProductKeys::tagline);
    triggerAsyncUpdate();
}

void ProductProperties::setWebsite (const juce::URL& url)
{
    setAnnouncedString (url.toString (true), ProductKeys::website);
}
void ProductProperties::setManageUrl (const juce::URL& url)
{
    setAnnouncedString (url.toString (true), ProductKeys::manageUrl);
}
void ProductProperties::setIconUrl (const juce::URL& url)
{
    setAnnouncedString (url.toString (true), ProductKeys::iconUrl);
}

void ProductProperties::setPluginFormatCategories (const Product::FormatCategories& categories)
{
    if (! tree.isValid())
        return;

    auto child = tree.getOrCreateChildWithName (ProductKeys::pluginFormatCategories, nullptr);

    // Formats missing from the map keep their stored names. The names "Fx" and "Delay" become
    // "Fx,Delay", so a name must not contain a comma.
    for (const auto& [format, names] : categories)
        child.setProperty (format, names.joinIntoString (","), nullptr);

    toggleChangeFlag (ProductTreeKeys::pluginFormatCategoriesChangeFlag);
}

Product::FormatCategories ProductProperties::getPluginFormatCategories() const
{
    Product::FormatCategories categories;
    const auto child = tree.getChildWithName (ProductKeys::pluginFormatCategories);

    // Each property name is a format. A missing child has no properties and gives an empty map; an
    // empty string gives a format without names.
    for (int i = 0; i < child.getNumProperties(); ++i)
    {
        const auto format = child.getPropertyName (i);
        juce::StringArray names;
        names.addTokens (child[format].toString(), ",", {});
        categories[format] = names;
    }

    return categories;
}

void ProductProperties::setIntProperty (int value, const juce::Identifier& property)
{
    setVarProperty (value, property);
}

} // namespace Quorvex::ThePellisk
