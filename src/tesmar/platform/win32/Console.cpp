#include <tesmar/platform/detail/Console.h>
#include <tesmar/platform/win32/Win32.h>

#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace tesmar::platform {

namespace {

// Set from the console's control thread (the system starts it, not the library).
std::atomic<bool> g_StopRequested{false};

BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: // the system still ends the process a few seconds later
        g_StopRequested.store(true);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void CatchStopRequests() {
    g_StopRequested.store(false);
    // A program started with Ctrl-C ignored (as a child of some shells) takes it again.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool StopRequested() { return g_StopRequested.load(); }

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    SetConsoleOutputCP(CP_UTF8);
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return std::vector<std::string>(argv, argv + (argc > 0 ? argc : 0));
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        out.push_back(win32::Narrow(wide[i]));
    LocalFree(wide);
    return out;
}

void WriteOutputAsBytes() {
    std::fflush(stdout);
    std::fflush(stderr);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

} // namespace tesmar::platform
