#include <tesmar/platform/Clock.h>
#include <tesmar/platform/win32/Win32.h>

namespace tesmar::platform {

// The system's millisecond tick, as the multimedia timer counts it.
std::uint32_t GetTickMs() { return static_cast<std::uint32_t>(GetTickCount64()); }

void SleepMs(std::uint32_t ms) {
    // Sleep cannot be cut short; INFINITE (all ones) is never a pause we mean.
    Sleep(ms == INFINITE ? INFINITE - 1 : ms);
}

} // namespace tesmar::platform
