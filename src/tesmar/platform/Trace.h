// Where the library's diagnostic lines go. The library shows no windows: what a desktop
// build would put in a message box, and the socket failure texts meant for a debugger,
// each become one line handed to the trace hook.
#pragma once

#include <tesmar/platform/Export.h>

#include <string_view>

namespace tesmar::platform {

enum class TraceKind {
    // A message the user switched on (the "Sockets Debug" settings); the default hook
    // prints these to standard error.
    Debug,
    // Failure and limit notes (a socket that could not be made, a capped buffer); the
    // default hook drops them, a host that wants them installs its own hook.
    Diagnostic,
};

// title is "Debug" for a message-box line, empty otherwise. The text is UTF-8.
using TraceHook = void (*)(TraceKind kind, std::string_view title, std::string_view text, void* context);

// Installs a hook (null restores the default). Process-wide, like the settings it
// reports on; set it before the ports are initialized.
TESMAR_API void SetTraceHook(TraceHook hook, void* context);

TESMAR_API void Trace(TraceKind kind, std::string_view title, std::string_view text);

} // namespace tesmar::platform
