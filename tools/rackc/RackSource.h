#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/*  Rack source text (".qrack"): the built-in rack written as rows of effect nodes with
    their settings in plain units, and the macros with what they drive.

        frame "rack-frame.qtree"              # the rest of the tree (gain macros, UI state, ...)

        row VOCAL flow=serial enabled=on mix=100 zeroMixBypass=on
          gain      vocal-trim   gain=-3dB
          deesser   vocal-ds     frequency=6.5kHz threshold=-28dB
                                 range=-6dB        # a deeper line continues the node
          send      vocal-send   sendName="Vocal" output=SendOnly

        macro 00 "Volume" knob min=-24 max=24 step=0.01 unit="dB" decimals=2 initial=0
          -> vocal-trim gain direct=on range=-24..24
        macro 01 "Verb" button texts="On,Off" initial=off
          -> row:REVERB enabled map=[0, 1]

    Lines
      - UTF-8; '#' starts a comment except inside a string; blank lines are ignored.
      - Indentation is spaces. A row's nodes and a macro's mappings are indented under
        it; a line indented deeper than a node or mapping line continues it.
      - Words are separated by spaces. A setting is key=value with no space around '=';
        a value is a bare word, a "quoted string" or a [bracketed, list].

    Statements
      frame "<file>"        the tree text (tools/datac format) holding everything but the
                            rows and the macro settings; found beside the source.
      product "<file>"      the product record (JSON) written into "ProductProperties";
                            optional.
      row <name> <settings> a row: flow (serial, parallel or a number), enabled (on/off),
                            mix (0..100) and zeroMixBypass (on/off), all four required.
      <module> <label> ...  a node: the module type without "qx_cppfx_", a label unique
                            in the rack, then parameter settings (see RackBuilder.h).
      macro <NN> "<name>" <knob|list|button> <settings>
      -> <target> <parameter> <settings>
                            one mapping of the macro above: a node label or row:<name>,
                            and a parameter of it.

    The meaning of every setting is checked by the builder (RackBuilder.h); this file only
    reads the shape. Errors read "<file>:<line>: error: <message>".
*/
namespace Quorvex::RackCompiler
{
    struct Setting
    {
        juce::String key, value;
        int line = 0;
    };

    struct NodeSource
    {
        juce::String type, label;
        std::vector<Setting> settings;
        int line = 0;
    };

    struct RowSource
    {
        juce::String name;
        std::vector<Setting> settings;
        std::vector<NodeSource> nodes;
        int line = 0;
    };

    struct MappingSource
    {
        juce::String target, parameter;
        std::vector<Setting> settings;
        int line = 0;
    };

    struct MacroSource
    {
        int index = -1;
        juce::String name, type;
        std::vector<Setting> settings;
        std::vector<MappingSource> mappings;
        int line = 0;
    };

    struct RackSource
    {
        juce::String sourceName;
        juce::File baseDirectory;
        juce::String frame, product;
        int frameLine = 0, productLine = 0;
        std::vector<RowSource> rows;
        std::vector<MacroSource> macros;
    };

    /** One line of a source text: its number (from 1), its indentation in spaces and its
        text without indentation, comment or trailing blanks. */
    struct SourceLine
    {
        int number = 0;
        int indent = 0;
        juce::String text;
    };

    /** The lines of a UTF-8 source text that hold something: comments ('#' outside a string)
        and blank lines left out. Returns false with the line and a message for text that is
        not UTF-8, a string left open or a tab in the indentation. */
    bool readSourceLines (const std::string& utf8Text, std::vector<SourceLine>& lines, int& errorLine, juce::String& error);

    /** Splits one line (without its indentation or comment) into words: bare words,
        "strings" (kept with their quotes) and key=value pairs whose value may be quoted or
        bracketed. Returns false with a message for an unclosed quote or bracket. */
    bool splitWords (const juce::String& line, juce::StringArray& words, juce::String& error);

    /** Removes the quotes and escapes (\" \\) of a quoted word; other words are returned as they are. */
    juce::String unquote (const juce::String& word);

    /** Parses rack source text. On failure 'error' holds the first error and the result is empty. */
    RackSource parseRackSource (const std::string& utf8Text, const juce::String& sourceName,
                                const juce::File& baseDirectory, juce::String& error);
}
