/*
 * Pairs one start-up with one shutdown, so the rest of the library can ask for the network without
 * counting calls. The constructor picks both functions, InitInstance runs the start-up and records
 * success or refusal, and ExitInstance, also run by the destructor, undoes a success only.
 */
#include <tesmar/module/TesmarApp.h>
#include <tesmar/platform/detail/SocketStartup.h>

#include <cstdio>

using tesmar::module::IDS_SOCKETS_INIT_FAILED;
using tesmar::module::LoadModuleString;

const char* tesmar::module::LoadModuleString(int id) {
    switch (id) {
    case IDS_SOCKETS_INIT_FAILED:
        return tesmar::platform::kSocketStartupFailedText;
    default:
        return "";
    }
}

CTesmarApp::CTesmarApp(Startup startup, Notify notify, Shutdown shutdown)
    : m_Notify(notify ? std::move(notify) : Notify([](const char* text) { std::fprintf(stderr, "%s\n", text); })) {
    // A shutdown passed without a start-up is ignored: the platform's pair is used together.
    if (startup) {
        m_Startup = std::move(startup);
        m_Shutdown = std::move(shutdown);
    } else {
        // The failure is shown through notify, so the platform does not trace it as well.
        m_Startup = [] { return tesmar::platform::StartSockets(false); };
        m_Shutdown = tesmar::platform::StopSockets;
    }
}

CTesmarApp::~CTesmarApp() { ExitInstance(); }

bool CTesmarApp::InitInstance() {
    if (m_Initialized) return true;
    if (m_Refused) return false;
    if (!m_Startup()) {
        // Set before notifying, so a notify function that calls InitInstance again gets false
        // instead of recursing.
        m_Refused = true;
        m_Notify(LoadModuleString(IDS_SOCKETS_INIT_FAILED));
        return false;
    }
    m_Initialized = true;
    return true;
}

int CTesmarApp::ExitInstance() {
    // Clearing the flag makes a second call harmless and lets InitInstance start again.
    if (m_Initialized && m_Shutdown) m_Shutdown();
    m_Initialized = false;
    return 0;
}

CTesmarApp& tesmar::module::TheApp() {
    // Made on first use and never destroyed (see the header).
    static CTesmarApp& app = *new CTesmarApp;
    return app;
}
