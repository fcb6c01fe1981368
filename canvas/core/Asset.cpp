/*
 * Turns the bytes of one file into a drawable, a typeface or a PDF marker, and keeps those bytes
 * together with their key. The constructors that take bytes and createBuiltIn() all end in
 * build(), which tries a picture first, derives colour, corners and layout from it, tries a
 * typeface or PDF only if there is no picture, and stores key and data last. Built-in fonts skip
 * decoding there, and getFont() makes their typeface later from the stored bytes. A layout variant
 * is a copy with another transform, which drawing and bounds apply. Undo actions own their assets,
 * while assets refer back to them weakly under a lock.
 */
#include "canvas/core/Asset.h"
#include "canvas/core/CanvasDataSafety.h"
#include "platform/TypefaceFromMemory.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cstring>

namespace Quorvex::TheOrlith
{

namespace
{
    /** Whether the bytes begin with the tag of a TrueType or OpenType font file (or collection). */
    bool startsLikeFontFile (const void* bytes, size_t size)
    {
        // Keeps the four-byte comparison below inside the buffer; shorter input counts as no font.
        if (size < 12)
            return false;

        // The tags have no terminating zero and one contains zero bytes, so they must be compared
        // with memcmp, not as strings.
        static constexpr char tags[][4] = {
            { 0, 1, 0, 0 }, { 'O', 'T', 'T', 'O' }, { 't', 'r', 'u', 'e' }, { 't', 't', 'c', 'f' }
        };

        for (const auto& tag : tags)
            if (std::memcmp (bytes, tag, 4) == 0)
                return true;

        return false;
    }
}

//==============================================================================
Asset::TempData::TempData (const void* source, size_t size) : block (source, size)
{
    // Points into the block's own copy, so the source may go away once the constructor returns.
    bytes = block.getData();
    numBytes = block.getSize();
}

Asset::TempData* Asset::TempData::referringTo (const void* source, size_t size)
{
    // The block stays empty until getBlock() is called. The caller must put the new object into a
    // counted pointer, as build() does.
    auto* data = new TempData();
    data->bytes = source;
    data->numBytes = size;
    data->refersToBuiltIn = true;
    return data;
}

const juce::MemoryBlock& Asset::TempData::getBlock() const
{
    // Threads that arrive together wait for a single copy. The bytes pointer keeps referring to
    // the built-in data, so pointers from getBytes() stay valid.
    if (refersToBuiltIn)
        std::call_once (blockMade, [this] { block.replaceAll (bytes, numBytes); });

    return block;
}

//==============================================================================
Asset::UndoableAction::~UndoableAction()
{
    // Must run before the weak references are cleared: afterwards get() would return null and this
    // action's entry could no longer be found.
    for (auto& asset : heldAssets)
    {
        const juce::ScopedLock sl (asset->undoHoldersLock);
        auto& holders = asset->undoHolders;

        for (int i = 0; i < holders.size(); ++i)
        {
            if (holders.getReference (i).get() == this)
            {
                // One removal is enough because hold() enters an action at most once per asset.
                holders.remove (i);
                break;
            }
        }

        holders.minimiseStorageOverheads();
    }

    masterReference.clear();

    // This may release the last reference and destroy an asset, so it happens after the loop above
    // has let go of each asset's lock. Going backwards means no element has to move.
    for (int i = heldAssets.size(); --i >= 0;)
        heldAssets.remove (i);
}

void Asset::UndoableAction::hold (const Ptr& asset)
{
    if (asset == nullptr)
        return;

    if (! heldAssets.contains (asset))
        heldAssets.add (asset);

    // The lock covers the asset's list only; heldAssets belongs to this action and is changed
    // without it.
    const juce::ScopedLock sl (asset->undoHoldersLock);

    for (auto& holder : asset->undoHolders)
        if (holder.get() == this)
            return;

    asset->undoHolders.add (this);
}

//==============================================================================
Asset::Asset (const void* bytes, size_t size, const juce::String& nameToUse, int layoutToUse, bool isDefaultAsset)
    : layout (layoutToUse),
      name (nameToUse),
      isDefault (isDefaultAsset)
{
    // A null key makes build() compute the digest from the bytes.
    build (bytes, size, nullptr);
}

Asset::Asset (const void* bytes, size_t size, const juce::String& nameToUse, int layoutToUse, bool isDefaultAsset,
              const juce::String& knownKey)
    : layout (layoutToUse),
      name (nameToUse),
      isDefault (isDefaultAsset)
{
    build (bytes, size, &knownKey);
}

Asset::Ptr Asset::createBuiltIn (const void* bytes, size_t size, const juce::String& nameToUse, int layoutToUse,
                                 const juce::String& knownKey)
{
    Ptr asset (new Asset());
    // These fields have to be set before build(), which reads isDefault to decide whether a font
    // can wait and layout to decide whether one must be derived.
    asset->layout = layoutToUse;
    asset->name = nameToUse;
    asset->isDefault = true;
    asset->build (bytes, size, &knownKey, true);
    return asset;
}

// Calls getFont() instead of copying the field, so a waiting typeface is made now. The copy's
// typefacePending stays false and its own getFont() returns the font directly.
Asset::Asset (const Asset& other)
    : ReferenceCountedObject(),
      drawable (other.drawable != nullptr ? other.drawable->createCopy() : nullptr),
      font (other.getFont()),
      isFont (other.isFont),
      isPdf (false),
      mainColour (other.mainColour),
      layout (other.layout),
      key (other.key),
      transform (other.transform),
      name (other.name),
      isDefault (other.isDefault),
      transparentCorners (other.transparentCorners),
      data (other.data)
{
}

Asset::~Asset()
{
    data = nullptr;
    undoHolders.clear();
}

Asset::Ptr Asset::createEmpty() { return new Asset(); }

juce::String Asset::computeKey (const void* bytes, size_t size) { return juce::Whirlpool (bytes, size).toHexString(); }

void Asset::build (const void* bytes, size_t size, const juce::String* knownKey, bool builtInBytes)
{
    // Empty input leaves the asset without content, key or data.
    if (bytes == nullptr || size == 0)
        return;

    // The program's own fonts are known good: their typeface waits for its first use.
    typefacePending = isDefault && startsLikeFontFile (bytes, size);

    // Bytes refused here get no drawable but still go through the typeface and PDF tests further
    // down.
    if (! typefacePending && CanvasDataSafety::isSafeToDecode (bytes, size))
    {
        if (CanvasDataSafety::isPng (bytes, size) || CanvasDataSafety::isJpeg (bytes, size))
        {
            // Never JUCE's own PNG and JPEG loaders: damaged data crashes them.
            if (auto image = CanvasDataSafety::decodePngOrJpeg (bytes, size); image.isValid())
            {
                auto picture = std::make_unique<juce::DrawableImage>();
                picture->setImage (image);
                drawable = std::move (picture);
            }
        }
        else
        {
            drawable = juce::Drawable::createFromImageData (bytes, size);
        }
    }

    // Vector drawings only: a bitmap keeps a main colour of 0 and counts as having no transparent
    // corners.
    if (drawable != nullptr && dynamic_cast<juce::DrawableImage*> (drawable.get()) == nullptr)
    {
        // The first fill colour written in the SVG's style text, by the hex rule: the six
        // characters after "fill:#" behind "0xFF", non-hex characters skipped.
        const auto* text = static_cast<const char*> (bytes);
        // The bytes need not end in a zero, so the text stops at the first zero or at size,
        // whichever comes first.
        size_t length = 0;

        while (length < size && text[length] != 0)
            ++length;

        juce::String colourText;
        static constexpr char marker[] = "fill:#";
        constexpr size_t markerLength = sizeof (marker) - 1;

        // Adding the marker length on the left avoids the unsigned underflow that length -
        // markerLength would give for very short text.
        for (size_t i = 0; i + markerLength <= length; ++i)
        {
            if (std::memcmp (text + i, marker, markerLength) == 0)
            {
                // Bytes above 127 stand for Latin-1 characters; none of them is a hex digit.
                for (size_t j = i + markerLength; j < juce::jmin (length, i + markerLength + 6); ++j)
                    colourText += juce::String::charToString ((juce::juce_wchar) (juce::uint8) text[j]);

                break;
            }
        }

        // "fill:#1a2B3c" becomes "0xFF1a2B3c" and so 0xFF1A2B3C. Without a marker the text is just
        // "0xFF", which reads as 0x000000FF.
        mainColour = (juce::uint32) ("0xFF" + colourText).getHexValue32();

        const auto outline = drawable->getOutlineAsPath();
        const auto box = outline.getBounds();
        // The sample points lie 0.1 inside the box: for x = 0 and width 24 they are 0.1 and 23.9.
        // The jmax keeps the right one from passing the left when the box is narrower than 0.2.
        const auto x2 = box.getX() + 0.1f + juce::jmax (box.getWidth() - 0.2f, 0.0f);
        const auto y2 = box.getY() + 0.1f + juce::jmax (box.getHeight() - 0.2f, 0.0f);
        const juce::Point<float> corners[] = {
            { box.getX() + 0.1f, box.getY() + 0.1f }, { x2, box.getY() + 0.1f }, { box.getX() + 0.1f, y2 }, { x2, y2 }
        };
        bool allInside = true;

        for (auto corner : corners)
            allInside = allInside && outline.contains (corner, 0.1f);

        transparentCorners = ! allInside;
    }

    // A layout given by the caller is kept; only 0 is derived. A 20 x 40 drawing has ratio 0.5 and
    // becomes vertical, a square one becomes horizontal.
    if (drawable != nullptr && layout == 0)
    {
        const auto bounds = drawable->getDrawableBounds().transformedBy (transform);
        const auto w = bounds.getWidth(), h = bounds.getHeight();
        layout = (w <= 0.0f || h <= 0.0f) ? 0 : (w / h < 1.0f ? 1 : 2);
    }

    // Marking the font before its typeface exists makes hasContent() true, so the bytes getFont()
    // will need are stored below.
    if (typefacePending)
    {
        isFont = true;
    }
    else if (drawable == nullptr)
    {
        // Also reached by pictures that failed to decode; such bytes usually match neither test
        // and leave the asset without content.
        if (auto typeface = Platform::createTypefaceFromMemory (bytes, size))
        {
            font = juce::Font (typeface);
            isFont = true;
        }
        else if (size >= 4 && std::memcmp (bytes, "%PDF", 4) == 0)
        {
            isPdf = true;
        }
    }

    if (hasContent())
    {
        // A known key is taken as it stands, without being compared with the bytes.
        key = knownKey != nullptr ? *knownKey : computeKey (bytes, size);
        data = builtInBytes ? TempData::referringTo (bytes, size) : new TempData (bytes, size);
    }
}

const juce::Font& Asset::getFont() const
{
    if (typefacePending)
    {
        // Concurrent first callers wait here until the font is assigned. The data is non-null
        // because a pending font always has content. If no typeface can be made, the default font
        // of 14 remains.
        std::call_once (typefaceMade, [this] {
            if (auto typeface = Platform::createTypefaceFromMemory (data->getBytes(), data->getSize()))
                font = juce::Font (typeface);
        });
    }

    return font;
}

//==============================================================================
juce::Image Asset::getImage() const
{
    // The cast of a null drawable is null too, so an asset without content also ends at the null
    // image.
    if (auto* image = dynamic_cast<const juce::DrawableImage*> (drawable.get()))
        return image->getImage();

    return {};
}

juce::Rectangle<float> Asset::getTransformedBounds() const
{
    return drawable != nullptr ? drawable->getDrawableBounds().transformedBy (transform) : juce::Rectangle<float>();
}

int Asset::getNumUndoHolders() const
{
    const juce::ScopedLock sl (undoHoldersLock);
    return undoHolders.size();
}

void Asset::draw (juce::Graphics& g, juce::Rectangle<float> area, juce::AffineTransform extra) const
{
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f || drawable == nullptr)
        return;

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const auto b = getTransformedBounds();
    juce::AffineTransform placement;

