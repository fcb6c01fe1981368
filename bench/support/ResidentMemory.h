#pragma once

#include <fstream>

#include <unistd.h>

namespace QeltaBench
{
    /** The process's resident memory in MiB (Linux; 0 elsewhere). */
    inline double residentMegabytes()
    {
        std::ifstream statm ("/proc/self/statm");
        long pages = 0, resident = 0;

        if (! (statm >> pages >> resident))
            return 0.0;

        return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
    }
}
