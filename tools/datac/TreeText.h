#pragma once

/*  Tree text (".qtree"): a readable, diffable source for a juce::ValueTree.

    The data compiler turns it into JUCE's binary ValueTree stream
    (juce::ValueTree::writeToStream) and back, keeping the type of every value.

        # The built-in rack, cut down.
        rackProcessorSaveTree
          InOutGainManager
            Linked = false
            InputGain
              MacroValue = 0.7727687954902649
              unit = "dB"
              numDecimals = 2

    Lines
      - The file is UTF-8. Lines end with LF or CRLF. Blank lines are ignored.
      - '#' starts a comment that runs to the end of the line, except inside a
        double-quoted string. A line holding only a comment is ignored.
      - Indentation is made of spaces; a tab in the indentation is an error.
        Two spaces per level is the convention (and what the decompiler writes),
        but any depth works as long as siblings line up.

    Nodes and properties
      - A line holding a bare name is a node. The first node is the root; it
        starts in column 1, and a file holds exactly one root.
      - Every other line belongs to the nearest line above it that is a node and
        is less indented. All properties and child nodes of one node share the
        same indentation.
      - "name = value" is a property of that node. Properties keep the order of
        the text. A node holds a property name once, and its properties come
        before its first child node.
      - A name is either a plain identifier, made of ASCII letters, digits and
        _ : . - (FxNodeParams, macroName_0), or a double-quoted string with the
        escapes below ("Numbers Placement", "a/b"). Names are case-sensitive and
        never empty.

    Values (the juce::var type each one gives)
      true, false                     bool
      42, -3, +7                      int (32 bits; a value outside it is an error)
      42L, int64(42)                  int64
      0.5, -16.123, 1e-3, 2.0         double (a '.' or an exponent makes it one);
      inf, -inf, nan                  also doubles
      "text"                          string, UTF-8; escapes \" \\ \/ \n \t \r \b \f
                                      and \uXXXX (a surrogate pair for characters
                                      beyond U+FFFF); \u0000 is not allowed
      base64("AAEC")                  binary (juce::MemoryBlock)
      file("relative/path.bin")       binary: the bytes of a file, found relative to
                                      the folder of the .qtree file
      [v, v, ...]                     array of any values, nested arrays too;
                                      written on one line; [] is an empty array
      void                            an empty var

    Canonical form, as the decompiler writes it: two spaces per level, each node's
    properties before its children, names bare when they are identifiers, doubles
    in the shortest form that reads back to the same bits (with ".0" added when
    the digits alone would read as an int), int64 with the L suffix, binary as
    base64(...). Reading that text gives the same binary stream again, byte for
    byte (the only loss: the payload bits of a NaN).

    Errors name the source and line: "<file>:<line>: error: <message>".
*/

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <string>

namespace Quorvex::DataCompiler
{
    /** A parsed tree, or the first error found ("<source>:<line>: error: <message>"). */
    struct TreeTextResult
    {
        juce::ValueTree tree;
        juce::String error;

        bool ok() const { return error.isEmpty(); }
    };

    /** Parses tree text held as UTF-8 bytes. sourceName is used in error messages;
        file("...") values are looked up relative to baseDirectory. */
    TreeTextResult parseTreeText (const std::string& utf8Text,
                                  const juce::String& sourceName,
                                  const juce::File& baseDirectory);

    /** Reads and parses a .qtree file; sourceName is how errors name it. */
    TreeTextResult parseTreeFile (const juce::File& file, const juce::String& sourceName);

    /** Writes a tree in the canonical text form. Fails only for values that a
        binary stream cannot hold (objects, methods). */
    juce::Result writeTreeText (const juce::ValueTree& tree, juce::String& text);

    /** One value in its text form, e.g. 42, 42L, 0.5, "x", [1, 2]. Fails like writeTreeText. */
    juce::Result formatValue (const juce::var& value, juce::String& text);

    /** A node or property name: bare when it is an identifier, otherwise quoted. */
    juce::String formatName (const juce::String& name);

    /** A double in the shortest form that reads back to the same value. */
    juce::String formatDouble (double value);

    /** A string literal with the escapes the parser understands. */
    juce::String quoteString (const juce::String& text);

    /** The binary ValueTree stream of a tree. */
    juce::MemoryBlock treeToBinary (const juce::ValueTree& tree);

    /** Reads a binary ValueTree stream. Fails unless the bytes hold exactly one tree
        that writes back to the same bytes. */
    juce::Result binaryToTree (const juce::MemoryBlock& data, juce::ValueTree& tree);

    /** The byte offset of the first byte that is not part of valid UTF-8, or -1. */
    int64_t findInvalidUtf8 (const char* data, size_t size);
}
