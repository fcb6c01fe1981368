/*
 * Checks that copyModuleText, when it shortens a text to the 255 bytes a field can hold, cuts
 * between UTF-8 characters and never inside one. Each case joins a run of ASCII bytes to a tail,
 * which places a multi-byte character exactly at or across the limit.
 */
#include "modules/api/CppModuleRecords.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace Quorvex;

struct CutCase
{
    const char* name;
    int asciiPrefix;          // number of 'a' bytes before the tail
    std::string tail;
    // Counted in bytes, not characters.
    size_t expectedLength;
};

class CopyModuleTextCut : public ::testing::TestWithParam<CutCase> {};

TEST_P (CopyModuleTextCut, NeverLeavesAPartialCharacter)
{
    const auto& c = GetParam();
    const auto source = std::string ((size_t) c.asciiPrefix, 'a') + c.tail;

    char field[cppModuleTextSize];
    // Without a zero byte in the field, the string built from it below ends only where the copy
    // put a terminator.
    std::memset (field, 0x7f, sizeof (field));
    copyModuleText (field, source.c_str());

    const std::string copied (field);
    EXPECT_EQ (copied.size(), c.expectedLength);
    EXPECT_EQ (copied, source.substr (0, c.expectedLength)) << "the kept part is a prefix of the text";
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (field, (int) copied.size()));
}

const std::string twoBytes   = "\xc3\xa9";           // é
const std::string threeBytes = "\xe2\x82\xac";       // €
const std::string fourBytes  = "\xf0\x9f\x8e\xb5";   // musical note

// A character that does not fit whole is dropped whole: 254 bytes plus a three-byte character
// would need 257, so 254 remain. The added "z" forces a cut right after a character that just
// fits, as in 253 + 2 = 255. In multiByteRun 85 of the 100 characters fill the 255 bytes exactly.
INSTANTIATE_TEST_SUITE_P (CppModuleRecords, CopyModuleTextCut, ::testing::Values (
    CutCase { "shortText",                 10,  twoBytes,                 12 },
    CutCase { "asciiExactlyFits",          255, "",                       255 },
    CutCase { "asciiCutAt255",             300, "",                       255 },
    CutCase { "twoByteEndsAtLimit",        253, twoBytes + "z",           255 },
    CutCase { "twoByteStraddles",          254, twoBytes,                 254 },
    CutCase { "threeByteEndsAtLimit",      252, threeBytes + "z",         255 },
    CutCase { "threeByteStraddlesByOne",   253, threeBytes,               253 },
    CutCase { "threeByteStraddlesByTwo",   254, threeBytes,               254 },
    CutCase { "fourByteEndsAtLimit",       251, fourBytes + "z",          255 },
    CutCase { "fourByteStraddlesByOne",    252, fourBytes,                252 },
    CutCase { "fourByteStraddlesByThree",  254, fourBytes,                254 },
    CutCase { "multiByteRun",              0,   [] { std::string s; for (int i = 0; i < 100; ++i) s += threeBytes; return s; }(), 255 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (CppModuleRecords, CopyModuleTextOfNullIsEmpty)
{
    char field[cppModuleTextSize];
    std::memset (field, 'x', sizeof (field));
    copyModuleText (field, nullptr);
    EXPECT_EQ (field[0], 0);
}

} // namespace
