/*
 * Starts Winsock 2.2 and returns 0 or a Winsock error code; each successful start needs its own
 * matching stop.
 */
#include <tesmar/platform/detail/SocketStartup.h>
#include <tesmar/platform/win32/Win32.h>

namespace tesmar::platform {

int StartSystemSockets() {
    WSADATA data{};
    const int rc = WSAStartup(MAKEWORD(2, 2), &data);
    if (rc != 0) return rc;
    if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != 2) {
        WSACleanup();
        return WSAVERNOTSUPPORTED;
    }
    return 0;
}

void StopSystemSockets() { WSACleanup(); }

} // namespace tesmar::platform
