#pragma once

/** A small canvas of known content for the canvas tests (tests/canvas/fixtures/test-canvas.qtree),
    compiled at build time like the product's own: a "CanvasState" tree with its assets zipped,
    as a binary ValueTree stream. Items are laid out as flex boxes, each with a colour of its
    own; it binds "MacroParameter_00" and "bypass" and meters the rack's input and output. */
namespace Quorvex::BuiltInData
{
    extern const unsigned char testCanvasStateTree[];
    extern const int testCanvasStateTreeSize;
}
