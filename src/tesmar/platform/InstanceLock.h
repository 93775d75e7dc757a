// Machine-wide registration of a communication port instance. Each instance number n
// (0 to 31) picks a block of UDP ports; a process that holds n keeps every other process
// on the machine, of any user, off it.
//
// POSIX systems: an exclusive, non-blocking flock on one lock file per instance in a
// machine-wide directory: /tmp/tesmar-locks, or the directory named by the environment
// variable TESMAR_LOCK_DIR (tests point it at their own). The lock dies with its holder,
// also on a crash or kill, so a stale file never keeps an instance taken. The file is
// never written or truncated; only the lock on it counts.
//
// Windows: a named mutex per instance, "Global\TesmarPortRegistration-NN" (the global name
// space spans every logon session; a null access list lets every user's process see it). An
// instance is taken while the mutex exists; the system destroys it with its holder's last
// handle, so a crash frees it too. The environment variable TESMAR_LOCK_PREFIX, when set,
// replaces "Global\" (tests give their own, e.g. "Local\test-1234-", for a registry of
// their own).
#pragma once

#include <tesmar/platform/Handles.h>

#include <string>

namespace tesmar::platform {

class CInstanceLock {
public:
    static constexpr int kInstanceLimit = 32;

    CInstanceLock() = default;
    ~CInstanceLock() { Release(); }
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;

    // Takes the first free instance from 0 up to limit - 1 (at most kInstanceLimit) and
    // returns it; -1 when every one is taken or the directory cannot be used. An instance
    // already held by this object is kept and returned.
    int AcquireFirstFree(int limit = kInstanceLimit);
    // Takes exactly this instance; false when another holder has it.
    bool TryAcquire(int instance);
    void Release();

    bool IsHeld() const { return m_Handle != kNoFile; }
    int Instance() const { return m_Instance; }

    // The registration name of an instance: "Global\TesmarPortRegistration" with its last
    // letter advanced by the instance number (a name for traces; bytes past 0x7E appear
    // for high instances, which is why files are named by LockFileName instead).
    static std::string InstanceName(int instance);
    // "TesmarPortRegistration-NN", NN the two-digit instance number.
    static std::string LockFileName(int instance);
#if defined(_WIN32)
    // The mutex of an instance: the prefix ("Global\" or TESMAR_LOCK_PREFIX), then LockFileName.
    static std::string MutexName(int instance);
#else
    static std::string LockDirectory();
#endif

private:
#if !defined(_WIN32)
    int OpenDirectory();
#endif

    FileHandle m_Handle = kNoFile;
    int m_Instance = -1;
};

} // namespace tesmar::platform
