/*
 * Wraps the system services the tests use, with a Windows and a POSIX version of those that
 * differ. TempDir keeps its path as UTF-8 text and converts it at each use of the file system; an
 * empty path means that no folder was made and none is to be removed. Pipe owns both of its ends.
 * A reader sees the end of the data only after CloseWriteEnd, so that call has to come before
 * Drain.
 */
#include "support/System.h"

#include <chrono>
#include <cstdlib>
#include <random>
#include <system_error>
#include <thread>

#if defined(_WIN32)
#include <tesmar/platform/win32/Win32.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

namespace testsupport {

namespace {

std::string Utf8(const std::filesystem::path& p) {
    // In C++20 u8string() yields char8_t text, which does not convert to std::string by itself;
    // the bytes are copied unchanged.
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

std::filesystem::path FromUtf8(const std::string& s) {
    // Going through char8_t marks the bytes as UTF-8. A path made from a plain std::string on
    // Windows would be read in the active code page and garble non-ASCII names.
    return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

} // namespace

TempDir::TempDir(const std::string& prefix) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    std::random_device seed;
    // Some implementations of random_device repeat their sequence, so the clock is mixed in to
    // keep programs started together apart.
    std::mt19937_64 random(seed() ^ static_cast<std::uint64_t>(
                                        std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = base / (prefix + "-" + std::to_string(random() % 1000000000u));
        // create_directory returns false for a folder that already exists, so another test's
        // folder is not adopted and a new number is tried. After 100 failures the path stays empty
        // and Ok() is false.
        if (std::filesystem::create_directory(candidate, ec) && !ec) {
            m_Path = Utf8(candidate);
            return;
        }
    }
}

TempDir::~TempDir() {
    if (m_Path.empty()) return;
    std::error_code ec;
    // The overload with an error code does not throw for file system errors, which matters in a
    // destructor; a file still in use may leave the folder behind.
    std::filesystem::remove_all(FromUtf8(m_Path), ec);
}

// By the rules of std::filesystem, an absolute name replaces the folder instead of being appended
// to it.
std::string TempDir::operator/(const std::string& name) const { return Utf8(FromUtf8(m_Path) / FromUtf8(name)); }

#if defined(_WIN32)

// The runtime's function is used because std::getenv reads the runtime's own copy of the
// environment, which SetEnvironmentVariable does not update.
void SetEnv(const std::string& name, const std::string& value) { _putenv_s(name.c_str(), value.c_str()); }
// An empty value removes the variable from the runtime's and the process's environment.
void UnsetEnv(const std::string& name) { _putenv_s(name.c_str(), ""); }

Pipe::Pipe() {
    HANDLE r = nullptr, w = nullptr;
    // Without security attributes the handles are not inherited by child processes. If creation
    // fails, both members keep kNoFile.
    if (CreatePipe(&r, &w, nullptr, 0)) {
        m_Read = r;
        m_Write = w;
    }
}

Pipe::~Pipe() {
    CloseWriteEnd();
    if (m_Read) CloseHandle(static_cast<HANDLE>(m_Read));
}

bool Pipe::Write(const void* data, std::size_t size) {
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        DWORD put = 0;
        if (!m_Write || !WriteFile(static_cast<HANDLE>(m_Write), at, static_cast<DWORD>(size), &put, nullptr) ||
            put == 0)
            return false;
        // One call may take only part of the data; the loop goes on behind the part accepted. A
        // size of zero succeeds without touching the pipe.
        at += put;
        size -= put;
    }
    return true;
}

std::size_t Pipe::Drain() {
    std::size_t total = 0;
    char buffer[64 * 1024];
    DWORD got = 0;
    // When the last write handle is closed and the pipe is empty, ReadFile fails and the loop
    // ends. While one is open, the call blocks.
    while (m_Read && ReadFile(static_cast<HANDLE>(m_Read), buffer, sizeof buffer, &got, nullptr) && got > 0)
        total += got;
    return total;
}

void Pipe::CloseWriteEnd() {
    if (m_Write) CloseHandle(static_cast<HANDLE>(m_Write));
    // Marks the end as closed, so that the destructor does not close it twice and a later Write
    // returns false.
    m_Write = nullptr;
}

bool UnderWine() {
    // ntdll is loaded in every Windows process, so its handle can be looked up without loading it
    // or releasing it later.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

int NoSuchFileError() { return ERROR_FILE_NOT_FOUND; }
int NotASerialLineError() { return ERROR_NOT_SUPPORTED; }
int DeviceBusyError() { return ERROR_ACCESS_DENIED; }
int InvalidArgumentError() { return ERROR_INVALID_PARAMETER; }

#else

// The final 1 lets the new value replace an existing one.
void SetEnv(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }
void UnsetEnv(const std::string& name) { unsetenv(name.c_str()); }

Pipe::Pipe() {
    int fds[2];
    if (pipe(fds) == 0) {
        m_Read = fds[0];
        m_Write = fds[1];
    }
}

Pipe::~Pipe() {
    CloseWriteEnd();
    if (m_Read >= 0) close(m_Read);
}

bool Pipe::Write(const void* data, std::size_t size) {
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = m_Write >= 0 ? write(m_Write, at, size) : -1;
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        // A write of 10 bytes that accepts 4 continues at offset 4 with 6 left.
        at += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

std::size_t Pipe::Drain() {
    std::size_t total = 0;
    char buffer[64 * 1024];
    for (;;) {
        // A pipe that was not created reads as empty, giving a total of 0.
        const ssize_t got = m_Read >= 0 ? read(m_Read, buffer, sizeof buffer) : 0;
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return total;
        total += static_cast<std::size_t>(got);
    }
}

void Pipe::CloseWriteEnd() {
    if (m_Write >= 0) close(m_Write);
    m_Write = -1;
}

bool UnderWine() { return false; }

int NoSuchFileError() { return ENOENT; }
int NotASerialLineError() { return ENOTTY; }
int DeviceBusyError() { return EBUSY; }
int InvalidArgumentError() { return EINVAL; }

#endif

// The pause lasts at least this long; the scheduler may stretch it, so tests can rely on the lower
// bound only.
void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

} // namespace testsupport
