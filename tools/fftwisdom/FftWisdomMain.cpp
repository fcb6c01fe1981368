// qelta-fftwisdom: measures the real FFTs the product plans by measurement and writes
// FFTW's wisdom for them as a C++ source defining Quorvex::CppFx::realFftWisdom.
//
// usage: qelta-fftwisdom OUTPUT.cpp [--empty]
//
// --empty writes an empty wisdom (a cross build, which cannot run what it builds): the
// product then measures at run time, as it would on a machine the wisdom does not fit.

#include "modules/eq/linear-phase/RealFftPlanner.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
    namespace Planner = Quorvex::CppFx::RealFftPlanner;

    std::string recordWisdom()
    {
        for (int order = Planner::lowestOrder; order <= Planner::largestMeasuredOrder; ++order)
        {
            auto plans = Planner::makePlans (order, Planner::flagsForOrder (order));

            if (! plans.isComplete())
            {
                std::fprintf (stderr, "qelta-fftwisdom: FFTW could not plan 2^%d points\n", order);
                std::exit (1);
            }

            plans.destroy();
        }

        char* text = fftw_export_wisdom_to_string();

        if (text == nullptr)
        {
            std::fprintf (stderr, "qelta-fftwisdom: FFTW could not export its wisdom\n");
            std::exit (1);
        }

        std::string wisdom (text);
        fftw_free (text);
        return wisdom;
    }

    /** The text as a sequence of C string literals, one per line of it. */
    std::string toLiterals (const std::string& text)
    {
        std::string literals = "\"";

        for (char c : text)
        {
            if (c == '\n')
                literals += "\\n\"\n    \"";
            else if (c == '"' || c == '\\')
                (literals += '\\') += c;
            else
                literals += c;
        }

        return literals + "\"";
    }
}

int main (int argc, char** argv)
{
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp (argv[2], "--empty") != 0))
    {
        std::fprintf (stderr, "usage: qelta-fftwisdom OUTPUT.cpp [--empty]\n");
        return 2;
    }

    const auto wisdom = argc == 3 ? std::string() : recordWisdom();

    const auto source = "// Written by qelta-fftwisdom when the product was built: do not edit.\n"
                        "#include \"modules/eq/linear-phase/RealFftWisdom.h\"\n\n"
                        "const char* const Quorvex::CppFx::realFftWisdom =\n    "
                      + toLiterals (wisdom) + ";\n";

    const auto temporary = std::string (argv[1]) + ".part";
    auto* file = std::fopen (temporary.c_str(), "wb");

    if (file == nullptr
         || std::fwrite (source.data(), 1, source.size(), file) != source.size()
         || std::fclose (file) != 0
         || std::rename (temporary.c_str(), argv[1]) != 0)
    {
        std::fprintf (stderr, "qelta-fftwisdom: cannot write %s\n", argv[1]);
        return 1;
    }

    return 0;
}
