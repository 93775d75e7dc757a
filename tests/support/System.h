// What the tests take from the operating system, the same on every platform: temporary
// folders, the environment, a pipe, whether the program runs under Wine, and the system's
// error codes the tests expect from the platform layer.
#pragma once

#include <tesmar/platform/Handles.h>

#include <filesystem>
#include <string>

namespace testsupport {

// A new, empty folder in the system's temporary folder, removed with everything in it at the
// end of the object's life.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "tesmar-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool Ok() const { return !m_Path.empty(); }
    // UTF-8, without a trailing separator.
    const std::string& Path() const { return m_Path; }
    // Path() joined with a name by the system's separator.
    std::string operator/(const std::string& name) const;

private:
    std::string m_Path;
};

// The environment of this process (what std::getenv reads): set, or remove with an empty value.
void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

// An anonymous pipe with the system's handles (descriptors, or Win32 handles).
class Pipe {
public:
    Pipe();
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool Ok() const { return m_Read != tesmar::platform::kNoFile; }
    tesmar::platform::FileHandle ReadEnd() const { return m_Read; }
    // All bytes into the pipe; false when they did not all go (the reading end was closed).
    bool Write(const void* data, std::size_t size);
    void CloseWriteEnd();
    // Reads the rest until the writing end is closed; the number of bytes.
    std::size_t Drain();

private:
    tesmar::platform::FileHandle m_Read = tesmar::platform::kNoFile;
    tesmar::platform::FileHandle m_Write = tesmar::platform::kNoFile;
};

// True when this Windows program runs under Wine (its ntdll answers wine_get_version).
bool UnderWine();
// Why a test that needs several loopback addresses cannot run under Wine.
inline constexpr const char* kWineLoopbackReason =
    "Wine binds a socket asked for a loopback address other than 127.0.0.1 to 0.0.0.0, so several "
    "loopback addresses on one port cannot be told apart";

// The platform layer's error codes (errno values, or Win32 codes) for: no such file; a file
// that is no serial line; a line held by another opener; a bad argument.
int NoSuchFileError();
int NotASerialLineError();
int DeviceBusyError();
int InvalidArgumentError();

// For a test that needs several loopback addresses on one port.
#define TESMAR_SKIP_WITHOUT_LOOPBACK_ADDRESSES()                                                     \
    do {                                                                                             \
        if (::testsupport::UnderWine()) GTEST_SKIP() << ::testsupport::kWineLoopbackReason;          \
    } while (0)

// Milliseconds of a pause.
void SleepMs(int ms);

} // namespace testsupport
