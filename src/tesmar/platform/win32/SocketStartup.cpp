#include <tesmar/platform/detail/SocketStartup.h>
#include <tesmar/platform/win32/Win32.h>

namespace tesmar::platform {

namespace {

// Process-wide, like Winsock's own count; the host calls in from one thread.
struct Startup {
    bool started = false;
    int error = 0;
};

Startup& State() {
    static Startup state;
    return state;
}

} // namespace

bool StartSockets() {
    Startup& s = State();
    if (s.started) return true;
    if (s.error != 0) return false;
    WSADATA data{};
    const int rc = WSAStartup(MAKEWORD(2, 2), &data);
    if (rc != 0) {
        s.error = rc;
        return false;
    }
    if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != 2) {
        WSACleanup();
        s.error = WSAVERNOTSUPPORTED;
        return false;
    }
    s.started = true;
    return true;
}

int SocketStartupError() { return State().error; }

void StopSockets() {
    Startup& s = State();
    if (!s.started) return;
    WSACleanup();
    s.started = false;
}

} // namespace tesmar::platform
