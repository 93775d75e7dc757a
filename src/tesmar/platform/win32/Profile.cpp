// The file side of the debug settings on Windows: UTF-16 paths throughout.
#include <tesmar/platform/detail/Profile.h>
#include <tesmar/platform/win32/Win32.h>

namespace tesmar::platform {

std::string ReadSmallFile(const std::string& path, std::size_t limit) {
    const std::wstring wide = win32::Widen(path);
    if (wide.empty()) return {};
    // Shared with writers: an editor holding the file open must not make it unreadable.
    const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    // Only disk files: a pipe or device in the file's place must not stall the caller.
    if (GetFileType(h) == FILE_TYPE_DISK) {
        bytes.resize(limit);
        std::size_t got = 0;
        while (got < bytes.size()) {
            const std::size_t left = bytes.size() - got;
            DWORD n = 0;
            const DWORD ask = left > 0x10000000u ? 0x10000000u : static_cast<DWORD>(left);
            if (!ReadFile(h, bytes.data() + got, ask, &n, nullptr) || n == 0) break;
            got += n;
        }
        bytes.resize(got);
    }
    CloseHandle(h);
    return bytes;
}

std::string ExecutableFolder() {
    // The host program's own file (not the library's): its installation folder.
    std::wstring buffer(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 6; ++attempt) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            const auto slash = buffer.find_last_of(L"\\/");
            if (slash == std::wstring::npos) return {};
            buffer.resize(slash);
            return win32::Narrow(buffer);
        }
        buffer.resize(buffer.size() * 4); // truncated: long paths go up to 32767 units
    }
    return {};
}

} // namespace tesmar::platform
