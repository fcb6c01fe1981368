#pragma once

#include <juce_core/juce_core.h>

/** The product's built-in definitions, compiled from the sources in data/ at build time. */
namespace Quorvex::BuiltInData
{
    /** The product record, a JSON text (not terminated). */
    extern const unsigned char productJson[];
    extern const int productJsonSize;

    /** The built-in rack definition "rackProcessorSaveTree", as a binary ValueTree stream. */
    extern const unsigned char rackProcessorSaveTree[];
    extern const int rackProcessorSaveTreeSize;

    /** The built-in canvas, a tree "CanvasState" with its compressed assets, as a binary
        ValueTree stream (compiled from data/canvas). */
    extern const unsigned char canvasStateTree[];
    extern const int canvasStateTreeSize;

    /** One built-in file of the canvas (a default image, a font), with the key of its bytes
        (their Whirlpool digest, 128 lower-case hex digits) computed at build time. */
    struct CanvasResource
    {
        const char* name;
        const unsigned char* data;
        int size;
        const char* key;
    };

    extern const CanvasResource canvasResources[];
    extern const int numCanvasResources;

    /** The resource of that name ("RobotoRegular_ttf", "Rotary_Default_Handle_svg" ...); null
        for an unknown name. */
    const CanvasResource* findCanvasResource (const juce::String& name);
}
