// Sleeping and the performance clock, both on the monotonic clock.
#include <cerrno>
#include <ctime>

#include "runtime/mplatform.h"

extern "C" {

MResult MSleep(MWord /*ignored*/, uint32_t milliseconds)
{
    timespec remaining{static_cast<time_t>(milliseconds / 1000),
                       static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal must not cut the sleep short.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
    return M_OK;
}

uint32_t MGetPerfTime(void)
{
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        return 0;
    }
    const uint64_t tenths =
        static_cast<uint64_t>(now.tv_sec) * 10000u + static_cast<uint64_t>(now.tv_nsec) / 100000u;
    return static_cast<uint32_t>(tenths);
}

} // extern "C"
