#include <tesmar/module/TesmarApp.h>
#include <tesmar/platform/detail/SocketStartup.h>

#include <cstdio>

using tesmar::module::IDS_SOCKETS_INIT_FAILED;
using tesmar::module::LoadModuleString;

const char* tesmar::module::LoadModuleString(int id) {
    switch (id) {
    case IDS_SOCKETS_INIT_FAILED:
        return "Windows sockets initialization failed.";
    default:
        return "";
    }
}

CTesmarApp::CTesmarApp(Startup startup, Notify notify)
    : m_Startup(startup ? std::move(startup) : Startup(tesmar::platform::StartSockets)),
      m_Notify(notify ? std::move(notify)
                      : Notify([](const char* text) { std::fprintf(stderr, "%s\n", text); })) {}

CTesmarApp::~CTesmarApp() { ExitInstance(); }

bool CTesmarApp::InitInstance() {
    if (m_Initialized) return true;
    if (!m_Startup()) {
        m_Notify(LoadModuleString(IDS_SOCKETS_INIT_FAILED));
        return false;
    }
    m_Initialized = true;
    return true;
}

int CTesmarApp::ExitInstance() {
    if (m_Initialized) tesmar::platform::StopSockets();
    m_Initialized = false;
    return 0;
}

CTesmarApp& tesmar::module::TheApp() {
    static CTesmarApp app;
    return app;
}
