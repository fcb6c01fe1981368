/*
 * Turns a canvas source tree into its stored form in two passes. The first walks the assets,
 * checks them and fills two maps: name to key, used to resolve references, and key to stored node,
 * used to build the archive. The second copies the other children, lets putKeysIn swap references
 * for keys in the magic copy, then packs the asset nodes into one compressed block. The asset pass
 * has to come first, because a reference can be resolved only once the names are known.
 */
#include "tools/datac/CanvasCompiler.h"

#include <juce_cryptography/juce_cryptography.h>

#include <map>

namespace Quorvex::DataCompiler
{
    namespace
    {
        const juce::Identifier canvasStateType ("CanvasState"), assetsType ("Assets"), assetType ("Asset"),
                               magicType ("magic"), stateType ("state"), editorType ("Editor"),
                               data ("Data"), name ("Name"), layout ("Layout"), isDefault ("Default"),
                               counted ("Counted"), zipped ("ZippedAssets"), revealed ("RevealedProperties");

        const juce::String assetReference ("asset:");

        // Works depth first and edits in place: a ValueTree passed by value still refers to the
        // same shared node, so the caller's tree changes. Stops at the first unknown name, leaving
        // earlier references already replaced.
        juce::Result putKeysIn (juce::ValueTree node, const std::map<juce::String, juce::String>& keysByName)
        {
            for (int i = 0; i < node.getNumProperties(); ++i)
            {
                const auto property = node.getPropertyName (i);
                const auto value = node.getProperty (property);

                if (! value.isString() || ! value.toString().startsWith (assetReference))
                    continue;

                // "asset:Qelta mark" gives the name "Qelta mark". The rest of the string is taken
                // as it is, so case and spaces must match the asset's Name.
                const auto assetName = value.toString().substring (assetReference.length());
                auto found = keysByName.find (assetName);

                if (found == keysByName.end())
                    return juce::Result::fail ("'" + node.getType().toString() + "' refers to the unknown asset '" + assetName + "'");

                // Overwriting an existing property adds and removes none, so the index loop stays
                // valid.
                node.setProperty (property, found->second, nullptr);
            }

            for (auto child : node)
                if (auto result = putKeysIn (child, keysByName); result.failed())
                    return result;

            return juce::Result::ok();
        }
    }

    juce::String assetKeyOf (const juce::MemoryBlock& block)
    {
        return juce::Whirlpool (block.getData(), block.getSize()).toHexString();
    }

    // The result is replaced once the assets have passed, but a bad reference found later leaves
    // it partly built. Use it only on success.
    juce::Result compileCanvas (const juce::ValueTree& source, juce::ValueTree& compiled)
    {
        if (! source.hasType (canvasStateType))
            return juce::Result::fail ("a canvas source is a tree of type CanvasState, not " + source.getType().toString());

        const auto assetsSource = source.getChildWithName (assetsType);
        std::map<juce::String, juce::String> keysByName;
        // The map's ordering decides the order of the stored assets, so moving assets around in
        // the source does not change the output.
        std::map<juce::String, juce::ValueTree> assetsByKey;

        // Without an Assets child the tree is invalid and has no children, so the loop is skipped
        // and an empty archive is written.
        for (const auto& asset : assetsSource)
        {
            if (! asset.hasType (assetType))
                return juce::Result::fail ("Assets holds '" + asset.getType().toString() + "'; only Asset nodes belong there");

            // The pointer is null for a value that is not binary, so Data given as a quoted string
            // is refused like a missing one.
            auto* bytes = asset.getProperty (data).getBinaryData();
            const auto assetName = asset.getProperty (name).toString();

            if (bytes == nullptr || bytes->getSize() == 0)
                return juce::Result::fail ("the asset '" + assetName + "' has no Data");

            if (assetName.isEmpty())
                return juce::Result::fail ("an asset has no Name");

            if (keysByName.count (assetName) != 0)
                return juce::Result::fail ("two assets are named '" + assetName + "'");

            const auto key = assetKeyOf (*bytes);

            // The key becomes the node's type and the target of references, so equal bytes under
            // two names would collide here.
            if (assetsByKey.count (key) != 0)
                return juce::Result::fail ("the assets '" + assetsByKey[key].getProperty (name).toString() + "' and '"
                                           + assetName + "' hold the same bytes");

            juce::ValueTree stored { juce::Identifier (key) };
            stored.setProperty (data, *bytes, nullptr);
            stored.setProperty (name, assetName, nullptr);
            // A missing Layout becomes 0 and a missing Default becomes false; the casts fix the
            // stored types as int and bool.
            stored.setProperty (layout, (int) asset.getProperty (layout, 0), nullptr);
            stored.setProperty (isDefault, (bool) asset.getProperty (isDefault, false), nullptr);

            keysByName[assetName] = key;
            assetsByKey[key] = stored;
        }

        compiled = juce::ValueTree (canvasStateType);
        compiled.setProperty (revealed, source.getProperty (revealed, juce::String()).toString(), nullptr);

        for (const auto& type : { magicType, stateType, editorType })
        {
            auto child = source.getChildWithName (type);

            if (! child.isValid())
                continue;

            // A node can have one parent, and putKeysIn edits in place, so the source's child must
            // be copied before it is changed or appended.
            auto copy = child.createCopy();

            // References are resolved under magic alone; a string starting with "asset:" in the
            // other two children is stored as written.
            if (type == magicType)
                if (auto result = putKeysIn (copy, keysByName); result.failed())
                    return result;

            compiled.appendChild (copy, nullptr);
        }

        const bool isCounted = (bool) assetsSource.getProperty (counted, false);
        juce::ValueTree assetTree (assetsType);
        assetTree.setProperty (counted, isCounted, nullptr);

        for (auto& entry : assetsByKey)
            assetTree.appendChild (entry.second, nullptr);

        juce::MemoryBlock block;

        {
            // The block is complete only after the compressor has finished and the memory stream
            // has trimmed it. Leaving this scope destroys zip before out, so both are done before
            // the block is stored below.
            juce::MemoryOutputStream out (block, false);
            juce::GZIPCompressorOutputStream zip (out, 5);
            assetTree.writeToStream (zip);
            zip.flush();
        }

        juce::ValueTree assets (assetsType);
        assets.setProperty (counted, isCounted, nullptr);
        assets.setProperty (zipped, block, nullptr);
        compiled.appendChild (assets, nullptr);
        return juce::Result::ok();
    }
}
