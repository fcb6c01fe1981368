#pragma once

#include "support/RealtimeGuard.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace QeltaTest
{
    /** A thread that plays the host's audio thread: it runs one job at a time for the
        message thread, which waits for it. Its real-time guard is armed only around the
        processing calls the jobs make through run(). */
    class AudioThread
    {
    public:
        explicit AudioThread (QeltaTest::RealtimeGuard::Options options)
            : thread ([this, options]
              {
                  QeltaTest::RealtimeGuard ownGuard (options);
                  ownGuard.disarm();
                  guard = &ownGuard;

                  std::unique_lock<std::mutex> lock (mutex);

                  for (;;)
                  {
                      wake.wait (lock, [this] { return job != nullptr || quit; });

                      if (quit)
                          break;

                      job();
                      job = nullptr;
                      finished.notify_all();
                  }

                  guard = nullptr;
              })
        {
        }

        ~AudioThread()
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                quit = true;
            }

            wake.notify_all();
            thread.join();
        }

        /** Runs the job on the audio thread with the guard armed, and waits for it. */
        void runChecked (std::function<void()> work)
        {
            std::unique_lock<std::mutex> lock (mutex);
            job = [this, &work] { guard->arm(); work(); guard->disarm(); };
            wake.notify_all();
            finished.wait (lock, [this] { return job == nullptr; });
        }

        /** Read between jobs only. */
        QeltaTest::RealtimeGuard& getGuard() { return *guard; }

    private:
        std::mutex mutex;
        std::condition_variable wake, finished;
        std::function<void()> job;
        bool quit = false;
        QeltaTest::RealtimeGuard* guard = nullptr;
        std::thread thread;
    };
}
