// The start-up's state, the same on every system; the system's call is StartSystemSockets.
#include <tesmar/platform/Trace.h>
#include <tesmar/platform/detail/SocketStartup.h>

namespace tesmar::platform {

namespace {

// Process-wide, like Winsock's own count; the host calls in from one thread.
struct Startup {
    bool started = false;
    int error = 0;
    bool shown = false; // the failure has been shown (traced, or by the application object)
    int simulated = 0;
};

Startup& State() {
    static Startup state;
    return state;
}

} // namespace

bool StartSockets(bool report) {
    Startup& s = State();
    if (s.started) return true;
    if (s.error == 0) {
        const int rc = s.simulated ? s.simulated : StartSystemSockets();
        if (rc == 0) {
            s.started = true;
            return true;
        }
        s.error = rc;
    }
    if (!s.shown) {
        s.shown = true;
        if (report) Trace(TraceKind::Debug, "", kSocketStartupFailedText);
    }
    return false;
}

int SocketStartupError() { return State().error; }

void StopSockets() {
    Startup& s = State();
    if (!s.started) return;
    StopSystemSockets();
    s.started = false;
}

void SimulateSocketStartupFailure(int code) {
    Startup& s = State();
    StopSockets();
    s.simulated = code;
    s.error = 0;
    s.shown = false;
}

} // namespace tesmar::platform
