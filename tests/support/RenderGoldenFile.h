#pragma once

// A committed render as text: one line per case, its name and then its values written
// exactly (hexadecimal floating point, "%a"); lines starting with '#' are comments.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace QeltaTest
{

using RenderGoldens = std::map<std::string, std::vector<double>>;

inline RenderGoldens readRenderGoldens (const std::string& path)
{
    RenderGoldens goldens;
    std::ifstream in (path);
    std::string line;

    while (std::getline (in, line))
    {
        std::istringstream words (line);
        std::string name;

        if (! (words >> name) || name.empty() || name[0] == '#')
            continue;

        auto& values = goldens[name];
        std::string word;

        while (words >> word)
            values.push_back (std::strtod (word.c_str(), nullptr));
    }

    return goldens;
}

/** Appends a hash (FNV-1a) of the bit patterns of the samples, as two exact halves: it
    changes with any bit of any sample. */
template <typename Sample>
void appendBitHash (std::vector<double>& values, const Sample* samples, size_t numSamples)
{
    using Bits = std::conditional_t<sizeof (Sample) == 8, uint64_t, uint32_t>;
    uint64_t hash = 0xcbf29ce484222325ull;

    for (size_t i = 0; i < numSamples; ++i)
    {
        Bits bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        hash = (hash ^ bits) * 0x100000001b3ull;
    }

    values.push_back ((double) (hash >> 32));
    values.push_back ((double) (hash & 0xffffffffull));
}

/** Writes one case's line. */
inline void writeRenderGolden (std::ostream& out, const std::string& name, const std::vector<double>& values)
{
    out << name;
    char text[40];

    for (auto v : values)
    {
        std::snprintf (text, sizeof (text), " %a", v);
        out << text;
    }

    out << "\n";
}

/** When the environment variable names a file, writes every case's render there (after a
    comment line) and returns true: the committed render is being written again. */
template <typename Cases, typename Render>
bool writeRenderGoldensIfAsked (const char* variable, const std::string& comment, const Cases& cases, Render&& render)
{
    const auto* out = std::getenv (variable);

    if (out == nullptr)
        return false;

    std::ofstream file (out);
    file << "# " << comment << "\n";

    for (const auto& c : cases)
        writeRenderGolden (file, c.name, render (c));

    return true;
}

/** Expects a render to equal its committed values to the bit; reports the first five
    that differ. */
inline void expectSameRender (const std::vector<double>& values, const std::vector<double>& expected)
{
    ASSERT_EQ (expected.size(), values.size());
    int mismatches = 0;

    for (size_t i = 0; i < expected.size(); ++i)
        if (values[i] != expected[i] && ++mismatches <= 5)
            ADD_FAILURE() << "value " << i << ": " << values[i] << " instead of " << expected[i];

    EXPECT_EQ (mismatches, 0);
}

} // namespace QeltaTest
