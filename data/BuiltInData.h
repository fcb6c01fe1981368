#pragma once

/** The product's built-in definitions, compiled from the sources in data/ at build time. */
namespace Quorvex::BuiltInData
{
    /** The product record, a JSON text (not terminated). */
    extern const unsigned char productJson[];
    extern const int productJsonSize;

    /** The built-in rack definition "rackProcessorSaveTree", as a binary ValueTree stream. */
    extern const unsigned char rackProcessorSaveTree[];
    extern const int rackProcessorSaveTreeSize;
}
