/*
 * Implements buttons that act on their own node or on the outside world: opening a PDF manual,
 * toggling a GUI state, launching a web page and bypassing. Each adapts the common button base by
 * replacing some of its property listing, update handling, text and click reaction. Properties
 * arrive through update(), which keeps what a button handles itself and passes the rest to the
 * base. A click then reads the stored asset, toggle state or node property.
 * createItemGroupTemplateNode() is separate from the buttons' run-time work and builds the node
 * tree for a new item with optional label and value box.
 */
#include "canvas/widgets/SpecialButtons.h"

#include "canvas/core/CanvasBuilder.h"
#include "canvas/core/CanvasIds.h"
#include "core/Identifiers.h"
#include "platform/gui-kit/KitIds.h"

#if JUCE_LINUX || JUCE_MAC
#include <sys/stat.h>
#endif

namespace Quorvex::TheOrlith
{

namespace
{
    using Property = foleys::SettableProperty;
    namespace Roles = Ids::Assets;


    // Overwrites the caller's pointer with a new set that has A roles only, so a caller that still
    // needs the old set must deal with it beforehand.
    void replaceWithAOnlySet (ButtonComponentBase& item, AssetSet::Ptr& set, CanvasState& state, const char* normal,
                              const char* over, const char* down)
    {
        set = item.createAssetSet (AssetSet::roleA);
        setDefaultAssets (
            *set, state, { { Roles::normalImageA, normal }, { Roles::overImageA, over }, { Roles::downImageA, down } });
    }

    juce::String withoutLeadingSlashes (juce::String text)
    {
        // A loop, not a single test, so "//docs" becomes "docs". The base address already ends
        // with a slash, and a second one would otherwise follow it.
        while (text.startsWithChar ('/'))
            text = text.substring (1);

        return text;
    }

