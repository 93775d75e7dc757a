// Start-up of the operating system's socket support. POSIX systems need none. On Windows it
// is Winsock's WSAStartup, which must not run while the library is being loaded (the loader
// lock forbids it), so it runs on first use: when the application object starts (the host's
// explicit TheApp().InitInstance()), when a communication port is initialized, or when a
// socket is first made, whichever comes first. A failure is final for the process: sockets are
// then refused with its code, every port's Initialize fails and the application object refuses
// to start. It is shown once, with the text of string resource 101: by the application object
// when the host started it, else as a trace line (TraceKind::Debug) by the first use that met it.
#pragma once

namespace tesmar::platform {

// The text of a failed start-up (string resource 101 of the module).
inline constexpr const char* kSocketStartupFailedText = "Windows sockets initialization failed.";

// True once socket support is up; starts it on the first call (later calls only answer). A
// failure met here is traced, unless `report` is false (the caller shows it itself).
bool StartSockets(bool report = true);
// The system's code for a start-up that failed, 0 otherwise.
int SocketStartupError();
// Balances a successful StartSockets; the next StartSockets starts again.
void StopSockets();

// Tests only: the next StartSockets fails with `code` as if the system had refused (0 undoes it
// and forgets an earlier failure).
void SimulateSocketStartupFailure(int code);

// The system's side (platform/posix, platform/win32): 0 or the failure's code; and its end.
int StartSystemSockets();
void StopSystemSockets();

} // namespace tesmar::platform
