#include <tesmar/platform/detail/Console.h>

#include <atomic>
#include <csignal>

namespace tesmar::platform {

namespace {

// Set from the signal handler: a lock-free atomic is one of the few things it may touch.
std::atomic<bool> g_StopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnStopSignal(int) { g_StopRequested.store(true); }

} // namespace

void CatchStopRequests() {
    g_StopRequested.store(false);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait in progress returns early, so the loop sees the request at once.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested() { return g_StopRequested.load(); }

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + (argc > 0 ? argc : 0));
}

void WriteOutputAsBytes() {}

} // namespace tesmar::platform
