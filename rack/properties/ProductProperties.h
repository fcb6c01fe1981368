#pragma once

#include "core/Product.h"
#include "rack/properties/ValueTreeWrapper.h"

namespace Quorvex::ThePellisk
{

//==============================================================================
/** The product record as a "ProductProperties" tree: identity, texts, addresses,
    plug-in format categories, version counter, local preset folder, and the
    "ReleasesProperties" and "PresetsProperties" lists.
*/
class ProductProperties : public ValueTreeWrapper, private juce::AsyncUpdater
{
public:
    explicit ProductProperties (const juce::ValueTree& treeToView = {});
    ProductProperties (const ProductProperties& other);
    ~ProductProperties() override;

    //==============================================================================
    // These setters tell the tree's listeners also when the value doesn't change.
    void setDescription (const juce::String& description);
    void setTagline (const juce::String& tagline);
    void setWebsite (const juce::URL& url);
    void setManageUrl (const juce::URL& url);
    void setIconUrl (const juce::URL& url);

    /** Writes one property per format into the child "pluginFormatCategories"
        (created when missing), each the format's categories joined with ",", then
        toggles "pluginFormatCategoriesChangeFlag".
    */
    void setPluginFormatCategories (const Product::FormatCategories& categories);

    void setIntProperty (int value, const juce::Identifier& property);

    /** The categories stored in the child "pluginFormatCategories", one entry per
        property; empty when there is no such child.
    */
    Product::FormatCategories getPluginFormatCategories() const;

protected:
    void setDefaultProperties() override;

private:
    void handleAsyncUpdate() override {}

    void setAnnouncedString (const juce::String& value, const juce::Identifier& property);
};

} // namespace Quorvex::ThePellisk
