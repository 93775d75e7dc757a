// Start-up of the operating system's socket support. POSIX systems need none. On Windows it
// is Winsock's WSAStartup, which must not run while the library is being loaded (the loader
// lock forbids it), so it runs on first use: when the application object starts (the host's
// explicit TheApp().InitInstance(), or a communication port's Initialize) or when a socket is
// first made. A failure is kept: sockets are then refused with its code, and the application
// object refuses to start.
#pragma once

namespace tesmar::platform {

// True once socket support is up; starts it on the first call (later calls only answer).
bool StartSockets();
// Winsock's code for a start-up that failed, 0 otherwise.
int SocketStartupError();
// Balances a successful StartSockets; the next StartSockets starts again.
void StopSockets();

} // namespace tesmar::platform
