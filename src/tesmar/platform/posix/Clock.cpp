/*
 * Gives a millisecond tick from the monotonic clock and sleeps for a full interval.
 */
#include <tesmar/platform/detail/Clock.h>

#include <cerrno>
#include <ctime>

namespace tesmar::platform {

std::uint32_t GetTickMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const auto ms =
        static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    // Keeps the low 32 bits: the tick wraps to 0 after about 49.7 days.
    return static_cast<std::uint32_t>(ms);
}

void SleepMs(std::uint32_t ms) {
    timespec left{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace tesmar::platform
