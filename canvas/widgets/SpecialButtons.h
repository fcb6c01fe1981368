#pragma once

#include "canvas/widgets/ButtonComponent.h"

namespace Quorvex::TheOrlith
{

/** Wraps an item node into a new "ItemGroup" with an optional "NameLabel" above it
    (withNameLabel > 0) and an optional "ValueBox" (valueBoxKind 1) or
    "MeterValueBoxDisplay" (any other kind above 0) below it, all tied by one fresh group
    identifier, which is also the group's and the item's "Uuid". The item is changed. */
juce::ValueTree createItemGroupTemplateNode (juce::ValueTree& item, int withNameLabel, int valueBoxKind);

/** Node type "ManualButton": a push button that opens the PDF asset its "Manual" names.
    A click writes the document to a new, uniquely named file of the user's temporary
    folder and opens that file with the system's default application. */
class ManualButtonComponent : public ButtonComponentBase
{
public:
    ManualButtonComponent (CanvasBuilder& builder, juce::ValueTree node);

    std::vector<foleys::SettableProperty> getSettableProperties() const override;
    void update (const juce::Identifier& property) override;
    juce::Array<AssetPtr> getAssets (bool includeChildren) const override;
    void updateButtonText() override;
    bool getDefaultDrawText() const override { return true; }
    void buttonClicked (juce::Button* clicked) override;

    /** Writes the manual to a new file and opens it; the file written, or none when nothing
        was opened. */
    juce::File openManual();

    /** Opens a written file; the system's default application unless a test replaces it. */
    static std::function<bool (const juce::File&)>& fileOpener();

    AssetPtr getManualAsset() const { return manualAsset; }

private:
    AssetPtr manualAsset;
};

/** Node type "GuiButtonComponent": toggles "GuiItemState" ("On" or "Off") of its own node,
    which the visibility rules of other items read. */
class GuiButtonComponent : public ButtonComponentBase
{
public:
    using ButtonComponentBase::ButtonComponentBase;

    std::vector<foleys::SettableProperty> getSettableProperties() const override;
    void update (const juce::Identifier& property) override;
    void updateButtonText() override;
    void buttonClicked (juce::Button* clicked) override;
};

/** Node type "QuorvexUrlButton": a push button that opens a page below the maker's web
    address; "Url" is the path, "ShowUrlText" shows the address as the button's text. */
class QuorvexUrlButtonComponent : public ButtonComponentBase
{
public:
    QuorvexUrlButtonComponent (CanvasBuilder& builder, juce::ValueTree node);

    std::vector<foleys::SettableProperty> getSettableProperties() const override;
    std::function<juce::ValueTree()> createTemplateNodeLambda (const juce::String& type) const override;
    void update (const juce::Identifier& property) override;
    void updateButtonText() override;
    bool supportsDrawText() const override { return false; }
    void buttonClicked (juce::Button* clicked) override;

    /** The address a "Url" value opens: the base address and the path, its leading slashes
        removed and every character outside letters, digits, "-._~/" percent-encoded. The
        "Url" comes with the canvas (which a host project or a dropped file may bring), and
        JUCE hands the address to a shell to open it: nothing in it may reach that shell as
        a command (a query text is encoded too). */
    static juce::String addressFor (const juce::String& url);

    static const juce::String baseAddress;

    /** Opens an address; the default browser unless a test replaces it. */
    static std::function<bool (const juce::URL&)>& browserLauncher();
};

/** Node type "BypassButton": a button item whose template is an item group of a name label
    and the button, bound to "bypass". */
class BypassButtonComponent : public ButtonComponentBase
{
public:
    using ButtonComponentBase::ButtonComponentBase;
    std::function<juce::ValueTree()> createTemplateNodeLambda (const juce::String& type) const override;
};

} // namespace Quorvex::TheOrlith
