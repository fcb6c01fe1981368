/*
 * Raw bytes go into an Asset here, and the tests read back what it made of them: a drawing, a
 * font, a PDF or nothing, with a layout and a key computed from the bytes. Layout variants,
 * fitting into an area and the late creation of built-in typefaces build on that. The AssetSet
 * tests then store such assets under role names and check which one a button state picks and how
 * property paths lead to a role. The last test follows an asset's holder and reference counts
 * while an undo action lives and when it is dropped.
 */
#include "canvas/core/Asset.h"
#include "canvas/core/AssetSet.h"
#include "canvas/core/CanvasBuilder.h"
#include "data/BuiltInData.h"
#include "platform/TypefaceFromMemory.h"

#include "support/CanvasTestSupport.h"

#include <gtest/gtest.h>

using namespace Quorvex::TheOrlith;
using namespace QeltaTest;

namespace
{
    // The byte count leaves out the terminating null, so the block holds the characters alone and
    // its key depends on nothing else.
    juce::MemoryBlock textData (const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

    juce::MemoryBlock fontData()
    {
        // The block made from this resource is a copy, so assets built from it do not sit on the
        // program's own bytes.
        const auto* resource = Quorvex::BuiltInData::findCanvasResource ("RobotoRegular_ttf");
        return { resource->data, (size_t) resource->size };
    }
}

TEST (Asset, SvgMainColourFollowsTheHexRuleOfTheFirstFill)
{
    // The expected colours fit one rule: the hex digits after "fill:#" are put behind "ff" and the
    // whole is read as one number. "12ab34" gives ff12ab34, "abc" gives ffabc, which is
    // 0x000ffabc, and "1122zz" loses its z's and gives ff1122. Without any digits only ff remains.
    struct Case { juce::String body; juce::uint32 colour; };

    const Case cases[] =
    {
        { "<rect width=\"10\" height=\"10\" style=\"fill:#12ab34\"/>", 0xff12ab34 },             // six digits: opaque
        { "<rect width=\"10\" height=\"10\" style=\"fill:#abc;stroke:none\"/>", 0x000ffabc },   // three digits: alpha 0
        { "<rect width=\"10\" height=\"10\" fill=\"#12ab34\"/>", 0x000000ff },                   // no "fill:#": FF
        { "<rect width=\"10\" height=\"10\" style=\"fill:#1122zz\"/>", 0x00ff1122 },             // non-hex skipped
    };

    for (const auto& c : cases)
    {
        auto asset = assetFrom (svgData (10, 10, c.body));
        // The content is asserted first, so a colour is compared only for a body that was really
        // read as a drawing.
        ASSERT_TRUE (asset->hasContent()) << c.body;
        EXPECT_EQ (asset->getMainColour(), c.colour) << c.body;
    }
}

TEST (Asset, KindsLayoutsAndKeys)
{
    // layout is the stored value handed to the asset, and 0 leaves the choice to the shape of the
    // drawing: 1 for upright, 2 for wide or square. A font or PDF has no shape to judge, so its 0
    // stays 0.
    struct Case { juce::MemoryBlock data; int layout; bool drawable, font, pdf; int expectedLayout; };

    const Case cases[] =
    {
        { pngData (10, 100), 0, true, false, false, 1 },      // taller than wide
        { pngData (100, 10), 0, true, false, false, 2 },      // wider than tall
        { pngData (50, 50), 0, true, false, false, 2 },       // square
        { pngData (50, 50), 1, true, false, false, 1 },       // a stored layout stays
        { svgRectangle (10, 100), 0, true, false, false, 1 },
        { fontData(), 0, false, true, false, 0 },
        { textData ("%PDF-1.4 a document"), 0, false, false, true, 0 },
    };

    for (const auto& c : cases)
    {
        auto asset = assetFrom (c.data, "x", c.layout);
        EXPECT_EQ (asset->getDrawable() != nullptr, c.drawable);
        EXPECT_EQ (asset->isFontAsset(), c.font);
        EXPECT_EQ (asset->isPdfAsset(), c.pdf);
        EXPECT_EQ (asset->getLayout(), c.expectedLayout);
        ASSERT_TRUE (asset->hasContent());
        // The key must come from the bytes alone. The name "x" is the same in all rows and the
        // layout differs, yet computeKey, which sees neither, has to give the same result.
        EXPECT_EQ (asset->getKey(), Asset::computeKey (c.data.getData(), c.data.getSize()));
        EXPECT_EQ (asset->getKey().length(), 128);
        EXPECT_TRUE (asset->getKey().containsOnly ("0123456789abcdef"));
        ASSERT_NE (asset->getRawData(), nullptr);
        EXPECT_EQ (*asset->getRawData(), c.data);
    }

    // Bytes that hold nothing the canvas shows: no content, no key, no data.
    auto junk = assetFrom (textData ("neither an image nor a font"));
    EXPECT_FALSE (junk->hasContent());
    EXPECT_TRUE (junk->getKey().isEmpty());
    EXPECT_EQ (junk->getRawData(), nullptr);

    // Equal bytes share a key; one changed byte changes it.
    auto data = pngData (20, 20);
    // This is a second block with its own memory, so flipping a bit in it leaves data as it was.
    // The xor with 1 changes the last byte whatever its value.
    auto changed = data;
    static_cast<char*> (changed.getData())[changed.getSize() - 1] ^= 1;
    EXPECT_EQ (Asset::computeKey (data.getData(), data.getSize()), assetFrom (data)->getKey());
    EXPECT_NE (Asset::computeKey (data.getData(), data.getSize()), Asset::computeKey (changed.getData(), changed.getSize()));
}

TEST (Asset, BuiltInFontsMakeTheirTypefaceAtFirstUse)
{
    const auto data = fontData();
    const auto key = Asset::computeKey (data.getData(), data.getSize());
    // The later checks compare with this starting count, not with zero, because typefaces made by
    // earlier tests in the same process are counted too.
    const auto before = Quorvex::Platform::getNumTypefacesMadeFromMemory();

    // The key is handed in together with the bytes, and the asset must report that same key.
    // Knowing that it is a font must not need a typeface either, which the unchanged count below
    // shows.
    AssetPtr builtIn = new Asset (data.getData(), data.getSize(), "RobotoRegular_ttf", 0, true, key);
    EXPECT_TRUE (builtIn->isFontAsset());
    EXPECT_TRUE (builtIn->hasContent());
    EXPECT_EQ (builtIn->getKey(), key);
    EXPECT_EQ (Quorvex::Platform::getNumTypefacesMadeFromMemory(), before) << "no typeface before the font is used";

    // Made once, the same typeface a font read from a file has.
    const auto& font = builtIn->getFont();
    EXPECT_EQ (Quorvex::Platform::getNumTypefacesMadeFromMemory(), before + 1);
    // The result is dropped on purpose: only the count matters, and it must stay at one more than
    // before.
    builtIn->getFont();
    EXPECT_EQ (Quorvex::Platform::getNumTypefacesMadeFromMemory(), before + 1);

    // The two fonts come from separate assets, so they are compared by typeface name and by the
    // measured width of one string, not by pointer.
    auto fromFile = assetFrom (data);
    ASSERT_NE (font.getTypefacePtr(), nullptr);
    EXPECT_EQ (font.getTypefaceName(), fromFile->getFont().getTypefaceName());
    EXPECT_EQ (font.getTypefacePtr()->getStringWidth ("Qelta"), fromFile->getFont().getTypefacePtr()->getStringWidth ("Qelta"));

    // A layout variant shares the font.
    EXPECT_EQ (builtIn->withVerticalLayout()->getFont().getTypefacePtr(), font.getTypefacePtr());

    // Built-in bytes that are no font are read as they are.
    const auto png = pngData (8, 8);
    // The key "k" is not computed from the bytes. That does no harm here, as this case looks only
    // at the kind the asset takes on.
    AssetPtr image = new Asset (png.getData(), png.getSize(), "image", 0, true, "k");
    EXPECT_FALSE (image->isFontAsset());
    EXPECT_NE (image->getDrawable(), nullptr);
}

TEST (Asset, TransparentCornersOfSvgOutlines)
{
    EXPECT_FALSE (assetFrom (svgRectangle (40, 40))->hasTransparentCorners());
    // A circle of radius 20 in a 40 by 40 drawing touches each edge at its middle and leaves all
    // four corners uncovered.
    EXPECT_TRUE (assetFrom (svgData (40, 40, "<circle cx=\"20\" cy=\"20\" r=\"20\" style=\"fill:#ffffff\"/>"))->hasTransparentCorners());
}

TEST (Asset, LayoutVariantsTurnTheDrawing)
{
    // A square drawing without a stored layout gets layout 2, so asking for the horizontal variant
    // has nothing to turn and returns the same object.
    auto square = assetFrom (pngData (30, 30));
    EXPECT_EQ (square->withHorizontalLayout().get(), square.get()) << "a layout-2 asset is its own horizontal variant";

    auto tall = assetFrom (svgRectangle (10, 100));
    auto turned = tall->withHorizontalLayout();
    ASSERT_NE (turned.get(), tall.get());
    EXPECT_EQ (turned->getLayout(), 2);
    // A quarter turn makes 100 by 10 out of 10 by 100, but a turn about the origin alone would
    // also move the drawing away from it. The check of x shows that the transform shifts it back.
    // The tolerance allows for rounding in the rotation.
    const auto bounds = turned->getTransformedBounds();
    EXPECT_NEAR (bounds.getWidth(), 100.0f, 0.01f);
    EXPECT_NEAR (bounds.getHeight(), 10.0f, 0.01f);
    EXPECT_NEAR (bounds.getX(), 0.0f, 0.01f);
    EXPECT_EQ (turned->getNumUndoHolders(), 0);

    // A wide drawing turned upright: a quarter turn the other way, moved down by its width.
    auto wide = assetFrom (svgRectangle (100, 10));
    auto upright = wide->withVerticalLayout();
    EXPECT_EQ (upright->getLayout(), 1);
    EXPECT_NEAR (upright->getTransformedBounds().getWidth(), 10.0f, 0.01f);
    EXPECT_NEAR (upright->getTransformedBounds().getHeight(), 100.0f, 0.01f);
    EXPECT_NEAR (upright->getTransformedBounds().getY(), 0.0f, 0.01f);
    EXPECT_EQ (wide->withHorizontalLayout().get(), wide.get());
    auto font = assetFrom (fontData());
    auto fontVariant = font->withHorizontalLayout();
    EXPECT_EQ (fontVariant->getLayout(), 2);
    // A font has no drawing to turn, so its variant changes only the layout number: the transform
    // stays the identity and the bounds have no width.
    EXPECT_TRUE (fontVariant->getTransform().isIdentity());
    EXPECT_FALSE (fontVariant->getTransformedBounds().getWidth() > 0.0f);
}

TEST (Asset, DrawFitsTheDrawingIntoTheAreaCentred)
{
    auto asset = assetFrom (pngData (50, 50, juce::Colours::blue));
    juce::Image image (juce::Image::ARGB, 200, 100, true);

    {
        // The inner scope ends the graphics context before the pixels are read, so that all
        // drawing has reached the image. The scale is the smaller of 200 / 50 and 100 / 50, which
        // is 2.
        juce::Graphics g (image);
        asset->draw (g, { 0.0f, 0.0f, 200.0f, 100.0f });
    }

    // 100 x 100, centred horizontally: columns 50 to 149.
    EXPECT_EQ (image.getPixelAt (100, 50), juce::Colours::blue);
    // The sample points keep about five pixels away from the edges at 50 and 150, so smoothing
    // along an edge cannot disturb the result.
    EXPECT_EQ (image.getPixelAt (55, 5), juce::Colours::blue);
    EXPECT_EQ (image.getPixelAt (144, 95), juce::Colours::blue);
    EXPECT_TRUE (image.getPixelAt (45, 50).isTransparent());
    EXPECT_TRUE (image.getPixelAt (155, 50).isTransparent());

    // Nothing in an empty area.
    juce::Image untouched (juce::Image::ARGB, 10, 10, true);
    juce::Graphics g (untouched);
    // A width of 0 is enough to make the area empty, even though its height is 10.
    asset->draw (g, { 0.0f, 0.0f, 0.0f, 10.0f });
    EXPECT_TRUE (untouched.getPixelAt (5, 5).isTransparent());
}

TEST (AssetSet, ButtonImagesByStateOwnBeforeDefault)
{
    CanvasFixtureBase fixture;
    auto& builder = fixture.build();

    AssetSet set (builder, AssetSet::roleA | AssetSet::roleB);
    auto normalB = assetFrom (svgRectangle (4, 4, "#0000ff"), "normalB");
    auto overA = assetFrom (svgRectangle (4, 4, "#00ff00"), "overA");
    auto normalA = assetFrom (svgRectangle (4, 4, "#ff0000"), "normalA");

    // So far the set holds just this one default. The on state looks among the B roles and finds
    // it as a fallback, while the off state must not borrow it from the other half.
    set.defaultAssets.set ("NormalImageB", normalB);
    EXPECT_EQ (AssetSet::getButtonImage (set, false, false, true, true), normalB) << "disabled falls back to Normal of its half";
    EXPECT_EQ (AssetSet::getButtonImage (set, false, false, false, false), nullptr) << "no A role anywhere";

    set.setAssetForProperty ("Assets:OverImageA", overA);
    set.defaultAssets.set ("NormalImageA", normalA);

    struct Case { bool over, down, on, disabled; AssetPtr expected; };
    // The state picks one role first, and only a missing image leads on to Normal of the same
    // half. In the second row DownImageA is missing, so normalA is expected and not overA,
    // although the mouse is over the button. In the last row OverImageB is missing, which leads to
    // normalB.
    const Case cases[] =
    {
        { true, false, false, false, overA },
        { true, true, false, false, normalA },     // down wins over over; no DownImageA
        { true, false, false, true, normalA },     // disabled wins
        { false, false, false, false, normalA },
        { true, false, true, false, normalB },
    };

    for (const auto& c : cases)
        EXPECT_EQ (AssetSet::getButtonImage (set, c.over, c.down, c.on, c.disabled), c.expected);
}

TEST (AssetSet, RolesPropertiesAndReferences)
{
    CanvasFixtureBase fixture;
    auto& builder = fixture.build();

    // The number is a set of bits: 3 stands for the eight button roles of both halves and 4 for
    // Mask, so 7 gives all nine.
    AssetSet all (builder, 7);
    EXPECT_EQ (all.roles, juce::StringArray ({ "NormalImageA", "OverImageA", "DownImageA", "DisabledImageA", "NormalImageB",
                                               "OverImageB", "DownImageB", "DisabledImageB", "Mask" }));
    EXPECT_EQ (AssetSet (builder, 4).roles, juce::StringArray ({ "Mask" }));

    AssetSet buttons (builder, 3);
    EXPECT_FALSE (buttons.isAssetProperty ("Assets:Mask"));
    EXPECT_TRUE (buttons.isAssetProperty ("Assets:OverImageB"));

    // The third argument replaces the "Assets" prefix, which lets two sets with the same roles be
    // told apart by their property names.
    AssetSet rotary (builder, 7, "Assets Rotary"), linear (builder, 7, "Assets Linear");
    EXPECT_TRUE (rotary.isAssetProperty ("Assets Rotary:Mask"));
    EXPECT_FALSE (linear.isAssetProperty ("Assets Rotary:Mask"));

    auto asset = assetFrom (svgRectangle (4, 4));
    int changes = 0;
    buttons.roleChanged = [&] (const juce::Identifier&) { ++changes; };
    buttons.setAssetForProperty ("Assets:NormalImageB", asset);
    buttons.setAssetForProperty ("Assets:NormalImageB", asset);
    EXPECT_EQ (changes, 1) << "storing the same asset twice changes nothing";
    buttons.roleChanged = nullptr; // the set outlives the counter its function refers to

    // A reference may be the bare role or carry the prefix of the set; a foreign prefix finds
    // nothing. A reference with three parts splits into two empty strings.
    EXPECT_EQ (buttons.findAssetByReference ("NormalImageB"), asset->getDrawable());
    EXPECT_EQ (buttons.findAssetByReference ("Assets:NormalImageB"), asset->getDrawable());
    EXPECT_EQ (buttons.findAssetByReference ("Other:NormalImageB"), nullptr);
    EXPECT_EQ (AssetSet::splitRoleReference ("a:b:c"), std::make_pair (juce::String(), juce::String()));

    // The inspector entries: flag words 3 for Normal roles, 2 for the others; 4 added when inherited.
    buttons.roleCaptions.addArray (Quorvex::Ids::Assets::offRoles);
    buttons.roleCaptions.addArray (Quorvex::Ids::Assets::onRoles);
    std::vector<foleys::SettableProperty> entries;
    buttons.addSettableProperties (entries, {});
    ASSERT_EQ (entries.size(), 8u);
    const int expected[] = { 3, 2, 2, 2, 3, 2, 2, 2 };

    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ (entries[i].flags, expected[i]) << i;

    EXPECT_EQ (entries[0].name.toString(), "Assets:NormalImageA");
    EXPECT_EQ (entries[4].caption, "On");

    buttons.inheritProperties = true;
    // The list is emptied first so that indexes 0 and 1 belong to the second run. Their flags
    // become 3 + 4 = 7 and 2 + 4 = 6.
    entries.clear();
    buttons.addSettableProperties (entries, {});
    EXPECT_EQ (entries[0].flags, 7);
    EXPECT_EQ (entries[1].flags, 6);
}

TEST (Asset, UndoActionsHoldAssetsAndLeaveTheirListsWhenDropped)
{
    // An action that changes nothing. Both methods must return true, because the undo manager
    // discards an action that reports failure.
    struct Hold : Asset::UndoableAction
    {
        bool perform() override { return true; }
        bool undo() override { return true; }
    };

    auto asset = assetFrom (pngData (4, 4));

    {
        juce::UndoManager undo;
        // The undo manager takes ownership in perform and deletes the action later, so the test
        // never does. Holding the same asset twice still gives one entry: the two references are
        // the local pointer and the action.
        auto* action = new Hold();
        action->hold (asset);
        action->hold (asset);
        undo.perform (action);
        EXPECT_EQ (asset->getNumUndoHolders(), 1);
        EXPECT_EQ (asset->getReferenceCount(), 2);

        undo.undo();
        undo.redo();
        EXPECT_EQ (asset->getNumUndoHolders(), 1) << "undo and redo keep one entry";

        undo.clearUndoHistory();
        EXPECT_EQ (asset->getNumUndoHolders(), 0);
        EXPECT_EQ (asset->getReferenceCount(), 1);
    }
}
