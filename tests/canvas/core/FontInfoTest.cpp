/*
 * Checks how FontInfo reads font settings from an item's node, reports changes to that item, and
 * describes the settings for an editor. A test sets a property on the node and then calls update()
 * with its key, since the node here is not part of the built tree. Reading happens inside
 * update(), while the report to the item arrives later through the message loop.
 * Menu::createLambda(), which fills combo boxes, is covered at the end.
 */
#include "canvas/core/FontInfo.h"
#include "data/BuiltInData.h"

#include "support/CanvasTestSupport.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace Quorvex::TheOrlith;
using namespace QeltaTest;

namespace
{
    // The smallest item a FontInfo can belong to: it wraps no component and counts the reports it
    // gets.
    struct FontItem : GuiItem
    {
        FontItem (CanvasBuilder& b, juce::ValueTree node) : GuiItem (b, std::move (node)) {}
        juce::Component* getWrappedComponent() override { return nullptr; }
        void fontInfoChanged (FontInfo&) override { ++changes; }

        int changes = 0;
    };
}

TEST (FontInfo, ReadsItsFourKeysAndReportsOnce)
{
    CanvasFixtureBase fixture;
    auto& builder = fixture.build();
    juce::ValueTree node ("Text");
    FontItem item (builder, node);
    FontInfo info (item);

    EXPECT_FALSE (info.update ("colour")) << "not a font key";

    // The values are JUCE's justification flags: 36 is 4 + 32, centred both ways, and 18 is 2 +
    // 16, right and bottom. An unknown word such as "middle" gives 0, unlike a missing one.
    EXPECT_TRUE (info.update ("justification"));
    EXPECT_EQ (info.justification, 36) << "a missing justification is centred";
    node.setProperty ("justification", "middle", nullptr);
    info.update ("justification");
    EXPECT_EQ (info.justification, 0);
    node.setProperty ("justification", "bottom-right", nullptr);
    info.update ("justification");
    EXPECT_EQ (info.justification, 18);

    info.update ("FontSize");
    EXPECT_EQ (info.fontSize, 0.0f);
    node.setProperty ("FontSize", "24", nullptr);
    info.update ("FontSize");
    EXPECT_EQ (info.fontSize, 24.0f);

    auto regular = fixture.state.getDefaultAsset ("RobotoRegular_ttf", 0);
    // The node stores the asset's key, and update() turns it back into the asset object.
    node.setProperty ("Font", regular->getKey(), nullptr);
    info.update ("Font");
    EXPECT_EQ (info.fontAsset, regular);
    // The size set on the node, 24, wins over the 100 passed in.
    EXPECT_NEAR (info.getFont (100.0f).getHeight(), 24.0f, 0.01f);

    // Cleared before the three updates, so the count covers what the message loop delivers from
    // here on.
    item.changes = 0;
    info.update ("Font");
    info.update ("FontSize");
    info.update ("justification");
    EXPECT_TRUE (pumpMessagesUntil ([&] { return item.changes > 0; }));
    // The wait above ends at the first report; pumping on gives a second one the chance to show up
    // and fail the test.
    pumpMessages (20);
    EXPECT_EQ (item.changes, 1) << "three changes, one call";
}

TEST (FontInfo, DefaultFontEntriesAndMenus)
{
    CanvasFixtureBase fixture;
    auto& builder = fixture.build();
    // Taken from the resource itself, so the test does not depend on how keys are written.
    const auto regularKey = juce::String (Quorvex::BuiltInData::findCanvasResource ("RobotoRegular_ttf")->key);

    EXPECT_EQ (getDefaultFontAsset (fixture.state)->getKey(), regularKey);

    // Loading an empty state with this option empties the asset storage, so the next lookup cannot
    // find a registered font.
    fixture.state.loadCanvasState ({}, [] { CanvasState::LoadOptions o; o.clearAssetStorage = true; return o; }());
    EXPECT_TRUE (fixture.state.getAssetStorage().fontAssets.isEmpty());
    EXPECT_EQ (getDefaultFontAsset (fixture.state)->getKey(), regularKey) << "the built-in regular font as a last resort";

    juce::ValueTree node ("Text");
    FontItem item (builder, node);
    FontInfo info (item);
    const auto entries = info.getSettableProperties ("Font", true);
    // An assertion, because the entries are read by index up to 3 below; their order is part of
    // what is tested.
    ASSERT_EQ (entries.size(), 4u);
    EXPECT_EQ (entries[0].type, foleys::SettableProperty::FontChoice);
    EXPECT_EQ (entries[0].defaultValue.toString(), regularKey);
    EXPECT_EQ (entries[1].defaultValue.toString(), "centred");
    EXPECT_DOUBLE_EQ ((double) entries[2].defaultValue, 12.0);
    EXPECT_EQ (entries[3].name.toString(), "allCaps");

    juce::ComboBox justifications;
    entries[1].menuCreator (justifications);
    EXPECT_EQ (justifications.getNumItems(), 9);

    // ComboBox reserves ID 0 for "nothing selected", so the entry with ID 0 becomes the
    // placeholder text and two of the three remain as items.
    auto fill = Menu::createLambda ({ { "No Preference", 0 }, { "Upwards", 1 }, { "Downwards", 2 } }, 0);
    juce::ComboBox combo;
    fill (combo);
    EXPECT_EQ (combo.getNumItems(), 2);
    EXPECT_EQ (combo.getTextWhenNothingSelected(), "No Preference");
    EXPECT_TRUE ((bool) combo.getProperties()["use-selected-item-id-in-combobox-lambda"]);
}
