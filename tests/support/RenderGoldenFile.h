#pragma once

// A committed render as text: one line per case, its name and then its values written
// exactly (hexadecimal floating point, "%a"); lines starting with '#' are comments.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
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

} // namespace QeltaTest
