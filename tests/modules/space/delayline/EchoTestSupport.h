#pragma once

#include "modules/api/CppModuleProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace QeltaTest
{
    /** A host position carrying a tempo (or none). */
    inline Quorvex::CppModuleTimeInfo positionWithTempo (double bpm, bool hasTempo = true, bool playing = true)
    {
        Quorvex::CppModuleTimeInfo position;
        position.bpm = bpm;
        position.flags = hasTempo ? (uint64_t) Quorvex::CppModuleTimeInfo::hasBpmFlag : (uint64_t) 0;
        position.isPlaying = playing ? 1 : 0;
        return position;
    }

    /** Runs a stereo signal through a module in blocks and keeps both outputs. */
    struct EchoRunner
    {
        explicit EchoRunner (Quorvex::CppModuleProcessor& m) : module (m) {}

        /** n samples of the signals (functions of the absolute sample index). */
        void run (int n, const std::function<double (int)>& leftSignal, const std::function<double (int)>& rightSignal,
                  const Quorvex::CppModuleTimeInfo* position = nullptr, int blockSize = 128)
        {
            std::vector<double> l ((size_t) blockSize), r ((size_t) blockSize);

            for (int done = 0; done < n;)
            {
                const int size = std::min (blockSize, n - done);

                for (int i = 0; i < size; ++i)
                {
                    l[(size_t) i] = leftSignal (now + i);
                    r[(size_t) i] = rightSignal (now + i);
                }

                double* channels[] { l.data(), r.data() };

                if (position != nullptr)
                    module.processWithPosition (channels, 2, size, position);
                else
                    module.process (channels, 2, size);

                left.insert (left.end(), l.begin(), l.begin() + size);
                right.insert (right.end(), r.begin(), r.begin() + size);
                now += size;
                done += size;
            }
        }

        void runSilence (int n, const Quorvex::CppModuleTimeInfo* position = nullptr)
        {
            run (n, [] (int) { return 0.0; }, [] (int) { return 0.0; }, position);
        }

        /** An impulse of 1 on both channels at the next sample, then silence. */
        int runImpulse (int n, const Quorvex::CppModuleTimeInfo* position = nullptr)
        {
            const auto at = now;
            run (n, [at] (int i) { return i == at ? 1.0 : 0.0; }, [at] (int i) { return i == at ? 1.0 : 0.0; }, position);
            return at;
        }

        Quorvex::CppModuleProcessor& module;
        int now = 0;
        std::vector<double> left, right;
    };

    /** Checks one echo of a unit impulse fed at `at`, `delay` samples later (fractional
        delays spread over two samples), with nothing else above `tolerance` nearby.
    */
    inline void expectEcho (const std::vector<double>& out, int at, double delay, const char* what, double tolerance = 2e-3)
    {
        const auto whole = (int) std::floor (delay);
        const auto fraction = delay - whole;

        for (int i = at + 1; i < std::min ((int) out.size(), at + whole + 40); ++i)
        {
            const auto expected = i == at + whole ? 1.0 - fraction : i == at + whole + 1 ? fraction : 0.0;
            ASSERT_NEAR (out[(size_t) i], expected, tolerance) << what << ": sample " << i - at << " after the impulse";
        }
    }
}
