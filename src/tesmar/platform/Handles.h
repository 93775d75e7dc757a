// The operating system's handles as the platform classes hold them, named without the system
// headers (a host includes those itself, in whatever order it likes).
#pragma once

#include <cstdint>

namespace tesmar::platform {

#if defined(_WIN32)
// A Winsock SOCKET (an unsigned integer as wide as a pointer) and INVALID_SOCKET.
using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle kNoSocket = ~SocketHandle(0);
// A Win32 HANDLE; null when none is held (a failed CreateFileW is stored as null too).
using FileHandle = void*;
inline constexpr FileHandle kNoFile = nullptr;
#else
using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;
using FileHandle = int;
inline constexpr FileHandle kNoFile = -1;
#endif

} // namespace tesmar::platform
