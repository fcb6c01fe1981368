#pragma once

#include "canvas/core/Asset.h"
#include "platform/gui-kit/SettableProperty.h"

#include <functional>
#include <vector>

namespace foleys
{
class MagicGUIBuilder;
}

namespace Quorvex::TheOrlith
{

class GuiItem;

/** One item's images by role, as the item's node chooses them.

    A set has a name ("Assets" unless given another) and roles: "NormalImageA" to
    "DisabledImageA" (flag 1: a button's off state, a slider's background), "NormalImageB" to
    "DisabledImageB" (flag 2: the on state, a slider's handle) and "Mask" (flag 4). For each
    role it keeps the asset the node chose (its property "<set name>:<role>" holds an asset
    key) and, apart, a built-in default that the owning item installs at construction. Own
    choices win over defaults. Sets are reference counted; items keep theirs in creation
    order and the first one is the item's main set. Message thread only.
*/
class AssetSet : public ReferenceCountedObject, public juce::AsyncUpdater
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AssetSet>;

    enum RoleFlags
    {
        roleA = 1,
        roleB = 2,
        roleMask = 4
    };

    static inline const juce::String defaultName { "Assets" };

    AssetSet (foleys::MagicGUIBuilder& builder, int roleFlags, const juce::String& name = defaultName);
    AssetSet (foleys::MagicGUIBuilder& builder, const juce::StringArray& roleNames,
              const juce::String& name = defaultName);
    ~AssetSet() override;

    /** Run when a role's asset changes; empty unless the owner sets it. */
    std::function<void (const juce::Identifier& role)> roleChanged;
    /** Run by the set's asynchronous update after role changes; empty unless set. */
    std::function<void()> assetsChanged;

    juce::HashMap<juce::String, AssetPtr> assets;
    juce::HashMap<juce::String, AssetPtr> defaultAssets;
    juce::StringArray roles;
    juce::StringArray roleCaptions;
    juce::WeakReference<foleys::MagicGUIBuilder> builder;
    bool inheritProperties = false;
    juce::String name;

    /** The property that chooses a role's asset: "<set name>:<role>". */
    juce::Identifier getPropertyFor (const juce::String& role) const { return name + ":" + role; }

    /** True for "<set name>:<role>" with one of the set's roles. */
    bool isAssetProperty (const juce::Identifier& property) const;

    /** Stores the asset (may be null) in the role the property names; returns the role. */
    juce::Identifier setAssetForProperty (const juce::Identifier& property, AssetPtr asset);

    /** Reads the property for the item's node and stores the registered asset it names
        (none when it names nothing); returns the role, empty for a foreign property. */
    juce::Identifier getAssetForProperty (GuiItem& item, const juce::Identifier& property);

    /** A role's asset: the own choice, else the default; null when neither. */
    AssetPtr getRoleAsset (const juce::String& role) const;

    /** The drawable of a role reference ("<role>" or "<set name>:<role>"); null for a role
        of another set or a role without drawable. The set keeps ownership. */
    const juce::Drawable* findAssetByReference (const juce::String& reference) const;

    /** The asset of the first role (own, then default). */
    AssetPtr getFirstRoleAsset() const;

    /** ("", role) for "role", (set, role) for "set:role", ("", "") otherwise. */
    static std::pair<juce::String, juce::String> splitRoleReference (const juce::String& reference);

    /** The image of a button state: Disabled before Down before Over before Normal, the B
        roles when toggled on; own choices before defaults; the Normal role of the same half
        when the state's role has none. */
    static AssetPtr getButtonImage (const AssetSet& set, bool isMouseOver, bool isMouseDown, bool toggledOn,
                                    bool isDisabled);

    /** One asset-choice inspector entry per role. */
    void addSettableProperties (std::vector<foleys::SettableProperty>& properties, const juce::ValueTree& node) const;

    void handleAsyncUpdate() override;

private:
    void addRoles (const juce::StringArray& roleNames);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AssetSet)
};

} // namespace Quorvex::TheOrlith
