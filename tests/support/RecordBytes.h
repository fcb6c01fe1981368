#pragma once

#include <cstring>

namespace QeltaTest
{
    /** Fills a plain record with a recognisable non-zero byte pattern. */
    template <typename Record>
    void fillWithGarbage (Record& record)
    {
        std::memset (static_cast<void*> (&record), 0xab, sizeof (Record));
    }

    /** True when every byte of the record is zero. */
    template <typename Record>
    bool isCleared (const Record& record)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (&record);

        for (size_t i = 0; i < sizeof (Record); ++i)
            if (bytes[i] != 0)
                return false;

        return true;
    }
}
