// The library's entry object: brings up what the library needs from the platform before
// anything else runs, and refuses to load when that fails.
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

    // startup defaults to the platform's socket start-up; notify (where the failure text
    // goes) defaults to standard error.
    explicit CTesmarApp(Startup startup = {}, Notify notify = {});
    ~CTesmarApp();
    CTesmarApp(const CTesmarApp&) = delete;
    CTesmarApp& operator=(const CTesmarApp&) = delete;

    // False when start-up failed; the failure text has then been shown.
    bool InitInstance();
    int ExitInstance();
    bool IsInitialized() const { return m_Initialized; }

private:
    Startup m_Startup;
    Notify m_Notify;
    bool m_Initialized = false;
};

namespace tesmar::module {

// The process's application object, initialised when the library is loaded.
TESMAR_API CTesmarApp& TheApp();

} // namespace tesmar::module