    juce::String percentEncoded (const juce::String& text)
    {
        // Works on the UTF-8 bytes, not on characters: a space becomes "%20" and "é", two bytes
        // long, becomes "%C3%A9". Slashes stay so that paths keep their shape. A "%" turns into
        // "%25", so text that is already encoded gets encoded twice, and "?" or "#" end up as part
        // of the path.
        juce::String result;
        const auto* utf8 = text.toRawUTF8();

        for (size_t i = 0; utf8[i] != 0; ++i)
        {
            const auto c = (unsigned char) utf8[i];

            // The limit of 0x80 keeps the test to ASCII, whatever the letter test says about the
            // bytes of a multi-byte character.
            if (juce::CharacterFunctions::isLetterOrDigit ((char) c) && c < 0x80)
                result += (char) c;
            else if (c == '-' || c == '.' || c == '_' || c == '~' || c == '/')
                result += (char) c;
            else
                result += "%" + juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
        }

        return result;
    }
}

//==============================================================================
juce::ValueTree createItemGroupTemplateNode (juce::ValueTree& item, int withNameLabel, int valueBoxKind)
{
    // One new id ties the group together: every node in it carries the id as its group identifier,
    // and the group and the item also use it as their own uuid.
    const auto id = juce::Uuid().toString();
    const auto p = item.getProperty (foleys::IDs::parameter).toString();
    const auto c = item.getProperty (Ids::Binding::connectedValue).toString();

    item.setProperty (Ids::Canvas::itemGroupIdentifier, id, nullptr);
    item.setProperty (Ids::Canvas::itemUuid, id, nullptr);

    juce::ValueTree group (foleys::IDs::itemGroup);
    group.setProperty (Ids::Canvas::itemGroupIdentifier, id, nullptr);
    group.setProperty (Ids::Canvas::itemUuid, id, nullptr);
    group.setProperty (foleys::IDs::customNodeName, item.getType().toString(), nullptr);

    // An empty binding is not written, so the key is absent rather than present with empty text.
    if (p.isNotEmpty())
        group.setProperty (foleys::IDs::parameter, p, nullptr);

    group.setProperty (foleys::IDs::visibility, juce::var(), nullptr);

    if (c.isNotEmpty())
        group.setProperty (Ids::Binding::connectedValue, c, nullptr);

    // Builds a label or value box that follows the same parameter as the item. It takes over the
    // version and the group id but no uuid and no connected value.
    auto companion = [&] (const juce::Identifier& type) {
        juce::ValueTree node (type);

        if (item.hasProperty (foleys::IDs::versionAdded))
            node.setProperty (foleys::IDs::versionAdded, item.getProperty (foleys::IDs::versionAdded), nullptr);

        node.setProperty (Ids::Canvas::itemGroupIdentifier, id, nullptr);

        if (p.isNotEmpty())
            node.setProperty (foleys::IDs::parameter, p, nullptr);

        return node;
    };

    // The parts are stacked from the top. With label and value box, the label takes 0 to 50, the
    // item 50 to 150 and the box 150 to 200, so the group is 200 high; the item alone gives 100.
    int y = 0;

    if (withNameLabel > 0)
    {
        auto label = companion (Ids::ItemTypes::nameLabel);
        group.appendChild (label, nullptr);
        label.setProperty (foleys::IDs::posWidth, 100, nullptr)
            .setProperty (foleys::IDs::posHeight, 50, nullptr)
            .setProperty (foleys::IDs::posX, 0, nullptr)
            .setProperty (foleys::IDs::posY, 0, nullptr);
        y = 50;
    }

    item.setProperty (foleys::IDs::posWidth, 100, nullptr)
        .setProperty (foleys::IDs::posHeight, 100, nullptr)
        .setProperty (foleys::IDs::posX, 0, nullptr)
        .setProperty (foleys::IDs::posY, y, nullptr);
    // A ValueTree is a handle to shared data, so the caller's item itself becomes the child, not a
    // copy. It must not belong to another parent at this point.
    group.appendChild (item, nullptr);

    auto height = y + 100;

    if (valueBoxKind > 0)
    {
        // Kind 1 is the value box; any other positive kind gives the meter display.
        auto box = companion (valueBoxKind == 1 ? Ids::ItemTypes::valueBox : Ids::ItemTypes::meterValueBoxDisplay);
        box.setProperty (foleys::IDs::posWidth, 100, nullptr)
            .setProperty (foleys::IDs::posHeight, 50, nullptr)
            .setProperty (foleys::IDs::posX, 0, nullptr)
            .setProperty (foleys::IDs::posY, y + 100, nullptr);
        group.appendChild (box, nullptr);
        height = y + 150;
    }

    group.setProperty (foleys::IDs::posWidth, 100, nullptr).setProperty (foleys::IDs::posHeight, height, nullptr);
    return group;
}

//==============================================================================
ManualButtonComponent::ManualButtonComponent (CanvasBuilder& b, juce::ValueTree node)
    : ButtonComponentBase (b, std::move (node))
{
    // A click opens the manual and leaves no on/off state behind.
    button.setClickingTogglesState (false);
    // The old set has to leave the list while assetSet still points to it; after the next call the
    // pointer names the new set and the old one could no longer be found this way.
    assetSets.removeFirstMatchingValue (assetSet);
    replaceWithAOnlySet (*this, assetSet, getCanvasState(), "ListButton_Default_Off_Normal_svg",
                         "ListButton_Default_Off_Hover_svg", "ListButton_Default_Off_Click_svg");
    // The sets have just been exchanged, so the images are taken again from the new one.
    updateButtonImages();
}

std::vector<foleys::SettableProperty> ManualButtonComponent::getSettableProperties() const
{
    auto properties = ButtonComponentBase::getSettableProperties();
    auto manual = Property::make (configNode, Ids::WebLink::manual, Property::AssetFile, {}, "Manual", "Manual");
    manual.filePatterns = { "*.pdf" };
    properties.push_back (manual);
    return properties;
}

void ManualButtonComponent::update (const juce::Identifier& property)
{
    if (property == Ids::WebLink::manual)
        manualAsset = getOrCreateAsset (getStyleProperty (property, false));
    else
        ButtonComponentBase::update (property);
}

juce::Array<AssetPtr> ManualButtonComponent::getAssets (bool includeChildren) const
{
    auto assets = GuiItem::getAssets (includeChildren);

    // The PDF is not part of an image set, so it is added here for callers that collect the item's
    // assets.
    if (manualAsset != nullptr)
        assets.add (manualAsset);

    return assets;
}

void ManualButtonComponent::updateButtonText()
{
    const auto text =
        (bool) getStyleProperty (CanvasIds::drawText, inheritsProperties()) ? juce::String ("Manual") : juce::String();

    // Comparing first avoids a repaint when the text stays the same.
    if (text != button.getButtonText())
    {
        button.setButtonText (text);
        button.repaint();
    }
}

std::function<bool (const juce::File&)>& ManualButtonComponent::fileOpener()
{
    // The static is handed out by reference, so assigning to it replaces the opener for all manual
    // buttons. It must not be left empty, because calling an empty std::function throws.
    static std::function<bool (const juce::File&)> opener = [] (const juce::File& file) {
        return file.startAsProcess();
    };
    return opener;
}

// Writes the asset's bytes to a new file and passes that to the opener. An empty File means that
// nothing was opened; a returned file says only that the data was written, since the opener's
// result is not looked at.
juce::File ManualButtonComponent::openManual()
{
    if (manualAsset == nullptr || ! manualAsset->isPdfAsset() || manualAsset->getRawData() == nullptr)
        return {};

    // A folder of the user's own (not readable by others) with a new file of a random name:
    // nothing another user placed in a shared temporary folder is ever opened.
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Qelta Manuals");

    // An existing folder counts as success, so only a folder that cannot be made ends here.
    if (! folder.createDirectory())
        return {};

#if JUCE_LINUX || JUCE_MAC
    ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
#endif

    // The name has to be unused, because a FileOutputStream appends to a file that already exists.
    // The file is not deleted after success: the viewer is a separate process and may read it
    // after this call has returned.
    const auto file = folder.getNonexistentChildFile ("manual-" + juce::Uuid().toString(), ".pdf", false);
    const auto& data = *manualAsset->getRawData();

    {
        // The inner block closes the stream before the size is checked and the file is handed on.
        juce::FileOutputStream out (file, 16384);

        if (! out.openedOk() || ! out.write (data.getData(), data.getSize()))
        {
            file.deleteFile();
            return {};
        }

        // Up to 16384 bytes can still wait in the stream's buffer. Flushing first lets the status
        // report a failure in writing them, such as a full disk.
        out.flush();

        if (out.getStatus().failed())
        {
            file.deleteFile();
            return {};
        }
    }

    // A length that differs from the asset's means an incomplete file, which is not opened.
    if (file.getSize() != (juce::int64) data.getSize())
        return {};

    fileOpener() (file);
    return file;
}

void ManualButtonComponent::buttonClicked (juce::Button* clicked)
{
    if (clicked == &button)
        openManual();
}

//==============================================================================
std::vector<foleys::SettableProperty> GuiButtonComponent::getSettableProperties() const
{
    // The list starts empty instead of with the base class's entries, so the parameter appears
    // here as plain text.
    std::vector<foleys::SettableProperty> properties;
    properties.push_back (
        Property::make (configNode, Ids::Visibility::guiItemAvailableStates, Property::MultiList, "On;Off"));
    properties.push_back (Property::make (configNode, Ids::Visibility::guiItemState, Property::Text, "Off"));
    properties.push_back (Property::make (configNode, foleys::IDs::parameter, Property::Text, ""));
    addButtonProperties (properties, true, true);
    return properties;
}

void GuiButtonComponent::update (const juce::Identifier& property)
{
    if (property == Ids::Visibility::guiItemState)
    {
        // Case does not matter, and any state other than "on" shows the button as off.
        const auto state = getStyleProperty (property, false).toString().toLowerCase();
        // Without a notification, the change does not come back as a click that would write the
        // state to the node again.
        button.setToggleState (state == "on", juce::dontSendNotification);
        updateButtonText();
    }
    else
    {
        ButtonComponentBase::update (property);
    }
}

void GuiButtonComponent::updateButtonText()
{
    // The text is the state as the node spells it, not the lower-case form used for the comparison
    // in update().
    const auto text = (bool) getStyleProperty (CanvasIds::drawText, inheritsProperties())
                        ? configNode.getProperty (Ids::Visibility::guiItemState).toString()
                        : juce::String();

    if (text != button.getButtonText())
    {
        button.setButtonText (text);
        button.repaint();
    }
}

void GuiButtonComponent::buttonClicked (juce::Button* clicked)
{
    // The spelling matches the listed states "On;Off", which matters to readers that compare
    // case-sensitively: an image mapped to this node shows slot 0 for "On" and slot 1 for "Off".
    // Passing no undo manager keeps clicks out of the undo history.
    if (clicked == &button)
        configNode.setProperty (Ids::Visibility::guiItemState, button.getToggleState() ? "On" : "Off", nullptr);
}

//==============================================================================
const juce::String QuorvexUrlButtonComponent::baseAddress { "https://tembrel.audio/" };

QuorvexUrlButtonComponent::QuorvexUrlButtonComponent (CanvasBuilder& b, juce::ValueTree node)
    : ButtonComponentBase (b, std::move (node))
{
    button.setClickingTogglesState (false);
    replaceWithAOnlySet (*this, assetSet, getCanvasState(), "QuorvexUrlButton_Default_Normal_svg",
                         "QuorvexUrlButton_Default_Hover_svg", "QuorvexUrlButton_Default_Click_svg");

    // The link's text is opaque white unless its node says otherwise (other buttons: 80 %).
    registerColour (CanvasIds::textColourOff, juce::DrawableButton::textColourId, "Text Colour", juce::Colours::white,
                    "Text");
    updateButtonImages();
    // Calls made while the base constructor runs cannot reach this class's updateButtonText(), so
    // the first text is set here.
    updateButtonText();
}

std::function<juce::ValueTree()> QuorvexUrlButtonComponent::createTemplateNodeLambda (const juce::String&) const
{
    return [] {
        // A single node without a group around it, unlike the bypass button's template.
        juce::ValueTree node (Ids::ItemTypes::quorvexUrlButton);
        node.setProperty (foleys::IDs::posX, 0, nullptr)
            .setProperty (foleys::IDs::posY, 0, nullptr)
            .setProperty (foleys::IDs::posWidth, 200, nullptr)
            .setProperty (foleys::IDs::posHeight, 50, nullptr);
        return node;
    };
}

std::vector<foleys::SettableProperty> QuorvexUrlButtonComponent::getSettableProperties() const
{
    std::vector<foleys::SettableProperty> properties;
    addButtonProperties (properties, true, false);

    // The scheme is cut off for display only; addressFor() uses the whole base address.
    const auto shownAddress = baseAddress.fromFirstOccurrenceOf ("://", false, false);
    properties.push_back (Property::make (configNode, Ids::WebLink::url, Property::Text, {}, "URL", shownAddress));
    properties.push_back (
        Property::make (configNode, Ids::WebLink::showUrlText, Property::Toggle, true, "URL", "Show URL Text"));

    const bool showsUrl = (bool) configNode.getProperty (Ids::WebLink::showUrlText, true);

    // The free text is used only while the URL text is off, so a placed button that shows its URL
    // does not list it. A node without a parent lists it either way, as does one whose properties
    // are all being applied.
    if (! (configNode.getParent().isValid() && ! isApplyingAllProperties() && showsUrl))
        properties.push_back (Property::make (configNode, Ids::TextStyle::text, Property::Text, {}, "Text", "Text"));

    // Runs after the entries have been added, because it changes the default of one that
    // addButtonProperties() supplies.
    for (auto& entry : properties)
        if (entry.name == Ids::TextStyle::fontSize)
            entry.defaultValue = 0.2;

    return properties;
}

void QuorvexUrlButtonComponent::update (const juce::Identifier& property)
{
    // These three keys affect the caption only; the address itself is put together at the moment
    // of the click.
    if (property == Ids::WebLink::url || property == Ids::WebLink::showUrlText || property == Ids::TextStyle::text)
        updateButtonText();
    else
        ButtonComponentBase::update (property);
}

void QuorvexUrlButtonComponent::updateButtonText()
{
    juce::String text;

    // The caption shows the path unencoded: for "/docs/a b" it ends in "docs/a b", while the
    // opened address ends in "docs/a%20b".
    if ((bool) configNode.getProperty (Ids::WebLink::showUrlText, true))
        text = baseAddress.fromFirstOccurrenceOf ("://", false, false)
             + withoutLeadingSlashes (getStyleProperty (Ids::WebLink::url, false).toString());
    else
        text = getStyleProperty (Ids::TextStyle::text, false).toString();

    if (text != button.getButtonText())
    {
        button.setButtonText (text);
        button.repaint();
    }

    // Outside the comparison, so the font is applied even when the text has not changed.
    applyFont();
}

juce::String QuorvexUrlButtonComponent::addressFor (const juce::String& url)
{
    // The node's text can only extend the path behind the fixed base address: a colon is encoded
    // and leading slashes are dropped, so a complete address typed there does not replace the
    // host.
    return baseAddress + percentEncoded (withoutLeadingSlashes (url));
}

std::function<bool (const juce::URL&)>& QuorvexUrlButtonComponent::browserLauncher()
{
    // Replaceable in the same way as the manual button's opener, and likewise must not be empty.
    static std::function<bool (const juce::URL&)> launcher = [] (const juce::URL& url) {
        return url.launchInDefaultBrowser();
    };
    return launcher;
}

void QuorvexUrlButtonComponent::buttonClicked (juce::Button* clicked)
{
    if (clicked == &button)
        browserLauncher() (juce::URL (addressFor (getStyleProperty (Ids::WebLink::url, false).toString())));
}

//==============================================================================
std::function<juce::ValueTree()> BypassButtonComponent::createTemplateNodeLambda (const juce::String&) const
{
    return [] {
        juce::ValueTree node (Ids::ItemTypes::bypassButton);
        node.setProperty (foleys::IDs::parameter, "bypass", nullptr);
        // A name label and no value box: the button sits at y = 50 below the label, and the group
        // is 150 high.
        return createItemGroupTemplateNode (node, 1, 0);
    };
}

} // namespace Quorvex::TheOrlith
