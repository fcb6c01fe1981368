#pragma once

#include "canvas/core/ReferenceCountedObject.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <mutex>

namespace Quorvex::TheOrlith
{

/** One image, font or document the canvas shows, made from the bytes of one file.

    An asset knows what its bytes hold (a bitmap or an SVG, which give a drawable; a font;
    a PDF), keeps a copy of the bytes for saving, and is known by its key: the Whirlpool
    digest of the bytes as 128 lower-case hexadecimal digits, so equal files share one asset
    in the process-wide storage. An asset "has content" when it has a drawable, or is a font,
    or is a PDF; only such assets get a key and data.

    Assets never change after construction, except that a layout variant adjusts its fresh
    copy before handing it out. They are reference counted (AssetPtr) and may be released on
    any thread; drawing belongs to the message thread.
*/
class Asset : public ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Asset>;

    /** The raw bytes, shared between an asset and its copies: a copy of a file's bytes, or
        the program's own built-in bytes, which live as long as the process and are never
        copied unless a block of them is asked for. */
    class TempData : public ReferenceCountedObject
    {
    public:
        /** Copies the bytes. */
        TempData (const void* data, size_t size);

        /** Refers to bytes that outlive every asset (the program's built-in data). */
        static TempData* referringTo (const void* data, size_t size);

        const void* getBytes() const noexcept { return bytes; }
        size_t getSize() const noexcept { return numBytes; }

        /** The bytes as a block; for built-in bytes made at the first call. Any thread. */
        const juce::MemoryBlock& getBlock() const;

    private:
        TempData() = default;

        const void* bytes = nullptr;
        size_t numBytes = 0;
        bool refersToBuiltIn = false;
        mutable juce::MemoryBlock block;
        mutable std::once_flag blockMade;
    };

    /** Base of the canvas's undo actions that keep assets alive. An action holds the assets
        its undo needs and enters itself in their undo-holder lists while it lives, so the
        canvas writer can tell assets held only by undo history from assets in use. */
    class UndoableAction : public juce::UndoableAction
    {
    public:
        UndoableAction() = default;
        ~UndoableAction() override;

        /** Keeps the asset alive and enters this action in its undo holders (each once). */
        void hold (const Ptr& asset);

        const juce::Array<Ptr>& getHeldAssets() const noexcept { return heldAssets; }

    private:
        juce::Array<Ptr> heldAssets;

        JUCE_DECLARE_WEAK_REFERENCEABLE (UndoableAction)
    };

    /** The layouts of an asset. */
    enum Layout
    {
        undetermined = 0,
        vertical = 1,
        horizontal = 2
    };

    /** Builds an asset from a file's bytes (see the class comment). A layout of 0 is derived
        from the drawable: 1 when higher than wide, 2 otherwise, 0 without a size. */
    Asset (const void* data, size_t size, const juce::String& name, int layout, bool isDefault);

    /** The same for bytes whose key is already known. */
    Asset (const void* data, size_t size, const juce::String& name, int layout, bool isDefault,
           const juce::String& knownKey);

    /** A default asset of the program's own built-in data, whose key is known: its bytes
        live as long as the process, so the asset refers to them instead of copying them. */
    static Ptr createBuiltIn (const void* data, size_t size, const juce::String& name, int layout,
                              const juce::String& knownKey);

    /** The copy a layout variant starts from: its own drawable, shared font and bytes,
        no undo holders, not marked as PDF. */
    Asset (const Asset& other);

    ~Asset() override;

    /** An asset without content (no drawable, font, document, data; empty key and name). */
    static Ptr createEmpty();

    /** The key of a block of bytes: their Whirlpool digest, 128 lower-case hex digits. */
    static juce::String computeKey (const void* data, size_t size);

    /** Draws the drawable fitted into the area (proportions kept, centred), at full opacity
        with high resampling quality; extra is applied last. Nothing without a drawable or
        in an empty area. */
    void draw (juce::Graphics& g, juce::Rectangle<float> area, juce::AffineTransform extra = {}) const;

    /** The asset turned to a layout: itself when it has that layout, else a new copy. */
    Ptr withHorizontalLayout() const;
    Ptr withVerticalLayout() const;

    bool hasContent() const noexcept { return drawable != nullptr || isFont || isPdf; }

    const juce::Drawable* getDrawable() const noexcept { return drawable.get(); }
    /** The bitmap of a drawable image; a null image for SVGs, fonts and documents. */
    juce::Image getImage() const;
    /** The drawable's bounds through the asset's transform; empty without a drawable. */
    juce::Rectangle<float> getTransformedBounds() const;

    /** The font of a font asset (a default font of 14 otherwise). The program's own fonts
        make their typeface at the first call, so that an instance that never shows its
        canvas makes none. Any thread. */
    const juce::Font& getFont() const;
    bool isFontAsset() const noexcept { return isFont; }
    bool isPdfAsset() const noexcept { return isPdf; }
    juce::uint32 getMainColour() const noexcept { return mainColour; }
    int getLayout() const noexcept { return layout; }
    const juce::String& getKey() const noexcept { return key; }
    juce::AffineTransform getTransform() const noexcept { return transform; }
    const juce::String& getName() const noexcept { return name; }
    bool isDefaultAsset() const noexcept { return isDefault; }
    bool hasTransparentCorners() const noexcept { return transparentCorners; }

    /** The raw bytes as a block; null for an asset without content. Any thread. */
    const juce::MemoryBlock* getRawData() const { return data != nullptr ? &data->getBlock() : nullptr; }

    /** The raw bytes where they are (a built-in asset's are the program's own); null and 0
        for an asset without content. */
    const void* getRawBytes() const noexcept { return data != nullptr ? data->getBytes() : nullptr; }
    size_t getRawSize() const noexcept { return data != nullptr ? data->getSize() : 0; }

    /** How many undo actions hold this asset. */
    int getNumUndoHolders() const;

private:
    Asset() = default;
    Ptr withLayout (int target) const;
    void build (const void* bytes, size_t size, const juce::String* knownKey, bool builtInBytes = false);

    std::unique_ptr<juce::Drawable> drawable;
    mutable juce::Font font { 14.0f };
    mutable std::once_flag typefaceMade;
    bool typefacePending = false; // a built-in font whose typeface getFont() makes
    bool isFont = false;
    bool isPdf = false;
    juce::uint32 mainColour = 0;
    int layout = 0;
    juce::String key;
    juce::AffineTransform transform;
    juce::String name;
    bool isDefault = false;
    bool transparentCorners = false;
    juce::Array<juce::WeakReference<UndoableAction>> undoHolders;
    juce::ReferenceCountedObjectPtr<TempData> data;

    mutable juce::CriticalSection undoHoldersLock;

    friend class UndoableAction;
};

using AssetPtr = Asset::Ptr;

} // namespace Quorvex::TheOrlith
