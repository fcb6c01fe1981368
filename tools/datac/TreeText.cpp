/*
 * Converts between tree text, ValueTree and the binary tree stream. Reading splits the text into
 * lines; a LineReader takes the name and value from each, and a stack of open nodes turns
 * indentation into parent and child. Writing walks the tree and formats each value in a form that
 * the reader maps back to the same type, so the two halves must be changed together. Errors inside
 * the parser and writer travel as private exceptions and are turned into result values at the
 * public functions. Binary input is accepted only if writing it back gives the same bytes.
 */
#include "tools/datac/TreeText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace Quorvex::DataCompiler
{
    namespace
    {
        // formatName uses the same test to decide whether a name needs quotes, so a character
        // added here changes both reading and writing.
        bool isIdentifierChar (char c)
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || c == '_' || c == ':' || c == '.' || c == '-';
        }

        // Characters of a bare value token: numbers, keywords and function names.
        bool isTokenChar (char c)
        {
            // The plus sign is needed for values such as +5 and 1e+20, but is not allowed in a
            // bare name.
            return isIdentifierChar (c) || c == '+';
        }

        bool isDigit (char c) { return c >= '0' && c <= '9'; }

        // Thrown from any depth of the parser and caught in parseTreeText, which adds the source
        // name.
        struct ParseError
        {
            int line;
            juce::String message;
        };

        /** Reads the text of one line, after its indentation. */
        class LineReader
        {
        public:
            // Keeps a reference to the line, not a copy, so the string must outlive the reader.
            // The start is the offset of the first character after the indentation.
            LineReader (const std::string& lineText, size_t start, int lineNumberToUse, const juce::File& baseDir)
                : text (lineText), pos (start), lineNumber (lineNumberToUse), baseDirectory (baseDir) {}

            // Being noreturn, it can end a method that has to return a value, and code after a
            // failed check may rely on that check.
            [[noreturn]] void fail (const juce::String& message) const { throw ParseError { lineNumber, message }; }

            // A '#' counts as the end because it starts a comment. One inside quotes does not
            // matter here, since readString consumes it before this is asked.
            bool atEnd() const { return pos >= text.size() || text[pos] == '#'; }
            char peek() const { return pos < text.size() ? text[pos] : '\0'; }

            void skipSpaces()
            {
                while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
                    ++pos;
            }

            // Returns a non-empty name, bare or quoted, and leaves the position just after it. An
            // Identifier is built from the result, and that must not be empty.
            juce::String readName()
            {
                if (peek() == '"')
                {
                    auto name = readString();

                    if (name.isEmpty())
                        fail ("empty name");

                    return name;
                }

                auto start = pos;

                while (pos < text.size() && isIdentifierChar (text[pos]))
                    ++pos;

                if (pos == start)
                    fail ("expected a name, found " + currentCharacter() + " (names with other characters need double quotes)");

                return juce::String::fromUTF8 (text.data() + start, (int) (pos - start));
            }

            // Must be called with the position on the opening quote. Works byte by byte, which is
            // fine for UTF-8: the bytes of a multi-byte character are all 0x80 or higher and
            // cannot be mistaken for a quote or backslash.
            juce::String readString()
            {
                jassert (peek() == '"');
                ++pos;
                std::string result;

                for (;;)
                {
                    if (pos >= text.size())
                        fail ("unterminated string");

                    // Moving past the character here means the closing quote is already consumed
                    // when the loop ends.
                    auto c = text[pos++];

                    if (c == '"')
                        break;

                    if (c != '\\')
                    {
                        result += c;
                        continue;
                    }

                    if (pos >= text.size())
                        fail ("unterminated string");

                    auto e = text[pos++];

                    switch (e)
                    {
                        case '"':  result += '"'; break;
                        case '\\': result += '\\'; break;
                        case '/':  result += '/'; break;
                        case 'n':  result += '\n'; break;
                        case 't':  result += '\t'; break;
                        case 'r':  result += '\r'; break;
                        case 'b':  result += '\b'; break;
                        case 'f':  result += '\f'; break;
                        case 'u':  appendUtf8 (result, readUnicodeEscape()); break;
                        default:
                            fail (juce::String ("unknown escape '\\") + juce::String::fromUTF8 (&e, 1) + "' in a string");
                    }
                }

                return juce::String::fromUTF8 (result.data(), (int) result.size());
            }

            // The first character picks the form: a quote for a string, '[' for an array,
            // otherwise a token that is a function name if '(' follows and a plain value if not.
            juce::var readValue()
            {
                auto c = peek();

                if (c == '"')
                    return readString();

                if (c == '[')
                    return readArray();

                auto start = pos;

                while (pos < text.size() && isTokenChar (text[pos]))
                    ++pos;

                std::string token (text, start, pos - start);

                if (token.empty())
                {
                    // Covers a line such as "Layout =" and one where only a comment follows the
                    // '='.
                    if (atEnd())
                        fail ("expected a value after '='");

                    fail ("expected a value, found " + currentCharacter());
                }

                // Spaces are allowed between a function name and its '('. If no '(' follows, the
                // position goes back to the end of the token.
                auto afterToken = pos;
                skipSpaces();

                if (peek() == '(')
                    return readFunction (token);

                pos = afterToken;
                return parseToken (token);
            }

            // Skips spaces first, then consumes exactly one character or fails; what is added to
            // the message to say where the character belongs.
            void expect (char c, const char* what)
            {
                skipSpaces();

                if (peek() != c)
                    fail (juce::String ("expected '") + juce::String::charToString ((juce::juce_wchar) (uint8_t) c) + "' " + what);

                ++pos;
            }

            /** The character at the reading position, whole even when it takes several bytes. */
            juce::String currentCharacter() const
            {
                if (pos >= text.size())
                    return "end of line";

                size_t length = 1;

                // Bytes of the form 10xxxxxx continue the current character, so they are added
                // until the next one starts.
                while (pos + length < text.size() && ((uint8_t) text[pos + length] & 0xc0) == 0x80)
                    ++length;

                return "'" + juce::String::fromUTF8 (text.data() + pos, (int) length) + "'";
            }

        private:
            const std::string& text;
            size_t pos;
            int lineNumber;
            juce::File baseDirectory;

            // Encodes one code point in one to four bytes. U+00E9 is below 0x800, so it becomes
            // 0xc0 | 3 = 0xc3 and 0x80 | 0x29 = 0xa9. Surrogates must be combined before the call,
            // as readUnicodeEscape does.
            static void appendUtf8 (std::string& s, uint32_t cp)
            {
                if (cp < 0x80)
                {
                    s += (char) cp;
                }
                else if (cp < 0x800)
                {
                    s += (char) (0xc0 | (cp >> 6));
                    s += (char) (0x80 | (cp & 0x3f));
                }
                else if (cp < 0x10000)
                {
                    s += (char) (0xe0 | (cp >> 12));
                    s += (char) (0x80 | ((cp >> 6) & 0x3f));
                    s += (char) (0x80 | (cp & 0x3f));
                }
                else
                {
                    s += (char) (0xf0 | (cp >> 18));
                    s += (char) (0x80 | ((cp >> 12) & 0x3f));
                    s += (char) (0x80 | ((cp >> 6) & 0x3f));
                    s += (char) (0x80 | (cp & 0x3f));
                }
            }

            uint32_t readHex4()
            {
                uint32_t value = 0;

                for (int i = 0; i < 4; ++i)
                {
                    auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (uint8_t) peek());

                    // At the end of the line peek gives '\0', which is no hex digit, so a short
                    // escape fails here instead of reading past the text.
                    if (pos >= text.size() || digit < 0)
                        fail ("\\u needs four hexadecimal digits");

                    // Each digit shifts the earlier ones up by four bits: "00e9" ends as 0xe9.
                    value = (value << 4) | (uint32_t) digit;
                    ++pos;
                }

                return value;
            }

            // Called after the 'u' has been consumed. Code points above 0xffff take two escapes, a
            // high surrogate followed by a low one, and are returned as one value.
            uint32_t readUnicodeEscape()
            {
                auto cp = readHex4();

                // A juce::String ends at a NUL, so the rest of the text would be lost.
                if (cp == 0)
                    fail ("\\u0000 cannot be stored in a string");

                if (cp >= 0xdc00 && cp <= 0xdfff)
                    fail ("\\u escape holds a low surrogate without a high one");

                if (cp >= 0xd800 && cp <= 0xdbff)
                {
                    // The position is at most the size of the text, so compare does not throw; at
                    // the end of the line it compares an empty piece and the check fails as
                    // intended.
                    if (text.compare (pos, 2, "\\u") != 0)
                        fail ("\\u escape holds a high surrogate without a low one");

                    pos += 2;
                    auto low = readHex4();

                    if (low < 0xdc00 || low > 0xdfff)
                        fail ("\\u escape holds a high surrogate without a low one");

                    cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
                }

                return cp;
            }

            // Items are read by readValue, so arrays can be nested and can mix types. The empty
            // array is handled apart from the loop, because the loop expects a value first.
            juce::var readArray()
            {
                ++pos; // '['
                juce::Array<juce::var> items;
                skipSpaces();

                if (peek() == ']')
                {
                    ++pos;
                    return items;
                }

                for (;;)
                {
                    skipSpaces();

                    if (atEnd())
                        fail ("unterminated array (an array is written on one line)");

                    // After a comma a value must follow, so "[1, 2,]" fails here with "expected a
                    // value, found ']'".
                    items.add (readValue());
                    skipSpaces();

                    if (atEnd())
                        fail ("unterminated array (an array is written on one line)");

                    auto c = text[pos++];

                    if (c == ']')
                        return items;

                    if (c != ',')
                        fail ("expected ',' or ']' in an array");
                }
            }

            // Entered with the position on '('. Each known form consumes its own ')', and an
            // unknown name ends in the failure at the bottom.
            juce::var readFunction (const std::string& name)
            {
                ++pos; // '('
                skipSpaces();

                if (name == "base64")
                {
                    if (peek() != '"')
                        fail ("base64(...) takes a double-quoted string");

                    auto encoded = readString();
                    expect (')', "after the base64 text");

                    juce::MemoryOutputStream decoded;

                    // Only the standard form is taken (as the writer makes it): JUCE's decoder
                    // lets some malformed padding through and would drop bits silently.
                    if (! juce::Base64::convertFromBase64 (decoded, encoded)
                        || juce::Base64::toBase64 (decoded.getData(), decoded.getDataSize()) != encoded)
                        fail ("base64(...) holds text that is not valid base64"
                              " (letters, digits, + and /, '=' padding to a multiple of 4 characters)");

                    // Gives a binary value, the same type that file(...) gives; an empty string
                    // yields an empty block.
                    return decoded.getMemoryBlock();
                }

                if (name == "file")
                {
                    if (peek() != '"')
                        fail ("file(...) takes a double-quoted path");

                    auto path = readString();
                    expect (')', "after the file path");

                    if (path.isEmpty())
                        fail ("file(...) needs a path");

                    // A relative path starts at the base directory; an absolute one is used as it
                    // is.
                    auto file = baseDirectory.getChildFile (path);

                    if (! file.existsAsFile())
                        fail ("file not found: " + path + " (looked for " + file.getFullPathName() + ")");

                    juce::MemoryBlock data;

                    if (! file.loadFileAsData (data))
                        fail ("cannot read file: " + file.getFullPathName());

                    // The file's bytes become the value itself, so the tree keeps no trace of the
                    // path, and writing the tree as text later gives base64(...) instead.
                    return data;
                }

                // A longer way to write the L suffix: int64(5) and 5L give the same 64-bit value.
                if (name == "int64")
                {
                    auto start = pos;

                    while (pos < text.size() && isTokenChar (text[pos]))
                        ++pos;

                    std::string token (text, start, pos - start);
                    expect (')', "after the int64 value");
                    return parseInteger (token, true);
                }

                fail ("unknown value form '" + juce::String (name) + "(...)'"
                      " (known: base64(...), file(...), int64(...))");
            }

            // Accepts an optional sign and then digits only; a sign alone is refused. Says nothing
            // about range, which parseInteger checks.
            static bool isIntegerToken (const std::string& token)
            {
                size_t i = (token[0] == '-' || token[0] == '+') ? 1 : 0;

                if (i >= token.size())
                    return false;

                for (; i < token.size(); ++i)
                    if (! isDigit (token[i]))
                        return false;

                return true;
            }

            // With wide set the result is a 64-bit var, otherwise a 32-bit one. The two are
            // different types in the stored stream, so the written form decides and the size of
            // the number does not.
            juce::var parseInteger (const std::string& token, bool wide) const
            {
                if (token.empty() || ! isIntegerToken (token))
                    fail ("'" + juce::String (token) + "' is not an integer");

                // from_chars takes a leading minus but no plus, so a plus is stepped over.
                auto first = token.data() + (token[0] == '+' ? 1 : 0);
                auto last = token.data() + token.size();
                int64_t value = 0;
                auto [end, ec] = std::from_chars (first, last, value);

                if (ec == std::errc::result_out_of_range)
                    fail ("integer " + juce::String (token) + " is out of range for a 64-bit int");

                if (ec != std::errc() || end != last)
                    fail ("'" + juce::String (token) + "' is not an integer");

                if (wide)
                    return juce::var ((juce::int64) value);

                // 2147483647 still fits; 2147483648 fails and the message suggests 2147483648L.
                // Widening silently would change the stored type.
                if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
                    fail ("integer " + juce::String (token) + " is out of range for a 32-bit int"
                          " (write " + juce::String (token) + "L for a 64-bit int)");

                return juce::var ((int) value);
            }

            // The order settles the type: keywords, then integers, then integers with L, then
            // doubles. So 5 is an int, 5L a 64-bit int, and 5.0 or 5e0 a double.
            juce::var parseToken (const std::string& token) const
            {
                if (token == "true")  return true;
                if (token == "false") return false;
                if (token == "void")  return {};
                if (token == "inf" || token == "+inf") return std::numeric_limits<double>::infinity();
                if (token == "-inf")  return -std::numeric_limits<double>::infinity();
                if (token == "nan")   return std::numeric_limits<double>::quiet_NaN();

                if (isIntegerToken (token))
                    return parseInteger (token, false);

                if (token.size() > 1 && token.back() == 'L' && isIntegerToken (token.substr (0, token.size() - 1)))
                    return parseInteger (token.substr (0, token.size() - 1), true);

                // Only picks the better message and route: a digit or point after the sign, plus a
                // point or exponent letter somewhere. ".5" qualifies, while "12ab" does not and is
                // reported as an unknown value.
                size_t signLength = (token[0] == '-' || token[0] == '+') ? 1 : 0;
                bool looksNumeric = signLength < token.size()
                                    && (isDigit (token[signLength]) || token[signLength] == '.')
                                    && token.find_first_of (".eE") != std::string::npos;

                if (looksNumeric)
                {
                    auto first = token.data() + (token[0] == '+' ? 1 : 0);
                    auto last = token.data() + token.size();
                    double value = 0.0;
                    auto [end, ec] = std::from_chars (first, last, value);

                    if (ec == std::errc::result_out_of_range)
                        fail ("number " + juce::String (token) + " is out of range for a double");

                    // The whole token must be used up. For "1.2.3" from_chars stops after "1.2",
                    // so end differs from last and the token is refused.
                    if (ec == std::errc() && end == last)
                        return value;

                    fail ("'" + juce::String (token) + "' is not a number");
                }

                fail ("unknown value '" + juce::String (token) + "' (texts need double quotes)");
            }
        };

        // One open node on the path from the root to the current line. The node is a handle to
        // shared data, so changes made through the stack appear in the root that is returned. A
        // childIndent of -1 means that no line below the node has been seen yet.
        struct Level
        {
            int indent;
            juce::ValueTree node;
            int childIndent = -1;
            bool hasChildren = false;
        };

        // Reads line by line with the open nodes on a stack, innermost last. Each line is parsed
        // in full before the stack is touched, so syntax errors are reported before errors of
        // structure.
        juce::ValueTree parseLines (const std::string& text, const juce::File& baseDirectory)
        {
            std::vector<Level> stack;
            juce::ValueTree root;
            int lineNumber = 0;
            size_t lineStart = 0;

            while (lineStart < text.size())
            {
                // Blank and comment lines are counted too, so the numbers match what an editor
                // shows.
                ++lineNumber;
                auto lineEnd = text.find ('\n', lineStart);

                if (lineEnd == std::string::npos)
                    lineEnd = text.size();

                std::string line (text, lineStart, lineEnd - lineStart);
                // Steps over the newline; after the last line this goes beyond the size and ends
                // the loop.
                lineStart = lineEnd + 1;

                // Files with CRLF line ends leave a '\r' behind the split at '\n'.
                if (! line.empty() && line.back() == '\r')
                    line.pop_back();

                // Done before the reader is built, so its methods can convert pieces of the line
                // with fromUTF8 without checking them again.
                if (findInvalidUtf8 (line.data(), line.size()) >= 0)
                    throw ParseError { lineNumber, "the line is not valid UTF-8" };

                if (line.find ('\0') != std::string::npos)
                    throw ParseError { lineNumber, "NUL character in the text" };

                size_t indentEnd = 0;

                while (indentEnd < line.size() && (line[indentEnd] == ' ' || line[indentEnd] == '\t'))
                {
                    if (line[indentEnd] == '\t')
                    {
                        // A tab matters only where the indentation does, so blank and comment-only
                        // lines may hold one.
                        auto rest = line.find_first_not_of (" \t");

                        if (rest != std::string::npos && line[rest] != '#')
                            throw ParseError { lineNumber, "tab in the indentation (indent with spaces)" };
                    }

                    ++indentEnd;
                }

                // The reader refers to the line declared in this same pass of the loop, which
                // therefore outlives it.
                LineReader reader (line, indentEnd, lineNumber, baseDirectory);

                if (reader.atEnd())
                    continue; // blank or comment-only line

                auto indent = (int) indentEnd;
                auto name = reader.readName();
                reader.skipSpaces();

                bool isProperty = false;
                juce::var value;

                if (reader.peek() == '=')
                {
                    isProperty = true;
                    reader.expect ('=', "");
                    reader.skipSpaces();
                    value = reader.readValue();
                    reader.skipSpaces();

                    if (! reader.atEnd())
                        reader.fail ("unexpected text after the value of '" + name + "'");
                }
                else if (! reader.atEnd())
                {
                    reader.fail ("expected '=' or the end of the line after '" + name + "'");
                }

                // Closes the nodes that this line is not below. With open nodes at 0, 2 and 4, a
                // line at 2 closes those at 4 and 2, and the root becomes its parent.
                while (! stack.empty() && stack.back().indent >= indent)
                    stack.pop_back();

                // The stack is empty before the root has been read, or when a later line at column
                // 0 has closed it. The validity of root tells the two cases apart.
                if (stack.empty())
                {
                    if (isProperty)
                        reader.fail (root.isValid() ? "property '" + name + "' is not indented under a node"
                                                    : "property '" + name + "' comes before the root node");

                    if (root.isValid())
                        reader.fail ("second root node '" + name + "' (a file holds exactly one root)");

                    if (indent != 0)
                        reader.fail ("the root node must not be indented");

                    root = juce::ValueTree (juce::Identifier (name));
                    stack.push_back ({ 0, root });
                    continue;
                }

                // This reference points into the vector and is no longer valid after the push_back
                // below, so nothing may use parent past that call.
                auto& parent = stack.back();

                // The first line below a node sets the indentation for its siblings, properties
                // and children alike. With children at 4, a later line at 3 still belongs to that
                // node but fails here.
                if (parent.childIndent < 0)
                    parent.childIndent = indent;
                else if (indent != parent.childIndent)
                    reader.fail ("inconsistent indentation: " + juce::String (indent) + " spaces where the other lines of '"
                                 + parent.node.getType().toString() + "' have " + juce::String (parent.childIndent));

                if (isProperty)
                {
                    // The writer also puts properties first.
                    if (parent.hasChildren)
                        reader.fail ("property '" + name + "' after a child node of '" + parent.node.getType().toString()
                                     + "' (properties come before children)");

                    juce::Identifier id (name);

                    // setProperty would replace the earlier value without a word, so a repeat has
                    // to be caught before it.
                    if (parent.node.hasProperty (id))
                        reader.fail ("duplicate property '" + name + "' on '" + parent.node.getType().toString() + "'");

                    parent.node.setProperty (id, value, nullptr);
                }
                else
                {
                    juce::ValueTree child { juce::Identifier (name) };
                    parent.node.appendChild (child, nullptr);
                    parent.hasChildren = true;
                    // The child becomes the innermost open node. Whether it really gets content
                    // depends on the indentation of the next line.
                    stack.push_back ({ indent, child });
                }
            }

            if (! root.isValid())
                throw ParseError { 1, "no root node (the file holds no node)" };

            return root;
        }

        // Carries a failure out of the recursion in writeNode to writeTreeText, which turns it
        // into a Result.
        struct WriteError
        {
            juce::String message;
        };

        bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
        {
            // The test for size 0 keeps memcmp from being called with the null pointers an empty
            // block may have.
            return a.getSize() == b.getSize() && (a.getSize() == 0 || std::memcmp (a.getData(), b.getData(), a.getSize()) == 0);
        }

        // Writes the type, then the properties, then the children, each level two spaces deeper.
        // Properties and children of one node get the same indentation, as parseLines demands: for
        // a node at depth 1 it is four spaces.
        void writeNode (const juce::ValueTree& node, int depth, juce::String& out)
        {
            juce::String indent = juce::String::repeatedString ("  ", depth);
            out << indent << formatName (node.getType().toString()) << "\n";

            for (int i = 0; i < node.getNumProperties(); ++i)
            {
                auto name = node.getPropertyName (i);
                juce::String value;
                auto result = formatValue (node.getProperty (name), value);

                if (result.failed())
                    throw WriteError { "property '" + name.toString() + "' of '" + node.getType().toString() + "': "
                                       + result.getErrorMessage() };

                out << indent << "  " << formatName (name.toString()) << " = " << value << "\n";
            }

            for (const auto& child : node)
                writeNode (child, depth + 1, out);
        }
    }

    // Returns the offset of the first byte of the first bad sequence, or -1 when the data is
    // valid; an empty range is valid. Beyond the byte pattern it refuses overlong forms,
    // surrogates and values above 0x10ffff.
    int64_t findInvalidUtf8 (const char* data, size_t size)
    {
        auto bytes = reinterpret_cast<const uint8_t*> (data);
        size_t i = 0;

        while (i < size)
        {
            auto b = bytes[i];

            if (b < 0x80) { ++i; continue; }

            int extra;
            uint32_t cp;

            // The lead byte gives the number of continuation bytes and the top bits of the code
            // point. 0xc0 and 0xc1 could only start overlong forms, and 0xf5 and above would
            // exceed 0x10ffff, so they fall to the last branch together with stray continuation
            // bytes.
            if      (b >= 0xc2 && b <= 0xdf) { extra = 1; cp = b & 0x1fu; }
            else if (b >= 0xe0 && b <= 0xef) { extra = 2; cp = b & 0x0fu; }
            else if (b >= 0xf0 && b <= 0xf4) { extra = 3; cp = b & 0x07u; }
            else return (int64_t) i;

            // The last byte needed is at i + extra, which must be below size. With size 3, i 1 and
            // extra 2 that would be index 3, so the sequence is cut off.
            if (i + (size_t) extra >= size)
                return (int64_t) i;

            for (int k = 1; k <= extra; ++k)
            {
                auto c = bytes[i + (size_t) k];

                if ((c & 0xc0) != 0x80)
                    return (int64_t) i;

                cp = (cp << 6) | (c & 0x3fu);
            }

            // Two-byte forms need no test here because lead bytes start at 0xc2. The bytes e0 80
            // 80 give code point 0, below 0x800, and are refused.
            bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);

            if (overlong || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
                return (int64_t) i;

            i += (size_t) extra + 1;
        }

        return -1;
    }

    TreeTextResult parseTreeText (const std::string& utf8Text, const juce::String& sourceName, const juce::File& baseDirectory)
    {
        TreeTextResult result;

        try
        {
            result.tree = parseLines (utf8Text, baseDirectory);
        }
        catch (const ParseError& e)
        {
            // Failure leaves an invalid tree beside the message, so no half-built tree gets out.
            result.tree = {};
            result.error = sourceName + ":" + juce::String (e.line) + ": error: " + e.message;
        }

        return result;
    }

    TreeTextResult parseTreeFile (const juce::File& file, const juce::String& sourceName)
    {
        juce::MemoryBlock data;

        if (! file.existsAsFile() || ! file.loadFileAsData (data))
            return { {}, sourceName + ":1: error: cannot read the file" };

        std::string text;

        // An empty file may leave the block without a data pointer, so text stays empty and the
        // parser reports the missing root.
        if (data.getSize() > 0)
            text.assign (static_cast<const char*> (data.getData()), data.getSize());

        return parseTreeText (text, sourceName, file.getParentDirectory());
    }

    // The opposite of readName: a name is left bare when all its characters could be read back
    // that way, otherwise it is quoted. An empty name is quoted too, though the reader refuses it.
    juce::String formatName (const juce::String& name)
    {
        auto utf8 = name.toStdString();
        bool bare = ! utf8.empty();

        for (auto c : utf8)
            bare = bare && isIdentifierChar (c);

        return bare ? name : quoteString (name);
    }

    // The opposite of readString. Line breaks must be escaped because a string has to end on the
    // line where it starts; characters outside ASCII are copied as they are.
    juce::String quoteString (const juce::String& text)
    {
        std::string out = "\"";

        for (auto c : text.toStdString())
        {
            switch (c)
            {
                case '"':  out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\t': out += "\\t"; break;
                case '\r': out += "\\r"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                default:
                    if ((uint8_t) c < 0x20 || c == 0x7f)
                    {
                        char buffer[8];
                        std::snprintf (buffer, sizeof (buffer), "\\u%04x", (unsigned) (uint8_t) c);
                        out += buffer;
                    }
                    else
                    {
                        out += c;
                    }
            }
        }

        out += '"';
        return juce::String::fromUTF8 (out.data(), (int) out.size());
    }

    juce::String formatDouble (double value)
    {
        if (std::isnan (value))
            return "nan";

        if (std::isinf (value))
            return value > 0 ? "inf" : "-inf";

        char buffer[64];
        // Without a precision to_chars gives the shortest text that reads back as exactly the same
        // double, whatever the locale.
        auto [end, ec] = std::to_chars (buffer, buffer + sizeof (buffer), value);
        jassert (ec == std::errc());
        juce::ignoreUnused (ec);
        std::string s (buffer, end);

        // 5.0 comes out as "5", which would be read back as an int, so it becomes "5.0". A text
        // with an exponent, such as "1e+20", already reads as a double.
        if (s.find_first_of (".e") == std::string::npos)
            s += ".0";

        return s;
    }

    // Each type gets a spelling that parseToken, readString, readArray or readFunction turns back
    // into that same type; the text is set only on success.
    juce::Result formatValue (const juce::var& value, juce::String& text)
    {
        if (value.isVoid() || value.isUndefined())
        {
            text = "void";
        }
        else if (value.isBool())
        {
            text = (bool) value ? "true" : "false";
        }
        else if (value.isInt())
        {
            text = juce::String ((int) value);
        }
        else if (value.isInt64())
        {
            // The suffix keeps the type even for small numbers: a 64-bit 5 is written as 5L, since
            // a plain 5 would come back as 32 bits.
            text = juce::String ((juce::int64) value) + "L";
        }
        else if (value.isDouble())
        {
            text = formatDouble ((double) value);
        }
        else if (value.isString())
        {
            text = quoteString (value.toString());
        }
        else if (value.isBinaryData())
        {
            auto* block = value.getBinaryData();
            text = "base64(\"" + juce::Base64::toBase64 (block->getData(), block->getSize()) + "\")";
        }
        else if (value.isArray())
        {
            juce::StringArray items;

            // Items go through the same function, so nested arrays work and one item that cannot
            // be written fails the whole array. All of it stays on one line, as the reader
            // requires.
            for (const auto& item : *value.getArray())
            {
                juce::String itemText;
                auto result = formatValue (item, itemText);

                if (result.failed())
                    return result;

                items.add (itemText);
            }

            text = "[" + items.joinIntoString (", ") + "]";
        }
        else
        {
            return juce::Result::fail ("a value of this type (object or method) cannot be stored in a tree stream");
        }

        return juce::Result::ok();
    }

    // Builds the text in a local string and hands it over at the end, so a failure leaves the
    // caller's text unchanged.
    juce::Result writeTreeText (const juce::ValueTree& tree, juce::String& text)
    {
        if (! tree.isValid())
            return juce::Result::fail ("the tree is empty");

        juce::String out;

        try
        {
            writeNode (tree, 0, out);
        }
        catch (const WriteError& e)
        {
            return juce::Result::fail (e.message);
        }

        text = out;
        return juce::Result::ok();
    }

    juce::MemoryBlock treeToBinary (const juce::ValueTree& tree)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        tree.writeToStream (out);
        // While writing, the block may be larger than its content. The flush trims it to the bytes
        // written, which must happen before it is returned.
        out.flush();
        return block;
    }

    // Reads the tree, then checks that nothing is left over and that the tree writes back to the
    // same bytes. The caller's tree is set only after both checks.
    juce::Result binaryToTree (const juce::MemoryBlock& data, juce::ValueTree& tree)
    {
        juce::ValueTree read;

        try
        {
            juce::MemoryInputStream in (data, false);
            read = juce::ValueTree::readFromStream (in);

            if (! read.isValid())
                return juce::Result::fail ("the data is not a binary tree stream");

            // A tree can end before the data does, and readFromStream alone would not report the
            // rest.
            if (in.getPosition() != (juce::int64) data.getSize())
                return juce::Result::fail ("the data holds " + juce::String ((juce::int64) data.getSize() - in.getPosition())
                                           + " bytes after the end of the tree");
        }
        catch (const std::bad_alloc&)
        {
            // Damaged data can hold a huge length, and the attempt to allocate it ends here as an
            // ordinary error message.
            return juce::Result::fail ("the data is not a binary tree stream (it asks for impossible sizes)");
        }

        // The stream reader can return a tree for damaged data as well. Comparing the bytes shows
        // whether anything was dropped or altered while reading.
        if (! sameBytes (treeToBinary (read), data))
            return juce::Result::fail ("the data is not a well-formed binary tree stream (it does not write back to the same bytes)");

        tree = read;
        return juce::Result::ok();
    }
}
