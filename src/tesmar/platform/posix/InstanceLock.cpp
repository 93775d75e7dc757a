// The POSIX form of the registration: non-blocking flock on files in a lock directory.
//
// A holder bound to address A takes, per socket kind, an exclusive lock on
// "…-A-KIND-NN" and a shared lock on the machine-wide "…-KIND-NN"; a holder bound to
// every interface takes an exclusive lock on "…-KIND-NN". So holders of different
// addresses share, two of one address exclude each other, and one of every interface
// excludes everyone, as bind() does with the sockets themselves.
//
// Sockets collide only within one network namespace, so the registrations of each
// namespace live in a subdirectory of their own ("net-" and the namespace's inode number):
// programs in a container or a test namespace never push each other off instance 0. A
// namespace's number is reused only after every process in it ended, and with them their
// locks. Without /proc the directory itself is used.
//
// The files are never written or truncated; only the locks on them count.
#include <tesmar/platform/InstanceLock.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tesmar::platform {

namespace {

constexpr const char* kDefaultDirectory = "/tmp/tesmar-locks";

// A directory someone else owns is trusted only with the sticky bit: without it its owner
// could swap the lock files under the holders.
bool Trusted(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) &&
           (st.st_uid == geteuid() || st.st_uid == 0 || (st.st_mode & S_ISVTX));
}

// Opens (making it when missing) a directory open to every user, since instances are
// counted across users; the sticky bit keeps one user from removing another's files.
// Relative to `at`; -1 when it cannot be used.
int OpenSharedDirectory(int at, const char* path) {
    const bool made = mkdirat(at, path, 01777) == 0;
    const int fd = openat(at, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    // The mode asked of mkdir is cut by the umask.
    if (made) fchmod(fd, 01777);
    if (!Trusted(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

// The lock directory of this process's network namespace; -1 when it cannot be used.
int OpenDirectory() {
    const std::string root = CInstanceLock::LockDirectory();
    const int rootFd = OpenSharedDirectory(AT_FDCWD, root.c_str());
    if (rootFd < 0) return -1;
    struct stat ns {};
    if (stat("/proc/self/ns/net", &ns) != 0) return rootFd;
    const std::string name = "net-" + std::to_string(static_cast<unsigned long long>(ns.st_ino));
    const int fd = OpenSharedDirectory(rootFd, name.c_str());
    close(rootFd);
    return fd;
}

// Opens the lock file `name` inside the directory, creating it when missing. Returns -1
// when it cannot be opened as a regular file.
int OpenLockFile(int dirFd, const std::string& name) {
    // O_NONBLOCK: a FIFO planted under the name must not hang the open; O_NOFOLLOW: a
    // symbolic link is refused instead of followed.
    constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    for (int attempt = 0; attempt < 4; ++attempt) {
        int fd = openat(dirFd, name.c_str(), O_RDWR | kFlags);
        // Another user's file may be read-only to us; a read-only descriptor locks as well.
        if (fd < 0 && errno == EACCES) fd = openat(dirFd, name.c_str(), O_RDONLY | kFlags);
        if (fd < 0 && errno == ENOENT) {
            fd = openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | kFlags, 0644);
            if (fd < 0 && errno == EEXIST) continue; // lost a race to create it: open theirs
            // Readable by every user whatever our umask, so that they can lock it too.
            if (fd >= 0) fchmod(fd, 0644);
        }
        if (fd < 0) return -1;
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            return -1;
        }
        return fd;
    }
    return -1;
}

enum class LockResult { Taken, Busy, Unusable };

// One non-blocking lock of `mode` (LOCK_EX or LOCK_SH) on the file `name`; fd receives the
// descriptor that holds it.
LockResult Lock(int dirFd, const std::string& name, int mode, int& fd) {
    fd = OpenLockFile(dirFd, name);
    if (fd < 0) return LockResult::Unusable; // a file we cannot open counts as taken
    if (flock(fd, mode | LOCK_NB) == 0) return LockResult::Taken;
    const bool busy = errno == EWOULDBLOCK;
    close(fd);
    fd = -1;
    return busy ? LockResult::Busy : LockResult::Unusable;
}

} // namespace

std::string CInstanceLock::Where() { return LockDirectory(); }

std::string CInstanceLock::LockDirectory() {
    const char* dir = std::getenv("TESMAR_LOCK_DIR");
    return dir && *dir ? dir : kDefaultDirectory;
}

bool CInstanceLock::Take(int instance, std::uint32_t address, unsigned roles, InstanceRefusal& why) {
    why = {};
    if (roles == 0) return true; // no socket to keep apart: nothing to hold
    const int dirFd = OpenDirectory();
    if (dirFd < 0) {
        why = {roles & (~roles + 1), InstanceHolder::Unknown};
        return false;
    }
    int used = 0;
    for (unsigned role = 1; role <= kAllRoles && why.holder == InstanceHolder::None; role <<= 1) {
        if (!(roles & role)) continue;
        const std::string machineWide = RegistrationName(instance, 0, role);
        int fd = -1;
        if (address != 0) {
            // The address's own lock first: two holders of one address are the common clash.
            LockResult r = Lock(dirFd, RegistrationName(instance, address, role), LOCK_EX, fd);
            if (r == LockResult::Taken) {
                m_Handles[used++] = fd;
                r = Lock(dirFd, machineWide, LOCK_SH, fd);
                if (r == LockResult::Taken)
                    m_Handles[used++] = fd;
                else
                    why = {role,
                           r == LockResult::Busy ? InstanceHolder::EveryInterface : InstanceHolder::Unknown};
            } else {
                why = {role, r == LockResult::Busy ? InstanceHolder::SameAddress : InstanceHolder::Unknown};
            }
        } else {
            const LockResult r = Lock(dirFd, machineWide, LOCK_EX, fd);
            if (r == LockResult::Taken) {
                m_Handles[used++] = fd;
            } else if (r == LockResult::Busy) {
                // Shared holders only are ports bound to single addresses; an exclusive one
                // is bound to every interface. The probe is let go at once.
                int probe = -1;
                const bool shared = Lock(dirFd, machineWide, LOCK_SH, probe) == LockResult::Taken;
                if (probe >= 0) close(probe);
                why = {role, shared ? InstanceHolder::OtherAddresses : InstanceHolder::EveryInterface};
            } else {
                why = {role, InstanceHolder::Unknown};
            }
        }
    }
    close(dirFd);
    if (why.holder != InstanceHolder::None) {
        CloseHandles();
        return false;
    }
    return true;
}

void CInstanceLock::CloseHandle(std::intptr_t handle) {
    // Closing, not LOCK_UN: a forked child shares the lock's open file, and an explicit
    // unlock from either side would free the instance under the other.
    close(static_cast<int>(handle));
}

} // namespace tesmar::platform
