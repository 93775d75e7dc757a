#include "Interrupt.h"

#include <csignal>

namespace tool {
namespace {

volatile std::sig_atomic_t g_Stop = 0;

extern "C" void OnStop(int) { g_Stop = 1; }

} // namespace

void CatchInterrupt() {
    g_Stop = 0;
    // A Windows build adds its console control handler here.
    std::signal(SIGINT, OnStop);
    std::signal(SIGTERM, OnStop);
}

bool Interrupted() { return g_Stop != 0; }

} // namespace tool
