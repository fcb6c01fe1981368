#pragma once

#include "rack/properties/ProductProperties.h"

namespace Quorvex::ThePellisk
{

/** Reads a "ProductProperties" tree into a product record: texts, addresses, the
    local preset folder (only when it exists on disk), published presets keyed by
    their "id", format categories, version counter and the three role releases.
*/
Product readProductProperties (const ProductProperties& record);

/** Writes a product into a record that holds its defaults, then appends one release
    child per role whose version isn't empty and toggles that role's change flag.
*/
void writeProductProperties (ProductProperties& record, const Product& product);

/** Carries the product properties of the current preset file into a rack state
    being written.

    Reads the file as a value tree; when it exists, is not a folder, parses, holds a
    "ProductProperties" child and that child is not marked "newProduct", a fresh
    "ProductProperties" subtree rewritten from it is appended to rackState. In every
    other case rackState is left untouched.
*/
void writeProductPropertiesCarryOver (juce::ValueTree& rackState, const juce::File& currentPresetFile);

} // namespace Quorvex::ThePellisk
