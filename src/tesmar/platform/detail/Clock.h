// The millisecond tick and the pause that discovery and request pacing use.
#pragma once

#include <cstdint>

namespace tesmar::platform {

// Milliseconds of a monotonic clock, truncated to 32 bits: it wraps after about 49 days,
// so compare ticks with TickReached, never with <.
std::uint32_t GetTickMs();

// True once `now` has reached `deadline`, across a wrap of the tick. A deadline of 0
// means "no deadline": it has always been reached.
constexpr bool TickReached(std::uint32_t now, std::uint32_t deadline) {
    return deadline == 0 || static_cast<std::int32_t>(now - deadline) >= 0;
}

// The deadline `ms` milliseconds after `now`; never 0, which would read as "no deadline".
constexpr std::uint32_t DeadlineAfter(std::uint32_t now, std::uint32_t ms) {
    const std::uint32_t deadline = now + ms;
    return deadline == 0 ? 1 : deadline;
}

// Sleeps for at least `ms` milliseconds (signals do not cut the pause short).
void SleepMs(std::uint32_t ms);

} // namespace tesmar::platform
