#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace QeltaTest
{
    /** Runs `step` (if any) with a 1 ms pause until `done` holds or the bound passes, for
        work another thread finishes (a kernel designer, say). Returns the condition's last
        answer. The bound is only a safety net against a hang, long enough for a loaded
        machine.
    */
    inline bool keepGoingUntil (const std::function<bool()>& done, const std::function<void()>& step = {},
                                int boundMilliseconds = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (boundMilliseconds);

        while (! done())
        {
            if (std::chrono::steady_clock::now() > end)
                return done();

            if (step)
                step();

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        return true;
    }
}
