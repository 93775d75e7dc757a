// Instance registration: in-process, across processes, and against files planted in
// the lock directory.
#include "support/ChildProcess.h"

#include <tesmar/platform/InstanceLock.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using tesmar::platform::CInstanceLock;

namespace {

// Points the registration at a fresh directory for the test and removes it afterwards.
class LockDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tesmar-locktest-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
        m_Lock = m_Dir + "/locks";
        setenv("TESMAR_LOCK_DIR", m_Lock.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TESMAR_LOCK_DIR");
        std::system(("rm -rf '" + m_Dir + "'").c_str());
    }
    std::string File(int instance) const { return m_Lock + "/" + CInstanceLock::LockFileName(instance); }

    std::string m_Dir, m_Lock;
};

// A child process that takes the first free instance, reports it and holds it until killed.
struct Holder {
    std::unique_ptr<testsupport::ChildProcess> child;
    int instance = -2;

    void Start() {
        child = std::make_unique<testsupport::ChildProcess>([] {
            auto* lock = new CInstanceLock; // held, not destroyed, until the child is killed
            return std::to_string(lock->AcquireFirstFree());
        });
        const std::string line = child->ReadLine(10000);
        instance = line.empty() ? -2 : std::stoi(line);
    }
    void Kill() {
        if (child) child->Kill();
    }
};

} // namespace

TEST_F(LockDirectory, InstancesAreTakenInOrderAndFreedOnRelease) {
    CInstanceLock a, b, c;
    EXPECT_EQ(a.AcquireFirstFree(), 0);
    EXPECT_EQ(b.AcquireFirstFree(), 1);
    EXPECT_EQ(a.AcquireFirstFree(), 0) << "a held instance is kept";
    a.Release();
    EXPECT_FALSE(a.IsHeld());
    EXPECT_EQ(a.Instance(), -1);
    EXPECT_EQ(c.AcquireFirstFree(), 0);

    struct stat st {};
    ASSERT_EQ(stat(m_Lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01777u) << "open to every user, sticky";
    ASSERT_EQ(stat(File(0).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(LockDirectory, AllInstancesTaken) {
    CInstanceLock locks[CInstanceLock::kInstanceLimit];
    for (int i = 0; i < CInstanceLock::kInstanceLimit; ++i)
        ASSERT_EQ(locks[i].AcquireFirstFree(), i);
    CInstanceLock extra;
    EXPECT_EQ(extra.AcquireFirstFree(), -1);
    EXPECT_FALSE(extra.TryAcquire(32));
    EXPECT_FALSE(extra.TryAcquire(-1));
}

TEST_F(LockDirectory, SecondProcessGetsTheNextInstanceAndAKilledHolderFreesIt) {
    Holder first;
    first.Start();
    EXPECT_EQ(first.instance, 0);
    Holder second;
    second.Start();
    EXPECT_EQ(second.instance, 1);

    first.Kill();
    CInstanceLock mine;
    EXPECT_EQ(mine.AcquireFirstFree(), 0) << "the killed holder's instance is free again";
}

TEST_F(LockDirectory, PlantedFilesAreNeitherFollowedNorTruncated) {
    ASSERT_EQ(mkdir(m_Lock.c_str(), 01777), 0);
    // Instance 0: a symbolic link to a file of ours; 1: a FIFO (an open must not hang);
    // 2: an existing lock file with content.
    const std::string target = m_Dir + "/target";
    {
        const int fd = open(target.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "keep", 4), 4);
        close(fd);
    }
    ASSERT_EQ(symlink(target.c_str(), File(0).c_str()), 0);
    ASSERT_EQ(mkfifo(File(1).c_str(), 0644), 0);
    {
        const int fd = open(File(2).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "data", 4), 4);
        close(fd);
    }

    CInstanceLock lock;
    EXPECT_EQ(lock.AcquireFirstFree(), 2) << "link and FIFO count as taken, the plain file is usable";
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4);
    ASSERT_EQ(stat(File(2).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4) << "the lock file is never truncated";
}

TEST_F(LockDirectory, AnUntrustedDirectoryIsRefused) {
    // A symbolic link in place of the directory is not followed.
    const std::string real = m_Dir + "/real";
    ASSERT_EQ(mkdir(real.c_str(), 0755), 0);
    ASSERT_EQ(symlink(real.c_str(), m_Lock.c_str()), 0);
    CInstanceLock lock;
    EXPECT_EQ(lock.AcquireFirstFree(), -1);
}

TEST(InstanceLockNames, NamesAdvanceTheLastLetter) {
    EXPECT_EQ(CInstanceLock::InstanceName(0), "Global\\TesmarPortRegistration");
    EXPECT_EQ(CInstanceLock::InstanceName(1), "Global\\TesmarPortRegistratioo");
    EXPECT_EQ(CInstanceLock::LockFileName(7), "TesmarPortRegistration-07");
    EXPECT_EQ(CInstanceLock::LockFileName(31), "TesmarPortRegistration-31");
}
