// The debug settings file: Debug.INI beside the running program. Only integer keys are
// read (section "Sockets Debug", key "Info"), the way a Windows profile integer is read:
// section and key names without case, a missing file or key gives the default.
#pragma once

#include <string>
#include <string_view>

namespace tesmar::platform {

// Reads an integer key from INI text. Lines are "[section]", "key = value", comments
// starting with ';' or '#'; surrounding blanks are ignored, CR LF and LF both end a line.
// The value is an optional sign and decimal digits (what follows them is ignored); a
// value that does not start with a number reads 0; values beyond int are clamped. The
// first occurrence of the key in the first matching section wins.
int ProfileIntFromText(std::string_view text, std::string_view section, std::string_view key, int fallback);

// The same from a file. The file must be a regular file; only its first 64 KiB are read
// (a settings file is a few lines; a huge or endless file must not stall the caller).
// UTF-8 (with or without a byte-order mark) and UTF-16LE with its mark are understood.
int ProfileIntFromFile(const std::string& path, std::string_view section, std::string_view key, int fallback);

// What separates the parts of a path on this system.
#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The first `limit` bytes of a regular (disk) file; empty when it cannot be opened or is not
// one. Paths are UTF-8 (Windows opens them as UTF-16).
std::string ReadSmallFile(const std::string& path, std::size_t limit);

// The folder of the running executable (the host program, not the library), without a
// trailing separator, UTF-8; empty when unknown.
std::string ExecutableFolder();

// Debug.INI in the executable's folder, or the path set with SetDebugSettingsPath.
std::string DebugSettingsPath();
// Points the debug settings at another file (tests); an empty path restores the default.
void SetDebugSettingsPath(std::string path);

// The "Info" key of section "Sockets Debug": non-zero switches the socket registration
// messages on.
int SocketsDebugInfo();

} // namespace tesmar::platform