    // Bounds without a size would divide by zero, so the placement then stays the identity.
    if (b.getWidth() > 0.0f && b.getHeight() > 0.0f)
    {
        // The smaller ratio makes both sides fit. Bounds of 40 x 20 at the origin in a 100 x 100
        // area at (10, 10) give s = 2.5, a 100 x 50 picture and a shift of (10, 35).
        const auto s = juce::jmin (area.getWidth() / b.getWidth(), area.getHeight() / b.getHeight());
        placement = juce::AffineTransform::scale (s).translated (
            (area.getWidth() - b.getWidth() * s) / 2.0f + area.getX() - b.getX() * s,
            (area.getHeight() - b.getHeight() * s) / 2.0f + area.getY() - b.getY() * s);
    }

    // The asset's own transform comes first because the placement was computed from bounds that
    // already include it.
    drawable->draw (g, 1.0f, transform.followedBy (placement).followedBy (extra));
}

Asset::Ptr Asset::withLayout (int target) const
{
    // The returned pointer shares ownership of this object, so the asset must already be held by a
    // counted pointer.
    if (layout == target)
        return Ptr (const_cast<Asset*> (this));

    Ptr copy = new Asset (*this);
    const auto previous =
        drawable != nullptr ? drawable->getDrawableBounds().transformedBy (transform) : juce::Rectangle<float>();

    // The sum minus the target is the opposite layout: for horizontal, 2 + 1 - 2 = 1, vertical.
    if (copy->layout == horizontal + vertical - target)
    {
        // A quarter turn: clockwise into the horizontal layout (x' = H - y, y' = x), the other
        // way into the vertical one (x' = y, y' = W - x).
        copy->transform = target == horizontal ? juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi)
                                                     .translated (previous.getHeight(), 0.0f)
                                               : juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi)
                                                     .translated (0.0f, previous.getWidth());
    }
    else
    {
        // An undetermined layout gives no direction to turn, so the drawing stays upright and only
        // takes the target's label.
        copy->transform = {};
    }

    copy->layout = target;
    return copy;
}

Asset::Ptr Asset::withHorizontalLayout() const { return withLayout (horizontal); }
Asset::Ptr Asset::withVerticalLayout() const { return withLayout (vertical); }

} // namespace Quorvex::TheOrlith
