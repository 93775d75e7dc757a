#include <tesmar/platform/Trace.h>

#include <cstdio>
#include <string>

namespace tesmar::platform {

namespace {

void DefaultHook(TraceKind kind, std::string_view title, std::string_view text, void*) {
    if (kind != TraceKind::Debug) return;
    // One write per line so that lines of several processes do not interleave.
    std::string line;
    if (!title.empty()) {
        line += title;
        line += ": ";
    }
    // Control characters (the failure texts end in CR LF) would break the one-line form.
    for (char c : text)
        line += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

TraceHook g_Hook = DefaultHook;
void* g_Context = nullptr;

} // namespace

void SetTraceHook(TraceHook hook, void* context) {
    g_Hook = hook ? hook : DefaultHook;
    g_Context = hook ? context : nullptr;
}

void Trace(TraceKind kind, std::string_view title, std::string_view text) {
    g_Hook(kind, title, text, g_Context);
}

} // namespace tesmar::platform
