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

// Opens the lock file of one instance inside the directory, creating it when missing.
// Returns -1 when it cannot be opened as a regular file.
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

} // namespace

std::string CInstanceLock::LockDirectory() {
    const char* dir = std::getenv("TESMAR_LOCK_DIR");
    return dir && *dir ? dir : kDefaultDirectory;
}

int CInstanceLock::OpenDirectory() {
    const std::string dir = LockDirectory();
    // Made open to every user (sticky, like /tmp) because instances are counted across
    // users; the sticky bit keeps one user from removing another's lock file.
    if (mkdir(dir.c_str(), 01777) == 0) chmod(dir.c_str(), 01777);
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    // A directory someone else owns is trusted only with the sticky bit: without it its
    // owner could swap the lock files under the holders.
    const bool trusted = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) &&
                         (st.st_uid == geteuid() || st.st_uid == 0 || (st.st_mode & S_ISVTX));
    if (!trusted) {
        close(fd);
        return -1;
    }
    return fd;
}

bool CInstanceLock::TryAcquire(int instance) {
    if (instance < 0 || instance >= kInstanceLimit) return false;
    if (m_Handle >= 0) return m_Instance == instance;
    const int dirFd = OpenDirectory();
    if (dirFd < 0) return false;
    const int fd = OpenLockFile(dirFd, LockFileName(instance));
    close(dirFd);
    if (fd < 0) return false; // a file we cannot open counts as taken: we cannot tell
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    m_Handle = fd;
    m_Instance = instance;
    return true;
}

void CInstanceLock::Release() {
    // Closing, not LOCK_UN: a forked child shares the lock's open file, and an explicit
    // unlock from either side would free the instance under the other.
    if (m_Handle >= 0) close(m_Handle);
    m_Handle = -1;
    m_Instance = -1;
}

} // namespace tesmar::platform
