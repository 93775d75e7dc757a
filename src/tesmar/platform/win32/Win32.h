// How the Win32 layer includes the system: lean, without the min and max macros, Winsock 2
// before <windows.h> (which would otherwise bring the old Winsock along). Only the sources in
// this folder include it; no header of the library does.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <string>
#include <string_view>

namespace tesmar::platform::win32 {

// UTF-8 to UTF-16 for the wide system calls; malformed input becomes U+FFFD.
std::wstring Widen(std::string_view utf8);
// UTF-16 from the system to UTF-8.
std::string Narrow(std::wstring_view wide);
// The system's text for a Win32 error code, UTF-8 ("error N" when it has none).
std::string SystemMessage(unsigned long code);

} // namespace tesmar::platform::win32
