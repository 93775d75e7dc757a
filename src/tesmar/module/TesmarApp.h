// The library's entry object: brings up what the library needs from the platform before the
// network is used, and refuses when that fails.
//
// When it starts: never while the library is being loaded. On Windows the start-up is Winsock's
// WSAStartup, which must not be called from DllMain (the loader lock is held there), so the
// library has no DllMain work at all. The start-up runs on first use: the host's call of
// TheApp().InitInstance(), which is the way to learn about a failure up front and to have it
// shown (string 101, through the notify function), or else the first communication port's
// Initialize or the first socket, which trace the failure instead. A failed start-up is final:
// InitInstance keeps answering false and every port's Initialize fails, so the network stays off.
#pragma once

#include <tesmar/platform/Export.h>

#include <functional>

namespace tesmar::module {

// String resources of the module, by number.
enum : int { IDS_SOCKETS_INIT_FAILED = 101 };

TESMAR_API const char* LoadModuleString(int id);

} // namespace tesmar::module

class TESMAR_API CTesmarApp {
public:
    using Startup = std::function<bool()>;
    using Notify = std::function<void(const char*)>;
    using Shutdown = std::function<void()>;

    // startup defaults to the platform's socket start-up, and then shutdown to its end; a
    // start-up of the caller's ends with the caller's shutdown (none when not given). notify
    // (where the failure text goes) defaults to standard error.
    explicit CTesmarApp(Startup startup = {}, Notify notify = {}, Shutdown shutdown = {});
    ~CTesmarApp();
    CTesmarApp(const CTesmarApp&) = delete;
    CTesmarApp& operator=(const CTesmarApp&) = delete;

    // Starts once; true while started. False when start-up failed, now or before; the failure
    // text is shown the first time only.
    bool InitInstance();
    // Balances the start-up (WSACleanup on Windows). Sockets still open stop working; call it
    // after the last port is gone, if at all: the system cleans up when the process ends.
    int ExitInstance();
    bool IsInitialized() const { return m_Initialized; }
    bool HasRefused() const { return m_Refused; }

private:
    Startup m_Startup;
    Notify m_Notify;
    Shutdown m_Shutdown;
    bool m_Initialized = false;
    bool m_Refused = false;
};

namespace tesmar::module {

// The process's application object. It lives until the process ends and is never destroyed,
// so nothing of it runs while the library is being unloaded.
TESMAR_API CTesmarApp& TheApp();

} // namespace tesmar::module
