#include <tesmar/platform/detail/Clock.h>
#include <tesmar/platform/win32/Win32.h>

namespace tesmar::platform {

// Milliseconds of the performance counter: monotonic and fine-grained (the system tick moves in
// steps of about 16 ms, too coarse for the 10 ms pauses and short discovery waits).
std::uint32_t GetTickMs() {
    LARGE_INTEGER f{}, now{};
    QueryPerformanceFrequency(&f); // fixed at boot; asking costs less than a guarded static
    QueryPerformanceCounter(&now);
    const long long frequency = f.QuadPart > 0 ? f.QuadPart : 1;
    const long long ms = now.QuadPart / frequency * 1000 + now.QuadPart % frequency * 1000 / frequency;
    return static_cast<std::uint32_t>(ms);
}

void SleepMs(std::uint32_t ms) {
    // Sleep may end up to a tick early of the counter above; the pause must last at least `ms`.
    const std::uint32_t start = GetTickMs();
    Sleep(ms == INFINITE ? INFINITE - 1 : ms);
    for (std::uint32_t slept = GetTickMs() - start; slept < ms; slept = GetTickMs() - start)
        Sleep(ms - slept);
}

} // namespace tesmar::platform
